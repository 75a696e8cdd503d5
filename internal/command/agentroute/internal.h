// Readers of the route report shared by the brief packet and the full envelope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/json/json.h"

namespace corvane::agentroute {

// Returns the member `key` when it is text, else the empty text.
inline std::string stringFromMap(const json::Object& o, std::string_view key) {
  const json::Value& v = admit::Member(o, key);
  return v.IsString() ? v.AsString() : std::string();
}

// Returns the objects of a list in order, other items skipped; none for a non-list.
inline std::vector<const json::Object*> mapsFromAny(const json::Value& v) {
  std::vector<const json::Object*> out;
  if (!v.IsList()) return out;
  for (const json::Value& item : v.AsList()) {
    if (item.IsObject()) out.push_back(&item.AsObject());
  }
  return out;
}

// Returns AgentBrief(report.AsObject()) of a report object held by `report`,
// which is hashed where it stands: the report of 100,000 observed reports is
// not copied for its digest (a copy was a fifth of the brief's 83 MiB peak).
json::Value agentBriefOf(const json::Value& report);

}  // namespace corvane::agentroute
