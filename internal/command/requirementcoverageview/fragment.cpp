// Coverage fragments: the requirement rows of chosen requirements, the
// non-claim definitions they refer to, and the view identity they came from.
#include <set>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/jsonshape/jsonshape.h"

namespace corvane::requirementcoverageview {

// Cuts a view down to the rows of chosen requirements and gives the shape such a fragment must
// have. One pass copies the matching rows and collects the non-claim ids they cite; a second keeps
// only the definitions cited, so it must run after the first. Both passes keep the view's order,
// and the view itself is left unchanged.
json::Value SelectRequirements(const json::Value& view, const std::set<std::string, std::less<>>& requirementIDs) {
  json::List rows;
  std::set<std::string, std::less<>> referenced;
  for (const auto& row : anyArray(view.Find("requirementCoverage"))) {
    // A requested id with no row is passed over without an error: three ids of which two have rows
    // give a requirementCoverageCount of 2.
    if (!requirementIDs.count(stringValue(row.Find("requirementId")))) continue;
    rows.push_back(cloneCoverageJSONValue(row));
    for (auto& ref : stringArray(row.Find("nonClaimRefs"))) referenced.insert(std::move(ref));
  }
  json::List definitions;
  // The set holds each id once, so a definition cited by several rows is still copied once.
  for (const auto& d : anyArray(view.Find("nonClaimDefinitions")))
    if (referenced.count(stringValue(d.Find("nonClaimId")))) definitions.push_back(cloneCoverageJSONValue(d));
  json::Object fragment;
  fragment["authority"] = "lookup_fragment_only";
  // The view's general non-claims are carried over whole, whichever rows were chosen.
  const json::Value* nonClaims = view.Find("nonClaims");
  fragment["nonClaims"] = nonClaims ? cloneCoverageJSONValue(*nonClaims) : json::Value(json::List{});
  fragment["nonClaimDefinitions"] = std::move(definitions);
  const json::Value* sourceID = view.Find("sourceId");
  fragment["sourceId"] = sourceID ? *sourceID : json::Value();
  // The count is taken before the rows are moved out on the next statement.
  fragment["requirementCoverageCount"] = static_cast<int64_t>(rows.size());
  fragment["requirementCoverage"] = std::move(rows);
  fragment["schemaVersion"] = fragmentSchemaVersion;
  const json::Value* viewInputID = view.Find("viewInputId");
  fragment["sourceViewInputId"] = viewInputID ? *viewInputID : json::Value();
  fragment["viewKind"] = fragmentKind;
  return fragment;
}

const jsonshape::Shape& FragmentShape() {
  namespace js = ::corvane::jsonshape;
  // Built on the first call and kept, so the returned reference stays valid. The authority text is
  // spelled out both here and in SelectRequirements, and the two must change together.
  static const js::Shape shape = js::Object({
      js::RequiredProperty("schemaVersion", js::IntegerLiteral(fragmentSchemaVersion)),
      js::RequiredProperty("authority", js::StringLiteral("lookup_fragment_only")),
      js::RequiredProperty("viewKind", js::StringLiteral(fragmentKind)),
      js::RequiredProperty("sourceId", js::String()),
      js::RequiredProperty("sourceViewInputId", js::String()),
      js::RequiredProperty("nonClaims", js::Array(js::String(), 1)),
      js::RequiredProperty("nonClaimDefinitions", rsa::NonClaimDefinitionsShape()),
      js::RequiredProperty("requirementCoverageCount", js::IntegerMinimum(0)),
      js::RequiredProperty(
          "requirementCoverage",
          js::Array(js::OneOf({coverageRequirementShape("compact"), coverageRequirementShape("structured")}), 0)),
  });
  return shape;
}

}  // namespace corvane::requirementcoverageview
