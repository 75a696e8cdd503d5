// The source link check: a coverage view record against the one admitted
// requirement source it claims. It compares; it derives nothing.
#include <algorithm>
#include <map>
#include <set>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

// Equal as JSON values: canonical renderings compare alike, so an integer and
// its number text are one value. A member missing on both sides is equal.
bool sameValue(const json::Value* a, const json::Value* b) {
  if (!a || !b) return !a && !b;
  try {
    return stablejson::MarshalLayout(*a, stablejson::kLayoutCompact) ==
           stablejson::MarshalLayout(*b, stablejson::kLayoutCompact);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return false;
  }
}

bool isText(const json::Value* v, std::string_view text) { return v && v->IsString() && v->AsString() == text; }

// The texts of a list (other items skipped), sorted, read where they lie: the
// record's lists may hold millions of short texts, a copy of each would cost
// more than their input.
std::vector<std::string_view> sortedTexts(const json::Value* value) {
  std::vector<std::string_view> out;
  out.reserve(anyArray(value).size());
  for (const auto& item : anyArray(value))
    if (item.IsString()) out.push_back(item.AsString());
  std::sort(out.begin(), out.end());
  return out;
}

bool holds(const std::vector<std::string_view>& sorted, std::string_view text) {
  return std::binary_search(sorted.begin(), sorted.end(), text);
}

// True when every item of `list` is a text and the texts are in byte order:
// such a list is searched where it lies.
bool sortedTextList(const json::List& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].IsString()) return false;
    if (i > 0 && list[i].AsString() < list[i - 1].AsString()) return false;
  }
  return true;
}

// Returns normally when the record's non-claims hold every non-claim of the
// source: its own and the statements of its references, read from its model
// (the source's NonClaims would copy them all). A record whose list is sorted,
// as written, is searched in place; any other is searched through sorted views.
void admitNonClaimsHeld(const json::Value* record, const rsa::Source& source) {
  const json::List& list = anyArray(record);
  std::vector<std::string_view> sorted;
  const bool inPlace = sortedTextList(list);
  if (!inPlace) sorted = sortedTexts(record);
  auto held = [&](std::string_view text) {
    if (!inPlace) return holds(sorted, text);
    auto it = std::lower_bound(list.begin(), list.end(), text,
                               [](const json::Value& item, std::string_view t) { return item.AsString() < t; });
    return it != list.end() && it->AsString() == text;
  };
  for (const std::string& text : source.ModelView().SourceNonClaimsView())
    if (!held(text)) errors::Fail("requirement coverage dropped an admitted source non-claim");
  for (std::string_view text : source.NonClaimStatements())
    if (!held(text)) errors::Fail("requirement coverage dropped an admitted source non-claim");
}

}  // namespace

void AdmitSourceLink(const json::Value& record, const rsa::Source& source) {
  if (!isText(record.Find("sourceId"), source.SourceID()))
    errors::Fail("requirement coverage source identity disagrees with the admitted source");
  if (!isText(record.Find("sourceDigest"), rsa::SourceDigest(source)))
    errors::Fail("requirement coverage source digest disagrees with the admitted source");
  admitNonClaimsHeld(record.Find("nonClaims"), source);

  const json::Value* basis = record.Find("coverageBasis");
  const std::vector<std::string_view> owners =
      basis ? sortedTexts(basis->Find("ownerIds")) : std::vector<std::string_view>{};
  const bool fullRepository = isText(record.Find("completenessDeclaration"), fullRepositoryCompleteness);
  std::map<std::string_view, const rsa::Requirement*> byID;
  std::set<std::string, std::less<>> inScope;
  std::vector<std::pair<std::string, std::string>> outOfScope;  // requirement id, owner id
  const std::vector<rsa::Requirement> requirements = source.Requirements();
  for (const auto& r : requirements) {
    byID.emplace(r.RequirementID, &r);
    if (holds(owners, r.OwnerID))
      inScope.insert(r.RequirementID);
    else if (fullRepository)
      outOfScope.emplace_back(r.RequirementID, r.OwnerID);
  }
  std::sort(outOfScope.begin(), outOfScope.end());
  json::List expected;
  for (const auto& [id, owner] : outOfScope) {
    json::Object pair;
    pair["ownerId"] = owner;
    pair["requirementId"] = id;
    expected.emplace_back(std::move(pair));
  }
  const json::Value expectedValue(std::move(expected));
  if (!sameValue(basis ? basis->Find("fullRepositoryOutOfScopeSourceRequirements") : nullptr, &expectedValue))
    errors::Fail("requirement coverage out-of-scope source requirements disagree with the admitted source");

  const std::string specPath = source.RequirementsPath();
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> refs;
  std::vector<rsa::ScenarioLink> links;
  for (const auto& row : anyArray(record.Find("requirementCoverage"))) {
    const std::string id = stringValue(row.Find("requirementId"));
    if (!inScope.count(id)) errors::Fail("requirement coverage row is outside the admitted owner scope");
    seen.insert(id);
    const rsa::Requirement& requirement = *byID.find(id)->second;
    const json::Value value = rsa::RequirementValue(requirement);
    for (std::string_view key : {"claimLevel", "externalNonClaimRefs", "invariant", "nonClaimRefs", "nonClaims",
                                 "ownerId", "requirementId", "sharedPremises"})
      if (!sameValue(row.Find(key), value.Find(key)))
        errors::Fail("requirement coverage row disagrees with its admitted source at %s", {key});
    if (!isText(row.Find("lifecycleState"), requirement.Lifecycle.State) || !isText(row.Find("specPath"), specPath))
      errors::Fail("requirement coverage row disagrees with its admitted source lifecycle or path");
    refs.insert(refs.end(), requirement.NonClaimRefs.begin(), requirement.NonClaimRefs.end());
    for (const auto& s : anyArray(row.Find("scenarios"))) links.push_back({id, stringValue(s.Find("scenarioId"))});
  }
  if (seen.size() != inScope.size()) errors::Fail("requirement coverage rows omit an admitted in-scope requirement");
  try {
    rsa::AdmitScenarioLinks({source}, links);
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("requirement coverage scenario disagrees with its admitted source: %w", e);
  }
  const json::Value definitions = source.NonClaimDefinitions().Select(refs).Value();
  if (!sameValue(record.Find("nonClaimDefinitions"), &definitions))
    errors::Fail("requirement coverage non-claim definitions disagree with the admitted source");
}

}  // namespace corvane::requirementcoverageview
