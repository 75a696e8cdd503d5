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

// The same for an envelope handed over, read in place and released once admitted.
std::pair<report::Record, int> BuildFromContractEnvelope(json::Value&& envelope, std::string_view field,
                                                         const Options& options);

// Failure texts in the order recorded. Each is held as the length of the head
// it shares with the text before it and the rest of its bytes: a pilot's
// failures come in sorted runs that differ only in their last characters (one
// per path or id of a long list), so a run costs a few bytes a failure rather
// than a string each.
class FailureLog {
 public:
  // Records the text `head` followed by `tail`.
  void push_back(std::string_view head, std::string_view tail = {});

  // Records the text that `parts` make in order; a long one is kept as its
  // parts, taken over rather than copied, and joined only when it is read.
  void Take(std::vector<std::string>&& parts);

  // Returns true when nothing was recorded.
  bool empty() const { return count_ == 0; }

  // Returns the number of texts recorded.
  size_t size() const { return count_; }

  // Calls `each` with every text in the order recorded; a text lives only for its call.
  void ForEach(const std::function<void(std::string_view)>& each) const;

  // What was recorded up to a point, for Rewind.
  struct Mark {
    size_t Bytes = 0;
    size_t Count = 0;
    size_t Long = 0;
    std::string Last;
  };

  // Returns the point reached now.
  Mark Here() const { return {bytes_.size(), count_, long_.size(), last_}; }

  // Forgets every text recorded since `mark`.
  void Rewind(const Mark& mark);

 private:
  void setLast(std::string_view head, std::string_view tail, size_t shared);

  // Per text: a varint of twice the length of the head it shares with the
  // text before it, plus one for a long text; then for a long text a varint
  // of its place in long_, else a varint of the length of the rest and the rest.
  std::string bytes_;
  std::vector<std::vector<std::string>> long_;  // the long texts, each as the parts it was handed over in
  std::string last_;                            // the first bytes of the text recorded last, at most kMaxShared
  size_t count_ = 0;
};

// A pilot's record with its failures kept apart, for writing as it streams: a
// failed pilot's record has no rule results, and WriteReport writes one failed
// rule per failure after them, numbered as Build numbers them.
struct Report {
  report::Record Record;
  FailureLog Failures;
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

// The same for an envelope handed over: each demo's impact input is moved to
// the impact builder, and the envelope is released once both pilots are
// admitted, before their records are made.
PilotPair BuildAllFromContractEnvelope(json::Value&& envelope);

}  // namespace corvane::pilotadmission
