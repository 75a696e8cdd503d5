// Admission of the input: the package's own list and value readers and the
// fixed order in which the fields are read.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/receiptproduceradmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/proofvocab/proofvocab.h"

namespace corvane::receiptproduceradmission {
namespace {

// The vector fixes the order in which a refusal lists the permitted levels and the set answers
// membership. Both must hold the same names, or a message could offer a value that is refused. The
// receipt statuses below are paired in the same way.
const std::vector<std::string> admissionLevels = proofvocab::MergeSatisfactionClasses();
const std::set<std::string> admissionLevelSet = proofvocab::MergeSatisfactionClassSet();
const std::vector<std::string> receiptStatuses = proofvocab::ReceiptStatuses();
const std::set<std::string> receiptStatusSet = proofvocab::ReceiptStatusSet();

// The key tables are kept in ascending byte order, which puts "receiptKinds" before "receipts"
// because 'K' sorts below 's'. A field added to a reader has to be added to its table as well.
constexpr std::string_view kInputKeys[] = {"environmentClasses", "nonClaims", "policyId",     "producers",
                                           "receiptKinds",       "receipts",  "schemaVersion"};
constexpr std::string_view kProducerKeys[] = {"admissionLevel", "environmentClasses", "evidenceRefs", "nonClaim",
                                              "owner",          "producerId",         "receiptKinds"};
constexpr std::string_view kReceiptKeys[] = {
    "artifactRefs", "environmentClass",         "evidenceRef", "nonClaim",  "producerId", "provenanceRef", "receiptId",
    "receiptKind",  "satisfiesMergeObligation", "status",      "subjectRef"};

using itemReader = std::function<std::string(const json::Value&, std::string_view)>;

// Prefixes a field with the package's context, so "receipt.status" becomes "receipt producer
// admission receipt.status". The callees take a view of the temporary string, which lives until
// the call's full expression ends.
std::string ctx(std::string_view field) { return "receipt producer admission " + std::string(field); }

// Checks the order and leaves it alone: the caller must supply a sorted list. Demanding that each
// item be strictly below the next catches disorder and repeats in one pass, so {"a", "c", "b"}
// fails at index 2 and {"a", "a"} at index 1. The binary searches made later rely on this order.
template <typename Text>
std::vector<Text> preserveSortedUnique(std::vector<Text> items, std::string_view context, bool allowEmpty) {
  if (items.empty() && !allowEmpty) errors::Fail("%s must be non-empty", {context});
  for (size_t i = 1; i < items.size(); ++i) {
    if (!(items[i - 1] < items[i])) errors::Fail("%s must be sorted and unique", {context});
  }
  return items;
}

// Reads all items before their order is looked at, so a malformed item is reported ahead of a
// misplaced one. Order and uniqueness are judged on the texts that `read` returns, not on the raw
// input.
std::vector<std::string> sortedMapped(const json::Value& raw, std::string_view context, bool allowEmpty,
                                      const itemReader& read) {
  if (!raw.IsList()) errors::Fail("%s must be a sorted unique string array", {context});
  std::vector<std::string> items;
  items.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) items.push_back(read(item, context));
  return preserveSortedUnique(std::move(items), context, allowEmpty);
}

// Returns the sorted unique rule ids of `raw` as views into it, with
// admit::RuleID's refusals.
std::vector<std::string_view> sortedRuleIDs(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (!raw.IsList()) errors::Fail("%s must be a sorted unique string array", {context});
  std::vector<std::string_view> items;
  items.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    // RuleID makes the refusal of an item IsRuleID does not accept.
    if (!item.IsString() || !admit::IsRuleID(item.AsString())) admit::RuleID(item, context);
    // The view refers to the string held by the document, so the document has to outlive the list
    // and stay unchanged meanwhile.
    items.push_back(item.AsString());
  }
  return preserveSortedUnique(std::move(items), context, allowEmpty);
}

// Null is an admitted answer here and yields no path. Whether the path was needed is decided when
// the receipts are judged, where a merge-obligation claim without it becomes a failure.
std::optional<std::string> optionalPathField(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  return admit::RepoPathText(raw, context);
}

std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedMapped(raw, context, allowEmpty, admit::RepoPathText);
}

// The form of the id is checked first, so a malformed id is refused as such and not as an
// undeclared one. `vocabulary` must be sorted, because the lookup is a binary search.
std::string vocabularyValue(const json::Value& raw, const std::vector<std::string_view>& vocabulary,
                            std::string_view context) {
  std::string id = admit::RuleID(raw, context);
  if (!sortedContains(vocabulary, id)) errors::Fail("%s must reference declared vocabulary value", {context});
  return id;
}

// Collects every undeclared item before refusing, so one message names them all: {"k1", "k3",
// "k9"} against the vocabulary {"k1"} ends in "k3, k9". An empty list passes.
void subset(const std::vector<std::string_view>& items, const std::vector<std::string_view>& vocabulary,
            std::string_view context) {
  std::string outside;
  for (std::string_view item : items) {
    if (sortedContains(vocabulary, item)) continue;
    if (!outside.empty()) outside += ", ";
    outside += item;
  }
  if (!outside.empty()) errors::Fail("%s must reference declared vocabulary values: %s", {context, outside});
}

// Compares neighbours only, so the list must already be sorted by the same key; otherwise equal
// keys that lie apart would be missed.
template <typename T, typename Key>
void assertUnique(const std::vector<T>& sorted, Key key, std::string_view context) {
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (key(sorted[i - 1]) == key(sorted[i])) errors::Fail("%s must be unique", {context});
  }
}

// A value that is not a string and an unknown string get the same refusal, which lists the
// permitted values in the order of `ordered`.
std::string enumValue(const json::Value& raw, const std::set<std::string>& members,
                      const std::vector<std::string>& ordered, std::string_view context) {
  if (raw.IsString() && members.count(raw.AsString()) != 0) return raw.AsString();
  std::string list;
  for (const std::string& m : ordered) list += (list.empty() ? "" : ", ") + m;
  errors::Fail("%s must be one of: %s", {context, list});
}

std::string textItem(const json::Value& raw, std::string_view context) { return admit::NonEmptyText(raw, context); }

// The order of the reads decides which of several faults is reported: a bad owner wins over a bad
// admissionLevel. The two vocabularies must have been admitted before, since the lists are checked
// against them.
producer admitProducer(const json::Object& in, const std::vector<std::string_view>& kinds,
                       const std::vector<std::string_view>& classes) {
  admit::KnownKeys(in, kProducerKeys, ctx("producer"));
  producer p;
  p.ProducerID = admit::RuleID(admit::Member(in, "producerId"), ctx("producer.producerId"));
  p.Owner = admit::NonEmptyText(admit::Member(in, "owner"), ctx("producer.owner"));
  p.AdmissionLevel = enumValue(admit::Member(in, "admissionLevel"), admissionLevelSet, admissionLevels,
                               ctx("producer.admissionLevel"));
  // An empty list is admitted and means that the producer covers no kind, so each receipt naming
  // this producer later fails on its kind.
  p.ReceiptKinds = sortedRuleIDs(admit::Member(in, "receiptKinds"), ctx("producer.receiptKinds"), true);
  subset(p.ReceiptKinds, kinds, ctx("producer.receiptKinds"));
  p.EnvironmentClasses =
      sortedRuleIDs(admit::Member(in, "environmentClasses"), ctx("producer.environmentClasses"), true);
  subset(p.EnvironmentClasses, classes, ctx("producer.environmentClasses"));
  p.EvidenceRefs = sortedPaths(admit::Member(in, "evidenceRefs"), ctx("producer.evidenceRefs"), true);
  p.NonClaim = admit::NonEmptyText(admit::Member(in, "nonClaim"), ctx("producer.nonClaim"));
  return p;
}

// satisfiesMergeObligation is read first, so its refusal comes ahead of one for a bad receiptId.
receipt admitReceipt(const json::Object& in, const std::vector<std::string_view>& kinds,
                     const std::vector<std::string_view>& classes) {
  admit::KnownKeys(in, kReceiptKeys, ctx("receipt"));
  receipt r;
  r.SatisfiesMergeObligation =
      admit::Bool(admit::Member(in, "satisfiesMergeObligation"), ctx("receipt.satisfiesMergeObligation"));
  r.ReceiptID = admit::RuleID(admit::Member(in, "receiptId"), ctx("receipt.receiptId"));
  // Only the form of the id is checked. A producer that is not declared does not refuse the input;
  // it becomes a failure in the report.
  r.ProducerID = admit::RuleID(admit::Member(in, "producerId"), ctx("receipt.producerId"));
  // A kind outside the declared vocabulary refuses the whole input, while a declared kind that the
  // producer does not list is reported as a failure of this receipt. The environment class is
  // treated likewise.
  r.ReceiptKind = vocabularyValue(admit::Member(in, "receiptKind"), kinds, ctx("receipt.receiptKind"));
  r.EnvironmentClass = vocabularyValue(admit::Member(in, "environmentClass"), classes, ctx("receipt.environmentClass"));
  r.Status = enumValue(admit::Member(in, "status"), receiptStatusSet, receiptStatuses, ctx("receipt.status"));
  r.SubjectRef = admit::RuleID(admit::Member(in, "subjectRef"), ctx("receipt.subjectRef"));
  r.EvidenceRef = admit::RepoPathText(admit::Member(in, "evidenceRef"), ctx("receipt.evidenceRef"));
  r.ProvenanceRef = optionalPathField(admit::Member(in, "provenanceRef"), ctx("receipt.provenanceRef"));
  r.ArtifactRefs = sortedPaths(admit::Member(in, "artifactRefs"), ctx("receipt.artifactRefs"), true);
  r.NonClaim = admit::NonEmptyText(admit::Member(in, "nonClaim"), ctx("receipt.nonClaim"));
  return r;
}

}  // namespace

// Exact, case-sensitive lookup by binary search; on a list that is not in ascending order the
// answer would be meaningless.
bool sortedContains(const std::vector<std::string_view>& sorted, std::string_view text) {
  return std::binary_search(sorted.begin(), sorted.end(), text);
}

// Throws at the first refusal. The rule id lists in the result are views into `raw`, which must
// therefore stay alive and unchanged as long as the result is used.
admittedInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("receipt producer admission input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, ctx("input"));
  admit::SchemaVersion(in, 1, "receipt producer admission", admit::VersionForm::numberText);
  admittedInput a;
  // The vocabularies come first because producers and receipts are checked against them. They may
  // be empty, but then any receipt is refused, as its kind cannot be a declared one.
  a.ReceiptKinds = sortedRuleIDs(admit::Member(in, "receiptKinds"), ctx("receiptKinds"), true);
  a.EnvironmentClasses = sortedRuleIDs(admit::Member(in, "environmentClasses"), ctx("environmentClasses"), true);

  const json::List& producers = admit::ObjectArray(admit::Member(in, "producers"), ctx("producers"));
  a.Producers.reserve(producers.size());
  for (const json::Value& p : producers)
    a.Producers.push_back(admitProducer(p.AsObject(), a.ReceiptKinds, a.EnvironmentClasses));
  // Producers may be given in any order, unlike the string lists. Sorting them serves the
  // neighbour comparison below and the later lookup by id.
  std::stable_sort(a.Producers.begin(), a.Producers.end(),
                   [](const producer& x, const producer& y) { return x.ProducerID < y.ProducerID; });

  const json::List& receipts = admit::ObjectArray(admit::Member(in, "receipts"), ctx("receipts"));
  a.Receipts.reserve(receipts.size());
  for (const json::Value& r : receipts)
    a.Receipts.push_back(admitReceipt(r.AsObject(), a.ReceiptKinds, a.EnvironmentClasses));
  std::stable_sort(a.Receipts.begin(), a.Receipts.end(),
                   [](const receipt& x, const receipt& y) { return x.ReceiptID < y.ReceiptID; });

  // Repeated ids are looked for after both lists have been read, so a malformed receipt is
  // reported ahead of a repeated producer id.
  assertUnique(
      a.Producers, [](const producer& p) -> const std::string& { return p.ProducerID; }, ctx("producer ids"));
  assertUnique(
      a.Receipts, [](const receipt& r) -> const std::string& { return r.ReceiptID; }, ctx("receipt ids"));
  a.PolicyID = admit::RuleID(admit::Member(in, "policyId"), ctx("policyId"));
  // At least one text is required, and the caller has to sort the list; the report merges it with
  // the boundary sentences on that basis.
  a.NonClaims = sortedMapped(admit::Member(in, "nonClaims"), ctx("nonClaims"), false, textItem);
  return a;
}

}  // namespace corvane::receiptproduceradmission
