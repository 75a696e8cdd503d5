// The adoption doctor: which gaps still keep a consuming repository from
// promoting and enforcing its adoption, judged from facts the caller hands over.
//
// The input document carries the adoption mode and checked scope, the touched
// requirement rule ids, the caller-owned owner routes, modernization candidate
// boundaries, child report outcomes, blocked preconditions and a stale
// authority policy. The doctor opens no repository file and runs nothing: it
// derives gaps, classifies them by mode, and answers with one report record or,
// for agents, with a bounded agent guidance envelope.
//
//   report::Output out = adoptiondoctor::Build(input);          // throws on bad input
//   report::Output env = adoptiondoctor::BuildEnvelope(input);  // never throws
//   int code = adoptiondoctor::Write(std::move(input), "pretty", sink);  // Build's bytes, streamed
//   write(out.value); return out.exitCode;
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::adoptiondoctor {

// One adoption gap; the report lists them sorted by GapID.
struct Gap {
  std::vector<std::string> EvidenceRefs;
  std::string GapID;
  std::string Kind;
  std::string Message;
  std::string Owner;
  std::string Phase;
  std::vector<std::string> RuleRefs;
  bool Touched = false;
  bool operator==(const Gap&) const = default;
};

struct Input;  // the admitted input document

// The outcome of one diagnosis.
struct Result {
  int ExitCode = 0;
  std::vector<Gap> Gaps;
  std::shared_ptr<const adoptiondoctor::Input> Input;
  report::Record Record;
};

// Returns the diagnosis of an input document. Throws the first admission failure.
Result BuildResult(const json::Value& input);

// Returns the report record's JSON form and the exit code (1 when the state is
// "blocked" or "failed"). Throws the first admission failure. The document is
// taken by value and released once admitted.
report::Output Build(json::Value input);

// Writes the canonical bytes of Build's value in `layout` ("pretty" or
// "compact") to `write` as they are made, and returns Build's exit code: the
// doctor, gap and route command diagnostics are written from the admitted
// input, never held as values. Throws what Build throws, before the first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the agent guidance envelope of the diagnosis and its exit code, or
// the invalid-input envelope and 1 when the input cannot be admitted. Never
// throws. The document is taken by value and released once admitted.
report::Output BuildEnvelope(json::Value input);

// Returns the agent guidance envelope of an admitted diagnosis.
// Never fails.
json::Value AgentEnvelope(const Result& result);

}  // namespace corvane::adoptiondoctor
