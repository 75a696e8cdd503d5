// Admission of the trust-class input: the package's readers, the trust class
// ladder, the proof classes and the obligation receipts.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/command/receipttrustclass/internal.h"
#include "internal/command/receipttrustclass/receipttrustclass.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"

namespace corvane::receipttrustclass {
namespace {

// Each vocabulary is held twice: the set answers membership in enumValue, and the vector supplies
// the order in which a refusal lists the accepted words. The two forms of a vocabulary must hold
// the same words, or a refusal would list words that are not accepted.
const std::vector<std::string> producerAdmissionLevels = proofvocab::MergeSatisfactionClasses();
const std::set<std::string> producerAdmissionLevelSet = proofvocab::MergeSatisfactionClassSet();
const std::vector<std::string> receiptStatuses = proofvocab::ReceiptStatuses();
const std::set<std::string> receiptStatusSet = proofvocab::ReceiptStatusSet();

constexpr std::string_view kInputKeys[] = {"nonClaims",    "obligationReceipts", "policyId",
                                           "proofClasses", "schemaVersion",      "trustClasses"};
constexpr std::string_view kTrustKeys[] = {
    "allowedProducerAdmissionLevels", "allowedReceiptStatuses", "nonClaims",   "rank",
    "requiresArtifactRefs",           "requiresProvenanceRef",  "trustClassId"};
constexpr std::string_view kProofKeys[] = {"allowedEnvironmentClasses",
                                           "allowedReceiptKinds",
                                           "minimumTrustClassId",
                                           "nonClaims",
                                           "owner",
                                           "proofClassId",
                                           "rationale",
                                           "riskClass"};
constexpr std::string_view kObligationKeys[] = {
    "artifactRefs",  "environmentClass", "evidenceRefs",  "nonClaims", "obligationId", "producerAdmissionClass",
    "proofClassId",  "proofRouteRef",    "provenanceRef", "receiptId", "receiptKind",  "receiptStatus",
    "requirementId", "trustClassId"};

// Returns an owned string, while the readers take their context as a view. The temporary lives
// until the end of the full call expression, so pass ctx(...) straight into the call and never
// keep a view of it.
std::string ctx(std::string_view field) { return "receipt trust-class " + std::string(field); }

// Gives back a reference into `raw`, not a copy, so the result is usable only while the document
// lives and its list is left alone. A wrong type and an empty list get the same message; a bad
// element is named by its zero-based index, so the second one reads "obligationReceipts[1] must be
// an object".
const json::List& nonEmptyRecords(const json::Value& raw, std::string_view context) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("%s must be a non-empty array", {context});
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsObject()) errors::Fail("%s[%d] must be an object", {context, i});
  }
  return items;
}

// Shared by the copying reader and by the one that takes the input's non-claims out of an owned
// document, so both refuse the same lists. An empty list is refused.
constexpr admit::TextListPolicy kSortedTexts = {
    .notList = "%s must be a string array", .allowEmpty = false, .order = admit::ListOrder::sortedUnique};

std::vector<std::string> sortedTextFromRaw(const json::Value& raw, std::string_view context) {
  return admit::TextList(raw, context, kSortedTexts);
}

// RuleID is called only for the error it throws; its result is dropped and the texts stay as
// TextList returned them. One bad item refuses the whole list, under the context of the list.
std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context) {
  std::vector<std::string> items = sortedTextFromRaw(raw, context);
  for (const std::string& item : items) admit::RuleID(json::Value(item), context);
  return items;
}

// A value that is not a string and an unknown string get the same message, which lists the whole
// vocabulary, for example "receiptStatus must be one of: blocked, failed, not_run, passed". Fail
// throws, so no return follows it.
std::string enumValue(const json::Value& raw, const std::set<std::string>& members,
                      const std::vector<std::string>& ordered, std::string_view context) {
  if (raw.IsString() && members.count(raw.AsString()) != 0) return raw.AsString();
  std::string list;
  for (const std::string& m : ordered) list += (list.empty() ? "" : ", ") + m;
  errors::Fail("%s must be one of: %s", {context, list});
}

// Elements are checked in document order, so the first word outside the vocabulary is reported
// before any repeat: ["passed", "passed"] gets through the loop and is then refused as not unique.
// The result has to be ascending, because includes() and the evaluator's binary search rely on it.
std::vector<std::string> enumArray(const json::Value& raw, const std::set<std::string>& members,
                                   const std::vector<std::string>& ordered, std::string_view context) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("%s must be a string array", {context});
  std::vector<std::string> items;
  for (const json::Value& item : raw.AsList()) items.push_back(enumValue(item, members, ordered, context));
  return admit::NormalizeSortedText(items, context, false);
}

// The key has to be present: leaving it out is an error, while an explicit null is the way to say
// that there is no path. Whether a null is acceptable for the receipt's trust class is judged
// later, in evaluation.
std::optional<std::string> optionalPath(const json::Object& in, std::string_view key, std::string_view context) {
  auto it = in.find(key);
  if (it == in.end()) errors::Fail("%s must be a string or null", {context});
  if (it->second.IsNull()) return std::nullopt;
  if (!it->second.IsString()) errors::Fail("%s must be a string or null", {context});
  return admit::SafeRepoRelativePath(it->second.AsString(), context);
}

// Both lists must be ascending, as std::includes walks them in step. Equal lists count as
// included, so two neighbouring ranks may accept exactly the same words.
bool includes(const std::vector<std::string>& sortedSuper, const std::vector<std::string>& sortedSub) {
  return std::includes(sortedSuper.begin(), sortedSuper.end(), sortedSub.begin(), sortedSub.end());
}

// The order of the reads decides which error a record with several faults reports, so moving a
// line changes the messages callers see. The flags come first, then the id, the rank and the
// lists.
trustClass admitTrustClass(const json::Object& in) {
  admit::KnownKeys(in, kTrustKeys, ctx("trustClass"));
  trustClass t;
  t.RequiresProvenanceRef = admit::Bool(admit::Member(in, "requiresProvenanceRef"), ctx("requiresProvenanceRef"));
  t.RequiresArtifactRefs = admit::Bool(admit::Member(in, "requiresArtifactRefs"), ctx("requiresArtifactRefs"));
  t.TrustClassID = admit::RuleID(admit::Member(in, "trustClassId"), ctx("trustClassId"));
  t.Rank = admit::PositiveInteger(admit::Member(in, "rank"), ctx("rank"));
  t.AllowedProducerAdmissionLevels =
      enumArray(admit::Member(in, "allowedProducerAdmissionLevels"), producerAdmissionLevelSet, producerAdmissionLevels,
                ctx("allowedProducerAdmissionLevels"));
  t.AllowedReceiptStatuses = enumArray(admit::Member(in, "allowedReceiptStatuses"), receiptStatusSet, receiptStatuses,
                                       ctx("allowedReceiptStatuses"));
  t.NonClaims = sortedTextFromRaw(admit::Member(in, "nonClaims"), ctx("trustClass nonClaims"));
  return t;
}

// Climbing the ladder, requirements are never dropped and accepted sets never
// grow; adjacent pairs suffice for every pair of ranks.
void requireMonotonicTrustClasses(const std::vector<trustClass>& classes) {
  // Sorts pointers rather than the records, because `classes` has to stay ascending by id for
  // findByID. The pointers hold as long as the vector is not changed.
  std::vector<const trustClass*> byRank;
  for (const trustClass& t : classes) byRank.push_back(&t);
  // The caller has already refused equal ranks, so this order is fully determined although
  // std::sort is not stable.
  std::sort(byRank.begin(), byRank.end(), [](const trustClass* a, const trustClass* b) { return a->Rank < b->Rank; });
  for (size_t i = 1; i < byRank.size(); ++i) {
    const trustClass& lower = *byRank[i - 1];
    const trustClass& higher = *byRank[i];
    // Only the step from required to not required is refused; a higher rank may add a demand that
    // the lower one lacks.
    if (lower.RequiresArtifactRefs && !higher.RequiresArtifactRefs) {
      errors::Fail("receipt trust-class higher rank must preserve lower-rank artifact requirements");
    }
    if (lower.RequiresProvenanceRef && !higher.RequiresProvenanceRef) {
      errors::Fail("receipt trust-class higher rank must preserve lower-rank provenance requirements");
    }
    // The lower rank is the superset. Going from {advisory, merge_satisfying} at rank 10 to
    // {merge_satisfying} at rank 30 passes; the reverse would let the higher rank accept a level
    // that the lower one refuses.
    if (!includes(lower.AllowedProducerAdmissionLevels, higher.AllowedProducerAdmissionLevels)) {
      errors::Fail("receipt trust-class higher rank producer admission levels must refine lower ranks");
    }
    if (!includes(lower.AllowedReceiptStatuses, higher.AllowedReceiptStatuses)) {
      errors::Fail("receipt trust-class higher rank receipt statuses must refine lower ranks");
    }
  }
}

// Callers sort by the same key first, so the order of the input does not matter and it is a
// repeated id that gets refused here. Without unique ids, findByID would silently settle on one of
// several records.
template <typename T>
void preserveSortedIDs(const std::vector<T>& sorted, std::string T::*key, std::string_view context) {
  std::vector<std::string> ids;
  ids.reserve(sorted.size());
  for (const T& item : sorted) ids.push_back(item.*key);
  admit::PreserveSortedText(ids, context, true);
}

std::vector<trustClass> trustClassArray(const json::Value& raw) {
  const json::List& records = nonEmptyRecords(raw, ctx("trustClasses"));
  // Checked before any record is read, so an oversized list costs no per-record work. Exactly
  // maxTrustClasses records are still accepted.
  if (records.size() > maxTrustClasses) {
    errors::Fail("receipt trust-class trustClasses exceeds the %d-item limit", {maxTrustClasses});
  }
  std::vector<trustClass> out;
  out.reserve(records.size());
  for (const json::Value& r : records) out.push_back(admitTrustClass(r.AsObject()));
  // findByID is a binary search over this order, and admitProofClass already uses it on the
  // returned list.
  std::stable_sort(out.begin(), out.end(),
                   [](const trustClass& a, const trustClass& b) { return a.TrustClassID < b.TrustClassID; });
  preserveSortedIDs(out, &trustClass::TrustClassID, ctx("trustClass ids"));
  // Ranks are sorted in a list of their own so that `out` keeps its id order. Ranks 30, 10, 30
  // become 10, 30, 30, and the equal neighbours are refused; gaps between ranks are fine.
  std::vector<int64_t> ranks;
  for (const trustClass& t : out) ranks.push_back(t.Rank);
  std::sort(ranks.begin(), ranks.end());
  if (std::adjacent_find(ranks.begin(), ranks.end()) != ranks.end())
    errors::Fail("receipt trust-class ranks must be unique");
  // Runs after the uniqueness check, since "higher" and "lower" mean nothing between equal ranks.
  requireMonotonicTrustClasses(out);
  return out;
}

// `trust` must be the finished list from trustClassArray, ascending by id, because the minimum is
// looked up in it here.
proofClass admitProofClass(const json::Object& in, const std::vector<trustClass>& trust) {
  admit::KnownKeys(in, kProofKeys, ctx("proofClass"));
  proofClass p;
  p.MinimumTrustClassID = admit::RuleID(admit::Member(in, "minimumTrustClassId"), ctx("minimumTrustClassId"));
  // An unknown minimum refuses the whole input. The evaluator can therefore count on finding the
  // minimum trust class of any proof class it has found.
  if (!findByID(trust, &trustClass::TrustClassID, p.MinimumTrustClassID)) {
    errors::Fail("receipt trust-class proofClass minimumTrustClassId is unknown: %s", {p.MinimumTrustClassID});
  }
  p.ProofClassID = admit::RuleID(admit::Member(in, "proofClassId"), ctx("proofClassId"));
  p.RiskClass = admit::RuleID(admit::Member(in, "riskClass"), ctx("riskClass"));
  p.AllowedReceiptKinds = sortedRuleIDs(admit::Member(in, "allowedReceiptKinds"), ctx("allowedReceiptKinds"));
  p.AllowedEnvironmentClasses =
      sortedRuleIDs(admit::Member(in, "allowedEnvironmentClasses"), ctx("allowedEnvironmentClasses"));
  p.Owner = admit::NonEmptyText(admit::Member(in, "owner"), ctx("proofClass owner"));
  p.Rationale = admit::NonEmptyText(admit::Member(in, "rationale"), ctx("proofClass rationale"));
  p.NonClaims = sortedTextFromRaw(admit::Member(in, "nonClaims"), ctx("proofClass nonClaims"));
  return p;
}

// A receipt's evidence refs: copied from a read-only document, moved out of an
// owned one (a receipt of millions of refs is never held twice).
json::List evidenceRefs(const json::Object& in, std::string_view context) {
  // Overload resolution on the constness of `in` picks this version for a read-only document,
  // which is left as it was.
  return admit::StringSliceToAny(admit::NormalizeSortedPathArray(admit::Member(in, "evidenceRefs"), context, false));
}
// Takes the list out of the receipt object, so the field must not be read from the document again
// afterwards.
json::List evidenceRefs(json::Object& in, std::string_view context) {
  return admit::TakeSortedPathList(in, "evidenceRefs", context, false);
}

// Obj is json::Object (owned) or const json::Object.
template <class Obj>
obligationReceipt admitObligation(Obj& in) {
  admit::KnownKeys(in, kObligationKeys, ctx("obligation receipt"));
  // One key serves both the lookup and the error context, so a refusal names the field that was
  // read.
  auto id = [&](std::string_view key) { return admit::RuleID(admit::Member(in, key), ctx(key)); };
  obligationReceipt o;
  o.ObligationID = id("obligationId");
  o.RequirementID = id("requirementId");
  o.ProofRouteRef = id("proofRouteRef");
  // Only the form of the id is checked here, and the same goes for trustClassId. A receipt that
  // names an undeclared class is admitted, and evaluation turns it into a finding instead of an
  // error.
  o.ProofClassID = id("proofClassId");
  o.ReceiptID = id("receiptId");
  o.ReceiptKind = id("receiptKind");
  o.EnvironmentClass = id("environmentClass");
  o.ReceiptStatus =
      enumValue(admit::Member(in, "receiptStatus"), receiptStatusSet, receiptStatuses, ctx("receiptStatus"));
  o.ProducerAdmissionClass = enumValue(admit::Member(in, "producerAdmissionClass"), producerAdmissionLevelSet,
                                       producerAdmissionLevels, ctx("producerAdmissionClass"));
  o.TrustClassID = id("trustClassId");
  o.ProvenanceRef = optionalPath(in, "provenanceRef", ctx("provenanceRef"));
  // An empty list is let through here, unlike evidenceRefs, because only some trust classes demand
  // artifacts; the evaluator decides with RequiresArtifactRefs.
  o.ArtifactRefs = admit::NormalizeSortedPathArray(admit::Member(in, "artifactRefs"), ctx("artifactRefs"), true);
  o.EvidenceRefs = evidenceRefs(in, ctx("evidenceRefs"));
  o.NonClaims = sortedTextFromRaw(admit::Member(in, "nonClaims"), ctx("obligation nonClaims"));
  return o;
}

// Doc is json::Value (owned: the input's non-claims and each receipt's
// evidence refs are moved out of it, so a long list of them is never copied)
// or const json::Value.
template <class Doc>
admittedInput admitDocument(Doc& raw) {
  if (!raw.IsObject()) errors::Fail("receipt trust-class input must be an object");
  auto& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, ctx("input"));
  // Comes after the key check, so an input with both an unknown key and a wrong version is refused
  // for the key.
  admit::SchemaVersion(in, 1, "receipt trust-class", admit::VersionForm::numberText);
  admittedInput a;
  // Trust classes have to be admitted first, as each proof class resolves its minimum against
  // them.
  a.TrustClasses = trustClassArray(admit::Member(in, "trustClasses"));

  const json::List& proofs = nonEmptyRecords(admit::Member(in, "proofClasses"), ctx("proofClasses"));
  for (const json::Value& p : proofs) a.ProofClasses.push_back(admitProofClass(p.AsObject(), a.TrustClasses));
  std::stable_sort(a.ProofClasses.begin(), a.ProofClasses.end(),
                   [](const proofClass& x, const proofClass& y) { return x.ProofClassID < y.ProofClassID; });
  preserveSortedIDs(a.ProofClasses, &proofClass::ProofClassID, ctx("proofClass ids"));

  // Called for its checks alone: the reference it returns is const, which would rule out moving
  // out of an owned document. The list is fetched again below with the constness of Doc, and the
  // find() needs no end check because a missing list has been refused here.
  nonEmptyRecords(admit::Member(in, "obligationReceipts"), ctx("obligationReceipts"));
  auto& obligations = in.find("obligationReceipts")->second.AsList();
  a.ObligationReceipts.reserve(obligations.size());
  for (auto& o : obligations) a.ObligationReceipts.push_back(admitObligation(o.AsObject()));
  // Sorting by obligation id makes the order of the report and of the projection independent of
  // the order of the input.
  std::stable_sort(
      a.ObligationReceipts.begin(), a.ObligationReceipts.end(),
      [](const obligationReceipt& x, const obligationReceipt& y) { return x.ObligationID < y.ObligationID; });
  preserveSortedIDs(a.ObligationReceipts, &obligationReceipt::ObligationID, ctx("obligation ids"));

  a.PolicyID = admit::RuleID(admit::Member(in, "policyId"), ctx("policyId"));
  // The branch has to be chosen at compile time, since the taking reader needs a mutable object
  // and would not compile for a const one. Both branches apply kSortedTexts.
  if constexpr (std::is_const_v<Doc>) {
    a.NonClaims = admit::StringSliceToAny(sortedTextFromRaw(admit::Member(in, "nonClaims"), ctx("nonClaims")));
  } else {
    a.NonClaims = admit::TakeTextList(in, "nonClaims", ctx("nonClaims"), kSortedTexts);
  }
  return a;
}

}  // namespace

admittedInput admitInput(const json::Value& raw) { return admitDocument(raw); }
// Chosen for any mutable lvalue. Afterwards `raw` has lost its non-claims and evidence refs, and a
// refusal may leave it partly emptied, so the caller should drop it and not read it again.
admittedInput admitInput(json::Value& raw) { return admitDocument(raw); }

}  // namespace corvane::receipttrustclass
