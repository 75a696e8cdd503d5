// Requirement, owner invariant and command rows, dead zones, owner scope
// failures and the reference check of test entries.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/report/report.h"

namespace corvane::requirementcoverageview {
namespace {

// The entries that reference each id through one reference list, built once
// per row kind so that a row finds its tests without scanning every entry.
// Only the references that `isRow` names a row of are indexed, viewed in the
// entries: a reference that names no row (an unknown one) costs nothing here,
// where a node of its own took about a hundred bytes at millions of them. It
// is asked only of ids that name rows.
//
// Two strategies, picked by the constructor from the entries' lists:
//   - searched: at most maxSearchedEntries entries hold references, each list
//     ascending and unique (as an admitted inventory holds it): each of those
//     lists is searched where it lies, a binary search per entry and query,
//     and nothing is held (the sorted places took 8 bytes a reference of one
//     entry that names millions);
//   - sorted: one list of the places of the references that name rows,
//     sorted by text, 8 bytes each, searched once per query.
class entryIndex {
 public:
  template <typename IsRow>
  entryIndex(const std::vector<tei::Entry>& entries, std::vector<std::string> tei::Entry::*refs, const IsRow& isRow)
      : entries_(entries), refs_(refs) {
    if (pickSearched()) return;
    // Which references name a row is found once, so that the pairs are
    // reserved for those alone: room for every reference took 24 bytes each
    // of millions that name none.
    size_t total = 0, count = 0;
    for (const tei::Entry& e : entries) total += (e.*refs).size();
    std::vector<bool> named;
    named.reserve(total);
    for (const tei::Entry& e : entries)
      for (const auto& ref : e.*refs) {
        named.push_back(isRow(ref));
        count += named.back() ? 1 : 0;
      }
    byRef_.reserve(count);
    size_t k = 0;
    for (size_t i = 0; i < entries.size(); ++i)
      for (size_t r = 0; r < (entries[i].*refs).size(); ++r)
        if (named[k++]) byRef_.push_back(refAt{static_cast<uint32_t>(i), static_cast<uint32_t>(r)});
    // One sorted list of (entry, reference) positions: 8 bytes a reference,
    // where pairs of a view and an entry took 24 and a table of lists about a
    // hundred for an entry that names millions. Ties go by entry, so that the
    // pairs of one entry naming a reference twice lie together.
    std::sort(byRef_.begin(), byRef_.end(), [this](refAt a, refAt b) {
      const std::string_view x = text(a), y = text(b);
      return x != y ? x < y : a.entry < b.entry;
    });
    byRef_.erase(std::unique(byRef_.begin(), byRef_.end(),
                             [this](refAt a, refAt b) { return a.entry == b.entry && text(a) == text(b); }),
                 byRef_.end());
  }

  // Returns the number of entries that reference `id`.
  size_t count(std::string_view id) const {
    if (strategy_ == strategy::searched) {
      size_t n = 0;
      for (uint32_t e : searched_) n += holds(e, id) ? 1 : 0;
      return n;
    }
    const auto first =
        std::lower_bound(byRef_.begin(), byRef_.end(), id, [this](refAt p, std::string_view v) { return text(p) < v; });
    const auto last =
        std::upper_bound(first, byRef_.end(), id, [this](std::string_view v, refAt p) { return v < text(p); });
    return static_cast<size_t>(last - first);
  }

  // Returns the entries that reference `id`, ascending by test id.
  std::vector<const tei::Entry*> matching(std::string_view id) const {
    std::vector<const tei::Entry*> out;
    if (strategy_ == strategy::searched) {
      for (uint32_t e : searched_)
        if (holds(e, id)) out.push_back(&entries_[e]);
    } else {
      auto first = std::lower_bound(byRef_.begin(), byRef_.end(), id,
                                    [this](refAt p, std::string_view v) { return text(p) < v; });
      for (auto it = first; it != byRef_.end() && text(*it) == id; ++it) out.push_back(&entries_[it->entry]);
    }
    std::sort(out.begin(), out.end(), [](const tei::Entry* a, const tei::Entry* b) { return a->TestID < b->TestID; });
    return out;
  }

 private:
  // Searching each list costs a binary search per listing entry and query:
  // kept to a few entries, past which the sorted places cost less.
  static constexpr size_t maxSearchedEntries = 4;
  enum class strategy { searched, sorted };

  // Picks the searched strategy where it applies, noting the entries that
  // hold references; returns whether it did.
  bool pickSearched() {
    std::vector<uint32_t> listing;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const std::vector<std::string>& list = entries_[i].*refs_;
      if (list.empty()) continue;
      if (listing.size() == maxSearchedEntries) return false;
      if (std::adjacent_find(list.begin(), list.end(), std::greater_equal<>()) != list.end()) return false;
      listing.push_back(static_cast<uint32_t>(i));
    }
    strategy_ = strategy::searched;
    searched_ = std::move(listing);
    return true;
  }
  // Whether the list of entry `e` (ascending) holds `id`.
  bool holds(uint32_t e, std::string_view id) const {
    const std::vector<std::string>& list = entries_[e].*refs_;
    return std::binary_search(list.begin(), list.end(), id, std::less<>());
  }

  // A reference by its place: the entry's index and its index in the
  // entry's list (an input of at most 32 MiB holds far fewer than 2^32).
  struct refAt {
    uint32_t entry;
    uint32_t ref;
  };
  std::string_view text(refAt p) const { return (entries_[p.entry].*refs_)[p.ref]; }

  const std::vector<tei::Entry>& entries_;
  std::vector<std::string> tei::Entry::*refs_;
  strategy strategy_ = strategy::sorted;
  std::vector<uint32_t> searched_;  // searched: the entries that hold references, ascending
  std::vector<refAt> byRef_;        // sorted: ascending by text, then entry
};

// Orders pointers to records by one text member, and a text against them.
template <typename T, std::string T::*id>
struct idLess {
  bool operator()(const T* a, const T* b) const { return a->*id < b->*id; }
  bool operator()(const T* a, const std::string& b) const { return a->*id < b; }
  bool operator()(const std::string& a, const T* b) const { return a < b->*id; }
};

// The requirement id of a source requirement, or the text itself.
const std::string& idOf(const sourceRequirement* r) { return r->RequirementID; }
const std::string& idOf(const std::string& id) { return id; }

std::vector<std::string> testIDsOf(const std::vector<const tei::Entry*>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const tei::Entry* e : entries) out.push_back(e->TestID);
  return sortedUnique(std::move(out));
}

ownerSetType ownerSetOf(const compositeInput& input) { return ownerSetType(input.CoverageUniverse.OwnerIDs); }

json::Value ownerInvariantRow(const ownerInvariant& inv, const std::string& state, const std::string& evidenceClass,
                              const std::vector<const tei::Entry*>& matches, const std::vector<std::string>& warnings,
                              const recordTexts& t) {
  json::Object row;
  row.reserve(10);
  row["ownerInvariantId"] = t.text(inv.OwnerInvariantID);
  row["ownerId"] = t.text(inv.OwnerID);
  row["sourcePath"] = t.text(inv.SourcePath);
  row["summary"] = t.text(inv.Summary);
  row["nonClaims"] = t.list(inv.NonClaims);
  row["coverageState"] = state;
  row["evidenceClass"] = evidenceClass;
  row["testIds"] = admit::StringSliceToAny(testIDsOf(matches));
  row["tests"] = t.TestsLeftOut ? json::List{} : testEntriesToAny(matches, t);
  row["warnings"] = admit::StringSliceToAny(warnings);
  return json::Value(std::move(row));
}

const proofRequirement* proofRecord(const compositeInput& input, const std::string& id) {
  auto it = input.Proof.Requirements.find(id);
  return it == input.Proof.Requirements.end() ? nullptr : &it->second;
}

bool stateComplete(std::string_view state) {
  const coverageStateDescriptor* d = requirementCoverageStateDescriptor(state);
  return d && d->requirementMappingComplete;
}

}  // namespace

namespace {

// The entry an item of a list of entries, or of entry pointers, stands for.
const tei::Entry& entryOf(const tei::Entry& e) { return e; }
const tei::Entry& entryOf(const tei::Entry* e) { return *e; }

// Whether `ref` is one of `sorted` (ascending), searched where it lies.
bool inSorted(const json::List& sorted, const std::string& ref) {
  return std::binary_search(sorted.begin(), sorted.end(), json::Value::Shared(ref),
                            [](const json::Value& a, const json::Value& b) { return textView(&a) < textView(&b); });
}
bool inSorted(const plainCommandRows& tested, const std::string& ref) { return tested.isTested(ref); }

// Calls `visit(entry index, ref list, ref index)` with each unknown reference
// of the entries, in the entries' order. A command ref is also known where it
// is one of `moreCommands` (ascending), where given.
template <typename Entries, typename More, typename Visit>
void visitUnknownRefs(const Entries& entries, const refSetType& requirements, const refSetType& invariants,
                      const refSetType& commands, const refSetType& witnesses, const More* moreCommands,
                      const Visit& visit) {
  using refList = unknownRefFailures::refList;
  auto check = [&](size_t e, const std::vector<std::string>& refs, const refSetType& known, const More* more,
                   refList list) {
    for (size_t i = 0; i < refs.size(); ++i)
      if (!known.count(refs[i]) && !(more != nullptr && inSorted(*more, refs[i]))) visit(e, list, i);
  };
  for (size_t e = 0; e < entries.size(); ++e) {
    const tei::Entry& entry = entryOf(entries[e]);
    check(e, entry.RequirementRefs, requirements, nullptr, refList::requirementRefs);
    check(e, entry.OwnerInvariantRefs, invariants, nullptr, refList::ownerInvariantRefs);
    check(e, entry.CommandRefs, commands, moreCommands, refList::commandRefs);
    check(e, entry.WitnessRefs, witnesses, nullptr, refList::witnessRefs);
  }
}

}  // namespace

std::string_view unknownRefFailures::word(kind k) {
  switch (k) {
    case kind::command:
      return "unknown_command_or_witness_ref";
    case kind::ownerInvariant:
      return "unknown_owner_invariant_ref";
    case kind::requirement:
      return "unknown_requirement_ref";
  }
  return "";
}

namespace {

// The entry index and list of the place `it`: the slot of Starts it lies in.
size_t slotOf(const std::vector<uint32_t>& starts, uint32_t it) {
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), it) - starts.begin()) - 1;
}

}  // namespace

const tei::Entry& unknownRefFailures::entry(const item& it) const {
  const size_t e = slotOf(Starts, it) / 4;
  return EntryValues != nullptr ? EntryValues[e] : *EntryPointers[e];
}

unknownRefFailures::kind unknownRefFailures::kindOf(const item& it) const {
  switch (static_cast<refList>(slotOf(Starts, it) % 4)) {
    case refList::requirementRefs:
      return kind::requirement;
    case refList::ownerInvariantRefs:
      return kind::ownerInvariant;
    case refList::commandRefs:
    case refList::witnessRefs:
      break;
  }
  return kind::command;
}

const std::string& unknownRefFailures::ref(const item& it) const {
  const size_t slot = slotOf(Starts, it);
  const tei::Entry& e = EntryValues != nullptr ? EntryValues[slot / 4] : *EntryPointers[slot / 4];
  const size_t index = it - Starts[slot];
  switch (static_cast<refList>(slot % 4)) {
    case refList::requirementRefs:
      return e.RequirementRefs[index];
    case refList::ownerInvariantRefs:
      return e.OwnerInvariantRefs[index];
    case refList::commandRefs:
      break;
    case refList::witnessRefs:
      return e.WitnessRefs[index];
  }
  return e.CommandRefs[index];
}

void unknownRefFailures::text(const item& it, std::string& out) const {
  out.assign(word(kindOf(it)));
  out += ':';
  out += entry(it).TestID;
  out += ':';
  out += ref(it);
}

int unknownRefFailures::compare(const item& a, const item& b) const {
  // The three words differ before either ends, so the kind orders first.
  const kind ka = kindOf(a), kb = kindOf(b);
  if (ka != kb) return ka < kb ? -1 : 1;
  if (&entry(a) == &entry(b)) return ref(a).compare(ref(b));
  const std::string_view left[] = {entry(a).TestID, ":", ref(a)};
  const std::string_view right[] = {entry(b).TestID, ":", ref(b)};
  return report::CompareJoined(left, right);
}

namespace {

// Sets `out`'s entries to `entries`, indexed.
template <typename Entries>
void indexEntries(const Entries& entries, unknownRefFailures& out) {
  if constexpr (std::is_same_v<typename Entries::value_type, tei::Entry>) {
    out.EntryValues = entries.data();
  } else {
    out.EntryPointers = entries.data();
  }
  out.index(entries.size(), [&](size_t e) -> const tei::Entry& { return entryOf(entries[e]); });
}

// The failures of `entries`, `out`'s entries, sorted and unique.
template <typename Entries, typename More>
void collectUnknownRefItems(const Entries& entries, const refSetType& requirements, const refSetType& invariants,
                            const refSetType& commands, const refSetType& witnesses, const More* moreCommands,
                            unknownRefFailures& out) {
  // Counted first: a list grown by doubling would hold up to twice its items.
  size_t count = 0;
  visitUnknownRefs(entries, requirements, invariants, commands, witnesses, moreCommands,
                   [&](size_t, unknownRefFailures::refList, size_t) { ++count; });
  out.Items.reserve(count);
  visitUnknownRefs(
      entries, requirements, invariants, commands, witnesses, moreCommands,
      [&](size_t e, unknownRefFailures::refList list, size_t i) { out.Items.push_back(out.at(e, list, i)); });
  auto less = [&](const unknownRefFailures::item& a, const unknownRefFailures::item& b) {
    return out.compare(a, b) < 0;
  };
  if (!std::is_sorted(out.Items.begin(), out.Items.end(), less)) std::sort(out.Items.begin(), out.Items.end(), less);
  out.Items.erase(std::unique(out.Items.begin(), out.Items.end(),
                              [&](const unknownRefFailures::item& a, const unknownRefFailures::item& b) {
                                return out.compare(a, b) == 0;
                              }),
                  out.Items.end());
}

template <typename Entries, typename More>
std::vector<std::string> unknownRefTexts(const Entries& entries, const refSetType& requirements,
                                         const refSetType& invariants, const refSetType& commands,
                                         const refSetType& witnesses, const More* moreCommands) {
  std::vector<std::string> out;
  unknownRefFailures parts;
  indexEntries(entries, parts);
  visitUnknownRefs(entries, requirements, invariants, commands, witnesses, moreCommands,
                   [&](size_t e, unknownRefFailures::refList list, size_t i) {
                     std::string text;
                     parts.text(parts.at(e, list, i), text);
                     out.push_back(std::move(text));
                   });
  return out;
}

}  // namespace

unknownRefFailures unknownInventoryRefItems(const std::vector<tei::Entry>& entries, const refSetType& requirements,
                                            const refSetType& invariants, const refSetType& commands,
                                            const refSetType& witnesses, const json::List* moreCommands) {
  unknownRefFailures out;
  indexEntries(entries, out);
  collectUnknownRefItems(entries, requirements, invariants, commands, witnesses, moreCommands, out);
  return out;
}

unknownRefFailures unknownInventoryRefItems(const std::vector<const tei::Entry*>& entries,
                                            const refSetType& requirements, const refSetType& invariants,
                                            const refSetType& commands, const refSetType& witnesses,
                                            const plainCommandRows* moreCommands) {
  unknownRefFailures out;
  indexEntries(entries, out);
  collectUnknownRefItems(entries, requirements, invariants, commands, witnesses, moreCommands, out);
  return out;
}

std::vector<std::string> unknownInventoryRefs(const std::vector<tei::Entry>& entries, const refSetType& requirements,
                                              const refSetType& invariants, const refSetType& commands,
                                              const refSetType& witnesses, const json::List* moreCommands) {
  return unknownRefTexts(entries, requirements, invariants, commands, witnesses, moreCommands);
}

std::vector<std::string> unknownInventoryRefs(const std::vector<const tei::Entry*>& entries,
                                              const refSetType& requirements, const refSetType& invariants,
                                              const refSetType& commands, const refSetType& witnesses,
                                              const plainCommandRows* moreCommands) {
  return unknownRefTexts(entries, requirements, invariants, commands, witnesses, moreCommands);
}

std::vector<const sourceRequirement*> scopedSourceRequirements(const compositeInput& input,
                                                               const ownerSetType& ownerSet) {
  std::vector<const sourceRequirement*> out;
  for (const auto& r : input.SourceRequirements)
    if (ownerSet.count(r.OwnerID)) out.push_back(&r);
  return out;
}

std::vector<std::string> scopedSourceRequirementIDs(const compositeInput& input, const ownerSetType& ownerSet) {
  std::vector<std::string> ids;
  for (const sourceRequirement* r : scopedSourceRequirements(input, ownerSet)) ids.push_back(r->RequirementID);
  return sortedUnique(std::move(ids));
}

std::vector<std::string_view> scopedProofCommandIDs(const compositeInput& input, const ownerSetType& ownerSet) {
  // Views of the projection's ids: a copy took 32 bytes a command.
  std::vector<std::string_view> ids;
  for (const sourceRequirement* r : scopedSourceRequirements(input, ownerSet))
    if (const proofRequirement* p = proofRecord(input, r->RequirementID))
      ids.insert(ids.end(), p->commandIDs().begin(), p->commandIDs().end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ids.shrink_to_fit();
  return ids;
}

std::vector<std::string_view> scopedProofWitnessRefs(const compositeInput& input, const ownerSetType& ownerSet) {
  // Views of the projection's ids: a copy took 112 bytes a route id.
  std::vector<std::string_view> ids;
  for (const sourceRequirement* r : scopedSourceRequirements(input, ownerSet))
    if (const proofRequirement* p = proofRecord(input, r->RequirementID)) {
      ids.insert(ids.end(), p->WitnessRefs.begin(), p->WitnessRefs.end());
      for (const auto& s : p->Scenarios)
        for (const compactRoute& route : s.declaredWitnessRoutes()) ids.push_back(route.witnessRouteID());
    }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool requirementMappingWarns(std::string_view claimLevel, std::string_view state, std::string_view scope) {
  return !stateComplete(state) && (scope == advisoryCompleteness || claimLevel != "blocking");
}

namespace {

// Makes the requirement rows of one derivation and their diagnostics, from
// the admitted input and an index of the tests that name each requirement.
struct requirementRowMaker {
  const compositeInput* Input = nullptr;
  const tei::Result* Inventory = nullptr;
  std::string SpecPath;
  recordTexts Texts;
  std::shared_ptr<const entryIndex> Index;

  enum class form { none, summary, whole };

  // Whether the row of `req` holds more list items (its scenarios and
  // their lists, its own lists) than a made row is made again for.
  bool heavy(const sourceRequirement& req) const {
    constexpr size_t keptAbove = 64;
    size_t items = req.SharedPremises.size() + req.NonClaimRefs.size() + req.ExternalNonClaimRefs.size() +
                   req.NonClaims.size() + Index->count(req.RequirementID);
    const proofRequirement* found = proofRecord(*Input, req.RequirementID);
    if (found == nullptr) return items > keptAbove;
    items += found->commandIDs().size() + found->VerifyCommands.size() + found->WitnessRefs.size() +
             found->environmentClasses().size();
    for (const scenario& s : found->Scenarios) {
      if (items > keptAbove) break;
      items += 1 + s.EnvironmentClasses.size() + s.VerifyCommands.size() + s.CommandIDs.size() +
               s.bindingVerifyCommands().size() + s.requiredEnvironmentClasses().size() +
               (s.Binding != nullptr ? 4 : 0);
    }
    return items > keptAbove;
  }

  // Returns the row of `req` in `as` form; with `failures` and `warnings`,
  // its diagnostics go there and, where the texts leave the classes out, its
  // classes to Texts.ClassesLeftOut. With form::none, no row is made (a null
  // value is returned) and `testIDs`, where given, gets the row's test ids.
  json::Value make(const sourceRequirement& req, std::vector<std::string>* failures, std::vector<std::string>* warnings,
                   form as, std::vector<std::string_view>* testIDs = nullptr) const {
    static const proofRequirement emptyRecord;
    const compositeInput& input = *Input;
    const std::string& scope = input.CoverageUniverse.CompletenessDeclaration;
    const std::string& mode = input.Proof.Mode;
    const recordTexts& t = Texts;
    const proofRequirement* found = proofRecord(input, req.RequirementID);
    const proofRequirement& rec = found ? *found : emptyRecord;
    bool hasProofRoute = found && ((mode == "compact" && !rec.Scenarios.empty()) ||
                                   (mode == "structured" && rec.ProofState == "witness_backed"));
    const std::vector<const tei::Entry*> matches = Index->matching(req.RequirementID);
    std::string state, evidenceClass;
    if (req.ClaimLevel == "deferred") {
      state = "deferred_with_owner";
    } else if (req.Lifecycle.State == "removed") {
      state = "not_applicable";
    } else if (!hasProofRoute) {
      state = "missing_proof_binding_route";
    } else if (!Inventory || Inventory->Report.State != report::RecordState::passed) {
      state = "missing_test_inventory";
    } else {
      std::tie(state, evidenceClass) = strongestMappingState(classesOf(matches));
    }
    std::vector<std::string> rowFailures;
    if (req.ClaimLevel == "blocking" && req.Lifecycle.State == "active") {
      if (!hasProofRoute) rowFailures.push_back("missing_proof_binding_route:" + req.RequirementID);
      if (scope != advisoryCompleteness && !stateComplete(state))
        rowFailures.push_back(state + ":" + req.RequirementID);
    }
    rowFailures = sortedUnique(std::move(rowFailures));
    if (failures) failures->insert(failures->end(), rowFailures.begin(), rowFailures.end());
    if (warnings && requirementMappingWarns(req.ClaimLevel, state, scope))
      warnings->push_back(state + ":" + req.RequirementID);
    const std::vector<std::string>& classes = rec.environmentClasses();
    const bool classesLeftOut = t.ClassesLeftOut != nullptr && !classes.empty();
    if (classesLeftOut && failures) t.ClassesLeftOut->Rows.emplace_back(req.RequirementID, &classes);
    if (testIDs)
      for (const tei::Entry* e : matches) testIDs->push_back(e->TestID);
    if (as == form::none) return json::Value();
    const bool whole = as == form::whole;

    // The requirement's own ids are its texts (shared where the texts are);
    // a compact requirement's come from its tests.
    json::List commandIDs;
    if (mode == "compact" && found && rec.commandIDs().empty()) {
      std::vector<std::string> ids;
      for (const tei::Entry* e : matches) ids.insert(ids.end(), e->CommandRefs.begin(), e->CommandRefs.end());
      commandIDs = admit::StringSliceToAny(sortedUnique(std::move(ids)));
    } else {
      commandIDs = t.list(rec.commandIDs());
    }
    json::Object o;
    // Reserved to its exact member count (21 in compact mode, 22 in
    // structured): each spare member took 48 bytes. The members are added in
    // ascending key order, each at the end: a row is made again by each
    // reader of a record that leaves its rows out, and inserting in another
    // order moved the members for each and took most of the row's making.
    o.reserve(mode == "compact" ? 21 : 22);
    auto add = [&o](std::string_view key, json::Value value) { o.emplace_hint(o.end(), key, std::move(value)); };
    add("claimLevel", t.text(req.ClaimLevel));
    add("commandIds", std::move(commandIDs));
    add("coverageState", state);
    if (mode == "compact")
      add("declaredWitnessRoutes", whole ? declaredWitnessRoutesToAny(rec.DeclaredWitnessRoutes(), t) : json::List{});
    add("environmentClasses", classesLeftOut ? json::List{} : t.list(classes));
    add("evidenceClass", evidenceClass);
    add("externalNonClaimRefs", t.list(req.ExternalNonClaimRefs));
    add("failures", admit::StringSliceToAny(rowFailures));
    add("invariant", t.text(req.Invariant));
    add("lifecycleState", t.text(req.Lifecycle.State));
    add("nonClaimRefs", t.list(req.NonClaimRefs));
    add("nonClaims", t.list(req.NonClaims));
    add("ownerId", t.text(req.OwnerID));
    if (mode != "compact") add("proofState", t.text(rec.ProofState));
    add("requirementId", t.text(req.RequirementID));
    add("scenarioCount", static_cast<int64_t>(rec.Scenarios.size()));
    add("scenarios", whole ? scenariosToAny(rec.Scenarios, mode, t) : json::List{});
    add("sharedPremises", t.list(req.SharedPremises));
    add("specPath", SpecPath);
    if (t.Shared) {
      // The entries' own ids (the matches ascend by test id): a reader that
      // keeps views of a made row's ids keeps them past the row.
      json::List ids;
      ids.reserve(matches.size());
      for (const tei::Entry* e : matches)
        if (ids.empty() || textView(&ids.back()) != e->TestID) ids.push_back(json::Value::Shared(e->TestID));
      add("testIds", std::move(ids));
    } else {
      add("testIds", admit::StringSliceToAny(testIDsOf(matches)));
    }
    add("tests", t.TestsLeftOut ? json::List{} : testEntriesToAny(matches, t));
    add("verifyCommands", t.list(rec.VerifyCommands));
    if (mode != "compact") add("witnessRefs", t.list(rec.WitnessRefs));
    return json::Value(std::move(o));
  }
};

}  // namespace

void forEachRequirementRow(const json::Value& record, const madeRequirementRows* made,
                           const std::function<void(const json::Value&, size_t)>& visit, bool summaries) {
  const json::List& held = anyArray(record.Find("requirementCoverage"));
  for (size_t i = 0; i < held.size(); ++i) visit(held[i], i);
  if (made == nullptr) return;
  for (size_t i = 0; i < made->Count; ++i) {
    if (summaries) {
      visit(made->Summary(i), held.size() + i);
    } else {
      visit(made->Row(i), held.size() + i);
    }
  }
}

json::List buildRequirementCoverage(const compositeInput& input, const std::vector<tei::Entry>& entries,
                                    const tei::Result* inventory, std::vector<std::string>& failures,
                                    std::vector<std::string>& warnings, const recordTexts& t,
                                    madeRequirementRows* made) {
  const ownerSetType ownerSet = ownerSetOf(input);
  auto reqs = std::make_shared<std::vector<const sourceRequirement*>>(scopedSourceRequirements(input, ownerSet));
  std::stable_sort(reqs->begin(), reqs->end(), [](const sourceRequirement* a, const sourceRequirement* b) {
    return a->RequirementID < b->RequirementID;
  });
  requirementRowMaker maker;
  maker.Input = &input;
  maker.Inventory = inventory;
  maker.SpecPath = input.Source.RequirementsPath();
  maker.Texts = t;
  maker.Index = std::make_shared<const entryIndex>(entries, &tei::Entry::RequirementRefs, [&](const std::string& ref) {
    return std::binary_search(reqs->begin(), reqs->end(), ref,
                              [](const auto& a, const auto& b) { return idOf(a) < idOf(b); });
  });
  json::List rows;
  if (made) {
    for (const sourceRequirement* req : *reqs)
      maker.make(*req, &failures, &warnings, requirementRowMaker::form::none, &made->TestIDs);
    std::sort(made->TestIDs.begin(), made->TestIDs.end());
    made->TestIDs.erase(std::unique(made->TestIDs.begin(), made->TestIDs.end()), made->TestIDs.end());
    made->TestIDs.shrink_to_fit();
    made->Count = reqs->size();
    auto shared = std::make_shared<const requirementRowMaker>(std::move(maker));
    // The last row made and the last summary, and the heavy rows: such a row
    // is made once and kept, its summary too (its lists cost about their
    // input's bytes, as a held row's did), where making it for each reader
    // took a third more time at one requirement of 178,000 scenarios. A
    // reader asking for the same row again (a page's card, then its body)
    // takes the last one.
    struct rowSlots {
      size_t Last = SIZE_MAX, LastSummary = SIZE_MAX;
      json::Value Row, Summary;
      std::map<size_t, json::Value> Kept;
    };
    auto slots = std::make_shared<rowSlots>();
    auto kept = [shared, reqs, slots](size_t i) -> const json::Value* {
      const sourceRequirement& req = *(*reqs)[i];
      if (!shared->heavy(req)) return nullptr;
      auto it = slots->Kept.find(i);
      if (it == slots->Kept.end())
        it = slots->Kept.emplace(i, shared->make(req, nullptr, nullptr, requirementRowMaker::form::whole)).first;
      return &it->second;
    };
    made->Row = [shared, reqs, slots, kept](size_t i) -> const json::Value& {
      if (const json::Value* row = kept(i)) return *row;
      if (slots->Last != i) {
        slots->Row = json::Value();  // freed before the next is made
        slots->Row = shared->make(*(*reqs)[i], nullptr, nullptr, requirementRowMaker::form::whole);
        slots->Last = i;
      }
      return slots->Row;
    };
    made->Summary = [shared, reqs, slots, kept](size_t i) -> const json::Value& {
      if (const json::Value* row = kept(i)) return *row;
      if (slots->LastSummary != i) {
        slots->Summary = json::Value();
        slots->Summary = shared->make(*(*reqs)[i], nullptr, nullptr, requirementRowMaker::form::summary);
        slots->LastSummary = i;
      }
      return slots->Summary;
    };
  } else {
    rows.reserve(reqs->size());
    for (const sourceRequirement* req : *reqs)
      rows.push_back(maker.make(*req, &failures, &warnings, requirementRowMaker::form::whole));
  }
  std::unordered_set<std::string, keyedhash::TextHash> sourceIDs;
  for (const auto& r : input.SourceRequirements) sourceIDs.insert(r.RequirementID);
  for (const auto& [id, rec] : input.Proof.Requirements)
    if (!sourceIDs.count(id)) failures.push_back("proof_binding_unknown_requirement:" + id);
  return rows;
}

const std::vector<std::string>* rowClasses::Find(std::string_view requirementID) const {
  auto it = std::lower_bound(Rows.begin(), Rows.end(), requirementID,
                             [](const auto& row, std::string_view id) { return row.first < id; });
  return it != Rows.end() && it->first == requirementID ? it->second : nullptr;
}

json::List buildOwnerInvariantCoverage(const compositeInput& input, const std::vector<tei::Entry>& entries,
                                       const tei::Result* inventory, std::vector<std::string>& warnings,
                                       const recordTexts& t, plainInvariantRows* plain) {
  const ownerSetType ownerSet = ownerSetOf(input);
  // Read in place: the rows may share the invariants' texts.
  std::vector<const ownerInvariant*> invariants;
  for (const auto& inv : input.OwnerInvariantRegistry.Invariants)
    if (ownerSet.count(inv.OwnerID)) invariants.push_back(&inv);
  std::stable_sort(invariants.begin(), invariants.end(), [](const ownerInvariant* a, const ownerInvariant* b) {
    return a->OwnerInvariantID < b->OwnerInvariantID;
  });
  const entryIndex index(entries, &tei::Entry::OwnerInvariantRefs, [&](const std::string& ref) {
    return std::binary_search(invariants.begin(), invariants.end(), ref,
                              idLess<ownerInvariant, &ownerInvariant::OwnerInvariantID>{});
  });
  json::List rows;
  for (const ownerInvariant* invariant : invariants) {
    const ownerInvariant& inv = *invariant;
    const std::vector<const tei::Entry*> matches = index.matching(inv.OwnerInvariantID);
    if (plain && matches.empty()) {
      plain->Invariants.push_back(&inv);
      continue;
    }
    std::string state = "missing_test_inventory", evidenceClass;
    if (inventory && inventory->Report.State == report::RecordState::passed)
      std::tie(state, evidenceClass) = strongestMappingState(classesOf(matches));
    const coverageStateDescriptor* d = ownerInvariantCoverageStateDescriptor(state);
    std::vector<std::string> rowWarnings;
    if (!d || d->ownerInvariantWarns)
      rowWarnings.push_back("missing_owner_invariant_inventory:" + inv.OwnerInvariantID);
    warnings.insert(warnings.end(), rowWarnings.begin(), rowWarnings.end());
    rows.push_back(ownerInvariantRow(inv, state, evidenceClass, matches, rowWarnings, t));
  }
  return rows;
}

json::Value plainInvariantRows::row(const ownerInvariant& inv) {
  return ownerInvariantRow(inv, "missing_test_inventory", "", {}, {warning(inv.OwnerInvariantID)}, {});
}

std::string plainInvariantRows::warning(std::string_view id) {
  std::string text("missing_owner_invariant_inventory:");
  text += id;
  return text;
}

json::List buildCommandCoverage(const compositeInput& input, const std::vector<tei::Entry>& entries,
                                std::vector<std::string>& failures, std::vector<std::string>& warnings,
                                const recordTexts& t, plainCommandRows* plain) {
  // The proof's ids and the universe's refs are each ascending and unique:
  // they are merged where they lie rather than copied into one list.
  std::vector<std::string_view> proofIDs = scopedProofCommandIDs(input, ownerSetOf(input));
  if (plain) plain->Held = std::move(proofIDs);
  const std::vector<std::string_view>& fromProof = plain ? plain->Held : proofIDs;
  const json::List& fromUniverse = input.CoverageUniverse.CommandRefs;
  if (plain) plain->Universe = &fromUniverse;
  const auto universeLess = [](const json::Value& a, const json::Value& b) { return textView(&a) < textView(&b); };
  entryIndex index(entries, &tei::Entry::CommandRefs, [&](const std::string& ref) {
    return std::binary_search(fromProof.begin(), fromProof.end(), ref) ||
           std::binary_search(fromUniverse.begin(), fromUniverse.end(), json::Value::Shared(ref), universeLess);
  });
  // The tested ids are marked where they lie in the two lists. An entry
  // matched by many ids is listed once, as it is first matched, not once per
  // id.
  std::vector<bool> entryListed;
  if (plain) {
    plain->HeldTested.assign(fromProof.size(), false);
    plain->UniverseTested.assign(fromUniverse.size(), false);
  }
  if (plain && plain->LeaveTested) entryListed.resize(entries.size());
  json::List rows;
  auto p = fromProof.begin();
  auto u = fromUniverse.begin();
  while (p != fromProof.end() || u != fromUniverse.end()) {
    const bool fromP = u == fromUniverse.end() || (p != fromProof.end() && *p <= u->AsString());
    const std::string_view id = fromP ? *p : std::string_view(u->AsString());
    const size_t at = static_cast<size_t>(fromP ? p - fromProof.begin() : u - fromUniverse.begin());
    if (fromP && u != fromUniverse.end() && u->AsString() == *p) ++u;
    if (fromP) {
      ++p;
    } else {
      ++u;
    }
    const std::vector<const tei::Entry*> matches = index.matching(id);
    if (plain && matches.empty()) {
      ++plain->Count;
      continue;
    }
    if (plain) {
      (fromP ? plain->HeldTested : plain->UniverseTested)[at] = true;
      ++plain->TestedCount;
    }
    std::string state = commandStateOf(classesOf(matches));
    diagnosticLists d = commandCoverageDiagnostics(id, state, input.CoverageUniverse.CompletenessDeclaration);
    warnings.insert(warnings.end(), std::make_move_iterator(d.warnings.begin()),
                    std::make_move_iterator(d.warnings.end()));
    if (plain && plain->LeaveTested) {
      failures.insert(failures.end(), std::make_move_iterator(d.failures.begin()),
                      std::make_move_iterator(d.failures.end()));
      for (const tei::Entry* e : matches) {
        const size_t entryAt = static_cast<size_t>(e - entries.data());
        if (entryListed[entryAt]) continue;
        entryListed[entryAt] = true;
        plain->TestedEntries.push_back(e);
      }
      continue;
    }
    json::Object row;
    row.reserve(5);
    row["commandId"] = id;
    row["coverageState"] = fixedWordValue(state);
    if (t.Shared) {
      // The texts go to the record's list alone; shareCommandFailures makes
      // the row's items refer to them once that list is final.
      row["failures"] = json::List(d.failures.size());
      failures.insert(failures.end(), std::make_move_iterator(d.failures.begin()),
                      std::make_move_iterator(d.failures.end()));
    } else {
      failures.insert(failures.end(), d.failures.begin(), d.failures.end());
      row["failures"] = movedTexts(std::move(d.failures));
    }
    row["testIds"] = admit::StringSliceToAny(testIDsOf(matches));
    row["tests"] = t.TestsLeftOut ? json::List{} : testEntriesToAny(matches, t);
    rows.emplace_back(std::move(row));
  }
  if (plain && plain->LeaveTested) {
    std::sort(plain->TestedEntries.begin(), plain->TestedEntries.end());
    // The index is kept for the check, which makes each row from it.
    plain->TestedRow = [index = std::make_shared<const entryIndex>(std::move(index)),
                        completeness = input.CoverageUniverse.CompletenessDeclaration, t](std::string_view id) {
      const std::vector<const tei::Entry*> matches = index->matching(id);
      const std::string state = commandStateOf(classesOf(matches));
      json::Object row;
      row.reserve(5);
      row["commandId"] = std::string(id);
      row["coverageState"] = fixedWordValue(state);
      row["failures"] = movedTexts(commandCoverageDiagnostics(id, state, completeness).failures);
      row["testIds"] = admit::StringSliceToAny(testIDsOf(matches));
      row["tests"] = t.TestsLeftOut ? json::List{} : testEntriesToAny(matches, t);
      return json::Value(std::move(row));
    };
  }
  return rows;
}

void shareCommandFailures(json::List& rows, const std::vector<std::string>& failures, std::string_view completeness) {
  for (json::Value& row : rows) {
    json::List& items = row.Find("failures")->AsList();
    if (items.empty()) continue;
    const diagnosticLists d = commandCoverageDiagnostics(stringValue(row.Find("commandId")),
                                                         stringValue(row.Find("coverageState")), completeness);
    for (size_t i = 0; i < items.size(); ++i) {
      auto it = std::lower_bound(failures.begin(), failures.end(), d.failures[i]);
      items[i] = json::Value::Shared(*it);
    }
  }
}

void shareRowTexts(json::List& rows, std::string_view key, const std::vector<std::string>& texts) {
  for (json::Value& row : rows)
    for (json::Value& item : row.Find(key)->AsList()) {
      const std::string& text = std::as_const(item).AsString();
      auto it = std::lower_bound(texts.begin(), texts.end(), text);
      if (it != texts.end() && *it == text) item = json::Value::Shared(*it);
    }
}

std::vector<std::string> ownerScopeFailures(const compositeInput& input, const ownerSetType& ownerSet) {
  std::vector<std::string> out;
  if (input.CoverageUniverse.CompletenessDeclaration == fullRepositoryCompleteness)
    for (const auto& r : input.SourceRequirements)
      if (!ownerSet.count(r.OwnerID))
        out.push_back("full_repository_source_requirement_outside_owner_scope:" + r.RequirementID);
  if (input.Inventory)
    for (const auto& e : input.Inventory->Inventory.Entries)
      if (!ownerSet.count(e.OwnerID))
        out.push_back("inventory_entry_owner_outside_scope:" + e.TestID + ":" + e.OwnerID);
  return out;
}

}  // namespace corvane::requirementcoverageview
