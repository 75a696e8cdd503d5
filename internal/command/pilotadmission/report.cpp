// The pilot admission record and the contract envelope entry points.
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/command/pilotadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/contractenv/contractenv.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::pilotadmission {
namespace {

// Turns a pilot into a report record and an exit code, read either from a bare pilot value or from
// a named section of a contract envelope. The entry points admit the input through admitPilot and
// build the record with recordOf, which moves texts out of the admitted pilot and so can run once
// per pilot. The overloads that own their input also hand admitPilot a pointer to it and drop the
// document before the record is built. Admit and AdmitFromContractEnvelope keep the failures
// beside the record for WriteReport to stream; the Build functions number them into the rule
// results. The exit code is 0 exactly when the failure log is empty.
json::Value count(size_t n) { return json::Value(static_cast<int64_t>(n)); }

// The returned function holds a reference to the log, not a copy, so the log must stay alive and
// in place until the last call. The uses here pass it straight into a report call that ends before
// the log goes away.
report::FailureSource failuresOf(const FailureLog& failures) {
  return [&failures](const std::function<void(std::string_view)>& failure) { failures.ForEach(failure); };
}

// The rows of the two lists a pilot may fill with many records take the
// admitted texts over, and are built to size.
json::List blockingRequirementsJSON(admittedBlockingDisposition& blocking) {
  json::List out;
  out.reserve(blocking.Requirements.size());
  // The loop variable is a non-const reference because the texts are moved out; a const one would
  // compile and quietly copy them instead.
  for (admittedBlockingRequirement& r : blocking.Requirements) {
    // The size given, 4, matches the four Add calls, and the keys are added in ascending order. A
    // new member has to keep both in step.
    out.emplace_back(json::OrderedObject(4)
                         .Add("evidence", std::move(r.Evidence))
                         .Add("owner", std::move(r.Owner))
                         .Add("requirementId", std::move(r.RequirementID))
                         .Add("status", shownText(r.Status, blockingStatuses))
                         .Done());
  }
  // Swapping with an empty temporary gives the row storage back at once, where clear() would keep
  // the capacity until the pilot is destroyed.
  std::vector<admittedBlockingRequirement>().swap(blocking.Requirements);
  return out;
}

// Copies the texts and leaves the checks whole. The last member is a constant false, not a value
// read from the check.
json::List cacheChecksJSON(const std::vector<admittedCacheNegativeCheck>& checks) {
  json::List out;
  for (const admittedCacheNegativeCheck& c : checks) {
    out.emplace_back(
        json::Object{{"checkId", c.CheckID},
                     {"evidence", c.Evidence},
                     {"expectedOutcome", shownText(c.ExpectedOutcome, cacheExpectedOutcomes)},
                     {"invalidatedInputClass", shownText(c.InvalidatedInputClass, cacheInvalidationClasses)},
                     {"liveOrCredentialedCacheable", false}});
  }
  return out;
}

// As with the cache checks, the texts are copied, and downgradeGenericFailures is a constant false
// instead of something taken from the rule.
json::List customRulesJSON(const std::vector<admittedCustomRule>& rules) {
  json::List out;
  for (const admittedCustomRule& r : rules) {
    out.emplace_back(json::Object{
        {"downgradeGenericFailures", false}, {"owner", r.Owner}, {"purpose", r.Purpose}, {"ruleId", r.RuleID}});
  }
  return out;
}

// A demo's path counts and requirement ids are not listed here; they reach the record only as
// totals in summaryOf.
json::List impactDemosJSON(const std::vector<admittedImpactDemo>& demos) {
  json::List out;
  for (const admittedImpactDemo& d : demos) {
    out.emplace_back(json::Object{
        {"demoId", d.DemoID}, {"obligationCount", d.Report.ObligationEntries}, {"state", d.Report.ImpactState}});
  }
  return out;
}

// A pilot without stack diversity and one with no dimensions both give an empty list. Afterwards
// the optional is still set but its Dimensions are empty, so their number has to be read before
// this call.
json::List stackDiversityJSON(std::optional<admittedStackDiversity>& diversity) {
  json::List out;
  if (!diversity) return out;
  out.reserve(diversity->Dimensions.size());
  for (admittedStackDiversityDimension& d : diversity->Dimensions) {
    out.emplace_back(json::OrderedObject(4)
                         .Add("baseline", std::move(d.Baseline))
                         .Add("candidate", std::move(d.Candidate))
                         .Add("dimension", shownText(d.Dimension, stackDiversityDimensions))
                         .Add("evidence", std::move(d.Evidence))
                         .Done());
  }
  std::vector<admittedStackDiversityDimension>().swap(diversity->Dimensions);
  return out;
}

// Only reads the pilot, and has to run before the list builders: with three dimensions, a summary
// taken after stackDiversityJSON would report 0 instead of 3.
json::Object summaryOf(const admittedPilot& p) {
  size_t obligationObjects = 0;
  // A set, so a requirement named by several demos counts once: demos naming {a, b} and {b, c}
  // give 3, not 4.
  std::set<std::string, std::less<>> requirementIDs;
  int64_t mirrorPaths = 0;
  int64_t sourceOwnedPaths = 0;
  for (const admittedImpactDemo& d : p.Demos) {
    mirrorPaths += d.GeneratedMirrorPathCount;
    sourceOwnedPaths += d.SourceOwnedPathCount;
    // Adds up ObligationObjects, whereas impactDemosJSON shows ObligationEntries. The summary
    // total is therefore not defined as the sum of the obligationCount values in the diagnostics.
    obligationObjects += static_cast<size_t>(d.Report.ObligationObjects);
    requirementIDs.insert(d.Report.RequirementIDs.begin(), d.Report.RequirementIDs.end());
  }
  return json::Object{
      {"agentReportRouteCount", count(p.Routes.size())},
      {"cacheNegativeCheckCount", count(p.CacheChecks.size())},
      {"changedRequirementCount", count(requirementIDs.size())},
      {"copiedVerifierFileCount", p.Infrastructure.CopiedVerifierFileCount},
      {"customRuleCount", p.Infrastructure.CustomRuleCount},
      {"explicitlyDeferredRequirementCount", p.Blocking.ExplicitlyDeferredRequirements},
      {"falsePositiveSampleWindowRuns", p.FalsePositive.SampleWindowRuns},
      {"generatedMirrorImpactPathCount", mirrorPaths},
      {"impactDemoCount", count(p.Demos.size())},
      {"impactObligationCount", count(obligationObjects)},
      {"maxAddedSeconds", p.Timing.MaxAddedSeconds},
      {"pilotMode", p.PilotMode},
      {"profileLineCount", p.Infrastructure.ProfileLines},
      {"repositoryClass", p.RepositoryClass},
      {"sourceOwnedImpactPathCount", sourceOwnedPaths},
      {"stackDiversityDimensionCount", count(p.StackDiversity ? p.StackDiversity->Dimensions.size() : 0)},
      {"totalBlockingRequirementCount", p.Blocking.TotalBlockingRequirements},
      {"witnessBackedRequirementCount", p.Blocking.WitnessBackedRequirements},
  };
}

// Returns the record of the pilot, whose listed records it takes over. Without
// `failuresAsRules` a failed pilot's record has no rule results: its failures
// are written after them as they stream.
report::Record recordOf(admittedPilot& p, bool failuresAsRules = true) {
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(ReportKind);
  r.ReportID = p.PilotID;
  r.State = report::PassedOrFailed(p.Failures.empty());
  // Taken first, while the lists that the diagnostics below empty are still full.
  r.Summary = summaryOf(p);
  // The diagnostics are pushed in ascending key order and nothing here sorts them later, so a new
  // one belongs at its place in that order.
  r.Diagnostics.push_back({"blockingRequirements", blockingRequirementsJSON(p.Blocking)});
  r.Diagnostics.push_back({"cacheNegativeChecks", cacheChecksJSON(p.CacheChecks)});
  r.Diagnostics.push_back({"customRules", customRulesJSON(p.Infrastructure.CustomRules)});
  r.Diagnostics.push_back({"impactDemos", impactDemosJSON(p.Demos)});
  r.Diagnostics.push_back({"packageVersionRef", json::Value(p.PackageVersionRef)});
  r.Diagnostics.push_back({"rollbackVersionPin", json::Value(p.Rollback.VersionPin)});
  r.Diagnostics.push_back({"stackDiversity", stackDiversityJSON(p.StackDiversity)});
  r.Diagnostics.push_back({"timingReportArtifactPath", json::Value(p.Timing.ReportArtifactPath)});
  // Three outcomes: no failures gives the single accepted rule, failures with failuresAsRules give
  // numbered rules, and failures without it leave RuleResults empty for the caller to complete.
  if (p.Failures.empty()) {
    r.RuleResults.push_back(
        {"tessal.pilot-admission.accepted", "passed", "pilot admission contract is complete and non-blocking", {}});
  } else if (failuresAsRules) {
    r.RuleResults = report::NumberedFailureRules(ReportKind, failuresOf(p.Failures));
  }
  // The failures are only read above, but the non-claims are moved out here. Callers may still
  // take p.Failures afterwards.
  r.NonClaims = admit::StringSliceToAny(std::move(p.NonClaims));
  return r;
}

constexpr std::string_view kEnvelopeContext = "pilot admission";
constexpr std::string_view kSectionContext = "pilot admission contract envelope";

}  // namespace

// Leaves the caller's document untouched. A pilot with logged failures still yields a full record,
// with exit code 1.
std::pair<report::Record, int> Build(const json::Value& input, const Options& options) {
  admittedPilot pilot = admitPilot(input, options);
  const int exitCode = pilot.Failures.empty() ? 0 : 1;
  return {recordOf(pilot), exitCode};
}

// The same value goes to admitPilot twice, as the view to read and as the pointer through which
// its parts can be taken. The caller's value is reset on return.
std::pair<report::Record, int> Build(json::Value&& input, const Options& options) {
  admittedPilot pilot = admitPilot(input, options, &input);
  // Admitted: the record is made of the admitted copies alone.
  input = json::Value();
  const int exitCode = pilot.Failures.empty() ? 0 : 1;
  return {recordOf(pilot), exitCode};
}

Report Admit(json::Value&& input, const Options& options) {
  admittedPilot pilot = admitPilot(input, options, &input);
  // Resetting the document before recordOf runs keeps the document and the finished record from
  // being in memory together.
  input = json::Value();
  Report out;
  out.ExitCode = pilot.Failures.empty() ? 0 : 1;
  // With false, a failed pilot's record carries its state but no rule results; a passed one still
  // gets the accepted rule.
  out.Record = recordOf(pilot, false);
  // Moved last, because the exit code and the record's state are both read from this log.
  out.Failures = std::move(pilot.Failures);
  return out;
}

Report AdmitFromContractEnvelope(json::Value&& envelope, std::string_view field, const Options& options) {
  // env and the section below are views into the envelope. They dangle once it is reset, so
  // nothing after admitPilot may use them.
  const json::Object& env = contractenv::ObjectView(envelope, ContractEnvelopeSchema, kEnvelopeContext, {field});
  const json::Value& section = contractenv::ObjectFieldView(env, field, kSectionContext);
  // The section is the envelope's own member, handed over with it.
  admittedPilot pilot = admitPilot(section, options, &envelope.AsObject().find(field)->second);
  // Admitted: the record is made of the admitted copies alone.
  envelope = json::Value();
  Report out;
  out.ExitCode = pilot.Failures.empty() ? 0 : 1;
  out.Record = recordOf(pilot, false);
  out.Failures = std::move(pilot.Failures);
  return out;
}

// Consumes the record but only refers to r.Failures, so the report must live until this returns.
// The output reaches the caller through write.
void WriteReport(Report&& r, std::string_view layout, const std::function<void(std::string_view)>& write) {
  report::WriteRecordWithFailures(std::move(r.Record), ReportKind, failuresOf(r.Failures), layout, write);
}

// The section is a const reference, so this picks the Build overload that copies, and the envelope
// stays as it was.
std::pair<report::Record, int> BuildFromContractEnvelope(const json::Value& envelope, std::string_view field,
                                                         const Options& options) {
  // The section is read in place: the envelope is not copied level by level.
  const json::Object& env = contractenv::ObjectView(envelope, ContractEnvelopeSchema, kEnvelopeContext, {field});
  return Build(contractenv::ObjectFieldView(env, field, kSectionContext), options);
}

std::pair<report::Record, int> BuildFromContractEnvelope(json::Value&& envelope, std::string_view field,
                                                         const Options& options) {
  Report r = AdmitFromContractEnvelope(std::move(envelope), field, options);
  // The log now lives in r, so the numbered rules are made from there. A passed pilot skips this
  // step, which would otherwise overwrite its accepted rule.
  if (!r.Failures.empty()) r.Record.RuleResults = report::NumberedFailureRules(ReportKind, failuresOf(r.Failures));
  return {std::move(r.Record), r.ExitCode};
}

// Looks up both sections before building either. The two exit codes stay separate, and failures
// logged for the first pilot do not keep the second from being built.
PilotPair BuildAllFromContractEnvelope(const json::Value& envelope) {
  const json::Object& env = contractenv::ObjectView(envelope, ContractEnvelopeSchema, kEnvelopeContext,
                                                    {FirstPilotSection, StackDiversePilotSection});
  const json::Value& first = contractenv::ObjectFieldView(env, FirstPilotSection, kSectionContext);
  const json::Value& second = contractenv::ObjectFieldView(env, StackDiversePilotSection, kSectionContext);
  PilotPair out;
  // The stack-diverse requirement is off for the first pilot and on for the second; this option is
  // the only difference between the two builds.
  std::tie(out.First, out.FirstExitCode) = Build(first, Options{.RequireStackDiverseReleaseCandidate = false});
  std::tie(out.StackDiverse, out.StackDiverseExitCode) =
      Build(second, Options{.RequireStackDiverseReleaseCandidate = true});
  return out;
}

PilotPair BuildAllFromContractEnvelope(json::Value&& envelope) {
  const json::Object& env = contractenv::ObjectView(envelope, ContractEnvelopeSchema, kEnvelopeContext,
                                                    {FirstPilotSection, StackDiversePilotSection});
  const json::Value& first = contractenv::ObjectFieldView(env, FirstPilotSection, kSectionContext);
  const json::Value& second = contractenv::ObjectFieldView(env, StackDiversePilotSection, kSectionContext);
  // Each admitPilot call gets a pointer to its own section, so taking the first apart leaves the
  // second whole. Both must be admitted before the envelope is reset, since first and second are
  // views into it.
  json::Object& owned = envelope.AsObject();
  admittedPilot firstPilot =
      admitPilot(first, Options{.RequireStackDiverseReleaseCandidate = false}, &owned.find(FirstPilotSection)->second);
  admittedPilot secondPilot = admitPilot(second, Options{.RequireStackDiverseReleaseCandidate = true},
                                         &owned.find(StackDiversePilotSection)->second);
  // Admitted: the records are made of the admitted copies alone.
  envelope = json::Value();
  PilotPair out;
  out.FirstExitCode = firstPilot.Failures.empty() ? 0 : 1;
  out.First = recordOf(firstPilot);
  out.StackDiverseExitCode = secondPilot.Failures.empty() ? 0 : 1;
  out.StackDiverse = recordOf(secondPilot);
  return out;
}

}  // namespace corvane::pilotadmission
