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

// Failure texts without repeats, in order of first occurrence.
class failureList {
 public:
  void add(std::string text) {
    if (seen_.insert(text).second) texts_.push_back(std::move(text));
  }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::unordered_set<std::string, keyedhash::TextHash> seen_;
  std::vector<std::string> texts_;
};

using diagnosticMap = std::map<std::string, json::Value>;

void sortDiagnostics(std::vector<report::Diagnostic>& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const report::Diagnostic& a, const report::Diagnostic& b) { return jsLocaleLess(a.Key, b.Key); });
}

std::vector<report::Diagnostic> failureDiagnostics(const std::vector<std::string>& failures) {
  std::vector<report::Diagnostic> out;
  for (size_t i = 0; i < failures.size(); ++i) {
    out.push_back({errors::Format("failure.%03d", {i + 1}), json::Value(failures[i])});
  }
  return out;
}

report::RuleResult reportRule(std::string_view ruleID, const std::vector<std::string>& failures,
                              const diagnosticMap& diagnostics, std::string_view givenStatus) {
  report::RuleResult r;
  r.RuleID = std::string(ruleID);
  r.Status = !failures.empty() ? "failed" : !givenStatus.empty() ? std::string(givenStatus) : "passed";
  r.Message = r.Status == "skipped" ? "skipped"
              : failures.empty()    ? "passed"
                                    : errors::Format("%d workspace registry issue(s) found", {failures.size()});
  for (const auto& [key, value] : diagnostics) r.Diagnostics.push_back({key, value});
  for (report::Diagnostic& d : failureDiagnostics(failures)) r.Diagnostics.push_back(std::move(d));
  sortDiagnostics(r.Diagnostics);
  return r;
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

report::RuleResult knownPackageFactsRule(const registryInput& in) {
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
  return reportRule(ruleID("known-package-facts"), failures,
                    {{"checkedItemCount", static_cast<int64_t>(in.KnownPackageName.size() + in.Packages.size())},
                     {"knownPackageCount", static_cast<int64_t>(in.KnownPackageName.size())},
                     {"packageFactCount", static_cast<int64_t>(in.Packages.size())}},
                    "");
}

const scriptEntry* findScript(const std::vector<scriptEntry>& scripts, std::string_view name) {
  for (const scriptEntry& s : scripts) {
    if (s.Name == name) return &s;
  }
  return nullptr;
}

report::RuleResult rootScriptPolicyRule(const registryInput& in) {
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
  return reportRule(ruleID("root-scripts"), failures,
                    {{"checkedItemCount", static_cast<int64_t>(scripts.size() + policy.RequiredRootScriptNames.size() +
                                                               policy.ExactRootScripts.size())},
                     {"rootScriptCount", static_cast<int64_t>(scripts.size())}},
                    "");
}

report::RuleResult packageScriptPolicyRule(const registryInput& in) {
  const std::vector<std::string>& required = in.ScriptPolicy.RequiredPackageScripts;
  std::vector<std::string> failures;
  for (const packageFacts& p : in.Packages) {
    for (const std::string& name : required) {
      if (findScript(p.Scripts, name) == nullptr) failures.push_back(p.Name + " missing required script " + name);
    }
  }
  return reportRule(ruleID("package-scripts"), failures,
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

report::RuleResult scriptTargetsRule(const registryInput& in) {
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

  failureList failures;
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
  return reportRule(ruleID("script-targets"), failures.texts(),
                    {{"checkedItemCount", checked}, {"scopeCount", static_cast<int64_t>(scopes.size())}}, "");
}

report::RuleResult dependencyPolicyRule(const registryInput& in) {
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
  failureList failures;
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
  return reportRule(ruleID("dependencies"), failures.texts(),
                    {{"checkedItemCount", checked}, {"dependencyPolicyEnabled", true}}, "");
}

report::RuleResult lockfilePolicyRule(const registryInput& in) {
  if (!in.LockfilePolicy) {
    return reportRule(ruleID("bun-lockfile"), {}, {{"checkedItemCount", int64_t{0}}, {"lockfilePolicyEnabled", false}},
                      "skipped");
  }
  // Plain substring tests; the values go into the searched texts unescaped, as
  // the lockfile writes simple names. All needles are searched in one pass.
  struct question {
    std::string needle;
    std::string failure;
  };
  std::vector<question> questions;
  failureList failures;
  int64_t checked = 0;
  if (!in.Root.Name) {
    failures.add("package.json must declare a string name before lockfile verification");
  } else {
    checked = 1;
    questions.push_back(
        {"\"name\": \"" + *in.Root.Name + "\"", "bun.lock must contain the current root workspace name"});
  }
  for (const expectedSnippet& s : in.LockfilePolicy->ExpectedSnippets) {
    ++checked;
    questions.push_back({s.Snippet, s.FailureMessage});
  }
  for (const packageFacts& p : in.Packages) {
    checked += 2;
    questions.push_back({"\"packages/" + p.DirName + "\"", "bun.lock missing workspace entry for " + p.Name});
    questions.push_back({"\"" + p.Name + "\": [\"" + p.Name + "@workspace:packages/" + p.DirName + "\"",
                         "bun.lock missing package entry for " + p.Name});
  }
  std::vector<std::string> needles;
  needles.reserve(questions.size());
  for (const question& q : questions) needles.push_back(q.needle);
  const std::vector<bool> present = SubstringsPresent(in.LockfilePolicy->LockfileText, needles);
  for (size_t i = 0; i < questions.size(); ++i) {
    if (!present[i]) failures.add(questions[i].failure);
  }
  return reportRule(ruleID("bun-lockfile"), failures.texts(),
                    {{"checkedItemCount", checked}, {"lockfilePolicyEnabled", true}}, "");
}

int64_t diagnosticInteger(const report::RuleResult& rule, std::string_view key) {
  for (const report::Diagnostic& d : rule.Diagnostics) {
    if (d.Key == key && d.Value.IsInteger()) return d.Value.AsInteger();
  }
  return 0;
}

report::Record buildReport(const registryInput& in) {
  // The failure order fixes the numbering of the record-level failures.
  std::vector<report::RuleResult> rules = {knownPackageFactsRule(in),   rootScriptPolicyRule(in),
                                           packageScriptPolicyRule(in), scriptTargetsRule(in),
                                           dependencyPolicyRule(in),    lockfilePolicyRule(in)};
  std::vector<std::string> failures;
  int64_t checked = 0;
  for (const report::RuleResult& rule : rules) {
    checked += diagnosticInteger(rule, "checkedItemCount");
    if (rule.Status != "failed") continue;
    for (const report::Diagnostic& d : rule.Diagnostics) {
      if (d.Key.rfind("failure.", 0) == 0 && d.Value.IsString()) failures.push_back(d.Value.AsString());
    }
  }
  std::stable_sort(rules.begin(), rules.end(), [](const report::RuleResult& a, const report::RuleResult& b) {
    return jsLocaleLess(a.RuleID, b.RuleID);
  });
  int64_t packageScripts = 0;
  for (const packageFacts& p : in.Packages) packageScripts += static_cast<int64_t>(p.Scripts.size());

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(reportKind);
  r.ReportID = std::string(reportKind);
  r.State = report::PassedOrFailed(failures.empty());
  r.Summary = json::Object{{"checkedItemCount", checked},
                           {"dependencyPolicyEnabled", in.DependencyPolicy.has_value()},
                           {"failureCount", static_cast<int64_t>(failures.size())},
                           {"lockfilePolicyEnabled", in.LockfilePolicy.has_value()},
                           {"packageCount", static_cast<int64_t>(in.Packages.size())},
                           {"packageScriptCount", packageScripts},
                           {"rootScriptCount", static_cast<int64_t>(in.Root.Scripts.size())}};
  r.Diagnostics = failureDiagnostics(failures);
  r.RuleResults = std::move(rules);
  for (std::string_view text : registryNonClaims) r.NonClaims.push_back(json::Value(text));
  for (const std::string& text : in.NonClaims) r.NonClaims.push_back(json::Value(text));
  return r;
}

}  // namespace

std::pair<report::Record, int> Build(const json::Value& input) {
  report::Record record = buildReport(admitInput(input));
  const int exitCode = record.State == report::RecordState::passed ? 0 : 1;
  return {std::move(record), exitCode};
}

}  // namespace corvane::workspaceregistry
