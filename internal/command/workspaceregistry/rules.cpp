// The six rules of the workspace registry and the report record.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "internal/command/workspaceregistry/internal.h"
#include "internal/command/workspaceregistry/workspaceregistry.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/stablejson/stablejson.h"
#include "internal/kernel/substringset/substringset.h"

namespace corvane::workspaceregistry {
namespace {

constexpr std::string_view registryNonClaims[] = {
    "Workspace registry admission does not execute scripts or native witnesses.",
    "Workspace registry admission does not generate, refresh, or authenticate lockfiles.",
    "Workspace registry admission does not infer required script policy, namespace policy, package-manager "
    "semantics, CI policy, or merge approval.",
    "Workspace registry admission reads only caller-provided facts and does not prove repository freshness.",
};

constexpr std::string_view rootOwnerLabel = "root package.json";

[[noreturn]] void refuseReport() { throw errors::Error(std::string(reportTooLargeMessage)); }

// The quoted bytes of the failure texts built so far by the rules whose failures
// grow with the input's texts (a long label or owner name repeated for every
// value). The report writes every such failure, so once they pass the limit the
// report is refused there, before the remaining failures are built.
class failureBudget {
 public:
  void charge(std::string_view text) {
    used_ += stablejson::QuotedSize(text);
    if (used_ > maxReportOutputBytes) refuseReport();
  }

 private:
  int64_t used_ = 0;
};

// Failure texts without repeats, in order of first occurrence. Each text is held
// once: the table of those seen holds positions in the list.
class failureList {
 public:
  explicit failureList(failureBudget& budget) : budget_(budget), seen_(0, byText{&texts_}, sameText{&texts_}) {}
  failureList(const failureList&) = delete;
  failureList& operator=(const failureList&) = delete;

  void add(std::string text) {
    texts_.push_back(std::move(text));
    if (!seen_.insert(texts_.size() - 1).second) {
      texts_.pop_back();
      return;
    }
    budget_.charge(texts_.back());
  }
  // Returns the texts; the list is spent.
  std::vector<std::string> take() {
    seen_.clear();
    return std::move(texts_);
  }

 private:
  struct byText {
    const std::vector<std::string>* texts;
    size_t operator()(size_t i) const { return keyedhash::TextHash{}((*texts)[i]); }
  };
  struct sameText {
    const std::vector<std::string>* texts;
    bool operator()(size_t a, size_t b) const { return (*texts)[a] == (*texts)[b]; }
  };
  failureBudget& budget_;
  std::vector<std::string> texts_;
  std::unordered_set<size_t, byText, sameText> seen_;
};

using diagnosticMap = std::map<std::string, json::Value>;

void sortDiagnostics(std::vector<report::Diagnostic>& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const report::Diagnostic& a, const report::Diagnostic& b) { return jsLocaleLess(a.Key, b.Key); });
}

// Returns the failures as diagnostics keyed "failure.%03d" from 1, moving the texts.
std::vector<report::Diagnostic> failureDiagnostics(std::vector<std::string> failures) {
  std::vector<report::Diagnostic> out;
  out.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    out.push_back({errors::Format("failure.%03d", {i + 1}), json::Value(std::move(failures[i]))});
  }
  return out;
}

// Sets the status and message of a rule with `failureCount` failures.
void setOutcome(report::RuleResult& r, size_t failureCount, std::string_view givenStatus) {
  r.Status = failureCount > 0 ? "failed" : !givenStatus.empty() ? std::string(givenStatus) : "passed";
  r.Message = r.Status == "skipped" ? "skipped"
              : failureCount == 0   ? "passed"
                                    : errors::Format("%d workspace registry issue(s) found", {failureCount});
}

// A rule as its builder leaves it: the result with its status, message and
// counts, and its failures beside it, counted and measured, so that the record
// can be sized before they join the result's diagnostics.
struct ruleOutcome {
  report::RuleResult Rule;
  std::vector<std::string> Failures;
  int64_t FailureCount = 0;
  int64_t FailureBytes = 0;  // the quoted bytes of the failure texts
};

ruleOutcome reportRule(std::string_view ruleID, std::vector<std::string> failures, const diagnosticMap& diagnostics,
                       std::string_view givenStatus) {
  ruleOutcome o;
  o.Rule.RuleID = std::string(ruleID);
  setOutcome(o.Rule, failures.size(), givenStatus);
  for (const auto& [key, value] : diagnostics) o.Rule.Diagnostics.push_back({key, value});
  sortDiagnostics(o.Rule.Diagnostics);
  o.FailureCount = static_cast<int64_t>(failures.size());
  for (const std::string& text : failures) o.FailureBytes += stablejson::QuotedSize(text);
  o.Failures = std::move(failures);
  return o;
}

// Returns the rule with its failures among its diagnostics, keyed
// "failure.%03d" and sorted with the other keys.
report::RuleResult finishedRule(ruleOutcome o) {
  o.Rule.Diagnostics.reserve(o.Rule.Diagnostics.size() + o.Failures.size());
  for (report::Diagnostic& d : failureDiagnostics(std::move(o.Failures))) o.Rule.Diagnostics.push_back(std::move(d));
  sortDiagnostics(o.Rule.Diagnostics);
  return std::move(o.Rule);
}

std::string ruleID(std::string_view suffix) { return std::string(reportKind) + "." + std::string(suffix); }

bool hasPrefix(std::string_view text, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& p) { return text.compare(0, p.size(), p) == 0; });
}

bool containsSorted(const std::vector<std::string>& sorted, std::string_view text) {
  return std::binary_search(sorted.begin(), sorted.end(), text, std::less<>());
}

// A script token as a failure text shows it. The token is the command's text
// after quote and escape removal, which the admission's secret test never saw
// in this form, so it is tested again here.
std::string shownToken(const std::string& token) {
  return admit::ContainsSecretLikeValue(token) ? std::string(redactedScriptToken) : token;
}

ruleOutcome knownPackageFactsRule(const registryInput& in) {
  std::vector<std::string> failures;
  std::set<std::string_view> names;
  for (const packageFacts& p : in.Packages) names.insert(p.Name);
  for (const std::string& known : in.KnownPackageName) {
    if (names.count(known) == 0) failures.push_back("known package missing package facts: " + known);
  }
  for (const packageFacts& p : in.Packages) {
    if (!containsSorted(in.KnownPackageName, p.Name))
      failures.push_back("package facts include unknown package: " + p.Name);
  }
  std::vector<std::string> dirNames;
  for (const packageFacts& p : in.Packages) dirNames.push_back(p.DirName);
  std::sort(dirNames.begin(), dirNames.end());
  if (auto it = std::adjacent_find(dirNames.begin(), dirNames.end()); it != dirNames.end()) {
    failures.push_back("workspace package dirName must be unique: " + *it);
  }
  return reportRule(ruleID("known-package-facts"), std::move(failures),
                    {{"checkedItemCount", static_cast<int64_t>(in.KnownPackageName.size() + in.Packages.size())},
                     {"knownPackageCount", static_cast<int64_t>(in.KnownPackageName.size())},
                     {"packageFactCount", static_cast<int64_t>(in.Packages.size())}},
                    "");
}

ruleOutcome rootScriptPolicyRule(const registryInput& in) {
  const scriptPolicy& policy = in.ScriptPolicy;
  const std::vector<scriptEntry>& scripts = in.Root.Scripts;
  std::map<std::string_view, const scriptEntry*> byName;
  for (const scriptEntry& s : scripts) byName.emplace(s.Name, &s);
  std::vector<std::string> failures;
  if (policy.AdmittedRootScriptNames) {
    for (const scriptEntry& s : scripts) {
      if (!containsSorted(*policy.AdmittedRootScriptNames, s.Name)) {
        failures.push_back("root package.json has unexpected script " + s.Name);
      }
    }
  }
  for (const std::string& required : policy.RequiredRootScriptNames) {
    if (byName.count(required) == 0) failures.push_back("root package.json missing required script " + required);
  }
  for (const scriptExpectation& exact : policy.ExactRootScripts) {
    auto it = byName.find(exact.Name);
    if (it == byName.end()) {
      failures.push_back("root package.json missing exact script " + exact.Name);
    } else if (exact.Command && *exact.Command != it->second->Command) {
      failures.push_back("root package.json script " + exact.Name + " command drifted");
    }
  }
  return reportRule(ruleID("root-scripts"), std::move(failures),
                    {{"checkedItemCount", static_cast<int64_t>(scripts.size() + policy.RequiredRootScriptNames.size() +
                                                               policy.ExactRootScripts.size())},
                     {"rootScriptCount", static_cast<int64_t>(scripts.size())}},
                    "");
}

constexpr std::string_view missingScriptInfix = " missing required script ";

// Returns the positions in `required` (sorted bytewise) of the names the package's
// scripts hold, ascending. Each script name is looked up in the sorted list, so
// the cost follows the package's scripts, not the required names.
std::vector<size_t> heldRequiredScripts(const packageFacts& p, const std::vector<std::string>& required) {
  std::vector<size_t> held;
  for (const scriptEntry& s : p.Scripts) {
    auto it = std::lower_bound(required.begin(), required.end(), s.Name);
    if (it != required.end() && *it == s.Name) held.push_back(static_cast<size_t>(it - required.begin()));
  }
  std::sort(held.begin(), held.end());
  return held;
}

// The number of missing-script failures and the quoted bytes of their texts.
struct missingScriptTally {
  int64_t Count = 0;
  int64_t ValueBytes = 0;
};

// Returns the tally of the failures missingScriptFailures builds, without them.
missingScriptTally tallyMissingScripts(const registryInput& in) {
  const std::vector<std::string>& required = in.ScriptPolicy.RequiredPackageScripts;
  std::vector<int64_t> nameBytes;  // escaped bytes of each required name, without quotes
  nameBytes.reserve(required.size());
  int64_t allNameBytes = 0;
  for (const std::string& name : required) {
    nameBytes.push_back(stablejson::QuotedSize(name) - 2);
    allNameBytes += nameBytes.back();
  }
  missingScriptTally t;
  for (const packageFacts& p : in.Packages) {
    const std::vector<size_t> held = heldRequiredScripts(p, required);
    const int64_t missing = static_cast<int64_t>(required.size() - held.size());
    if (missing == 0) continue;
    int64_t heldBytes = 0;
    for (size_t i : held) heldBytes += nameBytes[i];
    t.Count += missing;
    // Each text is the package name, the infix and one missing name, in quotes.
    t.ValueBytes += missing * (stablejson::QuotedSize(p.Name) + static_cast<int64_t>(missingScriptInfix.size())) +
                    (allNameBytes - heldBytes);
  }
  return t;
}

// Returns "<package> missing required script <name>" for each package in order
// and each required name, bytewise, that its scripts lack: `count` texts, as
// tallyMissingScripts counts them.
std::vector<std::string> missingScriptFailures(const registryInput& in, size_t count) {
  const std::vector<std::string>& required = in.ScriptPolicy.RequiredPackageScripts;
  std::vector<std::string> failures;
  failures.reserve(count);
  for (const packageFacts& p : in.Packages) {
    const std::vector<size_t> held = heldRequiredScripts(p, required);
    if (held.size() == required.size()) continue;
    for (size_t i = 0, next = 0; i < required.size(); ++i) {
      if (next < held.size() && held[next] == i) {
        ++next;
      } else {
        failures.push_back(p.Name + std::string(missingScriptInfix) + required[i]);
      }
    }
  }
  return failures;
}

ruleOutcome packageScriptPolicyRule(const registryInput& in, std::vector<std::string> failures) {
  const std::vector<std::string>& required = in.ScriptPolicy.RequiredPackageScripts;
  return reportRule(ruleID("package-scripts"), std::move(failures),
                    {{"checkedItemCount", static_cast<int64_t>(in.Packages.size() * required.size())},
                     {"packageCount", static_cast<int64_t>(in.Packages.size())},
                     {"requiredPackageScriptCount", static_cast<int64_t>(required.size())}},
                    "");
}

// Returns the values that follow one of the option names, every position examined.
std::vector<std::string> collectScriptOptionValues(const std::vector<std::string>& tokens,
                                                   const std::vector<std::string>& optionNames) {
  std::vector<std::string> values;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (containsSorted(optionNames, tokens[i])) values.push_back(tokens[i + 1]);
  }
  return values;
}

std::vector<std::string> internalOptionTargets(const std::vector<std::string>& tokens,
                                               const std::vector<std::string>& optionNames,
                                               const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (std::string& value : collectScriptOptionValues(tokens, optionNames)) {
    if (hasPrefix(value, prefixes)) out.push_back(std::move(value));
  }
  return out;
}

ruleOutcome scriptTargetsRule(const registryInput& in, failureBudget& budget) {
  const scriptPolicy& policy = in.ScriptPolicy;
  struct scriptScope {
    std::string_view OwnerLabel;
    const std::vector<scriptEntry>* Scripts;
    const std::string* SelfPackageName;
  };
  std::vector<scriptScope> scopes = {{rootOwnerLabel, &in.Root.Scripts, nullptr}};
  for (const packageFacts& p : in.Packages) scopes.push_back({p.Name, &p.Scripts, &p.Name});
  std::string selfLabel;
  for (const std::string& name : policy.SelfTargetOptionNames) selfLabel += (selfLabel.empty() ? "" : "|") + name;

  failureList failures(budget);
  int64_t checked = 0;
  for (const scriptScope& scope : scopes) {
    const std::string owner(scope.OwnerLabel);
    if (scope.SelfPackageName && !containsSorted(in.KnownPackageName, *scope.SelfPackageName)) {
      failures.add(owner + " self package is not in known package names: " + *scope.SelfPackageName);
    }
    for (const scriptEntry& script : *scope.Scripts) {
      const std::vector<std::string> tokens = ShellLikeTokens(script.Command);
      for (const std::string& value :
           internalOptionTargets(tokens, policy.SelfTargetOptionNames, policy.TargetNamePrefixes)) {
        if (scope.SelfPackageName) {
          if (value != *scope.SelfPackageName) {
            failures.add(errors::Format("%s script %s %s must target itself, not %s",
                                        {owner, script.Name, selfLabel, shownToken(value)}));
          }
        } else if (!containsSorted(in.KnownPackageName, value)) {
          failures.add(
              errors::Format("%s script %s targets missing package %s", {owner, script.Name, shownToken(value)}));
        }
      }
      for (const std::string& value :
           internalOptionTargets(tokens, policy.TargetOptionNames, policy.TargetNamePrefixes)) {
        if (!containsSorted(in.KnownPackageName, value)) {
          failures.add(
              errors::Format("%s script %s targets missing package %s", {owner, script.Name, shownToken(value)}));
        }
      }
      ++checked;
    }
  }
  return reportRule(ruleID("script-targets"), failures.take(),
                    {{"checkedItemCount", checked}, {"scopeCount", static_cast<int64_t>(scopes.size())}}, "");
}

ruleOutcome dependencyPolicyRule(const registryInput& in, failureBudget& budget) {
  if (!in.DependencyPolicy) {
    return reportRule(ruleID("dependencies"), {},
                      {{"checkedItemCount", int64_t{0}}, {"dependencyPolicyEnabled", false}}, "skipped");
  }
  const dependencyPolicy& policy = *in.DependencyPolicy;
  const std::string label =
      policy.InternalDependencyLabel ? *policy.InternalDependencyLabel + " dependency" : "dependency";
  std::vector<std::pair<std::string_view, const std::vector<dependencyRef>*>> owners = {
      {rootOwnerLabel, &in.Root.DependencyRefs}};
  for (const packageFacts& p : in.Packages) owners.push_back({p.Name, &p.DependencyRefs});
  failureList failures(budget);
  int64_t checked = 0;
  for (const auto& [owner, refs] : owners) {
    for (const dependencyRef& ref : *refs) {
      if (!hasPrefix(ref.Name, policy.InternalNamePrefixes)) continue;
      ++checked;
      if (ref.Version == policy.WorkspaceVersion) {
        if (!containsSorted(in.KnownPackageName, ref.Name)) {
          failures.add(std::string(owner) + " has stale workspace dependency " + ref.Name);
        }
      } else {
        failures.add(std::string(owner) + " has non-workspace " + label + " " + ref.Name);
      }
    }
  }
  return reportRule(ruleID("dependencies"), failures.take(),
                    {{"checkedItemCount", checked}, {"dependencyPolicyEnabled", true}}, "");
}

ruleOutcome lockfilePolicyRule(const registryInput& in, failureBudget& budget) {
  if (!in.LockfilePolicy) {
    return reportRule(ruleID("bun-lockfile"), {}, {{"checkedItemCount", int64_t{0}}, {"lockfilePolicyEnabled", false}},
                      "skipped");
  }
  // Plain substring tests; the values go into the searched texts unescaped, as
  // the lockfile writes simple names. All needles are searched in one pass: the
  // root's name (when given), the snippets, then two per package, whose failure
  // texts are made only for the needles that are absent.
  std::vector<std::string> needles;
  failureList failures(budget);
  int64_t checked = 0;
  if (!in.Root.Name) {
    failures.add("package.json must declare a string name before lockfile verification");
  } else {
    checked = 1;
    needles.push_back("\"name\": \"" + *in.Root.Name + "\"");
  }
  const size_t firstSnippet = needles.size();
  for (const expectedSnippet& s : in.LockfilePolicy->ExpectedSnippets) {
    ++checked;
    needles.push_back(s.Snippet);
  }
  const size_t firstPackage = needles.size();
  for (const packageFacts& p : in.Packages) {
    checked += 2;
    needles.push_back("\"packages/" + p.DirName + "\"");
    needles.push_back("\"" + p.Name + "\": [\"" + p.Name + "@workspace:packages/" + p.DirName + "\"");
  }
  const std::vector<bool> present = substringset::Set(needles).Present(in.LockfilePolicy->LockfileText);
  needles.clear();
  for (size_t i = 0; i < present.size(); ++i) {
    if (present[i]) continue;
    if (i < firstSnippet) {
      failures.add("bun.lock must contain the current root workspace name");
    } else if (i < firstPackage) {
      failures.add(in.LockfilePolicy->ExpectedSnippets[i - firstSnippet].FailureMessage);
    } else {
      const packageFacts& p = in.Packages[(i - firstPackage) / 2];
      failures.add(((i - firstPackage) % 2 == 0 ? "bun.lock missing workspace entry for "
                                                : "bun.lock missing package entry for ") +
                   p.Name);
    }
  }
  return reportRule(ruleID("bun-lockfile"), failures.take(),
                    {{"checkedItemCount", checked}, {"lockfilePolicyEnabled", true}}, "");
}

int64_t diagnosticInteger(const report::RuleResult& rule, std::string_view key) {
  for (const report::Diagnostic& d : rule.Diagnostics) {
    if (d.Key == key && d.Value.IsInteger()) return d.Value.AsInteger();
  }
  return 0;
}

// Returns the record of `rules` (in the failure order), whose record-level
// failures are `failures` and count `failureCount` in all: more than the texts
// when the record is the one that sizes the report without its failures.
report::Record assembleRecord(const registryInput& in, std::vector<report::RuleResult> rules,
                              std::vector<std::string> failures, size_t failureCount) {
  int64_t checked = 0;
  for (const report::RuleResult& rule : rules) checked += diagnosticInteger(rule, "checkedItemCount");
  std::stable_sort(rules.begin(), rules.end(), [](const report::RuleResult& a, const report::RuleResult& b) {
    return jsLocaleLess(a.RuleID, b.RuleID);
  });
  int64_t packageScripts = 0;
  for (const packageFacts& p : in.Packages) packageScripts += static_cast<int64_t>(p.Scripts.size());

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(reportKind);
  r.ReportID = std::string(reportKind);
  r.State = report::PassedOrFailed(failureCount == 0);
  r.Summary = json::Object{{"checkedItemCount", checked},
                           {"dependencyPolicyEnabled", in.DependencyPolicy.has_value()},
                           {"failureCount", static_cast<int64_t>(failureCount)},
                           {"lockfilePolicyEnabled", in.LockfilePolicy.has_value()},
                           {"packageCount", static_cast<int64_t>(in.Packages.size())},
                           {"packageScriptCount", packageScripts},
                           {"rootScriptCount", static_cast<int64_t>(in.Root.Scripts.size())}};
  r.Diagnostics = failureDiagnostics(std::move(failures));
  r.RuleResults = std::move(rules);
  for (std::string_view text : registryNonClaims) r.NonClaims.push_back(json::Value(text));
  for (const std::string& text : in.NonClaims) r.NonClaims.push_back(json::Value(text));
  return r;
}

constexpr size_t packageScriptsRule = 2;  // its place in the failure order

// Returns the six rules in the failure order (which fixes the numbering of the
// record-level failures), the package-scripts rule counted but its failures
// not built.
std::vector<ruleOutcome> rulesWithoutMissingScripts(const registryInput& in) {
  failureBudget budget;
  std::vector<ruleOutcome> rules;
  rules.push_back(knownPackageFactsRule(in));
  rules.push_back(rootScriptPolicyRule(in));
  rules.push_back(packageScriptPolicyRule(in, {}));
  rules.push_back(scriptTargetsRule(in, budget));
  rules.push_back(dependencyPolicyRule(in, budget));
  rules.push_back(lockfilePolicyRule(in, budget));
  ruleOutcome& scripts = rules[packageScriptsRule];
  const missingScriptTally tally = tallyMissingScripts(in);
  scripts.FailureCount = tally.Count;
  scripts.FailureBytes = tally.ValueBytes;
  setOutcome(scripts.Rule, static_cast<size_t>(tally.Count), "");
  return rules;
}

// Returns the size of the record of the rules: the record without any failure
// is sized by the writer, and the failures' entries in the record's list and in
// each rule's list are added from their counts and bytes.
int64_t reportSizeOf(const registryInput& in, const std::vector<ruleOutcome>& rules) {
  std::vector<report::RuleResult> bare;
  int64_t total = 0, bytes = 0, ruleEntries = 0;
  for (const ruleOutcome& o : rules) {
    bare.push_back(o.Rule);
    total += o.FailureCount;
    bytes += o.FailureBytes;
    // A rule's list always holds its counts, so it is never empty.
    ruleEntries += stablejson::PrettyListGrowth(
        3, false, o.FailureCount,
        report::PrettyDiagnosticsSize(4, o.FailureCount, report::FailureKeysSize(o.FailureCount), o.FailureBytes));
  }
  // Moved into its value, which is sized and dropped: the record's lists, the
  // non-claims among them, are not held twice for it.
  report::Record skeleton = assembleRecord(in, std::move(bare), {}, static_cast<size_t>(total));
  int64_t size =
      static_cast<int64_t>(stablejson::MarshalledSize(std::move(skeleton).JSONValue(), stablejson::kLayoutPretty));
  size += stablejson::PrettyListGrowth(1, true, total,
                                       report::PrettyDiagnosticsSize(2, total, report::FailureKeysSize(total), bytes));
  return size + ruleEntries;
}

report::Record buildReport(const registryInput& in) {
  std::vector<ruleOutcome> outcomes = rulesWithoutMissingScripts(in);
  if (reportSizeOf(in, outcomes) > maxReportOutputBytes) refuseReport();
  ruleOutcome& scripts = outcomes[packageScriptsRule];
  scripts.Failures = missingScriptFailures(in, static_cast<size_t>(scripts.FailureCount));
  std::vector<report::RuleResult> rules;
  for (ruleOutcome& o : outcomes) rules.push_back(finishedRule(std::move(o)));
  // The record lists each failed rule's failures in the order of its sorted
  // diagnostics, where "failure.1000" comes between "failure.100" and "failure.101".
  std::vector<std::string> failures;
  for (const report::RuleResult& rule : rules) {
    if (rule.Status != "failed") continue;
    for (const report::Diagnostic& d : rule.Diagnostics) {
      if (d.Key.rfind("failure.", 0) == 0 && d.Value.IsString()) failures.push_back(d.Value.AsString());
    }
  }
  const size_t count = failures.size();
  return assembleRecord(in, std::move(rules), std::move(failures), count);
}

}  // namespace

int64_t ReportSize(const registryInput& in) { return reportSizeOf(in, rulesWithoutMissingScripts(in)); }

std::pair<report::Record, int> Build(json::Value input) {
  const registryInput in = admitInput(input);
  // The admitted input holds copies of what it reads: the document goes before
  // the rules run.
  input = json::Value();
  report::Record record = buildReport(in);
  const int exitCode = record.State == report::RecordState::passed ? 0 : 1;
  return {std::move(record), exitCode};
}

}  // namespace corvane::workspaceregistry
