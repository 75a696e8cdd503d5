// Re-admission of the projected tests of a record: each projected test is
// rebuilt strictly into a test evidence entry, and the projections of one
// record must fit together.
#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/lazycontext/lazycontext.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

// Fails unless each text of `items` (sorted and unique already) is a rule id,
// or, where digest references are allowed, a "sha256:" reference admitted as
// one. An item's context is written only for the item that fails.
template <typename Items>
void requireIDs(const Items& items, std::string_view context, bool allowDigests) {
  const lazycontext::Label list(context);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string* item;
    if constexpr (std::is_same_v<Items, json::List>) {
      item = &items[i].AsString();
    } else {
      item = &items[i];
    }
    const bool digest = allowDigests && item->rfind("sha256:", 0) == 0;
    if (digest ? admit::IsSHA256Ref(*item) : admit::IsRuleID(*item)) continue;
    lazycontext::Labelled(list.Item(i), [&](std::string_view c) {
      const json::Value value = json::Value::Shared(*item);
      return digest ? admit::SHA256Ref(value, c) : admit::RuleID(value, c);
    });
  }
}

// Returns the sorted unique list; each item is a rule id, or, where digest
// references are allowed, a "sha256:" reference admitted as one.
std::vector<std::string> admitIDs(const json::Value& v, std::string_view context, bool allowDigests) {
  std::vector<std::string> items = admit::PreserveSortedTextArray(v, context, true);
  requireIDs(items, context, allowDigests);
  return items;
}

// admitIDs over a list of texts held as they are: the same checks in the
// same order, with the same messages.
std::vector<std::string> admitIDs(const std::vector<std::string>& texts, std::string_view context, bool allowDigests) {
  admit::CheckPreservedSortedText(texts, context, true);
  requireIDs(texts, context, allowDigests);
  return texts;
}

// Runs admitIDs's checks on `v` where it lies, in its order and with its
// messages, copying no text; returns whether its items are `expected`.
bool idsAre(const json::Value& v, std::string_view context, bool allowDigests,
            const std::vector<std::string>& expected) {
  const json::List& items = admit::CheckPreservedSortedTextArray(v, context, true);
  requireIDs(items, context, allowDigests);
  return items.size() == expected.size() &&
         std::equal(items.begin(), items.end(), expected.begin(),
                    [](const json::Value& a, const std::string& b) { return a.AsString() == b; });
}

// idsAre over a list of texts held as they are.
bool idsAre(const std::vector<std::string>& texts, std::string_view context, bool allowDigests,
            const std::vector<std::string>& expected) {
  admit::CheckPreservedSortedText(texts, context, true);
  requireIDs(texts, context, allowDigests);
  return texts == expected;
}

// Returns admitter(member `key` of `record`, its context), the context being
// `record`'s label and the key, written only when the admitter fails.
template <typename Admitter>
auto admitMember(const json::Value& record, const lazycontext::Label& l, std::string_view key,
                 const Admitter& admitter) {
  const json::Value& v = admit::Member(record, key);
  return lazycontext::Labelled(l.Member(key), [&](std::string_view c) { return admitter(v, c); });
}

// Admitters of a member's value under its context, for admitMember.
auto idList(bool allowDigests) {
  return [allowDigests](const json::Value& v, std::string_view c) { return admitIDs(v, c, allowDigests); };
}
auto sortedTextList(bool allowEmpty) {
  return [allowEmpty](const json::Value& v, std::string_view c) {
    return admit::PreserveSortedTextArray(v, c, allowEmpty);
  };
}

std::string admitProjectedOptionalText(const json::Value& v, std::string_view context) {
  if (!v.IsString()) errors::Fail("%s must be text", {context});
  if (v.AsString().empty()) return "";
  if (admit::NonEmptyText(v, context) != v.AsString()) errors::Fail("%s must be canonical text", {context});
  return v.AsString();
}

std::string admitProjectedOptionalRuleID(const json::Value& v, std::string_view context) {
  if (!v.IsString()) errors::Fail("%s must be text", {context});
  if (v.AsString().empty()) return "";
  return admit::RuleID(v, context);
}

std::vector<tei::QualityFinding> admitProjectedQualityFindings(const json::Value& v, const lazycontext::Label& l) {
  const lazycontext::Label list = l.Member("qualityFindings");
  if (!v.IsList()) errors::Fail("%s must be an array", {list.str()});
  std::vector<tei::QualityFinding> out;
  for (size_t i = 0; i < v.AsList().size(); ++i) {
    const json::Value& f = v.AsList()[i];
    const lazycontext::Label c = list.Item(i);
    if (!f.IsObject()) errors::Fail("%s must be an object", {c.str()});
    lazycontext::Labelled(c, [&](std::string_view ctx) {
      admit::KnownKeys(f.AsObject(),
                       {"class", "evidenceRefs", "findingId", "nonClaims", "ownerReviewState", "severity"}, ctx);
    });
    tei::QualityFinding q;
    q.FindingID = admitMember(f, c, "findingId", admit::RuleID);
    if (i > 0 && !(q.FindingID > out.back().FindingID))
      errors::Fail("%s must be sorted and unique by findingId", {list.str()});
    q.Class = admitMember(f, c, "class", tei::AdmitQualityFindingClass);
    q.Severity = admitMember(f, c, "severity", tei::AdmitQualityFindingSeverity);
    q.OwnerReviewState = admitMember(f, c, "ownerReviewState", tei::AdmitQualityFindingReviewState);
    q.EvidenceRefs = admitMember(f, c, "evidenceRefs", idList(false));
    if (q.EvidenceRefs.empty()) errors::Fail("%s evidenceRefs must not be empty", {c.str()});
    q.NonClaims = admitMember(f, c, "nonClaims", sortedTextList(false));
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
void requireAscending(std::string_view testID, const std::string& context, size_t i, std::string_view previous) {
  if (i > 0 && !(testID > previous)) errors::Fail("%s must be sorted and unique by testId", {context});
}

// The members of an entry beside its four reference lists.
auto membersBesideRefs(const tei::Entry& e) {
  return std::tie(e.EvidenceClass, e.Falsifier, e.NonClaims, e.Oracle, e.OwnerID, e.QualityFindings, e.Selector,
                  e.SourcePath, e.TestID);
}

// The four reference lists of a test, in the order they are admitted.
struct refList {
  std::string_view key;
  bool allowDigests;  // a witness reference may be a witness id or a digest reference of a route
  std::vector<std::string> tei::Entry::*member;
};
constexpr refList refLists[] = {{"commandRefs", false, &tei::Entry::CommandRefs},
                                {"ownerInvariantRefs", false, &tei::Entry::OwnerInvariantRefs},
                                {"requirementRefs", false, &tei::Entry::RequirementRefs},
                                {"witnessRefs", true, &tei::Entry::WitnessRefs}};

// Admits item `i`, labelled `l`, of the projected test list `context`, whose
// previous item has test id `previous`. A context is written only for the
// check that fails. With `expected`, the four reference lists are checked
// where they lie and left empty, and `*same` says whether they are
// `expected`'s, the other members to be compared by the caller. With
// `madeFrom`, `t` is a projection of that entry made with its four reference
// lists empty (projectionLeavingRefs), and the entry's own lists are admitted
// in their place.
tei::Entry admitProjectedTest(const json::Value& t, const std::string& context, size_t i, std::string_view previous,
                              const tei::Entry* expected = nullptr, bool* same = nullptr,
                              const tei::Entry* madeFrom = nullptr) {
  const lazycontext::Label list(context);
  const lazycontext::Label l = list.Item(i);
  if (!t.IsObject()) errors::Fail("%s must be an object", {l.str()});
  lazycontext::Labelled(l, [&](std::string_view c) { admit::KnownKeys(t.AsObject(), projectedTestKeys(), c); });
  tei::Entry e;
  e.TestID = admitMember(t, l, "testId", admit::RuleID);
  requireAscending(e.TestID, context, i, previous);
  e.EvidenceClass = admitMember(t, l, "evidenceClass", tei::AdmitEvidenceClass);
  e.OwnerID = admitMember(t, l, "ownerId", admit::RuleID);
  if (same != nullptr) *same = true;
  for (const refList& r : refLists) {
    const std::vector<std::string>* held = madeFrom != nullptr ? &(madeFrom->*r.member) : nullptr;
    if (expected != nullptr) {
      const bool are = admitMember(t, l, r.key, [&](const json::Value& v, std::string_view c) {
        const std::vector<std::string>& want = expected->*r.member;
        return held != nullptr ? idsAre(*held, c, r.allowDigests, want) : idsAre(v, c, r.allowDigests, want);
      });
      *same = are && *same;
    } else {
      e.*r.member = admitMember(t, l, r.key, [&](const json::Value& v, std::string_view c) {
        return held != nullptr ? admitIDs(*held, c, r.allowDigests) : admitIDs(v, c, r.allowDigests);
      });
    }
  }
  e.Selector = admitMember(t, l, "selector", [](const json::Value& selector, std::string_view c) {
    std::string sel = admit::DisplayOnlySelectorText(selector, c);
    if (!selector.IsString() || selector.AsString() != sel) errors::Fail("%s must be canonical text", {c});
    return sel;
  });
  std::string trimmed;
  e.SourcePath = admitMember(t, l, "sourcePath", [&](const json::Value& path, std::string_view c) {
    trimmed = admit::NonEmptyPathText(path, c);
    return admit::SafeRepoRelativePath(trimmed, c);
  });
  if (e.SourcePath != trimmed) errors::Fail("%s sourcePath must be canonical", {l.str()});
  lazycontext::Labelled(l.Member("selector"),
                        [&](std::string_view c) { admit::StructuredSelectorSourcePath(e.Selector, e.SourcePath, c); });
  e.NonClaims = admitMember(t, l, "nonClaims", sortedTextList(true));
  tei::Oracle o;
  o.ExpectedPublicOutcome = admitMember(t, l, "expectedPublicOutcome", admitProjectedOptionalText);
  o.AssertionSummary = admitMember(t, l, "oracleSummary", admitProjectedOptionalText);
  o.OracleKind = admitMember(t, l, "oracleKind", admitProjectedOptionalRuleID);
  o.OracleID = admitMember(t, l, "oracleId", admitProjectedOptionalRuleID);
  tei::Falsifier f;
  f.FalsifierID = admitMember(t, l, "falsifierId", admitProjectedOptionalRuleID);
  f.DominanceGroup = admitMember(t, l, "dominanceGroup", admitProjectedOptionalRuleID);
  f.NegativeCaseID = admitMember(t, l, "negativeCaseId", admitProjectedOptionalRuleID);
  f.WrongImplementationClassID = admitMember(t, l, "wrongImplementationClassId", admitProjectedOptionalRuleID);
  f.Supersedes = admitMember(t, l, "supersedes", idList(false));
  f.SupersessionDeclarationRef = admitMember(t, l, "supersessionDeclarationRef", admitProjectedOptionalRuleID);
  e.QualityFindings = admitProjectedQualityFindings(admit::Member(t, "qualityFindings"), l);
  if (!(o.OracleID.empty() && o.OracleKind.empty() && o.AssertionSummary.empty() && o.ExpectedPublicOutcome.empty())) {
    if (o.OracleID.empty() || o.OracleKind.empty())
      errors::Fail("%s projected oracle must retain oracleId and oracleKind", {l.str()});
    e.Oracle = std::move(o);
  }
  if (!(f.FalsifierID.empty() && f.DominanceGroup.empty() && f.NegativeCaseID.empty() &&
        f.WrongImplementationClassID.empty() && f.Supersedes.empty() && f.SupersessionDeclarationRef.empty())) {
    if (f.FalsifierID.empty() || f.DominanceGroup.empty() || f.NegativeCaseID.empty() ||
        f.WrongImplementationClassID.empty())
      errors::Fail("%s projected falsifier must retain all identity fields", {l.str()});
    e.Falsifier = std::move(f);
  }
  return e;
}

// Returns testEntryToAny(entry, recordTexts{true}) with its four reference
// lists empty: those are read in the entry where they lie, as
// admitProjectionOf does, where a value of each took sixteen bytes a
// reference beside the entry's own texts.
json::Value projectionLeavingRefs(const tei::Entry& entry) {
  struct objectSink {
    json::Object o;
    void text(std::string_view key, const std::string& text) { o[key] = json::Value::Shared(text); }
    void texts(std::string_view key, const std::vector<std::string>& texts) {
      const bool ref =
          std::any_of(std::begin(refLists), std::end(refLists), [&](const refList& r) { return r.key == key; });
      o[key] = ref ? json::List{} : recordTexts{true}.list(texts);
    }
    void findings(std::string_view key, const std::vector<tei::QualityFinding>& f) {
      o[key] = qualityFindingsToAny(f, recordTexts{true});
    }
  } sink;
  sink.o.reserve(21);
  visitTestEntryMembers(entry, sink);
  return json::Value(std::move(sink.o));
}

// Returns `entry` where the admission of its projection admits to it, else
// the admitted entry, kept in `owned`. The projection's checks are those of
// testEntryToAny(entry, recordTexts{true}) as a projected test of `context`
// at `i`, made without the value of its reference lists: its shape (a text of
// the entry is a text), the writer's checks (the entry emitted, its lists
// read in place) and its admission. Throws as those checks do.
const tei::Entry* admitProjectionOf(const tei::Entry& entry, const std::string& context, size_t i,
                                    std::string_view previous, std::vector<std::unique_ptr<const tei::Entry>>& owned) {
  const std::string c = itemContext(context, i);
  const json::Value made = projectionLeavingRefs(entry);
  coverageTestShape().CheckGenerated(made, c);
  try {
    stablejson::CheckEmitter check;
    emitTestEntry(check, entry);
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap(c + " must be canonical JSON: %w", e);
  }
  bool same = false;
  const tei::Entry rest = admitProjectedTest(made, context, i, previous, &entry, &same, &entry);
  if (same && membersBesideRefs(rest) == membersBesideRefs(entry)) return &entry;
  owned.push_back(
      std::make_unique<const tei::Entry>(admitProjectedTest(made, context, i, previous, nullptr, nullptr, &entry)));
  return owned.back().get();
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
                             [](const tei::Entry* e, std::string_view id) { return e->TestID < id; });
  return it != Entries.end() && (*it)->TestID == testID ? *it : nullptr;
}

projectedTestRegistry admitCoverageProjectedTestRegistry(const json::Value& record, const projectedTests* tests,
                                                         const madeRequirementRows* madeRows) {
  // Each test id keeps its first admitted entry and the value it came from,
  // found by the id text of that value in the record. A later projection equal
  // to that value is the same test: its admission would repeat the first one,
  // so only its place in its list is checked.
  struct held {
    const tei::Entry* entry;
    const json::Value* raw;
  };
  constexpr std::string_view rowKeys[] = {"requirementCoverage", "ownerInvariantCoverage", "commandCoverage"};
  const json::List& unmapped = anyArray(&admit::Member(record, "unmappedTests"));
  size_t bound = unmapped.size();
  for (std::string_view rowsKey : rowKeys)
    for (const json::Value& row : anyArray(record.Find(rowsKey))) bound += anyArray(row.Find("tests")).size();
  projectedTestRegistry registry;
  std::vector<const tei::Entry*>& entries = registry.Entries;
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
          registry.Owned.push_back(std::make_unique<const tei::Entry>(std::move(e)));
          entries.push_back(registry.Owned.back().get());
          byID.emplace(ids[i], held{entries.back(), &tests[i]});
        } else {
          const std::string c = itemContext(context, i);
          if (const std::string bytes = canonical(tests[i], c); canonical(*it->second.raw, c) != bytes)
            errors::Fail("requirement coverage output test %s has inconsistent projections", {e.TestID});
        }
      }
    }
  }
  if (tests != nullptr) {
    // The rows leave their tests out: each test they name is made from its
    // entry and admitted where a held list would have it first, under that
    // list's context, its value dropped once admitted. A test named again is
    // the same projection, so only its place in its list is checked.
    // Made requirement rows leave their tests out too; their test ids are
    // the entries' own texts, which outlive the rows.
    auto forEachRow = [&](std::string_view rowsKey, const std::function<void(const json::Value&, size_t)>& visit) {
      if (rowsKey == "requirementCoverage") {
        forEachRequirementRow(record, madeRows, visit, true);
        return;
      }
      const json::List& rows = anyArray(record.Find(rowsKey));
      for (size_t r = 0; r < rows.size(); ++r) visit(rows[r], r);
    };
    for (std::string_view rowsKey : rowKeys) {
      forEachRow(rowsKey, [&](const json::Value& row, size_t r) {
        const std::string context =
            errors::Format("requirement coverage output %s[%d] tests", {rowsKey, static_cast<int64_t>(r)});
        const json::List& ids = anyArray(row.Find("testIds"));
        for (size_t i = 0; i < ids.size(); ++i) {
          const std::string_view id = textView(&ids[i]);
          const std::string_view previous = i > 0 ? textView(&ids[i - 1]) : std::string_view();
          const tei::Entry* entry = tests->Find(id);
          if (entry == nullptr || byID.count(id)) {
            requireAscending(id, context, i, previous);
            continue;  // a test not held is refused with the row's tests
          }
          entries.push_back(admitProjectionOf(*entry, context, i, previous, registry.Owned));
          byID.emplace(id, held{entries.back(), nullptr});
        }
      });
    }
  }
  if (tests != nullptr) {
    // A test that only rows left out of the record name (tested command
    // rows of a record that is only checked) is admitted as theirs.
    const std::string context = "requirement coverage output commandCoverage tests";
    for (const tei::Entry* entry : tests->Entries) {
      if (byID.count(entry->TestID)) continue;
      entries.push_back(admitProjectionOf(*entry, context, 0, std::string_view(), registry.Owned));
      byID.emplace(entry->TestID, held{entries.back(), nullptr});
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
    registry.Owned.push_back(std::make_unique<const tei::Entry>(std::move(unmappedEntries[i])));
    entries.push_back(registry.Owned.back().get());
    byID.emplace(heldTestID(unmapped[i]), held{entries.back(), &unmapped[i]});
  }
  // Ascending by test id; rows are usually written in that order already.
  auto byTestID = [](const tei::Entry* a, const tei::Entry* b) { return a->TestID < b->TestID; };
  if (!std::is_sorted(entries.begin(), entries.end(), byTestID))
    std::stable_sort(entries.begin(), entries.end(), byTestID);
  return registry;
}

void admitProjectedParentClosure(const json::Value& record, const projectedTestRegistry& registry, bool byIDs,
                                 const madeRequirementRows* made) {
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
    auto add = [&](const json::Value& row, size_t) {
      const size_t begin = testIDs.size();
      if (byIDs) {
        for (const json::Value& id : anyArray(row.Find("testIds"))) testIDs.push_back(textView(&id));
      } else {
        for (const json::Value& t : anyArray(row.Find("tests"))) testIDs.push_back(heldTestID(t));
      }
      index[k].push_back({textView(row.Find(kinds[k].idKey)), begin, testIDs.size()});
    };
    // A made row's ids are the admitted input's texts, which outlive it.
    if (k == 0) {
      forEachRequirementRow(record, made, add, true);
    } else {
      for (const auto& row : anyArray(record.Find(kinds[k].rowsKey))) add(row, 0);
    }
    std::sort(index[k].begin(), index[k].end(), byRowID);
  }
  for (const tei::Entry* held : registry.Entries)
    for (size_t k = 0; k < std::size(kinds); ++k) {
      const tei::Entry& entry = *held;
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
                                             const std::string& rowContext, const projectedTestRegistry& registry,
                                             bool byIDs) {
  // The registry admitted every row's tests under this same context, and equal
  // test ids carry equal bytes, so the row's entries are the registry's own:
  // read in place, not copied per row.
  const json::List& tests = admit::Member(row, byIDs ? "testIds" : "tests").AsList();
  std::vector<const tei::Entry*> entries;
  entries.reserve(tests.size());
  for (const json::Value& t : tests) {
    const tei::Entry* e = registry.Find(byIDs ? textView(&t) : std::string_view(t.Find("testId")->AsString()));
    if (e == nullptr) errors::Fail("%s must equal projected test identities", {rowContext + " testIds"});
    entries.push_back(e);
  }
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
    // The registry admitted each list sorted and unique: a search, not a scan,
    // so that the rows of an entry's many references cost no square.
    if (!std::binary_search(refs.begin(), refs.end(), id))
      errors::Fail("%s test %s does not reference its projected parent", {rowContext, e->TestID});
  }
  return entries;
}

}  // namespace corvane::requirementcoverageview
