// The selective gate planner: required commands, skipped gates, edge coverage
// and obligations of one admitted planner input.
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_set>

#include "internal/command/selectivegateplan/internal.h"
#include "internal/command/selectivegateplan/selectivegateplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::selectivegateplan {
namespace {

std::string commandKey(const command& c) { return CommandKey(c.ID, c.Command, c.SourcePath.value_or("")); }

// Commands by key (id, command text and source path, an absent path counting
// as empty), in the order each key was first stored. The first record of a key
// fixes its place and its reason. The table holds indices of the stored
// commands and hashes their own texts, so no key text is copied beside them.
class commandAccumulator {
 public:
  explicit commandAccumulator(std::vector<std::string>& failures)
      : failures_(failures), byKey_(0, keyHash{&commands_}, keyEqual{&commands_}) {}

  void add(command c) {
    commands_.push_back(std::move(c));
    auto [it, inserted] = byKey_.insert(commands_.size() - 1);
    if (inserted) return;
    command& stored = commands_[*it];
    command& added = commands_.back();
    if (stored.Reason != added.Reason) {
      failures_.push_back("selective gate command reason collision for " + added.ID);
    } else {
      if (!added.CommandOwnership) added.CommandOwnership = std::move(stored.CommandOwnership);
      stored = std::move(added);
    }
    commands_.pop_back();
  }

  // Returns the records in order, moving the commands out; each command goes
  // as its record is made, so the commands and the list they become are never
  // held whole at once. The accumulator is empty afterwards.
  json::List take() {
    byKey_.clear();
    json::List out;
    out.reserve(commands_.size());
    while (!commands_.empty()) {
      out.push_back(commandValue(std::move(commands_.front())));
      commands_.pop_front();
    }
    return out;
  }

 private:
  static std::string_view sourceOf(const command& c) {
    return c.SourcePath ? std::string_view(*c.SourcePath) : std::string_view();
  }
  struct keyHash {
    const std::deque<command>* commands;
    size_t operator()(size_t i) const {
      const command& c = (*commands)[i];
      // Each part is hashed under the process key; the odd multipliers keep
      // the parts' order significant.
      uint64_t h = keyedhash::Hash(c.ID);
      h = h * 0x9E3779B97F4A7C15ULL + keyedhash::Hash(c.Command);
      h = h * 0xC2B2AE3D27D4EB4FULL + keyedhash::Hash(sourceOf(c));
      return static_cast<size_t>(h);
    }
  };
  struct keyEqual {
    const std::deque<command>* commands;
    bool operator()(size_t a, size_t b) const {
      const command& x = (*commands)[a];
      const command& y = (*commands)[b];
      return x.ID == y.ID && x.Command == y.Command && sourceOf(x) == sourceOf(y);
    }
  };

  std::vector<std::string>& failures_;
  std::deque<command> commands_;  // in first-added order; a deque, so growing never copies them
  std::unordered_set<size_t, keyHash, keyEqual> byKey_;
};

bool sortedContains(const std::vector<std::string>& sorted, std::string_view item) {
  return std::binary_search(sorted.begin(), sorted.end(), item, std::less<>());
}

// Returns true when `path` begins with one of the sorted `prefixes`, each of
// which ends with "/": only the path's own directory prefixes can, so each is
// looked up rather than every prefix tried.
bool belowPrivatePrefix(std::string_view path, const std::vector<std::string>& prefixes) {
  if (prefixes.empty()) return false;
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    if (sortedContains(prefixes, path.substr(0, slash + 1))) return true;
  }
  return false;
}

// Orders generated artifact rules and paths by path, as the rules are sorted.
struct pathOrder {
  bool operator()(const generatedArtifactRule& r, std::string_view p) const { return r.Path < p; }
  bool operator()(std::string_view p, const generatedArtifactRule& r) const { return p < r.Path; }
};

// Patterns of many rules in one set, so that every changed path meets all the
// rules' patterns at once; `firesRule` answers whether some pattern of a rule
// matched some path.
class rulePatterns {
 public:
  template <typename Rule, typename PatternsOf>
  rulePatterns(const std::vector<Rule>& rules, PatternsOf patternsOf, const std::vector<std::string>& paths) {
    std::vector<pathpattern::Pattern> all;
    ends_.reserve(rules.size());
    for (const Rule& rule : rules) {
      const std::vector<pathpattern::Pattern>& ps = patternsOf(rule);
      all.insert(all.end(), ps.begin(), ps.end());
      ends_.push_back(all.size());
    }
    matched_ = pathpattern::PatternSet(std::move(all)).MatchedByAny(paths);
  }

  bool firesRule(size_t rule) const {
    const size_t begin = rule == 0 ? 0 : ends_[rule - 1];
    return std::find(matched_.begin() + begin, matched_.begin() + ends_[rule], true) != matched_.begin() + ends_[rule];
  }

 private:
  std::vector<size_t> ends_;  // one past the last pattern of each rule
  std::vector<bool> matched_;
};

std::vector<command> pathTriggeredCommands(const std::vector<pathTriggeredCommand>& rules,
                                           const std::vector<std::string>& changedPaths) {
  const rulePatterns patterns(
      rules, [](const pathTriggeredCommand& r) -> const auto& { return r.PathPatterns; }, changedPaths);
  std::vector<std::pair<std::string, command>> fired;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (patterns.firesRule(i)) fired.emplace_back(commandKey(rules[i].Command), rules[i].Command);
  }
  // Stable: rules that share a key keep the caller's order.
  std::stable_sort(fired.begin(), fired.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<command> out;
  out.reserve(fired.size());
  for (auto& [key, c] : fired) out.push_back(std::move(c));
  return out;
}

// Returns the generated artifact records of the plan, in rule order: each
// written as its record at once, so no second form of them is held.
json::List generatedArtifactObligations(const std::vector<generatedArtifactRule>& rules,
                                        const std::vector<std::string>& changedPaths,
                                        std::vector<std::string>& failures) {
  const rulePatterns sources(
      rules, [](const generatedArtifactRule& r) -> const auto& { return r.SourceOfTruthPatterns; }, changedPaths);
  // One obligation per rule may be made: each refers to the one copy of its reason.
  static const json::Vocabulary& obligationReasons =
      *new json::Vocabulary({"generated_artifact_changed", "source_changed"});
  json::List out;
  for (size_t i = 0; i < rules.size(); ++i) {
    const generatedArtifactRule& rule = rules[i];
    const bool source = sources.firesRule(i);
    const bool artifact = sortedContains(changedPaths, rule.Path);
    if (artifact && !source) failures.push_back("changed generated artifact without source change: " + rule.Path);
    if (!source && !artifact) continue;
    json::List sourceOfTruth;
    sourceOfTruth.reserve(rule.SourceOfTruthPatterns.size());
    for (const pathpattern::Pattern& p : rule.SourceOfTruthPatterns) sourceOfTruth.emplace_back(p.String());
    json::Object o;
    o.reserve(4);
    o.emplace("generator", rule.Generator);
    o.emplace("path", rule.Path);
    o.emplace("reason", obligationReasons.Word(source ? "source_changed" : "generated_artifact_changed"));
    o.emplace("sourceOfTruth", std::move(sourceOfTruth));
    out.push_back(std::move(o));
  }
  return out;
}

const std::string& member(const json::Value& record, std::string_view key) { return record.Find(key)->AsString(); }

// An archive path and the first integrity policy whose pattern matches it.
struct integrityObligation {
  const artifactIntegrityPolicy* Policy;
  std::string_view Path;  // a changed path of the input
};

// Returns the obligation of each archive path, in path order, appending a
// failure per path no policy matches. Given `spent` (the same policies), their
// compiled patterns are moved into the set and freed with it: nothing reads
// them afterwards.
std::vector<integrityObligation> artifactIntegrityObligations(const std::vector<artifactIntegrityPolicy>& policies,
                                                              const std::vector<std::string_view>& paths,
                                                              std::vector<std::string>& failures,
                                                              std::vector<artifactIntegrityPolicy>* spent) {
  std::vector<pathpattern::Pattern> patterns;
  patterns.reserve(policies.size());
  if (spent != nullptr) {
    for (artifactIntegrityPolicy& p : *spent) patterns.push_back(std::move(p.PathPattern));
  } else {
    for (const artifactIntegrityPolicy& p : policies) patterns.push_back(p.PathPattern);
  }
  const pathpattern::PatternSet set(std::move(patterns));
  std::vector<integrityObligation> out;
  for (std::string_view path : paths) {
    const size_t first = set.FirstMatch(path);
    if (first == pathpattern::PatternSet::npos) {
      failures.push_back("changed archive or binary path has no artifact integrity policy: " + std::string(path));
      continue;
    }
    out.push_back({&policies[first], path});
  }
  return out;
}

std::vector<std::string> uniqueSorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

}  // namespace

std::string CommandKey(std::string_view id, std::string_view commandText, std::string_view sourcePath) {
  std::string key;
  key.reserve(id.size() + commandText.size() + sourcePath.size() + 2);
  key.append(id).push_back('\0');
  key.append(commandText).push_back('\0');
  key.append(sourcePath);
  return key;
}

fallbacksByClass::fallbacksByClass(const std::vector<fallbackCoverage>& fallbacks) {
  for (const fallbackCoverage& f : fallbacks) {
    for (const std::string& edgeClass : f.EdgeClasses) {
      covering& c = byClass_[edgeClass];
      c.entries.push_back(&f);
      c.ids.push_back(f.Command.ID);
    }
  }
  for (auto& [edgeClass, c] : byClass_) std::sort(c.ids.begin(), c.ids.end());
}

const fallbacksByClass::covering& fallbacksByClass::of(std::string_view edgeClass) const {
  static const covering none;
  auto it = byClass_.find(edgeClass);
  return it == byClass_.end() ? none : it->second;
}

const std::vector<const fallbackCoverage*>& fallbacksByClass::entries(std::string_view edgeClass) const {
  return of(edgeClass).entries;
}

const std::vector<std::string>& fallbacksByClass::ids(std::string_view edgeClass) const { return of(edgeClass).ids; }

std::vector<edgeAssessment> assessUnknownEdges(const std::vector<unknownEdge>& edges, const fallbacksByClass& fallbacks,
                                               std::vector<std::string>& failures) {
  std::vector<edgeAssessment> out;
  out.reserve(edges.size());
  for (const unknownEdge& edge : edges) {
    edgeAssessment a{&edge, &fallbacks.ids(edge.EdgeClass)};
    if (!a.covered()) {
      failures.push_back("unknown selective planner edge lacks declared fallback coverage: " + edge.EdgeID + " (" +
                         edge.EdgeClass + ")");
    }
    out.push_back(a);
  }
  return out;
}

namespace {

// Returns the caller's non-claims merged with the planner's own, sorted and
// each once: the caller's are sorted and unique as admitted, so whether they
// hold the planner's texts already or not, the list is the same. A spent
// input gives its list of texts (the document's own values) to the plan
// instead of a copy of them.
json::List nonClaimList(const input& in, input* spent) {
  std::vector<std::string_view> own(selectiveGatePlanNonClaims().begin(), selectiveGatePlanNonClaims().end());
  if (spent != nullptr) return report::SortedNonClaimValues(own, std::move(spent->NonClaims), true);
  return report::SortedNonClaimValues(own, json::List(in.NonClaims), true);
}

}  // namespace

planDraft draftPlan(const input& in, input* spent) {
  planDraft draft{fallbacksByClass(in.FallbackCoverage), {}, {}};
  std::vector<std::string> failures = in.PreexistingFailures;
  commandAccumulator commands(failures);
  if (spent != nullptr) {
    // The base commands are read for nothing else: a spent input gives them up
    // to the accumulator instead of a copy of them, each block of them freed
    // as it is emptied, so they are not held twice while they move.
    while (!spent->BaseCommands.empty()) {
      commands.add(std::move(spent->BaseCommands.front()));
      spent->BaseCommands.pop_front();
    }
    std::deque<command>().swap(spent->BaseCommands);
  } else {
    for (const command& c : in.BaseCommands) commands.add(c);
  }
  const scanObligation& scan = in.ScanObligation;
  commands.add(command{scan.Command, scan.CommandOwnership, scan.CommandID, scan.Reason, std::nullopt});
  if (in.FullWorkspaceCommand) commands.add(*in.FullWorkspaceCommand);
  for (const command& c : in.PackageCommands) commands.add(c);
  for (command& c : pathTriggeredCommands(in.PathTriggeredCommands, in.ChangedPaths)) commands.add(std::move(c));

  draft.edges = assessUnknownEdges(in.UnknownEdges, draft.covering, failures);
  // Every edge of one class offers the same entries, and adding a command
  // that was added before changes nothing: the first covered edge of each
  // class offers them, so the work follows the entries, not edges times entries.
  std::set<std::string_view> offeredClasses;
  for (const edgeAssessment& a : draft.edges) {
    if (!a.covered() || !offeredClasses.insert(a.Edge->EdgeClass).second) continue;
    for (const fallbackCoverage* f : draft.covering.entries(a.Edge->EdgeClass)) commands.add(f->Command);
  }

  json::List generated = generatedArtifactObligations(in.GeneratedArtifactRules, in.ChangedPaths, failures);
  // Only the rules' paths and commands are read from here on: their compiled
  // patterns go before the commands they add are held.
  if (spent != nullptr) {
    for (generatedArtifactRule& rule : spent->GeneratedArtifactRules) {
      std::vector<pathpattern::Pattern>().swap(rule.SourceOfTruthPatterns);
    }
  }
  // The rules come sorted by path, so the rules of an obligation's path are one
  // range of them. The obligations of one path are neighbours too, and one that
  // repeats an earlier one's reason adds nothing new.
  const std::vector<generatedArtifactRule>& rules = in.GeneratedArtifactRules;
  std::set<std::string_view> offeredReasons;
  for (size_t i = 0; i < generated.size(); ++i) {
    const std::string& path = member(generated[i], "path");
    const std::string& reason = member(generated[i], "reason");
    if (i > 0 && member(generated[i - 1], "path") != path) offeredReasons.clear();
    if (!offeredReasons.insert(reason).second) continue;
    auto [first, last] = std::equal_range(rules.begin(), rules.end(), path, pathOrder{});
    for (auto rule = first; rule != last; ++rule) {
      commands.add(command{rule->Command, std::nullopt, "generated-artifact", "generated_artifact_" + reason, path});
    }
  }

  if (spent != nullptr) {
    std::vector<pathTriggeredCommand>().swap(spent->PathTriggeredCommands);
    std::vector<generatedArtifactRule>().swap(spent->GeneratedArtifactRules);
  }

  const pathpattern::PatternSet proofLikePatterns(in.ProofLikePathPatterns);
  std::vector<std::string> proofLike;
  for (const std::string& path : in.ChangedPaths) {
    if (sortedContains(in.IgnoredProofLikePaths, path)) continue;
    if (proofLikePatterns.MatchesAny(path)) proofLike.push_back(path);
  }
  std::sort(proofLike.begin(), proofLike.end());
  std::set<std::string_view> witnessPaths;
  for (const witnessObligation& w : in.TouchedRequirementWitnesses) witnessPaths.insert(w.Path);

  const bool requirementImpact = in.RequirementImpactTouched || !proofLike.empty();
  if (requirementImpact) {
    commands.add(command{in.RequirementImpactCommand, std::nullopt, "requirement-impact",
                         "changed_requirement_or_proof_surface", std::nullopt});
  }
  for (const witnessObligation& w : in.TouchedRequirementWitnesses) {
    for (const std::string& c : w.Commands) {
      commands.add(command{c, std::nullopt, "requirement-witness", "changed_requirement_witness", w.Path});
    }
  }
  for (const std::string& path : proofLike) {
    if (witnessPaths.count(path) == 0) {
      failures.push_back("proof-like path changed without requirement witness binding: " + path);
    }
  }
  if (!in.DependencyPaths.empty()) {
    commands.add(command{in.DependencyCommand, std::nullopt, "dependency-freshness",
                         "workspace_dependency_surface_changed", std::nullopt});
  }
  if (in.PublicAPITouched) {
    commands.add(
        command{in.PublicAPICommand, std::nullopt, "public-api", "public_api_contract_surface_changed", std::nullopt});
  }

  // The archives are views of the changed paths, which come sorted.
  std::vector<std::string_view> archives;
  {
    const pathpattern::PatternSet archivePatterns(in.ArchiveOrBinaryPathPatterns);
    for (const std::string& path : in.ChangedPaths) {
      if (archivePatterns.MatchesAny(path) && !belowPrivatePrefix(path, in.PrivatePathPrefixes)) {
        archives.push_back(path);
      }
    }
  }
  const std::vector<integrityObligation> integrity = artifactIntegrityObligations(
      in.ArtifactIntegrityPolicies, archives, failures, spent != nullptr ? &spent->ArtifactIntegrityPolicies : nullptr);
  std::vector<std::string_view>().swap(archives);
  for (const integrityObligation& o : integrity) {
    commands.add(command{o.Policy->Command, std::nullopt, "artifact-integrity", o.Policy->Policy, std::string(o.Path)});
  }

  failures = uniqueSorted(std::move(failures));
  const bool failed = !failures.empty();

  json::List skipped;
  auto skip = [&](std::string_view id, std::string_view reason) {
    skipped.push_back(json::Object{{"id", id}, {"reason", reason}});
  };
  if (in.PackageCommands.empty() && !in.FullWorkspaceCommand) skip("package-gates", "no_changed_package_roots");
  if (!requirementImpact) skip("requirement-impact", "no_changed_requirement_or_proof_like_paths");
  if (generated.empty()) skip("generated-artifacts", "no_generated_artifact_source_or_output_changed");
  if (in.DependencyPaths.empty()) skip("dependency-freshness", "no_changed_workspace_dependency_surface");
  if (!in.PublicAPITouched) skip("public-api", "no_public_api_contract_surface_changed");
  if (integrity.empty()) skip("artifact-integrity", "no_changed_archive_or_external_artifact");

  json::List edges;
  edges.reserve(draft.edges.size());
  for (const edgeAssessment& a : draft.edges) {
    edges.push_back(json::Object{{"coverageState", a.covered() ? "covered_by_declared_fallback" : "uncovered"},
                                 {"edgeClass", a.Edge->EdgeClass},
                                 {"edgeId", a.Edge->EdgeID},
                                 {"fallbackCommandIds", json::List{}},
                                 {"path", a.Edge->Path},
                                 {"reason", a.Edge->Reason}});
  }
  json::List fallbackJSON;
  for (const fallbackCoverage& f : in.FallbackCoverage) {
    fallbackJSON.push_back(json::Object{{"command", commandValue(f.Command)},
                                        {"edgeClasses", admit::StringSliceToAny(f.EdgeClasses)},
                                        {"reason", f.Reason}});
  }
  json::List integrityJSON;
  integrityJSON.reserve(integrity.size());
  for (const integrityObligation& o : integrity) {
    integrityJSON.push_back(json::OrderedObject(3)
                                .Add("command", o.Policy->Command)
                                .Add("path", o.Path)
                                .Add("policy", o.Policy->Policy)
                                .Done());
  }
  json::List witnessJSON;
  for (const witnessObligation& w : in.TouchedRequirementWitnesses) {
    witnessJSON.push_back(json::Object{{"commands", admit::StringSliceToAny(w.Commands)},
                                       {"path", w.Path},
                                       {"requirementIds", admit::StringSliceToAny(w.RequirementIDs)}});
  }

  // Members are added one by one, in key order: a braced list holds its
  // members const, so building from one would copy every list of the plan.
  json::Object plan;
  plan.reserve(16);
  plan.emplace("artifactIntegrity", std::move(integrityJSON));
  // The changed paths are read for nothing else now: a spent input gives its
  // texts to the plan's list instead of a copy of them.
  if (spent != nullptr) {
    json::List changedPaths;
    changedPaths.reserve(spent->ChangedPaths.size());
    for (std::string& path : spent->ChangedPaths) changedPaths.emplace_back(std::move(path));
    std::vector<std::string>().swap(spent->ChangedPaths);
    plan.emplace("changedPaths", std::move(changedPaths));
  } else {
    plan.emplace("changedPaths", admit::StringSliceToAny(in.ChangedPaths));
  }
  json::List failureList;
  failureList.reserve(failures.size());
  for (std::string& failure : failures) failureList.emplace_back(std::move(failure));
  std::vector<std::string>().swap(failures);
  plan.emplace("failures", std::move(failureList));
  plan.emplace("fallbackCoverage", std::move(fallbackJSON));
  plan.emplace("generatedArtifacts", std::move(generated));
  plan.emplace("nonClaims", nonClaimList(in, spent));
  plan.emplace("planState", failed ? "fail_closed" : "ok");
  plan.emplace("privatePathExclusions",
               json::Object{{"appliesTo", json::List{"artifact-integrity"}},
                            {"pathPrefixes", admit::StringSliceToAny(in.PrivatePathPrefixes)}});
  plan.emplace("proofLikePaths", admit::StringSliceToAny(proofLike));
  plan.emplace("publicApiContractTouched", in.PublicAPITouched);
  plan.emplace("requiredCommands", commands.take());
  plan.emplace("scanObligation", json::Object{{"command", scan.Command},
                                              {"commandId", scan.CommandID},
                                              {"commandOwnership", scan.CommandOwnership},
                                              {"mode", scan.Mode},
                                              {"reason", scan.Reason},
                                              {"required", true}});
  plan.emplace("schemaVersion", 1);
  plan.emplace("skippedGates", std::move(skipped));
  plan.emplace("touchedRequirementWitnesses", std::move(witnessJSON));
  plan.emplace("unknownEdges", std::move(edges));
  draft.plan = json::Value(std::move(plan));
  return draft;
}

namespace {

// Returns how many bytes the pretty text of an unknown edge record grows by
// when its empty fallbackCommandIds becomes `ids`: the list stands at depth 3
// of the plan, so each element is written after eight blanks.
size_t filledListGrowth(const std::vector<std::string>& ids) {
  int64_t elementBytes = 0;
  for (const std::string& id : ids) elementBytes += 8 + stablejson::QuotedSize(id);
  return static_cast<size_t>(stablejson::PrettyListGrowth(3, true, static_cast<int64_t>(ids.size()), elementBytes));
}

}  // namespace

size_t prettyPlanSize(const planDraft& draft) {
  size_t size = stablejson::MarshalledSize(draft.plan, stablejson::kLayoutPretty);
  // Edges of one class share their list: each list is measured once, however
  // many edges hold it.
  std::map<const std::vector<std::string>*, size_t> holders;
  for (const edgeAssessment& a : draft.edges) ++holders[a.FallbackCommandIDs];
  for (const auto& [ids, count] : holders) size += count * filledListGrowth(*ids);
  return size;
}

json::Value finishPlan(planDraft draft) {
  json::List& edges = draft.plan.Find("unknownEdges")->AsList();
  for (size_t i = 0; i < edges.size(); ++i) {
    const std::vector<std::string>& ids = *draft.edges[i].FallbackCommandIDs;
    if (!ids.empty()) *edges[i].Find("fallbackCommandIds") = admit::StringSliceToAny(ids);
  }
  return std::move(draft.plan);
}

json::Value buildPlan(const input& in) { return finishPlan(draftPlan(in)); }

std::pair<json::Value, int> Build(json::Value raw) {
  input in = admitInputExceptNonClaims(raw);
  // The caller's non-claims keep the document's own values, so their texts are
  // not held twice; the plan is made from the admitted input alone, and the
  // rest of the decoded document goes before the plan is drafted.
  in.NonClaims = takeCallerNonClaims(raw);
  raw = json::Value();
  // The planner's non-claims are merged with the caller's as the plan's list
  // is made (the caller's passed every check of the merge as admitted).
  planDraft draft = draftPlan(in, &in);
  // A plan can be the product of two input lists (every covering fallback id on
  // every edge of its class): its size is known before that product is built,
  // and past the output limit the plan is refused whole.
  if (prettyPlanSize(draft) > maxPlanOutputBytes) errors::Fail("selective gate plan exceeds output byte limit");
  json::Value plan = finishPlan(std::move(draft));
  const json::Value* state = plan.Find("planState");
  return {std::move(plan), state->AsString() == "fail_closed" ? 1 : 0};
}

}  // namespace corvane::selectivegateplan
