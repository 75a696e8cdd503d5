// Judging the admitted receipts against the admitted policy, and the report.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/receiptproduceradmission/internal.h"
#include "internal/command/receiptproduceradmission/receiptproduceradmission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::receiptproduceradmission {
namespace {

constexpr std::string_view kBoundaryNonClaims[] = {
    "Receipt producer admission does not approve merge, rollout, or repository policy.",
    "Receipt producer admission does not authenticate producer identity.",
    "Receipt producer admission does not prove command execution or result correctness.",
    "Receipt producer admission does not prove receipt freshness.",
};

constexpr std::string_view kCoveragePrefix = "no producer admits";
constexpr std::string_view kReceiptPrefix = "receipt ";

// The admitted producers are sorted by id, so a producer is found by binary search.
const producer* findProducer(const std::vector<producer>& producers, const std::string& id) {
  auto it = std::lower_bound(producers.begin(), producers.end(), id,
                             [](const producer& p, const std::string& key) { return p.ProducerID < key; });
  return it != producers.end() && it->ProducerID == id ? &*it : nullptr;
}

std::vector<std::string> producerCoverageFailures(const admittedInput& in) {
  std::vector<std::string> covered;
  std::vector<std::string> coveredClasses;
  for (const producer& p : in.Producers) {
    covered.insert(covered.end(), p.ReceiptKinds.begin(), p.ReceiptKinds.end());
    coveredClasses.insert(coveredClasses.end(), p.EnvironmentClasses.begin(), p.EnvironmentClasses.end());
  }
  std::sort(covered.begin(), covered.end());
  std::sort(coveredClasses.begin(), coveredClasses.end());
  std::vector<std::string> failures;
  for (const std::string& kind : in.ReceiptKinds) {
    if (!std::binary_search(covered.begin(), covered.end(), kind))
      failures.push_back("no producer admits receipt kind: " + kind);
  }
  for (const std::string& cls : in.EnvironmentClasses) {
    if (!std::binary_search(coveredClasses.begin(), coveredClasses.end(), cls)) {
      failures.push_back("no producer admits environment class: " + cls);
    }
  }
  return failures;
}

void receiptFailures(const admittedInput& in, std::vector<std::string>& failures) {
  for (const receipt& r : in.Receipts) {
    const producer* p = findProducer(in.Producers, r.ProducerID);
    if (p == nullptr) {
      failures.push_back(errors::Format("receipt %s references unknown producer: %s", {r.ReceiptID, r.ProducerID}));
      continue;
    }
    if (!sortedContains(p->ReceiptKinds, r.ReceiptKind)) {
      failures.push_back(errors::Format("receipt %s uses receipt kind not admitted for producer %s: %s",
                                        {r.ReceiptID, r.ProducerID, r.ReceiptKind}));
    }
    if (!sortedContains(p->EnvironmentClasses, r.EnvironmentClass)) {
      failures.push_back(errors::Format("receipt %s uses environment class not admitted for producer %s: %s",
                                        {r.ReceiptID, r.ProducerID, r.EnvironmentClass}));
    }
    if (!r.SatisfiesMergeObligation) continue;
    if (p->AdmissionLevel != "merge_satisfying") {
      failures.push_back(
          errors::Format("receipt %s claims merge obligation with advisory producer: %s", {r.ReceiptID, r.ProducerID}));
    }
    if (r.Status != "passed") {
      failures.push_back(errors::Format("receipt %s claims merge obligation without passed status", {r.ReceiptID}));
    }
    if (!r.ProvenanceRef) {
      failures.push_back(errors::Format("receipt %s claims merge obligation without provenanceRef", {r.ReceiptID}));
    }
  }
}

bool anyStartsWith(const std::vector<std::string>& failures, std::string_view prefix) {
  return std::any_of(failures.begin(), failures.end(), [&](const std::string& f) { return f.starts_with(prefix); });
}

std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures) {
  std::vector<report::RuleResult> rules;
  rules.push_back({"tessal.receipt-producer-admission.boundary",
                   "passed",
                   "tessal validated caller-provided producer policy without authenticating producers or executing "
                   "commands",
                   {}});
  rules.push_back({"tessal.receipt-producer-admission.coverage",
                   anyStartsWith(failures, kCoveragePrefix) ? "failed" : "passed",
                   "producer policy covers declared receipt kinds and environment classes",
                   {}});
  report::RuleResult receipts{"tessal.receipt-producer-admission.receipts",
                              anyStartsWith(failures, kReceiptPrefix) ? "failed" : "passed",
                              "receipts match declared producer, kind, environment, status, and merge-obligation "
                              "boundaries",
                              {}};
  receipts.Diagnostics.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    receipts.Diagnostics.push_back({errors::Format("failure.%03d", {i + 1}), json::Value(failures[i])});
  }
  rules.push_back(std::move(receipts));
  return rules;
}

json::Value mergeSatisfyingEntry(const receipt& r) {
  json::Object o;
  o.emplace("environmentClass", r.EnvironmentClass);
  o.emplace("producerId", r.ProducerID);
  o.emplace("provenanceRef", r.ProvenanceRef ? json::Value(*r.ProvenanceRef) : json::Value());
  o.emplace("receiptId", r.ReceiptID);
  o.emplace("receiptKind", r.ReceiptKind);
  o.emplace("status", r.Status);
  o.emplace("subjectRef", r.SubjectRef);
  return json::Value(std::move(o));
}

std::vector<ReceiptProjection> receiptProjections(const admittedInput& in) {
  std::vector<ReceiptProjection> out;
  out.reserve(in.Receipts.size());
  for (const receipt& r : in.Receipts) {
    const producer* p = findProducer(in.Producers, r.ProducerID);
    out.push_back({r.ArtifactRefs, r.EnvironmentClass, r.EvidenceRef, p ? p->AdmissionLevel : std::string(),
                   r.ProducerID, r.ProvenanceRef, r.ReceiptID, r.ReceiptKind, r.SatisfiesMergeObligation, r.Status,
                   r.SubjectRef});
  }
  return out;
}

// Returns Evaluate's result for the admitted input, with the projection only
// when `projection` is set: the report alone does not hold a second copy of
// every receipt.
Result evaluate(admittedInput in, bool projection) {
  std::vector<std::string> failures = producerCoverageFailures(in);
  receiptFailures(in, failures);
  std::sort(failures.begin(), failures.end());

  json::List merge;
  int64_t advisory = 0;
  int64_t mergeProducers = 0;
  for (const producer& p : in.Producers) (p.AdmissionLevel == "merge_satisfying" ? mergeProducers : advisory)++;
  for (const receipt& r : in.Receipts) {
    if (r.SatisfiesMergeObligation) merge.push_back(mergeSatisfyingEntry(r));
  }

  // The caller's texts, sorted where they lie, merge with the boundary's into
  // the report's list, repeats kept: no second vector of them is made.
  std::sort(in.NonClaims.begin(), in.NonClaims.end());
  std::vector<std::string_view> boundary(std::begin(kBoundaryNonClaims), std::end(kBoundaryNonClaims));
  std::sort(boundary.begin(), boundary.end());
  json::List nonClaims;
  nonClaims.reserve(boundary.size() + in.NonClaims.size());
  for (size_t b = 0, c = 0; b < boundary.size() || c < in.NonClaims.size();) {
    if (c == in.NonClaims.size() || (b < boundary.size() && boundary[b] < in.NonClaims[c])) {
      nonClaims.emplace_back(boundary[b++]);
    } else {
      nonClaims.emplace_back(std::move(in.NonClaims[c++]));
    }
  }
  in.NonClaims = {};

  Result result;
  report::Record& rec = result.Record;
  rec.SchemaVersion = 1;
  rec.ReportKind = ReportKind;
  rec.ReportID = in.PolicyID;
  rec.State = report::PassedOrFailed(failures.empty());
  rec.Summary.emplace("advisoryProducerCount", advisory);
  rec.Summary.emplace("environmentClassCount", static_cast<int64_t>(in.EnvironmentClasses.size()));
  rec.Summary.emplace("failureCount", static_cast<int64_t>(failures.size()));
  rec.Summary.emplace("mergeSatisfyingProducerCount", mergeProducers);
  rec.Summary.emplace("mergeSatisfyingReceiptCount", static_cast<int64_t>(merge.size()));
  rec.Summary.emplace("producerCount", static_cast<int64_t>(in.Producers.size()));
  rec.Summary.emplace("receiptCount", static_cast<int64_t>(in.Receipts.size()));
  rec.Summary.emplace("receiptKindCount", static_cast<int64_t>(in.ReceiptKinds.size()));
  json::Object coverage;
  coverage.emplace("environmentClasses", admit::StringSliceToAny(std::move(in.EnvironmentClasses)));
  coverage.emplace("receiptKinds", admit::StringSliceToAny(std::move(in.ReceiptKinds)));
  // The rules copy the failures first, so the diagnostics can take them.
  rec.RuleResults = ruleResults(failures);
  rec.Diagnostics.push_back({"coverage", json::Value(std::move(coverage))});
  rec.Diagnostics.push_back({"failures", json::Value(admit::StringSliceToAny(std::move(failures)))});
  rec.Diagnostics.push_back({"mergeSatisfyingReceipts", json::Value(std::move(merge))});
  rec.NonClaims = std::move(nonClaims);

  if (projection) {
    result.Projection.PolicyID = in.PolicyID;
    result.Projection.Receipts = receiptProjections(in);
  }
  result.ExitCode = rec.State == report::RecordState::passed ? 0 : 1;
  return result;
}

}  // namespace

Result Evaluate(const json::Value& input) { return evaluate(admitInput(input), true); }

Result Evaluate(json::Value&& input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: it goes before the report is built.
  input = json::Value();
  return evaluate(std::move(in), true);
}

std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: it goes before the report is built.
  input = json::Value();
  Result r = evaluate(std::move(in), false);
  return {std::move(r.Record), r.ExitCode};
}

}  // namespace corvane::receiptproduceradmission
