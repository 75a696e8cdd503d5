// Pilot admission: the evidence of an adoption pilot, in which a repository
// tries the specification-driven workflow without letting it block anything.
//
// One input document (schema version 2) describes the pilot: the repository
// profile, how every blocking requirement is witnessed or deferred, the agent
// report routes, the cache scheduler, the timing, infrastructure and
// false-positive budgets, the rollback, one or more impact demos and, for the
// stack-diverse pilot, how its stack differs from a baseline pilot and which
// cache invalidations it checks. `Build` admits the document and returns one
// "tessal.pilot-admission" report record. Each impact demo carries a whole
// impact input, evaluated once in process by the impact report builder.
//
//   auto [record, exitCode] = pilotadmission::Build(doc, {});  // throws
//   auto [record, exitCode] = pilotadmission::BuildFromContractEnvelope(
//       envelope, "stackDiverseInput", {.RequireStackDiverseReleaseCandidate = true});
//   pilotadmission::PilotPair both = pilotadmission::BuildAllFromContractEnvelope(envelope);
//
// Two kinds of problem: a malformed document (a section that is not an object,
// an identifier, path or text that fails its check) throws one errors::Error
// and no record is made; a contract value other than the required one, a
// count that does not add up or an unknown key inside a section is a pilot
// failure, one failed rule result each in the order found, and the record is
// "failed" with exit code 1. Nothing is run and no file is read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::pilotadmission {

inline constexpr std::string_view ReportKind = "tessal.pilot-admission";
inline constexpr std::string_view ContractEnvelopeSchema = "tessal.pilot-admission.v2";
inline constexpr std::string_view FirstPilotSection = "input";
inline constexpr std::string_view StackDiversePilotSection = "stackDiverseInput";

// Which pilot a document is admitted as.
struct Options {
  // False: the first pilot. True: the stack-diverse pilot, which must also show
  // every stack diversity dimension, cache invalidation class and change reason.
  bool RequireStackDiverseReleaseCandidate = false;
};

// Returns the report and its exit code (1 when any pilot failure was recorded,
// else 0). Throws the first admission error, or the impact builder's error for
// a malformed demo impact input.
std::pair<report::Record, int> Build(const json::Value& input, const Options& options);

// The same for a document handed over, which is released once admitted.
std::pair<report::Record, int> Build(json::Value&& input, const Options& options);

// Returns Build of the section `field` of a pilot contract envelope whose only
// other member is its schema. Throws the envelope's refusals ("pilot admission
// contract envelope must be an object", "... schema drift", unsupported fields,
// "pilot admission contract envelope must declare object <field>") or Build's.
std::pair<report::Record, int> BuildFromContractEnvelope(const json::Value& envelope, std::string_view field,
                                                         const Options& options);

// A pilot's record with its failures kept apart as texts, for writing as it
// streams: a failed pilot's record has no rule results, and WriteReport writes
// one failed rule per failure after them, numbered as Build numbers them.
struct Report {
  report::Record Record;
  std::vector<std::string> Failures;
  int ExitCode = 1;
};

// Returns Build's report of a document handed over, released once admitted,
// with its failures apart; throws what Build throws.
Report Admit(json::Value&& input, const Options& options);

// The same for the section `field` of a pilot contract envelope handed over,
// read in place and released once admitted; throws what
// BuildFromContractEnvelope throws.
Report AdmitFromContractEnvelope(json::Value&& envelope, std::string_view field, const Options& options);

// Writes the canonical bytes of Build's record in `layout` to `write` in pieces,
// the failure rules formed one at a time; throws as report::WriteRecord does.
void WriteReport(Report&& report, std::string_view layout, const std::function<void(std::string_view)>& write);

// The two records of an envelope holding both pilots.
struct PilotPair {
  report::Record First;
  int FirstExitCode = 1;
  report::Record StackDiverse;
  int StackDiverseExitCode = 1;
};

// Returns the first pilot built from `input` and the stack-diverse pilot built
// from `stackDiverseInput`, both sections required. Throws the first error
// (envelope, then the first pilot's, then the second's); no record then.
PilotPair BuildAllFromContractEnvelope(const json::Value& envelope);

}  // namespace corvane::pilotadmission
