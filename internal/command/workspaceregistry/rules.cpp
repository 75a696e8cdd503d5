// The six rules of the workspace registry and the report record.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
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

// What a failure text is made from: most texts are an input name after a fixed
// phrase, so a failure is held as its kind and the position of that name, and
// its text is made where it is written. Texts of other forms are held whole.
enum class failureKind : uint8_t {
  held,                   // Held[Index]
  missingKnownPackage,    // KnownPackageName[Index]
  unknownPackage,         // Packages[Index]
  unexpectedRootScript,   // Root.Scripts[Index]
  missingRootScript,      // ScriptPolicy.RequiredRootScriptNames[Index]
  missingExactScript,     // ScriptPolicy.ExactRootScripts[Index]
  driftedExactScript,     // ScriptPolicy.ExactRootScripts[Index]
  selfNotKnown,           // Packages[Index]
  missingWorkspaceEntry,  // Packages[Index]
  missingPackageEntry,    // Packages[Index]
  snippet,                // LockfilePolicy->ExpectedSnippets[Index]
};

struct failureRef {
  uint32_t Index;
  failureKind Kind;
};

// A rule's failures in order: references, and the texts held whole.
struct ruleFailures {
  std::vector<failureRef> Refs;
  std::vector<std::string> Held;

  void add(failureKind kind, size_t index) { Refs.push_back({static_cast<uint32_t>(index), kind}); }
  void addText(std::string text) {
    Refs.push_back({static_cast<uint32_t>(Held.size()), failureKind::held});
    Held.push_back(std::move(text));
  }
};

// Sets `out` to the text of `ref`.
void makeText(const registryInput& in, const ruleFailures& f, failureRef ref, std::string& out) {
  auto phrase = [&](std::string_view head, std::string_view name, std::string_view tail = {}) {
    out.clear();
    out.reserve(head.size() + name.size() + tail.size());
    out.append(head).append(name).append(tail);
  };
  switch (ref.Kind) {
    case failureKind::held:
      out.assign(f.Held[ref.Index]);
      return;
    case failureKind::missingKnownPackage:
      return phrase("known package missing package facts: ", in.KnownPackageName[ref.Index]);
    case failureKind::unknownPackage:
      return phrase("package facts include unknown package: ", in.Packages[ref.Index].Name);
    case failureKind::unexpectedRootScript:
      return phrase("root package.json has unexpected script ", in.Root.Scripts[ref.Index].Name);
    case failureKind::missingRootScript:
      return phrase("root package.json missing required script ", in.ScriptPolicy.RequiredRootScriptNames[ref.Index]);
    case failureKind::missingExactScript:
      return phrase("root package.json missing exact script ", in.ScriptPolicy.ExactRootScripts[ref.Index].Name);
    case failureKind::driftedExactScript:
      return phrase("root package.json script ", in.ScriptPolicy.ExactRootScripts[ref.Index].Name, " command drifted");
    case failureKind::selfNotKnown: {
      const std::string& name = in.Packages[ref.Index].Name;
      phrase(name, " self package is not in known package names: ");
      out.append(name);
      return;
    }
    case failureKind::missingWorkspaceEntry:
      return phrase("bun.lock missing workspace entry for ", in.Packages[ref.Index].Name);
    case failureKind::missingPackageEntry:
      return phrase("bun.lock missing package entry for ", in.Packages[ref.Index].Name);
    case failureKind::snippet:
      out.assign(in.LockfilePolicy->ExpectedSnippets[ref.Index].FailureMessage);
      return;
  }
}

// Failures without repeating a text, in order of first occurrence. The table of
// those seen holds positions in the list and makes their texts to compare them.
class failureList {
 public:
  failureList(const registryInput& in, failureBudget& budget)
      : in_(in), budget_(budget), seen_(0, byText{this}, sameText{this}) {}
  failureList(const failureList&) = delete;
  failureList& operator=(const failureList&) = delete;

  void add(failureKind kind, size_t index) {
    failures_.add(kind, index);
    admitLast();
  }
  void addText(std::string text) {
    failures_.addText(std::move(text));
    admitLast();
  }
  // Returns the failures; the list is spent.
  ruleFailures take() {
    seen_.clear();
    return std::move(failures_);
  }

 private:
  void admitLast() {
    if (!seen_.insert(failures_.Refs.size() - 1).second) {
      if (failures_.Refs.back().Kind == failureKind::held) failures_.Held.pop_back();
      failures_.Refs.pop_back();
      return;
    }
    makeText(in_, failures_, failures_.Refs.back(), first_);
    budget_.charge(first_);
  }
  const std::string& textOf(size_t i, std::string& scratch) const {
    makeText(in_, failures_, failures_.Refs[i], scratch);
    return scratch;
  }
  struct byText {
    const failureList* list;
    size_t operator()(size_t i) const { return keyedhash::TextHash{}(list->textOf(i, list->first_)); }
  };
  struct sameText {
    const failureList* list;
    bool operator()(size_t a, size_t b) const {
      return list->textOf(a, list->first_) == list->textOf(b, list->second_);
    }
  };
  const registryInput& in_;
  failureBudget& budget_;
  ruleFailures failures_;
  mutable std::string first_, second_;
  std::unordered_set<size_t, byText, sameText> seen_;
};

using diagnosticMap = std::map<std::string, json::Value>;

void sortDiagnostics(std::vector<report::Diagnostic>& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const report::Diagnostic& a, const report::Diagnostic& b) { return jsLocaleLess(a.Key, b.Key); });
}

// Sets the status and message of a rule with `failureCount` failures.
void setOutcome(report::RuleResult& r, size_t failureCount, std::string_view givenStatus) {
  r.Status = failureCount > 0 ? "failed" : !givenStatus.empty() ? std::string(givenStatus) : "passed";
  r.Message = r.Status == "skipped" ? "skipped"
              : failureCount == 0   ? "passed"
                                    : errors::Format("%d workspace registry issue(s) found", {failureCount});
}

constexpr std::string_view missingScriptInfix = " missing required script ";

// The package-scripts failures: "<package> missing required script <name>" for
// each package in order and each required name, bytewise, that its scripts
// lack. They grow with the product of two lists, so none is held: the table
// holds, per package, the positions of the required names its scripts hold,
// and makes the text of any failure from its position.
class missingScriptTable {
 public:
  explicit missingScriptTable(const registryInput& in) : in_(in) {
    const std::vector<std::string>& required = in.ScriptPolicy.RequiredPackageScripts;
    heldStart_.reserve(in.Packages.size() + 1);
    missingBefore_.reserve(in.Packages.size() + 1);
    heldStart_.push_back(0);
    missingBefore_.push_back(0);
    for (const packageFacts& p : in.Packages) {
      const size_t first = held_.size();
      // Each script name is looked up in the sorted list, so the cost follows
      // the package's scripts, not the required names.
      for (const scriptEntry& s : p.Scripts) {
        auto it = std::lower_bound(required.begin(), required.end(), s.Name);
        if (it != required.end() && *it == s.Name) held_.push_back(static_cast<uint32_t>(it - required.begin()));
      }
      std::sort(held_.begin() + static_cast<std::ptrdiff_t>(first), held_.end());
      heldStart_.push_back(held_.size());
      missingBefore_.push_back(missingBefore_.back() + static_cast<int64_t>(required.size() - (held_.size() - first)));
    }
  }

  int64_t count() const { return missingBefore_.back(); }

  // Returns the quoted bytes of all the failure texts.
  int64_t quotedBytes() const {
    const std::vector<std::string>& required = in_.ScriptPolicy.RequiredPackageScripts;
    std::vector<int64_t> nameBytes;  // escaped bytes of each required name, without quotes
    nameBytes.reserve(required.size());
    int64_t allNameBytes = 0;
    for (const std::string& name : required) {
      nameBytes.push_back(stablejson::QuotedSize(name) - 2);
      allNameBytes += nameBytes.back();
    }
    int64_t bytes = 0;
    for (size_t p = 0; p < in_.Packages.size(); ++p) {
      const int64_t missing = missingBefore_[p + 1] - missingBefore_[p];
      if (missing == 0) continue;
      int64_t heldBytes = 0;
      for (size_t i = heldStart_[p]; i < heldStart_[p + 1]; ++i) heldBytes += nameBytes[held_[i]];
      // Each text is the package name, the infix and one missing name, in quotes.
      bytes +=
          missing * (stablejson::QuotedSize(in_.Packages[p].Name) + static_cast<int64_t>(missingScriptInfix.size())) +
          (allNameBytes - heldBytes);
    }
    return bytes;
  }

  // Sets `out` to the text of the failure at 0-based `position`.
  void text(int64_t position, std::string& out) const {
    const size_t p = static_cast<size_t>(std::upper_bound(missingBefore_.begin(), missingBefore_.end(), position) -
                                         missingBefore_.begin()) -
                     1;
    const int64_t m = position - missingBefore_[p];
    // The m-th name (from 0) not held is m plus the held names before it: the
    // held positions h[i] with h[i] - i <= m, a prefix since h ascends strictly.
    const uint32_t* h = held_.data() + heldStart_[p];
    const size_t n = heldStart_[p + 1] - heldStart_[p];
    size_t lo = 0, hi = n;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (static_cast<int64_t>(h[mid]) - static_cast<int64_t>(mid) <= m) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    const std::string& name = in_.Packages[p].Name;
    const std::string& script = in_.ScriptPolicy.RequiredPackageScripts[static_cast<size_t>(m) + lo];
    out.clear();
    out.reserve(name.size() + missingScriptInfix.size() + script.size());
    out.append(name).append(missingScriptInfix).append(script);
  }

 private:
  const registryInput& in_;
  std::vector<uint32_t> held_;          // per package, ascending
  std::vector<size_t> heldStart_;       // per package, where its held positions start; one more at the end
  std::vector<int64_t> missingBefore_;  // per package, the failures of the packages before it; one more
};

// A rule as its builder leaves it: the result with its status, message and
// counts, and its failures beside it, counted and measured, so that the record
// can be sized before they are written. The failures are references, or the
// package-scripts table.
struct ruleOutcome {
  report::RuleResult Rule;
  ruleFailures Failures;
  std::optional<missingScriptTable> Missing;
  int64_t FailureCount = 0;
  int64_t FailureBytes = 0;  // the quoted bytes of the failure texts

  // Sets `out` to the text of the failure at 0-based `position`.
  void text(const registryInput& in, int64_t position, std::string& out) const {
    if (Missing) return Missing->text(position, out);
    makeText(in, Failures, Failures.Refs[static_cast<size_t>(position)], out);
  }
};

ruleOutcome reportRule(const registryInput& in, std::string_view ruleID, ruleFailures failures,
                       const diagnosticMap& diagnostics, std::string_view givenStatus) {
  ruleOutcome o;
  o.Rule.RuleID = std::string(ruleID);
  setOutcome(o.Rule, failures.Refs.size(), givenStatus);
  for (const auto& [key, value] : diagnostics) o.Rule.Diagnostics.push_back({key, value});
  sortDiagnostics(o.Rule.Diagnostics);
  o.FailureCount = static_cast<int64_t>(failures.Refs.size());
  std::string text;
  for (failureRef ref : failures.Refs) {
    makeText(in, failures, ref, text);
    o.FailureBytes += stablejson::QuotedSize(text);
  }
  o.Failures = std::move(failures);
  return o;
}

// Calls visit(k) for k from 1 to `count` in the order of their failure keys
// sorted as text ("failure.100" < "failure.1000" < "failure.10000" <
// "failure.101"): the three-digit keys in order, each followed by the longer
// keys that start with it, depth first.
template <typename Visit>
void visitDescendants(int64_t k, int64_t count, Visit& visit) {
  for (int64_t child = k * 10; child < k * 10 + 10 && child <= count; ++child) {
    visit(child);
    visitDescendants(child, count, visit);
  }
}
template <typename Visit>
void forEachInKeyOrder(int64_t count, Visit visit) {
  for (int64_t k = 1; k <= std::min<int64_t>(count, 999); ++k) {
    visit(k);
    // Keys of four or more digits never start with '0'.
    if (k >= 100) visitDescendants(k, count, visit);
  }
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
  ruleFailures failures;
  std::set<std::string_view> names;
  for (const packageFacts& p : in.Packages) names.insert(p.Name);
  for (size_t i = 0; i < in.KnownPackageName.size(); ++i) {
    if (names.count(in.KnownPackageName[i]) == 0) failures.add(failureKind::missingKnownPackage, i);
  }
  for (size_t i = 0; i < in.Packages.size(); ++i) {
    if (!containsSorted(in.KnownPackageName, in.Packages[i].Name)) failures.add(failureKind::unknownPackage, i);
  }
  std::vector<std::string_view> dirNames;
  dirNames.reserve(in.Packages.size());
  for (const packageFacts& p : in.Packages) dirNames.push_back(p.DirName);
  std::sort(dirNames.begin(), dirNames.end());
  if (auto it = std::adjacent_find(dirNames.begin(), dirNames.end()); it != dirNames.end()) {
    failures.addText("workspace package dirName must be unique: " + std::string(*it));
  }
  return reportRule(in, ruleID("known-package-facts"), std::move(failures),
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
  ruleFailures failures;
  if (policy.AdmittedRootScriptNames) {
    for (size_t i = 0; i < scripts.size(); ++i) {
      if (!containsSorted(*policy.AdmittedRootScriptNames, scripts[i].Name)) {
        failures.add(failureKind::unexpectedRootScript, i);
      }
    }
  }
  for (size_t i = 0; i < policy.RequiredRootScriptNames.size(); ++i) {
    if (byName.count(policy.RequiredRootScriptNames[i]) == 0) failures.add(failureKind::missingRootScript, i);
  }
  for (size_t i = 0; i < policy.ExactRootScripts.size(); ++i) {
    const scriptExpectation& exact = policy.ExactRootScripts[i];
    auto it = byName.find(exact.Name);
    if (it == byName.end()) {
      failures.add(failureKind::missingExactScript, i);
    } else if (exact.Command && *exact.Command != it->second->Command) {
      failures.add(failureKind::driftedExactScript, i);
    }
  }
  return reportRule(in, ruleID("root-scripts"), std::move(failures),
                    {{"checkedItemCount", static_cast<int64_t>(scripts.size() + policy.RequiredRootScriptNames.size() +
                                                               policy.ExactRootScripts.size())},
                     {"rootScriptCount", static_cast<int64_t>(scripts.size())}},
                    "");
}

ruleOutcome packageScriptPolicyRule(const registryInput& in) {
  const std::vector<std::string>& required = in.ScriptPolicy.RequiredPackageScripts;
  ruleOutcome o = reportRule(in, ruleID("package-scripts"), {},
                             {{"checkedItemCount", static_cast<int64_t>(in.Packages.size() * required.size())},
                              {"packageCount", static_cast<int64_t>(in.Packages.size())},
                              {"requiredPackageScriptCount", static_cast<int64_t>(required.size())}},
                             "");
  o.Missing.emplace(in);
  o.FailureCount = o.Missing->count();
  o.FailureBytes = o.Missing->quotedBytes();
  setOutcome(o.Rule, static_cast<size_t>(o.FailureCount), "");
  return o;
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

  failureList failures(in, budget);
  int64_t checked = 0;
  for (const scriptScope& scope : scopes) {
    const std::string owner(scope.OwnerLabel);
    if (scope.SelfPackageName && !containsSorted(in.KnownPackageName, *scope.SelfPackageName)) {
      failures.add(failureKind::selfNotKnown, static_cast<size_t>(&scope - scopes.data()) - 1);
    }
    for (const scriptEntry& script : *scope.Scripts) {
      const std::vector<std::string> tokens = ShellLikeTokens(script.Command);
      for (const std::string& value :
           internalOptionTargets(tokens, policy.SelfTargetOptionNames, policy.TargetNamePrefixes)) {
        if (scope.SelfPackageName) {
          if (value != *scope.SelfPackageName) {
            failures.addText(errors::Format("%s script %s %s must target itself, not %s",
                                            {owner, script.Name, selfLabel, shownToken(value)}));
          }
        } else if (!containsSorted(in.KnownPackageName, value)) {
          failures.addText(
              errors::Format("%s script %s targets missing package %s", {owner, script.Name, shownToken(value)}));
        }
      }
      for (const std::string& value :
           internalOptionTargets(tokens, policy.TargetOptionNames, policy.TargetNamePrefixes)) {
        if (!containsSorted(in.KnownPackageName, value)) {
          failures.addText(
              errors::Format("%s script %s targets missing package %s", {owner, script.Name, shownToken(value)}));
        }
      }
      ++checked;
    }
  }
  return reportRule(in, ruleID("script-targets"), failures.take(),
                    {{"checkedItemCount", checked}, {"scopeCount", static_cast<int64_t>(scopes.size())}}, "");
}

ruleOutcome dependencyPolicyRule(const registryInput& in, failureBudget& budget) {
  if (!in.DependencyPolicy) {
    return reportRule(in, ruleID("dependencies"), {},
                      {{"checkedItemCount", int64_t{0}}, {"dependencyPolicyEnabled", false}}, "skipped");
  }
  const dependencyPolicy& policy = *in.DependencyPolicy;
  const std::string label =
      policy.InternalDependencyLabel ? *policy.InternalDependencyLabel + " dependency" : "dependency";
  std::vector<std::pair<std::string_view, const std::vector<dependencyRef>*>> owners = {
      {rootOwnerLabel, &in.Root.DependencyRefs}};
  for (const packageFacts& p : in.Packages) owners.push_back({p.Name, &p.DependencyRefs});
  failureList failures(in, budget);
  int64_t checked = 0;
  for (const auto& [owner, refs] : owners) {
    for (const dependencyRef& ref : *refs) {
      if (!hasPrefix(ref.Name, policy.InternalNamePrefixes)) continue;
      ++checked;
      if (ref.Version == policy.WorkspaceVersion) {
        if (!containsSorted(in.KnownPackageName, ref.Name)) {
          failures.addText(std::string(owner) + " has stale workspace dependency " + ref.Name);
        }
      } else {
        failures.addText(std::string(owner) + " has non-workspace " + label + " " + ref.Name);
      }
    }
  }
  return reportRule(in, ruleID("dependencies"), failures.take(),
                    {{"checkedItemCount", checked}, {"dependencyPolicyEnabled", true}}, "");
}

ruleOutcome lockfilePolicyRule(const registryInput& in, failureBudget& budget) {
  if (!in.LockfilePolicy) {
    return reportRule(in, ruleID("bun-lockfile"), {},
                      {{"checkedItemCount", int64_t{0}}, {"lockfilePolicyEnabled", false}}, "skipped");
  }
  // Plain substring tests; the values go into the searched texts unescaped, as
  // the lockfile writes simple names. All needles are searched in one pass: the
  // root's name (when given), the snippets, then two per package, whose failure
  // texts are made only for the needles that are absent. A needle longer than
  // the lockfile cannot occur in it, so it is neither made nor searched.
  // The needles are written one after another into one text and searched as
  // views of it, a batch at a time: the automaton of a batch costs some
  // seventeen bytes a needle byte, so a batch holds at most the lockfile's size
  // in needle bytes (and 64 KiB at least), and the lockfile is read once per
  // batch, which keeps the reads within the needles' bytes.
  const std::string_view lockfile = in.LockfilePolicy->LockfileText;
  const size_t batchBytes = std::max<size_t>(lockfile.size(), size_t{1} << 16);
  std::string needleBytes;
  std::vector<size_t> needleEnd;
  std::vector<size_t> needleAt;  // each needle's place among all the tests
  std::vector<bool> present;     // per test
  auto search = [&] {
    std::vector<std::string_view> needles;
    needles.reserve(needleEnd.size());
    for (size_t j = 0, start = 0; j < needleEnd.size(); start = needleEnd[j++]) {
      needles.push_back(std::string_view(needleBytes).substr(start, needleEnd[j] - start));
    }
    const std::vector<bool> found = substringset::Set(needles).Present(lockfile);
    for (size_t j = 0; j < found.size(); ++j) present[needleAt[j]] = found[j];
    needleBytes.clear();
    needleEnd.clear();
    needleAt.clear();
  };
  // A needle longer than the lockfile cannot occur in it: it is neither made
  // nor searched.
  auto test = [&](size_t length, auto write) {
    if (length <= lockfile.size()) {
      if (!needleEnd.empty() && needleBytes.size() + length > batchBytes) search();
      write(needleBytes);
      needleEnd.push_back(needleBytes.size());
      needleAt.push_back(present.size());
    }
    present.push_back(false);
  };
  failureList failures(in, budget);
  int64_t checked = 0;
  constexpr std::string_view nameHead = "\"name\": \"", packagesHead = "\"packages/", entryMiddle = "\": [\"",
                             entryWorkspace = "@workspace:packages/";
  if (!in.Root.Name) {
    failures.addText("package.json must declare a string name before lockfile verification");
  } else {
    checked = 1;
    test(nameHead.size() + in.Root.Name->size() + 1,
         [&](std::string& out) { out.append(nameHead).append(*in.Root.Name).append("\""); });
  }
  const size_t firstSnippet = present.size();
  for (const expectedSnippet& s : in.LockfilePolicy->ExpectedSnippets) {
    ++checked;
    test(s.Snippet.size(), [&](std::string& out) { out.append(s.Snippet); });
  }
  const size_t firstPackage = present.size();
  for (const packageFacts& p : in.Packages) {
    checked += 2;
    test(packagesHead.size() + p.DirName.size() + 1,
         [&](std::string& out) { out.append(packagesHead).append(p.DirName).append("\""); });
    test(1 + p.Name.size() + entryMiddle.size() + p.Name.size() + entryWorkspace.size() + p.DirName.size() + 1,
         [&](std::string& out) {
           out.append("\"")
               .append(p.Name)
               .append(entryMiddle)
               .append(p.Name)
               .append(entryWorkspace)
               .append(p.DirName)
               .append("\"");
         });
  }
  if (!needleEnd.empty()) search();
  needleBytes = {};
  for (size_t i = 0; i < present.size(); ++i) {
    if (present[i]) continue;
    if (i < firstSnippet) {
      failures.addText("bun.lock must contain the current root workspace name");
    } else if (i < firstPackage) {
      failures.add(failureKind::snippet, i - firstSnippet);
    } else {
      failures.add((i - firstPackage) % 2 == 0 ? failureKind::missingWorkspaceEntry : failureKind::missingPackageEntry,
                   (i - firstPackage) / 2);
    }
  }
  return reportRule(in, ruleID("bun-lockfile"), failures.take(),
                    {{"checkedItemCount", checked}, {"lockfilePolicyEnabled", true}}, "");
}

int64_t diagnosticInteger(const report::RuleResult& rule, std::string_view key) {
  for (const report::Diagnostic& d : rule.Diagnostics) {
    if (d.Key == key && d.Value.IsInteger()) return d.Value.AsInteger();
  }
  return 0;
}

// Returns the failures as diagnostics keyed "failure.%03d" from 1, moving the texts.
std::vector<report::Diagnostic> failureDiagnostics(std::vector<std::string> failures) {
  std::vector<report::Diagnostic> out;
  out.reserve(failures.size());
  for (size_t i = 0; i < failures.size(); ++i) {
    out.push_back({report::FailureKey(i + 1), json::Value(std::move(failures[i]))});
  }
  return out;
}

// Sorts the rules in the order the record writes them, by id.
void sortRules(std::vector<report::RuleResult>& rules) {
  std::stable_sort(rules.begin(), rules.end(), [](const report::RuleResult& a, const report::RuleResult& b) {
    return jsLocaleLess(a.RuleID, b.RuleID);
  });
}

json::Object summaryOf(const registryInput& in, const std::vector<ruleOutcome>& rules) {
  int64_t checked = 0, failures = 0;
  for (const ruleOutcome& o : rules) {
    checked += diagnosticInteger(o.Rule, "checkedItemCount");
    failures += o.FailureCount;
  }
  int64_t packageScripts = 0;
  for (const packageFacts& p : in.Packages) packageScripts += static_cast<int64_t>(p.Scripts.size());
  return json::Object{{"checkedItemCount", checked},
                      {"dependencyPolicyEnabled", in.DependencyPolicy.has_value()},
                      {"failureCount", failures},
                      {"lockfilePolicyEnabled", in.LockfilePolicy.has_value()},
                      {"packageCount", static_cast<int64_t>(in.Packages.size())},
                      {"packageScriptCount", packageScripts},
                      {"rootScriptCount", static_cast<int64_t>(in.Root.Scripts.size())}};
}

int64_t failureCountOf(const std::vector<ruleOutcome>& rules) {
  int64_t total = 0;
  for (const ruleOutcome& o : rules) total += o.FailureCount;
  return total;
}

// Returns the record of `rules` (their results as the outcomes give them, in
// the failure order) without the caller's non-claims when `callerNonClaims`
// is false, whose record-level failures are `failures`.
report::Record assembleRecord(const registryInput& in, const std::vector<ruleOutcome>& outcomes,
                              std::vector<report::RuleResult> rules, std::vector<std::string> failures,
                              bool callerNonClaims) {
  sortRules(rules);
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(reportKind);
  r.ReportID = std::string(reportKind);
  r.State = report::PassedOrFailed(failureCountOf(outcomes) == 0);
  r.Summary = summaryOf(in, outcomes);
  r.Diagnostics = failureDiagnostics(std::move(failures));
  r.RuleResults = std::move(rules);
  r.NonClaims.reserve(std::size(registryNonClaims) + (callerNonClaims ? in.NonClaims.size() : 0));
  for (std::string_view text : registryNonClaims) r.NonClaims.push_back(json::Value(text));
  if (callerNonClaims) {
    for (const std::string& text : in.NonClaims) r.NonClaims.push_back(json::Value(text));
  }
  return r;
}

constexpr size_t packageScriptsRule = 2;  // its place in the failure order

// Returns the six rules in the failure order, which fixes the numbering of the
// record-level failures. No failure text is held but those of other forms
// than a name after a phrase.
std::vector<ruleOutcome> outcomesOf(const registryInput& in) {
  failureBudget budget;
  std::vector<ruleOutcome> rules;
  rules.reserve(6);
  rules.push_back(knownPackageFactsRule(in));
  rules.push_back(rootScriptPolicyRule(in));
  rules.push_back(packageScriptPolicyRule(in));
  rules.push_back(scriptTargetsRule(in, budget));
  rules.push_back(dependencyPolicyRule(in, budget));
  rules.push_back(lockfilePolicyRule(in, budget));
  return rules;
}

// Returns the size of the record of the rules: the record without any failure
// or caller non-claim is sized by the writer, and the failures' entries in the
// record's list and in each rule's list, and the caller's non-claims, are added
// from their counts and bytes.
int64_t reportSizeOf(const registryInput& in, const std::vector<ruleOutcome>& rules) {
  std::vector<report::RuleResult> bare;
  bare.reserve(rules.size());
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
  report::Record skeleton = assembleRecord(in, rules, std::move(bare), {}, false);
  int64_t size =
      static_cast<int64_t>(stablejson::MarshalledSize(std::move(skeleton).JSONValue(), stablejson::kLayoutPretty));
  size += stablejson::PrettyListGrowth(1, true, total,
                                       report::PrettyDiagnosticsSize(2, total, report::FailureKeysSize(total), bytes));
  // The caller's non-claims follow the command's own, one a line at nesting 2.
  int64_t nonClaimBytes = 0;
  for (const std::string& text : in.NonClaims) nonClaimBytes += 4 + stablejson::QuotedSize(text);
  size += stablejson::PrettyListGrowth(1, false, static_cast<int64_t>(in.NonClaims.size()), nonClaimBytes);
  return size + ruleEntries;
}

// Returns the rule outcomes, refused when their record passes the output limit.
std::vector<ruleOutcome> admittedOutcomes(const registryInput& in) {
  std::vector<ruleOutcome> outcomes = outcomesOf(in);
  if (reportSizeOf(in, outcomes) > maxReportOutputBytes) refuseReport();
  return outcomes;
}

// Returns the rule with its failures among its diagnostics, keyed
// "failure.%03d" and sorted with the other keys.
report::RuleResult finishedRule(const registryInput& in, const ruleOutcome& o) {
  report::RuleResult rule = o.Rule;
  rule.Diagnostics.reserve(rule.Diagnostics.size() + static_cast<size_t>(o.FailureCount));
  for (int64_t k = 0; k < o.FailureCount; ++k) {
    std::string text;
    o.text(in, k, text);
    rule.Diagnostics.push_back({report::FailureKey(static_cast<size_t>(k) + 1), json::Value(std::move(text))});
  }
  sortDiagnostics(rule.Diagnostics);
  return rule;
}

report::Record buildReport(const registryInput& in) {
  const std::vector<ruleOutcome> outcomes = admittedOutcomes(in);
  std::vector<report::RuleResult> rules;
  for (const ruleOutcome& o : outcomes) rules.push_back(finishedRule(in, o));
  // The record lists each failed rule's failures in the order of its sorted
  // diagnostics, where "failure.1000" comes between "failure.100" and "failure.101".
  std::vector<std::string> failures;
  for (const report::RuleResult& rule : rules) {
    if (rule.Status != "failed") continue;
    for (const report::Diagnostic& d : rule.Diagnostics) {
      if (d.Key.rfind("failure.", 0) == 0 && d.Value.IsString()) failures.push_back(d.Value.AsString());
    }
  }
  return assembleRecord(in, outcomes, std::move(rules), std::move(failures), true);
}

template <stablejson::Emitter E>
void emitEntry(E& e, std::string_view key, const json::Value& value) {
  e.BeginObject();
  e.Key("key");
  e.Text(key);
  e.Key("value");
  e.Value(value);
  e.EndObject();
}

template <stablejson::Emitter E>
void emitFailureEntry(E& e, std::string_view key, std::string_view text) {
  e.BeginObject();
  e.Key("key");
  e.Text(key);
  e.Key("value");
  e.Text(text);
  e.EndObject();
}

// Writes the record buildReport returns, each failure text made where it is
// written: the record's list numbers the failures of each rule in the failure
// order, each rule's in the order of its keys as text, and each rule lists its
// own among its other diagnostics in that same order.
template <stablejson::Emitter E>
void emitReport(E& e, const registryInput& in, const std::vector<ruleOutcome>& outcomes) {
  std::string text;
  e.BeginObject();
  e.Key("diagnostics");
  e.BeginList();
  size_t position = 0;
  for (const ruleOutcome& o : outcomes) {
    forEachInKeyOrder(o.FailureCount, [&](int64_t k) {
      o.text(in, k - 1, text);
      emitFailureEntry(e, report::FailureKey(++position), text);
    });
  }
  e.EndList();
  e.Key("nonClaims");
  e.BeginList();
  for (std::string_view claim : registryNonClaims) e.Text(claim);
  for (const std::string& claim : in.NonClaims) e.Text(claim);
  e.EndList();
  e.Key("reportId");
  e.Text(reportKind);
  e.Key("reportKind");
  e.Text(reportKind);
  e.Key("ruleResults");
  std::vector<const ruleOutcome*> sorted;
  for (const ruleOutcome& o : outcomes) sorted.push_back(&o);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ruleOutcome* a, const ruleOutcome* b) {
    return jsLocaleLess(a->Rule.RuleID, b->Rule.RuleID);
  });
  e.BeginList();
  for (const ruleOutcome* o : sorted) {
    e.BeginObject();
    e.Key("diagnostics");
    e.BeginList();
    // The counts sort around the failure keys, which all start "failure.".
    const std::vector<report::Diagnostic>& counts = o->Rule.Diagnostics;
    size_t next = 0;
    for (; next < counts.size() && jsLocaleLess(counts[next].Key, "failure."); ++next) {
      emitEntry(e, counts[next].Key, counts[next].Value);
    }
    forEachInKeyOrder(o->FailureCount, [&](int64_t k) {
      o->text(in, k - 1, text);
      emitFailureEntry(e, report::FailureKey(static_cast<size_t>(k)), text);
    });
    for (; next < counts.size(); ++next) emitEntry(e, counts[next].Key, counts[next].Value);
    e.EndList();
    e.Key("message");
    e.Text(o->Rule.Message);
    e.Key("ruleId");
    e.Text(o->Rule.RuleID);
    e.Key("status");
    e.Text(o->Rule.Status);
    e.EndObject();
  }
  e.EndList();
  e.Key("schemaVersion");
  e.Integer(1);
  e.Key("state");
  e.Text(report::StateText(report::PassedOrFailed(failureCountOf(outcomes) == 0)));
  e.Key("summary");
  e.Value(json::Value(summaryOf(in, outcomes)));
  e.EndObject();
}

}  // namespace

int64_t ReportSize(const registryInput& in) { return reportSizeOf(in, outcomesOf(in)); }

std::pair<report::Record, int> Build(json::Value input) {
  const registryInput in = admitInput(input);
  // The admitted input holds copies of what it reads: the document goes before
  // the rules run.
  input = json::Value();
  report::Record record = buildReport(in);
  const int exitCode = record.State == report::RecordState::passed ? 0 : 1;
  return {std::move(record), exitCode};
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  stablejson::IsPretty(layout);
  const registryInput in = admitInput(input);
  input = json::Value();
  const std::vector<ruleOutcome> outcomes = admittedOutcomes(in);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitReport(e, in, outcomes);
  e.Finish();
  return failureCountOf(outcomes) == 0 ? 0 : 1;
}

}  // namespace corvane::workspaceregistry
