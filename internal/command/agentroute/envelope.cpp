// The full agent envelope of a route report and the mode switch.
#include <algorithm>
#include <memory>

#include "internal/command/agentroute/agentroute.h"
#include "internal/command/agentroute/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::agentroute {
namespace {

// Elements that are not text are dropped and the rest keep their order. A value that is not a list
// gives an empty result, not an error.
std::vector<std::string> stringsFromAny(const json::Value& v) {
  std::vector<std::string> out;
  if (!v.IsList()) return out;
  for (const json::Value& item : v.AsList()) {
    if (item.IsString()) out.push_back(item.AsString());
  }
  return out;
}

using records = agentenvelope::Records;

// The ref to the slice itself is written even when the report has no slice and `slice` is the
// empty object. The slice's authority refs follow in their own order.
records guidanceContextRefs(const std::string& id, const json::Object& slice) {
  records out;
  out.push_back(json::Object{
      {"description", "Selected compact guidance slice for the agent route."},
      {"path", "tessal.agent-route.guidanceSlice"},
      {"refId", id + ".guidance-slice"},
      {"role", "guidance_slice"},
      {"selector", stringFromMap(slice, "sliceId")},
  });
  for (const json::Object* ref : mapsFromAny(admit::Member(slice, "authorityRefs"))) {
    out.push_back(json::Object{
        {"description", stringFromMap(*ref, "reason")},
        {"path", stringFromMap(*ref, "path")},
        {"refId", stringFromMap(*ref, "refId")},
        {"role", stringFromMap(*ref, "role")},
        {"selector", stringFromMap(*ref, "selector")},
    });
  }
  return out;
}

// The envelope builder shows every text of a record but `argv` through the
// diagnostic redaction, which cuts a text after 512 code points and gives the
// same text when applied again. Applying it here to the texts that may be as long
// as the input keeps their full length out of every copy the builder makes,
// without changing what it writes.
std::string envelopeText(std::string_view text) { return admit::RedactDiagnosticValue(text); }

// Gives one ref for each distinct input, in the order in which the commands first name it.
records inputContextRefs(const std::string& id, const std::vector<const json::Object*>& commands) {
  records out;
  std::vector<std::string> seen;
  for (const json::Object* c : commands) {
    std::string value = commandInputRef(*c);
    // Duplicates are found by the full value, not the shown one. Two long paths that differ only
    // after the redaction's cut therefore stay two refs, and their ids are made from the full
    // values too.
    if (value.empty() || std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
    std::string shown = envelopeText(value);
    out.push_back(json::Object{
        {"description", "Caller-owned input selected by agent-route."},
        {"path", shown},
        {"refId", inputRefID(id, value)},
        {"role", "caller_owned_input"},
        {"selector", shown},
    });
    // The move comes last because inputRefID above still needs the full value.
    seen.push_back(std::move(value));
  }
  return out;
}

// Commands with an empty name are skipped, so the result can be shorter than `commands`.
records commandContextRefs(const std::string& id, const std::vector<const json::Object*>& commands) {
  records out;
  for (const json::Object* c : commands) {
    std::string route = stringFromMap(*c, "command");
    if (route.empty()) continue;
    // `argv` is carried as the report has it, with elements that are not text, while `display` is
    // built from its text elements alone and may be cut by the redaction.
    out.push_back(json::Object{
        {"argv", admit::Member(*c, "argv")},
        {"commandId", commandID(id, *c)},
        {"display", envelopeText(cliexec::DisplayArgv(stringsFromAny(admit::Member(*c, "argv"))))},
        {"nonClaim", "Agent-route command refs do not execute commands or admit command results."},
        {"owner", "consumer_repository"},
        {"tessalRoute", route},
    });
  }
  return out;
}

// The three questions are the same for every route and state. Just the id varies, as the evidence
// ref and as the prefix of each question's id.
records routeQuestions(const std::string& id) {
  auto question = [&](std::string_view suffix, std::string_view text, std::string_view nonClaim) {
    return json::Object{{"evidenceRefs", json::List{id}},
                        {"nonClaim", nonClaim},
                        {"question", text},
                        {"questionId", id + ".question." + std::string(suffix)}};
  };
  return {
      question("what-to-inspect", "What caller-owned input or boundary is the agent expected to inspect next?",
               "This question routes inspection only; it does not approve edits."),
      question("next-command", "Which Tessal command produces the next deterministic report?",
               "This question does not execute or validate native witnesses."),
      question("owner-decision", "Which decision remains owned by the consuming repository after Tessal reports?",
               "This question keeps policy authority with the caller."),
  };
}

// Numbers inputs from 1 in list order, as blockedPreconditions does, so
// ".clarify.required-input.02" and ".blocked.required-input.02" speak of the same input. Changing
// the numbering in one place means changing it in both.
records clarificationQuestions(const std::string& id, const std::vector<const json::Object*>& required) {
  records out;
  for (size_t i = 0; i < required.size(); ++i) {
    std::string label = requiredInputLabel(*required[i]);
    out.push_back(json::Object{
        {"askWhen", "The selected route is blocked because a required caller-owned input is missing."},
        {"blocking", true},
        {"evidenceRefs", json::List{id}},
        {"expectedAnswerKind", "caller_owned_input_ref"},
        {"nonClaim", "Supplying the input ref does not approve its content."},
        {"owner", "consumer_repository"},
        {"question", "Which caller-owned input file or report should satisfy " + label + "?"},
        {"questionId", errors::Format("%s.clarify.required-input.%02d", {id, i + 1})},
    });
  }
  return out;
}

records actionPlan(const std::string& id, const std::vector<const json::Object*>& commands,
                   const std::vector<const json::Object*>& required) {
  records out;
  // Steps that provide inputs come before the steps that run commands, since the commands need
  // those inputs. They carry an empty commandIds list because no command fulfils them.
  for (const json::Object* r : required) {
    std::string label = requiredInputLabel(*r);
    out.push_back(json::Object{
        {"commandIds", json::List{}},
        {"evidenceRefs", json::List{id}},
        {"instruction", "Provide " + label + " before running the selected Tessal route."},
        {"nonClaims", json::List{"Missing-input actions do not approve caller-owned input content."}},
        {"owner", "consumer_repository"},
        {"phase", "route"},
        {"rationale", stringFromMap(*r, "reason")},
        {"stepId", id + ".action.provide-" + sanitizeRefID(label)},
    });
  }
  for (const json::Object* c : commands) {
    // The command id comes from the same commandID call that commandContextRefs uses, which is
    // what ties a step to its command ref.
    out.push_back(json::Object{
        {"commandIds", json::List{commandID(id, *c)}},
        {"evidenceRefs", json::List{id}},
        {"instruction",
         "Run the selected Tessal command only after the consuming repository admits the caller-owned input ref."},
        {"nonClaims", json::List{"Route actions do not execute commands, prove command success, or approve merge."}},
        {"owner", "consumer_repository"},
        {"phase", "route"},
        {"rationale", stringFromMap(*c, "why")},
        {"stepId", id + ".action." + commandRefSuffix(*c)},
    });
  }
  return out;
}

// Covers missing inputs alone; preconditions from observed reports come from observedPreconditions
// and reach the builder through a separate member.
records blockedPreconditions(const std::string& id, const std::vector<const json::Object*>& required) {
  records out;
  for (size_t i = 0; i < required.size(); ++i) {
    out.push_back(json::Object{
        {"description", "Missing " + requiredInputLabel(*required[i]) + "."},
        {"evidenceRefs", json::List{id}},
        {"nonClaim", "A missing input precondition does not decide requirement meaning, proof adequacy, or merge."},
        {"owner", "consumer_repository"},
        {"preconditionId", errors::Format("%s.blocked.required-input.%02d", {id, i + 1})},
    });
  }
  return out;
}

// The view points into the string held by `o`, so it is valid only while that object lives
// unchanged. A value that is not text reads as empty.
std::string_view textMember(const json::Object& o, std::string_view key) {
  const json::Value& v = admit::Member(o, key);
  return v.IsString() ? std::string_view(v.AsString()) : std::string_view();
}

// Writes the id of the blocked precondition of the observed report at `position`
// (from 0) into `out`: the route's id, then the position from 1 in at least two digits.
void observedPreconditionID(std::string_view id, size_t position, std::string& out) {
  // Assigning replaces whatever `out` held, so one string can serve for many ids. Position 0 ends
  // in "01", position 9 in "10" and position 99 in "100", the same form that %02d gives the other
  // ids.
  out.assign(id);
  out += ".blocked.observed-report.";
  std::string number = std::to_string(position + 1);
  if (number.size() < 2) out += '0';
  out += number;
}

// The blocked preconditions of the observed reports that did not pass. There is
// one for each such report, and the envelope keeps a dozen, so the records are
// made only when the envelope keeps them.
agentenvelope::MadeRecords observedPreconditions(const std::string& id,
                                                 const std::vector<const json::Object*>& observed) {
  // Both callbacks run after this function has returned, so they share ownership of the positions.
  // `id` and `observed` are captured by reference instead, and the caller must keep them, and the
  // report they point into, alive until the builder is done.
  auto positions = std::make_shared<std::vector<size_t>>();
  for (size_t n = 0; n < observed.size(); ++n) {
    // A missing state reads as empty and counts as not passed, the same rule the brief applies to
    // its blockers.
    if (textMember(*observed[n], "state") != "passed") positions->push_back(n);
  }
  agentenvelope::MadeRecords out;
  out.Count = positions->size();
  // Key gives the id and evidence ref of a record without making it. Both must equal what Make
  // writes for the same i, so a change to one has to be made in the other.
  out.Key = [&id, &observed, positions](size_t i, agentenvelope::RecordKey& key) {
    // `i` counts the reports that did not pass, and `n` is the place in the full list. For states
    // passed, failed, failed the positions are 1 and 2, so i = 0 gives n = 1 and an id ending in
    // "02".
    const size_t n = (*positions)[i];
    observedPreconditionID(id, n, key.ID);
    // Resizing to one drops refs left over from an earlier use of the same key.
    key.EvidenceRefs.resize(1);
    key.EvidenceRefs[0].assign(textMember(*observed[n], "ref"));
  };
  out.Make = [&id, &observed, positions](size_t i) {
    const size_t n = (*positions)[i];
    const json::Object& report = *observed[n];
    std::string preconditionID;
    observedPreconditionID(id, n, preconditionID);
    return json::Object{
        {"description",
         "Observed " + stringFromMap(report, "kind") + " report is " + stringFromMap(report, "state") + "."},
        {"evidenceRefs", json::List{stringFromMap(report, "ref")}},
        {"nonClaim",
         "Observed report state blocks route guidance but does not let Tessal repair caller-owned evidence."},
        {"owner", "consumer_repository"},
        {"preconditionId", std::move(preconditionID)},
    };
  };
  return out;
}

// Each omitted command gets its own item with a count of 1; nothing is grouped, even when reasons
// are equal.
records omittedItems(const std::string& id, const std::vector<const json::Object*>& omitted) {
  records out;
  for (size_t i = 0; i < omitted.size(); ++i) {
    out.push_back(json::Object{
        {"escalation", "Provide the omitted command's caller-owned input or choose a narrower route."},
        {"omissionId", errors::Format("%s.omitted.command.%02d", {id, i + 1})},
        {"omittedCount", 1},
        {"reason", stringFromMap(*omitted[i], "reason")},
        {"subject", stringFromMap(*omitted[i], "command")},
    });
  }
  return out;
}

std::vector<std::string> envelopeNonClaims(const json::Object& report, const json::Object& slice) {
  std::vector<std::string> out = stringsFromAny(admit::Member(report, "nonClaims"));
  // The temporary list lives until the loop ends, so its strings can be moved out instead of
  // copied.
  for (std::string& t : stringsFromAny(admit::Member(slice, "nonClaims"))) out.push_back(std::move(t));
  out.emplace_back("agent-route envelopes are bounded route packets, not proof execution or policy approval.");
  out.emplace_back("agent-route envelopes cite compact guidance slices instead of embedding full owner documents.");
  // Sorting and removing duplicates means a statement found in both the report and the slice
  // appears once, and that the order of the sources is not kept.
  return sortedUniqueStrings(std::move(out));
}

}  // namespace

// The record lists hold pointers into `report`, and the observed preconditions refer to the locals
// `id` and `observed`. All of them must outlive the Build call at the end, so that call belongs in
// this function.
json::Value FullAgentEnvelope(const json::Object& report) {
  std::string id = reportID(report);
  std::vector<const json::Object*> commands = mapsFromAny(admit::Member(report, "nextCommands"));
  std::vector<const json::Object*> required = mapsFromAny(admit::Member(report, "requiredInputs"));
  std::vector<const json::Object*> observed = mapsFromAny(admit::Member(report, "observedReports"));
  std::vector<const json::Object*> omitted = mapsFromAny(admit::Member(report, "omitted"));
  // Stands in for a guidance slice that is absent or not an object, so the helpers below need no
  // case of their own for it.
  static const json::Object emptySlice;
  const json::Value& sliceValue = admit::Member(report, "guidanceSlice");
  const json::Object& slice = sliceValue.IsObject() ? sliceValue.AsObject() : emptySlice;

  agentenvelope::Input in;
  in.EnvelopeID = id + ".agent-envelope";
  in.ContextRefs = guidanceContextRefs(id, slice);
  for (json::Object& ref : inputContextRefs(id, commands)) in.ContextRefs.push_back(std::move(ref));
  // Commands and ContextRefs must be complete before Bounds is written, because Bounds takes their
  // sizes as its limits.
  in.Commands = commandContextRefs(id, commands);
  // The route's states are reduced to two here: "routed" becomes "passed" and every other state,
  // an empty one included, becomes "failed".
  in.SourceReport = json::Object{
      {"artifactRef", nullptr},
      {"reportId", id},
      {"reportKind", "tessal.agent-route"},
      {"stableHash", nullptr},
      {"state", stringFromMap(report, "state") == "routed" ? "passed" : "failed"},
  };
  // The limits are the exact sizes of this route's lists. With two required inputs and one command
  // maxActionItems is 3, matching actionPlan, which makes one step for each. A helper that adds
  // records of its own needs its limit changed here.
  in.Bounds = json::Object{
      {"escalation",
       "Escalate to the consuming repository owner when the selected route lacks required input, native witness "
       "evidence, or policy authority."},
      {"fanout", "bounded"},
      {"maxActionItems", required.size() + commands.size()},
      {"maxCommandRefs", in.Commands.size()},
      {"maxContextRefs", in.ContextRefs.size()},
      {"maxOmittedItems", omitted.size()},
      {"maxReceiptRefs", 0},
      {"maxTokenBudget", nullptr},
      {"nonClaim", "Agent-route bounds count route refs only and do not prove tokenizer-specific budget coverage."},
  };
  in.RouteQuestions = routeQuestions(id);
  in.ClarificationQuestion = clarificationQuestions(id, required);
  in.ActionPlan = actionPlan(id, commands, required);
  in.BlockedPreconditions = blockedPreconditions(id, required);
  // Kept apart from the ready records above because these are made on request, and it holds
  // references to the two locals passed in.
  in.MadeBlockedPreconditions = observedPreconditions(id, observed);
  in.Omitted = omittedItems(id, omitted);
  in.NonClaims = envelopeNonClaims(report, slice);
  return agentenvelope::Build(in);
}

namespace {

// The exit code of the route is passed on unchanged, so a blocked route keeps its code in either
// mode. The brief gets the whole value, since its digest is taken over that. Modes match exactly,
// and an unknown one, the empty text included, fails.
Result envelopeOf(const Result& routed, std::string_view mode) {
  const json::Object& report = routed.Value.AsObject();
  if (mode == "full") return {FullAgentEnvelope(report), routed.ExitCode};
  if (mode == "brief") return {agentBriefOf(routed.Value), routed.ExitCode};
  errors::Fail("unsupported agent-route envelope mode: %s", {mode});
}

}  // namespace

Result BuildEnvelopeModeWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer, std::string_view mode) {
  // The routed result is a temporary that lives until envelopeOf returns, long enough for the
  // pointers taken into its report. The mode is looked at only after the route has been built, so
  // an error from building comes first.
  return envelopeOf(BuildWithRenderer(raw, renderer), mode);
}

Result BuildEnvelopeModeWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer, std::string_view mode) {
  // `raw` has a name and so counts as an lvalue here; without std::move the call would pick the
  // overload that takes a const reference. The caller must not rely on the contents of `raw`
  // afterwards.
  return envelopeOf(BuildWithRenderer(std::move(raw), renderer), mode);
}

}  // namespace corvane::agentroute
