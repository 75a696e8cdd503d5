// The requirement-source-admission command: the admission report of one
// requirement source document, and the admitted source for other commands.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "internal/command/requirementsourceadmission/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/requirementsourcecodec/requirementsourcecodec.h"

namespace corvane::requirementsourceadmission {

// Turns an assessed requirement source into a report, an exit code and, when no policy is
// violated, an admitted source. The public entry points differ in how they hand the document to
// the codec and in whether non-claims are wanted, and all of them end in `evaluate`. That function
// takes the summary and violations out of the assessment, fills the report record and checks it
// against a fixed shape. Only then does it consume the assessment for its model and merge the
// non-claims. The constants at the top feed both the record and the shape, so the two agree on ids
// and messages.
void stopProgram(std::string_view message) {
  // The view need not end in a null byte, so its length is passed as the precision, which printf
  // requires to be an int.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

namespace {

constexpr const char* kBoundaryRule = "tessal.requirement-source-admission.boundary";
constexpr const char* kLifecycleRule = "tessal.requirement-source-admission.lifecycle";
constexpr const char* kSourceShapeRule = "tessal.requirement-source-admission.source-shape";

// The shape pins this text as a literal and the record carries it, so both must go on using the
// one constant.
constexpr const char* kBoundaryMessage =
    "tessal admits caller-provided requirement source records without owning requirement meaning";
constexpr const char* kLifecycleFailed = "requirement source lifecycle or proof-route admission failed";
constexpr const char* kLifecyclePassed = "requirement source lifecycle and proof-route admission passed";
constexpr const char* kSourceShapeMessage =
    "requirement source package paths derive from the admitted overview.md and requirements.v2.json model";

// The order here does not matter to the report, because `mergedNonClaims` sorts its copy of the
// list.
constexpr const char* boundaryNonClaims[] = {
    "Requirement source admission does not decide merge, release, rollout, or freshness.",
    "Requirement source admission does not execute or inspect native witnesses.",
    "Requirement source admission does not own requirement meaning.",
    "Requirement source admission does not prove proof-binding adequacy.",
    "Requirement source admission does not scan overview Markdown for uncited durable claims.",
};

struct PolicyMessage {
  const char* code;
  const char* message;
};
// Looked up by code in `failureLine`. A code without an entry still gives a usable line that
// quotes the code itself.
constexpr PolicyMessage policyMessages[] = {
    {"missing_proof_binding", "active blocking requirement must route to proof bindings"},
    {"impact_review_required", "active blocking requirement must require impact declaration on change"},
    {"proof_binding_review_required", "active blocking requirement must require proof-binding review on change"},
    {"missing_deferral", "deferred requirement must declare deferral policy"},
    {"unexpected_deferral", "non-deferred requirement must not declare deferral policy"},
    {"missing_lifecycle_evidence", "non-active requirement must declare lifecycle evidenceRefs"},
    {"unexpected_replacement", "only superseded requirements may declare replacementRequirementIds"},
    {"missing_replacement", "superseded requirement must declare replacementRequirementIds"},
    {"self_replacement", "requirement must not replace itself"},
    {"dangling_replacement", "replacement requirement must be present in the same source"},
    {"inactive_replacement", "replacement requirement must be active in the same source"},
    {"nonactive_blocking_requirement", "non-active requirement must not remain blocking"},
};

// Renders one violation as a line of text. For example, `dangling_replacement` on REQ-A with
// related REQ-B gives "replacement requirement must be present in the same source: REQ-A ->
// REQ-B".
std::string failureLine(const model::PolicyViolation& v) {
  std::string message = "requirement source policy failed: " + v.Code;
  for (const PolicyMessage& m : policyMessages)
    if (v.Code == m.code) message = m.message;
  // A self replacement names the same requirement on both sides, so the arrow form would only
  // repeat the id.
  if (v.RelatedRequirementID.empty() || v.Code == "self_replacement")
    return errors::Format("%s: %s", {message, v.RequirementID});
  return errors::Format("%s: %s -> %s", {message, v.RequirementID, v.RelatedRequirementID});
}

jsonshape::Shape keyValue(const char* key, jsonshape::Shape value) {
  return jsonshape::Object({jsonshape::RequiredProperty("key", jsonshape::StringLiteral(key)),
                            jsonshape::RequiredProperty("value", std::move(value))});
}

// Takes shapes rather than texts, so that a caller can pin a member to one literal or allow
// several values, as the lifecycle rule does for its status and message.
jsonshape::Shape rule(jsonshape::Shape id, jsonshape::Shape status, jsonshape::Shape message,
                      jsonshape::Shape diagnostics) {
  return jsonshape::Object({jsonshape::RequiredProperty("ruleId", std::move(id)),
                            jsonshape::RequiredProperty("status", std::move(status)),
                            jsonshape::RequiredProperty("message", std::move(message)),
                            jsonshape::RequiredProperty("diagnostics", std::move(diagnostics))});
}

// Built on the first call and shared afterwards; the language makes the initialization of a local
// static happen once even when several threads arrive together.
const jsonshape::Shape& sourceOutputShape() {
  static const jsonshape::Shape shape = [] {
    using namespace jsonshape;
    Shape count = IntegerMinimum(0);
    // The literal 3 is tied to the three entries of `sourcePaths` and to the count written in
    // `evaluate`; adding a path means changing all three places.
    Shape summary =
        Object({RequiredProperty("activeRequirementCount", count), RequiredProperty("blockingRequirementCount", count),
                RequiredProperty("deferredRequirementCount", count), RequiredProperty("failureCount", count),
                RequiredProperty("requirementCount", count), RequiredProperty("sourcePathCount", IntegerLiteral(3))});
    Shape texts = Array(String(), 0);
    // A tuple fixes the order as well as the keys, so `evaluate` must push "failures" before
    // "sourcePaths".
    Shape diagnostics = Tuple({keyValue("failures", texts), keyValue("sourcePaths", texts)});
    Shape lifecycleDiagnostics =
        Array(Object({RequiredProperty("key", String()), RequiredProperty("value", String())}), 0);
    // The three rule results must be pushed in this same order: boundary, lifecycle, source shape.
    Shape rules = Tuple({
        rule(StringLiteral(kBoundaryRule), StringLiteral("passed"), StringLiteral(kBoundaryMessage), Tuple({})),
        rule(StringLiteral(kLifecycleRule), Enum({"failed", "passed"}), Enum({kLifecycleFailed, kLifecyclePassed}),
             lifecycleDiagnostics),
        rule(StringLiteral(kSourceShapeRule), StringLiteral("passed"), StringLiteral(kSourceShapeMessage), Tuple({})),
    });
    return report::Structure(OutputSchemaVersion, ReportKind, Enum({"failed", "passed"}), summary, diagnostics, rules);
  }();
  return shape;
}

}  // namespace

namespace {

// Returns `extra` and the sorted `own` merged in byte order with repeats kept,
// each of `own` made a value by `make`.
template <typename Texts, typename Make>
json::List mergedNonClaims(std::vector<std::string_view> extra, Texts& own, Make make) {
  // Only `extra` is sorted here; `own` must arrive sorted or the merged list is out of order.
  std::sort(extra.begin(), extra.end());
  json::List out;
  out.reserve(extra.size() + own.size());
  auto e = extra.begin();
  // With extra {b, d} and own {a, b, c} the result is a, b, b, c, d. On a tie the text from `own`
  // goes first, since the inner loop stops at an equal text. Each text is compared before `make`
  // sees it, which lets `make` move the text away.
  for (auto& text : own) {
    for (; e != extra.end() && *e < text; ++e) out.emplace_back(*e);
    out.push_back(make(text));
  }
  // Whatever sorts after the last of `own` is still waiting here, including all of `extra` when
  // `own` is empty.
  for (; e != extra.end(); ++e) out.emplace_back(*e);
  return out;
}

// Returns the report's non-claims: the boundary's, the source's own and the
// statements of its references, in byte order with repeats kept. A clean
// source's are merged from its model's sorted list, so that the summary's copy
// of them (`resolved`) is let go first; a source with policy violations hands
// out no model, and the summary's list, sorted, is merged instead, its texts
// moved.
json::List reportNonClaims(const Source& source, std::vector<std::string>&& resolved) {
  std::vector<std::string_view> extra(std::begin(boundaryNonClaims), std::end(boundaryNonClaims));
  if (!source.Admitted()) {
    json::List out = mergedNonClaims(extra, resolved, [](std::string& t) { return json::Value(std::move(t)); });
    resolved = std::vector<std::string>();
    return out;
  }
  // Releasing the list before the merge keeps the summary's copy and the new JSON texts from being
  // in memory together.
  resolved = std::vector<std::string>();
  for (std::string_view statement : source.NonClaimStatements()) extra.push_back(statement);
  // The model's own list is sorted and unique by normalization.
  return mergedNonClaims(extra, source.ModelView().SourceNonClaimsView(),
                         [](const std::string& t) { return json::Value(t); });
}

// Without `withNonClaims` the report's non-claims are never built.
Result evaluate(model::Assessment assessment, bool withNonClaims = true) {
  // The summary is moved out first, while the assessment is still needed for its violations and,
  // at the end, its model.
  auto [summary, admitted] = assessment.TakeSummary();
  if (!admitted) errors::Fail("requirement source assessment has no admitted summary");
  std::vector<model::PolicyViolation> violations = assessment.Violations();

  Result result;
  for (const auto& v : violations) result.Failures.push_back(failureLine(v));
  // Sorting the rendered lines makes the report independent of the order in which violations were
  // found.
  std::sort(result.Failures.begin(), result.Failures.end());
  // This one flag decides the report state, the lifecycle rule's status and message, and the exit
  // code, so they cannot disagree.
  bool failed = !result.Failures.empty();

  // For the package path "specs/a" the list is "specs/a", "specs/a/overview.md" and
  // "specs/a/requirements.v2.json".
  std::vector<std::string> sourcePaths = {summary.SpecPackagePath, OverviewPath(summary.SpecPackagePath),
                                          RequirementsPath(summary.SpecPackagePath)};
  std::sort(sourcePaths.begin(), sourcePaths.end());
  // Copies the texts, because the failures are read again for the lifecycle diagnostics and are
  // also returned in the result.
  auto list = [](const std::vector<std::string>& texts) {
    json::List l;
    l.reserve(texts.size());
    for (const auto& t : texts) l.push_back(json::Value(t));
    return json::Value(std::move(l));
  };

  // A reference into `result`, so the non-claims assigned near the end still reach the returned
  // report.
  report::Record& r = result.Report;
  r.SchemaVersion = OutputSchemaVersion;
  r.ReportKind = ReportKind;
  r.ReportID = summary.SourceID;
  r.State = report::PassedOrFailed(!failed);
  r.Summary["requirementCount"] = json::Value(summary.RequirementCount);
  r.Summary["activeRequirementCount"] = json::Value(summary.ActiveRequirementCount);
  r.Summary["blockingRequirementCount"] = json::Value(summary.BlockingRequirementCount);
  r.Summary["deferredRequirementCount"] = json::Value(summary.DeferredRequirementCount);
  r.Summary["failureCount"] = json::Value(static_cast<int64_t>(result.Failures.size()));
  r.Summary["sourcePathCount"] = json::Value(int64_t{3});
  r.Diagnostics.push_back({"failures", list(result.Failures)});
  r.Diagnostics.push_back({"sourcePaths", list(sourcePaths)});
  r.RuleResults.push_back({kBoundaryRule, "passed", kBoundaryMessage, {}});
  report::RuleResult lifecycle{
      kLifecycleRule, failed ? "failed" : "passed", failed ? kLifecycleFailed : kLifecyclePassed, {}};
  // Numbering starts at 1 with three digits, so the first failure has the key "failure.001". A
  // passing source leaves the diagnostics empty.
  for (size_t i = 0; i < result.Failures.size(); ++i)
    lifecycle.Diagnostics.push_back(
        {errors::Format("failure.%03d", {static_cast<int64_t>(i + 1)}), json::Value(result.Failures[i])});
  r.RuleResults.push_back(std::move(lifecycle));
  r.RuleResults.push_back({kSourceShapeRule, "passed", kSourceShapeMessage, {}});

  // The record is checked before its non-claims join it: they are texts by
  // construction, which report::Structure admits in any number, and the check
  // of a copy of the record would copy every one of them.
  sourceOutputShape().CheckGenerated(r.JSONValue(), "requirement source output");
  result.ExitCode = failed ? 1 : 0;

  // This consumes the assessment, so nothing may read it afterwards. Without a clean model,
  // `result.Source` stays the default, not admitted one. The step has to come before the
  // non-claims, since `reportNonClaims` chooses its list by whether the source is admitted.
  if (auto [m, clean] = std::move(assessment).Model(); clean) result.Source = SourceAccess::make(std::move(m));
  if (withNonClaims) {
    r.NonClaims = reportNonClaims(result.Source, std::move(summary.NonClaims));
  } else {
    // Emptied here as well, so that `Summary.NonClaims` is empty in the result whichever way was
    // taken.
    summary.NonClaims = std::vector<std::string>();
  }
  // The summary's non-claims are the report's now.
  result.Summary = std::move(summary);
  return result;
}

}  // namespace

// The document is only read, so the caller can go on using it after the call.
Result Evaluate(const json::Value& document) { return evaluate(requirementsourcecodec::AssessValue(document)); }

Result Evaluate(json::Value&& document) {
  return evaluate(requirementsourcecodec::AssessOwnedValue(std::move(document)));
}

Result EvaluateWithoutNonClaims(json::Value&& document) {
  return evaluate(requirementsourcecodec::AssessOwnedValue(std::move(document)), false);
}

Result EvaluateWithoutNonClaims(const json::Value& document) {
  return evaluate(requirementsourcecodec::AssessValueLeavingCleanNonClaims(document), false);
}

// Moving the parameter selects the overload that consumes the document. Only the record and exit
// code are handed on; the admitted source is dropped with the local result.
std::pair<report::Record, int> Build(json::Value input) {
  Result r = Evaluate(std::move(input));
  return {std::move(r.Report), r.ExitCode};
}

}  // namespace corvane::requirementsourceadmission
