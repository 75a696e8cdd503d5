// workspace-changed-package-plan: the root packages that a set of changed paths
// touches, widened to the whole workspace by escalation rules or to the reverse
// dependents of the touched packages.
#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "internal/command/workspaceplanning/internal.h"
#include "internal/command/workspaceplanning/workspaceplanning.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/pathpattern.h"

namespace corvane::workspaceplanning {
namespace {

// Admits a JSON document into a changedPlanInput and builds the plan from it as JSON. Admission
// fails on the first broken rule, so the later steps rely on well-formed members, sorted paths and
// unique package names. Package sets travel as positions into Packages, which keeps results in
// input order and avoids copying records until the output is written. The direct roots and the
// escalation reasons are both worked out from the changed paths before those paths are moved into
// the plan.
struct escalationRule {
  pathpattern::Pattern Pattern;
  std::string Reason;
};

// The admitted document. The initializers are the defaults for the two optional members, and
// Packages keeps the order of the input because positions into it are passed between the steps.
struct changedPlanInput {
  std::vector<std::string> ChangedPaths;  // ascending
  std::vector<escalationRule> EscalationRules;
  bool IncludeReverseDependents = true;
  std::vector<packagePathNode> Packages;
  std::string PackagesRoot = "packages";
};

// Rules are numbered from 1 in messages. Each rule keeps its place in the list, which
// escalationReasons needs to match a fired pattern to its reason.
std::vector<escalationRule> escalationRuleInputs(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("workspace escalationRules must be an array");
  std::vector<escalationRule> rules;
  rules.reserve(raw.AsList().size());
  int64_t n = 0;
  for (const json::Value& item : raw.AsList()) {
    ++n;
    if (!item.IsObject()) errors::Fail("workspace escalation rule %d must be an object", {n});
    admit::KnownKeys(item.AsObject(), {"pattern", "reason"}, errors::Format("workspace escalation rule %d", {n}));
    const json::Value& pattern = admit::Member(item, "pattern");
    if (!pattern.IsString()) errors::Fail("workspace escalation pattern must be a repository-relative POSIX path");
    // The pattern is compiled before the reason is read, so a rule with both wrong is reported for
    // its pattern.
    escalationRule rule{pathpattern::Compile(pattern.AsString(), "path pattern"), ""};
    rule.Reason = admit::RuleID(admit::Member(item, "reason"), "workspace escalation reason");
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::vector<packagePathNode> pathNodeInputs(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("workspace packages must be an array");
  std::vector<packagePathNode> packages;
  packages.reserve(raw.AsList().size());
  int64_t n = 0;
  for (const json::Value& item : raw.AsList()) {
    ++n;
    const std::string context = errors::Format("workspace package %d", {n});
    if (!item.IsObject()) errors::Fail("%s must be an object", {context});
    admit::KnownKeys(item.AsObject(), {"dirName", "name", "workspaceDependencies"}, context);
    packagePathNode node;
    node.DirName = admit::RuleID(admit::Member(item, "dirName"), context + " dirName");
    // Called without the distinct flag, so a dependency listed twice stays listed twice and
    // appears that way in the plan.
    node.Node = dependencyNodeInput(item, context);
    packages.push_back(std::move(node));
  }
  return packages;
}

// Throws with `message` naming the bytewise-smallest text that occurs twice.
void assertUniqueTexts(std::vector<std::string_view> texts, std::string_view message) {
  // Sorting puts equal texts side by side, so the first adjacent pair is the smallest repeat: b,
  // a, b, a becomes a, a, b, b and names a. Only the views are reordered, not the packages.
  std::sort(texts.begin(), texts.end());
  auto repeated = std::adjacent_find(texts.begin(), texts.end());
  if (repeated != texts.end()) errors::Fail(message, {*repeated});
}

// Folder names are checked first, so they win when both kinds repeat. Later steps need both rules:
// selectPackageRoots maps a folder to one position, and reverseDependents tracks packages by name
// alone.
void assertUniquePathNodes(const std::vector<packagePathNode>& packages) {
  std::vector<std::string_view> dirNames, names;
  for (const packagePathNode& p : packages) {
    dirNames.push_back(p.DirName);
    names.push_back(p.Node.Name);
  }
  assertUniqueTexts(std::move(dirNames), "workspace package dirName must be unique: %s");
  assertUniqueTexts(std::move(names), "workspace package name must be unique: %s");
}

changedPlanInput admitChangedPlanInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("workspace changed-package plan input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(
      in, {"changedPaths", "escalationRules", "includeReverseDependents", "packages", "packagesRoot", "schemaVersion"},
      "workspace changed-package plan input");
  admit::SchemaVersion(in, 1, "workspace changed-package plan");
  changedPlanInput out;
  out.ChangedPaths = sortedRepoPathTexts(admit::Member(in, "changedPaths"), "workspace changed path");
  out.EscalationRules = escalationRuleInputs(admit::Member(in, "escalationRules"));
  out.Packages = pathNodeInputs(admit::Member(in, "packages"));
  // An absent member keeps the default true; a member that is present, even as null, has to pass
  // the Bool check.
  if (in.contains("includeReverseDependents")) {
    out.IncludeReverseDependents =
        admit::Bool(admit::Member(in, "includeReverseDependents"), "workspace includeReverseDependents");
  }
  if (in.contains("packagesRoot")) {
    const json::Value& root = admit::Member(in, "packagesRoot");
    if (!root.IsString()) errors::Fail("workspace packagesRoot must be a repository-relative POSIX path");
    out.PackagesRoot = admit::SafeRepoRelativePath(root.AsString(), "workspace packages root");
  }
  // Runs after every member is admitted, so a malformed optional member is reported ahead of a
  // repeated package.
  assertUniquePathNodes(out.Packages);
  return out;
}

// Returns the positions of the packages whose folder holds a changed path.
std::vector<size_t> selectPackageRoots(const changedPlanInput& in) {
  std::string prefix = in.PackagesRoot;
  // Exactly one slash must end the prefix. With it, packages/ matches packages/app/x but not
  // packages-old/x.
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  std::unordered_map<std::string_view, size_t, keyedhash::TextHash> byDirName;
  // The keys borrow the DirName texts, so the map is valid only while in.Packages stays unchanged.
  for (size_t i = 0; i < in.Packages.size(); ++i) byDirName.emplace(in.Packages[i].DirName, i);
  std::vector<bool> marked(in.Packages.size(), false);
  for (std::string_view path : in.ChangedPaths) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view rest = path.substr(prefix.size());
    // The folder is the text up to the next slash: packages/app/src/a.ts leaves app/src/a.ts and
    // gives app. With no further slash, find returns npos and the whole rest is taken, so the path
    // packages/app also selects app. A folder that no package claims is ignored.
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (auto it = byDirName.find(segment); it != byDirName.end()) marked[it->second] = true;
  }
  std::vector<size_t> roots;
  // Reading the marks back by position gives ascending roots, each once, however many changed
  // paths fall in one package.
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i]) roots.push_back(i);
  }
  return roots;
}

std::vector<std::string> escalationReasons(const changedPlanInput& in) {
  // One pass over the changed paths answers every rule: the set tests a path
  // only against the rules whose literal parts it holds.
  std::vector<pathpattern::Pattern> patterns;
  patterns.reserve(in.EscalationRules.size());
  // Patterns go in by rule order because fired is read back with the same index.
  for (const escalationRule& rule : in.EscalationRules) patterns.push_back(rule.Pattern);
  const pathpattern::PatternSet set(std::move(patterns));
  const std::vector<bool> fired = set.MatchedByAny(in.ChangedPaths);
  // The set sorts the reasons and merges equal ones, so two fired rules sharing a reason yield one
  // entry. An empty result means no escalation.
  std::set<std::string> reasons;
  for (size_t i = 0; i < fired.size(); ++i) {
    if (fired[i]) reasons.insert(in.EscalationRules[i].Reason);
  }
  return {reasons.begin(), reasons.end()};
}

// Returns the positions, in input order, of the roots and of every package that
// depends on one of them directly or through other packages.
std::vector<size_t> reverseDependents(const std::vector<packagePathNode>& packages, const std::vector<size_t>& roots) {
  std::unordered_map<std::string_view, std::vector<std::string_view>, keyedhash::TextHash> dependents;
  for (const packagePathNode& p : packages) {
    // Turns the edges around, from a dependency to those that name it. A name that is no package
    // gets an entry too, but it is never looked up, since the queue holds package names only.
    for (const std::string& dependency : p.Node.WorkspaceDependencies) dependents[dependency].push_back(p.Node.Name);
  }
  std::unordered_set<std::string_view, keyedhash::TextHash> seen;
  std::deque<std::string_view> queue;
  for (size_t position : roots) {
    // A name is queued only when it is first seen. That ends the walk even when dependencies form
    // a cycle, and it absorbs repeated dependencies.
    if (seen.insert(packages[position].Node.Name).second) queue.push_back(packages[position].Node.Name);
  }
  while (!queue.empty()) {
    std::string_view current = queue.front();
    queue.pop_front();
    auto it = dependents.find(current);
    if (it == dependents.end()) continue;
    // With b depending on a and c on b, root a queues b, and b then queues c, so all three are
    // selected.
    for (std::string_view dependent : it->second) {
      if (seen.insert(dependent).second) queue.push_back(dependent);
    }
  }
  std::vector<size_t> out;
  // Scans the list instead of returning the visiting order, so the result follows the input and
  // not the shape of the graph.
  for (size_t i = 0; i < packages.size(); ++i) {
    if (seen.count(packages[i].Node.Name) != 0) out.push_back(i);
  }
  return out;
}

json::Value packageObject(const packagePathNode& p) {
  return json::Object{{"dirName", p.DirName},
                      {"name", p.Node.Name},
                      {"workspaceDependencies", admit::StringSliceToAny(p.Node.WorkspaceDependencies)}};
}

// Moves the changed paths into the plan.
json::Value buildChangedPlan(changedPlanInput& in) {
  // Both calls read in.ChangedPaths and must stay ahead of the move below. The direct roots are
  // reported as they are even when the plan widens.
  const std::vector<size_t> direct = selectPackageRoots(in);
  const std::vector<std::string> reasons = escalationReasons(in);
  const bool fullWorkspace = !reasons.empty();
  std::vector<size_t> roots;
  // Escalation outranks IncludeReverseDependents: one reason selects every position whatever the
  // flag says. Without a reason and without a touched package, roots is empty.
  if (fullWorkspace) {
    for (size_t i = 0; i < in.Packages.size(); ++i) roots.push_back(i);
  } else if (in.IncludeReverseDependents) {
    roots = reverseDependents(in.Packages, direct);
  } else {
    roots = direct;
  }
  auto objects = [&](const std::vector<size_t>& positions) {
    json::List list;
    list.reserve(positions.size());
    for (size_t position : positions) list.push_back(packageObject(in.Packages[position]));
    return list;
  };
  auto names = [&](const std::vector<size_t>& positions) {
    json::List list;
    list.reserve(positions.size());
    for (size_t position : positions) list.push_back(json::Value(in.Packages[position].Node.Name));
    return list;
  };
  // One member at a time in key order: a braced list would copy every list it holds.
  json::Object plan;
  plan.emplace("changedPaths", admit::StringSliceToAny(std::move(in.ChangedPaths)));
  // Swapping with an empty vector releases the capacity as well, which clear would keep, before
  // the package lists are built.
  std::vector<std::string>().swap(in.ChangedPaths);
  plan.emplace("directRootPackageNames", names(direct));
  plan.emplace("directRoots", objects(direct));
  plan.emplace("escalationReasons", admit::StringSliceToAny(reasons));
  plan.emplace("fullWorkspace", fullWorkspace);
  plan.emplace("rootPackageNames", names(roots));
  plan.emplace("roots", objects(roots));
  plan.emplace("schemaVersion", int64_t{1});
  return json::Value(std::move(plan));
}

}  // namespace

// Takes the document by value so that it can be released here; a caller that passes a copy still
// holds its own.
json::Value BuildChangedPackagePlan(json::Value raw) {
  changedPlanInput in = admitChangedPlanInput(raw);
  // The admitted input holds copies of what it reads: the document goes before
  // the plan is built.
  raw = json::Value();
  return buildChangedPlan(in);
}

}  // namespace corvane::workspaceplanning
