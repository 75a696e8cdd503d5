// Composition of the impact input from an admitted compose request.
#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>

#include "internal/command/impact/impact.h"
#include "internal/command/requirementimpactinput/internal.h"
#include "internal/command/requirementimpactinput/requirementimpactinput.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementimpactinput {
namespace {

namespace cpc = compactproofcontract;

std::vector<std::string> uniqueSorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

template <typename M>
std::vector<std::string> unionKeys(const M& left, const M& right) {
  std::vector<std::string> out;
  out.reserve(left.size() + right.size());
  for (const auto& [k, v] : left) out.push_back(k);
  for (const auto& [k, v] : right) out.push_back(k);
  return uniqueSorted(std::move(out));
}

bool isActiveBlocking(const requirementRef& r) { return r.ActiveBlocking; }

// Returns the fingerprint of the requirement that `ref` names in `sources`.
std::string fingerprintAt(const std::vector<requirementsourceadmission::Source>& sources, const requirementRef& ref) {
  return requirementFingerprint(sources[ref.Source].RequirementAt(ref.Index));
}

bool sortedContains(const std::vector<std::string>& sorted, std::string_view item) {
  return std::binary_search(sorted.begin(), sorted.end(), item, std::less<>());
}

// The admitted paths move into the built document, which the set drops once it
// has admitted them: the paths are held twice only while they are admitted.
// Members are placed one by one, as a braced list would copy the lists it holds.
std::vector<std::string> changedPathSourceValues(std::vector<changedpathset::SourceInput>&& admitted) {
  json::List sources;
  sources.reserve(admitted.size());
  for (changedpathset::SourceInput& s : admitted) {
    json::Object source;
    source.emplace("paths", admit::StringSliceToAny(std::move(s.Paths)));
    source.emplace("sourceId", std::move(s.SourceID));
    sources.emplace_back(std::move(source));
  }
  std::vector<changedpathset::SourceInput>().swap(admitted);
  json::Object doc;
  doc.emplace("nonClaims",
              json::List{"Requirement impact input composition uses changed-path admission as route input only."});
  doc.emplace("preexistingFailures", json::List{});
  doc.emplace("reportId", "tessal.requirement-impact-input.changed-path-set");
  doc.emplace("schemaVersion", json::Value::Number("1"));
  doc.emplace("sources", std::move(sources));
  changedpathset::Result set = changedpathset::Build(json::Value(std::move(doc)));
  if (set.ExitCode != 0) errors::Fail("requirement impact input compose requires passed changed-path source admission");
  return set.ChangedPaths.Strings();
}

json::Value coverageRouteValue(const cpc::WitnessRoute& r) {
  return json::Object{{"bindingRecordId", r.BindingRecordID},
                      {"resolutionOrderIndex", r.ResolutionOrder},
                      {"role", r.Role},
                      {"selector", r.Selector},
                      {"witnessRouteId", r.RouteID}};
}

json::Value catalogEntry(const bindingRecord& record) {
  const cpc::Binding& b = *record.Binding;
  return json::Object{{"bindingRecordId", b.RecordID()},
                      {"blockingStatus", b.BlockingStatus()},
                      {"commands", admit::StringSliceToAny(b.DeclaredVerifyCommands())},
                      {"declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID()},
                      {"declaredWitnessRoutes", declaredWitnessRouteValues(b.WitnessRoutes())},
                      {"preconditioned", record.Preconditioned},
                      {"requirementId", b.RequirementID()},
                      {"requiredEnvironmentClasses", admit::StringSliceToAny(b.DeclaredEnvironmentClasses())},
                      {"scenarioId", b.ScenarioID()},
                      {"surfaceId", b.SurfaceID()}};
}

json::Value coverageValue(const coveragePath& c) {
  json::List routes;
  routes.reserve(c.Routes.size());
  for (const witnessRouteRef& r : c.Routes) routes.push_back(coverageRouteValue(r.Binding->WitnessRoutes()[r.Index]));
  json::Object value;
  value.emplace("path", c.Path);
  value.emplace("routes", std::move(routes));
  return value;
}

std::string_view selectorPath(std::string_view selector) { return selector.substr(0, selector.find("::")); }

}  // namespace

composed compose(input& in) {
  composed out;
  std::vector<std::string> changedPaths = changedPathSourceValues(std::move(in.ChangedPathSources));
  std::vector<std::string> failures = std::move(in.PreexistingFailures);

  const generatedArtifactPolicy& policy = in.GeneratedArtifactPolicy;
  if (policy.State != "complete") failures.push_back("generated artifact policy is not complete: " + policy.State);
  for (const std::string& path : policy.UncoveredGeneratedPaths) {
    failures.push_back("uncovered generated artifact path: " + path);
  }

  bindingIndexes& current = out.Current;
  current = impactBindings(in.LocalEnvironmentClasses, in.CurrentCompactProofContract,
                           in.CurrentCompactProofContract.Bindings());
  bindingIndexes base;
  if (in.BaseCompactProofContract) {
    // Bindings the change leaves alone keep the fingerprint computed for the
    // current contract.
    base = impactBindings(in.LocalEnvironmentClasses, *in.BaseCompactProofContract,
                          in.BaseCompactProofContract->Bindings(), &current);
  }

  const std::vector<const bindingRecord*>& byRequirement = current.ByRequirement;
  for (size_t i = 0; i < byRequirement.size(); ++i) {
    const std::string& requirementID = byRequirement[i]->Binding->RequirementID();
    if (i > 0 && byRequirement[i - 1]->Binding->RequirementID() == requirementID) continue;
    if (in.CurrentRequirements.count(requirementID) == 0) {
      failures.push_back("current compact proof binding references unknown current requirement: " + requirementID);
    }
  }
  for (const auto& [id, requirement] : in.CurrentRequirements) {
    if (isActiveBlocking(requirement) && current.OfRequirement(id).empty()) {
      failures.push_back("current active blocking requirement has no current proof binding: " + id);
    }
  }

  // Changed requirements: removed, new, or with another fingerprint; kept only
  // while active blocking and bound.
  std::vector<std::string> changedRequirements;
  for (const std::string& id : unionKeys(in.BaseRequirements, in.CurrentRequirements)) {
    auto b = in.BaseRequirements.find(id);
    auto c = in.CurrentRequirements.find(id);
    bool candidate = false;
    if (c == in.CurrentRequirements.end()) {
      failures.push_back("removed requirement record: " + id);
      continue;
    }
    candidate = b == in.BaseRequirements.end() ||
                fingerprintAt(in.BaseSources, b->second) != fingerprintAt(in.CurrentSources, c->second);
    if (candidate && isActiveBlocking(c->second) && !current.OfRequirement(id).empty()) {
      changedRequirements.push_back(id);
    }
  }

  std::vector<std::string> changedBindings;
  if (in.BaseCompactProofContract &&
      bindingSetFingerprint(base.ByIdentity) != bindingSetFingerprint(current.ByIdentity)) {
    bool evidence = false;
    for (const std::string& p : in.ProofBindingSourcePaths) evidence = evidence || sortedContains(changedPaths, p);
    if (!evidence) {
      failures.push_back("proof binding payload changed without changed proof-binding source path evidence");
    } else {
      // Both lists ascend by record id: they are merged.
      const std::vector<bindingRecord>& was = base.ByIdentity;
      const std::vector<bindingRecord>& is = current.ByIdentity;
      for (size_t i = 0, j = 0; i < was.size() || j < is.size();) {
        const bindingRecord* b = i < was.size() && (j == is.size() || was[i].ID() <= is[j].ID()) ? &was[i] : nullptr;
        const bindingRecord* c = j < is.size() && (i == was.size() || is[j].ID() <= was[i].ID()) ? &is[j] : nullptr;
        i += b != nullptr;
        j += c != nullptr;
        if (c != nullptr) {
          if (b == nullptr || !(b->Fingerprint == c->Fingerprint)) changedBindings.push_back(c->ID());
          continue;
        }
        auto r = in.CurrentRequirements.find(b->Binding->RequirementID());
        if (r != in.CurrentRequirements.end() && isActiveBlocking(r->second)) {
          failures.push_back("removed proof binding for active blocking requirement: " + b->Binding->RequirementID());
        }
      }
    }
  }

  // Witness routes whose selector lies in a changed file, by path and route id.
  // Each is kept as its binding and place among the binding's routes, and
  // made again where it is checked and written; the path and route id are
  // views of the contract's texts (a map keyed by copies of them held two
  // nodes and two texts for each route). A route id is a digest of its record
  // id, role and selector, and admission refuses a collision, so no two routes
  // of different records share one.
  struct changedRoute {
    std::string_view Path;
    std::string_view RouteID;
    witnessRouteRef Ref;
  };
  std::vector<changedRoute> changedRoutes;
  for (const bindingRecord& record : current.ByIdentity) {
    const cpc::Binding& b = *record.Binding;
    // In the order of Binding::WitnessRoutes.
    const std::pair<const cpc::Witness*, const std::string*> witnesses[] = {
        {&b.FalsificationWitness(), &b.FalsificationWitnessRouteID()},
        {&b.PositiveWitness(), &b.PositiveWitnessRouteID()}};
    for (size_t k = 0; k < std::size(witnesses); ++k) {
      const std::string_view path = selectorPath(witnesses[k].first->Selector());
      if (sortedContains(changedPaths, path)) changedRoutes.push_back({path, *witnesses[k].second, {&b, k}});
    }
  }
  std::sort(changedRoutes.begin(), changedRoutes.end(), [](const changedRoute& a, const changedRoute& b) {
    return std::tie(a.Path, a.RouteID) < std::tie(b.Path, b.RouteID);
  });
  // Views of the contract's record ids and of changedBindings, which outlive it.
  std::vector<std::string_view> impacted;
  impacted.reserve(changedRoutes.size());
  for (size_t i = 0; i < changedRoutes.size(); ++i) {
    const changedRoute& r = changedRoutes[i];
    if (i == 0 || changedRoutes[i - 1].Path != r.Path) out.Coverage.emplace_back().Path = std::string(r.Path);
    if (i > 0 && changedRoutes[i - 1].Path == r.Path && changedRoutes[i - 1].RouteID == r.RouteID) continue;
    out.Coverage.back().Routes.push_back(r.Ref);
    impacted.push_back(r.Ref.Binding->RecordID());
  }
  std::vector<changedRoute>().swap(changedRoutes);

  // Admission took each pattern as a repository path and keeps the list
  // sorted. A pattern without "*" names a path and everything below it: those
  // stay in the sorted list and are looked up by each changed path and its
  // leading directories, so that only the globs are compiled into a set (a set
  // files each such name in a directory tree, near 140 bytes a pattern with its
  // compiled form: a list of a million short names peaked at 32 times its input).
  std::vector<std::string>& names = in.ProofLikePolicy.ProofLikePathPatterns;
  std::vector<std::string> globs;
  size_t kept = 0;
  for (std::string& p : names) {
    if (p.find('*') != std::string::npos) {
      globs.push_back(std::move(p));
    } else {
      if (&names[kept] != &p) names[kept] = std::move(p);
      ++kept;
    }
  }
  names.resize(kept);
  std::vector<pathpattern::Pattern> compiled = pathpattern::CompileAllAdmitted(globs);
  // The compiled patterns hold their texts.
  std::vector<std::string>().swap(globs);
  const pathpattern::PatternSet patterns(std::move(compiled));
  const auto namedOrBelowName = [&](std::string_view path) {
    for (size_t end = path.find('/'); end != std::string_view::npos; end = path.find('/', end + 1)) {
      if (sortedContains(names, path.substr(0, end))) return true;
    }
    return sortedContains(names, path);
  };
  std::vector<std::string> proofLike;
  for (const std::string& path : changedPaths) {
    // Admission keeps the ignored paths sorted.
    if (sortedContains(in.ProofLikePolicy.IgnoredProofLikePaths, path)) continue;
    if (namedOrBelowName(path) || patterns.MatchesAny(path)) proofLike.push_back(path);
  }
  std::vector<std::string>().swap(names);

  for (const std::string& id : changedRequirements) {
    for (const bindingRecord* r : current.OfRequirement(id)) impacted.push_back(r->ID());
  }
  impacted.insert(impacted.end(), changedBindings.begin(), changedBindings.end());
  std::sort(impacted.begin(), impacted.end());
  impacted.erase(std::unique(impacted.begin(), impacted.end()), impacted.end());
  std::vector<const bindingRecord*>& catalog = out.Catalog;
  for (std::string_view id : impacted) {
    const bindingRecord* record = current.Find(id);
    if (record == nullptr) {
      failures.push_back("impacted binding has no current proof route declaration: " + std::string(id));
      continue;
    }
    catalog.push_back(record);
  }

  // The non-claims of the request and of its policy, sorted and unique: both
  // lists are sorted, so they are merged, the request's values moved into the
  // list rather than made again (a value made anew for each took as much
  // memory again as the request's list).
  json::List& requestClaims = in.NonClaims;
  std::vector<std::string>& policyClaims = in.ProofLikePolicy.NonClaims;
  json::List nonClaimList;
  nonClaimList.reserve(requestClaims.size() + policyClaims.size());
  const auto keep = [&](json::Value text) {
    if (!nonClaimList.empty() && nonClaimList[nonClaimList.size() - 1].AsString() == text.AsString()) return;
    nonClaimList.push_back(std::move(text));
  };
  for (size_t i = 0, j = 0; i < requestClaims.size() || j < policyClaims.size();) {
    if (j == policyClaims.size() || (i < requestClaims.size() && requestClaims[i].AsString() <= policyClaims[j])) {
      keep(std::move(requestClaims[i++]));
    } else {
      keep(json::Value(std::move(policyClaims[j++])));
    }
  }
  json::List().swap(requestClaims);
  json::List rules;
  rules.reserve(in.GeneratedArtifactRules.size());
  for (generatedArtifactRule& r : in.GeneratedArtifactRules) {
    json::Object rule;
    rule.emplace("generatedPath", std::move(r.GeneratedPath));
    rule.emplace("sourcePathPatterns", admit::StringSliceToAny(std::move(r.SourcePathPatterns)));
    rules.emplace_back(std::move(rule));
  }

  // The lists are moved into the document member by member, in key order: a
  // braced list would copy every list it holds.
  json::Object& doc = out.Members;
  doc.emplace("baseCommit", std::move(in.BaseCommit));
  doc.emplace("baseRef", std::move(in.BaseRef));
  doc.emplace("changedBindingRecordIds", admit::StringSliceToAny(uniqueSorted(std::move(changedBindings))));
  doc.emplace("changedPaths", admit::StringSliceToAny(std::move(changedPaths)));
  doc.emplace("changedRequirementIds", admit::StringSliceToAny(uniqueSorted(std::move(changedRequirements))));
  doc.emplace("generatedArtifactRules", std::move(rules));
  doc.emplace("headCommit", in.HeadCommit ? json::Value(std::move(*in.HeadCommit)) : json::Value(nullptr));
  doc.emplace("headRef", std::move(in.HeadRef));
  doc.emplace("ignoredProofLikePaths", admit::StringSliceToAny(std::move(in.ProofLikePolicy.IgnoredProofLikePaths)));
  doc.emplace("nonClaims", std::move(nonClaimList));
  doc.emplace("preexistingFailures", admit::StringSliceToAny(uniqueSorted(std::move(failures))));
  doc.emplace("proofLikePaths", admit::StringSliceToAny(uniqueSorted(std::move(proofLike))));
  doc.emplace("schemaVersion", json::Value::Number("2"));
  if (in.UnboundProofChangeRationale) {
    doc.emplace("unboundProofChangeRationale", std::move(*in.UnboundProofChangeRationale));
  }
  // Only the current contract is read from here on, by the catalog records.
  in.BaseCompactProofContract.reset();
  requirementMap().swap(in.BaseRequirements);
  requirementMap().swap(in.CurrentRequirements);
  std::vector<requirementsourceadmission::Source>().swap(in.BaseSources);
  std::vector<requirementsourceadmission::Source>().swap(in.CurrentSources);
  return out;
}

// The request is owned here so that it can go as soon as it is admitted, and the
// admitted request once the document is composed: the impact admission then
// runs beside the composed document alone. With the moves above, 33 MB of
// changed paths peak at 165 MB (383 MB when each step copied them).
std::pair<json::Value, int> Build(json::Value raw) {
  json::Value doc;
  {
    input in = admitInput(raw);
    raw = nullptr;
    composed parts = compose(in);
    json::List coverage;
    coverage.reserve(parts.Coverage.size());
    for (const coveragePath& c : parts.Coverage) coverage.push_back(coverageValue(c));
    parts.Members.emplace("changedWitnessPathCoverage", std::move(coverage));
    json::List catalog;
    catalog.reserve(parts.Catalog.size());
    for (const bindingRecord* r : parts.Catalog) catalog.push_back(catalogEntry(*r));
    parts.Members.emplace("obligationCatalog", std::move(catalog));
    doc = std::move(parts.Members);
  }
  impact::Check(doc);  // only its refusal matters, not its report
  return {std::move(doc), 0};
}

// The catalog (a record of two declared routes for each impacted binding, ten
// times the request it comes from when every binding is impacted) and the
// witness coverage are never values: the check and the writer each make their
// records (a coverage route at a time) from the admitted contract, and every
// other member goes once written.
void Write(json::Value raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  input in = admitInput(raw);
  raw = nullptr;
  composed parts = compose(in);
  const auto route = [&](size_t i, size_t j) {
    const witnessRouteRef& r = parts.Coverage[i].Routes[j];
    return coverageRouteValue(r.Binding->WitnessRoutes()[r.Index]);
  };
  const impact::ComposedCoverage coverage{parts.Coverage.size(), [&](size_t i) { return parts.Coverage[i].Path; },
                                          [&](size_t i) { return parts.Coverage[i].Routes.size(); }, route};
  impact::CheckComposed(parts.Members, coverage, parts.Catalog.size(),
                        [&](size_t i) { return catalogEntry(*parts.Catalog[i]); });
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  // The two lists made on demand, at their places in key order.
  const auto writeCoverage = [&] {
    e.Key("changedWitnessPathCoverage");
    e.BeginList();
    for (size_t i = 0; i < parts.Coverage.size(); ++i) {
      e.BeginObject();
      e.Key("path");
      e.Text(parts.Coverage[i].Path);
      e.Key("routes");
      e.BeginList();
      for (size_t j = 0; j < parts.Coverage[i].Routes.size(); ++j) e.Value(route(i, j));
      e.EndList();
      e.EndObject();
    }
    e.EndList();
  };
  const auto writeCatalog = [&] {
    e.Key("obligationCatalog");
    e.BeginList();
    for (const bindingRecord* r : parts.Catalog) e.Value(catalogEntry(*r));
    e.EndList();
  };
  struct made {
    std::string_view Key;
    std::function<void()> Write;
  };
  const made lists[] = {{"changedWitnessPathCoverage", writeCoverage}, {"obligationCatalog", writeCatalog}};
  size_t next = 0;
  e.BeginObject();
  for (auto& [key, value] : parts.Members) {
    for (; next < std::size(lists) && lists[next].Key < std::string_view(key); ++next) lists[next].Write();
    e.Key(key);
    e.Value(value);
    value = json::Value();
  }
  for (; next < std::size(lists); ++next) lists[next].Write();
  e.EndObject();
  e.Finish();
}

}  // namespace corvane::requirementimpactinput
