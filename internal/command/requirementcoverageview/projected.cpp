// Re-admission of the projected tests of a record: each projected test is
// rebuilt strictly into a test evidence entry, and the projections of one
// record must fit together.
#include <algorithm>
#include <map>
#include <set>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

const std::vector<std::string_view>& projectedTestKeys() {
  static const std::vector<std::string_view> keys = {
      "commandRefs", "dominanceGroup", "evidenceClass", "expectedPublicOutcome", "falsifierId", "negativeCaseId",
      "nonClaims", "oracleId", "oracleKind", "oracleSummary", "ownerId", "ownerInvariantRefs", "qualityFindings",
      "requirementRefs", "selector", "sourcePath", "supersedes", "supersessionDeclarationRef", "testId",
      "witnessRefs", "wrongImplementationClassId"};
  return keys;
}

std::string sub(const std::string& context, std::string_view key) { return context + " " + std::string(key); }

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
    admit::KnownKeys(f.AsObject(), {"class", "evidenceRefs", "findingId", "nonClaims", "ownerReviewState", "severity"}, c);
    tei::QualityFinding q;
    q.FindingID = admit::RuleID(admit::Member(f, "findingId"), sub(c, "findingId"));
    if (i > 0 && !(q.FindingID > previous)) errors::Fail("%s must be sorted and unique by findingId", {context});
    previous = q.FindingID;
    q.Class = tei::AdmitQualityFindingClass(admit::Member(f, "class"), sub(c, "class"));
    q.Severity = tei::AdmitQualityFindingSeverity(admit::Member(f, "severity"), sub(c, "severity"));
    q.OwnerReviewState = tei::AdmitQualityFindingReviewState(admit::Member(f, "ownerReviewState"), sub(c, "ownerReviewState"));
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

std::vector<tei::Entry> admitProjectedTestSemantics(const json::Value& raw, const std::string& context) {
  std::vector<tei::Entry> out;
  std::string previous;
  const json::List& tests = anyArray(&raw);
  for (size_t i = 0; i < tests.size(); ++i) {
    const json::Value& t = tests[i];
    const std::string c = errors::Format("%s[%d]", {context, static_cast<int64_t>(i)});
    if (!t.IsObject()) errors::Fail("%s must be an object", {c});
    admit::KnownKeys(t.AsObject(), projectedTestKeys(), c);
    tei::Entry e;
    e.TestID = admit::RuleID(admit::Member(t, "testId"), sub(c, "testId"));
    if (i > 0 && !(e.TestID > previous)) errors::Fail("%s must be sorted and unique by testId", {context});
    previous = e.TestID;
    e.EvidenceClass = tei::AdmitEvidenceClass(admit::Member(t, "evidenceClass"), sub(c, "evidenceClass"));
    e.OwnerID = admit::RuleID(admit::Member(t, "ownerId"), sub(c, "ownerId"));
    e.CommandRefs = admitIDs(admit::Member(t, "commandRefs"), sub(c, "commandRefs"), false);
    e.OwnerInvariantRefs = admitIDs(admit::Member(t, "ownerInvariantRefs"), sub(c, "ownerInvariantRefs"), false);
    e.RequirementRefs = admitIDs(admit::Member(t, "requirementRefs"), sub(c, "requirementRefs"), false);
    // A witness reference may be a witness id or a digest reference of a route.
    e.WitnessRefs = admitIDs(admit::Member(t, "witnessRefs"), sub(c, "witnessRefs"), true);
    const json::Value& selector = admit::Member(t, "selector");
    std::string sel = admit::DisplayOnlyCommandText(selector, sub(c, "selector"));
    if (!selector.IsString() || selector.AsString() != sel) errors::Fail("%s must be canonical text", {sub(c, "selector")});
    e.Selector = sel;
    std::string trimmed = admit::NonEmptyText(admit::Member(t, "sourcePath"), sub(c, "sourcePath"));
    std::string path = admit::SafeRepoRelativePath(trimmed, sub(c, "sourcePath"));
    if (path != trimmed) errors::Fail("%s sourcePath must be canonical", {c});
    e.SourcePath = path;
    admit::StructuredSelectorSourcePath(e.Selector, e.SourcePath, sub(c, "selector"));
    e.NonClaims = admit::PreserveSortedTextArray(admit::Member(t, "nonClaims"), sub(c, "nonClaims"), true);
    tei::Oracle o;
    o.ExpectedPublicOutcome = admitProjectedOptionalText(admit::Member(t, "expectedPublicOutcome"), sub(c, "expectedPublicOutcome"));
    o.AssertionSummary = admitProjectedOptionalText(admit::Member(t, "oracleSummary"), sub(c, "oracleSummary"));
    o.OracleKind = admitProjectedOptionalRuleID(admit::Member(t, "oracleKind"), sub(c, "oracleKind"));
    o.OracleID = admitProjectedOptionalRuleID(admit::Member(t, "oracleId"), sub(c, "oracleId"));
    tei::Falsifier f;
    f.FalsifierID = admitProjectedOptionalRuleID(admit::Member(t, "falsifierId"), sub(c, "falsifierId"));
    f.DominanceGroup = admitProjectedOptionalRuleID(admit::Member(t, "dominanceGroup"), sub(c, "dominanceGroup"));
    f.NegativeCaseID = admitProjectedOptionalRuleID(admit::Member(t, "negativeCaseId"), sub(c, "negativeCaseId"));
    f.WrongImplementationClassID =
        admitProjectedOptionalRuleID(admit::Member(t, "wrongImplementationClassId"), sub(c, "wrongImplementationClassId"));
    f.Supersedes = admitIDs(admit::Member(t, "supersedes"), sub(c, "supersedes"), false);
    f.SupersessionDeclarationRef =
        admitProjectedOptionalRuleID(admit::Member(t, "supersessionDeclarationRef"), sub(c, "supersessionDeclarationRef"));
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
    out.push_back(std::move(e));
  }
  return out;
}

std::map<std::string, tei::Entry> admitCoverageProjectedTestRegistry(const json::Value& record) {
  std::map<std::string, tei::Entry> registry;
  std::map<std::string, std::string> bytes;
  for (std::string_view rowsKey : {"requirementCoverage", "ownerInvariantCoverage", "commandCoverage"}) {
    const json::List& rows = anyArray(record.Find(rowsKey));
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::string c = errors::Format("requirement coverage output %s[%d] tests", {rowsKey, static_cast<int64_t>(r)});
      const json::Value& raw = admit::Member(rows[r], "tests");
      std::vector<tei::Entry> entries = admitProjectedTestSemantics(raw, c);
      for (size_t i = 0; i < entries.size(); ++i) {
        std::string b;
        try {
          b = stablejson::MarshalLayout(raw.AsList()[i], stablejson::kLayoutPretty);
        } catch (const errors::Error& e) {
          throw errors::Error::Wrap(errors::Format("%s[%d] must be canonical JSON: ", {c, static_cast<int64_t>(i)}) + "%w", e);
        }
        auto [it, added] = bytes.emplace(entries[i].TestID, b);
        if (!added && it->second != b)
          errors::Fail("requirement coverage output test %s has inconsistent projections", {entries[i].TestID});
        registry.emplace(entries[i].TestID, entries[i]);
      }
    }
  }
  const json::Value& unmapped = admit::Member(record, "unmappedTests");
  std::vector<tei::Entry> entries = admitProjectedTestSemantics(unmapped, "requirement coverage output unmappedTests");
  for (size_t i = 0; i < entries.size(); ++i) {
    if (registry.count(entries[i].TestID))
      errors::Fail("requirement coverage output unmapped test %s is already projected under a retained parent",
                   {entries[i].TestID});
    try {
      stablejson::MarshalLayout(unmapped.AsList()[i], stablejson::kLayoutPretty);
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap(
          errors::Format("requirement coverage output unmappedTests[%d] must be canonical JSON: ", {static_cast<int64_t>(i)}) + "%w", e);
    }
    registry.emplace(entries[i].TestID, entries[i]);
  }
  return registry;
}

void admitProjectedParentClosure(const json::Value& record, const std::map<std::string, tei::Entry>& registry) {
  struct kind {
    std::string_view rowsKey, idKey;
    std::vector<std::string> tei::Entry::*refs;
  };
  const kind kinds[] = {{"requirementCoverage", "requirementId", &tei::Entry::RequirementRefs},
                        {"ownerInvariantCoverage", "ownerInvariantId", &tei::Entry::OwnerInvariantRefs},
                        {"commandCoverage", "commandId", &tei::Entry::CommandRefs}};
  std::map<std::string_view, std::map<std::string, std::set<std::string>>> index;
  for (const auto& k : kinds)
    for (const auto& row : anyArray(record.Find(k.rowsKey))) {
      auto& tests = index[k.rowsKey][stringValue(row.Find(k.idKey))];
      for (const auto& t : anyArray(row.Find("tests"))) tests.insert(stringValue(t.Find("testId")));
    }
  for (const auto& [id, entry] : registry)
    for (const auto& k : kinds)
      for (const auto& ref : entry.*k.refs) {
        auto rows = index[k.rowsKey].find(ref);
        if (rows != index[k.rowsKey].end() && !rows->second.count(id))
          errors::Fail("requirement coverage output test %s is missing from retained parent %s", {id, ref});
      }
}

std::vector<tei::Entry> admitRowTests(const json::Value& row, std::string_view rowsKey, const std::string& rowContext) {
  std::vector<tei::Entry> entries = admitProjectedTestSemantics(admit::Member(row, "tests"), rowContext + " tests");
  std::vector<std::string> ids = admit::PreserveSortedTextArray(admit::Member(row, "testIds"), rowContext + " testIds", true);
  if (ids != entryIDs(entries)) errors::Fail("%s must equal projected test identities", {rowContext + " testIds"});
  std::string_view idKey = rowsKey == "requirementCoverage"      ? "requirementId"
                           : rowsKey == "ownerInvariantCoverage" ? "ownerInvariantId"
                                                                 : "commandId";
  const std::string id = stringValue(row.Find(idKey));
  for (const auto& e : entries) {
    const auto& refs = rowsKey == "requirementCoverage"      ? e.RequirementRefs
                       : rowsKey == "ownerInvariantCoverage" ? e.OwnerInvariantRefs
                                                             : e.CommandRefs;
    if (std::find(refs.begin(), refs.end(), id) == refs.end())
      errors::Fail("%s test %s does not reference its projected parent", {rowContext, e.TestID});
  }
  return entries;
}

}  // namespace corvane::requirementcoverageview
