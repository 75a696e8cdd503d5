// Admission of the partition input: the list readers, the five record lists
// and the merged non-claims.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/bindingpartition/bindingpartition.h"
#include "internal/command/bindingpartition/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::bindingpartition {
namespace {

// Each key list has to match the reads in its reader function. A new input member needs its name
// here and a read in admitInput; adding only one of the two leaves them out of step.
constexpr std::string_view kInputKeys[] = {"bindingSurfaces", "delegations",    "nonClaims",
                                           "partitionId",     "proofRouteRefs", "routeOwners",
                                           "routeReferences", "schemaVersion",  "surfaceThresholds"};
constexpr std::string_view kSurfaceKeys[] = {"ownerId", "selectorRefs", "surfaceId"};
constexpr std::string_view kOwnerKeys[] = {"cohesionGroupId", "ownerId", "proofRouteRef", "selectorRefs", "surfaceId"};
constexpr std::string_view kReferenceKeys[] = {"delegationRefs", "proofRouteRef", "referenceId", "referrerOwnerId",
                                               "referrerSurfaceId"};
// Holds the names that the delegation reader fetches, nine in all, including reviewConditionRef,
// whose value may be null.
constexpr std::string_view kDelegationKeys[] = {"delegationRef",      "evidenceRefs", "fromOwnerId",
                                                "fromSurfaceId",      "nonClaims",    "proofRouteRefs",
                                                "reviewConditionRef", "toOwnerId",    "toSurfaceId"};
constexpr std::string_view kThresholdKeys[] = {"maxCohesionGroupCount", "maxOwnedProofRouteCount",
                                               "maxOwnedSelectorCount", "surfaceId"};

// Tests a sorted list for emptiness and for equal neighbours.
void sortedUniqueOrError(const std::vector<std::string>& sorted, std::string_view context, bool allowEmpty) {
  // The caller must sort first. Only neighbours are compared, so b, a, b would pass although b
  // occurs twice. The code here and below relies on errors::Fail not returning.
  if (sorted.empty() && !allowEmpty) errors::Fail("%s must not be empty", {context});
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    errors::Fail("%s must be sorted and unique", {context});
  }
}

// The one path for lists kept as owned strings. The element function decides what a valid item is,
// and the context fills the "%s" in the messages.
std::vector<std::string> readArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                   std::string (*element)(const json::Value&, std::string_view)) {
  return admit::TextList(raw, context,
                         {.notList = "%s must be a string array",
                          .item = element,
                          .allowEmpty = allowEmpty,
                          .empty = "%s must not be empty",
                          .order = admit::ListOrder::sortedUnique,
                          .duplicate = "%s must be sorted and unique"});
}

std::vector<std::string> ruleIDArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return readArray(raw, context, allowEmpty, &admit::RuleID);
}

// As ruleIDArray, with the items as views of the texts of `raw`: RuleID
// returns its text unchanged.
std::vector<std::string_view> ruleIDViews(const json::Value& raw, std::string_view context, bool allowEmpty) {
  // This function repeats the checks of readArray with the same messages, because readArray
  // returns copies and the result here must point into the JSON. The input value therefore has to
  // outlive the returned views.
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  std::vector<std::string_view> items;
  items.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    // Called only for its check, and the returned string is dropped. The view is taken from the
    // JSON text instead, since a view of that temporary string would dangle.
    admit::RuleID(item, context);
    items.emplace_back(item.AsString());
  }
  if (items.empty() && !allowEmpty) errors::Fail("%s must not be empty", {context});
  // Input order is free: b, a comes back as a, b. Sorting also brings equal items together for the
  // next check, so a, a is refused.
  std::sort(items.begin(), items.end());
  if (std::adjacent_find(items.begin(), items.end()) != items.end()) {
    errors::Fail("%s must be sorted and unique", {context});
  }
  return items;
}

std::vector<std::string> textArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return readArray(raw, context, allowEmpty, &admit::NonEmptyText);
}

std::vector<std::string> pathArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  std::vector<std::string> items = readArray(raw, context, allowEmpty, &admit::NonEmptyPathText);
  // The returned path replaces the item, so the order and uniqueness obtained from readArray may
  // no longer hold. The list is sorted and checked again, and two spellings that come back as one
  // path are refused.
  for (std::string& item : items) item = admit::SafeRepoRelativePath(item, context);
  std::sort(items.begin(), items.end());
  sortedUniqueOrError(items, context, allowEmpty);
  return items;
}

// A null becomes an empty optional; any other value has to pass RuleID.
std::optional<std::string> nullableRuleID(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  return admit::RuleID(raw, context);
}

// A null means that no limit is declared, which differs from a limit of some number.
std::optional<int64_t> optionalLimit(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  return admit::PositiveInteger(raw, context);
}

// Reads a list of objects: the list shape, then each element in input order.
template <typename T>
std::vector<T> recordArray(const json::Value& raw, bool allowEmpty, std::string_view listMessage,
                           std::string_view elementMessage, const std::function<T(const json::Object&)>& element) {
  // A value that is not a list and a forbidden empty list give the same message, which is why the
  // callers word it as "must be a non-empty array".
  if (!raw.IsList() || (raw.AsList().empty() && !allowEmpty)) errors::Fail(listMessage);
  std::vector<T> records;
  records.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    // Shape and content are checked one element at a time, so a bad field in the first record is
    // reported before a wrongly typed second record.
    if (!item.IsObject()) errors::Fail(elementMessage);
    records.push_back(element(item.AsObject()));
  }
  return records;
}

// Sorts records by their id and refuses a repeated id.
template <typename T>
void sortByID(std::vector<T>& records, std::string T::*id, std::string_view context) {
  // The ascending order is more than cosmetic: admitInput later runs a binary search over the
  // surfaces sorted here.
  std::stable_sort(records.begin(), records.end(), [id](const T& a, const T& b) { return a.*id < b.*id; });
  std::vector<std::string> ids;
  ids.reserve(records.size());
  for (const T& record : records) ids.push_back(record.*id);
  // Empty is allowed at this point because recordArray has already applied the rule for the list
  // in question.
  sortedUniqueOrError(ids, context, true);
}

surfaceInput surface(const json::Object& in) {
  admit::KnownKeys(in, kSurfaceKeys, "binding partition surface");
  surfaceInput out;
  out.SurfaceID = admit::RuleID(admit::Member(in, "surfaceId"), "binding partition surfaceId");
  out.OwnerID = admit::RuleID(admit::Member(in, "ownerId"), "binding partition surface ownerId");
  // False demands at least one selector. The result is a list of views into the input JSON, while
  // the two ids above are set from what RuleID returns.
  out.SelectorRefs = ruleIDViews(admit::Member(in, "selectorRefs"), "binding partition surface selectorRefs", false);
  return out;
}

// Nothing here or in the later sort refuses two entries for the same proofRouteRef; both reach the
// admitted result.
routeOwnerInput routeOwner(const json::Object& in) {
  admit::KnownKeys(in, kOwnerKeys, "binding partition route owner");
  routeOwnerInput out;
  out.ProofRouteRef = admit::RuleID(admit::Member(in, "proofRouteRef"), "binding partition proofRouteRef");
  out.OwnerID = admit::RuleID(admit::Member(in, "ownerId"), "binding partition route ownerId");
  out.SurfaceID = admit::RuleID(admit::Member(in, "surfaceId"), "binding partition route surfaceId");
  out.SelectorRefs = ruleIDViews(admit::Member(in, "selectorRefs"), "binding partition route selectorRefs", false);
  out.CohesionGroupID = admit::RuleID(admit::Member(in, "cohesionGroupId"), "binding partition cohesionGroupId");
  return out;
}

routeReferenceInput routeReference(const json::Object& in) {
  admit::KnownKeys(in, kReferenceKeys, "binding partition route reference");
  routeReferenceInput out;
  out.ReferenceID = admit::RuleID(admit::Member(in, "referenceId"), "binding partition referenceId");
  out.ReferrerOwnerID = admit::RuleID(admit::Member(in, "referrerOwnerId"), "binding partition referrerOwnerId");
  out.ReferrerSurfaceID = admit::RuleID(admit::Member(in, "referrerSurfaceId"), "binding partition referrerSurfaceId");
  out.ProofRouteRef = admit::RuleID(admit::Member(in, "proofRouteRef"), "binding partition reference proofRouteRef");
  // True lets this list be empty, so a reference without any delegation is admitted, unlike the
  // selector lists, which need an entry.
  out.DelegationRefs =
      ruleIDViews(admit::Member(in, "delegationRefs"), "binding partition reference delegationRefs", true);
  return out;
}

delegationInput delegation(const json::Object& in) {
  admit::KnownKeys(in, kDelegationKeys, "binding partition delegation");
  delegationInput out;
  out.DelegationRef = admit::RuleID(admit::Member(in, "delegationRef"), "binding partition delegationRef");
  out.FromOwnerID = admit::RuleID(admit::Member(in, "fromOwnerId"), "binding partition delegation fromOwnerId");
  out.FromSurfaceID = admit::RuleID(admit::Member(in, "fromSurfaceId"), "binding partition delegation fromSurfaceId");
  out.ToOwnerID = admit::RuleID(admit::Member(in, "toOwnerId"), "binding partition delegation toOwnerId");
  out.ToSurfaceID = admit::RuleID(admit::Member(in, "toSurfaceId"), "binding partition delegation toSurfaceId");
  // Read as owned strings, not views, so this list does not depend on the lifetime of the JSON.
  out.ProofRouteRefs =
      ruleIDArray(admit::Member(in, "proofRouteRefs"), "binding partition delegation proofRouteRefs", false);
  out.EvidenceRefs = pathArray(admit::Member(in, "evidenceRefs"), "binding partition delegation evidenceRefs", false);
  out.ReviewConditionRef =
      nullableRuleID(admit::Member(in, "reviewConditionRef"), "binding partition delegation reviewConditionRef");
  out.NonClaims = textArray(admit::Member(in, "nonClaims"), "binding partition delegation nonClaims", false);
  return out;
}

thresholdInput threshold(const json::Object& in) {
  admit::KnownKeys(in, kThresholdKeys, "binding partition threshold");
  thresholdInput out;
  out.SurfaceID = admit::RuleID(admit::Member(in, "surfaceId"), "binding partition threshold surfaceId");
  out.MaxCohesionGroupCount =
      optionalLimit(admit::Member(in, "maxCohesionGroupCount"), "binding partition maxCohesionGroupCount");
  out.MaxOwnedProofRouteCount =
      optionalLimit(admit::Member(in, "maxOwnedProofRouteCount"), "binding partition maxOwnedProofRouteCount");
  out.MaxOwnedSelectorCount =
      optionalLimit(admit::Member(in, "maxOwnedSelectorCount"), "binding partition maxOwnedSelectorCount");
  // Tests whether a limit is present, not its size. A threshold with maxOwnedSelectorCount 5 and
  // two nulls passes; three nulls fail, as such a record would limit nothing.
  if (!out.MaxCohesionGroupCount && !out.MaxOwnedProofRouteCount && !out.MaxOwnedSelectorCount) {
    errors::Fail("binding partition threshold must declare at least one limit");
  }
  return out;
}

}  // namespace

// Orders by route, then owner, surface, cohesion group and finally selectors, so the result
// depends on the content and not on the input order. Entries that compare equal agree in all five.
bool compareRouteOwner(const routeOwnerInput& a, const routeOwnerInput& b) {
  if (a.ProofRouteRef != b.ProofRouteRef) return a.ProofRouteRef < b.ProofRouteRef;
  if (a.OwnerID != b.OwnerID) return a.OwnerID < b.OwnerID;
  if (a.SurfaceID != b.SurfaceID) return a.SurfaceID < b.SurfaceID;
  if (a.CohesionGroupID != b.CohesionGroupID) return a.CohesionGroupID < b.CohesionGroupID;
  // The selectors were sorted on reading, so the same set always joins to the same text. With a, b
  // against a alone, the shorter text is a prefix of the longer and sorts first.
  return errors::JoinText(a.SelectorRefs, "\n") < errors::JoinText(b.SelectorRefs, "\n");
}

// Checks run in the order written, and the first failure is the one reported. The result holds
// views into raw, so raw must live at least as long as the returned value.
admittedInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("binding partition input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "binding partition input");
  admit::SchemaVersion(in, 1, "binding partition");

  admittedInput out;
  out.ProofRouteRefs = ruleIDViews(admit::Member(in, "proofRouteRefs"), "binding partition proofRouteRefs", false);

  out.BindingSurfaces = recordArray<surfaceInput>(admit::Member(in, "bindingSurfaces"), false,
                                                  "binding partition bindingSurfaces must be a non-empty array",
                                                  "binding partition surface must be an object", surface);
  sortByID(out.BindingSurfaces, &surfaceInput::SurfaceID, "binding partition surface ids");

  out.RouteOwners = recordArray<routeOwnerInput>(admit::Member(in, "routeOwners"), false,
                                                 "binding partition routeOwners must be a non-empty array",
                                                 "binding partition route owner must be an object", routeOwner);
  // Uses the full comparison instead of sortByID because a repeated route is allowed in this list.
  std::stable_sort(out.RouteOwners.begin(), out.RouteOwners.end(), compareRouteOwner);

  out.RouteReferences = recordArray<routeReferenceInput>(
      admit::Member(in, "routeReferences"), true, "binding partition routeReferences must be an array",
      "binding partition route reference must be an object", routeReference);
  sortByID(out.RouteReferences, &routeReferenceInput::ReferenceID, "binding partition reference ids");

  out.Delegations = recordArray<delegationInput>(admit::Member(in, "delegations"), true,
                                                 "binding partition delegations must be an array",
                                                 "binding partition delegation must be an object", delegation);
  sortByID(out.Delegations, &delegationInput::DelegationRef, "binding partition delegation refs");

  out.SurfaceThresholds = recordArray<thresholdInput>(admit::Member(in, "surfaceThresholds"), true,
                                                      "binding partition surfaceThresholds must be an array",
                                                      "binding partition threshold must be an object", threshold);
  sortByID(out.SurfaceThresholds, &thresholdInput::SurfaceID, "binding partition threshold surface ids");

  for (const thresholdInput& t : out.SurfaceThresholds) {
    // lower_bound gives the first surface whose id is not less than the wanted one, which may be a
    // different surface. With surfaces a and c and a threshold for b, it stops at c, and the
    // equality test below turns that into a failure.
    auto it = std::lower_bound(out.BindingSurfaces.begin(), out.BindingSurfaces.end(), t.SurfaceID,
                               [](const surfaceInput& s, const std::string& id) { return s.SurfaceID < id; });
    bool declared = it != out.BindingSurfaces.end() && it->SurfaceID == t.SurfaceID;
    if (!declared) errors::Fail("binding partition threshold surface %s is not declared", {t.SurfaceID});
  }

  out.PartitionID = admit::RuleID(admit::Member(in, "partitionId"), "binding partition partitionId");
  // The caller's non-claims are kept apart from the boundary's, which the report
  // merges in: together they must still be unique.
  out.NonClaims = textArray(admit::Member(in, "nonClaims"), "binding partition nonClaims", false);
  // The binary search needs NonClaims in sorted order, which comes from textArray. A match fails
  // with the same message as a duplicate within the caller's own list. The boundary's texts are
  // only compared here and are not added to the result.
  for (std::string_view own : boundaryNonClaims) {
    if (std::binary_search(out.NonClaims.begin(), out.NonClaims.end(), own)) {
      errors::Fail("%s must be sorted and unique", {"binding partition nonClaims"});
    }
  }
  return out;
}

}  // namespace corvane::bindingpartition
