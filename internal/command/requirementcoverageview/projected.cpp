// Re-admission of the projected tests of a record: each projected test is
// rebuilt strictly into a test evidence entry, and the projections of one
// record must fit together.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/lazycontext/lazycontext.h"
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
    const std::string c = itemContext(context, i);
    if (allowDigests && items[i].rfind("sha256:", 0) == 0)
      admit::SHA256Ref(json::Value(items[i]), c);
    else
      admit::RuleID(json::Value(items[i]), c);
  }
  return items;
}

// Stops a quiet admission (below): its caller admits the value again,
// labelled, and that run throws the exact message.
[[noreturn]] void quietFail() { throw errors::Error("projected test needs its labelled admission"); }

// Returns the texts of a list of strings that each pass `admissible`, in
// ascending order; fails quietly otherwise (and for an empty list unless
// `allowEmpty`).
template <typename Admissible>
std::vector<std::string> quietAscendingTexts(const json::Value& v, bool allowEmpty, const Admissible& admissible) {
  if (!v.IsList() || (!allowEmpty && v.AsList().empty())) quietFail();
  const json::List& list = v.AsList();
  std::vector<std::string> items;
  items.reserve(list.size());
  for (const json::Value& item : list) {
    if (!item.IsString()) quietFail();
    const std::string& text = item.AsString();
    if (!admissible(text) || (!items.empty() && !(items.back() < text))) quietFail();
    items.push_back(text);
  }
  return items;
}

// Returns what admitIDs returns for a list whose every item is admissible as
// it stands, in ascending order; fails quietly otherwise. A rule id or digest
// reference has no white space to trim, so the text checks of admitIDs reduce
// to its secret-like check.
std::vector<std::string> quietIDs(const json::Value& v, bool allowDigests) {
  return quietAscendingTexts(v, true, [&](const std::string& text) {
    return allowDigests && text.rfind("sha256:", 0) == 0
               ? admit::IsSHA256Ref(text) && !admit::ContainsSecretLikeValue(text)
               : admit::IsRuleID(text);
  });
}

// Returns what admit::PreserveSortedTextArray returns for a list of trimmed,
// non-empty, not secret-like texts in ascending order; fails quietly otherwise.
std::vector<std::string> quietSortedText(const json::Value& v, bool allowEmpty) {
  return quietAscendingTexts(v, allowEmpty, [](const std::string& text) {
    return !text.empty() && admit::TrimWhiteSpace(text).size() == text.size() && !admit::ContainsSecretLikeValue(text);
  });
}

// The contexts of the messages of one projected test (or one quality finding
// of it). A quiet admission builds none of them: a value that fails it is
// admitted again, labelled, to throw the exact first message. Building every
// field's context up front cost about half of the admission of a valid test.
struct testLabels {
  const std::string* item = nullptr;  // the value's context; nullptr when quiet
  bool quiet() const { return item == nullptr; }
  // Returns the value's context (empty when quiet).
  const std::string& self() const {
    static const std::string none;
    return item ? *item : none;
  }
  // Returns the context of member `key` (empty when quiet).
  std::string at(std::string_view key) const { return item ? sub(*item, key) : std::string(); }
  // Returns the context of item `i` of member `key` (empty when quiet).
  std::string itemOf(std::string_view key, size_t i) const {
    return item ? itemContext(sub(*item, key), i) : std::string();
  }
};

std::vector<std::string> admitIDs(const json::Value& v, const testLabels& l, std::string_view key, bool allowDigests) {
  return l.quiet() ? quietIDs(v, allowDigests) : admitIDs(v, l.at(key), allowDigests);
}

std::vector<std::string> admitSortedText(const json::Value& v, const testLabels& l, std::string_view key,
                                         bool allowEmpty) {
  return l.quiet() ? quietSortedText(v, allowEmpty) : admit::PreserveSortedTextArray(v, l.at(key), allowEmpty);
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

std::vector<tei::QualityFinding> admitProjectedQualityFindings(const json::Value& v, const testLabels& l) {
  if (!v.IsList()) errors::Fail("%s must be an array", {l.at("qualityFindings")});
  std::vector<tei::QualityFinding> out;
  for (size_t i = 0; i < v.AsList().size(); ++i) {
    const json::Value& f = v.AsList()[i];
    const std::string c = l.itemOf("qualityFindings", i);
    const testLabels fl{l.quiet() ? nullptr : &c};
    if (!f.IsObject()) errors::Fail("%s must be an object", {c});
    admit::KnownKeys(f.AsObject(), {"class", "evidenceRefs", "findingId", "nonClaims", "ownerReviewState", "severity"},
                     c);
    tei::QualityFinding q;
    q.FindingID = admit::RuleID(admit::Member(f, "findingId"), fl.at("findingId"));
    if (i > 0 && !(q.FindingID > out.back().FindingID))
      errors::Fail("%s must be sorted and unique by findingId", {l.at("qualityFindings")});
    q.Class = tei::AdmitQualityFindingClass(admit::Member(f, "class"), fl.at("class"));
    q.Severity = tei::AdmitQualityFindingSeverity(admit::Member(f, "severity"), fl.at("severity"));
    q.OwnerReviewState =
        tei::AdmitQualityFindingReviewState(admit::Member(f, "ownerReviewState"), fl.at("ownerReviewState"));
    q.EvidenceRefs = admitIDs(admit::Member(f, "evidenceRefs"), fl, "evidenceRefs", false);
    if (q.EvidenceRefs.empty()) errors::Fail("%s evidenceRefs must not be empty", {c});
    q.NonClaims = admitSortedText(admit::Member(f, "nonClaims"), fl, "nonClaims", false);
    out.push_back(std::move(q));
  }
  return out;
}

}  // namespace

std::vector<std::string> admitProjectedRuleIDs(const json::Value& v, const std::string& context) {
  // Quietly first, as a projected test: a list that fails is admitted again,
  // labelled, to throw the exact message.
  return lazycontext::QuietThenLabelled([&] { return quietIDs(v, false); },
                                        [&] { return admitIDs(v, context, false); });
}

namespace {

// Fails unless the test ids of one list ascend strictly.
void requireAscending(std::string_view testID, const std::string& context, size_t i, std::string_view previous) {
  if (i > 0 && !(testID > previous)) errors::Fail("%s must be sorted and unique by testId", {context});
}

// Admits item `i` of the projected test list `context`, whose previous item
// has test id `previous`, with the contexts of `l`.
tei::Entry admitProjectedTestAs(const json::Value& t, const testLabels& l, const std::string& context, size_t i,
                                std::string_view previous) {
  const std::string& c = l.self();
  if (!t.IsObject()) errors::Fail("%s must be an object", {c});
  admit::KnownKeys(t.AsObject(), projectedTestKeys(), c);
  tei::Entry e;
  e.TestID = admit::RuleID(admit::Member(t, "testId"), l.at("testId"));
  requireAscending(e.TestID, context, i, previous);
  e.EvidenceClass = tei::AdmitEvidenceClass(admit::Member(t, "evidenceClass"), l.at("evidenceClass"));
  e.OwnerID = admit::RuleID(admit::Member(t, "ownerId"), l.at("ownerId"));
  e.CommandRefs = admitIDs(admit::Member(t, "commandRefs"), l, "commandRefs", false);
  e.OwnerInvariantRefs = admitIDs(admit::Member(t, "ownerInvariantRefs"), l, "ownerInvariantRefs", false);
  e.RequirementRefs = admitIDs(admit::Member(t, "requirementRefs"), l, "requirementRefs", false);
  // A witness reference may be a witness id or a digest reference of a route.
  e.WitnessRefs = admitIDs(admit::Member(t, "witnessRefs"), l, "witnessRefs", true);
  const json::Value& selector = admit::Member(t, "selector");
  std::string sel = admit::DisplayOnlyCommandText(selector, l.at("selector"));
  if (!selector.IsString() || selector.AsString() != sel) errors::Fail("%s must be canonical text", {l.at("selector")});
  e.Selector = std::move(sel);
  std::string trimmed = admit::NonEmptyText(admit::Member(t, "sourcePath"), l.at("sourcePath"));
  std::string path = admit::SafeRepoRelativePath(trimmed, l.at("sourcePath"));
  if (path != trimmed) errors::Fail("%s sourcePath must be canonical", {c});
  e.SourcePath = std::move(path);
  admit::StructuredSelectorSourcePath(e.Selector, e.SourcePath, l.at("selector"));
  e.NonClaims = admitSortedText(admit::Member(t, "nonClaims"), l, "nonClaims", true);
  tei::Oracle o;
  o.ExpectedPublicOutcome =
      admitProjectedOptionalText(admit::Member(t, "expectedPublicOutcome"), l.at("expectedPublicOutcome"));
  o.AssertionSummary = admitProjectedOptionalText(admit::Member(t, "oracleSummary"), l.at("oracleSummary"));
  o.OracleKind = admitProjectedOptionalRuleID(admit::Member(t, "oracleKind"), l.at("oracleKind"));
  o.OracleID = admitProjectedOptionalRuleID(admit::Member(t, "oracleId"), l.at("oracleId"));
  tei::Falsifier f;
  f.FalsifierID = admitProjectedOptionalRuleID(admit::Member(t, "falsifierId"), l.at("falsifierId"));
  f.DominanceGroup = admitProjectedOptionalRuleID(admit::Member(t, "dominanceGroup"), l.at("dominanceGroup"));
  f.NegativeCaseID = admitProjectedOptionalRuleID(admit::Member(t, "negativeCaseId"), l.at("negativeCaseId"));
  f.WrongImplementationClassID =
      admitProjectedOptionalRuleID(admit::Member(t, "wrongImplementationClassId"), l.at("wrongImplementationClassId"));
  f.Supersedes = admitIDs(admit::Member(t, "supersedes"), l, "supersedes", false);
  f.SupersessionDeclarationRef =
      admitProjectedOptionalRuleID(admit::Member(t, "supersessionDeclarationRef"), l.at("supersessionDeclarationRef"));
  e.QualityFindings = admitProjectedQualityFindings(admit::Member(t, "qualityFindings"), l);
  if (!(o.OracleID.empty() && o.OracleKind.empty() && o.AssertionSummary.empty() && o.ExpectedPublicOutcome.empty())) {
    if (o.OracleID.empty() || o.OracleKind.empty())
      errors::Fail("%s projected oracle must retain oracleId and oracleKind", {c});
    e.Oracle = std::move(o);
  }
  if (!(f.FalsifierID.empty() && f.DominanceGroup.empty() && f.NegativeCaseID.empty() &&
        f.WrongImplementationClassID.empty() && f.Supersedes.empty() && f.SupersessionDeclarationRef.empty())) {
    if (f.FalsifierID.empty() || f.DominanceGroup.empty() || f.NegativeCaseID.empty() ||
        f.WrongImplementationClassID.empty())
      errors::Fail("%s projected falsifier must retain all identity fields", {c});
    e.Falsifier = std::move(f);
  }
  return e;
}

// Admits item `i` of the projected test list `context`: quietly, and, only
// when that fails, again labelled, which throws the first violation exactly.
tei::Entry admitProjectedTest(const json::Value& t, const std::string& context, size_t i, std::string_view previous) {
  return lazycontext::QuietThenLabelled([&] { return admitProjectedTestAs(t, testLabels{}, context, i, previous); },
                                        [&] {
                                          const std::string c = itemContext(context, i);
                                          return admitProjectedTestAs(t, testLabels{&c}, context, i, previous);
                                        });
}

// Returns the test id text a projected test holds, or an empty view.
std::string_view heldTestID(const json::Value& t) { return textView(t.IsObject() ? t.Find("testId") : nullptr); }

}  // namespace

std::vector<tei::Entry> admitProjectedTestSemantics(const json::Value& raw, const std::string& context) {
  std::vector<tei::Entry> out;
  const json::List& tests = anyArray(&raw);
  out.reserve(tests.size());
  for (size_t i = 0; i < tests.size(); ++i)
    out.push_back(admitProjectedTest(tests[i], context, i, i > 0 ? std::string_view(out.back().TestID) : ""));
  return out;
}

const tei::Entry* projectedTestRegistry::Find(std::string_view testID) const {
  auto it = std::lower_bound(Entries.begin(), Entries.end(), testID,
                             [](const tei::Entry& e, std::string_view id) { return e.TestID < id; });
  return it != Entries.end() && it->TestID == testID ? &*it : nullptr;
}

projectedTestRegistry admitCoverageProjectedTestRegistry(const json::Value& record) {
  // Each test id keeps its first admitted entry and the value it came from,
  // found by the id text of that value in the record. A later projection equal
  // to that value is the same test: its admission would repeat the first one,
  // so only its place in its list is checked.
  struct held {
    size_t entry;  // index in `entries`
    const json::Value* raw;
  };
  constexpr std::string_view rowKeys[] = {"requirementCoverage", "ownerInvariantCoverage", "commandCoverage"};
  const json::List& unmapped = anyArray(&admit::Member(record, "unmappedTests"));
  size_t bound = unmapped.size();
  for (std::string_view rowsKey : rowKeys)
    for (const json::Value& row : anyArray(record.Find(rowsKey))) bound += anyArray(row.Find("tests")).size();
  std::vector<tei::Entry> entries;
  entries.reserve(bound);
  std::unordered_map<std::string_view, held, keyedhash::TextHash> byID;
  byID.reserve(bound);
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
  // `id` is heldTestID(item).
  auto sameAsAdmitted = [&](const json::Value& item, std::string_view id) {
    if (id.empty()) return false;
    auto it = byID.find(id);
    return it != byID.end() && *it->second.raw == item;
  };
  for (std::string_view rowsKey : rowKeys) {
    const json::List& rows = anyArray(record.Find(rowsKey));
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::string context =
          errors::Format("requirement coverage output %s[%d] tests", {rowsKey, static_cast<int64_t>(r)});
      const json::List& tests = anyArray(&admit::Member(rows[r], "tests"));
      // First every test of the list is admitted, then each is checked for
      // canonical bytes and against earlier projections of its id.
      std::vector<std::optional<tei::Entry>> admitted(tests.size());
      std::vector<std::string_view> ids(tests.size());
      for (size_t i = 0; i < tests.size(); ++i) {
        ids[i] = heldTestID(tests[i]);
        const std::string_view previous = i > 0 ? ids[i - 1] : std::string_view();
        if (sameAsAdmitted(tests[i], ids[i]))
          requireAscending(ids[i], context, i, previous);
        else
          admitted[i] = admitProjectedTest(tests[i], context, i, previous);
      }
      for (size_t i = 0; i < tests.size(); ++i) {
        if (!admitted[i]) continue;  // equal to a value that passed both checks
        tei::Entry& e = *admitted[i];
        auto it = byID.find(e.TestID);
        if (it == byID.end()) {
          checkCanonical(tests[i], itemContext(context, i));
          byID.emplace(ids[i], held{entries.size(), &tests[i]});
          entries.push_back(std::move(e));
        } else {
          const std::string c = itemContext(context, i);
          if (const std::string bytes = canonical(tests[i], c); canonical(*it->second.raw, c) != bytes)
            errors::Fail("requirement coverage output test %s has inconsistent projections", {e.TestID});
        }
      }
    }
  }
  std::vector<tei::Entry> unmappedEntries =
      admitProjectedTestSemantics(admit::Member(record, "unmappedTests"), "requirement coverage output unmappedTests");
  for (size_t i = 0; i < unmappedEntries.size(); ++i) {
    if (byID.count(unmappedEntries[i].TestID))
      errors::Fail("requirement coverage output unmapped test %s is already projected under a retained parent",
                   {unmappedEntries[i].TestID});
    checkCanonical(unmapped[i],
                   errors::Format("requirement coverage output unmappedTests[%d]", {static_cast<int64_t>(i)}));
    byID.emplace(heldTestID(unmapped[i]), held{entries.size(), &unmapped[i]});
    entries.push_back(std::move(unmappedEntries[i]));
  }
  // Ascending by test id; rows are usually written in that order already.
  projectedTestRegistry registry;
  auto byTestID = [](const tei::Entry& a, const tei::Entry& b) { return a.TestID < b.TestID; };
  if (std::is_sorted(entries.begin(), entries.end(), byTestID)) {
    registry.Entries = std::move(entries);
  } else {
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].TestID < entries[b].TestID; });
    registry.Entries.reserve(entries.size());
    for (size_t i : order) registry.Entries.push_back(std::move(entries[i]));
  }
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
  // The test ids of each row of a kind, by row id, viewed in the record: one
  // flat list of ids, and per row its id and its range in that list. The
  // registry has checked that every row's tests ascend by test id, so
  // membership is a binary search.
  struct rowTests {
    std::string_view id;
    size_t begin, end;  // range in `testIDs`
  };
  auto byRowID = [](const rowTests& a, const rowTests& b) { return a.id < b.id; };
  std::vector<std::string_view> testIDs;
  std::vector<rowTests> index[std::size(kinds)];
  for (size_t k = 0; k < std::size(kinds); ++k) {
    for (const auto& row : anyArray(record.Find(kinds[k].rowsKey))) {
      const size_t begin = testIDs.size();
      for (const json::Value& t : anyArray(row.Find("tests"))) testIDs.push_back(heldTestID(t));
      index[k].push_back({textView(row.Find(kinds[k].idKey)), begin, testIDs.size()});
    }
    std::sort(index[k].begin(), index[k].end(), byRowID);
  }
  for (const tei::Entry& entry : registry.Entries)
    for (size_t k = 0; k < std::size(kinds); ++k) {
      for (const auto& ref : entry.*kinds[k].refs) {
        const auto [first, last] = std::equal_range(index[k].begin(), index[k].end(), rowTests{ref, 0, 0}, byRowID);
        if (first == last) continue;
        auto holds = [&](const rowTests& row) {
          return std::binary_search(testIDs.begin() + row.begin, testIDs.begin() + row.end,
                                    std::string_view(entry.TestID));
        };
        if (std::none_of(first, last, holds))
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
  // The tests ascend by test id and each id is a rule id, so a testIds list
  // that names them one for one passes its admission and the comparison below
  // as it stands; any other list takes both.
  const json::Value& rawIDs = admit::Member(row, "testIds");
  const bool namesTests = rawIDs.IsList() && rawIDs.AsList().size() == entries.size() &&
                          std::equal(entries.begin(), entries.end(), rawIDs.AsList().begin(),
                                     [](const tei::Entry* e, const json::Value& id) {
                                       return id.IsString() && id.AsString() == e->TestID;
                                     });
  if (!namesTests) {
    std::vector<std::string> ids = admit::PreserveSortedTextArray(rawIDs, rowContext + " testIds", true);
    std::vector<std::string> want;
    want.reserve(entries.size());
    for (const tei::Entry* e : entries) want.push_back(e->TestID);
    if (ids != sortedUnique(std::move(want)))
      errors::Fail("%s must equal projected test identities", {rowContext + " testIds"});
  }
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
