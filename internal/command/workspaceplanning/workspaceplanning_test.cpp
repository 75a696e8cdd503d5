/*
 * Checks workspace planning through its public builders and, for the graph walks, through the
 * internal node types. Most inputs are JSON text decoded into a value, handed to a builder, and
 * compared by failure message, by selected name lists or by the whole compact text. The graph
 * tests build nodes directly and pass pointers to them, so the node vectors must outlive the lists
 * made from them. One random test compares the closure with a short recursive model written here,
 * and the partition tests also hold the count-only builder and both envelope routes to the same
 * answers.
 */
#include "internal/command/workspaceplanning/workspaceplanning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "internal/command/workspaceplanning/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::workspaceplanning {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Numbers come out as number text rather than as int64 values, which is why the envelope test
// converts shardTotal by hand before using a decoded document as a builder's output.
json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// The compact canonical text without its final line feed.
std::string compact(const json::Value& v) {
  std::string text = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  // The empty test comes first because back() on an empty string is undefined. One line feed at
  // most is dropped, so a second one would still show up in a comparison.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Keeps the list's order and its repeats, so a matcher such as ElementsAre on the result checks
// order and count as well as content.
std::vector<std::string> texts(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& v : list.AsList()) out.push_back(v.AsString());
  return out;
}

// ---------------------------------------------------------------------------
// Changed-package plan

constexpr std::string_view planBase = R"({"schemaVersion":1,"changedPaths":[],"escalationRules":[],"packages":[]})";

// Starts from a valid input and changes one member, so a failure can come only from that member.
// The value is JSON source: 1.0 becomes a number, while a string needs its own quotes, as in "1".
// The marker <absent> removes the member instead, and a key the base lacks, such as extra or
// packagesRoot, is added.
json::Value planWith(std::string_view key, std::string_view value) {
  json::Value v = decode(planBase);
  if (value == "<absent>") {
    v.AsObject().erase(key);
  } else {
    v.AsObject()[key] = decode(value);
  }
  return v;
}

// Pins the exact texts and, where one value breaks two rules, which is reported. Two packages
// sharing both dirName b and name x must give the dirName message, so dirName uniqueness is
// decided before name uniqueness; the next case shares only the name and gets the name message.
// Positions in messages count from 1: a bad second package is "workspace package 2".
TEST(ChangedPackagePlanAdmission, FirstFailingCheckWins) {
  struct Case {
    std::string key, value, message;
  };
  const Case cases[] = {
      {"extra", "1", "workspace changed-package plan input has unsupported field(s): extra"},
      {"schemaVersion", "1.0", "workspace changed-package plan schemaVersion must be 1"},
      {"schemaVersion", R"("1")", "workspace changed-package plan schemaVersion must be 1"},
      {"schemaVersion", "2", "workspace changed-package plan schemaVersion must be 1"},
      {"schemaVersion", "<absent>", "workspace changed-package plan schemaVersion must be 1"},
      {"changedPaths", "<absent>", "workspace changed path must be a string array"},
      {"changedPaths", R"(["a",1])", "workspace changed path must be a string array"},
      {"changedPaths", R"(["/abs"])", "workspace changed path must be a repository-relative POSIX path"},
      {"changedPaths", R"(["a/../b"])", "workspace changed path must not escape the repository root"},
      {"escalationRules", "{}", "workspace escalationRules must be an array"},
      {"escalationRules", "[1]", "workspace escalation rule 1 must be an object"},
      {"escalationRules", R"([{"pattern":"a","reason":"r","note":1}])",
       "workspace escalation rule 1 has unsupported field(s): note"},
      {"escalationRules", R"([{"pattern":1,"reason":"r"}])",
       "workspace escalation pattern must be a repository-relative POSIX path"},
      {"escalationRules", R"([{"pattern":"../x","reason":"r"}])", "path pattern must not escape the repository root"},
      {"escalationRules", R"([{"pattern":"a","reason":"9r"}])",
       "workspace escalation reason must be stable rule identifier text"},
      {"packages", "null", "workspace packages must be an array"},
      {"packages", R"([{"dirName":"a","name":"a","workspaceDependencies":[]},"x"])",
       "workspace package 2 must be an object"},
      {"packages", R"([{"dirName":"a","name":"a","workspaceDependencies":[],"v":1}])",
       "workspace package 1 has unsupported field(s): v"},
      {"packages", R"([{"dirName":"a b","name":"a","workspaceDependencies":[]}])",
       "workspace package 1 dirName must be stable rule identifier text"},
      {"packages", R"([{"dirName":"a","name":"  ","workspaceDependencies":[]}])",
       "workspace package 1 name must be non-empty text"},
      {"packages", R"([{"dirName":"a","name":"a"}])",
       "workspace package 1 workspaceDependencies must be a string array"},
      {"packages", R"([{"dirName":"a","name":"a","workspaceDependencies":[""]}])",
       "workspace package 1 workspaceDependencies must be non-empty text"},
      {"packages",
       R"([{"dirName":"b","name":"x","workspaceDependencies":[]},{"dirName":"b","name":"x","workspaceDependencies":[]}])",
       "workspace package dirName must be unique: b"},
      {"packages",
       R"([{"dirName":"b","name":"y","workspaceDependencies":[]},{"dirName":"c","name":"y","workspaceDependencies":[]}])",
       "workspace package name must be unique: y"},
      {"includeReverseDependents", R"("yes")", "workspace includeReverseDependents must be boolean"},
      {"packagesRoot", "3", "workspace packagesRoot must be a repository-relative POSIX path"},
      {"packagesRoot", R"("../x")", "workspace packages root must not escape the repository root"},
      {"packagesRoot", R"(".")", "workspace packages root must not escape the repository root"},
      {"packagesRoot", R"("")", "workspace packages root must be a repository-relative POSIX path"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { BuildChangedPackagePlan(planWith(c.key, c.value)); }), c.message)
        << c.key << "=" << c.value;
  }
}

// Packages a, b (depends on a), c (depends on b) and d alone.
constexpr std::string_view chainPackages = R"([
  {"dirName":"a","name":" a ","workspaceDependencies":[]},
  {"dirName":"b","name":"b","workspaceDependencies":[" a"]},
  {"dirName":"c","name":"c","workspaceDependencies":["b","a"]},
  {"dirName":"core-extra","name":"d","workspaceDependencies":[]}])";

// Each case runs against the same four packages and checks three lists: the packages the paths
// touch directly, the roots finally chosen, and the reasons that widened the choice to the whole
// workspace.
TEST(ChangedPackagePlan, SelectsRoots) {
  struct Case {
    // The last field is the source of one more JSON member, placed after a comma when it isn't
    // empty; an empty one leaves the plan on its defaults.
    std::string name, changedPaths, rules, extra;
    std::vector<std::string> direct, roots, reasons;
  };
  const Case cases[] = {
      {"reverse dependents by default", R"(["packages/a/src/x.ts"])", "[]", "", {"a"}, {"a", "b", "c"}, {}},
      {"reverse dependents off",
       R"(["packages/a/src/x.ts"])",
       "[]",
       R"("includeReverseDependents":false)",
       {"a"},
       {"a"},
       {}},
      {"folder itself and prefix folders",
       R"(["packages/core-extra","packages/cor/x","packages","packagesX/a/b"])",
       "[]",
       "",
       {"d"},
       {"d"},
       {}},
      {"other packages root",
       R"(["packages/a/x","tools/pkgs/b/y"])",
       "[]",
       R"("packagesRoot":"tools/pkgs")",
       {"b"},
       {"b", "c"},
       {}},
      {"escalation widens to all",
       R"(["packages/c/x","ci/build.yml"])",
       R"([{"pattern":"ci","reason":"ci.changed"},{"pattern":"**/*.yml","reason":"ci.changed"},
           {"pattern":"docs/*","reason":"docs.changed"}])",
       R"("includeReverseDependents":false)",
       {"c"},
       {"a", "b", "c", "d"},
       {"ci.changed"}},
      {"prefix run among sorted paths",
       R"(["zz/x","docs/a/b.md","doc","docs/a.md","a/x"])",
       R"([{"pattern":"docs/*.md","reason":"docs.changed"},{"pattern":"doc/*","reason":"never"}])",
       "",
       {},
       {"a", "b", "c", "d"},
       {"docs.changed"}},
      {"wildcard must match whole path",
       R"(["packages/a/x.json"])",
       R"([{"pattern":"packages/*/x","reason":"r.one"},{"pattern":"packages/**.json","reason":"r.two"}])",
       "",
       {"a"},
       {"a", "b", "c", "d"},
       {"r.two"}},
  };
  for (const Case& c : cases) {
    // The fragments are pasted in as JSON source, so a malformed case fails in decoding before it
    // reaches the builder.
    std::string text = R"({"schemaVersion":1,"changedPaths":)" + c.changedPaths + R"(,"escalationRules":)" + c.rules +
                       R"(,"packages":)" + std::string(chainPackages) + (c.extra.empty() ? "" : "," + c.extra) + "}";
    const json::Value plan = BuildChangedPackagePlan(decode(text));
    EXPECT_THAT(texts(plan.AsObject().at("directRootPackageNames")), ElementsAreArray(c.direct)) << c.name;
    EXPECT_THAT(texts(plan.AsObject().at("rootPackageNames")), ElementsAreArray(c.roots)) << c.name;
    EXPECT_THAT(texts(plan.AsObject().at("escalationReasons")), ElementsAreArray(c.reasons)) << c.name;
    // The flag and the reasons must agree: a plan is full exactly when some rule gave a reason,
    // even if the direct roots would have reached every package anyway.
    EXPECT_EQ(plan.AsObject().at("fullWorkspace").AsBool(), !c.reasons.empty()) << c.name;
  }
}

// The plan skips the matcher for paths that lack a pattern's literal parts; the
// answers must be those of the matcher itself.
TEST(ChangedPackagePlan, EscalationFiresAsThePatternMatches) {
  struct Case {
    std::string pattern, path;
    bool fires;
  };
  const Case cases[] = {
      {"a/**/b/*.md", "a/b/x.md", true},
      {"a/**/b/*.md", "a/x/y/b/z.md", true},
      {"a/**/b/*.md", "a/xb/y.md", false},
      {"a/**/b/*.md", "a/b/x/y.md", false},
      {"a**/b", "ab", true},
      {"a**/b", "a/c/b", true},
      {"a**/b", "a/c/xb", false},
      {"*.json", "x.json", true},
      {"*.json", "d/x.json", false},
      {"**", "any/thing", true},
      {"x*y*x", "xyx", true},
      {"x*y*x", "xy", false},
      {"docs", "docs/a/b", true},
      {"docs", "docsx", false},
      {"p/*/c/r1/*.json", "p/q/c/r1/a.json", true},
      {"p/*/c/r1/*.json", "p/q/c/r2/a.json", false},
  };
  for (const Case& c : cases) {
    // With no packages in the input, fullWorkspace can become true only through the single
    // escalation rule, so the flag shows directly whether the pattern fired.
    const json::Value plan =
        BuildChangedPackagePlan(decode(R"({"schemaVersion":1,"packages":[],"changedPaths":[")" + c.path +
                                       R"("],"escalationRules":[{"pattern":")" + c.pattern + R"(","reason":"r"}]})"));
    EXPECT_EQ(plan.AsObject().at("fullWorkspace").AsBool(), c.fires) << c.pattern << " ~ " << c.path;
    // The same expectation is put to the matcher itself. If only the check above fails, the plan's
    // shortcut has departed from the matcher; if both fail, the matching rules have changed.
    EXPECT_EQ(pathpattern::Match(c.pattern, c.path), c.fires) << c.pattern << " ~ " << c.path;
  }
}

// Input names and dependencies carry padding and come unsorted. The expected text shows them
// trimmed and sorted, with c's ["b","a"] written as ["a","b"]. The path given twice stays twice in
// changedPaths but yields one direct root.
TEST(ChangedPackagePlan, WritesTrimmedSortedPackagesAndSortedPaths) {
  const json::Value plan = BuildChangedPackagePlan(decode(
      std::string(
          R"({"schemaVersion":1,"escalationRules":[],"changedPaths":["packages/c/x","packages/b/y","packages/c/x"],"packages":)") +
      std::string(chainPackages) + "}"));
  // Comparing the whole text also catches a member that is added, dropped or renamed, which checks
  // of single members would miss.
  EXPECT_EQ(compact(plan),
            R"({"changedPaths":["packages/b/y","packages/c/x","packages/c/x"],"directRootPackageNames":["b","c"],)"
            R"("directRoots":[{"dirName":"b","name":"b","workspaceDependencies":["a"]},)"
            R"({"dirName":"c","name":"c","workspaceDependencies":["a","b"]}],"escalationReasons":[],)"
            R"("fullWorkspace":false,"rootPackageNames":["b","c"],)"
            R"("roots":[{"dirName":"b","name":"b","workspaceDependencies":["a"]},)"
            R"({"dirName":"c","name":"c","workspaceDependencies":["a","b"]}],"schemaVersion":1})");
}

// Here x and y depend on each other, so the walk from x reaches y and then x again and has to stop
// there. Neither the cycle nor the unknown dependency ghost is an error for a plan, unlike in a
// shard's closure, where both are reported as failures.
TEST(ChangedPackagePlan, ReverseWalkEndsOnCycles) {
  const json::Value plan = BuildChangedPackagePlan(decode(R"({"schemaVersion":1,"escalationRules":[],
      "changedPaths":["packages/x/f"],"packages":[
        {"dirName":"x","name":"x","workspaceDependencies":["y","ghost"]},
        {"dirName":"y","name":"y","workspaceDependencies":["x"]},
        {"dirName":"z","name":"z","workspaceDependencies":[]}]})"));
  EXPECT_THAT(texts(plan.AsObject().at("rootPackageNames")), ElementsAre("x", "y"));
}

// ---------------------------------------------------------------------------
// Dependency graph

std::vector<std::string> names(const nodeList& nodes) {
  std::vector<std::string> out;
  for (const dependencyNode* n : nodes) out.push_back(n->Name);
  return out;
}

// The result points into the caller's vector. Adding nodes to that vector afterwards may move them
// and leave the pointers dangling, so borrow again after such a change.
nodeList borrow(const std::vector<dependencyNode>& nodes) {
  nodeList out;
  for (const dependencyNode& n : nodes) out.push_back(&n);
  return out;
}

TEST(DependencyGraph, LongChainIsWalkedWithoutRecursion) {
  // p0 depends on p1, which depends on p2, ... so the post-order is the chain reversed.
  constexpr int n = 100000;
  std::vector<dependencyNode> chain;
  for (int i = 0; i < n; ++i) {
    dependencyNode node{"p" + std::to_string(i), {}};
    // The last package gets no dependency, so the chain ends and has no cycle until the test adds
    // one.
    if (i + 1 < n) node.WorkspaceDependencies.push_back("p" + std::to_string(i + 1));
    chain.push_back(std::move(node));
  }
  // The walk starts at p0 and has to go through 99999 edges before it can place a single node. A
  // recursive walk would hold one call frame per package and could exhaust the stack.
  const nodeList order = topological(borrow(chain));
  ASSERT_EQ(order.size(), size_t{n});
  // Position 0 holds p99999 and position 99999 holds p0. ASSERT stops at the first mismatch
  // instead of printing up to a hundred thousand of them.
  for (int i = 0; i < n; ++i) ASSERT_EQ(order[i]->Name, "p" + std::to_string(n - 1 - i));

  packageGraph graph(chain);
  const nodeList closure = graph.Closure({&chain[0]});
  ASSERT_EQ(closure.size(), size_t{n});
  EXPECT_EQ(closure.front()->Name, "p99999");
  EXPECT_EQ(closure.back()->Name, "p0");
  // A second closure on the same graph, right after one that selected every package. It must hold
  // just two names, so nothing selected by the earlier call may carry over.
  EXPECT_THAT(names(graph.Closure({&chain[99998]})), ElementsAre("p99999", "p99998"));

  // Closing the chain into a ring: the walk re-enters p0 first.
  chain.back().WorkspaceDependencies.push_back("p0");
  EXPECT_EQ(errors::MessageOf([&] { topological(borrow(chain)); }), "workspace dependency cycle includes p0");
  packageGraph ring(chain);
  // Starting from p5 selects the whole ring, but the selected packages are then ordered by their
  // position among the packages. The ordering walk therefore begins at p0 and comes back to it,
  // and the message names p0 rather than p5.
  EXPECT_EQ(errors::MessageOf([&] { ring.Closure({&chain[5]}); }), "workspace dependency cycle includes p0");
}

TEST(DependencyGraph, OrderAndFailures) {
  const std::vector<dependencyNode> diamond = {
      {"app", {"lib", "util"}}, {"lib", {"util"}}, {"util", {}}, {"tool", {"outside"}}};
  // Dependencies come before their dependents: app needs lib and util, lib needs util, so util
  // leads. The name outside is not in the list and is ignored, because this ordering looks only at
  // edges between the nodes it was given.
  EXPECT_THAT(names(topological(borrow(diamond))), ElementsAre("util", "lib", "app", "tool"));
  const std::vector<dependencyNode> self = {{"s", {"s"}}}, loop = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"b"}}},
                                    twice = {{"a", {}}, {"b", {}}, {"a", {}}};
  EXPECT_EQ(errors::MessageOf([&] { topological(borrow(self)); }), "workspace dependency cycle includes s");
  // The walk goes a, b, c and then b again. The message names the node that was re-entered, b, not
  // the node where the walk began.
  EXPECT_EQ(errors::MessageOf([&] { topological(borrow(loop)); }), "workspace dependency cycle includes b");
  EXPECT_EQ(errors::MessageOf([&] { nodeMap(borrow(twice)); }), "workspace package name must be unique: a");
  EXPECT_EQ(errors::MessageOf([&] { packageGraph{twice}; }), "workspace package name must be unique: a");

  // The closure follows the root's own entry first, then the package entries; a
  // package kept as a root is ordered by its package entry within the closure.
  const std::vector<dependencyNode> packages = {{"a", {}}, {"b", {"a"}}, {"c", {"zz"}}, {"d", {"c", "b"}}};
  packageGraph graph(packages);
  // Three roots whose entries differ from the packages: r is no package at all, while b and d are
  // packages but list other dependencies than their package entries do.
  const dependencyNode viaB{"r", {"b"}}, bad{"b", {"a", "c", "q"}}, dAsRoot{"d", {"a"}};
  EXPECT_THAT(names(graph.Closure({&viaB})), ElementsAre("a", "b"));
  // The answer refers to the latest Closure call on this graph, so it has to be asked before the
  // next one.
  EXPECT_TRUE(graph.InLastClosure("b"));
  // A root that is no package has its dependencies followed but is not itself part of the closure.
  // The partition relies on this to report an owned root outside the packages.
  EXPECT_FALSE(graph.InLastClosure("r"));
  // The root's own list is followed in order: a is fine, then c leads to the missing zz. The walk
  // fails there, before the equally missing q is looked at.
  EXPECT_EQ(errors::MessageOf([&] { graph.Closure({&bad}); }), "c depends on missing workspace package zz");
  // Only the root entry's dependency a is followed. Following package d's entry would reach c and
  // fail on zz. The graph must also be usable again after the failed call above.
  EXPECT_THAT(names(graph.Closure({&dAsRoot})), ElementsAre("a", "d"));
}

// The closure as the plain recursive definition gives it, for small graphs.
std::string referenceClosure(const std::vector<dependencyNode>& packages, const nodeList& roots) {
  // Both outcomes become one string, the printed names or the failure text, so a caller can
  // compare success and failure with a single equality.
  try {
    std::map<std::string, const dependencyNode*> byName;
    for (const dependencyNode& p : packages) byName[p.Name] = &p;
    std::set<std::string> selected;
    std::function<void(const dependencyNode&)> visit = [&](const dependencyNode& node) {
      // Marking the name before following its dependencies ends the recursion on a cycle. It also
      // means a root whose name is already selected does not have its own dependency list
      // followed.
      if (!selected.insert(node.Name).second) return;
      for (const std::string& d : node.WorkspaceDependencies) {
        // The lookup must come first: operator[] on a name that is no package would insert a null
        // pointer, and the next line would dereference it.
        if (!byName.count(d)) errors::Fail("%s depends on missing workspace package %s", {node.Name, d});
        visit(*byName[d]);
      }
    };
    // All roots share one selected set. Each root is visited through its own entry, while the
    // dependencies found from there are visited through their package entries.
    for (const dependencyNode* root : roots) visit(*root);
    nodeList kept;
    for (const dependencyNode& p : packages) {
      // Package order is kept here, and a selected root that is no package drops out. Ordering,
      // and with it the cycle message, is left to topological, which the tests above check by
      // themselves.
      if (selected.count(p.Name)) kept.push_back(&p);
    }
    return ::testing::PrintToString(names(topological(kept)));
  } catch (const errors::Error& e) {
    return e.message();
  }
}

TEST(DependencyGraph, ClosureAgreesWithTheRecursiveDefinition) {
  // The seed is constant and this generator's sequence is set by the C++ standard, so a failing
  // round can be reproduced from its number.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    // Between one and eight packages, named by single letters from a. With three packages the
    // names are a, b and c, and name(3), which is d, is a name that is no package.
    const int size = 1 + static_cast<int>(random() % 8);
    auto name = [&](int i) { return std::string(1, static_cast<char>('a' + i)); };
    std::vector<dependencyNode> packages(size);
    for (int i = 0; i < size; ++i) {
      packages[i].Name = name(i);
      const int edges = static_cast<int>(random() % 3);
      // Mostly earlier packages, sometimes a later one (cycles) or a name that is no package.
      for (int e = 0; e < edges; ++e) {
        const int pick = static_cast<int>(random() % 10);
        // Seven picks in ten take an earlier package, which alone can't form a cycle. The rest
        // draw from 0 to size: a later package or the node itself may close a cycle, and size
        // itself is a missing dependency. The i > 0 test also keeps the modulus from being zero
        // for the first package.
        const int target = pick < 7 && i > 0 ? static_cast<int>(random() % i) : static_cast<int>(random() % (size + 1));
        packages[i].WorkspaceDependencies.push_back(name(target));
      }
      // Admitted lists arrive sorted, and the order decides which missing dependency is met first,
      // so the nodes made here are sorted as well. Repeats are left in.
      std::sort(packages[i].WorkspaceDependencies.begin(), packages[i].WorkspaceDependencies.end());
    }
    // One to three roots. Names may repeat or be no package.
    std::vector<dependencyNode> roots(1 + random() % 3);
    for (dependencyNode& r : roots) {
      r.Name = name(static_cast<int>(random() % (size + 1)));
      // Half of the roots get one dependency, drawn from real packages only, whatever their
      // package entry lists.
      if (random() % 2) r.WorkspaceDependencies.push_back(name(static_cast<int>(random() % size)));
    }
    packageGraph graph(packages);
    const nodeList rootList = borrow(roots);
    std::string actual;
    try {
      actual = ::testing::PrintToString(names(graph.Closure(rootList)));
    } catch (const errors::Error& e) {
      actual = e.message();
    }
    // Equal strings mean the same names in the same order, or the very same failure text, so the
    // first fault met has to agree too.
    ASSERT_EQ(actual, referenceClosure(packages, rootList)) << "round " << round;
  }
}

// ---------------------------------------------------------------------------
// Shard partition

json::Value shardDoc(std::string_view packages, std::string_view roots, std::string_view total) {
  // The three parts are JSON source, so the total can be passed as any token and lists can be
  // reused between cases.
  return decode(std::string(R"({"schemaVersion":1,"packages":)") + std::string(packages) + R"(,"roots":)" +
                std::string(roots) + R"(,"shardTotal":)" + std::string(total) + "}");
}

TEST(ShardPartitionAdmission, FirstFailingCheckWins) {
  struct Case {
    std::string text, message;
  };
  // Roots pass through the same reader as packages, so a fault in roots is also worded as
  // "workspace package 1". The largest int64 total is accepted as a positive integer and then
  // refused by the shard limit, before any loop over shards could begin.
  const Case cases[] = {
      {"[]", "workspace shard partition input must be an object"},
      {R"({"schemaVersion":1,"packages":[],"roots":[],"shardTotal":1,"x":1})",
       "workspace shard partition input has unsupported field(s): x"},
      {R"({"schemaVersion":"1","packages":[],"roots":[],"shardTotal":1})",
       "workspace shard partition schemaVersion must be 1"},
      {R"({"schemaVersion":1,"packages":[{"name":"a","workspaceDependencies":[],"dirName":"a"}],"roots":[],"shardTotal":1})",
       "workspace package 1 has unsupported field(s): dirName"},
      {R"({"schemaVersion":1,"packages":[],"roots":{},"shardTotal":1})", "workspace packages must be an array"},
      {R"({"schemaVersion":1,"packages":[],"roots":[{"name":"a","workspaceDependencies":"b"}],"shardTotal":1})",
       "workspace package 1 workspaceDependencies must be a string array"},
      // Every item is tested to be text before any is admitted.
      {R"({"schemaVersion":1,"packages":[],"roots":[{"name":"a","workspaceDependencies":[" ",1]}],"shardTotal":1})",
       "workspace package 1 workspaceDependencies must be a string array"},
      {R"({"schemaVersion":1,"packages":[{"name":"a","workspaceDependencies":["b","b"," "]}],"roots":[],"shardTotal":1})",
       "workspace package 1 workspaceDependencies must be non-empty text"},
      {R"({"schemaVersion":1,"packages":[],"roots":[],"shardTotal":0})",
       "workspace shard total must be a positive integer"},
      {R"({"schemaVersion":1,"packages":[],"roots":[],"shardTotal":-1})",
       "workspace shard total must be a positive integer"},
      {R"({"schemaVersion":1,"packages":[],"roots":[],"shardTotal":1.5})",
       "workspace shard total must be a positive integer"},
      {R"({"schemaVersion":1,"packages":[],"roots":[],"shardTotal":"2"})",
       "workspace shard total must be a positive integer"},
      {R"({"schemaVersion":1,"packages":[],"roots":[],"shardTotal":4097})",
       "workspace shard total exceeds the 4096-shard limit"},
      {R"({"schemaVersion":1,"packages":[],"roots":[],"shardTotal":9223372036854775807})",
       "workspace shard total exceeds the 4096-shard limit"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { BuildShardPartition(decode(c.text)); }), c.message) << c.text;
  }
  // The limit itself is allowed and 4097 is not. Without roots each shard is empty and adds a
  // failure, yet all 4096 records are still built.
  EXPECT_EQ(BuildShardPartition(shardDoc("[]", "[]", "4096")).Value.AsObject().at("shards").AsList().size(), 4096u);
}

// With two shards, index 0 takes positions 0, 2 and 4 and index 1 takes positions 1 and 3. Uneven
// counts are normal: the shards differ by one root here.
TEST(ShardPartition, DealsRootsRoundRobin) {
  const ShardPartition p = BuildShardPartition(shardDoc(
      R"([{"name":"r1","workspaceDependencies":[]},{"name":"r2","workspaceDependencies":[]},
          {"name":"r3","workspaceDependencies":[]},{"name":"r4","workspaceDependencies":[]},
          {"name":"r5","workspaceDependencies":[]}])",
      R"([{"name":"r1","workspaceDependencies":[]},{"name":"r2","workspaceDependencies":[]},
          {"name":"r3","workspaceDependencies":[]},{"name":"r4","workspaceDependencies":[]},
          {"name":"r5","workspaceDependencies":[]}])",
      "2"));
  EXPECT_EQ(p.ExitCode, 0);
  const json::List& shards = p.Value.AsObject().at("shards").AsList();
  ASSERT_EQ(shards.size(), 2u);
  EXPECT_THAT(texts(shards[0].AsObject().at("rootPackageNames")), ElementsAre("r1", "r3", "r5"));
  EXPECT_THAT(texts(shards[1].AsObject().at("rootPackageNames")), ElementsAre("r2", "r4"));
  // Labels count from 1 while shard_index counts from 0, so index 1 of 2 is labelled 2-of-2.
  EXPECT_EQ(shards[1].AsObject().at("shardLabel").AsString(), "2-of-2");
  EXPECT_EQ(compact(p.Value.AsObject().at("packageShards")),
            R"({"include":[{"shard_index":0,"shard_label":"1-of-2","shard_total":2},)"
            R"({"shard_index":1,"shard_label":"2-of-2","shard_total":2}]})");
}

TEST(ShardPartition, ListsEveryViolation) {
  struct Case {
    std::string name, packages, roots, total;
    std::vector<std::string> failures;
  };
  const std::string ab = R"([{"name":"a","workspaceDependencies":[]},{"name":"b","workspaceDependencies":[]}])";
  // The expected lists follow the order of detection. For roots a, b, a in two shards, shard 0
  // owns both copies of a: its ordering fails on the repeated name, so it executes nothing, and
  // the second copy is reported as already assigned. Only b executes, hence "1 did not match 2".
  // When a closure fails, every root the shard owns is reported as omitted, including b in the
  // missing-dependency case, which has no dependencies.
  const Case cases[] = {
      {"no roots", "[]", "[]", "1", {"Shard 1/1 has no owned packages"}},
      {"more shards than roots", ab, ab, "3", {"Shard 3/3 has no owned packages"}},
      {"repeated root",
       ab,
       R"([{"name":"a","workspaceDependencies":[]},{"name":"b","workspaceDependencies":[]},{"name":"a","workspaceDependencies":[]}])",
       "2",
       {"workspace shard root package must be unique: a", "workspace package name must be unique: a",
        "package a appears in multiple shards", "sharded package execution 1 did not match 2"}},
      {"repeated package, reported once",
       R"([{"name":"x","workspaceDependencies":[]},{"name":"x","workspaceDependencies":[]}])",
       ab,
       "2",
       {"workspace package name must be unique: x", "shard 0 dependency closure omits owned package a",
        "shard 1 dependency closure omits owned package b"}},
      {"missing dependency",
       ab,
       R"([{"name":"a","workspaceDependencies":["ghost","zzz"]},{"name":"b","workspaceDependencies":[]}])",
       "1",
       {"a depends on missing workspace package ghost", "shard 0 dependency closure omits owned package a",
        "shard 0 dependency closure omits owned package b"}},
      {"root outside the packages",
       ab,
       R"([{"name":"r","workspaceDependencies":["b"]}])",
       "1",
       {"shard 0 dependency closure omits owned package r"}},
      {"cycle",
       R"([{"name":"a","workspaceDependencies":["b"]},{"name":"b","workspaceDependencies":["a"]}])",
       R"([{"name":"b","workspaceDependencies":["a"]}])",
       "1",
       {"workspace dependency cycle includes a", "shard 0 dependency closure omits owned package b"}},
  };
  for (const Case& c : cases) {
    const ShardPartition p = BuildShardPartition(shardDoc(c.packages, c.roots, c.total));
    // The order is part of the check, and so is the count: the repeated package breaks the closure
    // of both shards, but its text may appear only once.
    EXPECT_THAT(texts(p.Value.AsObject().at("failures")), ElementsAreArray(c.failures)) << c.name;
    EXPECT_EQ(p.ExitCode, c.failures.empty() ? 0 : 1) << c.name;
    // The counts the envelope is made from without the partition's lists are
    // the partition's own, and so is the envelope.
    const ShardPartitionCounts counts = CountShardPartition(shardDoc(c.packages, c.roots, c.total));
    EXPECT_EQ(counts.Failures, static_cast<int64_t>(c.failures.size())) << c.name;
    EXPECT_EQ(counts.RootPackageNames, p.Value.AsObject().at("rootPackageCount").AsInteger()) << c.name;
    EXPECT_EQ(counts.ExitCode, p.ExitCode) << c.name;
    // One envelope is made from the counts and the other from the full partition value, so both
    // overloads must produce identical text.
    EXPECT_EQ(stablejson::Marshal(BuildShardPartitionEnvelope(counts)),
              stablejson::Marshal(BuildShardPartitionEnvelope(p.Value)))
        << c.name;
  }
}

// The partition keeps each dependency once: a dependency repeated (in order
// or not, padded or not) gives the partition of the list without repeats,
// failures and their order included.
TEST(ShardPartition, RepeatedDependenciesCountOnce) {
  struct Case {
    std::string name, packages, roots, packagesOnce, rootsOnce;
  };
  // In the missing-dependency case the root lists zzz before ghost, twice over. Both partitions
  // must still name ghost, since the list is sorted before the walk meets the first missing name.
  const Case cases[] = {
      {"closure",
       R"([{"name":"a","workspaceDependencies":[]},{"name":"b","workspaceDependencies":["a","a"," a"]},
           {"name":"c","workspaceDependencies":["b","a","b","a"]}])",
       R"([{"name":"c","workspaceDependencies":["b","b","b"]},{"name":"a","workspaceDependencies":[]}])",
       R"([{"name":"a","workspaceDependencies":[]},{"name":"b","workspaceDependencies":["a"]},
           {"name":"c","workspaceDependencies":["a","b"]}])",
       R"([{"name":"c","workspaceDependencies":["b"]},{"name":"a","workspaceDependencies":[]}])"},
      {"missing dependency", R"([{"name":"a","workspaceDependencies":[]}])",
       R"([{"name":"r","workspaceDependencies":["zzz","ghost","ghost","a"]}])",
       R"([{"name":"a","workspaceDependencies":[]}])", R"([{"name":"r","workspaceDependencies":["a","ghost","zzz"]}])"},
      {"cycle", R"([{"name":"a","workspaceDependencies":["b","b"]},{"name":"b","workspaceDependencies":["a","a"]}])",
       R"([{"name":"b","workspaceDependencies":["a","a"]}])",
       R"([{"name":"a","workspaceDependencies":["b"]},{"name":"b","workspaceDependencies":["a"]}])",
       R"([{"name":"b","workspaceDependencies":["a"]}])"},
  };
  for (const Case& c : cases) {
    // With one shard the roots share a closure; with two they are split, and a case with a single
    // root also gets an empty second shard and its failure text.
    for (const char* total : {"1", "2"}) {
      const ShardPartition repeated = BuildShardPartition(shardDoc(c.packages, c.roots, total));
      const ShardPartition once = BuildShardPartition(shardDoc(c.packagesOnce, c.rootsOnce, total));
      EXPECT_EQ(compact(repeated.Value), compact(once.Value)) << c.name << " " << total;
      EXPECT_EQ(repeated.ExitCode, once.ExitCode) << c.name << " " << total;
    }
  }
}

// The roots are given as b, a although b depends on a. The partition's root names keep the input
// order, while execution and closure put a first.
TEST(ShardPartition, OrdersRootsAmongThemselves) {
  const ShardPartition p = BuildShardPartition(
      shardDoc(R"([{"name":"a","workspaceDependencies":[]},{"name":"b","workspaceDependencies":["a"]}])",
               R"([{"name":"b","workspaceDependencies":["a"]},{"name":"a","workspaceDependencies":[]}])", "1"));
  EXPECT_EQ(p.ExitCode, 0);
  const json::Object& shard = p.Value.AsObject().at("shards").AsList()[0].AsObject();
  EXPECT_THAT(texts(p.Value.AsObject().at("rootPackageNames")), ElementsAre("b", "a"));
  EXPECT_THAT(texts(shard.at("executionPackageNames")), ElementsAre("a", "b"));
  EXPECT_THAT(texts(shard.at("dependencyClosurePackageNames")), ElementsAre("a", "b"));
  EXPECT_EQ(p.Value.AsObject().at("rootPackageCount").AsInteger(), 2);
}

// ---------------------------------------------------------------------------
// Envelopes

TEST(WorkspaceEnvelopes, FanoutStopReasonAndConditionalRecords) {
  struct Case {
    std::string name;
    bool partition;
    std::string source;
    std::string fanout, stopReason, state, applyPlanRef;
    size_t clarifications, blocked, omitted;
  };
  // Builds the JSON array "p0" to "p20" for the wide plan case, which expects one omitted record.
  // Only the first item goes without a leading comma.
  std::string names21 = "[";
  for (int i = 0; i < 21; ++i) names21 += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
  names21 += "]";
  // Totals of 8 and 9 stand on either side of the step from bounded to wide. Most sources leave
  // out members, and one holds a number, a null and a text where others are expected; the envelope
  // has to be built all the same. A clarification question is expected for the plans that have
  // neither roots nor a full workspace, and a blocked precondition only for the partition with a
  // failure.
  const Case cases[] = {
      {"empty plan", false, R"({"changedPaths":[],"rootPackageNames":[],"fullWorkspace":false})", "bounded",
       "caller_review_required", "passed", "tessal.workspace.changed.context.root-package-names", 1, 0, 0},
      {"full plan without roots", false, R"({"fullWorkspace":true})", "full-gate", "wide_or_full_gate_required",
       "passed", "tessal.workspace.changed.context.escalation-reasons", 0, 0, 0},
      {"wide plan", false, R"({"rootPackageNames":)" + names21 + "}", "wide_or_full_gate_required",
       "wide_or_full_gate_required", "passed", "tessal.workspace.changed.context.root-package-names", 0, 0, 1},
      {"plan ignores non-text entries", false, R"({"changedPaths":[1,null],"fullWorkspace":"yes"})", "bounded",
       "caller_review_required", "passed", "tessal.workspace.changed.context.root-package-names", 1, 0, 0},
      {"partition of 8", true, R"({"shardTotal":8})", "bounded", "caller_review_required", "passed",
       "tessal.workspace.shards.context.matrix-rows", 0, 0, 0},
      {"partition of 9", true, R"({"shardTotal":9})", "wide", "wide_or_full_gate_required", "passed",
       "tessal.workspace.shards.context.matrix-rows", 0, 0, 0},
      {"failed partition", true, R"({"shardTotal":1,"failures":["x"]})", "full-gate", "blocked_precondition", "failed",
       "tessal.workspace.shards.context.failures", 0, 1, 0},
      {"partition with shards", true, R"({"shardTotal":1,"shards":[1],"rootPackageNames":["a"]})",
       "wide_or_full_gate_required", "wide_or_full_gate_required", "passed",
       "tessal.workspace.shards.context.matrix-rows", 0, 0, 2},
  };
  for (const Case& c : cases) {
    // Find gives null for sources without the member, as in the plan cases, and those stay
    // unchanged.
    json::Value source = decode(c.source);
    // The partition builder hands over shardTotal as an integer, not as number text.
    if (json::Value* total = source.Find("shardTotal"))
      *total = json::Value(int64_t{std::stoll(std::string(total->AsNumber()))});
    const json::Value env = c.partition ? BuildShardPartitionEnvelope(source) : BuildChangedPackagePlanEnvelope(source);
    const json::Object& o = env.AsObject();
    EXPECT_EQ(o.at("bounds").AsObject().at("fanout").AsString(), c.fanout) << c.name;
    EXPECT_EQ(o.at("costContract").AsObject().at("stopReason").AsString(), c.stopReason) << c.name;
    EXPECT_EQ(o.at("sourceReport").AsObject().at("state").AsString(), c.state) << c.name;
    EXPECT_EQ(o.at("clarificationQuestions").AsList().size(), c.clarifications) << c.name;
    EXPECT_EQ(o.at("blockedPreconditions").AsList().size(), c.blocked) << c.name;
    EXPECT_EQ(o.at("omitted").AsList().size(), c.omitted) << c.name;
    EXPECT_EQ(o.at("contextRefs").AsList().size(), c.partition ? 4u : 3u) << c.name;
    // The dashed step ids sort before the dotted ones; the apply step is second or first.
    const json::List& steps = o.at("actionPlan").AsList();
    ASSERT_EQ(steps.size(), 3u) << c.name;
    const std::string applyID =
        c.partition ? "tessal.workspace.shards.action-apply-matrix" : "tessal.workspace.changed.action.apply-plan";
    // The apply step is looked up by its id because its position differs between the two kinds of
    // envelope. Without this flag, an envelope lacking the step would skip the check in the loop
    // and still pass.
    bool found = false;
    for (const json::Value& step : steps) {
      if (step.AsObject().at("stepId").AsString() != applyID) continue;
      found = true;
      EXPECT_THAT(texts(step.AsObject().at("evidenceRefs")), ElementsAre(c.applyPlanRef)) << c.name;
    }
    EXPECT_TRUE(found) << c.name;
  }
}

}  // namespace
}  // namespace corvane::workspaceplanning
