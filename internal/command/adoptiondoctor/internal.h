// The admitted input records and the steps shared by the doctor's files.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/adoptiondoctor/adoptiondoctor.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::adoptiondoctor {

using IDSet = std::set<std::string, std::less<>>;

// A sorted list of unique text values, read as a set: membership is a binary
// search over the list itself, with no tree of copies beside it.
class SortedIDs {
 public:
  explicit SortedIDs(const json::List& sorted) : ids_(&sorted) {}
  bool empty() const { return ids_->empty(); }
  size_t count(std::string_view id) const {
    const auto less = [](const json::Value& value, std::string_view text) { return value.AsString() < text; };
    auto it = std::lower_bound(ids_->begin(), ids_->end(), id, less);
    return it != ids_->end() && it->AsString() == id ? 1 : 0;
  }

 private:
  const json::List* ids_;
};

// ---------------------------------------------------------------------------
// Stale authority policy.

struct packageIdentity {
  std::string Name;
  std::string Version;
};

struct forbiddenVocabulary {
  std::string VocabularyID;
  std::string Text;
  std::string ReplacementText;
};

struct retiredScope {
  std::string ScopeID;
  std::vector<std::string> AllowedVocabularyIDs;
  std::vector<std::string> PathPrefixes;
  std::string NonClaim;
};

struct authoritySurface {
  std::string SurfaceID;
  std::string Path;
  std::string Owner;
  std::string AuthorityState;
  std::vector<std::string> MatchedVocabularyIDs;
  std::string RetiredScopeID;
  std::vector<std::string> EvidenceRefs;
  std::vector<std::string> TouchedRuleIDs;
  std::vector<std::string> NonClaims;
};

struct staleAuthority {
  std::vector<authoritySurface> AuthoritySurfaces;
  packageIdentity CurrentPackage;
  std::vector<forbiddenVocabulary> ForbiddenVocabulary;
  std::vector<retiredScope> RetiredScopes;
};

// ---------------------------------------------------------------------------
// Input records.

struct ownerRoute {
  std::vector<std::string> Commands;
  std::vector<std::string> NativeWitnessRefs;
  std::vector<std::string> NonClaims;
  std::string Owner;
  std::vector<std::string> ProofBindingPaths;
  std::string RouteID;
  std::vector<std::string> SpecPaths;
  std::vector<std::string> TouchedRuleIDs;
};

struct candidateBoundary {
  std::string AdmissionState;
  std::vector<std::string> AffectedPaths;
  std::vector<std::string> BlockedPreconditions;
  std::string BoundaryID;
  std::string CandidateOwner;
  std::vector<std::string> ContractWitnessRefs;
  std::vector<std::string> NativeWitnessRefs;
  std::vector<std::string> NonClaims;
  std::vector<std::string> ObservedFacts;
  std::vector<std::string> OwnerQuestions;
  std::vector<std::string> ProofBindingRefs;
  std::vector<std::string> RequirementRefs;
  std::vector<std::string> Uncertainties;
};

struct childReport {
  std::vector<std::string> EvidenceRefs;
  std::string NonClaim;
  std::string ReportID;
  std::string ReportKind;
  std::string State;
  std::string Summary;
  std::vector<std::string> TouchedRuleIDs;
};

struct precondition {
  std::vector<std::string> EvidenceRefs;
  std::string NonClaim;
  std::string Owner;
  std::string PreconditionID;
  std::string Reason;
  std::vector<std::string> TouchedRuleIDs;
};

struct Input {
  std::vector<precondition> BlockedPreconditions;
  std::vector<candidateBoundary> CandidateBoundaries;
  std::string CheckedScope;
  std::vector<childReport> ChildReports;
  std::string DoctorID;
  std::string Mode;
  std::vector<std::string> NonClaims;
  std::vector<ownerRoute> OwnerRoutes;
  staleAuthority StaleAuthority;
  // The document's own list of texts, moved out of it once admitted: a long
  // list of short ids is so held once, not beside a copy.
  json::List TouchedRuleIDs;
};

// ---------------------------------------------------------------------------
// List rules (each throws its first failure, the context first in the message).

std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context);
std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context);
// Admits the member `key` of `object` as sortedRuleIDs does (absent or null as
// the empty list) and returns the document's own list, moved out of it.
json::List takeSortedRuleIDs(json::Object& object, std::string_view key, std::string_view context);
std::vector<std::string> displayCommands(const json::Value& raw, std::string_view context);
std::vector<std::string> sortedTextList(const json::Value& raw, std::string_view context, bool allowEmpty);
std::vector<std::string> orderedTextList(const json::Value& raw, std::string_view context);

// Returns the member `key` when present and not null, else `fallback`.
const json::Value& optional(const json::Object& object, std::string_view key, const json::Value& fallback);
// Returns the shared empty JSON array, the default of every optional list.
const json::Value& emptyList();

// Returns the texts sorted bytewise without repeats; `items` is left unchanged.
std::vector<std::string> sortedUnique(const std::vector<std::string>& items);
// Returns true when one id of `ids` is in `touched`; an empty set touches nothing.
bool hasTouched(const std::vector<std::string>& ids, const SortedIDs& touched);

// The closed vocabularies of the package.
extern const IDSet admissionStates;
extern const IDSet childReportStates;
extern const IDSet authorityStates;

// ---------------------------------------------------------------------------
// Steps.

staleAuthority staleAuthorityFromAny(const json::Value& raw);
std::vector<Gap> staleAuthorityGaps(const staleAuthority& policy, const SortedIDs& touched,
                                    std::string_view checkedScope);
bool retiredSurfaceAllowed(const authoritySurface& surface, const std::map<std::string, const retiredScope*>& scopes);
json::Value staleAuthorityJSON(const staleAuthority& policy);

// Admits the document, moving its touched rule ids out of it.
Input admitDocument(json::Value& raw);
// Admits a copy of the document.
Input admitInput(const json::Value& raw);

// Returns the diagnosis of the document, which is released once admitted.
// With `streamed`, the record's "doctor", "gaps" and "routeCommands"
// diagnostics are left null, for writeStreamed to write from the result.
Result buildResult(json::Value&& raw, bool streamed = false);

// Writes the record of a streamed result, its left-out diagnostics made as
// they are written, in `layout` to `write`. Throws as report::WriteRecord does,
// before the first piece.
void writeStreamed(Result&& result, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns "%s.command.%03d" for the route id and the one-based position.
std::string commandID(std::string_view routeID, size_t position);
// Appends commandID(routeID, position) to `out`.
void appendCommandID(std::string& out, std::string_view routeID, size_t position);

// The non-claim every command ref of the report and of the envelope carries.
inline constexpr std::string_view commandRefNonClaim =
    "Command refs are display-only; the consuming repository owns execution and receipt admission.";

// Returns the texts as a JSON list, in their order.
inline json::List texts(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

}  // namespace corvane::adoptiondoctor
