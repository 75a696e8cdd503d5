#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/envelope_internal.h"

namespace corvane::agentenvelope {
namespace {

using internal::localReferenceTargets;
using internal::omissionRecord;
using internal::sortMaps;

constexpr std::array<std::string_view, 5> baseNonClaims = {
    "Agent guidance envelopes do not approve edits, rollout, or repository policy.",
    "Agent guidance envelopes do not execute native witnesses.",
    "Agent guidance envelopes do not prove report freshness.",
    "Agent guidance envelopes do not replace caller-owned review.",
    "Agent guidance receipt refs do not prove receipt freshness, producer admission, command success, or merge "
    "satisfaction.",
};

constexpr std::string_view wideFanout = "wide_or_full_gate_required";

struct envelopeCounts {
  int64_t ActionEvidenceRefs = 0, ActionItems = 0, BlockedPreconditions = 0, ClarificationQuestions = 0,
          CommandRefs = 0, ContextRefs = 0, OmittedItems = 0, ReceiptRefs = 0, RouteQuestions = 0;
};

struct boundRow {
  std::string_view name, declared;
  int64_t hardMax;
  int64_t envelopeCounts::*actual;
};

constexpr std::array<boundRow, 9> boundRows = {{
    {"actionItems", "maxActionItems", hardMaxActionItems, &envelopeCounts::ActionItems},
    {"actionEvidenceRefs", "maxActionEvidenceRefs", hardMaxActionEvidenceRefs, &envelopeCounts::ActionEvidenceRefs},
    {"blockedPreconditions", "maxBlockedPreconditions", hardMaxBlockedPreconditions,
     &envelopeCounts::BlockedPreconditions},
    {"clarificationQuestions", "maxClarificationQuestions", hardMaxClarificationQuestions,
     &envelopeCounts::ClarificationQuestions},
    {"commandRefs", "maxCommandRefs", hardMaxCommandRefs, &envelopeCounts::CommandRefs},
    {"contextRefs", "maxContextRefs", hardMaxContextRefs, &envelopeCounts::ContextRefs},
    {"omittedItems", "maxOmittedItems", hardMaxOmittedItems, &envelopeCounts::OmittedItems},
    {"receiptRefs", "maxReceiptRefs", hardMaxReceiptRefs, &envelopeCounts::ReceiptRefs},
    {"routeQuestions", "maxRouteQuestions", hardMaxRouteQuestions, &envelopeCounts::RouteQuestions},
}};

// Returns the integer under `key`; values of any other kind count as absent.
std::optional<int64_t> intValue(const json::Object& bounds, std::string_view key) {
  auto it = bounds.find(key);
  if (it == bounds.end() || !it->second.IsInteger()) return std::nullopt;
  return it->second.AsInteger();
}

// Returns the declared bound when it lies in [0, hardMax), else hardMax.
int64_t itemLimit(const json::Object& bounds, std::string_view key, int64_t hardMax) {
  std::optional<int64_t> declared = intValue(bounds, key);
  return declared && *declared >= 0 && *declared < hardMax ? *declared : hardMax;
}

int64_t size(const Records& records) { return static_cast<int64_t>(records.size()); }

int64_t omittedRecordCount(const Records& records) {
  int64_t sum = 0;
  for (const json::Object& r : records) sum += intValue(r, "omittedCount").value_or(0);
  return sum;
}

int64_t countNestedRefs(const Records& records, std::string_view key) {
  int64_t n = 0;
  for (const json::Object& r : records) {
    auto it = r.find(key);
    if (it != r.end() && it->second.IsList()) n += static_cast<int64_t>(it->second.AsList().size());
  }
  return n;
}

struct listCut {
  std::string_view kind, idKey, limitKey;
  int64_t hardMax;
};

void limitList(Records& values, const listCut& cut, Records& omitted, const json::Object& bounds, bool& truncated) {
  int64_t limit = itemLimit(bounds, cut.limitKey, cut.hardMax);
  if (limit >= size(values)) return;
  omitted.push_back(omissionRecord(cut.kind, cut.idKey, size(values) - limit));
  values.resize(static_cast<size_t>(limit));
  truncated = true;
}

// A target list sorted by the ids that its records have once made report-visible,
// ties in input order, as the indexes of its records: sorting and cutting it copies
// only the records that the cut keeps. An id that redaction changes is held in
// `owned`; the others are views into the input's records.
struct sortedTargets {
  struct entry {
    std::string_view id;
    size_t index;
  };
  const internal::targetDomain* domain = nullptr;
  std::vector<entry> entries;
  std::deque<std::string> owned;
  std::vector<bool> priority;  // by position in `ids`
  internal::TextViews ids;     // the non-empty ids
  // A compact made list (see internal::targetDomain), which `entries` and `ids`
  // leave out, and which of its targets are priorities, by index.
  const MadeTargets* made = nullptr;
  std::vector<bool> madePriority;
  // The number of targets in all.
  size_t count() const { return entries.size() + (made != nullptr ? made->Count : 0); }
};

void sortTargets(internal::targetDomain& domain, sortedTargets& out) {
  out.domain = &domain;
  out.entries.reserve(domain.survivors.size());
  auto redactedID = [&out](std::string_view raw) {
    std::string redacted = admit::RedactDiagnosticValue(raw);
    return redacted == raw ? raw : std::string_view(out.owned.emplace_back(std::move(redacted)));
  };
  for (size_t index : domain.survivors) {
    std::string_view id;
    if (domain.isMade(index)) {
      // A made record holds its id under the id key and no key that redacts to it.
      id = redactedID(domain.id(index));
    } else {
      const json::Object& record = (*domain.records)[index];
      auto it = internal::sanitizedMember(record, domain.idKey);
      if (it != record.end() && it->second.IsString() && it->first != "argv") id = redactedID(it->second.AsString());
    }
    out.entries.push_back({id, index});
  }
  std::sort(out.entries.begin(), out.entries.end(), [](const sortedTargets::entry& a, const sortedTargets::entry& b) {
    int c = a.id.compare(b.id);
    return c < 0 || (c == 0 && a.index < b.index);
  });
  // The sorted entries stand for the survivors from here on: a domain can hold
  // millions of made targets, and their indexes and id views are let go before
  // the ids' own views are built.
  std::vector<size_t>().swap(domain.survivors);
  std::vector<std::string_view>().swap(domain.madeIDs);
  std::vector<std::string_view> ids;
  ids.reserve(out.entries.size());
  for (const sortedTargets::entry& e : out.entries) {
    if (!e.id.empty()) ids.push_back(e.id);
  }
  out.ids = internal::TextViews::Of(std::move(ids));
  out.priority.assign(out.ids.size(), false);
  out.made = domain.compactMade();
  if (out.made != nullptr) out.madePriority.assign(out.made->Count, false);
}

// Marks `ref` as a priority of `targets` when it names one of them.
void markPriority(sortedTargets& targets, std::string_view ref) {
  auto it = std::lower_bound(targets.ids.sorted.begin(), targets.ids.sorted.end(), ref);
  if (it != targets.ids.sorted.end() && *it == ref) targets.priority[it - targets.ids.sorted.begin()] = true;
  if (targets.made != nullptr) {
    if (std::optional<size_t> index = targets.made->Find(ref)) targets.madePriority[*index] = true;
  }
}

bool isPriority(const sortedTargets& targets, std::string_view id) {
  auto it = std::lower_bound(targets.ids.sorted.begin(), targets.ids.sorted.end(), id);
  return it != targets.ids.sorted.end() && *it == id && targets.priority[it - targets.ids.sorted.begin()];
}

// Marks the targets that `record`'s references name, as the sanitized record
// would name them.
void markReferences(const json::Object& record, const internal::referenceAdmission& admission,
                    std::array<sortedTargets*, 3> targets) {
  internal::forEachSanitizedReference(record, "evidenceRefs", admission, [&](std::string_view ref) {
    for (sortedTargets* t : targets) markPriority(*t, ref);
  });
  internal::forEachSanitizedReference(record, "commandIds", admission,
                                      [&](std::string_view ref) { markPriority(*targets[0], ref); });
}

// Marks the targets that the references of `record`, admitted and report-visible
// already, name.
void markHeldReferences(const json::Object& record, std::array<sortedTargets*, 3> targets) {
  auto texts = [&](std::string_view key, auto&& visit) {
    auto it = record.find(key);
    if (it == record.end() || !it->second.IsList()) return;
    for (const json::Value& item : it->second.AsList()) {
      if (item.IsString()) visit(item.AsString());
    }
  };
  texts("evidenceRefs", [&](std::string_view ref) {
    for (sortedTargets* t : targets) markPriority(*t, ref);
  });
  texts("commandIds", [&](std::string_view ref) { markPriority(*targets[0], ref); });
}

// Marks the targets that the made lists of a record name, as they would be
// admitted and made report-visible.
void markMadeReferences(const internal::madeLists& made, std::array<sortedTargets*, 3> targets) {
  internal::forEachAdmittedMadeReference(made.evidenceRefs, [&](std::string ref) {
    for (sortedTargets* t : targets) markPriority(*t, ref);
  });
  internal::forEachAdmittedMadeReference(made.commandIDs, [&](std::string ref) { markPriority(*targets[0], ref); });
}

// cutTargets for targets with a compact made list, whose ids are made again
// here: of the made targets, only the `limit` of each priority class whose ids
// sort first can be kept, and only those are held beside the given entries;
// the cut then runs over them in id order (ties by index) as over all entries.
template <typename Make>
Records cutCompactTargets(const sortedTargets& targets, const Make& make, const listCut& cut, int64_t limit,
                          Records& omitted, bool& truncated) {
  const MadeTargets& made = *targets.made;
  const size_t given = targets.domain->records->size();
  struct pick {
    std::string id;
    size_t index;
  };
  // Max-heaps by id (the made ids are unique), one per priority class.
  const auto byID = [](const pick& a, const pick& b) { return a.id < b.id; };
  const size_t keep = static_cast<size_t>(std::max<int64_t>(limit, 0));
  std::array<std::vector<pick>, 2> picks;
  for (size_t i = 0; i < made.Count && keep > 0; ++i) {
    std::vector<pick>& heap = picks[targets.madePriority[i] ? 1 : 0];
    std::string id = made.ID(i);
    if (heap.size() < keep) {
      heap.push_back({std::move(id), i});
      std::push_heap(heap.begin(), heap.end(), byID);
    } else if (id < heap.front().id) {
      std::pop_heap(heap.begin(), heap.end(), byID);
      heap.back() = {std::move(id), i};
      std::push_heap(heap.begin(), heap.end(), byID);
    }
  }
  struct candidate {
    std::string_view id;
    size_t index;
    bool priority;
  };
  std::vector<candidate> order;
  order.reserve(targets.entries.size() + picks[0].size() + picks[1].size());
  for (const sortedTargets::entry& e : targets.entries) order.push_back({e.id, e.index, isPriority(targets, e.id)});
  for (size_t p = 0; p < picks.size(); ++p) {
    for (const pick& m : picks[p]) order.push_back({m.id, given + m.index, p == 1});
  }
  std::sort(order.begin(), order.end(), [](const candidate& a, const candidate& b) {
    int c = a.id.compare(b.id);
    return c < 0 || (c == 0 && a.index < b.index);
  });
  Records taken;
  const int64_t count = static_cast<int64_t>(targets.count());
  if (limit >= count) {
    for (const candidate& c : order) taken.push_back(make(c.index));
    return taken;
  }
  for (bool wantPriority : {true, false}) {
    for (const candidate& c : order) {
      if (size(taken) >= limit) break;
      if (c.priority == wantPriority) taken.push_back(make(c.index));
    }
  }
  omitted.push_back(omissionRecord(cut.kind, cut.idKey, count - size(taken)));
  truncated = true;
  return sortMaps(std::move(taken), cut.idKey);
}

// Returns the records that the cut keeps of `targets`, admitted and made
// report-visible: all of them when they fit the limit, else those named by a
// reference first, then the others, each in id order, and the kept ones sorted by
// id again.
Records cutTargets(const sortedTargets& targets, const listCut& cut, const internal::referenceAdmission& admission,
                   Records& omitted, const json::Object& bounds, bool& truncated) {
  const internal::targetDomain& domain = *targets.domain;
  auto make = [&](size_t index) {
    if (domain.isMade(index)) {
      return internal::sanitizeMap(
          internal::admitLocalReferences(domain.made->Make(index - domain.records->size()), admission));
    }
    return internal::sanitizeMap(internal::admitLocalReferences((*domain.records)[index], admission));
  };
  int64_t limit = itemLimit(bounds, cut.limitKey, cut.hardMax);
  if (targets.made != nullptr) return cutCompactTargets(targets, make, cut, limit, omitted, truncated);
  Records taken;
  if (limit >= static_cast<int64_t>(targets.entries.size())) {
    for (const sortedTargets::entry& e : targets.entries) taken.push_back(make(e.index));
    return taken;
  }
  for (bool wantPriority : {true, false}) {
    for (const sortedTargets::entry& e : targets.entries) {
      if (size(taken) >= limit) break;
      if (isPriority(targets, e.id) == wantPriority) taken.push_back(make(e.index));
    }
  }
  omitted.push_back(omissionRecord(cut.kind, cut.idKey, static_cast<int64_t>(targets.entries.size()) - size(taken)));
  truncated = true;
  return sortMaps(std::move(taken), cut.idKey);
}

// Makes the evidenceRefs of a step from its made list: the first `keep` texts that
// admission keeps, report-visible; returns how many it keeps in all.
int64_t makeStepEvidence(json::Object& step, const internal::madeList& made, int64_t keep) {
  json::List refs;
  int64_t n = 0;
  internal::forEachAdmittedMadeReference(made, [&](std::string ref) {
    if (n++ < keep) refs.emplace_back(std::move(ref));
  });
  step["evidenceRefs"] = json::Value(std::move(refs));
  return n;
}

void limitActionPlan(Records& values, std::vector<internal::madeLists>& made, Records& omitted,
                     const json::Object& bounds, bool& truncated) {
  limitList(values, {"actionItem", "stepId", "maxActionItems", hardMaxActionItems}, omitted, bounds, truncated);
  made.resize(values.size());
  std::optional<int64_t> declared = intValue(bounds, "maxActionEvidenceRefs");
  int64_t budget =
      declared && *declared >= 0 && *declared < hardMaxActionEvidenceRefs ? *declared : hardMaxActionEvidenceRefs;
  for (size_t i = 0; i < values.size(); ++i) {
    json::Object& step = values[i];
    if (made[i].evidenceRefs.texts != nullptr) {
      // Only the refs that the budget keeps are made; all are counted.
      int64_t n = makeStepEvidence(step, made[i].evidenceRefs, std::max<int64_t>(budget, 0));
      made[i].evidenceRefs = {};
      if (n > budget) {
        omitted.push_back(omissionRecord("actionEvidenceRefs", "evidenceRefs", n - std::max<int64_t>(budget, 0)));
        truncated = true;
        budget = 0;
      } else {
        budget -= n;
      }
      continue;
    }
    auto it = step.find("evidenceRefs");
    if (it == step.end() || !it->second.IsList()) continue;
    json::List& refs = it->second.AsList();
    int64_t n = static_cast<int64_t>(refs.size());
    if (n > budget) {
      int64_t keep = std::max<int64_t>(budget, 0);
      refs.resize(static_cast<size_t>(keep));
      omitted.push_back(omissionRecord("actionEvidenceRefs", "evidenceRefs", n - keep));
      truncated = true;
      budget = 0;
    } else {
      budget -= n;
    }
  }
}

json::Object overflowRecord(int64_t count) {
  return json::Object{
      {"escalation", "Inspect the source report for omitted overflow details."},
      {"nonClaim", "This omission record summarizes additional omitted envelope records only."},
      {"omissionId", "tessal.agent-envelope.omitted.overflow"},
      {"omittedCount", count},
      {"omittedKind", "omissionRecord"},
      {"reason", "Additional omission records were suppressed to keep the envelope bounded."},
      {"sourceField", "omitted"},
  };
}

// Caps the omission records; the last kept slot then summarises every record it
// displaces, so no suppressed count is lost.
Records limitOmitted(Records values, const json::Object& bounds, bool& truncated) {
  std::optional<int64_t> declared = intValue(bounds, "maxOmittedItems");
  int64_t limit = declared && *declared >= 0 && *declared < hardMaxOmittedItems ? *declared : hardMaxOmittedItems;
  if (limit == 0 && !values.empty()) limit = 1;
  if (limit >= size(values)) return sortMaps(std::move(values), "omissionId");
  Records kept(values.begin(), values.begin() + (limit - 1));
  Records displaced(values.begin() + (limit - 1), values.end());
  kept.push_back(overflowRecord(omittedRecordCount(displaced)));
  truncated = true;
  return sortMaps(std::move(kept), "omissionId");
}

std::vector<std::string> boundViolations(const json::Object& bounds, const envelopeCounts& counts) {
  std::vector<std::string> out;
  for (const boundRow& row : boundRows) {
    int64_t actual = counts.*row.actual;
    std::optional<int64_t> declared = intValue(bounds, row.declared);
    if (declared && actual > *declared) {
      out.push_back(std::string(row.name) + " exceeds declared bound");
    } else if (actual > row.hardMax) {
      out.push_back(std::string(row.name) + " exceeds hard envelope bound");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

json::Object defaultBounds(const Input& input, const internal::preparedLocalReferences& prepared,
                           const sortedTargets& commands, const sortedTargets& contexts,
                           const sortedTargets& receipts) {
  return json::Object{
      {"maxTokenBudget", nullptr},
      {"escalation", "Caller must provide explicit bounds before treating this envelope as token-budgeted guidance."},
      {"fanout", "bounded"},
      {"maxActionItems", size(input.ActionPlan) + static_cast<int64_t>(input.MadeActionPlan.size())},
      {"maxCommandRefs", static_cast<int64_t>(commands.count())},
      {"maxContextRefs", static_cast<int64_t>(contexts.count())},
      {"maxOmittedItems", size(prepared.lists.omitted)},
      {"maxReceiptRefs", static_cast<int64_t>(receipts.count())},
      {"nonClaim",
       "Compatibility bounds declare item counts only; they do not prove tokenizer-specific budget coverage."},
      {"omittedCount", omittedRecordCount(prepared.lists.omitted)},
  };
}

json::Object projectSourceReport(const std::optional<json::Object>& source) {
  json::Object out{
      {"nonClaim",
       "Source report is projected because agent guidance envelopes do not carry full caller-owned report payloads."}};
  for (std::string_view key : {"artifactRef", "reportId", "reportKind", "stableHash", "state"}) {
    const json::Value* v = nullptr;
    if (source) {
      auto it = source->find(key);
      if (it != source->end()) v = &it->second;
    }
    out.emplace(key, v ? *v : json::Value());
  }
  return out;
}

std::string_view stopReason(const json::Object& sourceReport, const json::Object& bounds,
                            const Records& blockedPreconditions, int64_t omittedCount, int64_t violationCount) {
  auto state = sourceReport.find("state");
  bool passed = state != sourceReport.end() && state->second.IsString() && state->second.AsString() == "passed";
  if (!passed || !blockedPreconditions.empty()) {
    return "blocked_precondition";
  }
  auto fanout = bounds.find("fanout");
  bool bounded = fanout != bounds.end() && fanout->second.IsString() && fanout->second.AsString() == "bounded";
  if (!bounded || omittedCount > 0 || violationCount > 0) return wideFanout;
  return "caller_review_required";
}

json::Value memberOrNull(const json::Object& record, std::string_view key) {
  auto it = record.find(key);
  return it == record.end() ? json::Value() : it->second;
}

// Each admitted record is released once its report-visible copy is made.
Records sanitizeAndSort(Records records, std::string_view idKey) {
  Records sanitized;
  sanitized.reserve(records.size());
  for (json::Object& r : records) {
    sanitized.push_back(internal::sanitizeMap(r));
    r = json::Object();
  }
  Records().swap(records);
  return sortMaps(std::move(sanitized), idKey);
}

// sanitizeAndSort for a group whose records may have made lists: `made`, beside
// `records`, is put in the same order.
Records sanitizeAndSortWith(Records records, std::vector<internal::madeLists>& made, std::string_view idKey) {
  Records sanitized;
  sanitized.reserve(records.size());
  for (json::Object& r : records) {
    sanitized.push_back(internal::sanitizeMap(r));
    r = json::Object();
  }
  Records().swap(records);
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(sanitized.size());
  for (size_t i = 0; i < sanitized.size(); ++i) order.emplace_back(internal::stringValue(sanitized[i], idKey), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Records out;
  out.reserve(sanitized.size());
  std::vector<internal::madeLists> madeOut;
  madeOut.reserve(made.size());
  for (const auto& [text, index] : order) {
    out.push_back(std::move(sanitized[index]));
    madeOut.push_back(std::move(made[index]));
  }
  made = std::move(madeOut);
  return out;
}

// Makes the lists of `record` that are still made on demand, keeping the
// references that pruning keeps and counting the others in `removed`.
void makePrunedLists(json::Object& record, internal::madeLists& made, const internal::targetViews& before,
                     const localReferenceTargets& after, int64_t& removed) {
  if (made.evidenceRefs.texts != nullptr) {
    json::List refs;
    internal::forEachAdmittedMadeReference(made.evidenceRefs, [&](std::string ref) {
      if (!before.contains(ref) || after.all.count(ref) > 0) {
        refs.emplace_back(std::move(ref));
      } else {
        ++removed;
      }
    });
    record["evidenceRefs"] = json::Value(std::move(refs));
  }
  if (made.commandIDs.texts != nullptr) {
    json::List ids;
    internal::forEachAdmittedMadeReference(made.commandIDs, [&](std::string ref) {
      if (after.commands.count(ref) > 0) {
        ids.emplace_back(std::move(ref));
      } else {
        ++removed;
      }
    });
    record["commandIds"] = json::Value(std::move(ids));
  }
  made = {};
}

// Returns the blocked preconditions that prepareLocalReferences selected, made,
// admitted and sanitized in their order: sorted by their sanitized ids, ties in
// input order, exactly as sorting all of them stably and cutting would.
Records makeBlockedPreconditions(const Input& input, const internal::preparedLocalReferences& prepared) {
  const Records& given = input.BlockedPreconditions;
  Records out;
  out.reserve(prepared.keptBlocked.size());
  for (size_t index : prepared.keptBlocked) {
    json::Object record = index < given.size()
                              ? internal::admitLocalReferences(given[index], prepared.admission)
                              : internal::admitLocalReferences(
                                    input.MadeBlockedPreconditions.Make(index - given.size()), prepared.admission);
    out.push_back(internal::sanitizeMap(record));
  }
  return out;
}

}  // namespace

json::Value Build(const Input& input) {
  // Admit local references on copies, then make every record report-visible
  // and sort each list by its id.
  // The declared bounds are read first: the cut of the blocked preconditions is
  // selected while their references are admitted. The default bounds declare no
  // limit for them.
  std::optional<json::Object> declaredBounds =
      input.Bounds ? std::optional(internal::sanitizeMap(*input.Bounds)) : std::nullopt;
  const int64_t blockedLimit = declaredBounds
                                   ? itemLimit(*declaredBounds, "maxBlockedPreconditions", hardMaxBlockedPreconditions)
                                   : hardMaxBlockedPreconditions;
  internal::preparedLocalReferences prepared = internal::prepareLocalReferences(input, blockedLimit);
  internal::Groups g;
  std::vector<internal::madeLists>& actionMade = prepared.actionMade;
  std::vector<internal::madeLists>& routeMade = prepared.routeMade;
  g.actionPlan = sanitizeAndSortWith(std::move(prepared.lists.actionPlan), actionMade, "stepId");
  g.clarificationQuestions = sanitizeAndSort(std::move(prepared.lists.clarificationQuestions), "questionId");
  g.routeQuestions = sanitizeAndSortWith(std::move(prepared.lists.routeQuestions), routeMade, "questionId");
  g.omitted = sanitizeAndSort(prepared.lists.omitted, "omissionId");
  // The target lists can run to the input's size while the envelope keeps a few
  // dozen of them: they are sorted as indexes, and only the kept ones are made.
  sortedTargets commands, contexts, receipts;
  sortTargets(prepared.commands, commands);
  sortTargets(prepared.contexts, contexts);
  sortTargets(prepared.receipts, receipts);

  // Bounds.
  json::Object bounds =
      declaredBounds ? std::move(*declaredBounds) : defaultBounds(input, prepared, commands, contexts, receipts);

  // Cut every list to its bound; referenced targets survive first.
  internal::targetViews before{{&commands.ids, &contexts.ids, &receipts.ids},
                               {commands.made, contexts.made, receipts.made}};
  bool truncated = prepared.identityDegraded;
  limitActionPlan(g.actionPlan, actionMade, g.omitted, bounds, truncated);
  // Blocked preconditions can run to many thousands: only the kept ones are made,
  // admitted and sanitized.
  g.blockedPreconditions = makeBlockedPreconditions(input, prepared);
  const int64_t blockedCount = prepared.blockedCount;
  if (blockedLimit < blockedCount) {
    g.omitted.push_back(omissionRecord("blockedPrecondition", "preconditionId", blockedCount - blockedLimit));
    truncated = true;
  }
  limitList(g.clarificationQuestions,
            {"clarificationQuestion", "questionId", "maxClarificationQuestions", hardMaxClarificationQuestions},
            g.omitted, bounds, truncated);
  limitList(g.routeQuestions, {"routeQuestion", "questionId", "maxRouteQuestions", hardMaxRouteQuestions}, g.omitted,
            bounds, truncated);
  routeMade.resize(g.routeQuestions.size());
  auto constGroups = [&g] {
    std::vector<const Records*> out;
    for (Records* list : g.InReferenceOrder()) out.push_back(list);
    return out;
  };
  // A target that any record names is a priority of the cut: the records held so
  // far are read as they are, the target records as they would be made.
  std::array<sortedTargets*, 3> targets = {&commands, &contexts, &receipts};
  for (const Records* list : constGroups()) {
    for (const json::Object& record : *list) markHeldReferences(record, targets);
  }
  for (const std::vector<internal::madeLists>* made : {&actionMade, &routeMade}) {
    for (const internal::madeLists& lists : *made) markMadeReferences(lists, targets);
  }
  for (const sortedTargets* t : targets) {
    for (const sortedTargets::entry& e : t->entries) {
      if (!t->domain->isMade(e.index)) markReferences((*t->domain->records)[e.index], prepared.admission, targets);
    }
  }
  g.commands = cutTargets(commands, {"commandRef", "commandId", "maxCommandRefs", hardMaxCommandRefs},
                          prepared.admission, g.omitted, bounds, truncated);
  g.contextRefs = cutTargets(contexts, {"contextRef", "refId", "maxContextRefs", hardMaxContextRefs},
                             prepared.admission, g.omitted, bounds, truncated);
  g.receiptRefs = cutTargets(receipts, {"receiptRef", "receiptRefId", "maxReceiptRefs", hardMaxReceiptRefs},
                             prepared.admission, g.omitted, bounds, truncated);
  g.omitted = limitOmitted(std::move(g.omitted), bounds, truncated);

  // Prune references whose target the cut removed and check the closure.
  localReferenceTargets after = internal::collectLocalReferenceTargets(g.commands, g.contextRefs, g.receiptRefs);
  int64_t removed = prepared.removedReferenceCount;
  for (auto [list, made] : {std::pair{&g.actionPlan, &actionMade}, std::pair{&g.routeQuestions, &routeMade}}) {
    for (size_t i = 0; i < list->size(); ++i) {
      makePrunedLists((*list)[i], (*made)[i], before, after, removed);
    }
  }
  for (Records* list : g.InReferenceOrder()) {
    *list = internal::pruneDanglingLocalReferences(std::move(*list), before, after, removed);
  }
  bool closurePreserved =
      !prepared.identityDegraded && internal::localReferenceClosurePreserved(before, after, constGroups());
  if (removed > 0) bounds["prunedLocalReferenceCount"] = removed;
  if (closurePreserved) {
    truncated = truncated || removed > 0;
  } else {
    bounds["referenceClosurePreserved"] = false;
    truncated = true;
  }

  // Source report, omission total and bound violations.
  json::Object sourceReport = projectSourceReport(
      input.SourceReport ? std::optional(internal::sanitizeMap(*input.SourceReport)) : std::nullopt);
  int64_t omittedCount = omittedRecordCount(g.omitted);
  bounds["omittedCount"] = omittedCount;
  if (truncated || omittedCount > 0) {
    bounds["fanout"] = wideFanout;
    bounds["truncated"] = true;
  }
  int64_t actionEvidenceRefCount = countNestedRefs(g.actionPlan, "evidenceRefs");
  envelopeCounts counts{actionEvidenceRefCount,
                        size(g.actionPlan),
                        size(g.blockedPreconditions),
                        size(g.clarificationQuestions),
                        size(g.commands),
                        size(g.contextRefs),
                        size(g.omitted),
                        size(g.receiptRefs),
                        size(g.routeQuestions)};
  std::vector<std::string> violations = boundViolations(bounds, counts);
  int64_t violationCount = static_cast<int64_t>(violations.size());
  if (!violations.empty()) {
    bounds["fanout"] = wideFanout;
    bounds["boundsViolationCount"] = violationCount;
    bounds["boundsViolations"] = admit::StringSliceToAny(violations);
  }

  // Cost contract.
  json::Object cost{
      {"affectedRequirementCount", nullptr},
      {"actionEvidenceRefCount", actionEvidenceRefCount},
      {"actionItemCount", counts.ActionItems},
      {"blockedPreconditionCount", counts.BlockedPreconditions},
      {"clarificationQuestionCount", counts.ClarificationQuestions},
      {"commandRefCount", counts.CommandRefs},
      {"escalation", memberOrNull(bounds, "escalation")},
      {"graphQueryCount", 0},
      {"loadedRefCount", counts.ContextRefs},
      {"maxTokenBudget", memberOrNull(bounds, "maxTokenBudget")},
      {"nonClaim",
       "Compatibility cost contracts do not prove tokenizer-specific cost, proof completeness, native witness "
       "execution, receipt freshness, or merge satisfaction."},
      {"omittedEdgeCount", omittedCount},
      {"omittedEdgesCounted", true},
      {"referenceClosurePreserved", closurePreserved},
      {"prunedLocalReferenceCount", removed},
      {"receiptRecordCount", counts.ReceiptRefs},
      {"routeQuestionCount", counts.RouteQuestions},
      {"boundsViolationCount", violationCount},
      {"stopReason", stopReason(sourceReport, bounds, g.blockedPreconditions, omittedCount, violationCount)},
      {"sufficiencyBasis",
       "Compatibility cost contract records declared envelope counts only; caller must inspect the source report "
       "before treating the envelope as sufficient."},
  };

  // Non-claims.
  std::vector<std::string> nonClaims(baseNonClaims.begin(), baseNonClaims.end());
  nonClaims.insert(nonClaims.end(), input.NonClaims.begin(), input.NonClaims.end());
  for (const json::Value& claim : input.NonClaimValues) nonClaims.push_back(claim.AsString());
  for (std::string& text : nonClaims) text = admit::RedactDiagnosticValue(text);

  // The envelope.
  return json::Value(json::Object{
      {"actionPlan", internal::mapsToAny(g.actionPlan)},
      {"blockedPreconditions", internal::mapsToAny(g.blockedPreconditions)},
      {"bounds", std::move(bounds)},
      {"clarificationQuestions", internal::mapsToAny(g.clarificationQuestions)},
      {"commands", internal::mapsToAny(g.commands)},
      {"contextRefs", internal::mapsToAny(g.contextRefs)},
      {"costContract", std::move(cost)},
      {"envelopeId", admit::RedactDiagnosticValue(input.EnvelopeID)},
      {"nonClaims", admit::StringSliceToAny(internal::sortedUnique(std::move(nonClaims)))},
      {"omitted", internal::mapsToAny(g.omitted)},
      {"receiptRefs", internal::mapsToAny(g.receiptRefs)},
      {"routeQuestions", internal::mapsToAny(g.routeQuestions)},
      {"schemaVersion", 1},
      {"sourceReport", std::move(sourceReport)},
  });
}

namespace {

// Merges the caller's non-claims, given as text values, into the envelope's
// own (redacted, sorted and unique) as Build merges them, each value moved in
// rather than its text copied.
void mergeNonClaimValues(json::List& own, json::List&& caller) {
  for (json::Value& claim : caller) {
    std::string redacted = admit::RedactDiagnosticValue(claim.AsString());
    if (redacted != claim.AsString()) claim = json::Value(std::move(redacted));
  }
  const auto less = [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); };
  const auto equal = [](const json::Value& a, const json::Value& b) { return a.AsString() == b.AsString(); };
  if (!std::is_sorted(caller.begin(), caller.end(), less)) std::sort(caller.begin(), caller.end(), less);
  caller.erase(std::unique(caller.begin(), caller.end(), equal), caller.end());
  json::List merged;
  merged.reserve(own.size() + caller.size());
  size_t o = 0;
  size_t c = 0;
  while (o < own.size() || c < caller.size()) {
    if (c == caller.size() || (o < own.size() && own[o].AsString() <= caller[c].AsString())) {
      if (c < caller.size() && own[o].AsString() == caller[c].AsString()) ++c;
      merged.push_back(std::move(own[o++]));
    } else {
      merged.push_back(std::move(caller[c++]));
    }
  }
  json::List().swap(caller);
  own = std::move(merged);
}

}  // namespace

json::Value Build(Input&& input) {
  std::vector<std::string> caller = std::move(input.NonClaims);
  input.NonClaims = {};
  json::List values = std::move(input.NonClaimValues);
  input.NonClaimValues = {};
  json::Value envelope = Build(std::as_const(input));
  if (!values.empty()) {
    values.reserve(values.size() + caller.size());
    for (std::string& text : caller) values.emplace_back(std::move(text));
    std::vector<std::string>().swap(caller);
    mergeNonClaimValues(envelope.AsObject().at("nonClaims").AsList(), std::move(values));
    return envelope;
  }
  if (caller.empty()) return envelope;
  // The envelope holds the base non-claims, redacted, sorted and unique; the
  // caller's join them as Build would have them joined.
  for (std::string& text : caller) text = admit::RedactDiagnosticValue(text);
  caller = internal::sortedUnique(std::move(caller));
  json::List& own = envelope.AsObject().at("nonClaims").AsList();
  json::List merged;
  merged.reserve(own.size() + caller.size());
  size_t o = 0;
  size_t c = 0;
  while (o < own.size() || c < caller.size()) {
    if (c == caller.size() || (o < own.size() && own[o].AsString() <= caller[c])) {
      if (c < caller.size() && own[o].AsString() == caller[c]) ++c;
      merged.push_back(std::move(own[o++]));
    } else {
      merged.emplace_back(std::move(caller[c++]));
    }
  }
  std::vector<std::string>().swap(caller);
  own = std::move(merged);
  return envelope;
}

}  // namespace corvane::agentenvelope
