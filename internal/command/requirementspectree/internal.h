// Internal declarations shared by the files of the spec tree package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementspectree {

// Returns the admitted tree of a spec tree input document; throws the first
// structural or field violation.
Tree admitInput(const json::Value& raw);

// What validate finds in an admitted tree.
struct validationResult {
  std::vector<std::string> Failures;  // sorted bytewise, unique
  int64_t MaxDepth = 0;
  size_t SourceRefCount = 0;                   // distinct source ref ids
  std::vector<std::string> StaleSourceRefIDs;  // sorted bytewise, unique
  int64_t VisitedNodeCount = 0;
};

// Returns the topology, source ref and overlay failures of a tree. Never fails.
validationResult validate(const Tree& tree);

// The eight boundary non-claims of reports and views, sorted bytewise.
const std::vector<std::string>& boundaryNonClaims();

// Returns the view record of a tree that passed; throws otherwise.
json::Value buildView(const json::Value& raw);

// Returns the texts sorted bytewise without repeats.
std::vector<std::string> sortedUnique(std::vector<std::string> texts);

// Renderings of a view record; they never fail.
std::string markdown(const json::Value& record);
// Writes markdown(record) to `write` in pieces as it is made.
void writeMarkdown(const json::Value& record, const std::function<void(std::string_view)>& write);
std::string buildViewHTML(const json::Value& record);
// Writes buildViewHTML(record) to `write` in pieces as it is made.
void writeViewHTML(const json::Value& record, const std::function<void(std::string_view)>& write);

// Returns the texts as a JSON list, in their order.
inline json::List textList(const std::vector<std::string>& texts) { return admit::StringSliceToAny(texts); }

}  // namespace corvane::requirementspectree
