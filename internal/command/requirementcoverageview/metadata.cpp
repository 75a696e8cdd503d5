// Row metadata of a record that comes back: identities, owners within the
// basis owner set, canonical texts and paths of each row.
#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementcoverageview {

// Compares the text as it arrived with the form an admit function returned for it, and refuses a
// difference instead of repairing it. The caller computes canonical before this body runs, so a
// failure inside the admit function is reported first. The view may point into a temporary of the
// calling expression and must not be kept.
void requireCanonicalWireString(const json::Value& value, const std::string& context, std::string_view canonical) {
  if (!value.IsString()) errors::Fail("%s must be text", {context});
  if (value.AsString() != canonical) errors::Fail("%s must be canonical text", {context});
}

// RuleID runs first, so a malformed id is reported as such and only a well-formed one is looked
// up. The lookup is exact: with owners {"a", "b"}, the owner "c" fails.
void admitCoverageOwner(const json::Value& value, const std::string& context, const ownerSetType& owners) {
  const std::string owner = admit::RuleID(value, context);
  if (!owners.count(owner)) errors::Fail("%s must be within coverageBasis ownerIds", {context});
}

void admitCoverageText(const json::Value& value, const std::string& context) {
  if (!value.IsString()) errors::Fail("%s must be text", {context});
  // NonEmptyText returns the text it accepts; if that differs from the input, the input was not in
  // its final form and is refused.
  if (admit::NonEmptyText(value, context) != value.AsString()) errors::Fail("%s must be canonical text", {context});
}

// Follows the same compare-with-result pattern as admitCoverageText. The type test must come first
// because the path check takes the string itself, not the JSON value.
void admitCoveragePath(const json::Value& value, const std::string& context) {
  if (!value.IsString()) errors::Fail("%s must be text", {context});
  if (admit::SafeRepoRelativePath(value.AsString(), context) != value.AsString())
    errors::Fail("%s must be canonical", {context});
}

// Chooses the checks by rowsKey and stops at the first failure. It returns nothing and leaves the
// row as it was, so callers go on using the values they passed in.
void admitCoverageRowMetadata(const json::Value& row, std::string_view rowsKey, const ownerSetType& owners,
                              const std::string& context) {
  if (rowsKey == "requirementCoverage") {
    // The same value is handed over twice below, once to be admitted and once to be compared with
    // the result, hence the local reference.
    const json::Value& id = admit::Member(row, "requirementId");
    requireCanonicalWireString(id, sub(context, "requirementId"),
                               rsa::AdmitRequirementID(id, sub(context, "requirementId")));
    const json::Value& claim = admit::Member(row, "claimLevel");
    requireCanonicalWireString(claim, sub(context, "claimLevel"),
                               rsa::AdmitClaimLevel(claim, sub(context, "claimLevel")));
    const json::Value& lifecycle = admit::Member(row, "lifecycleState");
    requireCanonicalWireString(lifecycle, sub(context, "lifecycleState"),
                               rsa::AdmitLifecycleState(lifecycle, sub(context, "lifecycleState")));
    const json::Value& invariant = admit::Member(row, "invariant");
    requireCanonicalWireString(invariant, sub(context, "invariant"),
                               rsa::AdmitInvariantText(invariant, sub(context, "invariant")));
    admitCoverageOwner(admit::Member(row, "ownerId"), sub(context, "ownerId"), owners);
    admitCoveragePath(admit::Member(row, "specPath"), sub(context, "specPath"));
    // The returned arrays are dropped, as these calls are made only for the errors they raise.
    for (std::string_view key : {"nonClaims", "sharedPremises", "nonClaimRefs", "externalNonClaimRefs"})
      admit::PreserveSortedTextArray(admit::Member(row, key), sub(context, key), true);
  } else if (rowsKey == "ownerInvariantCoverage") {
    admitCoverageOwner(admit::Member(row, "ownerId"), sub(context, "ownerId"), owners);
    admitCoveragePath(admit::Member(row, "sourcePath"), sub(context, "sourcePath"));
    admitCoverageText(admit::Member(row, "summary"), sub(context, "summary"));
    admit::PreserveSortedTextArray(admit::Member(row, "nonClaims"), sub(context, "nonClaims"), true);
  } else if (rowsKey != "commandCoverage") {
    // Rows of commandCoverage pass without a check in this function, while a key outside the three
    // known kinds is an error. A new row kind therefore needs its own branch here.
    errors::Fail("%s has unsupported row kind", {context});
  }
}

}  // namespace corvane::requirementcoverageview
