// What the files of gradualadoption share: the list admissions, the profile
// object admitters, the guidance build and the envelope rationale table.
//
// A failure-collecting admitter appends the text of every problem to the
// build's ordered `failures` list and returns its object with an empty value in
// place of what failed; the list admissions throw their first problem, which
// the caller records as a failure or returns as an admission error.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::gradualadoption {

using failureList = std::vector<std::string>;

// The three questions every agent report and agent guidance must route.
inline constexpr std::array<std::string_view, 3> standardQuestions = {"what changed", "what proves it", "who owns it"};

// The fixed non-claims of every gradual adoption report, in stored order.
inline constexpr std::array<std::string_view, 3> gradualAdoptionNonClaims = {
    "Gradual adoption reports do not approve rollout, merge, release, deployment, or production readiness.",
    "Gradual adoption reports do not execute native witnesses or prove proof freshness.",
    "Gradual adoption reports admit caller-owned profile facts only.",
};

// Runs `admitOne` and returns its value; when it throws, appends the message
// to `failures` and returns `empty` instead.
template <typename T, typename F>
T recordFailure(failureList& failures, T empty, F&& admitOne) {
  try {
    return admitOne();
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    failures.push_back(e.message());
    return empty;
  }
}

// The owner that every route question and context ref of the envelopes names.
inline constexpr std::string_view kOwner = "consumer_repository";

// Returns the value's object, or an empty object when it is not one.
inline const json::Object& objectOrEmpty(const json::Value& raw) {
  static const json::Object empty;
  return raw.IsObject() ? raw.AsObject() : empty;
}

// Checks that `object` has only `keys`; a violation is appended to `failures`.
inline void recordKnownKeys(const json::Object& object, admit::TextSet keys, std::string_view context,
                            failureList& failures) {
  recordFailure(failures, 0, [&] {
    admit::KnownKeys(object, keys, context);
    return 0;
  });
}

// Returns the texts as a JSON list, in their order.
inline json::List textList(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }
// The same for texts handed over: their storage is freed rather than copied.
inline json::List textList(std::vector<std::string>&& items) { return admit::StringSliceToAny(std::move(items)); }

// Returns the built-in texts as a JSON list, in their order.
inline json::List textsOf(std::initializer_list<std::string_view> items) {
  json::List out;
  for (std::string_view s : items) out.emplace_back(s);
  return out;
}

// ---------------------------------------------------------------------------
// List admissions

// Returns a copy of the object under `key`. Throws "%s must be an object" when
// the member is missing or not an object.
json::Object objectField(const json::Object& record, std::string_view key, std::string_view context);

// Returns a text admitted by admit::SafeRepoRelativePath. Throws "%s must be a
// repository-relative POSIX path" for any other value, or that admission's error.
std::string safePath(const json::Value& raw, std::string_view context);

// Returns the rule ids of a list sorted bytewise (empty allowed). Throws "%s must
// be an array", the first id's admit::RuleID error, or "%s must be unique".
std::vector<std::string> sortedRuleIDArray(const json::Value& raw, std::string_view context);

// Returns sortedRuleIDArray's ids as views into `raw`'s texts: 16 bytes an id,
// where a short id held as text costs twice that. Throws as sortedRuleIDArray.
std::vector<std::string_view> sortedRuleIDViews(const json::Value& raw, std::string_view context);

// Returns sortedRuleIDViews's ids as values that refer to `raw`'s texts
// (json::Value::Shared): 16 bytes an id, for a list that `raw` outlives.
// Throws as sortedRuleIDViews.
json::List sharedSortedRuleIDs(const json::Value& raw, std::string_view context);

// Returns the texts as a JSON list, in their order.
json::List textList(const std::vector<std::string_view>& items);

// Returns sortedRuleIDViews's ids as the list `raw` itself: its items are
// checked where they lie, sorted in place and moved out. Throws as
// sortedRuleIDViews, leaving `raw` in some order.
json::List takeSortedRuleIDs(json::Value& raw, std::string_view context);

// Returns the safe paths of a list sorted bytewise (empty allowed). Throws "%s
// must be an array", the first path's safePath error, or "%s must be unique".
std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context);

// Returns sortedPaths(raw, context) as the list `raw` itself, with the same
// checks in the same order: its items are checked where they lie, sorted in
// place and moved out, leaving `raw` null. Throws as sortedPaths, leaving `raw`
// in some order.
json::List takeSortedPaths(json::Value& raw, std::string_view context);

// Returns the trimmed texts of a list in caller order. Throws admit::TextArray's
// errors or "%s must be unique" for the first repeated text.
std::vector<std::string> preserveText(const json::Value& raw, std::string_view context, bool allowEmpty);

// Returns the display-only commands of a list in caller order. Throws
// admit::TextArray's errors, the first command's admit::DisplayOnlyCommandText
// error, or "%s must be unique" for the first repeated command.
std::vector<std::string> preserveDisplayCommands(const json::Value& raw, std::string_view context, bool allowEmpty);

// ---------------------------------------------------------------------------
// Profile objects. Each returns a fresh object holding exactly its admitted keys.

// The repository's primaryLanguages are admitted but not kept: no report shows them.
json::Object admitRepository(const json::Object& object, failureList& failures);
// With `movable` (the same object, which the caller releases afterwards), the
// id lists are checked and sorted where they lie and moved out of it. With
// `inPlace` (an object the caller keeps while the result lives), ids in
// strictly ascending order already are read where they lie: `*inPlace` is set
// to their list in `object`, which the returned object leaves out; other ids
// refer to its texts (`*inPlace` null).
json::Object admitModule(const json::Object& object, failureList& failures, std::string_view prefix,
                         json::Object* movable = nullptr, const json::List** inPlace = nullptr);
// Sets `requirementIDs` to the binding's sorted requirement ids, views into
// `object`, which the returned object leaves out (the report does not show them).
// With `sortedAlready`, ids in strictly ascending order already are not viewed:
// `*sortedAlready` is set to their list in `object`, and `requirementIDs` left empty.
json::Object admitProofBinding(const json::Object& object, failureList& failures,
                               std::vector<std::string_view>& requirementIDs, json::Object* movable = nullptr,
                               const json::List** sortedAlready = nullptr);
// With `questionsOut`, the admitted route questions are handed back there and
// left out of the returned object.
json::Object admitAgentReport(const json::Object& object, failureList& failures,
                              std::vector<std::string>* questionsOut = nullptr);
json::Object admitBudget(const json::Object& object, failureList& failures);
json::Object admitRollback(const json::Object& object, failureList& failures);

struct witnessAdmission {
  std::vector<witnesscommand::Command> Commands;  // in input order
  json::Value Plan;                               // {commands, parallelGroups}
};

// Returns the admitted native witness commands and their plan. Records an
// unsupported key and an empty command list; throws the vocabulary's, a
// command's or the plan's error and "gradual adoption nativeWitnesses.commands
// must be an array".
witnessAdmission admitWitnessCommands(const json::Object& object, failureList& failures);
// The same without the plan, which stays null: for a caller that makes it later.
// With `inPlace`, for a document released afterwards, the vocabulary is read in
// place instead of from an admitted copy.
witnessAdmission admitWitnessCommandList(const json::Object& object, failureList& failures, bool inPlace);

// Returns the commands' ids sorted bytewise.
std::vector<std::string> witnessIDs(const std::vector<witnesscommand::Command>& commands);

// Returns witnesscommand::PlanCommands(commands) made of the commands' ids and
// parallel groups only, every other member left empty: for a caller that reads
// only the plan's ids and groups, or its error. Throws as PlanCommands.
witnesscommand::Plan planOfIDsAndGroups(const std::vector<witnesscommand::Command>& commands);

// Returns the `id` of every object of the plan's `commands`, sorted bytewise.
std::vector<std::string> commandIDsFromPlan(const json::Value& plan);

// Returns BuildReport of the document, which is released once admitted; its id
// lists are moved into the record, and its WitnessPlan stays null.
AdoptionReportResult buildReleasingReport(json::Value&& raw);

// Returns BuildReport of a document that the caller keeps, unchanged, while the
// record lives: it is read in place (its witness vocabulary too) and the
// WitnessPlan stays null. Module ids in strictly ascending order already are
// left out of the record's module diagnostic, where BuildReport's record holds
// them, and `*moduleIDs` is set to their list in the document; other ids stay
// in the record, referring to the document's texts, and `*moduleIDs` is null.
AdoptionReportResult buildKeptReport(const json::Value& raw, const json::List** moduleIDs);

// ---------------------------------------------------------------------------
// Guidance

// The result of one guidance build: the report record, whose first diagnostic
// "guidance" holds the guidance payload, and the exit code (0 only for "passed").
struct GuidanceResult {
  int ExitCode = 1;
  // The record without its non-claims, which are the guidance's own (see
  // Guidance()): the report copies them in, the envelope takes them over.
  report::Record Record;
  // Whether the route step's evidenceRefs (the owner route's paths, merged) and
  // the verify step's commands (the guidance's commands) are left empty in the
  // action plan, to be read where they are: a reader that does not write the
  // payload itself, as the envelope, need not hold those lists twice.
  bool SharedStepLists = false;

  // Returns the guidance payload held in the record.
  const json::Object& Guidance() const { return Record.Diagnostics.front().Value.AsObject(); }
};

// Returns the guidance built from a guidance input document. Throws the errors
// BuildGuidance names.
GuidanceResult buildGuidance(const json::Value& raw, const GuidanceOptions& options);
// The same, releasing the document once admitted; with `sharedStepLists`, the
// action plan's shared lists are left empty (see GuidanceResult::SharedStepLists).
GuidanceResult buildGuidance(json::Value&& raw, const GuidanceOptions& options, bool sharedStepLists = false);

// Returns the guidance input document of GuidanceInputFromContractEnvelope,
// releasing the envelope on the way: its input section is moved out and
// released by its report, and the source report keeps no diagnostic (the
// guidance reads none). Throws the same errors in the same order.
json::Value guidanceInputTakingContractEnvelope(json::Value&& raw, const GuidanceOptions& options);

// Returns pointers to the texts of `items` (texts all) in ascending order;
// a text that stands twice throws "<context> must be unique".
std::vector<const std::string*> sortedUniqueTexts(const json::List& items, std::string_view context);

// Returns the texts of the three lists, each sorted bytewise without duplicates
// (as the guidance writes the owner route's paths), merged: sorted, each once, as
// pointers to the texts where they are.
std::vector<const std::string*> mergedUniqueTexts(const json::List& a, const json::List& b, const json::List& c);
// Calls `visit` with each text that mergedUniqueTexts returns, in its order,
// holding none of them.
void forEachMergedUnique(const json::List& a, const json::List& b, const json::List& c,
                         const std::function<void(const std::string&)>& visit);

// Returns the agent envelope rationale of an action phase.
std::string_view envelopeActionRationale(std::string_view phase);

}  // namespace corvane::gradualadoption
