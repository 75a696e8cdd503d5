// Admission of a custom-rule declaration document, the boundary checks of one
// rule and the report.
#include "internal/command/customruleboundary/customruleboundary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::customruleboundary {
namespace {

// The key tables list the fields each object may carry. KnownKeys refuses a field that is not
// listed, so a new field has to be added here as well as to the struct and the function that fills
// it.
constexpr std::string_view kInputKeys[] = {"boundaryId", "nonClaims", "profileRef", "rules", "schemaVersion"};
constexpr std::string_view kRuleKeys[] = {"affectedPathGlobs",
                                          "boundaryRole",
                                          "credentialPolicy",
                                          "deterministicOutput",
                                          "genericDecisionEffect",
                                          "genericFindingEffect",
                                          "inputArtifactKinds",
                                          "inputArtifactRefs",
                                          "namespace",
                                          "networkPolicy",
                                          "nonClaims",
                                          "outputSchemaRef",
                                          "owner",
                                          "remediation",
                                          "removal",
                                          "ruleId",
                                          "severity",
                                          "useLimit"};
constexpr std::string_view kDeterministicKeys[] = {"secretRedaction", "stableFindingIds", "stableOrdering"};
constexpr std::string_view kRemediationKeys[] = {"commandRefs", "kind", "summary"};
constexpr std::string_view kUseLimitKeys[] = {"maxAffectedPathGlobs", "rationale", "scope"};
constexpr std::string_view kRemovalKeys[] = {"condition", "owner", "reviewRef"};

// Refusal texts quote these choices in table order, as in "severity must be one of error, info,
// warning", so moving an entry changes the message.
constexpr std::string_view kSeverities[] = {"error", "info", "warning"};
// Admission accepts the choices that the boundary forbids, here and in the decision, network and
// credential tables. A rule that declares `suppress` therefore gets a report with a failure, not
// an admission error.
constexpr std::string_view kFindingEffects[] = {"append_only", "downgrade", "suppress"};
constexpr std::string_view kDecisionEffects[] = {"downgrade", "no_downgrade", "satisfy"};
constexpr std::string_view kNetworkPolicies[] = {"external", "none"};
constexpr std::string_view kCredentialPolicies[] = {"live", "local_secret", "none"};
constexpr std::string_view kScopes[] = {"module_scoped", "package_scoped", "profile_scoped"};
constexpr std::string_view kRemediationKinds[] = {"command_ref", "documentation_ref", "human_review"};
// With a single accepted value, a different role already stops admission, so no boundary check
// looks at the role.
constexpr std::string_view kBoundaryRoles[] = {"local_diagnostics_only"};

// Entries must be lower-case, because the condition is lower-cased before the comparison. Each
// word is also shorter than the 12-byte minimum below, so the list decides a result by itself only
// if that minimum drops to 5 or less.
constexpr std::string_view kVagueConditions[] = {"none", "n/a", "na", "never", "tbd", "later"};
// Counts bytes, not characters: "eleven char" has 11 and is vague, "twelve chars" has 12 and is
// concrete.
constexpr size_t kMinConcreteConditionBytes = 12;
constexpr std::string_view kCatchAllGlobs[] = {"*", "**", "**/*"};

// Goes into every report, ahead of and independent of what the caller declares; Build merges the
// caller's own sentences with these.
constexpr std::string_view kBoundaryNonClaims[] = {
    "Custom-rule boundary reports do not approve suppression or downgrade of generic Tessal findings.",
    "Custom-rule boundary reports do not execute custom rules.",
    "Custom-rule boundary reports do not own product requirement meaning or repository policy.",
    "Custom-rule boundary reports do not prove custom-rule findings, receipt freshness, or merge readiness.",
    "Custom-rule boundary reports do not read repository state.",
};

// A flag that is false is still admissible input. Three boundary checks, one for each flag, turn
// it into a failure in the report.
struct deterministicOutput {
  bool SecretRedaction = false;
  bool StableFindingIDs = false;
  bool StableOrdering = false;
};

struct remediation {
  std::vector<std::string> CommandRefs;
  std::string Kind;
  std::string Summary;
};

struct removal {
  std::string Condition;
  std::string Owner;
  std::string ReviewRef;
};

struct useLimit {
  // Admission requires a positive integer, so the default 0 is gone by the time the glob count is
  // compared with it.
  int64_t MaxAffectedPathGlobs = 0;
  std::string Rationale;
  std::string Scope;
};

// One rule after admission: the fields have the right form, but their values may still break the
// boundary, which is for kBoundaryChecks to decide. The text is held in owned strings, so a rule
// does not depend on the document it was read from.
struct ruleInput {
  std::vector<std::string> AffectedPathGlobs;
  std::string BoundaryRole;
  std::string CredentialPolicy;
  deterministicOutput DeterministicOutput;
  std::string GenericDecisionEffect;
  std::string GenericFindingEffect;
  std::vector<std::string> InputArtifactKinds;
  std::vector<std::string> InputArtifactRefs;
  std::string Namespace;
  std::string NetworkPolicy;
  std::vector<std::string> NonClaims;
  std::string OutputSchemaRef;
  std::string Owner;
  remediation Remediation;
  removal Removal;
  std::string RuleID;
  std::string Severity;
  useLimit UseLimit;
};

struct admittedInput {
  std::string BoundaryID;
  json::List NonClaims;  // the document's own values, taken out of it
  std::string ProfileRef;
  std::vector<ruleInput> Rules;  // ascending by rule id
};

std::vector<std::string> sortedGlobs(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be a sorted unique glob array", {context});
  std::vector<std::string> globs;
  globs.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    std::string glob = admit::NonEmptyPathText(item, context);
    admit::SafeRepoRelativePath(glob, "glob " + glob);
    globs.push_back(std::move(glob));
  }
  return admit::PreserveSortedPaths(std::move(globs), context, false);
}

// Same shape as sortedGlobs, but each item must be rule identifier text and no path check applies.
std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be a sorted unique rule-id array", {context});
  std::vector<std::string> ids;
  ids.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) ids.push_back(admit::RuleID(item, context));
  return admit::PreserveSortedText(std::move(ids), context, false);
}

// Shared type check for the nested objects. It returns a reference into `raw`, so the result is
// usable only while the document is alive and unchanged.
const json::Object& part(const json::Value& raw, const std::string& base, std::string_view name) {
  if (!raw.IsObject()) errors::Fail("%s %s must be an object", {base, name});
  return raw.AsObject();
}

// Reads the flags one after another, so when several are malformed the first one read here is the
// one reported. The same holds for the other admit functions below, where the order of statements
// decides which error a caller sees.
deterministicOutput admitDeterministicOutput(const json::Value& raw, const std::string& base) {
  const json::Object& in = part(raw, base, "deterministicOutput");
  const std::string ctx = base + " deterministicOutput";
  admit::KnownKeys(in, kDeterministicKeys, ctx);
  deterministicOutput out;
  out.StableFindingIDs = admit::Bool(admit::Member(in, "stableFindingIds"), ctx + ".stableFindingIds");
  out.StableOrdering = admit::Bool(admit::Member(in, "stableOrdering"), ctx + ".stableOrdering");
  out.SecretRedaction = admit::Bool(admit::Member(in, "secretRedaction"), ctx + ".secretRedaction");
  return out;
}

remediation admitRemediation(const json::Value& raw, const std::string& base) {
  const json::Object& in = part(raw, base, "remediation");
  const std::string ctx = base + " remediation";
  admit::KnownKeys(in, kRemediationKeys, ctx);
  remediation out;
  out.Kind = admit::Enum(admit::Member(in, "kind"), kRemediationKinds, ctx + ".kind");
  out.Summary = admit::NonEmptyText(admit::Member(in, "summary"), ctx + ".summary");
  // The `true` lets an empty list through, unlike the `false` used for a rule's nonClaims. Whether
  // refs are needed depends on the kind, and the two command_ref boundary checks compare both
  // fields later.
  out.CommandRefs = admit::PreserveSortedTextArray(admit::Member(in, "commandRefs"), ctx + ".commandRefs", true);
  return out;
}

useLimit admitUseLimit(const json::Value& raw, const std::string& base) {
  const json::Object& in = part(raw, base, "useLimit");
  const std::string ctx = base + " useLimit";
  admit::KnownKeys(in, kUseLimitKeys, ctx);
  useLimit out;
  out.Scope = admit::Enum(admit::Member(in, "scope"), kScopes, ctx + ".scope");
  out.MaxAffectedPathGlobs =
      admit::PositiveInteger(admit::Member(in, "maxAffectedPathGlobs"), ctx + ".maxAffectedPathGlobs");
  out.Rationale = admit::NonEmptyText(admit::Member(in, "rationale"), ctx + ".rationale");
  return out;
}

removal admitRemoval(const json::Value& raw, const std::string& base) {
  const json::Object& in = part(raw, base, "removal");
  const std::string ctx = base + " removal";
  admit::KnownKeys(in, kRemovalKeys, ctx);
  removal out;
  out.Condition = admit::NonEmptyText(admit::Member(in, "condition"), ctx + ".condition");
  out.Owner = admit::NonEmptyText(admit::Member(in, "owner"), ctx + ".owner");
  out.ReviewRef = admit::RepoPathText(admit::Member(in, "reviewRef"), ctx + ".reviewRef");
  return out;
}

ruleInput admitRule(const json::Object& in) {
  // Comes before the id is read, so its context cannot name the rule. A rule with both an unknown
  // key and a malformed ruleId is reported for the unknown key.
  admit::KnownKeys(in, kRuleKeys, "custom-rule boundary rule");
  ruleInput r;
  // Must be read before the other fields, because `base` puts the id into every later error text,
  // as in "custom-rule acme.one severity".
  r.RuleID = admit::RuleID(admit::Member(in, "ruleId"), "custom-rule boundary ruleId");
  const std::string base = "custom-rule " + r.RuleID;
  auto ctx = [&](std::string_view field) { return base + " " + std::string(field); };
  auto member = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  // Only the form of the namespace is checked here. Whether the rule id lies under it is left to
  // the first boundary check, so a mismatch is reported as a failure and does not throw.
  r.Namespace = admit::RuleID(member("namespace"), ctx("namespace"));
  r.Owner = admit::NonEmptyText(member("owner"), ctx("owner"));
  r.OutputSchemaRef = admit::RepoPathText(member("outputSchemaRef"), ctx("outputSchemaRef"));
  r.BoundaryRole = admit::Enum(member("boundaryRole"), kBoundaryRoles, ctx("boundaryRole"));
  r.Severity = admit::Enum(member("severity"), kSeverities, ctx("severity"));
  r.GenericFindingEffect = admit::Enum(member("genericFindingEffect"), kFindingEffects, ctx("genericFindingEffect"));
  r.GenericDecisionEffect =
      admit::Enum(member("genericDecisionEffect"), kDecisionEffects, ctx("genericDecisionEffect"));
  r.NetworkPolicy = admit::Enum(member("networkPolicy"), kNetworkPolicies, ctx("networkPolicy"));
  r.CredentialPolicy = admit::Enum(member("credentialPolicy"), kCredentialPolicies, ctx("credentialPolicy"));
  r.AffectedPathGlobs = sortedGlobs(member("affectedPathGlobs"), ctx("affectedPathGlobs"));
  r.InputArtifactKinds = sortedRuleIDs(member("inputArtifactKinds"), ctx("inputArtifactKinds"));
  r.InputArtifactRefs = admit::PreserveSortedPathArray(member("inputArtifactRefs"), ctx("inputArtifactRefs"), false);
  r.NonClaims = admit::PreserveSortedTextArray(member("nonClaims"), ctx("nonClaims"), false);
  r.DeterministicOutput = admitDeterministicOutput(member("deterministicOutput"), base);
  r.Remediation = admitRemediation(member("remediation"), base);
  r.UseLimit = admitUseLimit(member("useLimit"), base);
  r.Removal = admitRemoval(member("removal"), base);
  return r;
}

// Admits the rules in document order, then sorts them, so an error in an earlier rule is reported
// before one in a later rule whatever their ids are.
std::vector<ruleInput> ruleArray(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("custom-rule boundary rules must be a non-empty array");
  std::vector<ruleInput> rules;
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    // The index is the zero-based position in the document: a bad second element is reported as
    // rules[1].
    if (!items[i].IsObject()) errors::Fail("custom-rule boundary rules[%d] must be an object", {i});
    rules.push_back(admitRule(items[i].AsObject()));
  }
  // Callers may list rules in any order; "acme.one" followed by "acme.a" is admitted.
  std::stable_sort(rules.begin(), rules.end(),
                   [](const ruleInput& a, const ruleInput& b) { return a.RuleID < b.RuleID; });
  // After the sort equal ids are neighbours, so comparing each rule with the one before it finds
  // every repeat. Order can no longer be wrong at this point, so only a repeated id raises this
  // error.
  for (size_t i = 1; i < rules.size(); ++i) {
    if (rules[i - 1].RuleID == rules[i].RuleID) errors::Fail("custom-rule boundary rule ids must be sorted and unique");
  }
  return rules;
}

// Takes the document by mutable reference because the nonClaims values are taken out of it. The
// caller should treat the document as used up afterwards, as Build does by resetting it.
admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("custom-rule boundary input must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "custom-rule boundary input");
  admit::SchemaVersion(in, 1, "custom-rule boundary");
  admittedInput out;
  out.BoundaryID = admit::RuleID(admit::Member(in, "boundaryId"), "custom-rule boundary boundaryId");
  out.ProfileRef = admit::RepoPathText(admit::Member(in, "profileRef"), "custom-rule boundary profileRef");
  out.Rules = ruleArray(admit::Member(in, "rules"));
  // Stands in for an absent nonClaims key, so that absence goes through the same admission call as
  // a present value. It is a named variable so that both branches of the conditional are lvalues
  // of one type and the document's value is passed itself, not as a copy.
  json::Value missing;
  const auto nonClaims = in.find("nonClaims");
  out.NonClaims = admit::PreserveSortedTextValues(nonClaims != in.end() ? nonClaims->second : missing,
                                                  "custom-rule boundary nonClaims", false);
  return out;
}

bool contains(std::span<const std::string_view> table, std::string_view text) {
  return std::find(table.begin(), table.end(), text) != table.end();
}

// A removal condition says nothing concrete when, trimmed and lower-cased by
// the Unicode full mapping (root locale), it is one of the placeholder words
// or is shorter than 12 bytes.
bool isVagueRemovalCondition(std::string_view condition) {
  std::string_view trimmed = admit::TrimWhiteSpace(condition);
  // Lower-casing can change the byte count, so the length test has to use this result. Four Kelvin
  // signs take 12 bytes but become "kkkk", which is 4 bytes and therefore vague.
  const std::string lower = unicodepolicy::FullLowerCase(trimmed);
  return contains(kVagueConditions, lower) || lower.size() < kMinConcreteConditionBytes;
}

// One boundary check: when `fails`, the failure text is `format` with the rule
// id (and, when `namesNamespace`, the namespace after it).
struct boundaryCheck {
  // Returns true when the rule breaks the boundary, so the predicates in the table state the
  // violation. A plain function pointer is enough because the lambdas capture nothing.
  bool (*fails)(const ruleInput&);
  std::string_view format;
  // Must agree with the format: true for a text with two `%s`, false for a text with one.
  bool namesNamespace = false;
};

// The boundary checks, in the order they run.
const boundaryCheck kBoundaryChecks[] = {
    {[](const ruleInput& r) { return !r.RuleID.starts_with(r.Namespace + "."); },
     "custom rule %s must be namespaced under %s", true},
    {[](const ruleInput& r) { return r.Namespace.starts_with("tessal"); },
     "custom rule %s must not use tessal-owned namespace"},
    {[](const ruleInput& r) { return r.GenericFindingEffect != "append_only"; },
     "custom rule %s must add findings only"},
    {[](const ruleInput& r) { return r.GenericDecisionEffect != "no_downgrade"; },
     "custom rule %s must not downgrade or satisfy generic decision state"},
    {[](const ruleInput& r) { return r.NetworkPolicy != "none"; }, "custom rule %s must not access network"},
    {[](const ruleInput& r) { return r.CredentialPolicy != "none"; }, "custom rule %s must not access credentials"},
    {[](const ruleInput& r) { return !r.DeterministicOutput.StableFindingIDs; },
     "custom rule %s must declare stable finding ids"},
    {[](const ruleInput& r) { return !r.DeterministicOutput.StableOrdering; },
     "custom rule %s must declare stable ordering"},
    {[](const ruleInput& r) { return !r.DeterministicOutput.SecretRedaction; },
     "custom rule %s must declare secret redaction"},
    {[](const ruleInput& r) {
       // The size is cast to the signed type of the limit so that the comparison does not mix
       // signedness. Reaching the limit is allowed: with a limit of 2, two globs pass and three
       // fail.
       return static_cast<int64_t>(r.AffectedPathGlobs.size()) > r.UseLimit.MaxAffectedPathGlobs;
     },
     "custom rule %s exceeds maxAffectedPathGlobs"},
    {[](const ruleInput& r) {
       // One match is enough and the check adds one text per rule, so a rule with both `*` and
       // `**` gets a single failure.
       return std::any_of(r.AffectedPathGlobs.begin(), r.AffectedPathGlobs.end(),
                          [](const std::string& g) { return contains(kCatchAllGlobs, g); });
     },
     "custom rule %s must not use repository-wide catch-all affected globs"},
    {[](const ruleInput& r) { return r.Remediation.Kind == "command_ref" && r.Remediation.CommandRefs.empty(); },
     "custom rule %s command_ref remediation must declare command refs"},
    {[](const ruleInput& r) { return r.Remediation.Kind != "command_ref" && !r.Remediation.CommandRefs.empty(); },
     "custom rule %s non-command remediation must not declare command refs"},
    {[](const ruleInput& r) { return isVagueRemovalCondition(r.Removal.Condition); },
     "custom rule %s removal condition must be concrete"},
};
// Stops the build when an entry is added or dropped without updating this count.
static_assert(std::size(kBoundaryChecks) == 14);

// Runs every check without stopping at the first failure, and appends to a list shared by all
// rules. A rule "acme.x" in namespace "tessalx" gets two texts: it is outside its namespace, and
// the namespace starts with "tessal".
void customRuleFailures(const ruleInput& rule, std::vector<std::string>& out) {
  for (const boundaryCheck& check : kBoundaryChecks) {
    if (!check.fails(rule)) continue;
    out.push_back(check.namesNamespace ? errors::Format(check.format, {rule.RuleID, rule.Namespace})
                                       : errors::Format(check.format, {rule.RuleID}));
  }
}

std::vector<report::RuleResult> customRuleRuleResults(const std::vector<std::string>& failures) {
  std::vector<report::RuleResult> out;
  // Can be a fixed "passed", since a document that is not admissible throws before any result is
  // made.
  out.push_back({"tessal.custom-rule-boundary.boundary",
                 "passed",
                 "custom rules are validated as caller-provided metadata without execution",
                 {}});
  // Carries the outcome of all boundary checks of all rules together; one failure in one rule
  // makes it "failed".
  report::RuleResult monotone{"tessal.custom-rule-boundary.monotone-removable",
                              failures.empty() ? "passed" : "failed",
                              "custom rules must remain append-only, deterministic, bounded, credential-free, "
                              "network-free, and removable",
                              {}};
  // Keys count from 1, so the first failure gets "failure.001". The numbers follow the order of
  // the list passed in, which Build has sorted by text.
  for (size_t i = 0; i < failures.size(); ++i) monotone.Diagnostics.push_back({report::FailureKey(i + 1), failures[i]});
  out.push_back(std::move(monotone));
  return out;
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  // Throws on the first inadmissible field, so a report exists only for a document that was
  // admitted as a whole.
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: released before the report is built.
  input = json::Value();
  std::vector<std::string> failures;
  int64_t errorSeverity = 0;
  for (const ruleInput& rule : in.Rules) {
    customRuleFailures(rule, failures);
    // Counts declared severities, whether or not the rule has failures. It does not affect the
    // state or the exit code.
    if (rule.Severity == "error") ++errorSeverity;
  }
  // Orders by text across all rules, so the output depends neither on document order nor on the
  // order of the checks. For one rule, "must not access credentials" comes before "must not access
  // network" although the network check runs first.
  std::sort(failures.begin(), failures.end());

  report::Record rec;
  rec.SchemaVersion = 1;
  rec.ReportKind = std::string(ReportKind);
  rec.ReportID = in.BoundaryID;
  rec.State = report::PassedOrFailed(failures.empty());
  rec.Summary.emplace("customRuleCount", static_cast<int64_t>(in.Rules.size()));
  rec.Summary.emplace("errorSeverityCount", errorSeverity);
  rec.Summary.emplace("failureCount", static_cast<int64_t>(failures.size()));
  // The tests read the failures at position 0 and the profileRef at position 1, so the order of
  // these two entries matters.
  rec.Diagnostics.push_back({"failures", admit::StringSliceToAny(failures)});
  rec.Diagnostics.push_back({"profileRef", in.ProfileRef});
  rec.RuleResults = customRuleRuleResults(failures);
  // Moves the caller's sentences out of `in`, whose NonClaims must not be read after this. A
  // sentence that equals a built-in one is kept twice.
  rec.NonClaims = report::SortedNonClaimValues(kBoundaryNonClaims, std::move(in.NonClaims), false);
  const int exitCode = failures.empty() ? 0 : 1;
  return {std::move(rec), exitCode};
}

}  // namespace corvane::customruleboundary
