// Judging the admitted receipts against the admitted policy, and the report.
#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/command/receiptproduceradmission/internal.h"
#include "internal/command/receiptproduceradmission/receiptproduceradmission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::receiptproduceradmission {
namespace {

// Their order here is free, because emitNonClaims sorts a copy before merging.
constexpr std::string_view kBoundaryNonClaims[] = {
    "Receipt producer admission does not approve merge, rollout, or repository policy.",
    "Receipt producer admission does not authenticate producer identity.",
    "Receipt producer admission does not prove command execution or result correctness.",
    "Receipt producer admission does not prove receipt freshness.",
};

// The admitted producers are sorted by id, so a producer is found by binary search.
const producer* findProducer(const std::vector<producer>& producers, const std::string& id) {
  // Finds the first producer whose id is not below `id`. For an unknown id that is the next
  // greater one: with "p.a" and "p.c", a search for "p.b" stops at "p.c". Hence the equality test
  // before the pointer is returned. The pointer refers into `producers` and ends with it.
  auto it = std::lower_bound(producers.begin(), producers.end(), id,
                             [](const producer& p, const std::string& key) { return p.ProducerID < key; });
  return it != producers.end() && it->ProducerID == id ? &*it : nullptr;
}

// Marks the items of `vocabulary` that some producer's list (a subset of it,
// as admitted) holds.
template <typename Lists>
std::vector<bool> coveredItems(const std::vector<std::string_view>& vocabulary, const std::vector<producer>& producers,
                               Lists lists) {
  // One flag per vocabulary item, at the item's own index: for {"ci", "local", "prod"} and a
  // single producer listing "local" the result is {false, true, false}. With no producers all
  // flags stay false.
  std::vector<bool> covered(vocabulary.size());
  for (const producer& p : producers) {
    for (std::string_view item : lists(p)) {
      auto it = std::lower_bound(vocabulary.begin(), vocabulary.end(), item);
      if (it != vocabulary.end() && *it == item) covered[static_cast<size_t>(it - vocabulary.begin())] = true;
    }
  }
  return covered;
}

// Appends the environment classes first and then the kinds. As each vocabulary is sorted and "no
// producer admits environment..." sorts before "no producer admits receipt...", the failures come
// out in text order without a sort. This has to run before receiptFailures, both for that order
// and for the tests that look only at the first or last failure.
void coverageFailures(judged& j) {
  const admittedInput& in = j.In;
  const std::vector<bool> classes = coveredItems(
      in.EnvironmentClasses, in.Producers, [](const producer& p) -> const auto& { return p.EnvironmentClasses; });
  const std::vector<bool> kinds = coveredItems(
      in.ReceiptKinds, in.Producers, [](const producer& p) -> const auto& { return p.ReceiptKinds; });
  // Counted first: a list grown by doubling holds up to three times its
  // failures while it grows, and an uncovered vocabulary makes one per item.
  // A slot for each receipt too (a receipt is far larger than a slot), so that
  // one receipt's failure after them does not double the list.
  j.Failures.reserve(j.Failures.size() + static_cast<size_t>(std::count(classes.begin(), classes.end(), false)) +
                     static_cast<size_t>(std::count(kinds.begin(), kinds.end(), false)) + in.Receipts.size());
  // A failure keeps just its kind and an index into the vocabulary; the text is made later by
  // failureText.
  for (size_t i = 0; i < classes.size(); ++i) {
    if (!classes[i]) j.Failures.push_back({failureKind::uncoveredEnvironmentClass, static_cast<uint32_t>(i)});
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (!kinds[i]) j.Failures.push_back({failureKind::uncoveredReceiptKind, static_cast<uint32_t>(i)});
  }
}

// A receipt's failures begin "receipt <id> ", and an id's bytes all sort above
// the space: receipts in id order give their failures in text order, each
// receipt's in the order of failureKind.
void receiptFailures(judged& j) {
  const admittedInput& in = j.In;
  for (size_t i = 0; i < in.Receipts.size(); ++i) {
    const receipt& r = in.Receipts[i];
    const auto add = [&](failureKind kind) { j.Failures.push_back({kind, static_cast<uint32_t>(i)}); };
    const producer* p = findProducer(in.Producers, r.ProducerID);
    // The remaining checks need the producer's level and lists, so an unknown producer gives this
    // one failure and nothing else for the receipt.
    if (p == nullptr) {
      add(failureKind::unknownProducer);
      continue;
    }
    // These three checks are independent, so one claim can fail them all: an advisory producer, a
    // status other than "passed" and no provenance give three failures. A receipt that claims
    // nothing may have any admitted status.
    if (r.SatisfiesMergeObligation) {
      if (p->AdmissionLevel != "merge_satisfying") add(failureKind::advisoryProducer);
      if (r.Status != "passed") add(failureKind::statusNotPassed);
      if (!r.ProvenanceRef) add(failureKind::noProvenance);
    }
    // The class and kind must be admitted for the producer whether or not the receipt claims a
    // merge obligation.
    if (!sortedContains(p->EnvironmentClasses, r.EnvironmentClass)) add(failureKind::environmentClassNotAdmitted);
    if (!sortedContains(p->ReceiptKinds, r.ReceiptKind)) add(failureKind::receiptKindNotAdmitted);
  }
}

// Looking at the first failure is enough because judge appends the coverage failures first. The
// comparison also needs the two uncovered kinds to precede the receipt kinds in failureKind.
// Emptiness is tested first, as front() on an empty vector is undefined.
bool anyCoverageFailure(const judged& j) {
  return !j.Failures.empty() && j.Failures.front().Kind <= failureKind::uncoveredReceiptKind;
}

// The counterpart for receipts: their failures are appended last, so if there is one, the last
// entry is one.
bool anyReceiptFailure(const judged& j) {
  return !j.Failures.empty() && j.Failures.back().Kind >= failureKind::unknownProducer;
}

// For rules without diagnostics of their own; the list is written empty. The receipts rule carries
// entries and is therefore spelled out in emitReport.
template <stablejson::Emitter E>
void emitRule(E& e, std::string_view id, bool passed, std::string_view message) {
  e.BeginObject();
  e.Key("diagnostics");
  e.BeginList();
  e.EndList();
  e.Key("message");
  e.Text(message);
  e.Key("ruleId");
  e.Text(id);
  e.Key("status");
  e.Text(passed ? "passed" : "failed");
  e.EndObject();
}

// Leaves the object open right after the "value" key. The caller has to emit exactly one value and
// then end the object.
template <stablejson::Emitter E>
void emitDiagnosticHead(E& e, std::string_view key) {
  e.BeginObject();
  e.Key("key");
  e.Text(key);
  e.Key("value");
}

template <stablejson::Emitter E>
void emitMergeSatisfyingEntry(E& e, const receipt& r) {
  e.BeginObject();
  e.Key("environmentClass");
  e.Text(r.EnvironmentClass);
  e.Key("producerId");
  e.Text(r.ProducerID);
  e.Key("provenanceRef");
  // Without a provenance path the key is still written, with null, so entries share one set of
  // keys.
  if (r.ProvenanceRef) {
    e.Text(*r.ProvenanceRef);
  } else {
    e.Value(json::Value());
  }
  e.Key("receiptId");
  e.Text(r.ReceiptID);
  e.Key("receiptKind");
  e.Text(r.ReceiptKind);
  e.Key("status");
  e.Text(r.Status);
  e.Key("subjectRef");
  e.Text(r.SubjectRef);
  e.EndObject();
}

// The caller's texts (sorted as admitted) merged with the boundary's, repeats
// kept.
template <stablejson::Emitter E>
void emitNonClaims(E& e, const std::vector<std::string>& caller) {
  // Sorts views, so the sentences themselves are not copied. The merge below needs both of its
  // inputs in ascending order.
  std::vector<std::string_view> boundary(std::begin(kBoundaryNonClaims), std::end(kBoundaryNonClaims));
  std::sort(boundary.begin(), boundary.end());
  e.BeginList();
  for (size_t b = 0, c = 0; b < boundary.size() || c < caller.size();) {
    // The bounds are tested before either list is indexed. On equal texts the strict comparison
    // takes the caller's first. With the caller's {"A", "Z"} the result is "A", the four boundary
    // sentences, then "Z".
    if (c == caller.size() || (b < boundary.size() && boundary[b] < caller[c])) {
      e.Text(boundary[b++]);
    } else {
      e.Text(caller[c++]);
    }
  }
  e.EndList();
}

// The report, member by member in key order; each failure's text is made as
// it is emitted.
template <stablejson::Emitter E>
void emitReport(E& e, const judged& j) {
  // Keys are emitted in ascending order by hand at every level, so a new member has to be placed
  // by its name. Both emitters run this same function, so the value and the written text cannot
  // drift apart in content.
  const admittedInput& in = j.In;
  e.BeginObject();
  e.Key("diagnostics");
  e.BeginList();
  emitDiagnosticHead(e, "coverage");
  e.BeginObject();
  e.Key("environmentClasses");
  stablejson::EmitTexts(e, in.EnvironmentClasses);
  e.Key("receiptKinds");
  stablejson::EmitTexts(e, in.ReceiptKinds);
  e.EndObject();
  e.EndObject();
  emitDiagnosticHead(e, "failures");
  e.BeginList();
  for (const failure& f : j.Failures) e.Text(failureText(j, f));
  e.EndList();
  e.EndObject();
  emitDiagnosticHead(e, "mergeSatisfyingReceipts");
  e.BeginList();
  // Lists each receipt that claims a merge obligation, including those whose claim failed; the
  // outcome is found in the failures.
  for (const receipt& r : in.Receipts) {
    if (r.SatisfiesMergeObligation) emitMergeSatisfyingEntry(e, r);
  }
  e.EndList();
  e.EndObject();
  e.EndList();

  e.Key("nonClaims");
  emitNonClaims(e, in.NonClaims);
  e.Key("reportId");
  e.Text(in.PolicyID);
  e.Key("reportKind");
  e.Text(ReportKind);
  e.Key("ruleResults");
  e.BeginList();
  // Passes unconditionally: reaching the report means that the input was admitted.
  emitRule(e, "tessal.receipt-producer-admission.boundary", true,
           "tessal validated caller-provided producer policy without authenticating producers or executing "
           "commands");
  emitRule(e, "tessal.receipt-producer-admission.coverage", !anyCoverageFailure(j),
           "producer policy covers declared receipt kinds and environment classes");
  e.BeginObject();
  e.Key("diagnostics");
  e.BeginList();
  // Entries are numbered from 1 over the whole failure list, coverage failures included, while
  // this rule's status rests on the receipt failures alone. One uncovered kind and no receipt
  // failure thus give one entry beside "passed".
  for (size_t i = 0; i < j.Failures.size(); ++i) {
    emitDiagnosticHead(e, report::FailureKey(i + 1));
    e.Text(failureText(j, j.Failures[i]));
    e.EndObject();
  }
  e.EndList();
  e.Key("message");
  e.Text("receipts match declared producer, kind, environment, status, and merge-obligation boundaries");
  e.Key("ruleId");
  e.Text("tessal.receipt-producer-admission.receipts");
  e.Key("status");
  e.Text(anyReceiptFailure(j) ? "failed" : "passed");
  e.EndObject();
  e.EndList();
  e.Key("schemaVersion");
  e.Integer(1);
  e.Key("state");
  e.Text(report::StateText(report::PassedOrFailed(j.Failures.empty())));
  e.Key("summary");
  e.BeginObject();
  e.Key("advisoryProducerCount");
  e.Integer(j.AdvisoryProducers);
  e.Key("environmentClassCount");
  e.Integer(static_cast<int64_t>(in.EnvironmentClasses.size()));
  e.Key("failureCount");
  e.Integer(static_cast<int64_t>(j.Failures.size()));
  e.Key("mergeSatisfyingProducerCount");
  e.Integer(j.MergeProducers);
  e.Key("mergeSatisfyingReceiptCount");
  e.Integer(j.MergeReceipts);
  e.Key("producerCount");
  e.Integer(static_cast<int64_t>(in.Producers.size()));
  e.Key("receiptCount");
  e.Integer(static_cast<int64_t>(in.Receipts.size()));
  e.Key("receiptKindCount");
  e.Integer(static_cast<int64_t>(in.ReceiptKinds.size()));
  e.EndObject();
  e.EndObject();
}

// Judges either a document it takes over or one it merely views; a null `viewed` selects the
// first.
std::unique_ptr<judged> judgeDocument(json::Value&& owned, const json::Value* viewed) {
  auto j = std::make_unique<judged>();
  // The document must be in its final place before it is admitted, because the admitted input
  // holds views into it. Being on the heap, it keeps that place when the Judgement owning it is
  // moved.
  j->Document = std::move(owned);
  j->In = admitInput(viewed != nullptr ? *viewed : j->Document);
  judge(*j);
  return j;
}

}  // namespace

// Appends to the failures and adds to the counters, so it is to run once per judged input, after
// admission. The order of the first two calls is what anyCoverageFailure and anyReceiptFailure
// rely on.
void judge(judged& j) {
  coverageFailures(j);
  receiptFailures(j);
  // Any level other than "merge_satisfying" counts as advisory, so the two counters add up to the
  // number of producers.
  for (const producer& p : j.In.Producers)
    (p.AdmissionLevel == "merge_satisfying" ? j.MergeProducers : j.AdvisoryProducers)++;
  // Counts claims, whether or not they hold.
  for (const receipt& r : j.In.Receipts) j.MergeReceipts += r.SatisfiesMergeObligation ? 1 : 0;
}

// The meaning of Index depends on the kind: a position in one of the vocabularies for the two
// uncovered kinds, a position in the receipts for the others. The lists must therefore keep their
// order once they have been judged.
std::string failureText(const judged& j, failure f) {
  const admittedInput& in = j.In;
  switch (f.Kind) {
    case failureKind::uncoveredEnvironmentClass:
      return "no producer admits environment class: " + std::string(in.EnvironmentClasses[f.Index]);
    case failureKind::uncoveredReceiptKind:
      return "no producer admits receipt kind: " + std::string(in.ReceiptKinds[f.Index]);
    default:
      break;
  }
  // Only receipt kinds get here; a vocabulary index would pick an unrelated receipt or run past
  // the end.
  const receipt& r = in.Receipts[f.Index];
  switch (f.Kind) {
    case failureKind::unknownProducer:
      return errors::Format("receipt %s references unknown producer: %s", {r.ReceiptID, r.ProducerID});
    case failureKind::advisoryProducer:
      return errors::Format("receipt %s claims merge obligation with advisory producer: %s",
                            {r.ReceiptID, r.ProducerID});
    case failureKind::statusNotPassed:
      return errors::Format("receipt %s claims merge obligation without passed status", {r.ReceiptID});
    case failureKind::noProvenance:
      return errors::Format("receipt %s claims merge obligation without provenanceRef", {r.ReceiptID});
    case failureKind::environmentClassNotAdmitted:
      return errors::Format("receipt %s uses environment class not admitted for producer %s: %s",
                            {r.ReceiptID, r.ProducerID, r.EnvironmentClass});
    case failureKind::receiptKindNotAdmitted:
      return errors::Format("receipt %s uses receipt kind not admitted for producer %s: %s",
                            {r.ReceiptID, r.ProducerID, r.ReceiptKind});
    default:
      break;
  }
  return {};  // not reached: every kind is listed above
}

// The document is viewed and not copied, so the caller has to keep it alive and unchanged for the
// life of the Judgement.
Judgement::Judgement(const json::Value& input) : judged_(judgeDocument(json::Value(), &input)) {}
Judgement::Judgement(json::Value&& input) : judged_(judgeDocument(std::move(input), nullptr)) {}
// After a move the source no longer holds a judged input, and calling its other members would
// dereference null; it may only be assigned to or destroyed.
Judgement::Judgement(Judgement&&) noexcept = default;
Judgement& Judgement::operator=(Judgement&&) noexcept = default;
Judgement::~Judgement() = default;

report::RecordState Judgement::State() const { return report::PassedOrFailed(judged_->Failures.empty()); }
int Judgement::ExitCode() const { return judged_->Failures.empty() ? 0 : 1; }
int64_t Judgement::ReceiptCount() const { return static_cast<int64_t>(judged_->In.Receipts.size()); }
size_t Judgement::FailureCount() const { return judged_->Failures.size(); }
// Accepts indexes below FailureCount(); at() throws std::out_of_range for others.
std::string Judgement::FailureText(size_t i) const { return failureText(*judged_, judged_->Failures.at(i)); }

namespace {

// The projection of `in`; In is const admittedInput (each receipt's artifact
// refs copied) or admittedInput (moved out).
template <class In>
Projection projectionOf(In& in) {
  receiptproduceradmission::Projection out;
  out.PolicyID = in.PolicyID;
  out.Receipts.reserve(in.Receipts.size());
  for (auto& r : in.Receipts) {
    // A receipt with an unknown producer is still projected, with an empty admission level.
    const producer* p = findProducer(in.Producers, r.ProducerID);
    std::vector<std::string> refs;
    // The constness of `In` picks the branch at compile time. Only the artifact refs are ever
    // moved; the other fields are copied, so the admitted receipts stay usable for the report.
    if constexpr (std::is_const_v<In>) {
      refs = r.ArtifactRefs;
    } else {
      refs = std::move(r.ArtifactRefs);
    }
    out.Receipts.push_back({std::move(refs), r.EnvironmentClass, r.EvidenceRef, p ? p->AdmissionLevel : std::string(),
                            r.ProducerID, r.ProvenanceRef, r.ReceiptID, r.ReceiptKind, r.SatisfiesMergeObligation,
                            r.Status, r.SubjectRef});
  }
  return out;
}

}  // namespace

// The constness of this method does not reach through the pointer, so without as_const the moving
// branch would be chosen and the refs taken away.
Projection Judgement::Projection() const { return projectionOf(std::as_const(judged_->In)); }

// Takes the artifact refs out of the admitted receipts, so a later projection can no longer count
// on them. The report does not print them and can still be made afterwards.
Projection Judgement::TakeProjection() { return projectionOf(judged_->In); }

json::Value Judgement::Report() const {
  stablejson::ValueEmitter e;
  emitReport(e, *judged_);
  return e.Done();
}

// Emits the report in pieces through `write` instead of building it as a value first. The emitter
// refers to the buffer, which is therefore declared before it and destroyed after it.
void Judgement::WriteReport(std::string_view layout, const std::function<void(std::string_view)>& write) const {
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitReport(e, *judged_);
  e.Finish();
}

// The Judgement only views `input` and ends with this call, so the view cannot outlast the
// document.
Result Evaluate(const json::Value& input) {
  const Judgement j(input);
  return {j.Projection(), j.Report(), j.ExitCode()};
}

std::pair<json::Value, int> Build(json::Value input) {
  const Judgement j(std::move(input));
  return {j.Report(), j.ExitCode()};
}

// Admission and judging finish in the constructor, so a refused input throws before `write` has
// been called at all.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  const Judgement j(std::move(input));
  j.WriteReport(layout, write);
  return j.ExitCode();
}

}  // namespace corvane::receiptproduceradmission
