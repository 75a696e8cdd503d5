// The bounded agent guidance envelope of judged selective gate evidence.
#include <algorithm>
#include <map>
#include <set>

#include "internal/command/selectivegateevidence/internal.h"
#include "internal/command/selectivegateevidence/selectivegateevidence.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::selectivegateevidence {
namespace {

// Turns a judged evidence result into one agent envelope: commands with gaps, receipt refs,
// preconditions, questions, a two-step plan and the bounds. Control runs in one direction through
// AgentEnvelope. The gaps become command refs, those are cut to the limit, and the surviving
// command ids (`kept`) decide which receipt refs and retry ids may appear. That cut must therefore
// come before the receipts, the bounds and the plan are made. Whatever either limit drops is
// reported as a count in an omission record, which also switches the bounds to "wide".
constexpr size_t commandLimit = 24;
// Applied to the receipt refs of kept commands only, after the command cut; required and artifact
// refs share this one allowance.
constexpr size_t receiptLimit = 24;
constexpr std::string_view kOwner = "consumer_repository";
// Serves both as the refId of the report's context ref and as the evidence ref cited by the other
// records, so the two uses must stay the same text.
constexpr std::string_view kSourceRef = "tessal.agent.context.selective-evidence.001";
constexpr std::string_view kPlanRef = "tessal.agent.context.selective-evidence.plan";

// Pads to three digits: 7 gives "007" and 1000 gives "1000". Ids therefore sort as text in number
// order only up to 999.
std::string numbered(std::string_view prefix, size_t n) { return errors::Format("%s%03d", {prefix, n}); }

// Hashes the report's JSON value. An errors::Error that PassEnvironmentFailure lets through yields
// the bare prefix "sha256:" with no digest, and the envelope is still built with it. Exceptions of
// other types leave the function.
std::string reportHash(const json::Value& report) {
  try {
    return StableHash(report);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return "sha256:";
  }
}

// Sorts its own copy bytewise, so the caller's vector keeps its order. Repeats are kept.
json::List sortedTexts(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return json::List(items.begin(), items.end());
}

// One command ref per command id with a gap: a missing key names it first
// (a later missing key of the same id replaces an earlier one), then failed,
// not-run and blocked receipts fill in ids not yet seen. Ascending by id.
agentenvelope::Records evidenceCommandRefs(const Result& r) {
  // Keyed by id alone, although a key also has a command and a source path. The map gives one ref
  // per id and the ascending order that decides which commands survive the cut.
  std::map<std::string, CommandKey> byID;
  // Assignment overwrites, while try_emplace below leaves an existing entry alone. With id "a"
  // missing for path x and then for path y, and failed for path z, the single ref for "a"
  // describes path y.
  for (const CommandKey& k : r.MissingReceipts) byID[k.ID] = k;
  for (const auto* list : {&r.FailedReceipts, &r.NotRunReceipts, &r.BlockedReceipts}) {
    for (const ReceiptSummary& receipt : *list) byID.try_emplace(receipt.Key.ID, receipt.Key);
  }
  agentenvelope::Records refs;
  for (const auto& [id, key] : byID) {
    refs.push_back(json::Object{{"command", key.Command},
                                {"commandId", id},
                                {"nonClaim", "Tessal lists this command but does not execute it or prove it passed."},
                                {"owner", kOwner},
                                {"purpose", "Caller-owned command with selective evidence gap: " + ReadableKey(key)}});
  }
  return refs;
}

// Required refs for the missing keys, then artifact refs for the failed,
// not-run and blocked receipts, each numbered by its place in its list and
// built only when its command id was kept.
agentenvelope::Records evidenceReceiptRefs(const std::set<std::string>& kept, const Result& r) {
  agentenvelope::Records refs;
  // The number comes from the position in MissingReceipts, not from the refs emitted. If the
  // second of three keys belongs to a dropped command, the ids end in 001 and 003. Two missing
  // keys with the same id but different source paths give two refs with the same "ref" and
  // separate receiptRefIds.
  for (size_t i = 0; i < r.MissingReceipts.size(); ++i) {
    const CommandKey& k = r.MissingReceipts[i];
    if (!kept.contains(k.ID)) continue;
    refs.push_back(json::Object{
        {"commandId", k.ID},
        {"evidenceRefs", json::List{kSourceRef}},
        {"kind", "required_receipt_class"},
        {"nonClaim",
         "Required receipt classes describe missing caller-owned evidence; they are not receipt artifacts."},
        {"owner", kOwner},
        {"producer", nullptr},
        {"producerAdmission", "required"},
        {"receiptRefId", numbered("tessal.agent.receipt.required.selective-evidence.", i + 1)},
        {"ref", k.ID}});
  }
  // Runs on across the three lists without restarting: after two failed and one not-run receipt,
  // the first blocked one is 004.
  size_t n = 0;
  for (const auto* list : {&r.FailedReceipts, &r.NotRunReceipts, &r.BlockedReceipts}) {
    for (const ReceiptSummary& receipt : *list) {
      // Counted before the kept test, so a receipt's number does not depend on which commands were
      // dropped.
      ++n;
      if (!kept.contains(receipt.Key.ID)) continue;
      refs.push_back(json::Object{{"commandId", receipt.Key.ID},
                                  {"evidenceRefs", json::List{kSourceRef, receipt.EvidenceRef}},
                                  {"kind", "receipt_artifact"},
                                  {"nonClaim",
                                   "Receipt artifact refs are caller-provided metadata and do not prove freshness or "
                                   "producer admission."},
                                  {"owner", kOwner},
                                  {"producer", nullptr},
                                  {"producerAdmission", "unverified"},
                                  {"receiptRefId", numbered("tessal.agent.receipt.artifact.selective-evidence.", n)},
                                  {"ref", receipt.EvidenceRef}});
    }
  }
  return refs;
}

// Makes one blocking question per failure, in the given order, with the failure text placed in the
// question unchanged. No failures give no questions, and a repeated text gives a second question
// with its own number.
agentenvelope::Records producerClarifications(const std::vector<std::string>& failures) {
  agentenvelope::Records out;
  for (size_t i = 0; i < failures.size(); ++i) {
    out.push_back(json::Object{
        {"askWhen", "Selective evidence has producer-admission metadata failures."},
        {"blocking", true},
        {"evidenceRefs", json::List{kSourceRef}},
        {"expectedAnswerKind", "owner_decision"},
        {"nonClaim", "The question does not authenticate a producer or approve a receipt."},
        {"owner", kOwner},
        {"question",
         "Which caller-owned producer policy or receipt metadata should resolve this failure: " + failures[i] + "?"},
        {"questionId", numbered("tessal.agent.clarify.selective-evidence.producer-admission.", i + 1)}});
  }
  return out;
}

// The kept ids of missing, failed or not-run receipts; blocked ones wait on a
// precondition, not a rerun.
std::vector<std::string> retryCommandIDs(const std::set<std::string>& kept, const Result& r) {
  // A set, because one id can come from several keys or receipts; it also makes the result
  // ascending. An id that is blocked for one source path and failed for another is still listed,
  // through the failed receipt.
  std::set<std::string> ids;
  for (const CommandKey& k : r.MissingReceipts) {
    if (kept.contains(k.ID)) ids.insert(k.ID);
  }
  for (const auto* list : {&r.FailedReceipts, &r.NotRunReceipts}) {
    for (const ReceiptSummary& receipt : *list) {
      if (kept.contains(receipt.Key.ID)) ids.insert(receipt.Key.ID);
    }
  }
  return std::vector<std::string>(ids.begin(), ids.end());
}

json::Object omission(std::string_view id, size_t count, std::string_view reason, std::string_view escalation,
                      std::string_view nonClaim) {
  return json::Object{{"escalation", escalation}, {"evidenceRefs", json::List{kSourceRef}},      {"nonClaim", nonClaim},
                      {"omissionId", id},         {"omittedCount", static_cast<int64_t>(count)}, {"reason", reason}};
}

}  // namespace

json::Value AgentEnvelope(const Result& result) {
  const json::Value report = result.Report.JSONValue();
  // Computed once and used both as the report's context ref and as the source report's stableHash,
  // so the two always agree.
  const std::string hash = reportHash(report);

  agentenvelope::Records commands = evidenceCommandRefs(result);
  // The comparison guards an unsigned subtraction: 20 - 24 would wrap to a huge count. With 30
  // gaps, 6 are omitted and the 24 lowest ids stay.
  const size_t commandsOmitted = commands.size() > commandLimit ? commands.size() - commandLimit : 0;
  if (commandsOmitted > 0) commands.resize(commandLimit);
  std::set<std::string> kept;
  // Filled after the cut, so receipt refs and retry ids can only name commands that the envelope
  // lists. It holds copies of the ids and stays usable once `commands` has been moved.
  for (const json::Object& c : commands) kept.insert(c.at("commandId").AsString());

  agentenvelope::Records receipts = evidenceReceiptRefs(kept, result);
  // Counts only refs of kept commands. With 30 commands each missing one receipt, 6 commands are
  // omitted, 24 receipt refs are made and this is 0; receipts of the dropped commands show up only
  // through the command omission.
  const size_t receiptsOmitted = receipts.size() > receiptLimit ? receipts.size() - receiptLimit : 0;
  // Cuts from the tail, so required refs outlast artifact refs, and blocked receipts go first. A
  // kept command can lose its receipt refs here and still be listed.
  if (receiptsOmitted > 0) receipts.resize(receiptLimit);

  // The refIds of the two context refs below, cited by the questions and plan steps that concern
  // the report as a whole.
  const json::List contextIDs = sortedTexts({std::string(kSourceRef), std::string(kPlanRef)});
  agentenvelope::Input in;
  in.EnvelopeID = "tessal.selective-gate-evidence.agent-envelope";
  // Always two entries; maxContextRefs in the bounds is a literal 2 and must change with this
  // list.
  in.ContextRefs = {
      json::Object{{"kind", "evidence"},
                   {"nonClaim", "The hash identifies this evidence report payload only and does not prove freshness."},
                   {"owner", kOwner},
                   {"purpose", "Stable hash of the caller-provided selective gate evidence report."},
                   {"ref", hash},
                   {"refId", kSourceRef},
                   {"role", "evidence"}},
      json::Object{{"kind", "evidence"},
                   {"nonClaim", "The plan hash does not prove command execution or receipt freshness."},
                   {"owner", kOwner},
                   {"purpose", "Stable hash of the selective gate plan used by this evidence report."},
                   {"ref", result.PlanHash},
                   {"refId", kPlanRef},
                   {"role", "generated_lookup"}},
  };

  // Walks the full blocked list, neither filtered by `kept` nor cut by a limit, so a blocked
  // receipt of a dropped command still appears here. Numbering counts blocked receipts alone and
  // can differ from the number of the same receipt's artifact ref.
  for (size_t i = 0; i < result.BlockedReceipts.size(); ++i) {
    const ReceiptSummary& receipt = result.BlockedReceipts[i];
    in.BlockedPreconditions.push_back(json::Object{
        {"description",
         "Blocked receipt for " + ReadableKey(receipt.Key) + " must be resolved by caller-owned execution policy."},
        {"evidenceRefs", json::List{kSourceRef, receipt.EvidenceRef}},
        {"nonClaim", "Blocked receipt preconditions are caller-owned and are not resolved by tessal."},
        {"owner", kOwner},
        {"preconditionId", numbered("tessal.agent.blocked-precondition.selective-evidence.blocked-receipt.", i + 1)}});
  }
  const std::vector<std::string>& producerFailures = result.ProducerAdmissionFailures;
  // Uses the same list and the same i + 1 as the clarification questions, so precondition 002 and
  // question 002 concern the same failure.
  for (size_t i = 0; i < producerFailures.size(); ++i) {
    in.BlockedPreconditions.push_back(json::Object{
        {"description", producerFailures[i]},
        {"evidenceRefs", json::List{kSourceRef}},
        {"nonClaim", "Producer-admission failures are metadata consistency blockers, not CI authentication results."},
        {"owner", kOwner},
        {"preconditionId",
         numbered("tessal.agent.blocked-precondition.selective-evidence.producer-admission.", i + 1)}});
  }
  in.ClarificationQuestion = producerClarifications(producerFailures);

  if (commandsOmitted > 0) {
    in.Omitted.push_back(omission("tessal.agent.omission.selective-evidence-commands", commandsOmitted,
                                  "selective evidence command gaps exceeded bounded envelope command limit",
                                  "Inspect the full selective evidence report or run a wider/full caller-owned gate.",
                                  "Omitted command counts are not pass evidence for omitted commands."));
  }
  if (receiptsOmitted > 0) {
    in.Omitted.push_back(
        omission("tessal.agent.omission.selective-evidence-receipts", receiptsOmitted,
                 "selective evidence receipt refs exceeded bounded envelope receipt limit",
                 "Inspect the full selective evidence report before treating receipt coverage as complete.",
                 "Omitted receipt counts do not summarize hidden receipt states semantically."));
  }
  // True when either cut dropped something; the number of gaps that fit within the limits has no
  // effect.
  const bool wide = !in.Omitted.empty();
  // The max values are the counts emitted, not the limits: three commands give maxCommandRefs 3,
  // not 24. Sizes are read here because both lists are moved away further down. maxOmittedItems
  // counts omission records (0 to 2), while omittedCount adds up what they dropped.
  in.Bounds = json::Object{
      {"escalation", wide
                         ? "Caller must inspect the full selective evidence report or run a wider/full caller-owned "
                           "gate."
                         : "Caller should resolve listed selective evidence gaps before treating the scope as proven."},
      {"fanout", wide ? "wide" : "bounded"},
      {"maxActionItems", 2},
      {"maxCommandRefs", static_cast<int64_t>(commands.size())},
      {"maxContextRefs", 2},
      {"maxOmittedItems", static_cast<int64_t>(in.Omitted.size())},
      {"maxReceiptRefs", static_cast<int64_t>(receipts.size())},
      {"maxTokenBudget", nullptr},
      {"nonClaim",
       "Bounds describe emitted item counts only and do not prove tokenizer-specific budget or proof completeness."},
      {"omittedCount", static_cast<int64_t>(commandsOmitted + receiptsOmitted)}};

  std::vector<std::string> receiptIDs;
  for (const json::Object& r : receipts) receiptIDs.push_back(r.at("receiptRefId").AsString());
  // "what proves it" cites the receipt refs left after the cut, or the kept command ids when there
  // are none. With no gaps at all both are empty, and so is its evidence list.
  in.RouteQuestions = {
      json::Object{{"evidenceRefs", contextIDs},
                   {"nonClaim", "Selective evidence reports do not prove changed-path completeness."},
                   {"question", "what changed"},
                   {"questionId", "tessal.agent.question.what-changed"}},
      json::Object{{"evidenceRefs",
                    sortedTexts(receiptIDs.empty() ? std::vector<std::string>(kept.begin(), kept.end()) : receiptIDs)},
                   {"nonClaim",
                    "Receipt refs are caller-provided evidence metadata, not freshness or CI authenticity "
                    "proof."},
                   {"question", "what proves it"},
                   {"questionId", "tessal.agent.question.what-proves-it"}},
      json::Object{
          {"evidenceRefs", contextIDs},
          {"nonClaim", "The consuming repository owns command execution, receipt production, and policy decisions."},
          {"question", "who owns it"},
          {"questionId", "tessal.agent.question.who-owns-it"}},
  };

  // Empty when the only gaps are blocked receipts or producer failures, and also when there are no
  // gaps. The verify step then cites the context refs and asks for non-command blockers to be
  // resolved instead of naming commands to run.
  const json::List retry = sortedTexts(retryCommandIDs(kept, result));
  // Two steps, route then verify; maxActionItems in the bounds is a literal 2 and must follow any
  // change here.
  in.ActionPlan = {
      json::Object{{"commandIds", json::List{}},
                   {"evidenceRefs", contextIDs},
                   {"instruction", "Inspect the selective evidence report gaps before editing proof or CI policy."},
                   {"nonClaims", json::List{"Route guidance does not approve repository edits.",
                                            "Route guidance does not prove evidence freshness."}},
                   {"owner", kOwner},
                   {"phase", "route"},
                   {"rationale",
                    "Evidence failures classify missing, failed, not-run, blocked, unexpected, duplicate, and "
                    "producer-admission states."},
                   {"stepId", "tessal.agent.selective-gate-evidence.route"}},
      json::Object{
          {"commandIds", retry},
          {"evidenceRefs", retry.empty() ? contextIDs : retry},
          {"instruction", retry.empty() ? "Resolve non-command evidence blockers before treating this scope as proven."
                                        : "Run or repair the listed caller-owned commands, then provide fresh "
                                          "admitted receipts."},
          {"nonClaims", json::List{"Verify guidance does not execute commands.",
                                   "Verify guidance does not prove receipt freshness, producer admission, or "
                                   "merge approval."}},
          {"owner", kOwner},
          {"phase", "verify"},
          {"rationale",
           "Tessal can identify evidence gaps, but native execution and receipt production remain outside "
           "tessal."},
          {"stepId", "tessal.agent.selective-gate-evidence.verify"}},
  };
  // Moved last: the bounds, the receipt ids and `kept` were all taken from these lists above, and
  // their contents must not be relied on after this.
  in.Commands = std::move(commands);
  in.ReceiptRefs = std::move(receipts);
  in.SourceReport = json::Object{
      {"artifactRef", nullptr},
      {"nonClaim", "Selective gate evidence identity does not prove receipt freshness or caller approval."},
      {"reportId", result.Report.ReportID},
      {"reportKind", result.Report.ReportKind},
      {"stableHash", hash},
      {"state", report::StateText(result.Report.State)}};
  in.NonClaims = {"Selective gate evidence envelopes do not approve merge, rollout, or repository policy.",
                  "Selective gate evidence envelopes do not authenticate receipt producers.",
                  "Selective gate evidence envelopes do not execute native witnesses.",
                  "Selective gate evidence envelopes do not prove receipt freshness."};
  return agentenvelope::Build(in);
}

}  // namespace corvane::selectivegateevidence
