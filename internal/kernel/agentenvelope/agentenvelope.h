// The agent guidance envelope: the bounded JSON packet that commands run with
// --agent-envelope write for AI coding agents.
//
// A command fills an `Input` with its action plan, questions, blocked
// preconditions, command, context and receipt references, omission records,
// declared bounds, source report and non-claims, and `Build` turns it into one
// envelope value. Every record is copied and made report-visible (texts
// redacted, argument lists structurally redacted), references between the
// envelope's own records are kept closed, each list is sorted by its id and cut
// to its bound with an omission record for every cut, and a bounds object, a cost
// contract, a projection of the source report and the merged non-claims are
// added. `Build` never fails: problems show up as omission records, bound
// violations, a false closure flag and the stop reason. Blocked preconditions,
// which can run to many thousands, may also be given as MadeRecords: then only
// the ones that the cut keeps are built. In the same way command and context
// references may be given as MadeTargets, and the reference lists of action
// steps and route questions as MadeListRecords.
//
//   agentenvelope::Input in;
//   in.EnvelopeID = "tessal.agent-envelope.coverage";
//   in.ActionPlan.push_back(json::Object{{"stepId", "tessal.agent.step.review"},
//                                        {"commandIds", json::List{"tessal.cmd.gate"}}});
//   in.Commands.push_back(json::Object{{"commandId", "tessal.cmd.gate"},
//                                      {"argv", json::List{"corvane", "gate"}}});
//   in.SourceReport = record.JSONValue().AsObject();
//   json::Value envelope = agentenvelope::Build(in);
//
// When the command cannot admit its own input it answers with
// `InvalidInput(error.message())` and exit code 1 instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::agentenvelope {

// Hard maxima of the envelope's lists; declared bounds can only lower them.
inline constexpr int64_t hardMaxActionItems = 24;
inline constexpr int64_t hardMaxActionEvidenceRefs = 96;
inline constexpr int64_t hardMaxBlockedPreconditions = 12;
inline constexpr int64_t hardMaxClarificationQuestions = 12;
inline constexpr int64_t hardMaxCommandRefs = 24;
inline constexpr int64_t hardMaxContextRefs = 48;
inline constexpr int64_t hardMaxOmittedItems = 24;
inline constexpr int64_t hardMaxReceiptRefs = 24;
inline constexpr int64_t hardMaxRouteQuestions = 12;

// What stands in for a value that has no faithful report-visible form.
inline constexpr std::string_view unsupportedReportVisibleValue = "<unsupported-report-visible-value>";

using Records = std::vector<json::Object>;

// What Build reads of a made record (see MadeRecords) that the cut may drop.
struct RecordKey {
  std::string ID;
  std::vector<std::string> EvidenceRefs;
};

// Records made on demand, for a list that can run to many thousands while the
// envelope keeps a dozen: Build reads every record's key and makes only the
// records it keeps. The record that `Make(i)` returns holds the id and, as a list
// of texts, the evidenceRefs that `Key(i, key)` gives, and no commandIds; `Key`
// may reuse the storage of `key`.
struct MadeRecords {
  size_t Count = 0;
  std::function<void(size_t index, RecordKey& key)> Key;
  std::function<json::Object(size_t index)> Make;
};

// Target records (command or context references) made on demand, for a list
// that can run to many thousands while the envelope keeps a few dozen: Build
// reads every record's id and makes only the records it keeps. The record that
// `Make(i)` returns holds `ID(i)` under its list's id key and no evidenceRefs or
// commandIds, and none of its other keys redacts to the id key.
//
// `Find`, when given, is the inverse of `ID`: the index whose id is `id`, if
// any. With it, a list whose ids are all unique, kept unchanged by identity
// admission, by the admission of outside references and by redaction, and named
// by no other target, holds none of its ids: Build makes them again where it
// compares them and looks references up by Find.
struct MadeTargets {
  size_t Count = 0;
  std::function<std::string(size_t index)> ID;
  std::function<json::Object(size_t index)> Make;
  std::function<std::optional<size_t>(std::string_view id)> Find;
};

// A list of texts made on demand: `Count` texts, `Text(i)` the i-th. Build reads
// the list in a few passes, so `Text(i)` must give the same text each time.
struct MadeTexts {
  size_t Count = 0;
  std::function<std::string(size_t index)> Text;
};

// A record whose evidenceRefs or commandIds list, which can run to many
// thousands while the envelope keeps the few that name kept targets, is made on
// demand. `Record` holds neither of these keys, nor a key that redacts to one.
struct MadeListRecord {
  json::Object Record;
  std::optional<MadeTexts> EvidenceRefs;
  std::optional<MadeTexts> CommandIDs;
};

// What a command hands to Build. Empty lists are the same as absent ones.
struct Input {
  Records ActionPlan;                          // id key stepId
  std::vector<MadeListRecord> MadeActionPlan;  // follow ActionPlan
  Records BlockedPreconditions;                // id key preconditionId
  MadeRecords MadeBlockedPreconditions;        // follow BlockedPreconditions
  std::optional<json::Object> Bounds;          // declared bounds; absent selects the defaults
  Records ClarificationQuestion;               // id key questionId; written as clarificationQuestions
  Records Commands;                            // id key commandId
  MadeTargets MadeCommands;                    // follow Commands
  Records ContextRefs;                         // id key refId
  MadeTargets MadeContextRefs;                 // follow ContextRefs
  std::string EnvelopeID;
  std::vector<std::string> NonClaims;              // the command's own non-claims
  json::List NonClaimValues;                       // more of them, as text values
  Records Omitted;                                 // id key omissionId
  Records ReceiptRefs;                             // id key receiptRefId
  Records RouteQuestions;                          // id key questionId
  std::vector<MadeListRecord> MadeRouteQuestions;  // follow RouteQuestions
  std::optional<json::Object> SourceReport;
};

// Returns the envelope object for `input`: 14 keys, every list sorted by its id
// and within its bound. Never fails; the caller's records are not modified.
json::Value Build(const Input& input);

// Returns Build(input) for an input handed over: its non-claims, which a
// command may fill with millions of caller texts, are moved into the envelope
// rather than copied beside it (NonClaimValues without a text of their own).
json::Value Build(Input&& input);

// Returns the fixed failed envelope for input that could not be admitted, with
// the redacted `message` as the repair step's rationale and the blocked
// precondition's description. Never fails; equal messages give equal envelopes.
json::Value InvalidInput(std::string_view message);

// Returns the invalid-input envelope of `error`; an environment failure (see
// errors::ErrEnvironment) is no fault of the input and is thrown on instead.
json::Value InvalidInput(const errors::Error& error);

// Returns what `build` returns; when it throws an errors::Error (input that
// cannot be admitted), the invalid-input envelope of that error and exit code 1,
// so that an envelope command writes JSON even for bad input.
template <typename F>
report::Output OrInvalidInput(F&& build) {
  try {
    return build();
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    return {InvalidInput(e), 1};
  }
}

}  // namespace corvane::agentenvelope
