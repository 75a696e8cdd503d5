// The steps of Build, shared by the files of this package and its tests; not part
// of the package's interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::agentenvelope::internal {

using TextSet = std::set<std::string, std::less<>>;

// ---- Report-visible values and record operations

// Returns a copy of `record` with every key through diagnostic redaction and every
// value sanitised; an "argv" value is sanitised as an argument list. When two keys
// redact to the same text, the value of the key that sorts first is kept.
json::Object sanitizeMap(const json::Object& record);

// Returns the report-visible form of `value`: texts redacted, records through
// sanitizeMap, lists item by item, other scalars unchanged.
json::Value sanitizeValue(const json::Value& value);

// Returns an argument list with each text through structural redaction and every
// other item as the unsupported marker; a value that is no list becomes the marker.
json::Value sanitizeArgvValue(const json::Value& value);

// Returns `records` sorted by the text under `key` (missing or non-text sorts as
// the empty text); the sort is stable.
Records sortMaps(Records records, std::string_view key);

// Returns the texts sorted bytewise without duplicates.
std::vector<std::string> sortedUnique(std::vector<std::string> texts);

// Returns a list of sanitizeMap of each record.
json::List mapsToAny(const Records& records);

// Returns the standard omission record of `count` suppressed values of `kind`
// taken from `sourceField` (a negative count is written as 0).
json::Object omissionRecord(std::string_view kind, std::string_view sourceField, int64_t count);

// Returns the text under `key` of `record`, or the empty text.
std::string stringValue(const json::Object& record, std::string_view key);

// Returns the member of `record` whose value sanitizeMap writes under `key` (the
// first whose redacted key is `key`), or record.end(); `key` is one that redaction
// keeps unchanged.
json::Object::const_iterator sanitizedMember(const json::Object& record, std::string_view key);

// ---- Local references

struct localReferenceTargets {
  TextSet all, commands, contexts, receipts;
};

// Texts held as views, sorted bytewise and without duplicates, for membership
// tests over lists that can run to the input's size.
struct TextViews {
  std::vector<std::string_view> sorted;
  // Sorts `texts` and drops duplicates.
  static TextViews Of(std::vector<std::string_view> texts);
  bool contains(std::string_view text) const { return std::binary_search(sorted.begin(), sorted.end(), text); }
  size_t size() const { return sorted.size(); }
};

// Returns whether `made`, a list whose ids are not held (see targetDomain::
// compact), has a target with the id `text`.
inline bool findsMade(const MadeTargets* made, std::string_view text) {
  return made != nullptr && made->Find(text).has_value();
}

// The target ids of the three target lists before the cut, domain by domain:
// the held ones, and the made lists whose ids are not held.
struct targetViews {
  std::vector<const TextViews*> domains;
  std::vector<const MadeTargets*> made;
  // Whether a target of any domain has the id `text`.
  bool contains(std::string_view text) const {
    return std::any_of(domains.begin(), domains.end(), [&](const TextViews* d) { return d->contains(text); }) ||
           std::any_of(made.begin(), made.end(), [&](const MadeTargets* m) { return findsMade(m, text); });
  }
};

// Texts stored end to end in blocks that never move: a view of a text added
// lives as long as the arena, without a string object per text.
class textArena {
 public:
  std::string_view add(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0, capacity_ = 0;
};

// One reference list still made on demand (see MadeListRecord), with what its
// admission found of each text: whether it stays, and whether redaction leaves
// it unchanged. The later passes over it need neither test again.
struct madeList {
  const MadeTexts* texts = nullptr;  // null: no such list
  std::vector<bool> kept, plain;
};

// The lists of one record of a group that are still made on demand; both
// without texts for a record given whole.
struct madeLists {
  madeList evidenceRefs, commandIDs;
};

// The eight lists of an envelope, in the order in which references are visited.
struct Groups {
  Records actionPlan, blockedPreconditions, clarificationQuestions, routeQuestions, omitted, commands, contextRefs,
      receiptRefs;
  std::vector<Records*> InReferenceOrder() {
    return {&actionPlan,  &blockedPreconditions, &clarificationQuestions, &routeQuestions, &omitted, &commands,
            &contextRefs, &receiptRefs};
  }
};

// What the references of every record are admitted against; views into the
// input's records.
struct referenceAdmission {
  TextViews commandTargets;                   // the command ids that survived identity admission
  const MadeTargets* madeCommands = nullptr;  // the made commands, when their ids are not held
  TextViews rejected;                         // text ids of targets dropped as unsafe
  TextViews ambiguous;                        // ids shared by two targets
  // Whether a command target that survived identity admission has the id `id`.
  bool namesCommand(std::string_view id) const { return commandTargets.contains(id) || findsMade(madeCommands, id); }
};

// One target list of the input (commands, context or receipt references): the
// records whose identity survived admission, as indexes in input order, the
// made ones (see MadeTargets) after the given ones. Only the records that the
// cut keeps are ever copied or made.
//
// A made list with a Find whose ids are all unique, lossless (as identities
// and as outside references), unchanged by redaction and named by no other
// target is `compact`: every made target survives, and neither their indexes
// nor their ids are held (`survivors` holds the given records only); an id is
// made again where it is compared and looked up by Find, and a reference that
// names one is kept without testing it again.
struct targetDomain {
  const Records* records = nullptr;
  std::string_view idKey;
  const MadeTargets* made = nullptr;  // null for the receipt references
  std::vector<std::string_view> madeIDs;
  std::vector<size_t> survivors;
  bool compact = false;
  bool isMade(size_t index) const { return index >= records->size(); }
  // The made list when it is compact, else null.
  const MadeTargets* compactMade() const { return compact ? made : nullptr; }
  // The id of a survivor.
  std::string_view id(size_t index) const {
    return isMade(index) ? madeIDs[index - records->size()] : (*records)[index].at(idKey).AsString();
  }
};

struct preparedLocalReferences {
  // Copies of the input's lists with their references admitted, except the target
  // lists and the blocked preconditions, which stay empty: Build admits only the
  // ones that it keeps.
  Groups lists;
  // Beside lists.actionPlan and lists.routeQuestions, record by record: the lists
  // still made on demand.
  std::vector<madeLists> actionMade, routeMade;
  targetDomain commands, contexts, receipts;
  textArena madeIDText;  // the ids of the made targets
  referenceAdmission admission;
  // The blocked preconditions that the cut keeps, in their order (by sanitized id,
  // ties in input order), as indexes into the input's records followed by the made
  // ones; and how many there are in all.
  std::vector<size_t> keptBlocked;
  int64_t blockedCount = 0;
  int64_t removedReferenceCount = 0;
  bool identityDegraded = false;
};

// Returns true when `value` is text that rule-id admission accepts unchanged.
bool losslessLocalIdentity(const json::Value& value);

// Returns true when `text` is non-empty and structural redaction keeps it.
bool losslessExternalReference(std::string_view text);

// Returns the input's lists with unsafe and ambiguous target identities dropped and
// every record's references admitted or counted (the target lists and blocked
// preconditions only counted, and the first `blockedLimit` blocked preconditions by
// sanitized id selected), with the count of removed references and whether any
// identity problem was found.
preparedLocalReferences prepareLocalReferences(const Input& input, int64_t blockedLimit);

// Returns a copy of `record` with its evidenceRefs and commandIds admitted as
// prepareLocalReferences admits them.
json::Object admitLocalReferences(const json::Object& record, const referenceAdmission& admission);

// Calls `visit` with each text of the list that sanitizeMap(admitLocalReferences(
// record, admission)) holds under `key`, without building that record.
void forEachSanitizedReference(const json::Object& record, std::string_view key, const referenceAdmission& admission,
                               const std::function<void(std::string_view)>& visit);

// Returns the non-empty ids of the three target lists, by domain and in all.
localReferenceTargets collectLocalReferenceTargets(const Records& commands, const Records& contexts,
                                                   const Records& receipts);

// Calls `visit` with each text of `list` that admission keeps, made
// report-visible, in order.
void forEachAdmittedMadeReference(const madeList& list, const std::function<void(std::string)>& visit);

// Returns copies of `records` without references to targets that the cut removed,
// and adds the number of removed references to `removed`.
Records pruneDanglingLocalReferences(Records records, const targetViews& before, const localReferenceTargets& after,
                                     int64_t& removed);

// Returns true when no record of `groups` names a target that the cut removed.
bool localReferenceClosurePreserved(const targetViews& before, const localReferenceTargets& after,
                                    const std::vector<const Records*>& groups);

}  // namespace corvane::agentenvelope::internal
