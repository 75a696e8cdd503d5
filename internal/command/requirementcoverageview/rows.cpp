// Requirement, owner invariant and command rows, dead zones, owner scope
// failures and the reference check of test entries.
#include <algorithm>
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
// where a node of its own took about a hundred bytes at millions of them.
class entryIndex {
 public:
  template <typename IsRow>
  entryIndex(const std::vector<tei::Entry>& entries, std::vector<std::string> tei::Entry::*refs, const IsRow& isRow)
      : entries_(entries), refs_(refs) {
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

  // Returns the entries that reference `id`, ascending by test id.
  std::vector<const tei::Entry*> matching(std::string_view id) const {
    auto first =
        std::lower_bound(byRef_.begin(), byRef_.end(), id, [this](refAt p, std::string_view v) { return text(p) < v; });
    std::vector<const tei::Entry*> out;
    for (auto it = first; it != byRef_.end() && text(*it) == id; ++it) out.push_back(&entries_[it->entry]);
    std::sort(out.begin(), out.end(), [](const tei::Entry* a, const tei::Entry* b) { return a->TestID < b->TestID; });
    return out;
  }

  // Returns the number of distinct references indexed: the ids that have
  // entries.
  size_t distinct() const {
    size_t n = 0;
    for (size_t i = 0; i < byRef_.size(); ++i) n += i == 0 || text(byRef_[i]) != text(byRef_[i - 1]) ? 1 : 0;
    return n;
  }

 private:
  // A reference by its place: the entry's index and its index in the
  // entry's list (an input of at most 32 MiB holds far fewer than 2^32).
  struct refAt {
    uint32_t entry;
    uint32_t ref;
  };
  std::string_view text(refAt p) const { return (entries_[p.entry].*refs_)[p.ref]; }

  const std::vector<tei::Entry>& entries_;
  std::vector<std::string> tei::Entry::*refs_;
  std::vector<refAt> byRef_;  // ascending by text, then entry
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
bool inSorted(const std::vector<std::string_view>& sorted, const std::string& ref) {
  return std::binary_search(sorted.begin(), sorted.end(), std::string_view(ref));
}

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
                                            const std::vector<std::string_view>* moreCommands) {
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
                                              const std::vector<std::string_view>* moreCommands) {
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

std::vector<std::string> scopedProofCommandIDs(const compositeInput& input, const ownerSetType& ownerSet) {
  std::vector<std::string> ids;
  for (const sourceRequirement* r : scopedSourceRequirements(input, ownerSet))
    if (const proofRequirement* p = proofRecord(input, r->RequirementID))
      ids.insert(ids.end(), p->CommandIDs.begin(), p->CommandIDs.end());
  return sortedUnique(std::move(ids));
}

std::vector<std::string> scopedProofWitnessRefs(const compositeInput& input, const ownerSetType& ownerSet) {
  std::vector<std::string> ids;
  for (const sourceRequirement* r : scopedSourceRequirements(input, ownerSet))
    if (const proofRequirement* p = proofRecord(input, r->RequirementID)) {
      ids.insert(ids.end(), p->WitnessRefs.begin(), p->WitnessRefs.end());
      for (const auto& s : p->Scenarios)
        for (const auto& route : s.DeclaredWitnessRoutes) ids.push_back(route.WitnessRouteID);
    }
  return sortedUnique(std::move(ids));
}

bool requirementMappingWarns(std::string_view claimLevel, std::string_view state, std::string_view scope) {
  return !stateComplete(state) && (scope == advisoryCompleteness || claimLevel != "blocking");
}

json::List buildRequirementCoverage(const compositeInput& input, const std::vector<tei::Entry>& entries,
                                    const tei::Result* inventory, std::vector<std::string>& failures,
                                    std::vector<std::string>& warnings, const recordTexts& t) {
  const ownerSetType ownerSet = ownerSetOf(input);
  const std::string& scope = input.CoverageUniverse.CompletenessDeclaration;
  const std::string& mode = input.Proof.Mode;
  const std::string specPath = input.Source.RequirementsPath();
  std::vector<const sourceRequirement*> reqs = scopedSourceRequirements(input, ownerSet);
  std::stable_sort(reqs.begin(), reqs.end(), [](const sourceRequirement* a, const sourceRequirement* b) {
    return a->RequirementID < b->RequirementID;
  });
  static const proofRequirement emptyRecord;
  const entryIndex index(entries, &tei::Entry::RequirementRefs, [&](const std::string& ref) {
    return std::binary_search(reqs.begin(), reqs.end(), ref,
                              [](const auto& a, const auto& b) { return idOf(a) < idOf(b); });
  });
  json::List rows;
  rows.reserve(reqs.size());
  for (const sourceRequirement* sorted : reqs) {
    const sourceRequirement& req = *sorted;
    const proofRequirement* found = proofRecord(input, req.RequirementID);
    const proofRequirement& rec = found ? *found : emptyRecord;
    bool hasProofRoute = found && ((mode == "compact" && !rec.Scenarios.empty()) ||
                                   (mode == "structured" && rec.ProofState == "witness_backed"));
    const std::vector<const tei::Entry*> matches = index.matching(req.RequirementID);
    std::vector<std::string> commandIDs = rec.CommandIDs;
    if (mode == "compact" && found && rec.CommandIDs.empty()) {
      for (const tei::Entry* e : matches)
        commandIDs.insert(commandIDs.end(), e->CommandRefs.begin(), e->CommandRefs.end());
      commandIDs = sortedUnique(std::move(commandIDs));
    }
    std::string state, evidenceClass;
    if (req.ClaimLevel == "deferred") {
      state = "deferred_with_owner";
    } else if (req.Lifecycle.State == "removed") {
      state = "not_applicable";
    } else if (!hasProofRoute) {
      state = "missing_proof_binding_route";
    } else if (!inventory || inventory->Report.State != report::RecordState::passed) {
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
    failures.insert(failures.end(), rowFailures.begin(), rowFailures.end());
    if (requirementMappingWarns(req.ClaimLevel, state, scope)) warnings.push_back(state + ":" + req.RequirementID);

    json::Object row;
    // Reserved to its exact member count (21 in compact mode, 22 in
    // structured): every requirement's row is held until the record is
    // checked or written, and each spare member took 48 bytes.
    row.reserve(mode == "compact" ? 21 : 22);
    row["requirementId"] = t.text(req.RequirementID);
    row["ownerId"] = t.text(req.OwnerID);
    row["claimLevel"] = t.text(req.ClaimLevel);
    row["lifecycleState"] = t.text(req.Lifecycle.State);
    row["invariant"] = t.text(req.Invariant);
    row["sharedPremises"] = t.list(req.SharedPremises);
    row["nonClaimRefs"] = t.list(req.NonClaimRefs);
    row["externalNonClaimRefs"] = t.list(req.ExternalNonClaimRefs);
    row["nonClaims"] = t.list(req.NonClaims);
    row["specPath"] = specPath;
    row["commandIds"] = admit::StringSliceToAny(commandIDs);
    const std::vector<std::string>& classes = rec.environmentClasses();
    if (t.ClassesLeftOut != nullptr && !classes.empty()) {
      t.ClassesLeftOut->Rows.emplace_back(req.RequirementID, &classes);
      row["environmentClasses"] = json::List{};
    } else {
      row["environmentClasses"] = t.list(classes);
    }
    row["verifyCommands"] = t.list(rec.VerifyCommands);
    row["scenarioCount"] = static_cast<int64_t>(rec.Scenarios.size());
    row["scenarios"] = scenariosToAny(rec.Scenarios, mode, t);
    if (mode == "compact") {
      row["declaredWitnessRoutes"] = declaredWitnessRoutesToAny(rec.DeclaredWitnessRoutes(), t);
    } else {
      row["proofState"] = t.text(rec.ProofState);
      row["witnessRefs"] = t.list(rec.WitnessRefs);
    }
    row["coverageState"] = state;
    row["evidenceClass"] = evidenceClass;
    row["testIds"] = admit::StringSliceToAny(testIDsOf(matches));
    row["tests"] = t.TestsLeftOut ? json::List{} : testEntriesToAny(matches, t);
    row["failures"] = admit::StringSliceToAny(rowFailures);
    rows.emplace_back(std::move(row));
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
  std::vector<std::string> proofIDs = scopedProofCommandIDs(input, ownerSetOf(input));
  if (plain) plain->Held = std::move(proofIDs);
  const std::vector<std::string>& fromProof = plain ? plain->Held : proofIDs;
  const json::List& fromUniverse = input.CoverageUniverse.CommandRefs;
  if (plain) plain->Universe = &fromUniverse;
  const auto universeLess = [](const json::Value& a, const json::Value& b) { return textView(&a) < textView(&b); };
  entryIndex index(entries, &tei::Entry::CommandRefs, [&](const std::string& ref) {
    return std::binary_search(fromProof.begin(), fromProof.end(), ref) ||
           std::binary_search(fromUniverse.begin(), fromUniverse.end(), json::Value::Shared(ref), universeLess);
  });
  // The tested ids are the distinct references indexed: reserved once, where
  // doubling held up to twice their views. An entry matched by many ids is
  // listed once, as it is first matched, not once per id.
  std::vector<bool> entryListed;
  if (plain) plain->Tested.reserve(index.distinct());
  if (plain && plain->LeaveTested) entryListed.resize(entries.size());
  json::List rows;
  auto p = fromProof.begin();
  auto u = fromUniverse.begin();
  while (p != fromProof.end() || u != fromUniverse.end()) {
    const bool fromP = u == fromUniverse.end() || (p != fromProof.end() && *p <= u->AsString());
    const std::string& id = fromP ? *p : u->AsString();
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
    if (plain) plain->Tested.push_back(id);
    std::string state = commandStateOf(classesOf(matches));
    diagnosticLists d = commandCoverageDiagnostics(id, state, input.CoverageUniverse.CompletenessDeclaration);
    warnings.insert(warnings.end(), std::make_move_iterator(d.warnings.begin()),
                    std::make_move_iterator(d.warnings.end()));
    if (plain && plain->LeaveTested) {
      failures.insert(failures.end(), std::make_move_iterator(d.failures.begin()),
                      std::make_move_iterator(d.failures.end()));
      for (const tei::Entry* e : matches) {
        const size_t at = static_cast<size_t>(e - entries.data());
        if (entryListed[at]) continue;
        entryListed[at] = true;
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
