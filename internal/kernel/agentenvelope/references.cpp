#include <algorithm>
#include <map>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/envelope_internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::agentenvelope::internal {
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

json::List textList(const std::vector<std::string>& texts) {
  json::List out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

// What admitting references removed.
struct admissionCounts {
  int64_t removed = 0;
  int64_t standaloneOmissions = 0;
  bool identityDegraded = false;
};

// Keeps the target records whose id is a lossless identity; the text ids of the
// others join `rejected`.
Records admitLocalTargetRecords(const Records& records, std::string_view key, TextSet& rejected, int64_t& dropped) {
  Records kept;
  for (const json::Object& r : records) {
    auto it = r.find(key);
    const json::Value& id = it == r.end() ? json::Value() : it->second;
    if (losslessLocalIdentity(id)) {
      kept.push_back(r);
      continue;
    }
    ++dropped;
    if (id.IsString()) rejected.insert(id.AsString());
  }
  return kept;
}

std::map<std::string, int64_t, std::less<>> localIdentityCounts(const Records& records, std::string_view key) {
  std::map<std::string, int64_t, std::less<>> counts;
  for (const json::Object& r : records) ++counts[stringValue(r, key)];
  return counts;
}

Records removeAmbiguousTargets(const Records& records, std::string_view key, const TextSet& ambiguous) {
  Records kept;
  for (const json::Object& r : records) {
    if (!contains(ambiguous, stringValue(r, key))) kept.push_back(r);
  }
  return kept;
}

bool isRejectedIdentity(const referenceAdmission& a, std::string_view id) {
  return contains(a.rejected, id) || contains(a.ambiguous, id);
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
  const std::string& id = item.AsString();
  if (contains(a.ambiguous, id)) {
    ++n.removed;
    n.identityDegraded = true;
    return false;
  }
  if (contains(a.targets.commands, id)) return true;
  ++n.removed;  // names no command reference: not an identity problem
  return false;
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
  g.commands = admitLocalTargetRecords(input.Commands, "commandId", admission.rejected, droppedTargets);
  g.contextRefs = admitLocalTargetRecords(input.ContextRefs, "refId", admission.rejected, droppedTargets);
  g.receiptRefs = admitLocalTargetRecords(input.ReceiptRefs, "receiptRefId", admission.rejected, droppedTargets);

  // An identity is ambiguous when two targets of one domain share it or when it
  // names targets of more than one domain.
  const std::pair<Records*, std::string_view> domains[] = {
      {&g.commands, "commandId"}, {&g.contextRefs, "refId"}, {&g.receiptRefs, "receiptRefId"}};
  std::map<std::string, int, std::less<>> domainsOf;
  TextSet& ambiguous = admission.ambiguous;
  for (const auto& [records, key] : domains) {
    for (const auto& [id, count] : localIdentityCounts(*records, key)) {
      if (count != 1) ambiguous.insert(id);
      if (++domainsOf[id] > 1) ambiguous.insert(id);
    }
  }
  for (const auto& [records, key] : domains) *records = removeAmbiguousTargets(*records, key, ambiguous);

  Records omitted = input.Omitted;
  if (droppedTargets > 0) {
    omitted.push_back(omissionRecord("unsafeLocalIdentity", "localTargetIds", droppedTargets));
    p.identityDegraded = true;
  }
  if (!ambiguous.empty()) {
    omitted.push_back(
        omissionRecord("ambiguousLocalIdentity", "localTargetIds", static_cast<int64_t>(ambiguous.size())));
    p.identityDegraded = true;
  }

  admission.targets = collectLocalReferenceTargets(g.commands, g.contextRefs, g.receiptRefs);
  admissionCounts n;
  auto admitAll = [&](const Records& records) {
    Records out;
    out.reserve(records.size());
    for (const json::Object& r : records) out.push_back(admitRecord(r, admission, n));
    return out;
  };
  g.actionPlan = admitAll(input.ActionPlan);
  g.clarificationQuestions = admitAll(input.ClarificationQuestion);
  g.routeQuestions = admitAll(input.RouteQuestions);
  g.omitted = admitAll(omitted);
  g.commands = admitAll(g.commands);
  g.contextRefs = admitAll(g.contextRefs);
  g.receiptRefs = admitAll(g.receiptRefs);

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

localReferenceTargets collectLocalReferencePriorities(const localReferenceTargets& targets,
                                                      const std::vector<const Records*>& groups) {
  localReferenceTargets priorities;
  for (const Records* list : groups) {
    for (const json::Object& record : *list) {
      for (const std::string& ref : stringReferences(member(record, "evidenceRefs"))) {
        if (contains(targets.commands, ref)) priorities.commands.insert(ref);
        if (contains(targets.contexts, ref)) priorities.contexts.insert(ref);
        if (contains(targets.receipts, ref)) priorities.receipts.insert(ref);
      }
      for (const std::string& ref : stringReferences(member(record, "commandIds"))) {
        if (contains(targets.commands, ref)) priorities.commands.insert(ref);
      }
    }
  }
  return priorities;
}

Records pruneDanglingLocalReferences(const Records& records, const localReferenceTargets& before,
                                     const localReferenceTargets& after, int64_t& removed) {
  Records out;
  out.reserve(records.size());
  for (const json::Object& record : records) {
    json::Object copy = record;
    if (auto it = copy.find("evidenceRefs"); it != copy.end()) {
      std::vector<std::string> kept;
      for (std::string& ref : stringReferences(&it->second)) {
        // Outside references stay; local ones only while their target does.
        if (!contains(before.all, ref) || contains(after.all, ref)) {
          kept.push_back(std::move(ref));
        } else {
          ++removed;
        }
      }
      it->second = textList(kept);
    }
    if (auto it = copy.find("commandIds"); it != copy.end()) {
      std::vector<std::string> kept;
      for (std::string& ref : stringReferences(&it->second)) {
        if (contains(after.commands, ref)) {
          kept.push_back(std::move(ref));
        } else {
          ++removed;
        }
      }
      it->second = textList(kept);
    }
    out.push_back(std::move(copy));
  }
  return out;
}

bool localReferenceClosurePreserved(const localReferenceTargets& before, const localReferenceTargets& after,
                                    const std::vector<const Records*>& groups) {
  for (const Records* list : groups) {
    for (const json::Object& record : *list) {
      for (const std::string& ref : stringReferences(member(record, "evidenceRefs"))) {
        if (contains(before.all, ref) && !contains(after.all, ref)) return false;
      }
      for (const std::string& ref : stringReferences(member(record, "commandIds"))) {
        if (!contains(after.commands, ref)) return false;
      }
    }
  }
  return true;
}

}  // namespace corvane::agentenvelope::internal
