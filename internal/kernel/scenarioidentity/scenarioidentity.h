// Scenario identities: a plain rule id ("REQ_1.login") or a scoped id, a
// surface id and a stable anchor joined by "::" ("api::login.ok").
//
//   std::string id = scenarioidentity::AdmitSourceID(text, "scenarioId");
//   auto scoped = scenarioidentity::AdmitScoped(text, "scenarioId");
//   use(scoped.id, scoped.surfaceID);
//
// Both parts of a scoped id are rule ids; a single ":" may join the components
// of a rule id, but "::" may occur only once, between the two parts.
#pragma once

#include <string>
#include <string_view>

namespace corvane::scenarioidentity {

// Returns `value` admitted as either form of scenario identity; throws
// "%s must use a rule id or surface_id::stable_anchor scenario identity" or the
// rule-id admission error of the plain id or of one part.
std::string AdmitSourceID(std::string_view value, std::string_view context);

struct Scoped {
  std::string id;         // surface id + "::" + anchor
  std::string surfaceID;  // the part before "::"
};

// Returns the scoped id and its surface id; throws "%s must use
// surface_id::stable_anchor scenario identity" unless `value` splits at "::"
// into exactly two non-empty parts, then the rule-id error of either part
// (context + " surface_id", context + " anchor").
Scoped AdmitScoped(std::string_view value, std::string_view context);

}  // namespace corvane::scenarioidentity
