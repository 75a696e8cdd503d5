// Re-admission of the projected tests of a record: each projected test is
// rebuilt strictly into a test evidence entry, and the projections of one
// record must fit together.
#include <algorithm>
#include <map>
#include <optional>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

const std::vector<std::string_view>& projectedTestKeys() {
  static const std::vector<std::string_view> keys = {"commandRefs",
                                                     "dominanceGroup",
                                                     "evidenceClass",
                                                     "expectedPublicOutcome",
                                                     "falsifierId",
                                                     "negativeCaseId",
                                                     "nonClaims",
                                                     "oracleId",
                                                     "oracleKind",
                                                     "oracleSummary",
                                                     "ownerId",
                                                     "ownerInvariantRefs",
                                                     "qualityFindings",
                                                     "requirementRefs",
                                                     "selector",
                                                     "sourcePath",
                                                     "supersedes",
                                                     "supersessionDeclarationRef",
                                                     "testId",
                                                     "witnessRefs",
                                                     "wrongImplementationClassId"};
  return keys;
}

// Returns the sorted unique list; each item is a rule id, or, where digest
// references are allowed, a "sha256:" reference admitted as one.
std::vector<std::string> admitIDs(const json::Value& v, const std::string& context, bool allowDigests) {
  std::vector<std::string> items = admit::PreserveSortedTextArray(v, context, true);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string c = errors::Format("%s[%d]", {context, static_cast<int64_t>(i)});
    if (allowDigests && items[i].rfind("sha256:", 0) == 0)
      admit::SHA256Ref(json::Value(items[i]), c);
    else
      admit::RuleID(json::Value(items[i]), c);
  }
  return items;
}

std::string admitProjectedOptionalText(const json::Value& v, const std::string& context) {
  if (!v.IsString()) errors::Fail("%s must be text", {context});
  if (v.AsString().empty()) return "";
  if (admit::NonEmptyText(v, context) != v.AsString()) errors::Fail("%s must be canonical text", {context});
  return v.AsString();
}

std::string admitProjectedOptionalRuleID(const json::Value& v, const std::string& context) {
  if (!v.IsString()) errors::Fail("%s must be text", {context});
  if (v.AsString().empty()) return "";
  return admit::RuleID(v, context);
}

std::vector<tei::QualityFinding> admitProjectedQualityFindings(const json::Value& v, const std::string& context) {
  if (!v.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<tei::QualityFinding> out;
  std::string previous;
  for (size_t i = 0; i < v.AsList().size(); ++i) {
    const json::Value& f = v.AsList()[i];
    const std::string c = errors::Format("%s[%d]", {context, static_cast<int64_t>(i)});
    if (!f.IsObject()) errors::Fail("%s must be an object", {c});
    admit::KnownKeys(f.AsObject(), {"class", "evidenceRefs", "findingId", "nonClaims", "ownerReviewState", "severity"},
                     c);
    tei::QualityFinding q;
    q.FindingID = admit::RuleID(admit::Member(f, "findingId"), sub(c, "findingId"));
    if (i > 0 && !(q.FindingID > previous)) errors::Fail("%s must be sorted and unique by findingId", {context});
    previous = q.FindingID;
    q.Class = tei::AdmitQualityFindingClass(admit::Member(f, "class"), sub(c, "class"));
    q.Severity = tei::AdmitQualityFindingSeverity(admit::Member(f, "severity"), sub(c, "severity"));
    q.OwnerReviewState =
        tei::AdmitQualityFindingReviewState(admit::Member(f, "ownerReviewState"), sub(c, "ownerReviewState"));
    q.EvidenceRefs = admitIDs(admit::Member(f, "evidenceRefs"), sub(c, "evidenceRefs"), false);
    if (q.EvidenceRefs.empty()) errors::Fail("%s evidenceRefs must not be empty", {c});
    q.NonClaims = admit::PreserveSortedTextArray(admit::Member(f, "nonClaims"), sub(c, "nonClaims"), false);
    out.push_back(std::move(q));
  }
  return out;
}

}  // namespace

std::vector<std::string> admitProjectedRuleIDs(const json::Value& v, const std::string& context) {
  return admitIDs(v, context, false);
}

namespace {

// Fails unless the test ids of one list ascend strictly.
void requireAscending(const std::string& testID, const std::string& context, size_t i, std::string& previous) {
  if (i > 0 && !(testID > previous)) errors::Fail("%s must be sorted and unique by testId", {context});
  previous = testID;
}

// Admits item `i` (context `c`) of the projected test list `context`.
tei::Entry admitProjectedTest(const json::Value& t, const std::string& c, const std::string& context, size_t i,
                              std::string& previous) {
  if (!t.IsObject()) errors::Fail("%s must be an object", {c});
  admit::KnownKeys(t.AsObject(), projectedTestKeys(), c);
  tei::Entry e;
  e.TestID = admit::RuleID(admit::Member(t, "testId"), sub(c, "testId"));
  requireAscending(e.TestID, context, i, previous);
  e.EvidenceClass = tei::AdmitEvidenceClass(admit::Member(t, "evidenceClass"), sub(c, "evidenceClass"));
  e.OwnerID = admit::RuleID(admit::Member(t, "ownerId"), sub(c, "ownerId"));
  e.CommandRefs = admitIDs(admit::Member(t, "commandRefs"), sub(c, "commandRefs"), false);
  e.OwnerInvariantRefs = admitIDs(admit::Member(t, "ownerInvariantRefs"), sub(c, "ownerInvariantRefs"), false);
  e.RequirementRefs = admitIDs(admit::Member(t, "requirementRefs"), sub(c, "requirementRefs"), false);
  // A witness reference may be a witness id or a digest reference of a route.
  e.WitnessRefs = admitIDs(admit::Member(t, "witnessRefs"), sub(c, "witnessRefs"), true);
  const json::Value& selector = admit::Member(t, "selector");
  std::string sel = admit::DisplayOnlyCommandText(selector, sub(c, "selector"));
  if (!selector.IsString() || selector.AsString() != sel)
    errors::Fail("%s must be canonical text", {sub(c, "selector")});
  e.Selector = sel;
  std::string trimmed = admit::NonEmptyText(admit::Member(t, "sourcePath"), sub(c, "sourcePath"));
  std::string path = admit::SafeRepoRelativePath(trimmed, sub(c, "sourcePath"));
  if (path != trimmed) errors::Fail("%s sourcePath must be canonical", {c});
  e.SourcePath = path;
  admit::StructuredSelectorSourcePath(e.Selector, e.SourcePath, sub(c, "selector"));
  e.NonClaims = admit::PreserveSortedTextArray(admit::Member(t, "nonClaims"), sub(c, "nonClaims"), true);
  tei::Oracle o;
  o.ExpectedPublicOutcome =
      admitProjectedOptionalText(admit::Member(t, "expectedPublicOutcome"), sub(c, "expectedPublicOutcome"));
  o.AssertionSummary = admitProjectedOptionalText(admit::Member(t, "oracleSummary"), sub(c, "oracleSummary"));
  o.OracleKind = admitProjectedOptionalRuleID(admit::Member(t, "oracleKind"), sub(c, "oracleKind"));
  o.OracleID = admitProjectedOptionalRuleID(admit::Member(t, "oracleId"), sub(c, "oracleId"));
  tei::Falsifier f;
  f.FalsifierID = admitProjectedOptionalRuleID(admit::Member(t, "falsifierId"), sub(c, "falsifierId"));
  f.DominanceGroup = admitProjectedOptionalRuleID(admit::Member(t, "dominanceGroup"), sub(c, "dominanceGroup"));
  f.NegativeCaseID = admitProjectedOptionalRuleID(admit::Member(t, "negativeCaseId"), sub(c, "negativeCaseId"));
  f.WrongImplementationClassID = admitProjectedOptionalRuleID(admit::Member(t, "wrongImplementationClassId"),
                                                              sub(c, "wrongImplementationClassId"));
  f.Supersedes = admitIDs(admit::Member(t, "supersedes"), sub(c, "supersedes"), false);
  f.SupersessionDeclarationRef = admitProjectedOptionalRuleID(admit::Member(t, "supersessionDeclarationRef"),
                                                              sub(c, "supersessionDeclarationRef"));
  e.QualityFindings = admitProjectedQualityFindings(admit::Member(t, "qualityFindings"), sub(c, "qualityFindings"));
  if (!(o.OracleID.empty() && o.OracleKind.empty() && o.AssertionSummary.empty() && o.ExpectedPublicOutcome.empty())) {
    if (o.OracleID.empty() || o.OracleKind.empty())
      errors::Fail("%s projected oracle must retain oracleId and oracleKind", {c});
    e.Oracle = o;
  }
  if (!(f.FalsifierID.empty() && f.DominanceGroup.empty() && f.NegativeCaseID.empty() &&
        f.WrongImplementationClassID.empty() && f.Supersedes.empty() && f.SupersessionDeclarationRef.empty())) {
    if (f.FalsifierID.empty() || f.DominanceGroup.empty() || f.NegativeCaseID.empty() ||
        f.WrongImplementationClassID.empty())
      errors::Fail("%s projected falsifier must retain all identity fields", {c});
    e.Falsifier = f;
  }
  return e;
}

}  // namespace

std::vector<tei::Entry> admitProjectedTestSemantics(const json::Value& raw, const std::string& context) {
  std::vector<tei::Entry> out;
  std::string previous;
  const json::List& tests = anyArray(&raw);
  out.reserve(tests.size());
  for (size_t i = 0; i < tests.size(); ++i)
    out.push_back(admitProjectedTest(tests[i], errors::Format("%s[%d]", {context, static_cast<int64_t>(i)}), context, i,
                                     previous));
  return out;
}

const tei::Entry* projectedTestRegistry::Find(std::string_view testID) const {
  auto it = std::lower_bound(Entries.begin(), Entries.end(), testID,
                             [](const tei::Entry& e, std::string_view id) { return e.TestID < id; });
  return it != Entries.end() && it->TestID == testID ? &*it : nullptr;
}

projectedTestRegistry admitCoverageProjectedTestRegistry(const json::Value& record) {
  // Each test id keeps its first admitted entry and the value it came from. A
  // later projection equal to that value is the same test: its admission would
  // repeat the first one, so only its place in its list is checked.
  struct held {
    tei::Entry entry;
    const json::Value* raw;
  };
  std::map<std::string, held, std::less<>> byID;
  auto canonical = [](const json::Value& item, const std::string& c) {
    try {
      return stablejson::MarshalLayout(item, stablejson::kLayoutPretty);
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap(c + " must be canonical JSON: %w", e);
    }
  };
  // Makes the writer's checks of `canonical` without building the bytes: a
  // test seen first is only checked, its bytes are needed only against a
  // later, unequal projection of its id.
  auto checkCanonical = [](const json::Value& item, const std::string& c) {
    try {
      stablejson::MarshalledSize(item, stablejson::kLayoutPretty);
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap(c + " must be canonical JSON: %w", e);
    }
  };
  auto sameAsAdmitted = [&](const json::Value& item) -> const held* {
    const json::Value* id = item.IsObject() ? item.Find("testId") : nullptr;
    if (!id || !id->IsString()) return nullptr;
    auto it = byID.find(id->AsString());
    return it != byID.end() && *it->second.raw == item ? &it->second : nullptr;
  };
  for (std::string_view rowsKey : {"requirementCoverage", "ownerInvariantCoverage", "commandCoverage"}) {
    const json::List& rows = anyArray(record.Find(rowsKey));
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::string context =
          errors::Format("requirement coverage output %s[%d] tests", {rowsKey, static_cast<int64_t>(r)});
      const json::List& tests = anyArray(&admit::Member(rows[r], "tests"));
      // First every test of the list is admitted, then each is checked for
      // canonical bytes and against earlier projections of its id.
      std::vector<std::optional<tei::Entry>> admitted(tests.size());
      std::string previous;
      for (size_t i = 0; i < tests.size(); ++i) {
        if (const held* known = sameAsAdmitted(tests[i]))
          requireAscending(known->entry.TestID, context, i, previous);
        else
          admitted[i] = admitProjectedTest(tests[i], errors::Format("%s[%d]", {context, static_cast<int64_t>(i)}),
                                           context, i, previous);
      }
      for (size_t i = 0; i < tests.size(); ++i) {
        if (!admitted[i]) continue;  // equal to a value that passed both checks
        tei::Entry& e = *admitted[i];
        const std::string c = errors::Format("%s[%d]", {context, static_cast<int64_t>(i)});
        auto it = byID.find(e.TestID);
        if (it == byID.end()) {
          checkCanonical(tests[i], c);
          std::string id = e.TestID;
          byID.emplace(std::move(id), held{std::move(e), &tests[i]});
        } else if (const std::string bytes = canonical(tests[i], c); canonical(*it->second.raw, c) != bytes) {
          errors::Fail("requirement coverage output test %s has inconsistent projections", {e.TestID});
        }
      }
    }
  }
  const json::Value& unmapped = admit::Member(record, "unmappedTests");
  std::vector<tei::Entry> entries = admitProjectedTestSemantics(unmapped, "requirement coverage output unmappedTests");
  for (size_t i = 0; i < entries.size(); ++i) {
    if (byID.count(entries[i].TestID))
      errors::Fail("requirement coverage output unmapped test %s is already projected under a retained parent",
                   {entries[i].TestID});
    checkCanonical(unmapped.AsList()[i],
                   errors::Format("requirement coverage output unmappedTests[%d]", {static_cast<int64_t>(i)}));
    std::string id = entries[i].TestID;
    byID.emplace(std::move(id), held{std::move(entries[i]), &unmapped.AsList()[i]});
  }
  projectedTestRegistry registry;
  registry.Entries.reserve(byID.size());
  for (auto& [id, h] : byID) registry.Entries.push_back(std::move(h.entry));
  return registry;
}

void admitProjectedParentClosure(const json::Value& record, const projectedTestRegistry& registry) {
  struct kind {
    std::string_view rowsKey, idKey;
    std::vector<std::string> tei::Entry::*refs;
  };
  const kind kinds[] = {{"requirementCoverage", "requirementId", &tei::Entry::RequirementRefs},
                        {"ownerInvariantCoverage", "ownerInvariantId", &tei::Entry::OwnerInvariantRefs},
                        {"commandCoverage", "commandId", &tei::Entry::CommandRefs}};
  // The tests of each row, by row id. The registry has checked that every
  // row's tests ascend by test id, so membership is a binary search.
  std::map<std::string_view, std::map<std::string, std::vector<const json::List*>, std::less<>>> index;
  for (const auto& k : kinds)
    for (const auto& row : anyArray(record.Find(k.rowsKey)))
      index[k.rowsKey][stringValue(row.Find(k.idKey))].push_back(&anyArray(row.Find("tests")));
  auto idOf = [](const json::Value& t) -> std::string_view {
    const json::Value* id = t.Find("testId");
    return id && id->IsString() ? std::string_view(id->AsString()) : std::string_view();
  };
  for (const tei::Entry& entry : registry.Entries)
    for (const auto& k : kinds) {
      const auto& rows = index[k.rowsKey];
      for (const auto& ref : entry.*k.refs) {
        auto row = rows.find(ref);
        if (row == rows.end()) continue;
        auto holds = [&](const json::List* tests) {
          auto at = std::lower_bound(tests->begin(), tests->end(), entry.TestID,
                                     [&](const json::Value& t, const std::string& id) { return idOf(t) < id; });
          return at != tests->end() && idOf(*at) == entry.TestID;
        };
        if (std::none_of(row->second.begin(), row->second.end(), holds))
          errors::Fail("requirement coverage output test %s is missing from retained parent %s", {entry.TestID, ref});
      }
    }
}

std::vector<const tei::Entry*> admitRowTests(const json::Value& row, std::string_view rowsKey,
                                             const std::string& rowContext, const projectedTestRegistry& registry) {
  // The registry admitted every row's tests under this same context, and equal
  // test ids carry equal bytes, so the row's entries are the registry's own:
  // read in place, not copied per row.
  const json::List& tests = admit::Member(row, "tests").AsList();
  std::vector<const tei::Entry*> entries;
  entries.reserve(tests.size());
  for (const json::Value& t : tests) entries.push_back(registry.Find(t.Find("testId")->AsString()));
  std::vector<std::string> ids =
      admit::PreserveSortedTextArray(admit::Member(row, "testIds"), rowContext + " testIds", true);
  std::vector<std::string> want;
  want.reserve(entries.size());
  for (const tei::Entry* e : entries) want.push_back(e->TestID);
  if (ids != sortedUnique(std::move(want)))
    errors::Fail("%s must equal projected test identities", {rowContext + " testIds"});
  std::string_view idKey = rowsKey == "requirementCoverage"      ? "requirementId"
                           : rowsKey == "ownerInvariantCoverage" ? "ownerInvariantId"
                                                                 : "commandId";
  const std::string id = stringValue(row.Find(idKey));
  for (const tei::Entry* e : entries) {
    const auto& refs = rowsKey == "requirementCoverage"      ? e->RequirementRefs
                       : rowsKey == "ownerInvariantCoverage" ? e->OwnerInvariantRefs
                                                             : e->CommandRefs;
    if (std::find(refs.begin(), refs.end(), id) == refs.end())
      errors::Fail("%s test %s does not reference its projected parent", {rowContext, e->TestID});
  }
  return entries;
}

}  // namespace corvane::requirementcoverageview
