#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/envelope_internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::agentenvelope::internal {

std::string_view textArena::add(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > capacity_ - used_) {
    constexpr size_t blockBytes = size_t{1} << 20;
    capacity_ = std::max(blockBytes, text.size());
    blocks_.push_back(std::make_unique<char[]>(capacity_));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {at, text.size()};
}

namespace {

// Calls `visit` with each entry of a list, or with the value itself when it is
// anything else.
template <typename F>
void forEachReferenceItem(const json::Value& value, F&& visit) {
  if (!value.IsList()) {
    visit(value);
    return;
  }
  for (const json::Value& item : value.AsList()) visit(item);
}

// The text items of a list; nothing for any other value.
std::vector<std::string> stringReferences(const json::Value* value) {
  std::vector<std::string> out;
  if (value == nullptr || !value->IsList()) return out;
  for (const json::Value& item : value->AsList()) {
    if (item.IsString()) out.push_back(item.AsString());
  }
  return out;
}

TextSet idSet(const Records& records, std::string_view key) {
  TextSet out;
  for (const json::Object& r : records) {
    std::string id = stringValue(r, key);
    if (!id.empty()) out.insert(std::move(id));
  }
  return out;
}

const json::Value* member(const json::Object& record, std::string_view key) {
  auto it = record.find(key);
  return it == record.end() ? nullptr : &it->second;
}

bool contains(const TextSet& set, std::string_view text) { return set.find(text) != set.end(); }

// What admitting references removed.
struct admissionCounts {
  int64_t removed = 0;
  int64_t standaloneOmissions = 0;
  bool identityDegraded = false;
};

// Keeps the indexes of the given target records whose id is a lossless
// identity; the text ids of the others join `rejected`.
std::vector<size_t> admitGivenTargetRecords(const targetDomain& d, std::vector<std::string_view>& rejected,
                                            int64_t& dropped) {
  const Records& records = *d.records;
  std::vector<size_t> kept;
  for (size_t i = 0; i < records.size(); ++i) {
    const json::Value* id = member(records[i], d.idKey);
    if (id != nullptr && losslessLocalIdentity(*id)) {
      kept.push_back(i);
      continue;
    }
    ++dropped;
    if (id != nullptr && id->IsString()) rejected.push_back(id->AsString());
  }
  return kept;
}

bool hasMade(const targetDomain& d) { return d.made != nullptr && d.made->Count > 0; }

// Returns whether the made list of `d` can be compact (see targetDomain): it has
// a Find, so has every other domain's made list, and each made id is a lossless
// identity and a lossless outside reference that redaction keeps, found by Find
// at its own index (so no two made ids are equal), and the id of no given
// survivor (`givenIDs`, by domain) nor of another domain's made target. Each id
// is made once here.
bool madeListIsCompact(const targetDomain& d, const std::array<targetDomain*, 3>& domains,
                       const std::array<TextViews, 3>& givenIDs) {
  if (!hasMade(d) || !d.made->Find) return false;
  for (const targetDomain* e : domains) {
    if (e != &d && hasMade(*e) && !e->made->Find) return false;
  }
  for (size_t i = 0; i < d.made->Count; ++i) {
    const std::string id = d.made->ID(i);
    if (!losslessLocalIdentity(json::Value(id)) || !losslessExternalReference(id) ||
        admit::RedactDiagnosticValue(id) != id) {
      return false;
    }
    if (d.made->Find(id) != std::optional<size_t>(i)) return false;
    for (size_t k = 0; k < domains.size(); ++k) {
      if (givenIDs[k].contains(id)) return false;
      const targetDomain* e = domains[k];
      if (e != &d && hasMade(*e) && e->made->Find(id).has_value()) return false;
    }
  }
  return true;
}

// Adds to `kept` the indexes of the made targets whose id is a lossless
// identity, after the given ones, and holds their ids in `arena`; the others
// join `rejected`. A compact list adds nothing: all of its targets survive.
void admitMadeTargetRecords(targetDomain& d, std::vector<size_t>& kept, std::vector<std::string_view>& rejected,
                            int64_t& dropped, textArena& arena) {
  const Records& records = *d.records;
  if (d.compact || !hasMade(d)) return;
  d.madeIDs.reserve(d.made->Count);
  kept.reserve(kept.size() + d.made->Count);
  for (size_t i = 0; i < d.made->Count; ++i) {
    std::string_view id = arena.add(d.made->ID(i));
    d.madeIDs.push_back(id);
    if (losslessLocalIdentity(json::Value(id))) {
      kept.push_back(records.size() + i);
    } else {
      ++dropped;
      rejected.push_back(id);
    }
  }
}

// The id of a target record that survived identity admission.
std::string_view targetID(const targetDomain& d, size_t index) { return d.id(index); }

bool isRejectedIdentity(const referenceAdmission& a, std::string_view id) {
  return a.rejected.contains(id) || a.ambiguous.contains(id);
}

// An unusable item is removed; it is a standalone omission unless a rejected or
// ambiguous identity already explains it.
void dropUnusable(const json::Value& item, const referenceAdmission& a, admissionCounts& n) {
  ++n.removed;
  n.identityDegraded = true;
  if (!(item.IsString() && isRejectedIdentity(a, item.AsString()))) ++n.standaloneOmissions;
}

// Returns whether the evidence reference text `ref` stays; counts it when not.
bool keepEvidenceText(std::string_view ref, const referenceAdmission& a, admissionCounts& n) {
  if (!losslessExternalReference(ref)) {
    ++n.removed;
    n.identityDegraded = true;
    if (!isRejectedIdentity(a, ref)) ++n.standaloneOmissions;
    return false;
  }
  if (isRejectedIdentity(a, ref)) {
    ++n.removed;
    n.identityDegraded = true;
    return false;
  }
  return true;
}

bool keepEvidenceRef(const json::Value& item, const referenceAdmission& a, admissionCounts& n) {
  if (item.IsString()) return keepEvidenceText(item.AsString(), a, n);
  dropUnusable(item, a, n);
  return false;
}

bool keepCommandID(const json::Value& item, const referenceAdmission& a, admissionCounts& n) {
  if (!losslessLocalIdentity(item)) {
    dropUnusable(item, a, n);
    return false;
  }
  std::string_view id = item.AsString();
  if (a.ambiguous.contains(id)) {
    ++n.removed;
    n.identityDegraded = true;
    return false;
  }
  if (a.namesCommand(id)) return true;
  ++n.removed;  // names no command reference: not an identity problem
  return false;
}

// Returns whether admission keeps the text `ref` as a reference under `key`
// ("evidenceRefs" or "commandIds"); counts it in `n` when not.
bool keepMadeText(std::string_view key, std::string_view ref, const referenceAdmission& a, admissionCounts& n) {
  if (key == "evidenceRefs") return keepEvidenceText(ref, a, n);
  return keepCommandID(json::Value(ref), a, n);
}

// Returns the reference list under `key` of `record` with the items that `keep`
// admits; nothing when `record` has no such member.
template <typename Keep>
std::optional<json::List> admittedList(const json::Object& record, std::string_view key, Keep&& keep) {
  const json::Value* value = member(record, key);
  if (value == nullptr) return std::nullopt;
  json::List kept;
  forEachReferenceItem(*value, [&](const json::Value& item) {
    if (keep(item)) kept.push_back(item);
  });
  return kept;
}

// Returns `record` with its references admitted and adds what was removed to `n`.
json::Object admitRecord(const json::Object& record, const referenceAdmission& a, admissionCounts& n) {
  std::optional<json::List> evidence =
      admittedList(record, "evidenceRefs", [&](const json::Value& item) { return keepEvidenceRef(item, a, n); });
  std::optional<json::List> commandIDs =
      admittedList(record, "commandIds", [&](const json::Value& item) { return keepCommandID(item, a, n); });
  json::Object copy = record;
  if (evidence) copy["evidenceRefs"] = json::Value(std::move(*evidence));
  if (commandIDs) copy["commandIds"] = json::Value(std::move(*commandIDs));
  return copy;
}

// Adds to `n` what admitRecord would remove from `record`, without copying it.
void countRecord(const json::Object& record, const referenceAdmission& a, admissionCounts& n) {
  if (const json::Value* v = member(record, "evidenceRefs")) {
    forEachReferenceItem(*v, [&](const json::Value& item) { keepEvidenceRef(item, a, n); });
  }
  if (const json::Value* v = member(record, "commandIds")) {
    forEachReferenceItem(*v, [&](const json::Value& item) { keepCommandID(item, a, n); });
  }
}

std::string blockedSortKey(const json::Object& record) {
  const json::Value* id = member(record, "preconditionId");
  return id != nullptr && id->IsString() ? admit::RedactDiagnosticValue(id->AsString()) : std::string();
}

// The blocked preconditions that sort first by (key, index), at most `limit` of
// them, held in a max-heap while the records stream past: memory stays bounded by
// the cut instead of growing with every blocked record, whose keys together can be
// as large as the input. Indexes are offered in increasing order, so a key equal
// to the largest kept one never displaces it, exactly as a stable sort would cut.
class blockedSelection {
 public:
  explicit blockedSelection(int64_t limit) : limit_(static_cast<size_t>(std::max<int64_t>(limit, 0))) {}

  void offer(std::string key, size_t index) {
    if (heap_.size() < limit_) {
      heap_.push_back({std::move(key), index});
      std::push_heap(heap_.begin(), heap_.end(), before);
    } else if (limit_ > 0 && key < heap_.front().key) {
      std::pop_heap(heap_.begin(), heap_.end(), before);
      heap_.back() = {std::move(key), index};
      std::push_heap(heap_.begin(), heap_.end(), before);
    }
  }

  // Returns the kept indexes, sorted by key and then by index.
  std::vector<size_t> inOrder() {
    std::sort_heap(heap_.begin(), heap_.end(), before);
    std::vector<size_t> out;
    out.reserve(heap_.size());
    for (const entry& e : heap_) out.push_back(e.index);
    return out;
  }

 private:
  struct entry {
    std::string key;
    size_t index;
  };
  static bool before(const entry& a, const entry& b) {
    int c = a.key.compare(b.key);
    return c < 0 || (c == 0 && a.index < b.index);
  }
  size_t limit_;
  std::vector<entry> heap_;
};

}  // namespace

bool losslessLocalIdentity(const json::Value& value) {
  if (!value.IsString()) return false;
  try {
    return admit::RuleID(value, "agent envelope local identity") == value.AsString();
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  return false;
}

bool losslessExternalReference(std::string_view text) {
  return !text.empty() && admit::RedactStructuralText(text) == text;
}

json::Object admitLocalReferences(const json::Object& record, const referenceAdmission& admission) {
  admissionCounts ignored;
  return admitRecord(record, admission, ignored);
}

localReferenceTargets collectLocalReferenceTargets(const Records& commands, const Records& contexts,
                                                   const Records& receipts) {
  localReferenceTargets t{{}, idSet(commands, "commandId"), idSet(contexts, "refId"), idSet(receipts, "receiptRefId")};
  for (const TextSet* domain : {&t.commands, &t.contexts, &t.receipts}) t.all.insert(domain->begin(), domain->end());
  return t;
}

preparedLocalReferences prepareLocalReferences(const Input& input, int64_t blockedLimit) {
  preparedLocalReferences p;
  Groups& g = p.lists;
  referenceAdmission& admission = p.admission;

  int64_t droppedTargets = 0;
  std::vector<std::string_view> rejected;
  const std::array<targetDomain*, 3> domains = {&p.commands, &p.contexts, &p.receipts};
  p.commands = {&input.Commands, "commandId", &input.MadeCommands, {}, {}, false};
  p.contexts = {&input.ContextRefs, "refId", &input.MadeContextRefs, {}, {}, false};
  p.receipts = {&input.ReceiptRefs, "receiptRefId", nullptr, {}, {}, false};
  for (targetDomain* d : domains) d->survivors = admitGivenTargetRecords(*d, rejected, droppedTargets);
  {
    // A made list that can run to millions holds none of its ids when it can be
    // compact; which lists can is decided before any is: each looks at the others.
    std::array<TextViews, 3> givenIDs;
    for (size_t k = 0; k < domains.size(); ++k) {
      std::vector<std::string_view> ids;
      ids.reserve(domains[k]->survivors.size());
      for (size_t i : domains[k]->survivors) ids.push_back(targetID(*domains[k], i));
      givenIDs[k] = TextViews::Of(std::move(ids));
    }
    std::array<bool, 3> compact{};
    for (size_t k = 0; k < domains.size(); ++k) compact[k] = madeListIsCompact(*domains[k], domains, givenIDs);
    for (size_t k = 0; k < domains.size(); ++k) domains[k]->compact = compact[k];
  }
  for (targetDomain* d : domains) admitMadeTargetRecords(*d, d->survivors, rejected, droppedTargets, p.madeIDText);
  admission.rejected = TextViews::Of(std::move(rejected));

  // An identity is ambiguous when two targets of one domain share it or when it
  // names targets of more than one domain.
  std::vector<std::string_view> ambiguous, acrossDomains;
  for (const targetDomain* d : domains) {
    std::vector<std::string_view> ids;
    ids.reserve(d->survivors.size());
    for (size_t i : d->survivors) ids.push_back(targetID(*d, i));
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i) {
      if ((i > 0 && ids[i - 1] == ids[i]) || (i + 1 < ids.size() && ids[i + 1] == ids[i])) ambiguous.push_back(ids[i]);
    }
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    acrossDomains.insert(acrossDomains.end(), ids.begin(), ids.end());
  }
  std::sort(acrossDomains.begin(), acrossDomains.end());
  for (size_t i = 0; i + 1 < acrossDomains.size(); ++i) {
    if (acrossDomains[i] == acrossDomains[i + 1]) ambiguous.push_back(acrossDomains[i]);
  }
  std::vector<std::string_view>().swap(acrossDomains);
  admission.ambiguous = TextViews::Of(std::move(ambiguous));
  for (targetDomain* d : domains) {
    std::erase_if(d->survivors, [&](size_t i) { return admission.ambiguous.contains(targetID(*d, i)); });
  }

  Records omitted = input.Omitted;
  if (droppedTargets > 0) {
    omitted.push_back(omissionRecord("unsafeLocalIdentity", "localTargetIds", droppedTargets));
    p.identityDegraded = true;
  }
  if (admission.ambiguous.size() > 0) {
    omitted.push_back(
        omissionRecord("ambiguousLocalIdentity", "localTargetIds", static_cast<int64_t>(admission.ambiguous.size())));
    p.identityDegraded = true;
  }

  {
    std::vector<std::string_view> commandIDs;
    commandIDs.reserve(p.commands.survivors.size());
    for (size_t i : p.commands.survivors) commandIDs.push_back(targetID(p.commands, i));
    admission.commandTargets = TextViews::Of(std::move(commandIDs));
    admission.madeCommands = p.commands.compactMade();
  }
  admissionCounts n;
  auto admitAll = [&](const Records& records) {
    Records out;
    out.reserve(records.size());
    for (const json::Object& r : records) out.push_back(admitRecord(r, admission, n));
    return out;
  };
  // A record with made lists follows the given ones; its lists are only counted
  // here, and Build makes what it keeps of them.
  auto admitMade = [&](const std::vector<MadeListRecord>& made, Records& out, std::vector<madeLists>& lists) {
    lists.assign(out.size(), madeLists{});
    out.reserve(out.size() + made.size());
    lists.reserve(out.size() + made.size());
    for (const MadeListRecord& m : made) {
      out.push_back(admitRecord(m.Record, admission, n));
      madeLists l;
      for (auto [key, texts, slot] : {std::tuple{std::string_view("evidenceRefs"), &m.EvidenceRefs, &l.evidenceRefs},
                                      std::tuple{std::string_view("commandIds"), &m.CommandIDs, &l.commandIDs}}) {
        if (!texts->has_value()) continue;
        const MadeTexts& t = **texts;
        slot->texts = &t;
        slot->kept.resize(t.Count);
        slot->plain.resize(t.Count);
        for (size_t i = 0; i < t.Count; ++i) {
          std::string ref = t.Text(i);
          // A reference to a target of a compact list stays as it is: such an
          // id is a lossless identity and outside reference, redaction keeps
          // it, and it is neither rejected nor ambiguous.
          if (findsMade(p.commands.compactMade(), ref) ||
              (key == "evidenceRefs" && findsMade(p.contexts.compactMade(), ref))) {
            slot->kept[i] = true;
            slot->plain[i] = true;
            continue;
          }
          if (!keepMadeText(key, ref, admission, n)) continue;
          slot->kept[i] = true;
          slot->plain[i] = admit::RedactDiagnosticValue(ref) == ref;
        }
      }
      lists.push_back(std::move(l));
    }
  };
  g.actionPlan = admitAll(input.ActionPlan);
  admitMade(input.MadeActionPlan, g.actionPlan, p.actionMade);
  g.clarificationQuestions = admitAll(input.ClarificationQuestion);
  g.routeQuestions = admitAll(input.RouteQuestions);
  admitMade(input.MadeRouteQuestions, g.routeQuestions, p.routeMade);
  g.omitted = admitAll(omitted);
  // The target records are only counted here; Build admits the ones it keeps.
  // Made targets hold no references.
  for (const targetDomain* d : domains) {
    for (size_t i : d->survivors) {
      if (!d->isMade(i)) countRecord((*d->records)[i], admission, n);
    }
  }

  // The blocked preconditions can run to many thousands of which a dozen are kept:
  // here they are counted and only the keys of the ones that the cut keeps are held.
  const MadeRecords& made = input.MadeBlockedPreconditions;
  blockedSelection kept(blockedLimit);
  size_t index = 0;
  for (const json::Object& r : input.BlockedPreconditions) {
    countRecord(r, admission, n);
    kept.offer(blockedSortKey(r), index++);
  }
  RecordKey key;
  for (size_t i = 0; i < made.Count; ++i) {
    made.Key(i, key);
    for (const std::string& ref : key.EvidenceRefs) keepEvidenceText(ref, admission, n);
    kept.offer(admit::RedactDiagnosticValue(key.ID), index++);
  }
  p.blockedCount = static_cast<int64_t>(index);
  p.keptBlocked = kept.inOrder();

  p.removedReferenceCount = n.removed;
  p.identityDegraded = p.identityDegraded || n.identityDegraded;
  if (n.standaloneOmissions > 0) {
    g.omitted.push_back(omissionRecord("unsafeLocalReference", "localReferences", n.standaloneOmissions));
    p.identityDegraded = true;
  }
  return p;
}

void forEachSanitizedReference(const json::Object& record, std::string_view key, const referenceAdmission& admission,
                               const std::function<void(std::string_view)>& visit) {
  auto it = sanitizedMember(record, key);
  if (it == record.end()) return;
  const auto& [original, value] = *it;
  admissionCounts ignored;
  if (original == "evidenceRefs" || original == "commandIds") {
    // Admission keeps text items only, and makes a list of a lone value.
    forEachReferenceItem(value, [&](const json::Value& item) {
      bool keep = original == "evidenceRefs" ? keepEvidenceRef(item, admission, ignored)
                                             : keepCommandID(item, admission, ignored);
      if (keep) visit(admit::RedactDiagnosticValue(item.AsString()));
    });
    return;
  }
  if (!value.IsList()) return;
  for (const json::Value& item : value.AsList()) {
    if (original == "argv") {
      if (item.IsString()) {
        visit(admit::RedactStructuralText(item.AsString()));
      } else {
        visit(unsupportedReportVisibleValue);
      }
    } else if (item.IsString()) {
      visit(admit::RedactDiagnosticValue(item.AsString()));
    }
  }
}

void forEachAdmittedMadeReference(const madeList& list, const std::function<void(std::string)>& visit) {
  for (size_t i = 0; i < list.kept.size(); ++i) {
    if (!list.kept[i]) continue;
    std::string ref = list.texts->Text(i);
    visit(list.plain[i] ? std::move(ref) : admit::RedactDiagnosticValue(ref));
  }
}

Records pruneDanglingLocalReferences(Records records, const targetViews& before, const localReferenceTargets& after,
                                     int64_t& removed) {
  // Keeps the text items of the list under `key` that `keep` accepts (any other
  // value becomes an empty list) and counts the texts it drops.
  auto prune = [&removed](json::Object& record, std::string_view key, auto&& keep) {
    auto it = record.find(key);
    if (it == record.end()) return;
    json::List kept;
    if (it->second.IsList()) {
      for (json::Value& item : it->second.AsList()) {
        if (!item.IsString()) continue;
        if (keep(item.AsString())) {
          kept.push_back(std::move(item));
        } else {
          ++removed;
        }
      }
    }
    it->second = json::Value(std::move(kept));
  };
  for (json::Object& record : records) {
    // Outside references stay; local ones only while their target does.
    prune(record, "evidenceRefs",
          [&](const std::string& ref) { return !before.contains(ref) || contains(after.all, ref); });
    prune(record, "commandIds", [&](const std::string& ref) { return contains(after.commands, ref); });
  }
  return records;
}

bool localReferenceClosurePreserved(const targetViews& before, const localReferenceTargets& after,
                                    const std::vector<const Records*>& groups) {
  for (const Records* list : groups) {
    for (const json::Object& record : *list) {
      for (const std::string& ref : stringReferences(member(record, "evidenceRefs"))) {
        if (before.contains(ref) && !contains(after.all, ref)) return false;
      }
      for (const std::string& ref : stringReferences(member(record, "commandIds"))) {
        if (!contains(after.commands, ref)) return false;
      }
    }
  }
  return true;
}

}  // namespace corvane::agentenvelope::internal
