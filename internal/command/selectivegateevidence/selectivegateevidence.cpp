// Judging of admitted selective gate evidence against its plan, and the report.
#include "internal/command/selectivegateevidence/selectivegateevidence.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "internal/command/selectivegateevidence/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::selectivegateevidence {
namespace {

// Merged by judgeEvidence with the input's own non-claims into the record. The fourth entry is two
// adjacent literals that the compiler joins; a comma between them would make five initializers for
// four places, which does not compile.
constexpr std::array<std::string_view, 4> boundaryNonClaims = {
    "Selective gate evidence reports do not authenticate receipt producers without admitted producerAdmission.",
    "Selective gate evidence reports do not prove receipt freshness without caller-owned freshness policy.",
    "Selective gate evidence reports do not execute planned commands or native witnesses.",
    "Selective gate evidence reports do not approve merge; consuming repositories own obligation decisions and "
    "merge admission.",
};

json::Value texts(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

// An absent text is given as null rather than left out, so receipt and key objects have the same
// members whatever the input held.
json::Value optionalText(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

// Makes the whole list at once, for a report that is held as a tree. The pending path does not
// come here: emitCoverage writes the same receiptJSON values one by one.
json::List receiptsJSON(const std::vector<ReceiptSummary>& receipts) {
  json::List out;
  out.reserve(receipts.size());
  for (const ReceiptSummary& r : receipts) out.push_back(receiptJSON(r));
  return out;
}

json::List keysJSON(const std::vector<CommandKey>& keys) {
  json::List out;
  out.reserve(keys.size());
  for (const CommandKey& k : keys) out.push_back(keyJSON(k));
  return out;
}

// What judging the producer admission document left for the report. The defaults describe an input
// without one: State is then a mere placeholder, so readers test Given first, as stateText does.
struct producerOutcome {
  bool Given = false;
  report::RecordState State = report::RecordState::failed;  // the producer report's, when Given
  int64_t AdmittedReceiptCount = 0;
  std::vector<receiptproduceradmission::ReceiptProjection> Receipts;
  // Either this is empty or PendingFailures is zero, so the two can be added up without counting a
  // failure twice.
  std::vector<std::string> Failures;
  // The failures of a failed producer admission held in pendingFailures
  // rather than in Failures.
  size_t PendingFailures = 0;

  // Returns the producer report's state, or "not_provided" when none was given.
  std::string_view stateText() const { return Given ? report::StateText(State) : "not_provided"; }
};

// A planned command's key read in place from its record, ordered as CommandKey
// orders keys.
struct keyView {
  // The views point into the texts of the record or CommandKey they were made from, which must
  // outlive this object and stay unchanged.
  std::string_view ID;
  std::string_view Command;
  // An absent path and an empty one are different keys, and the absent one sorts first.
  std::optional<std::string_view> SourcePath;

  explicit keyView(const CommandKey& k)
      : ID(k.ID),
        Command(k.Command),
        SourcePath(k.SourcePath ? std::optional<std::string_view>(*k.SourcePath) : std::nullopt) {}
  // A member that is not a string leaves its field at the default: an empty ID or Command, and no
  // SourcePath.
  explicit keyView(const json::Object& command) {
    if (const json::Value& id = admit::Member(command, "id"); id.IsString()) ID = id.AsString();
    if (const json::Value& c = admit::Member(command, "command"); c.IsString()) Command = c.AsString();
    if (const json::Value& path = admit::Member(command, "sourcePath"); path.IsString()) SourcePath = path.AsString();
  }
  // Compares ID, then Command, then SourcePath, by declaration order. Reordering the fields would
  // change the sort order and break the binary searches over receipts, which are sorted elsewhere
  // by the same order.
  auto operator<=>(const keyView&) const = default;
  // Copies the texts out, for a key that has to outlive the plan, such as one put in
  // MissingReceipts.
  CommandKey key() const {
    return CommandKey{std::string(ID), std::string(Command),
                      SourcePath ? std::optional<std::string>(*SourcePath) : std::nullopt};
  }
};

// The keys of the planned commands, sorted and each once, as plannedKey makes
// them: views of the plan's records rather than copies, so a plan of many
// commands holds no key texts for them.
class plannedKeys {
 public:
  explicit plannedKeys(const std::vector<const json::Object*>& commands) {
    keys_.reserve(commands.size());
    for (const json::Object* c : commands) keys_.emplace_back(*c);
    std::sort(keys_.begin(), keys_.end());
    // unique drops only neighbours that are equal, so the sort must come first. A command planned
    // twice is thereby looked up, and reported missing, once.
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  }
  // The view made from `key` lives only for this search, so nothing is copied and nothing is kept.
  bool contains(const CommandKey& key) const { return std::binary_search(keys_.begin(), keys_.end(), keyView(key)); }
  auto begin() const { return keys_.begin(); }
  auto end() const { return keys_.end(); }

 private:
  std::vector<keyView> keys_;
};

// The failures of a producer admission report: its own listed failures when it
// did not pass, else every passed planned receipt that its producer receipt
// does not vouch for.
std::vector<std::string> validateProducerAdmission(const std::vector<ReceiptSummary>& receipts,
                                                   const plannedKeys& planned,
                                                   const receiptproduceradmission::Projection& projection,
                                                   const receiptproduceradmission::Judgement& producer) {
  std::vector<std::string> failures;
  // Room for the listed failures only; a passed report can still gain binding failures below, and
  // the vector then grows.
  failures.reserve(producer.FailureCount());
  for (size_t i = 0; i < producer.FailureCount(); ++i) {
    failures.push_back("producer admission failed: " + producer.FailureText(i));
  }
  // Binding is checked only against a passed report. One that did not pass yet lists no failure
  // still gives one here, since an empty result would let the producer-admission rule pass.
  if (producer.State() != report::RecordState::passed) {
    if (failures.empty()) failures.push_back("producer admission report did not pass");
    return failures;
  }
  // Keys and pointers refer into `projection`, so its receipts must not be moved away before this
  // function returns. If a receipt id occurs twice, emplace keeps the first.
  std::map<std::string_view, const receiptproduceradmission::ReceiptProjection*> byID;
  for (const auto& p : projection.Receipts) byID.emplace(p.ReceiptID, &p);
  for (const ReceiptSummary& r : receipts) {
    // Only a passed receipt for a planned command needs a producer receipt behind it. Others are
    // skipped here and dealt with through the lists of judgeEvidence.
    if (r.Status != "passed" || !planned.contains(r.Key)) continue;
    // Without an id, or with one that is unknown, there is nothing to compare, so such a receipt
    // adds exactly one failure and the loop goes on to the next.
    if (!r.ProducerReceiptID) {
      failures.push_back("passed planned receipt lacks producerReceiptId: " + ReadableKey(r.Key));
      continue;
    }
    const std::string& id = *r.ProducerReceiptID;
    auto it = byID.find(id);
    if (it == byID.end()) {
      failures.push_back("passed planned receipt references unknown producer receipt: " + id);
      continue;
    }
    const receiptproduceradmission::ReceiptProjection& p = *it->second;
    // The checks from here on are independent: one receipt can add up to six failures, so a single
    // run shows every mismatch.
    if (p.SubjectRef != r.Key.ID)
      failures.push_back("producer receipt subjectRef does not match planned command id: " + id);
    // r.Status is "passed" at this point, so this asks that the producer receipt passed too.
    if (p.Status != r.Status) failures.push_back("producer receipt status does not match planned receipt: " + id);
    if (p.EvidenceRef != r.EvidenceRef) {
      failures.push_back("producer receipt evidenceRef does not match planned receipt: " + id);
    }
    if (p.ArtifactRefs != r.ArtifactRefs) {
      failures.push_back("producer receipt artifactRefs do not match planned receipt: " + id);
    }
    if (!p.SatisfiesMergeObligation) failures.push_back("producer receipt does not satisfy merge obligation: " + id);
    if (!p.ProvenanceRef)
      failures.push_back("producer receipt lacks provenanceRef for merge-satisfying evidence: " + id);
  }
  // The position in this order becomes the failure key in the producer rule's diagnostics, so
  // sorting makes the numbering independent of the order of the receipts.
  std::sort(failures.begin(), failures.end());
  return failures;
}

// Judges the producer admission document of `in`, or `owned` (the same
// document, which the judgement then takes over) when given. With `pending`,
// a failed admission's failures stay in its judgement, which `pending` keeps.
producerOutcome judgeProducerAdmission(const evidenceInput& in, json::Value* owned, const plannedKeys& planned,
                                       pendingFailures* pending) {
  // Returned untouched when no document was given. That alone is no failure here; judgeEvidence
  // adds one if the evidence class requires a producer admission.
  producerOutcome out;
  if (!in.ProducerAdmissionRaw) return out;
  receiptproduceradmission::Judgement j = owned != nullptr
                                              ? receiptproduceradmission::Judgement(std::move(*owned))
                                              : receiptproduceradmission::Judgement(*in.ProducerAdmissionRaw);
  // State and count are copied now, because the judgement may be moved into `pending` below and is
  // otherwise gone when this function returns.
  out.Given = true;
  out.State = j.State();
  out.AdmittedReceiptCount = j.ReceiptCount();
  // The receipts' artifact refs are moved out: the failures and the report
  // that the judgement still answers do not read them.
  receiptproduceradmission::Projection projection = j.TakeProjection();
  // Only failures listed by the judgement can stay in it. A passed report's binding failures, and
  // the single failure of an unpassed report that lists none, are made as texts below even when
  // `pending` is given.
  if (pending != nullptr && j.State() != report::RecordState::passed && j.FailureCount() > 0) {
    out.PendingFailures = j.FailureCount();
    out.Receipts = std::move(projection.Receipts);
    // Moved last, after its state and counts were read. It must be in place before
    // evidenceRuleResults calls placeOwn, which reads the producer texts.
    pending->Producer.emplace(std::move(j));
    return out;
  }
  // Must run before the receipts are moved out on the next line, as the check looks them up in the
  // projection.
  out.Failures = validateProducerAdmission(in.Receipts, planned, projection, j);
  out.Receipts = std::move(projection.Receipts);
  return out;
}

// Makes a named rule with no diagnostics, either passed or failed. The status and
// producer-admission rules are built by hand because they can also be skipped.
report::RuleResult rule(std::string_view name, bool passed, std::string_view passedMessage,
                        std::string_view failedMessage) {
  return report::RuleResult{std::string(kRulePrefix) + std::string(name),
                            passed ? "passed" : "failed",
                            std::string(passed ? passedMessage : failedMessage),
                            {}};
}

// The failures are moved into their rules: a report of many failures holds
// each one once. With `pending`, they are moved there instead, and the rules
// hold none of them.
std::vector<report::RuleResult> evidenceRuleResults(const evidenceInput& in, const Result& r,
                                                    const producerOutcome& producer,
                                                    std::vector<std::string>&& failures, pendingFailures* pending) {
  std::vector<report::RuleResult> rules;
  rules.push_back(rule("plan", in.Plan.PlanState == "ok", "selective gate plan is admissible",
                       "selective gate plan failed closed"));
  rules.push_back(rule("coverage", r.MissingReceipts.empty(), "every planned command has a receipt",
                       "planned commands are missing receipts"));
  rules.push_back(rule("duplicates", r.DuplicateReceipts.empty(), "receipts are unique by planned command",
                       "duplicate receipts were supplied"));
  rules.push_back(rule("unexpected", r.UnexpectedReceipts.empty(), "every receipt maps to a planned command",
                       "unexpected receipts were supplied"));
  // Failed and not-run receipts outrank blocked ones: with one failed and one blocked receipt the
  // rule is "failed", and only blocked ones alone make it "skipped". With no receipts at all it
  // stays "passed", and missing ones show in the coverage rule.
  report::RuleResult status{std::string(kRulePrefix) + "status", "passed", "all matched receipts passed", {}};
  if (!r.FailedReceipts.empty() || !r.NotRunReceipts.empty()) {
    status.Status = "failed";
    status.Message = "one or more matched receipts failed or were not run";
  } else if (!r.BlockedReceipts.empty()) {
    status.Status = "skipped";
    status.Message = "one or more matched receipts were blocked";
  }
  rules.push_back(std::move(status));
  report::RuleResult producerRule{std::string(kRulePrefix) + "producer-admission", "", "", {}};
  // PendingFailures has to be tested as well, because a failed admission held in `pending` leaves
  // ProducerAdmissionFailures empty and would otherwise pass here.
  if (producer.Given && r.ProducerAdmissionFailures.empty() && producer.PendingFailures == 0) {
    producerRule.Status = "passed";
    producerRule.Message = "passed receipts are bound to merge-satisfying producer admission receipts";
  } else if (producer.Given) {
    producerRule.Status = "failed";
    // Covers both a producer report that failed and one that passed but does not vouch for some
    // receipt.
    producerRule.Message = "producer admission failed or did not bind every passed receipt";
  } else if (in.EvidenceClass == "merge_satisfying") {
    producerRule.Status = "failed";
    producerRule.Message = "merge-satisfying evidence requires producer admission";
  } else {
    producerRule.Status = "skipped";
    producerRule.Message = "producer admission was not provided";
  }
  // Stays empty when the admission's failures are pending; emitRule then writes this rule's
  // diagnostics straight from the judgement.
  for (size_t i = 0; i < r.ProducerAdmissionFailures.size(); ++i) {
    producerRule.Diagnostics.push_back({report::FailureKey(i + 1), json::Value(r.ProducerAdmissionFailures[i])});
  }
  rules.push_back(std::move(producerRule));
  if (pending != nullptr) {
    pending->Own = std::move(failures);
    // Own must already be sorted, as it is merged with the producer texts by position. With own
    // failures "missing..." and "unexpected..." and two pending "producer admission failed: ..."
    // texts, the own ones get places 0 and 3, and the producer's fill 1 and 2.
    pending->placeOwn();
    // A moved-from vector has no promised content, so it is emptied outright; the loop below then
    // adds no numbered rules.
    failures = {};
  }
  rules.reserve(rules.size() + failures.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    // Numbers start at 1 and follow the sorted order of the texts, so the same set of failures
    // gets the same rule ids each time.
    rules.push_back({std::string(kRulePrefix) + report::FailureKey(i + 1), "failed", std::move(failures[i]), {}});
  }
  failures = {};
  // As text: failure.1000 sorts between failure.100 and failure.101.
  std::sort(rules.begin(), rules.end(),
            [](const report::RuleResult& a, const report::RuleResult& b) { return a.RuleID < b.RuleID; });
  // writePendingReport relies on this order too: it writes the named rules that sort before
  // "failure.", then the pending ones, then the rest.
  return rules;
}

}  // namespace

// Makes a key readable in failure texts, for example "lint :: make lint :: src", or "lint :: make
// lint" without a source path. These texts are sorted, so changing the format can renumber
// failures.
std::string ReadableKey(const CommandKey& key) {
  std::string out = key.ID + " :: " + key.Command;
  if (key.SourcePath) out += " :: " + *key.SourcePath;
  return out;
}

std::string StableHash(const json::Value& value) { return digest::StableJSONSHA256Ref(value); }

// An absent exit code becomes null, which keeps it apart from an exit code of 0.
json::Value receiptJSON(const ReceiptSummary& r) {
  return json::Object{{"artifactRefs", texts(r.ArtifactRefs)},
                      {"command", r.Key.Command},
                      {"evidenceRef", r.EvidenceRef},
                      {"exitCode", r.ExitCode ? json::Value(*r.ExitCode) : json::Value(nullptr)},
                      {"id", r.Key.ID},
                      {"producerReceiptId", optionalText(r.ProducerReceiptID)},
                      {"sourcePath", optionalText(r.Key.SourcePath)},
                      {"status", r.Status}};
}

json::Value keyJSON(const CommandKey& k) {
  return json::Object{{"command", k.Command}, {"id", k.ID}, {"sourcePath", optionalText(k.SourcePath)}};
}

namespace {

// Judges `in`, whose preexisting failures are given apart as `failures`, so
// that a caller that owns the input can move them in. With `pending`, the
// report's failures go there rather than into its rules.
Result judgeEvidence(const evidenceInput& in, std::vector<std::string> failures, json::Value* ownedProducer,
                     pendingFailures* pending) {
  // Filled in steps that depend on each other: the receipt lists first, then the producer outcome,
  // then the failure texts, then the state, and last the rules, which take the failures away.
  Result r;
  r.PlanHash = StableHash(in.Plan.Raw);
  // Holds views into the plan's records, so `in` must keep its plan unchanged while this is used.
  const plannedKeys planned(in.Plan.RequiredCommands);
  // The receipts ascend by key first (receiptBefore), so a key's receipts
  // stand together: they are found and counted where they lie, not grouped
  // into copies.
  const std::vector<ReceiptSummary>& receipts = in.Receipts;
  // Binary search by key alone. lower_bound gives the first receipt not below the key, which may
  // belong to a later key or be the end, hence both tests on the result.
  auto hasReceipt = [&](const keyView& k) {
    const auto at = std::lower_bound(receipts.begin(), receipts.end(), k,
                                     [](const ReceiptSummary& x, const keyView& key) { return keyView(x.Key) < key; });
    return at != receipts.end() && keyView(at->Key) == k;
  };
  // Counted first: a list grown by doubling is held one and a half times over.
  r.MissingReceipts.reserve(static_cast<size_t>(
      std::count_if(planned.begin(), planned.end(), [&](const keyView& k) { return !hasReceipt(k); })));
  for (const keyView& k : planned) {
    if (!hasReceipt(k)) r.MissingReceipts.push_back(k.key());
  }
  // Steps over one run of equal keys at a time. With keys A, A, A, B the first run ends at 3 and
  // adds A once, and the second has length 1 and adds nothing; so a key is listed once however
  // many receipts repeat it.
  for (size_t i = 0; i < receipts.size();) {
    size_t end = i + 1;
    while (end < receipts.size() && receipts[end].Key == receipts[i].Key) ++end;
    if (end - i > 1) r.DuplicateReceipts.push_back(receipts[i].Key);
    i = end;
  }
  // The lists overlap: a receipt that is both unplanned and failed goes into two of them and so
  // gives two failures.
  for (const ReceiptSummary& receipt : in.Receipts) {
    if (!planned.contains(receipt.Key)) r.UnexpectedReceipts.push_back(receipt);
    if (receipt.Status == "failed") r.FailedReceipts.push_back(receipt);
    if (receipt.Status == "blocked") r.BlockedReceipts.push_back(receipt);
    if (receipt.Status == "not_run") r.NotRunReceipts.push_back(receipt);
  }
  // `ownedProducer`, when not null, is consumed here, so the producer document in `in` must not be
  // read after this call.
  producerOutcome producer = judgeProducerAdmission(in, ownedProducer, planned, pending);
  r.ProducerAdmissionFailures = std::move(producer.Failures);
  // The missing admission is itself a failure for this class, so the report cannot pass without
  // one. Other classes go on, with the producer rule skipped.
  if (in.EvidenceClass == "merge_satisfying" && !producer.Given) {
    r.ProducerAdmissionFailures.push_back("merge_satisfying evidence requires producerAdmission");
  }
  r.ProducerReceipts = std::move(producer.Receipts);

  // Blocked receipts are left out of the sum because they add no failure text; they act on the
  // state alone.
  failures.reserve(failures.size() + in.Plan.Failures.size() + r.MissingReceipts.size() + r.DuplicateReceipts.size() +
                   r.UnexpectedReceipts.size() + r.FailedReceipts.size() + r.NotRunReceipts.size() +
                   r.ProducerAdmissionFailures.size());
  for (const std::string& f : in.Plan.Failures) failures.push_back("selective gate plan failed closed: " + f);
  for (const CommandKey& k : r.MissingReceipts) {
    failures.push_back("missing receipt for required command: " + ReadableKey(k));
  }
  for (const CommandKey& k : r.DuplicateReceipts) {
    failures.push_back("duplicate receipt for required command: " + ReadableKey(k));
  }
  for (const ReceiptSummary& x : r.UnexpectedReceipts) {
    failures.push_back("unexpected receipt without planned command: " + ReadableKey(x.Key));
  }
  for (const ReceiptSummary& x : r.FailedReceipts) {
    failures.push_back("failed receipt for planned command: " + ReadableKey(x.Key));
  }
  for (const ReceiptSummary& x : r.NotRunReceipts) {
    failures.push_back("not_run receipt for planned command: " + ReadableKey(x.Key));
  }
  // Copied, not moved: the summary count and the producer rule's diagnostics still read this list.
  failures.insert(failures.end(), r.ProducerAdmissionFailures.begin(), r.ProducerAdmissionFailures.end());
  // Sorted as one list, whatever the source of each text, because the numbered rule ids and the
  // merge with pending producer failures both depend on text order.
  std::sort(failures.begin(), failures.end());

  report::Record& rec = r.Report;
  rec.SchemaVersion = 1;
  rec.ReportKind = "tessal.selective-gate-evidence";
  rec.ReportID = in.EvidenceID;
  // Pending failures are not in `failures`, so they are tested apart. Failure outranks blocking: a
  // blocked receipt beside a missing one gives failed, while a blocked one alone gives blocked.
  if (!failures.empty() || producer.PendingFailures > 0) {
    rec.State = report::RecordState::failed;
  } else if (!r.BlockedReceipts.empty() || in.Plan.PlanState == "fail_closed") {
    rec.State = report::RecordState::blocked;
  } else {
    rec.State = report::RecordState::passed;
  }
  // Blocked also exits with 1; only a passed report gives 0.
  r.ExitCode = rec.State == report::RecordState::passed ? 0 : 1;

  auto count = [](size_t n) { return json::Value(static_cast<int64_t>(n)); };
  const bool producerPassed = producer.Given && producer.State == report::RecordState::passed &&
                              r.ProducerAdmissionFailures.empty() && producer.PendingFailures == 0;
  // The counts differ in kind. duplicateReceiptCount counts keys, so three receipts for one
  // command add 1 there and 3 to receiptCount. plannedCommandCount counts the plan's records as
  // listed, with repeats, while a missing key counts once.
  rec.Summary = json::Object{
      {"blockedReceiptCount", count(r.BlockedReceipts.size())},
      {"duplicateReceiptCount", count(r.DuplicateReceipts.size())},
      {"evidenceClass", in.EvidenceClass},
      {"failedReceiptCount", count(r.FailedReceipts.size())},
      {"mergeEvidence",
       json::Object{{"consumerObligationDecisionRequired", true},
                    {"evidenceClass", in.EvidenceClass},
                    {"mergeAdmissionOwner", "consumer_repository"},
                    {"nonClaim", "Selective gate evidence classifies evidence facts only and does not approve merge."},
                    {"producerAdmissionPassed", producerPassed},
                    {"producerAdmissionProvided", producer.Given},
                    {"producerAdmissionRequired", in.EvidenceClass == "merge_satisfying"}}},
      {"missingReceiptCount", count(r.MissingReceipts.size())},
      {"notRunReceiptCount", count(r.NotRunReceipts.size())},
      {"plannedCommandCount", count(in.Plan.RequiredCommands.size())},
      {"planHash", r.PlanHash},
      {"planState", in.Plan.PlanState},
      {"producerAdmissionFailureCount", count(r.ProducerAdmissionFailures.size() + producer.PendingFailures)},
      {"producerAdmissionState", producer.stateText()},
      {"producerAdmittedReceiptCount", producer.AdmittedReceiptCount},
      {"receiptCount", count(in.Receipts.size())},
      {"unexpectedReceiptCount", count(r.UnexpectedReceipts.size())}};
  // Each list moved in once: an initializer list would copy every list. With
  // `pending`, the writer writes the coverage from the lists of `r` as it goes:
  // the diagnostic stands in its place with no value.
  if (pending != nullptr) {
    // emitDiagnostics finds this entry by the text "coverage", so the key must stay the same in
    // both places.
    rec.Diagnostics.push_back({"coverage", json::Value()});
  } else {
    // Same members in the same order as emitCoverage writes them; a list added to one has to be
    // added to the other, or the held and the streamed report will differ.
    rec.Diagnostics.push_back({"coverage", json::OrderedObject(6)
                                               .Add("blockedReceipts", receiptsJSON(r.BlockedReceipts))
                                               .Add("duplicateReceipts", keysJSON(r.DuplicateReceipts))
                                               .Add("failedReceipts", receiptsJSON(r.FailedReceipts))
                                               .Add("missingReceipts", keysJSON(r.MissingReceipts))
                                               .Add("notRunReceipts", receiptsJSON(r.NotRunReceipts))
                                               .Add("unexpectedReceipts", receiptsJSON(r.UnexpectedReceipts))
                                               .Done()});
  }
  rec.Diagnostics.push_back({"plan", json::Object{{"changedPathCount", count(in.Plan.ChangedPaths.size())},
                                                  {"generatedArtifactCount", count(in.Plan.Generated.size())},
                                                  {"planHash", r.PlanHash},
                                                  {"planState", in.Plan.PlanState},
                                                  {"requiredCommandCount", count(in.Plan.RequiredCommands.size())}}});
  rec.Diagnostics.push_back({"producerAdmission", json::Object{{"state", producer.stateText()}}});
  // Has to follow the choice of state above, since `failures` is given away here.
  rec.RuleResults = evidenceRuleResults(in, r, producer, std::move(failures), pending);
  rec.NonClaims = mergedNonClaims(boundaryNonClaims, in.NonClaims);
  return r;
}

}  // namespace

// Leaves `in` untouched: the preexisting failures are copied, and the producer judgement is made
// from the const document.
Result buildEvidence(const evidenceInput& in) { return judgeEvidence(in, in.PreexistingFailures, nullptr, nullptr); }

namespace {

Result judgeOwnedInput(json::Value&& input, pendingFailures* pending) {
  evidenceInput in = admitEvidenceInput(std::move(input));
  // The evidence is judged from the admitted input alone.
  input = json::Value();
  // Taken out before judgeEvidence gets `in` as const, which could then only copy them.
  std::vector<std::string> failures = std::move(in.PreexistingFailures);
  // The producer admission document is the input's own: its judgement takes
  // it over.
  json::Value* producer = in.ProducerAdmissionRaw ? &*in.ProducerAdmissionRaw : nullptr;
  // `producer` points into `in`, a local that outlives the call. The judgement may empty the
  // document there, while the optional around it still says that one was given.
  return judgeEvidence(in, std::move(failures), producer, pending);
}

}  // namespace

// Gives a Result whose report is complete in itself, with every failure and coverage list held as
// values.
Result Build(json::Value input) { return judgeOwnedInput(std::move(input), nullptr); }

// Judges the input and passes the report text to `write` in pieces, returning the exit code of the
// judged report: 0 when it passed, else 1.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  pendingFailures pending;
  Result r = judgeOwnedInput(std::move(input), &pending);
  const int exitCode = r.ExitCode;
  // Only the record leaves `r`; the coverage lists stay behind, and writePendingReport reads them
  // from `r` while it writes.
  report::Record record = std::move(r.Report);
  // Of the lists the report was built from, only the coverage lists are written.
  r.ProducerAdmissionFailures = {};
  // Emptied before writing begins, to lower what is held meanwhile. Failures the writer still
  // needs are already in the producer rule's diagnostics or in `pending`.
  r.ProducerReceipts = {};
  writePendingReport(std::move(record), pending, r, layout, write);
  return exitCode;
}

}  // namespace corvane::selectivegateevidence
