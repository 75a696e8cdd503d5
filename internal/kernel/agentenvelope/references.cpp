#include <map>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/envelope_internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::agentenvelope::internal {
namespace {

// A list's entries, or the value itself as the one item of anything else.
json::List referenceItems(const json::Value& value) {
  if (value.IsList()) return value.AsList();
  return json::List{value};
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

struct LocalReferenceAdmission {
  bool identityDegraded = false;
  int64_t removedCount = 0;
  int64_t standaloneOmissions = 0;
  Records values;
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

LocalReferenceAdmission admitRecordLocalReferences(const Records& records, const localReferenceTargets& targets,
                                                   const TextSet& rejected, const TextSet& ambiguous) {
  LocalReferenceAdmission result;
  auto isRejectedIdentity = [&](std::string_view id) { return contains(rejected, id) || contains(ambiguous, id); };
  // An unusable item is removed; it is a standalone omission unless a rejected or
  // ambiguous identity already explains it.
  auto dropUnusable = [&](const json::Value& item) {
    ++result.removedCount;
    result.identityDegraded = true;
    if (!(item.IsString() && isRejectedIdentity(item.AsString()))) ++result.standaloneOmissions;
  };
  result.values.reserve(records.size());
  for (const json::Object& record : records) {
    json::Object copy = record;
    if (auto it = copy.find("evidenceRefs"); it != copy.end()) {
      std::vector<std::string> kept;
      for (const json::Value& item : referenceItems(it->second)) {
        if (auto ref = losslessExternalReference(item)) {
          if (isRejectedIdentity(*ref)) {
            ++result.removedCount;
            result.identityDegraded = true;
          } else {
            kept.push_back(std::move(*ref));
          }
        } else {
          dropUnusable(item);
        }
      }
      it->second = textList(kept);
    }
    if (auto it = copy.find("commandIds"); it != copy.end()) {
      std::vector<std::string> kept;
      for (const json::Value& item : referenceItems(it->second)) {
        if (auto id = losslessLocalIdentity(item)) {
          if (contains(ambiguous, *id)) {
            ++result.removedCount;
            result.identityDegraded = true;
          } else if (contains(targets.commands, *id)) {
            kept.push_back(std::move(*id));
          } else {
            ++result.removedCount;  // names no command reference: not an identity problem
          }
        } else {
          dropUnusable(item);
        }
      }
      it->second = textList(kept);
    }
    result.values.push_back(std::move(copy));
  }
  return result;
}

}  // namespace

std::optional<std::string> losslessLocalIdentity(const json::Value& value) {
  if (!value.IsString()) return std::nullopt;
  try {
    std::string admitted = admit::RuleID(value, "agent envelope local identity");
    if (admitted == value.AsString()) return admitted;
  } catch (const errors::Error&) {
  }
  return std::nullopt;
}

std::optional<std::string> losslessExternalReference(const json::Value& value) {
  if (!value.IsString() || value.AsString().empty()) return std::nullopt;
  if (admit::RedactStructuralText(value.AsString()) != value.AsString()) return std::nullopt;
  return value.AsString();
}

localReferenceTargets collectLocalReferenceTargets(const Records& commands, const Records& contexts,
                                                   const Records& receipts) {
  localReferenceTargets t{{}, idSet(commands, "commandId"), idSet(contexts, "refId"), idSet(receipts, "receiptRefId")};
  for (const TextSet* domain : {&t.commands, &t.contexts, &t.receipts}) t.all.insert(domain->begin(), domain->end());
  return t;
}

preparedLocalReferences prepareLocalReferences(const Input& input) {
  preparedLocalReferences p;
  Groups& g = p.lists;
  g.actionPlan = input.ActionPlan;
  g.blockedPreconditions = input.BlockedPreconditions;
  g.clarificationQuestions = input.ClarificationQuestion;
  g.routeQuestions = input.RouteQuestions;
  g.omitted = input.Omitted;

  TextSet rejected;
  int64_t droppedTargets = 0;
  g.commands = admitLocalTargetRecords(input.Commands, "commandId", rejected, droppedTargets);
  g.contextRefs = admitLocalTargetRecords(input.ContextRefs, "refId", rejected, droppedTargets);
  g.receiptRefs = admitLocalTargetRecords(input.ReceiptRefs, "receiptRefId", rejected, droppedTargets);

  // An identity is ambiguous when two targets of one domain share it or when it
  // names targets of more than one domain.
  const std::pair<Records*, std::string_view> domains[] = {
      {&g.commands, "commandId"}, {&g.contextRefs, "refId"}, {&g.receiptRefs, "receiptRefId"}};
  std::map<std::string, int, std::less<>> domainsOf;
  TextSet ambiguous;
  for (const auto& [records, key] : domains) {
    for (const auto& [id, count] : localIdentityCounts(*records, key)) {
      if (count != 1) ambiguous.insert(id);
      if (++domainsOf[id] > 1) ambiguous.insert(id);
    }
  }
  for (const auto& [records, key] : domains) *records = removeAmbiguousTargets(*records, key, ambiguous);

  if (droppedTargets > 0) {
    g.omitted.push_back(omissionRecord("unsafeLocalIdentity", "localTargetIds", droppedTargets));
    p.identityDegraded = true;
  }
  if (!ambiguous.empty()) {
    g.omitted.push_back(
        omissionRecord("ambiguousLocalIdentity", "localTargetIds", static_cast<int64_t>(ambiguous.size())));
    p.identityDegraded = true;
  }

  localReferenceTargets targets = collectLocalReferenceTargets(g.commands, g.contextRefs, g.receiptRefs);
  int64_t standalone = 0;
  for (Records* list : g.InReferenceOrder()) {
    LocalReferenceAdmission a = admitRecordLocalReferences(*list, targets, rejected, ambiguous);
    *list = std::move(a.values);
    p.removedReferenceCount += a.removedCount;
    p.identityDegraded = p.identityDegraded || a.identityDegraded;
    standalone += a.standaloneOmissions;
  }
  if (standalone > 0) {
    g.omitted.push_back(omissionRecord("unsafeLocalReference", "localReferences", standalone));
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
