// The coverage basis: owner scope, full-repository omissions and the digest
// of the projected tests.
#include <algorithm>
#include <functional>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {

std::string testInventoryProjectionDigest(const std::vector<tei::Entry>& entries) {
  std::vector<const tei::Entry*> sorted;
  sorted.reserve(entries.size());
  for (const auto& e : entries) sorted.push_back(&e);
  return testInventoryProjectionDigest(std::move(sorted));
}

std::string testInventoryProjectionDigest(std::vector<const tei::Entry*> sorted) {
  std::sort(sorted.begin(), sorted.end(),
            [](const tei::Entry* a, const tei::Entry* b) { return a->TestID < b->TestID; });
  // Each element is hashed as its bytes are written, read from its entry:
  // neither the list, nor one element's bytes, nor its value is held whole (an
  // entry of millions of references took thirty bytes a reference as one
  // piece of text, and sixteen as a value).
  digest::SHA256Stream hash;
  const std::function<void(std::string_view)> add = [&](std::string_view piece) { hash.Add(piece); };
  stablejson::PieceBuffer out(add);
  stablejson::TextEmitter e(stablejson::kLayoutPretty, out);
  e.BeginList();
  for (const tei::Entry* entry : sorted) emitTestEntry(e, *entry);
  e.EndList();
  e.Finish();
  return hash.Ref();
}

json::Value buildCoverageBasis(const std::vector<tei::Entry>& entries, const compositeInput& input,
                               const recordTexts& t) {
  const coverageUniverse& u = input.CoverageUniverse;
  json::List outOfScope;
  if (u.CompletenessDeclaration == fullRepositoryCompleteness) {
    const ownerSetType owners(u.OwnerIDs);
    // The model's requirements come in requirement id order.
    for (const sourceRequirement& r : input.SourceRequirements)
      if (!owners.count(r.OwnerID)) {
        json::Object pair;
        pair["ownerId"] = r.OwnerID;
        pair["requirementId"] = r.RequirementID;
        outOfScope.emplace_back(std::move(pair));
      }
  }
  json::Object basis;
  basis["fullRepositoryOutOfScopeSourceRequirements"] = std::move(outOfScope);
  json::List ownerIDs;
  ownerIDs.reserve(u.OwnerIDs.size());
  for (const json::Value& id : u.OwnerIDs) ownerIDs.push_back(t.text(id.AsString()));
  basis["ownerIds"] = std::move(ownerIDs);
  basis["testInventoryDigest"] = nullptr;
  if (input.Inventory) basis["testInventoryDigest"] = testInventoryProjectionDigest(entries);
  return basis;
}

bool wireCountEquals(const json::Value& value, int64_t expected) {
  if (value.IsInteger()) return value.AsInteger() == expected;
  if (!value.IsNumber()) return false;
  try {
    if (expected > 0) return admit::PositiveInteger(value, "requirement coverage output count") == expected;
    return admit::CanonicalInteger(value, "requirement coverage output count") == 0 && expected == 0;
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return false;
  }
}

}  // namespace corvane::requirementcoverageview
