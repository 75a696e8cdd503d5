// Judging each obligation receipt against its trust class and proof class, and
// the report.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/receipttrustclass/internal.h"
#include "internal/command/receipttrustclass/receipttrustclass.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"

namespace corvane::receipttrustclass {
namespace {

// Added to the caller's own non-claims in every report. A caller that repeats one of these
// sentences word for word is refused with "nonClaims must be unique".
constexpr std::string_view kBoundaryNonClaims[] = {
    "Receipt trust-class admission does not approve merge, release, rollout, or production readiness.",
    "Receipt trust-class admission does not authenticate producer identity.",
    "Receipt trust-class admission does not compute receipt freshness.",
    "Receipt trust-class admission does not execute native commands or prove command semantics.",
    "Receipt trust-class admission does not own proof-class or risk policy.",
};

constexpr std::string_view kInvalidProducer = "invalid_producer";
constexpr std::string_view kInvalidReceipt = "invalid_receipt";

// The optionals record what could be resolved. ActualTrustRank is empty when the receipt's trust
// class is unknown; the two minimum fields and RiskClass are empty when its proof class is
// unknown.
struct diagnostic {
  std::optional<int64_t> ActualTrustRank;
  std::vector<std::string> DecisionCandidateStates;
  std::optional<std::string> MinimumTrustClassID;
  std::optional<int64_t> MinimumTrustRank;
  std::optional<std::string> RiskClass;
  // Decides the verdict: a receipt passes exactly when this list is empty.
  std::vector<std::string> StructuralFindings;
};

bool contains(const std::vector<std::string>& sorted, const std::string& item) {
  return std::binary_search(sorted.begin(), sorted.end(), item);
}

// Runs every check that its lookups allow instead of stopping at the first failure, so one receipt
// can collect several findings. It only reads the receipt, and must be called before any text is
// moved out of it.
diagnostic evaluateObligationTrust(const obligationReceipt& r, const admittedInput& in) {
  diagnostic d;
  const trustClass* t = findByID(in.TrustClasses, &trustClass::TrustClassID, r.TrustClassID);
  const proofClass* p = findByID(in.ProofClasses, &proofClass::ProofClassID, r.ProofClassID);
  // Null only when the proof class itself is unknown, since admission refuses a proof class whose
  // minimum is not declared.
  const trustClass* m = p ? findByID(in.TrustClasses, &trustClass::TrustClassID, p->MinimumTrustClassID) : nullptr;
  bool invalidProducer = false, invalidReceipt = false;
  // Ties each finding to one of the two candidate states. Several findings of one kind raise the
  // same flag, so a state is listed once at most.
  auto add = [&](std::string finding, bool& state) {
    d.StructuralFindings.push_back(std::move(finding));
    state = true;
  };
  const std::string& o = r.ObligationID;
  // An unknown class is a finding against the producer. The checks below are guarded by `p` and
  // `t`, so a failed lookup yields this one finding and skips the rules that would need the
  // missing record.
  if (!p)
    add(errors::Format("obligation %s references unknown proofClassId: %s", {o, r.ProofClassID}), invalidProducer);
  if (!t)
    add(errors::Format("obligation %s references unknown trustClassId: %s", {o, r.TrustClassID}), invalidProducer);
  if (p && !contains(p->AllowedReceiptKinds, r.ReceiptKind)) {
    add(errors::Format("obligation %s uses receiptKind %s outside proof class %s", {o, r.ReceiptKind, p->ProofClassID}),
        invalidReceipt);
  }
  if (p && !contains(p->AllowedEnvironmentClasses, r.EnvironmentClass)) {
    add(errors::Format("obligation %s uses environmentClass %s outside proof class %s",
                       {o, r.EnvironmentClass, p->ProofClassID}),
        invalidReceipt);
  }
  if (t && !contains(t->AllowedProducerAdmissionLevels, r.ProducerAdmissionClass)) {
    add(errors::Format("obligation %s uses producerAdmissionClass %s outside trust class %s",
                       {o, r.ProducerAdmissionClass, t->TrustClassID}),
        invalidProducer);
  }
  if (t && !contains(t->AllowedReceiptStatuses, r.ReceiptStatus)) {
    add(errors::Format("obligation %s uses receiptStatus %s outside trust class %s",
                       {o, r.ReceiptStatus, t->TrustClassID}),
        invalidReceipt);
  }
  // Covers a provenanceRef given as null; a receipt without the key has already been refused at
  // admission.
  if (t && t->RequiresProvenanceRef && !r.ProvenanceRef) {
    add(errors::Format("obligation %s requires provenanceRef for trust class %s", {o, t->TrustClassID}),
        invalidReceipt);
  }
  if (t && t->RequiresArtifactRefs && r.ArtifactRefs.empty()) {
    add(errors::Format("obligation %s requires artifactRefs for trust class %s", {o, t->TrustClassID}), invalidReceipt);
  }
  // Reaching the minimum is enough: rank 30 against a minimum of 30 passes, rank 10 against 30 is
  // a finding. Ranks are compared and not ids, so any higher class also satisfies the proof class.
  if (t && p && m && t->Rank < m->Rank) {
    add(errors::Format("obligation %s trust class %s rank %d is below minimum %s rank %d",
                       {o, t->TrustClassID, t->Rank, m->TrustClassID, m->Rank}),
        invalidProducer);
  }
  // Findings are ordered by their text, not by the order of the checks, so moving a check does not
  // change the report.
  std::sort(d.StructuralFindings.begin(), d.StructuralFindings.end());
  if (invalidProducer) d.DecisionCandidateStates.emplace_back(kInvalidProducer);
  if (invalidReceipt) d.DecisionCandidateStates.emplace_back(kInvalidReceipt);
  // The vocabulary's rank puts the more severe state first, whatever the order of the two lines
  // above. With both flags set the result is invalid_producer, then invalid_receipt.
  std::stable_sort(d.DecisionCandidateStates.begin(), d.DecisionCandidateStates.end(),
                   [](const std::string& a, const std::string& b) {
                     return proofvocab::ObligationDecisionStateRank(a) < proofvocab::ObligationDecisionStateRank(b);
                   });
  if (t) d.ActualTrustRank = t->Rank;
  if (p) {
    d.MinimumTrustClassID = p->MinimumTrustClassID;
    d.RiskClass = p->RiskClass;
    if (m) d.MinimumTrustRank = m->Rank;
  }
  return d;
}

// An empty optional becomes JSON null, so the key stays in the report entry even when the class
// behind it was not found.
template <typename T>
json::Value optionalValue(const std::optional<T>& v) {
  return v ? json::Value(*v) : json::Value();
}

// Returns the report entry of a judged receipt, whose texts are moved into it:
// the receipt is read no more.
json::Value reportDiagnostic(diagnostic& d, obligationReceipt& r) {
  json::Object o;
  o.reserve(16);
  o.emplace("actualTrustRank", optionalValue(d.ActualTrustRank));
  o.emplace("decisionCandidateStates", admit::StringSliceToAny(d.DecisionCandidateStates));
  o.emplace("environmentClass", std::move(r.EnvironmentClass));
  o.emplace("minimumTrustClassId", optionalValue(d.MinimumTrustClassID));
  o.emplace("minimumTrustRank", optionalValue(d.MinimumTrustRank));
  o.emplace("obligationId", std::move(r.ObligationID));
  o.emplace("producerAdmissionClass", std::move(r.ProducerAdmissionClass));
  o.emplace("proofClassId", std::move(r.ProofClassID));
  o.emplace("proofRouteRef", std::move(r.ProofRouteRef));
  o.emplace("receiptId", std::move(r.ReceiptID));
  o.emplace("receiptKind", std::move(r.ReceiptKind));
  o.emplace("receiptStatus", std::move(r.ReceiptStatus));
  o.emplace("requirementId", std::move(r.RequirementID));
  o.emplace("riskClass", optionalValue(d.RiskClass));
  o.emplace("structuralFindings", admit::StringSliceToAny(d.StructuralFindings));
  o.emplace("trustClassId", std::move(r.TrustClassID));
  return json::Value(std::move(o));
}

// Returns the report and exit code of the admitted input, with the projection diagnostics
// only when `projection` is set: the report alone does not hold a second copy
// of every receipt's texts.
Projection evaluate(admittedInput in, bool projection) {
  // `in` is taken by value because the loop empties it receipt by receipt.
  Projection out;
  report::Record& rec = out.Record;
  std::vector<std::string> failedIDs;
  json::List entries;
  entries.reserve(in.ObligationReceipts.size());
  if (projection) out.Diagnostics.reserve(in.ObligationReceipts.size());
  rec.RuleResults.reserve(in.ObligationReceipts.size());
  for (obligationReceipt& r : in.ObligationReceipts) {
    diagnostic d = evaluateObligationTrust(r, in);
    const bool failed = !d.StructuralFindings.empty();
    // Copied now, because reportDiagnostic moves the id out of the receipt further down.
    if (failed) failedIDs.push_back(r.ObligationID);
    // Has to run before reportDiagnostic, which empties the texts copied here. The braces fill
    // ProjectionDiagnostic by position, so a change to the order of its members must be repeated
    // here; several neighbours are strings and a swap would still compile.
    if (projection) {
      // The lists the report does not show are moved, not copied.
      out.Diagnostics.push_back({std::move(r.ArtifactRefs), d.DecisionCandidateStates, r.EnvironmentClass,
                                 std::move(r.EvidenceRefs), r.ObligationID, r.ProducerAdmissionClass, r.ProofRouteRef,
                                 std::move(r.ProvenanceRef), r.ReceiptID, r.ReceiptKind, r.ReceiptStatus,
                                 r.RequirementID});
    }
    report::RuleResult rule;
    // The obligation id is appended as it is, so "obl.a" gives "tessal.receipt-trust-class.obl.a".
    // Obligation ids are unique, and so are these.
    rule.RuleID = "tessal.receipt-trust-class." + r.ObligationID;
    rule.Status = failed ? "failed" : "passed";
    rule.Message = errors::Format(
        failed ? "obligation %s has invalid receipt trust class" : "obligation %s has admitted receipt trust class",
        {r.ObligationID});
    // From here on the receipt's texts are gone. The rule id and the message, which need
    // ObligationID, are built above for that reason.
    json::Value entry = reportDiagnostic(d, r);
    // What the report does not show goes now, so later entries reuse its storage.
    r.ArtifactRefs = {};
    r.EvidenceRefs = {};
    r.NonClaims = {};
    r.ProvenanceRef.reset();
    // The entry appears twice in the report: copied into its rule result here, then moved into the
    // combined list below. Swapping the two would leave the rule with a moved-from value.
    rule.Diagnostics.push_back({"receiptTrustClass", entry});
    rec.RuleResults.push_back(std::move(rule));
    entries.push_back(std::move(entry));
  }
  // This can still refuse the input, after all receipts have been judged: a caller's non-claim
  // equal to a boundary sentence throws here, and no report is returned.
  json::List nonClaims =
      admit::MergeBoundaryNonClaims(kBoundaryNonClaims, std::move(in.NonClaims), "receipt trust-class nonClaims");

  rec.SchemaVersion = 1;
  rec.ReportKind = ReportKind;
  rec.ReportID = in.PolicyID;
  rec.State = report::PassedOrFailed(failedIDs.empty());
  rec.Summary.emplace("failedObligationCount", static_cast<int64_t>(failedIDs.size()));
  // The loop emptied the receipts but removed none, so the size is still the number admitted.
  rec.Summary.emplace("obligationReceiptCount", static_cast<int64_t>(in.ObligationReceipts.size()));
  rec.Summary.emplace("proofClassCount", static_cast<int64_t>(in.ProofClasses.size()));
  rec.Summary.emplace("trustClassCount", static_cast<int64_t>(in.TrustClasses.size()));
  // Ascending by obligation id, because the receipts were judged in that order.
  rec.Diagnostics.push_back({"failedObligationIds", json::Value(admit::StringSliceToAny(failedIDs))});
  rec.Diagnostics.push_back({"obligationReceiptTrust", json::Value(std::move(entries))});
  rec.NonClaims = std::move(nonClaims);
  // Follows the same condition as rec.State, so exit code 0 and a passed report go together.
  // Findings are reported this way; only an inadmissible input throws.
  out.ExitCode = failedIDs.empty() ? 0 : 1;
  return out;
}

}  // namespace

// The parameter is a mutable lvalue, so admitInput picks the overload that moves lists out of it.
// A caller that passed a copy keeps its own document whole.
std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: it goes before the report is built.
  input = json::Value();
  Projection p = evaluate(std::move(in), false);
  return {std::move(p.Record), p.ExitCode};
}

// The const reference selects the copying admission, so the caller's document is unchanged, at the
// price of holding it beside the result.
Projection ProjectionDiagnostics(const json::Value& input) { return evaluate(admitInput(input), true); }

// A named rvalue reference is an lvalue, so this too reaches the overload that moves out of the
// document. The caller's object is null after a successful admission, and may be partly emptied if
// admission throws.
Projection ProjectionDiagnostics(json::Value&& input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: it goes before the report is built.
  input = json::Value();
  return evaluate(std::move(in), true);
}

}  // namespace corvane::receipttrustclass
