// Admission of the policy change description, the self-proof checks and the report.
#include "internal/command/producerpolicyselfproof/producerpolicyselfproof.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"

namespace corvane::producerpolicyselfproof {
namespace {

// Admits a producer policy change and checks that no receipt claiming to satisfy a merge
// obligation relies on a producer tuple which that same change raises to merge_satisfying.
// admitInput turns the JSON into typed records and stops through errors::Fail at the first
// malformed part. Build then compares the well-formed facts, collects contradictions as failures
// and reports them all with exit code 1. Changes and receipts meet in an eight-field tuple that
// admissionTuple and receiptTuple must lay out alike. Two lists are moved out of the document
// during admission, after which Build releases it.
const std::vector<std::string> changeKinds = {"add_producer", "expand_environment_class", "expand_receipt_kind",
                                              "promote_to_merge_satisfying"};
// The set answers lookups, while the vector keeps the order shown in error messages. It is filled
// from changeKinds, which must stay defined above it: objects at this level are initialised in the
// order of their definitions.
const std::set<std::string> changeKindSet(changeKinds.begin(), changeKinds.end());
// The levels come from the shared vocabulary, but Build compares against the literal
// merge_satisfying. If the vocabulary spelled it otherwise, enumeration would refuse that literal
// and no tuple could count as newly admitted.
const std::vector<std::string> admissionLevels = proofvocab::MergeSatisfactionClasses();
const std::set<std::string> admissionLevelSet = proofvocab::MergeSatisfactionClassSet();
const std::vector<std::string> receiptStatuses = proofvocab::ReceiptStatuses();
const std::set<std::string> receiptStatusSet = proofvocab::ReceiptStatusSet();

// Fixed statements that Build merges with the document's own non-claims, so they appear in the
// record even when the document supplies none.
constexpr std::string_view kBoundaryNonClaims[] = {
    "Producer policy self-proof guard does not approve merge, release, rollout, or migration exceptions.",
    "Producer policy self-proof guard does not authenticate producers.",
    "Producer policy self-proof guard does not compute receipt freshness.",
    "Producer policy self-proof guard does not execute commands or inspect CI state.",
    "Producer policy self-proof guard does not verify policy digest provenance.",
};

// Each of these names is also read in admitInput, schemaVersion through admit::SchemaVersion. A
// new top-level member needs an entry here and a read there.
constexpr std::string_view kInputKeys[] = {"admissionChanges",
                                           "baselinePolicyDigest",
                                           "guardId",
                                           "mergeObligationReceiptRefs",
                                           "nonClaimRefs",
                                           "nonClaims",
                                           "policyChangeDigest",
                                           "policyChangeId",
                                           "policyId",
                                           "policyOwner",
                                           "policySurfaceRefs",
                                           "proposedPolicyDigest",
                                           "schemaVersion"};
constexpr std::string_view kChangeKeys[] = {"artifactRetentionRuleRef",
                                            "changeId",
                                            "changeKind",
                                            "environmentClass",
                                            "evidenceRefs",
                                            "fromAdmissionLevel",
                                            "nonClaim",
                                            "nonClaimRefs",
                                            "producerClass",
                                            "producerId",
                                            "proofClass",
                                            "provenanceRuleRef",
                                            "receiptKind",
                                            "toAdmissionLevel"};
constexpr std::string_view kReceiptKeys[] = {
    "artifactRetentionRuleRef", "environmentClass",     "evidenceRef", "nonClaim",    "nonClaimRefs",
    "producerAdmissionClass",   "producerClass",        "producerId",  "proofClass",  "proofReceiptDigest",
    "proofReceiptRef",          "provenanceRuleRef",    "receiptId",   "receiptKind", "receiptStatus",
    "satisfiesMergeObligation", "usedForPolicyChangeId"};

// The eight texts of a producer tuple, compared field by field. Joined with "|"
// they only label a tuple in messages: the fields may hold "|" themselves, so
// two different tuples can share a joined label.
using producerTuple = std::array<std::string, 8>;

// One declared change to a producer's admission. Seven of the identifying fields together with
// ToAdmissionLevel form the tuple compared with receipts. The record shows changes through counts
// and failure texts, not entry by entry.
struct admissionChange {
  std::string ArtifactRetentionRuleRef;
  std::string ChangeID;
  std::string ChangeKind;
  std::string EnvironmentClass;
  std::vector<std::string> EvidenceRefs;
  // Empty means the document said null, that is, no earlier level. A missing key is refused during
  // admission and never ends up here.
  std::optional<std::string> FromAdmissionLevel;
  std::string NonClaim;
  std::vector<std::string> NonClaimRefs;
  std::string ProducerClass;
  std::string ProducerID;
  std::string ProofClass;
  std::string ProvenanceRuleRef;
  std::string ReceiptKind;
  std::string ToAdmissionLevel;
};

// A receipt offered for the policy change. ProducerAdmissionClass is the counterpart of a change's
// ToAdmissionLevel when the tuples are compared.
struct receiptRef {
  std::string ArtifactRetentionRuleRef;
  std::string EnvironmentClass;
  std::string EvidenceRef;
  std::string NonClaim;
  std::vector<std::string> NonClaimRefs;
  std::string ProducerAdmissionClass;
  std::string ProducerClass;
  std::string ProducerID;
  std::string ProofClass;
  std::string ProofReceiptDigest;
  std::string ProofReceiptRef;
  std::string ProvenanceRuleRef;
  std::string ReceiptID;
  std::string ReceiptKind;
  std::string ReceiptStatus;
  // When false, the receipt must still be well formed, but Build leaves it out of the counts and
  // checks.
  bool SatisfiesMergeObligation = false;
  std::string UsedForPolicyChangeID;
};

// Once admitInput returns, the changes and the receipts are each in ascending id order with no id
// twice, so the report does not depend on the order of entries in the document.
struct admittedInput {
  std::vector<admissionChange> AdmissionChanges;
  std::string BaselinePolicyDigest;
  std::string GuardID;
  std::vector<receiptRef> MergeObligationReceiptRefs;
  std::vector<std::string> NonClaimRefs;
  json::List NonClaims;  // the document's own values, taken out of it
  std::string PolicyChangeDigest;
  std::string PolicyChangeID;
  std::string PolicyID;
  std::string PolicyOwner;
  json::List PolicySurfaceRefs;  // the document's own values, taken out of it
  std::string ProposedPolicyDigest;
};

using elementReader = std::function<std::string(const json::Value&, std::string_view)>;

// Returns a new string, for example "producer policy self-proof guardId" for guardId. Passed as a
// temporary it lives to the end of the full statement, long enough for the checks it is handed to.
std::string ctx(std::string_view field) { return "producer policy self-proof " + std::string(field); }

// Uppercase digits are refused, so a digest has one spelling and Build can compare two digests as
// plain text.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::string digestRef(const json::Value& raw, std::string_view context) {
  constexpr std::string_view prefix = "sha256:";
  // The length test, 7 + 64 = 71 characters, comes before the prefix and digit tests.
  // Short-circuiting thus keeps begin() + 7 inside the string and AsString away from non-strings.
  const bool ok = raw.IsString() && raw.AsString().size() == prefix.size() + 64 && raw.AsString().starts_with(prefix) &&
                  std::all_of(raw.AsString().begin() + prefix.size(), raw.AsString().end(), isHex);
  // Fail does not return, so the line below is reached only with a valid string.
  if (!ok) errors::Fail("%s must be sha256:<64 lowercase hex>", {context});
  return raw.AsString();
}

// This and nonEmptyText give the admit functions the plain two-argument form that sortedList and
// takeSortedList accept as a reader.
std::string ruleID(const json::Value& raw, std::string_view context) { return admit::RuleID(raw, context); }
std::string nonEmptyText(const json::Value& raw, std::string_view context) { return admit::NonEmptyText(raw, context); }

// Refuses an unsorted list instead of sorting it, so the document itself must be in canonical
// order. Elements are read first, so a malformed element is reported before an empty list or a
// wrong order.
std::vector<std::string> sortedList(const json::Value& raw, std::string_view context, bool allowEmpty,
                                    const elementReader& read) {
  if (!raw.IsList()) errors::Fail("%s must be a sorted unique string array", {context});
  std::vector<std::string> items;
  items.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) items.push_back(read(item, context));
  if (items.empty() && !allowEmpty) errors::Fail("%s must be non-empty", {context});
  // Strict less-than between neighbours catches disorder and duplicates in one pass: a, b, b fails
  // at i = 2 because b is not less than b. Lists of zero or one element have no pair to compare.
  for (size_t i = 1; i < items.size(); ++i) {
    if (!(items[i - 1] < items[i])) errors::Fail("%s must be sorted and unique", {context});
  }
  return items;
}

// sortedList's checks over the member `key` of `object`, which is taken out of
// the document with its texts.
json::List takeSortedList(json::Object& object, std::string_view key, std::string_view context, bool allowEmpty,
                          std::string (*read)(const json::Value&, std::string_view)) {
  // The messages repeat those of sortedList, so a document gets the same wording whichever way a
  // list is read. Because the texts leave the object, the member must not be read from it again.
  return admit::TakeTextList(object, key, context,
                             {.notList = "%s must be a sorted unique string array",
                              .item = read,
                              .allowEmpty = allowEmpty,
                              .order = admit::ListOrder::givenSortedUnique,
                              .duplicate = "%s must be sorted and unique"});
}

// Being noreturn lets enumeration and optionalAdmissionLevel end in this call without a return
// value.
[[noreturn]] void failEnum(const std::vector<std::string>& ordered, std::string_view context) {
  std::string list;
  // The separator depends on whether anything was written yet, so commas stand only between names.
  for (const std::string& m : ordered) list += (list.empty() ? "" : ", ") + m;
  errors::Fail("%s must be one of: %s", {context, list});
}

// Both collections must hold the same names: members decides, ordered is only printed. A value
// that is not a string gets the same message as an unknown name.
std::string enumeration(const json::Value& raw, const std::set<std::string>& members,
                        const std::vector<std::string>& ordered, std::string_view context) {
  if (raw.IsString() && members.count(raw.AsString()) != 0) return raw.AsString();
  failEnum(ordered, context);
}

std::optional<std::string> optionalAdmissionLevel(const json::Object& in, std::string_view key,
                                                  std::string_view context) {
  // Uses find to tell a missing key from an explicit null: missing fails, null gives an empty
  // result, and anything else must be a known level.
  auto it = in.find(key);
  if (it == in.end()) failEnum(admissionLevels, context);
  if (it->second.IsNull()) return std::nullopt;
  return enumeration(it->second, admissionLevelSet, admissionLevels, context);
}

// Fields are checked in the order written and the first bad one ends admission, so with several
// faults this order decides which message the user sees.
admissionChange admitAdmissionChange(const json::Object& in) {
  admit::KnownKeys(in, kChangeKeys, ctx("admission change"));
  // Builds the full field name for messages, for example "producer policy self-proof
  // admissionChange.changeId".
  auto f = [](std::string_view key) { return ctx("admissionChange." + std::string(key)); };
  auto m = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  admissionChange c;
  c.ChangeID = ruleID(m("changeId"), f("changeId"));
  c.ChangeKind = enumeration(m("changeKind"), changeKindSet, changeKinds, f("changeKind"));
  c.ProducerID = ruleID(m("producerId"), f("producerId"));
  c.ProducerClass = ruleID(m("producerClass"), f("producerClass"));
  c.ProofClass = ruleID(m("proofClass"), f("proofClass"));
  c.ReceiptKind = ruleID(m("receiptKind"), f("receiptKind"));
  c.EnvironmentClass = ruleID(m("environmentClass"), f("environmentClass"));
  c.ProvenanceRuleRef = admit::RepoPathText(m("provenanceRuleRef"), f("provenanceRuleRef"));
  c.ArtifactRetentionRuleRef = admit::RepoPathText(m("artifactRetentionRuleRef"), f("artifactRetentionRuleRef"));
  c.FromAdmissionLevel = optionalAdmissionLevel(in, "fromAdmissionLevel", f("fromAdmissionLevel"));
  c.ToAdmissionLevel = enumeration(m("toAdmissionLevel"), admissionLevelSet, admissionLevels, f("toAdmissionLevel"));
  // A change must cite at least one piece of evidence, while the list of non-claim references on
  // the next line may be empty.
  c.EvidenceRefs = sortedList(m("evidenceRefs"), f("evidenceRefs"), false, admit::RepoPathText);
  c.NonClaimRefs = sortedList(m("nonClaimRefs"), f("nonClaimRefs"), true, ruleID);
  c.NonClaim = nonEmptyText(m("nonClaim"), f("nonClaim"));
  return c;
}

// Follows the same pattern as admitAdmissionChange, but first ties the receipt to the policy
// change, which is why the caller has to know the change id beforehand.
receiptRef admitReceiptRef(const json::Object& in, const std::string& policyChangeID) {
  admit::KnownKeys(in, kReceiptKeys, ctx("receipt ref"));
  auto f = [](std::string_view key) { return ctx("receipt." + std::string(key)); };
  auto m = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  receiptRef r;
  r.UsedForPolicyChangeID = ruleID(m("usedForPolicyChangeId"), f("usedForPolicyChangeId"));
  // A mismatch ends the whole admission and is not collected as a failure: with policyChangeId p1,
  // a single receipt naming p2 means no report at all.
  if (r.UsedForPolicyChangeID != policyChangeID) {
    errors::Fail("producer policy self-proof receipt.usedForPolicyChangeId must match policyChangeId");
  }
  r.SatisfiesMergeObligation = admit::Bool(m("satisfiesMergeObligation"), f("satisfiesMergeObligation"));
  r.ReceiptID = ruleID(m("receiptId"), f("receiptId"));
  r.ProducerID = ruleID(m("producerId"), f("producerId"));
  r.ProducerClass = ruleID(m("producerClass"), f("producerClass"));
  r.ProofClass = ruleID(m("proofClass"), f("proofClass"));
  r.ReceiptKind = ruleID(m("receiptKind"), f("receiptKind"));
  r.EnvironmentClass = ruleID(m("environmentClass"), f("environmentClass"));
  r.ProvenanceRuleRef = admit::RepoPathText(m("provenanceRuleRef"), f("provenanceRuleRef"));
  r.ArtifactRetentionRuleRef = admit::RepoPathText(m("artifactRetentionRuleRef"), f("artifactRetentionRuleRef"));
  r.ProducerAdmissionClass =
      enumeration(m("producerAdmissionClass"), admissionLevelSet, admissionLevels, f("producerAdmissionClass"));
  r.ReceiptStatus = enumeration(m("receiptStatus"), receiptStatusSet, receiptStatuses, f("receiptStatus"));
  r.ProofReceiptRef = admit::RepoPathText(m("proofReceiptRef"), f("proofReceiptRef"));
  r.ProofReceiptDigest = digestRef(m("proofReceiptDigest"), f("proofReceiptDigest"));
  r.EvidenceRef = admit::RepoPathText(m("evidenceRef"), f("evidenceRef"));
  r.NonClaimRefs = sortedList(m("nonClaimRefs"), f("nonClaimRefs"), true, ruleID);
  r.NonClaim = nonEmptyText(m("nonClaim"), f("nonClaim"));
  return r;
}

// Compares neighbours only, so the vector must already be sorted by the same key. Unsorted ids a,
// c, a would pass, since neither pair is equal; sorted as a, a, c they are caught at the first
// pair.
template <typename T>
void assertUnique(const std::vector<T>& sorted, std::string T::*key, std::string_view context) {
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i - 1].*key == sorted[i].*key) errors::Fail("%s must be unique", {context});
  }
}

// Takes the document by non-const reference because policySurfaceRefs and nonClaims are moved out
// of it. The caller should treat it as used up afterwards.
admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("producer policy self-proof input must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, ctx("input"));
  admit::SchemaVersion(in, 1, "producer policy self-proof", admit::VersionForm::numberText);
  admittedInput a;
  auto m = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  // Read ahead of the other fields because admitReceiptRef compares each receipt against it.
  a.PolicyChangeID = ruleID(m("policyChangeId"), ctx("policyChangeId"));
  for (const json::Value& c : admit::ObjectArray(m("admissionChanges"), ctx("admissionChanges"))) {
    a.AdmissionChanges.push_back(admitAdmissionChange(c.AsObject()));
  }
  // Sorting by id fixes the order of the report's entries and is what assertUnique below relies
  // on. Ties need no further rule, since equal ids are refused.
  std::stable_sort(a.AdmissionChanges.begin(), a.AdmissionChanges.end(),
                   [](const admissionChange& x, const admissionChange& y) { return x.ChangeID < y.ChangeID; });
  for (const json::Value& r : admit::ObjectArray(m("mergeObligationReceiptRefs"), ctx("mergeObligationReceiptRefs"))) {
    a.MergeObligationReceiptRefs.push_back(admitReceiptRef(r.AsObject(), a.PolicyChangeID));
  }
  std::stable_sort(a.MergeObligationReceiptRefs.begin(), a.MergeObligationReceiptRefs.end(),
                   [](const receiptRef& x, const receiptRef& y) { return x.ReceiptID < y.ReceiptID; });
  assertUnique(a.AdmissionChanges, &admissionChange::ChangeID, ctx("admission change ids"));
  assertUnique(a.MergeObligationReceiptRefs, &receiptRef::ReceiptID, ctx("receipt ids"));
  a.GuardID = ruleID(m("guardId"), ctx("guardId"));
  a.PolicyID = ruleID(m("policyId"), ctx("policyId"));
  // At least one policy surface is required. From here on this member must not be read through m,
  // as its texts now belong to the result.
  a.PolicySurfaceRefs = takeSortedList(in, "policySurfaceRefs", ctx("policySurfaceRefs"), false, admit::RepoPathText);
  a.PolicyOwner = nonEmptyText(m("policyOwner"), ctx("policyOwner"));
  a.BaselinePolicyDigest = digestRef(m("baselinePolicyDigest"), ctx("baselinePolicyDigest"));
  a.ProposedPolicyDigest = digestRef(m("proposedPolicyDigest"), ctx("proposedPolicyDigest"));
  a.PolicyChangeDigest = digestRef(m("policyChangeDigest"), ctx("policyChangeDigest"));
  a.NonClaimRefs = sortedList(m("nonClaimRefs"), ctx("nonClaimRefs"), true, ruleID);
  // May be empty, because Build adds the fixed boundary statements anyway.
  a.NonClaims = takeSortedList(in, "nonClaims", ctx("nonClaims"), true, nonEmptyText);
  return a;
}

// The positions must match receiptTuple one for one, as the arrays are compared element by
// element. FromAdmissionLevel is left out because a receipt has nothing to compare it with.
producerTuple admissionTuple(const admissionChange& c) {
  return {c.ProducerID,
          c.ProducerClass,
          c.ProofClass,
          c.ReceiptKind,
          c.EnvironmentClass,
          c.ProvenanceRuleRef,
          c.ArtifactRetentionRuleRef,
          c.ToAdmissionLevel};
}

// The last element is the class the receipt claims. Build's set holds only tuples ending in
// merge_satisfying, so a receipt claiming another class cannot match, even if its first seven
// fields agree.
producerTuple receiptTuple(const receiptRef& r) {
  return {r.ProducerID,
          r.ProducerClass,
          r.ProofClass,
          r.ReceiptKind,
          r.EnvironmentClass,
          r.ProvenanceRuleRef,
          r.ArtifactRetentionRuleRef,
          r.ProducerAdmissionClass};
}

// The parts follow tuple order, so the label begins with the producer id and ends with the
// admission level.
std::string tupleKey(const producerTuple& t) {
  std::string key;
  for (const std::string& part : t) key += (key.empty() ? "" : "|") + part;
  return key;
}

// Built only for receipts whose tuple matched, so the admission class needs no member: it is
// merge_satisfying for them all. The receipt status is not shown either, and may be other than
// passed; that appears in the failures.
json::Value selfProofEntry(const receiptRef& r) {
  json::Object o;
  o.emplace("artifactRetentionRuleRef", r.ArtifactRetentionRuleRef);
  o.emplace("environmentClass", r.EnvironmentClass);
  o.emplace("nonClaimRefs", admit::StringSliceToAny(r.NonClaimRefs));
  o.emplace("producerClass", r.ProducerClass);
  o.emplace("producerId", r.ProducerID);
  o.emplace("proofClass", r.ProofClass);
  o.emplace("proofReceiptDigest", r.ProofReceiptDigest);
  o.emplace("proofReceiptRef", r.ProofReceiptRef);
  o.emplace("provenanceRuleRef", r.ProvenanceRuleRef);
  o.emplace("receiptId", r.ReceiptID);
  o.emplace("receiptKind", r.ReceiptKind);
  return json::Value(std::move(o));
}

// Moves PolicySurfaceRefs out, hence the non-const parameter, and so can be called once per input.
// The other members are copied, and in.NonClaims is left for Build to take.
json::Value policyEntry(admittedInput& in) {
  json::Object o;
  o.emplace("baselinePolicyDigest", in.BaselinePolicyDigest);
  o.emplace("nonClaimRefs", admit::StringSliceToAny(in.NonClaimRefs));
  o.emplace("policyChangeDigest", in.PolicyChangeDigest);
  o.emplace("policyChangeId", in.PolicyChangeID);
  o.emplace("policyId", in.PolicyID);
  o.emplace("policyOwner", in.PolicyOwner);
  o.emplace("policySurfaceRefs", std::move(in.PolicySurfaceRefs));
  o.emplace("proposedPolicyDigest", in.ProposedPolicyDigest);
  return json::Value(std::move(o));
}

}  // namespace

// Owns the document through the by-value parameter, so a caller may move it in or keep its own
// copy. Malformed input never gets past admitInput; contradictions between valid facts come back
// in the record.
std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: released before the report is built.
  input = json::Value();

  // A set, so two changes with different ids but the same tuple count once in
  // newlyMergeSatisfyingTupleCount.
  std::set<producerTuple> newlyMergeSatisfying;
  for (const admissionChange& c : in.AdmissionChanges) {
    // Depends on the target level alone. An add_producer change or an expansion that goes straight
    // to merge_satisfying counts just like a promotion.
    if (c.ToAdmissionLevel == "merge_satisfying") newlyMergeSatisfying.insert(admissionTuple(c));
  }

  std::vector<std::string> failures;
  // Equal digests mean the policy did not change, so declaring changes contradicts them. The
  // reverse, differing digests with no declared changes, is accepted.
  const bool policyChanged = in.BaselinePolicyDigest != in.ProposedPolicyDigest;
  if (!policyChanged && !in.AdmissionChanges.empty())
    failures.push_back("unchanged producer policy declares admission changes");
  for (const admissionChange& c : in.AdmissionChanges) {
    // Tests whether a level is present, not which one: any earlier level contradicts adding a
    // producer.
    if (c.ChangeKind == "add_producer" && c.FromAdmissionLevel) {
      failures.push_back(
          errors::Format("admission change %s add_producer must start without an admission level", {c.ChangeID}));
    }
    // The two checks are independent. A promotion from some other level to that same level breaks
    // both rules and gives two failures.
    if (c.ChangeKind == "promote_to_merge_satisfying") {
      if (c.ToAdmissionLevel != "merge_satisfying") {
        failures.push_back(
            errors::Format("admission change %s promotion does not target merge_satisfying", {c.ChangeID}));
      }
      // An empty optional never equals a string, so a promotion that starts from null passes this
      // check.
      if (c.FromAdmissionLevel == c.ToAdmissionLevel) {
        failures.push_back(errors::Format("admission change %s does not change admission level", {c.ChangeID}));
      }
    }
  }
  int64_t declaredMerge = 0;
  json::List selfProof;
  for (const receiptRef& r : in.MergeObligationReceiptRefs) {
    if (!r.SatisfiesMergeObligation) continue;
    ++declaredMerge;
    // The receipt checks do not stop at the first failure. A receipt that is not passed but claims
    // merge_satisfying with a newly admitted tuple gives two failures, one self-proof entry and a
    // declared count of 1.
    if (r.ReceiptStatus != "passed") {
      failures.push_back(errors::Format("merge-obligation receipt %s is not passed", {r.ReceiptID}));
    }
    if (r.ProducerAdmissionClass != "merge_satisfying") {
      failures.push_back(
          errors::Format("merge-obligation receipt %s does not use a merge_satisfying producer class", {r.ReceiptID}));
    }
    const producerTuple tuple = receiptTuple(r);
    if (newlyMergeSatisfying.count(tuple) != 0) {
      failures.push_back(errors::Format("merge-obligation receipt %s uses newly admitted producer tuple: %s",
                                        {r.ReceiptID, tupleKey(tuple)}));
      selfProof.push_back(selfProofEntry(r));
    }
  }
  // Change and receipt failures are mixed into one text order, so the output no longer shows the
  // order of the checks. Equal texts would both be kept.
  std::sort(failures.begin(), failures.end());

  report::Record rec;
  rec.SchemaVersion = 1;
  rec.ReportKind = ReportKind;
  rec.ReportID = in.GuardID;
  rec.State = report::PassedOrFailed(failures.empty());
  rec.Summary.emplace("admissionChangeCount", static_cast<int64_t>(in.AdmissionChanges.size()));
  rec.Summary.emplace("declaredMergeObligationReceiptCount", declaredMerge);
  rec.Summary.emplace("failureCount", static_cast<int64_t>(failures.size()));
  rec.Summary.emplace("newlyMergeSatisfyingTupleCount", static_cast<int64_t>(newlyMergeSatisfying.size()));
  rec.Summary.emplace("policyChanged", policyChanged);
  // Read before the list is moved into the diagnostics below; afterwards the size would no longer
  // be reliable.
  rec.Summary.emplace("selfProofReceiptCount", static_cast<int64_t>(selfProof.size()));
  // Passed without a move, because the rule result and the exit code below still need the
  // failures.
  rec.Diagnostics.push_back({"failures", json::Value(admit::StringSliceToAny(failures))});
  rec.Diagnostics.push_back({"policy", policyEntry(in)});
  rec.Diagnostics.push_back({"selfProofReceipts", json::Value(std::move(selfProof))});
  // States the scope of the check and is marked passed whatever the failures are; the verdict lies
  // in the next rule and in the record's state.
  rec.RuleResults.push_back({"tessal.producer-policy-self-proof.boundary",
                             "passed",
                             "tessal validates caller-provided producer-policy self-proof facts without "
                             "authenticating producers or approving merge",
                             {}});
  // Takes the whole failure list, so contradictions in the admission changes are also reported
  // under this receipts rule.
  rec.RuleResults.push_back(
      report::FailureListRule("tessal.producer-policy-self-proof.receipts",
                              "merge-obligation receipt refs must not use producer tuples newly admitted by the same "
                              "producer-policy change",
                              failures));
  // Consumes the document's non-claims, which nothing has touched since admission.
  rec.NonClaims = report::SortedNonClaimValues(kBoundaryNonClaims, std::move(in.NonClaims), false);
  const int exitCode = failures.empty() ? 0 : 1;
  return {std::move(rec), exitCode};
}

}  // namespace corvane::producerpolicyselfproof
