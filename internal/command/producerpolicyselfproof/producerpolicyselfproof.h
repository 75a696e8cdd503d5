// The guard against a receipt producer policy change that proves itself.
//
// A merge obligation must not be satisfied by a receipt whose producer tuple
// (producer, producer class, proof class, receipt kind, environment class,
// provenance rule, artifact retention rule, admission level) is admitted as
// merge-satisfying by the very policy change under review. `Build` admits the
// caller's description of the change and the merge-obligation receipt
// references, and returns the "tessal.producer-policy-self-proof" report. Only
// caller-supplied identities and digest texts are compared: no policy is read,
// no digest verified and no producer authenticated.
//
//   auto [record, exitCode] = producerpolicyselfproof::Build(input);  // throws
//
// An inadmissible input throws one `errors::Error` whose message starts with
// the field's context ("producer policy self-proof receipt.usedForPolicyChangeId
// must match policyChangeId").
#pragma once

#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::producerpolicyselfproof {

inline constexpr const char* ReportKind = "tessal.producer-policy-self-proof";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error.
// The document is taken by value and released once admitted, before the report
// is built.
std::pair<report::Record, int> Build(json::Value input);

}  // namespace corvane::producerpolicyselfproof
