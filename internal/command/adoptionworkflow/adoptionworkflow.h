// The adoption workflow plan: which commands of this program a consuming
// repository may run next, phase by phase, for the staged-adoption scenario it
// declares, and what keeps that plan from being ready for caller review.
//
// The caller declares a scenario, optionally a stack preset, and the typed,
// repository-relative paths of the input documents it already holds. The plan
// carries seven phases in a fixed order, each with the command lines that those
// inputs allow, and one blocker per missing prerequisite. Nothing is read from
// the repository, nothing is run and nothing is written: the plan only routes.
//
//   adoptionworkflow::Result r = adoptionworkflow::BuildResultWithRenderer(input, renderer);  // throws
//   if (r.Plan.AsObject().at("planState") == json::Value("ready_for_caller_review")) embed(r.Record);
//   report::Output plan = adoptionworkflow::BuildWithRenderer(input, renderer);          // throws
//   report::Output env = adoptionworkflow::BuildEnvelopeWithRenderer(input, renderer);   // never throws
//
// The contract-envelope forms take the input out of an object
// {"schema": "tessal.adoption-workflow.v1", "workflow": {...}} first.
#pragma once

#include <string_view>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::adoptionworkflow {

// The schema a contract envelope of the workflow input must name.
inline constexpr std::string_view kContractSchema = "tessal.adoption-workflow.v1";

// The outcome of one plan.
struct Result {
  int ExitCode = 0;       // 1 when the plan has a blocker, else 0
  json::Value Plan;       // the plan object
  report::Record Record;  // the report record that carries the plan
};

// Returns the plan, its report record and the exit code of an adoption workflow
// input document. Throws the first admission failure.
Result BuildResultWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer);

// Returns BuildResultWithRenderer with the record whole but for its "plan"
// diagnostic, whose value is null, and its non-claims, which are empty: the
// plan and the plan's non-claims stand for them. For a caller that reads the
// record's text once (for a digest) and need not hold the plan's texts three
// times.
Result BuildResultHoldingPlanWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer);
// The same for a document that is taken and released once admitted.
Result BuildResultHoldingPlanWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer);
// The same, with the plan's caller non-claims referring to the texts of `raw`
// (json::Value::Shared) where its list is admitted as it stands (trimmed,
// sorted and unique) rather than copied: `raw` must outlive the plan and stay
// unchanged. json::OwnTexts gives a plan that must outlive it its own texts.
Result BuildResultHoldingPlanSharingWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer);

// Returns the plan object (not the record) with the result's exit code.
// Throws the first admission failure. The document is taken by value and
// released once admitted.
report::Output BuildWithRenderer(json::Value raw, const cliexec::Renderer& renderer);

// Returns BuildWithRenderer of the `workflow` section of a contract envelope.
// Throws the envelope's or the admission's first failure.
report::Output BuildFromContractEnvelopeWithRenderer(json::Value raw, const cliexec::Renderer& renderer);

// Returns the agent guidance envelope of the plan with the result's exit code,
// or the invalid-input envelope and 1 for input that cannot be admitted.
// Never throws. The document is taken by value and released once admitted.
report::Output BuildEnvelopeWithRenderer(json::Value raw, const cliexec::Renderer& renderer);

// Returns BuildEnvelopeWithRenderer of the `workflow` section of a contract
// envelope; an envelope failure gives the invalid-input envelope. Never throws.
report::Output BuildEnvelopeFromContractEnvelopeWithRenderer(json::Value raw, const cliexec::Renderer& renderer);

// Returns the agent guidance envelope of a built result. Never fails.
json::Value Envelope(const Result& result);

}  // namespace corvane::adoptionworkflow
