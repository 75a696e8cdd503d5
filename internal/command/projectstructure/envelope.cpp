// The scaffold as a bounded agent guidance envelope: file and command
// references, the files that wait for the caller's content or review, what
// was left out, and the scaffold report by its digest. No payload body is
// carried.
#include <string>
#include <vector>

#include "internal/command/projectstructure/internal.h"
#include "internal/command/projectstructure/projectstructure.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::projectstructure {
namespace {

// Used as the owner of the refs, preconditions and action steps, and as the evidence for the "who
// owns it" question.
constexpr std::string_view kOwner = "consumer_repository";
// These limits are applied by keepFirst after the full lists have been built. With 15 files, 12
// context refs stay and 3 are counted as omitted.
constexpr size_t envelopeContextLimit = 12;
constexpr size_t envelopeCommandLimit = 8;
constexpr size_t envelopeBlockedLimit = 8;

// A member that is not a list reads as an empty one, so callers can loop without a type check. The
// empty list is static because the function returns a reference, which must not point to a local.
// Keep the record alive while the result is in use.
const json::List& listMember(const json::Value& record, std::string_view key) {
  static const json::List empty;
  const json::Value& v = admit::Member(record, key);
  return v.IsList() ? v.AsList() : empty;
}

json::Value texts(const std::vector<std::string>& items) { return json::Value(admit::StringSliceToAny(items)); }

// Makes one ref per file in manifest order, without applying the limit, so that the caller can
// count what it cuts. The number in refId comes from the position in the list: index 0 gives
// file.001 and index 11 gives file.012. Reordering the files therefore changes which file an id
// names.
std::vector<json::Object> contextRefs(const json::List& files) {
  std::vector<json::Object> out;
  for (size_t i = 0; i < files.size(); ++i) {
    static const json::Value emptyFile = json::Object{};
    // An entry that is not an object is replaced by an empty one instead of being skipped, so it
    // still takes a number and later ids stay in step with file positions.
    const json::Value& file = files[i].IsObject() ? files[i] : emptyFile;
    out.push_back(json::Object{
        {"kind", json::Value("path")},
        {"nonClaim", json::Value("Project-structure file refs route materialization review only and do not prove "
                                 "file existence, freshness, or correctness.")},
        {"owner", json::Value(kOwner)},
        {"purpose", json::Value(projectStructureFilePurpose(file))},
        {"ref", admit::Member(file, "path")},
        {"refId", json::Value(errors::Format("tessal.project-structure.context.file.%03d", {i + 1}))},
        {"role", json::Value(projectStructureFileRole(file))},
    });
  }
  return out;
}

// The command value is carried over as it stands, with nothing parsed or split. Ids count from
// command.001 in list order, and duplicates in the list get separate ids.
std::vector<json::Object> commandRefs(const json::List& commands) {
  std::vector<json::Object> out;
  for (size_t i = 0; i < commands.size(); ++i) {
    out.push_back(json::Object{
        {"command", commands[i]},
        {"commandId", json::Value(errors::Format("tessal.project-structure.command.%03d", {i + 1}))},
        {"nonClaim", json::Value("Project-structure command refs preserve command display text only; they do not "
                                 "invent argv, execute commands, or prove pass evidence.")},
        {"owner", json::Value(kOwner)},
        {"purpose", json::Value("Caller-owned follow-up command emitted by project-structure scaffold planning.")},
    });
  }
  return out;
}

// Collects the files that need something from the caller first. A file can add zero, one or two
// records, so the result may be longer than the file list, and the limit of eight counts records,
// not files.
std::vector<json::Object> blockedPreconditions(const json::List& files) {
  std::vector<json::Object> out;
  size_t counter = 0;
  // The counter is shared by both kinds and captured by reference, so numbers run on across files
  // and kinds. If the first file meets both conditions, it yields blocked.1.caller-content and
  // blocked.2.profile-review. The description must hold one %s, which takes the path.
  auto add = [&](const json::Value& path, std::string_view kind, std::string_view description,
                 std::string_view nonClaim) {
    ++counter;
    out.push_back(json::Object{
        {"description", json::Value(errors::Format(description, {textOf(path)}))},
        {"evidenceRefs", json::Value(json::List{path})},
        {"nonClaim", json::Value(nonClaim)},
        {"owner", json::Value(kOwner)},
        {"preconditionId", json::Value(errors::Format("tessal.project-structure.blocked.%d.%s", {counter, kind}))},
    });
  };
  for (const json::Value& file : files) {
    const json::Value& path = admit::Member(file, "path");
    // This test and the next read different members and are independent, so neither is an else
    // branch of the other. Caller-content comes first for a file that matches both.
    if (textOf(admit::Member(file, "materializationStatus")) == kStatusCallerContentRequired) {
      add(path, "caller-content", "%s requires caller-authored or caller-reviewed content before materialization.",
          "Caller-content preconditions identify required repository-owned content and do not authorize generated "
          "content.");
    }
    if (textOf(admit::Member(file, "source")) == kSourceRepoProfileScaffold) {
      add(path, "profile-review",
          "%s is a starter repository profile draft and requires caller review before it becomes repository policy.",
          "Profile-review preconditions identify caller-owned policy review and do not admit final profile "
          "correctness.");
    }
  }
  return out;
}

// Turns each precondition into one blocking question, in the same order. It reads description,
// evidenceRefs, owner and preconditionId, so those keys must keep the names that
// blockedPreconditions gives them.
std::vector<json::Object> clarificationQuestions(const std::vector<json::Object>& preconditions) {
  std::vector<json::Object> out;
  for (const json::Object& p : preconditions) {
    out.push_back(json::Object{
        {"askWhen", p.at("description")},
        {"blocking", json::Value(true)},
        {"evidenceRefs", p.at("evidenceRefs")},
        {"expectedAnswerKind", json::Value("owner_decision")},
        {"nonClaim", json::Value("Clarification questions do not generate or approve caller-owned content.")},
        {"owner", p.at("owner")},
        {"question", json::Value("What caller-authored content should be used before materializing this file?")},
        {"questionId", json::Value("tessal.project-structure.clarification." + p.at("preconditionId").AsString())},
    });
  }
  return out;
}

// Holds what keepFirst returned for each list, with zero meaning that nothing was cut.
struct omittedCounts {
  size_t context = 0;
  size_t commands = 0;
  size_t blocked = 0;
};

// Reports the cuts as at most three records, one per kind of list, all citing the same evidence.
// The evidence points to what was kept or to the manifest, because the omitted records have no id
// left in the envelope.
std::vector<json::Object> omissions(const omittedCounts& counts, const std::vector<std::string>& evidence) {
  struct Kind {
    size_t count;
    std::string_view id, reason, escalation, nonClaim;
  };
  // The order of this table is the order of the output: context, commands, blocked.
  const Kind kinds[] = {
      {counts.context, "tessal.project-structure.omitted.context-refs",
       "project-structure manifest has more file refs than the bounded envelope includes",
       "Inspect the full project-structure scaffold result before materializing omitted files.",
       "Omitted context refs are not proof failures; they require full-manifest review."},
      {counts.commands, "tessal.project-structure.omitted.command-refs",
       "project-structure manifest has more next commands than the bounded envelope includes",
       "Inspect the full project-structure scaffold result before deciding the command plan is complete.",
       "Omitted command refs are not command pass evidence and do not approve skipping commands."},
      {counts.blocked, "tessal.project-structure.omitted.blocked-preconditions",
       "project-structure manifest has more caller-content-required files than the bounded envelope lists",
       "Inspect the full project-structure scaffold result before authoring or materializing caller-owned content.",
       "Omitted blocked preconditions remain caller-owned obligations."},
  };
  std::vector<json::Object> out;
  for (const Kind& k : kinds) {
    // A list that fitted its limit gets no record, so an envelope without cuts has an empty
    // omission list.
    if (k.count == 0) continue;
    out.push_back(json::Object{
        {"escalation", json::Value(k.escalation)},
        {"evidenceRefs", texts(evidence)},
        {"nonClaim", json::Value(k.nonClaim)},
        {"omissionId", json::Value(k.id)},
        {"omittedCount", json::Value(k.count)},
        {"reason", json::Value(k.reason)},
    });
  }
  return out;
}

// Keeps the first `limit` records; returns how many were left out.
size_t keepFirst(std::vector<json::Object>& records, size_t limit) {
  // A list exactly at its limit is kept whole and counts as no omission.
  if (records.size() <= limit) return 0;
  // The difference has to be taken before resize, which changes size(). Because of the early
  // return above, the subtraction cannot wrap below zero.
  const size_t omitted = records.size() - limit;
  records.resize(limit);
  return omitted;
}

// Call this after keepFirst, so that the ids handed to steps and questions name only records still
// in the envelope. The key must be present in each record and hold a string.
std::vector<std::string> idsOf(const std::vector<json::Object>& records, std::string_view key) {
  std::vector<std::string> out;
  for (const json::Object& r : records) out.push_back(r.at(key).AsString());
  return out;
}

// Gives the action steps one common shape. Several neighbouring parameters share a type, so
// swapped arguments would still compile; check the order when adding a step.
json::Object actionStep(std::string_view id, std::string_view phase, const std::vector<std::string>& commandIDs,
                        const std::vector<std::string>& evidence, std::string_view instruction,
                        std::string_view rationale, std::string_view nonClaim1, std::string_view nonClaim2) {
  return json::Object{
      {"commandIds", texts(commandIDs)},
      {"evidenceRefs", texts(evidence)},
      {"instruction", json::Value(instruction)},
      {"nonClaims", json::Value(json::List{json::Value(nonClaim1), json::Value(nonClaim2)})},
      {"owner", json::Value(kOwner)},
      {"phase", json::Value(phase)},
      {"rationale", json::Value(rationale)},
      {"stepId", json::Value(id)},
  };
}

// Returns four steps in a fixed order: route, candidate-change, bind, verify. The first three
// carry no command ids and cite the context refs. Adding or removing a step also means changing
// maxActionItems in BuildEnvelopeFromResult, which is a literal 4.
std::vector<json::Object> actionPlan(const std::vector<std::string>& contextIDs,
                                     const std::vector<std::string>& commandIDs) {
  const std::vector<std::string> none;
  // Only the verify step depends on this. With commands, it lists them and cites them as evidence;
  // without, its command list is empty, it cites the context refs, and its instruction changes to
  // inspecting the full manifest.
  const bool haveCommands = !commandIDs.empty();
  return {
      actionStep("tessal.project-structure.action.route", "route", none, contextIDs,
                 "Load the bounded project-structure file refs and inspect the full scaffold result when payload "
                 "content or omitted refs are needed.",
                 "The envelope routes first adoption work without embedding starter payload bodies.",
                 "Route guidance does not approve repository edits.", "Route guidance does not prove file existence."),
      actionStep("tessal.project-structure.action.candidate-change", "candidate-change", none, contextIDs,
                 "Materialize only caller-reviewed payload files and author caller-content-required files under "
                 "consumer repository policy.",
                 "Project-structure scaffolds describe candidate files, while file writes and overwrite choices "
                 "remain caller-owned.",
                 "Candidate-change guidance does not decide overwrite safety or final content.",
                 "Candidate-change guidance does not write files."),
      actionStep("tessal.project-structure.action.bind", "bind", none, contextIDs,
                 "Review the generated starter profile, proof binding, workflow input, and caller-owned module spec "
                 "before admitting them as repository truth.",
                 "Starter payloads are useful only after caller review binds them to real repository meaning.",
                 "Bind guidance does not admit profile correctness.",
                 "Bind guidance does not prove requirement coverage."),
      actionStep("tessal.project-structure.action.verify", "verify", commandIDs, haveCommands ? commandIDs : contextIDs,
                 haveCommands ? "Run the listed caller-owned tessal commands after materialization review and collect "
                                "native witness receipts separately."
                              : "No command refs are included; inspect the full scaffold manifest and caller policy "
                                "before treating adoption work as routed.",
                 "Tessal can list follow-up commands, but command execution and receipts remain outside the "
                 "scaffold envelope.",
                 "Verify guidance does not execute commands.",
                 "Verify guidance does not prove receipt freshness, merge approval, release approval, or rollout "
                 "approval."),
  };
}

// Builds one route question record; the evidence is a list of plain strings, which may be ids or
// an owner name.
json::Object routeQuestion(std::string_view id, std::string_view question, const std::vector<std::string>& evidence,
                           std::string_view nonClaim) {
  return json::Object{{"evidenceRefs", texts(evidence)},
                      {"nonClaim", json::Value(nonClaim)},
                      {"question", json::Value(question)},
                      {"questionId", json::Value(id)}};
}

}  // namespace

// Works in stages whose order matters: build the full lists, cut them to their limits, collect the
// ids of what is left, and only then derive omissions, steps, questions and bounds. Deriving any
// of these before the cut would let them refer to records that the envelope no longer holds.
report::Output BuildEnvelopeFromResult(const Result& result) {
  const json::List& files = listMember(result.Manifest, "files");
  // Serves as fallback evidence where there are no context or command ids to cite.
  const std::string manifestID(textOf(admit::Member(result.Manifest, "manifestId")));

  agentenvelope::Input in;
  in.ContextRefs = contextRefs(files);
  in.Commands = commandRefs(listMember(result.Manifest, "nextCommands"));
  in.BlockedPreconditions = blockedPreconditions(files);
  // The counts start at zero and are filled in by the three cuts below, each of which shortens its
  // list in place.
  omittedCounts omitted;
  omitted.context = keepFirst(in.ContextRefs, envelopeContextLimit);
  omitted.commands = keepFirst(in.Commands, envelopeCommandLimit);
  omitted.blocked = keepFirst(in.BlockedPreconditions, envelopeBlockedLimit);

  const std::vector<std::string> contextIDs = idsOf(in.ContextRefs, "refId");
  const std::vector<std::string> commandIDs = idsOf(in.Commands, "commandId");
  // Omissions may have to be reported when no file ref exists, for example with an empty file list
  // and nine commands. The manifest id then stands in, so the evidence list still has an entry.
  in.Omitted = omissions(omitted, contextIDs.empty() ? std::vector<std::string>{manifestID} : contextIDs);

  // The hash covers the record, and it is what ties the envelope to its source report, since the
  // report's body is not copied in.
  std::string stableHash = recordStableHash(result.Record);

  in.ActionPlan = actionPlan(contextIDs, commandIDs);
  // The "what proves it" question falls back to the manifest id when there are no commands, while
  // "who owns it" cites the owner string itself.
  in.RouteQuestions = {
      routeQuestion("tessal.project-structure.question.what-changed", "what changed", contextIDs,
                    "File refs describe candidate materialization targets and do not prove repository changes."),
      routeQuestion("tessal.project-structure.question.what-proves-it", "what proves it",
                    commandIDs.empty() ? std::vector<std::string>{manifestID} : commandIDs,
                    "Command refs are planned commands, not command pass evidence."),
      routeQuestion("tessal.project-structure.question.who-owns-it", "who owns it", {std::string(kOwner)},
                    "The consuming repository owns file writes, final content, native execution, receipts, merge, "
                    "release, and rollout."),
  };
  // The report is identified by id, kind, hash and state; artifactRef is explicitly null.
  in.SourceReport = json::Object{
      {"artifactRef", json::Value(nullptr)},
      {"nonClaim", json::Value("Project-structure source report identity does not prove file creation, payload "
                               "review, witness execution, freshness, or caller approval.")},
      {"reportId", json::Value(result.Record.ReportID)},
      {"reportKind", json::Value(result.Record.ReportKind)},
      {"stableHash", json::Value(std::move(stableHash))},
      {"state", json::Value(report::StateText(result.Record.State))},
  };
  // Sums over the omission records, so the total agrees with what they list. With 15 files, 10
  // commands and 4 preconditions, the counts are 3, 2 and 0: two records, and a total of 5.
  size_t omittedTotal = 0;
  for (const json::Object& o : in.Omitted) omittedTotal += static_cast<size_t>(o.at("omittedCount").AsInteger());
  // The maxima for commands, context refs and omissions are the actual list sizes after the cut,
  // not the limit constants: 5 files give maxContextRefs 5, not 12. This must therefore run once
  // those lists are final.
  in.Bounds = json::Object{
      {"escalation", json::Value("Inspect the full project-structure scaffold result when omitted refs, starter "
                                 "payload content, or write decisions are needed.")},
      {"fanout", json::Value("bounded")},
      {"maxActionItems", json::Value(4)},
      {"maxCommandRefs", json::Value(in.Commands.size())},
      {"maxContextRefs", json::Value(in.ContextRefs.size())},
      {"maxOmittedItems", json::Value(in.Omitted.size())},
      {"maxReceiptRefs", json::Value(0)},
      {"maxTokenBudget", json::Value(nullptr)},
      {"nonClaim", json::Value("Project-structure envelope bounds cover item counts only and do not prove "
                               "tokenizer-specific budget coverage.")},
      {"omittedCount", json::Value(omittedTotal)},
  };
  // Runs on the shortened list, so there are at most eight questions and each belongs to a
  // precondition in the envelope.
  in.ClarificationQuestion = clarificationQuestions(in.BlockedPreconditions);
  // The envelope id is derived from the report id, so the same report id always gives the same
  // envelope id.
  in.EnvelopeID = errors::Format("%s.agent-envelope", {result.Record.ReportID});
  in.NonClaims = {
      "Project-structure agent envelopes do not approve merge, release, rollout, or consumer policy.",
      "Project-structure agent envelopes do not discover repository state.",
      "Project-structure agent envelopes do not execute native witnesses.",
      "Project-structure agent envelopes do not include starter payload bodies.",
      "Project-structure agent envelopes do not write files.",
  };
  // The exit code is passed through from the scaffold result; omissions and blocked preconditions
  // do not change it here.
  return {agentenvelope::Build(in), result.ExitCode};
}

}  // namespace corvane::projectstructure
