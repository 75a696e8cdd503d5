// The selective gate planner: required commands, skipped gates, edge coverage
// and obligations of one admitted planner input.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "internal/command/selectivegateplan/internal.h"
#include "internal/command/selectivegateplan/selectivegateplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::selectivegateplan {
namespace {

std::string commandKey(const command& c) { return CommandKey(c.ID, c.Command, c.SourcePath.value_or("")); }

// Commands by key, in the order each key was first stored. The first record of
// a key fixes its place and its reason.
class commandAccumulator {
 public:
  explicit commandAccumulator(std::vector<std::string>& failures) : failures_(failures) {}

  void add(command c) {
    std::string key = commandKey(c);
    auto it = byKey_.find(key);
    if (it != byKey_.end()) {
      if (it->second.Reason != c.Reason) {
        failures_.push_back("selective gate command reason collision for " + c.ID);
        return;
      }
      if (!c.CommandOwnership) c.CommandOwnership = it->second.CommandOwnership;
      it->second = std::move(c);
      return;
    }
    order_.push_back(key);
    byKey_.emplace(std::move(key), std::move(c));
  }

  json::List values() const {
    json::List out;
    out.reserve(order_.size());
    for (const std::string& key : order_) out.push_back(commandValue(byKey_.at(key)));
    return out;
  }

 private:
  std::vector<std::string>& failures_;
  std::unordered_map<std::string, command, keyedhash::TextHash> byKey_;
  std::vector<std::string> order_;
};

// Returns true when some of the sorted `paths` matches `pattern`. Every path a
// pattern matches begins with its text before the first "*", so only that
// range of the sorted paths is tried.
bool matchesAny(const pathpattern::Pattern& pattern, const std::vector<std::string>& paths) {
  const std::string& text = pattern.String();
  const std::string_view literal = std::string_view(text).substr(0, text.find('*'));
  for (auto it = std::lower_bound(paths.begin(), paths.end(), literal, std::less<>());
       it != paths.end() && std::string_view(*it).substr(0, literal.size()) == literal; ++it) {
    if (pattern.MatchAdmitted(*it)) return true;
  }
  return false;
}

bool anyPatternMatches(const std::vector<pathpattern::Pattern>& patterns, const std::vector<std::string>& paths) {
  for (const pathpattern::Pattern& p : patterns) {
    if (matchesAny(p, paths)) return true;
  }
  return false;
}

bool matchesPath(const std::vector<pathpattern::Pattern>& patterns, const std::string& path) {
  for (const pathpattern::Pattern& p : patterns) {
    if (p.MatchAdmitted(path)) return true;
  }
  return false;
}

bool sortedContains(const std::vector<std::string>& sorted, std::string_view item) {
  return std::binary_search(sorted.begin(), sorted.end(), item, std::less<>());
}

std::vector<command> pathTriggeredCommands(const std::vector<pathTriggeredCommand>& rules,
                                           const std::vector<std::string>& changedPaths) {
  std::vector<std::pair<std::string, command>> fired;
  for (const pathTriggeredCommand& rule : rules) {
    if (anyPatternMatches(rule.PathPatterns, changedPaths)) fired.emplace_back(commandKey(rule.Command), rule.Command);
  }
  // Stable: rules that share a key keep the caller's order.
  std::stable_sort(fired.begin(), fired.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<command> out;
  out.reserve(fired.size());
  for (auto& [key, c] : fired) out.push_back(std::move(c));
  return out;
}

struct generatedObligation {
  std::string Generator;
  std::string Path;
  std::string Reason;
  std::vector<std::string> SourceOfTruth;
};

std::vector<generatedObligation> generatedArtifactObligations(const std::vector<generatedArtifactRule>& rules,
                                                              const std::vector<std::string>& changedPaths,
                                                              std::vector<std::string>& failures) {
  std::vector<generatedObligation> out;
  for (const generatedArtifactRule& rule : rules) {
    const bool source = anyPatternMatches(rule.SourceOfTruthPatterns, changedPaths);
    const bool artifact = sortedContains(changedPaths, rule.Path);
    if (artifact && !source) failures.push_back("changed generated artifact without source change: " + rule.Path);
    if (!source && !artifact) continue;
    generatedObligation g{rule.Generator, rule.Path, source ? "source_changed" : "generated_artifact_changed", {}};
    for (const pathpattern::Pattern& p : rule.SourceOfTruthPatterns) g.SourceOfTruth.push_back(p.String());
    out.push_back(std::move(g));
  }
  return out;
}

struct integrityObligation {
  std::string Command;
  std::string Path;
  std::string Policy;
};

std::vector<integrityObligation> artifactIntegrityObligations(const std::vector<artifactIntegrityPolicy>& policies,
                                                              const std::vector<std::string>& paths,
                                                              std::vector<std::string>& failures) {
  std::vector<integrityObligation> out;
  for (const std::string& path : paths) {
    auto policy = std::find_if(policies.begin(), policies.end(),
                               [&](const artifactIntegrityPolicy& p) { return p.PathPattern.MatchAdmitted(path); });
    if (policy == policies.end()) {
      failures.push_back("changed archive or binary path has no artifact integrity policy: " + path);
      continue;
    }
    out.push_back({policy->Command, path, policy->Policy});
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

std::vector<unknownEdgeAssessment> assessUnknownEdges(const std::vector<unknownEdge>& edges,
                                                      const std::vector<fallbackCoverage>& fallbacks,
                                                      std::vector<std::string>& failures) {
  std::vector<unknownEdgeAssessment> out;
  out.reserve(edges.size());
  for (const unknownEdge& edge : edges) {
    unknownEdgeAssessment a{edge, "uncovered", {}};
    for (const fallbackCoverage& f : fallbacks) {
      if (std::find(f.EdgeClasses.begin(), f.EdgeClasses.end(), edge.EdgeClass) != f.EdgeClasses.end()) {
        a.FallbackCommandIDs.push_back(f.Command.ID);
      }
    }
    std::sort(a.FallbackCommandIDs.begin(), a.FallbackCommandIDs.end());
    if (a.FallbackCommandIDs.empty()) {
      failures.push_back("unknown selective planner edge lacks declared fallback coverage: " + edge.EdgeID + " (" +
                         edge.EdgeClass + ")");
    } else {
      a.CoverageState = "covered_by_declared_fallback";
    }
    out.push_back(std::move(a));
  }
  return out;
}

json::Value buildPlan(const input& in) {
  std::vector<std::string> failures = in.PreexistingFailures;
  commandAccumulator commands(failures);
  for (const command& c : in.BaseCommands) commands.add(c);
  const scanObligation& scan = in.ScanObligation;
  commands.add(command{scan.Command, scan.CommandOwnership, scan.CommandID, scan.Reason, std::nullopt});
  if (in.FullWorkspaceCommand) commands.add(*in.FullWorkspaceCommand);
  for (const command& c : in.PackageCommands) commands.add(c);
  for (command& c : pathTriggeredCommands(in.PathTriggeredCommands, in.ChangedPaths)) commands.add(std::move(c));

  const std::vector<unknownEdgeAssessment> assessments =
      assessUnknownEdges(in.UnknownEdges, in.FallbackCoverage, failures);
  for (const unknownEdgeAssessment& a : assessments) {
    if (a.CoverageState != "covered_by_declared_fallback") continue;
    for (const fallbackCoverage& f : in.FallbackCoverage) {
      if (std::binary_search(a.FallbackCommandIDs.begin(), a.FallbackCommandIDs.end(), f.Command.ID)) {
        commands.add(f.Command);
      }
    }
  }

  const std::vector<generatedObligation> generated =
      generatedArtifactObligations(in.GeneratedArtifactRules, in.ChangedPaths, failures);
  for (const generatedObligation& g : generated) {
    for (const generatedArtifactRule& rule : in.GeneratedArtifactRules) {
      if (rule.Path != g.Path) continue;
      commands.add(command{rule.Command, std::nullopt, "generated-artifact", "generated_artifact_" + g.Reason, g.Path});
    }
  }

  std::vector<std::string> proofLike;
  for (const std::string& path : in.ChangedPaths) {
    if (sortedContains(in.IgnoredProofLikePaths, path)) continue;
    if (matchesPath(in.ProofLikePathPatterns, path)) proofLike.push_back(path);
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

  std::vector<std::string> archives;
  for (const std::string& path : in.ChangedPaths) {
    if (!matchesPath(in.ArchiveOrBinaryPathPatterns, path)) continue;
    const bool isPrivate =
        std::any_of(in.PrivatePathPrefixes.begin(), in.PrivatePathPrefixes.end(),
                    [&](const std::string& prefix) { return path.compare(0, prefix.size(), prefix) == 0; });
    if (!isPrivate) archives.push_back(path);
  }
  std::sort(archives.begin(), archives.end());
  const std::vector<integrityObligation> integrity =
      artifactIntegrityObligations(in.ArtifactIntegrityPolicies, archives, failures);
  for (const integrityObligation& o : integrity) {
    commands.add(command{o.Command, std::nullopt, "artifact-integrity", o.Policy, o.Path});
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
  for (const unknownEdgeAssessment& a : assessments) {
    edges.push_back(json::Object{{"coverageState", a.CoverageState},
                                 {"edgeClass", a.Edge.EdgeClass},
                                 {"edgeId", a.Edge.EdgeID},
                                 {"fallbackCommandIds", admit::StringSliceToAny(a.FallbackCommandIDs)},
                                 {"path", a.Edge.Path},
                                 {"reason", a.Edge.Reason}});
  }
  json::List fallbackJSON;
  for (const fallbackCoverage& f : in.FallbackCoverage) {
    fallbackJSON.push_back(json::Object{{"command", commandValue(f.Command)},
                                        {"edgeClasses", admit::StringSliceToAny(f.EdgeClasses)},
                                        {"reason", f.Reason}});
  }
  json::List generatedJSON;
  for (const generatedObligation& g : generated) {
    generatedJSON.push_back(json::Object{{"generator", g.Generator},
                                         {"path", g.Path},
                                         {"reason", g.Reason},
                                         {"sourceOfTruth", admit::StringSliceToAny(g.SourceOfTruth)}});
  }
  json::List integrityJSON;
  for (const integrityObligation& o : integrity) {
    integrityJSON.push_back(json::Object{{"command", o.Command}, {"path", o.Path}, {"policy", o.Policy}});
  }
  json::List witnessJSON;
  for (const witnessObligation& w : in.TouchedRequirementWitnesses) {
    witnessJSON.push_back(json::Object{{"commands", admit::StringSliceToAny(w.Commands)},
                                       {"path", w.Path},
                                       {"requirementIds", admit::StringSliceToAny(w.RequirementIDs)}});
  }

  return json::Object{
      {"artifactIntegrity", std::move(integrityJSON)},
      {"changedPaths", admit::StringSliceToAny(in.ChangedPaths)},
      {"failures", admit::StringSliceToAny(failures)},
      {"fallbackCoverage", std::move(fallbackJSON)},
      {"generatedArtifacts", std::move(generatedJSON)},
      {"nonClaims", admit::StringSliceToAny(in.NonClaims)},
      {"planState", failed ? "fail_closed" : "ok"},
      {"privatePathExclusions", json::Object{{"appliesTo", json::List{"artifact-integrity"}},
                                             {"pathPrefixes", admit::StringSliceToAny(in.PrivatePathPrefixes)}}},
      {"proofLikePaths", admit::StringSliceToAny(proofLike)},
      {"publicApiContractTouched", in.PublicAPITouched},
      {"requiredCommands", commands.values()},
      {"scanObligation", json::Object{{"command", scan.Command},
                                      {"commandId", scan.CommandID},
                                      {"commandOwnership", scan.CommandOwnership},
                                      {"mode", scan.Mode},
                                      {"reason", scan.Reason},
                                      {"required", true}}},
      {"schemaVersion", 1},
      {"skippedGates", std::move(skipped)},
      {"touchedRequirementWitnesses", std::move(witnessJSON)},
      {"unknownEdges", std::move(edges)}};
}

std::pair<json::Value, int> Build(const json::Value& raw) {
  json::Value plan = buildPlan(admitInput(raw));
  const json::Value* state = plan.Find("planState");
  return {std::move(plan), state->AsString() == "fail_closed" ? 1 : 0};
}

}  // namespace corvane::selectivegateplan
