// Classification of an admitted impact input into the impact report.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "internal/command/impact/impact.h"
#include "internal/command/impact/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::impact {
namespace {

bool sortedContains(const std::vector<std::string>& sorted, std::string_view item) {
  return std::binary_search(sorted.begin(), sorted.end(), item, std::less<>());
}

// Each list is moved in once: an initializer list would copy it, and a route's
// lists may hold millions of texts.
json::Value declaredWitnessRouteValue(const declaredWitnessRoute& r) {
  return json::OrderedObject(7)
      .Add("bindingRecordId", r.BindingRecordID)
      .Add("environmentClasses", admit::StringSliceToAny(r.EnvironmentClasses))
      .Add("resolutionOrderIndex", r.ResolutionOrderIndex)
      .Add("role", r.Role)
      .Add("selector", r.Selector)
      .Add("verifyCommands", admit::StringSliceToAny(r.VerifyCommands))
      .Add("witnessRouteId", r.WitnessRouteID)
      .Done();
}

json::Value witnessRouteValue(const witnessRoute& r) {
  return json::Object{{"bindingRecordId", r.BindingRecordID},
                      {"resolutionOrderIndex", r.ResolutionOrderIndex},
                      {"role", r.Role},
                      {"selector", r.Selector},
                      {"witnessRouteId", r.WitnessRouteID}};
}

// A failure as two parts, which it is the concatenation of.
struct failureParts {
  std::string_view Head;
  std::string_view Tail;
};

// Compares the concatenations of a's and b's parts bytewise, as std::string
// does, without making either.
int compareFailures(const failureParts& a, const failureParts& b) {
  std::string_view ap = a.Head, bp = b.Head;
  bool aTail = false, bTail = false;
  while (true) {
    if (ap.empty() && !aTail) {
      ap = a.Tail;
      aTail = true;
      continue;
    }
    if (bp.empty() && !bTail) {
      bp = b.Tail;
      bTail = true;
      continue;
    }
    if (ap.empty() || bp.empty()) return ap.empty() ? (bp.empty() ? 0 : -1) : 1;
    const size_t n = std::min(ap.size(), bp.size());
    if (const int c = std::char_traits<char>::compare(ap.data(), bp.data(), n); c != 0) return c;
    ap.remove_prefix(n);
    bp.remove_prefix(n);
  }
}

// Failures that share their opening text: the prefix followed by each id, the
// ids ascending.
struct failureRun {
  std::string_view Prefix;
  std::vector<std::string_view> IDs{};
  // Or, where From is set, the ids are (*From)[Picked[0]], ...: a run that
  // picks from an admitted list of millions holds an index per id, a quarter
  // of a view.
  const std::vector<std::string_view>* From = nullptr;
  std::vector<uint32_t> Picked{};

  size_t size() const { return From != nullptr ? Picked.size() : IDs.size(); }
  std::string_view operator[](size_t i) const { return From != nullptr ? (*From)[Picked[i]] : IDs[i]; }
};

// The report's failures: the texts and the runs, sorted together and each
// once. A run names an id of the input per failure, which can be millions:
// a text held for each was many times the input.
struct failureSet {
  std::vector<std::string> Texts;  // sorted
  std::vector<failureRun> Runs;

  bool empty() const {
    return Texts.empty() && std::all_of(Runs.begin(), Runs.end(), [](const failureRun& r) { return r.size() == 0; });
  }

  // Calls `visit` with each failure in order, each once: a merge of the texts
  // and the runs.
  template <typename Visit>
  void forEach(const Visit& visit) const {
    std::vector<size_t> next(1 + Runs.size(), 0);
    const auto at = [&](size_t source) -> std::optional<failureParts> {
      if (source == 0) {
        if (next[0] >= Texts.size()) return std::nullopt;
        return failureParts{Texts[next[0]], {}};
      }
      const failureRun& run = Runs[source - 1];
      if (next[source] >= run.size()) return std::nullopt;
      return failureParts{run.Prefix, run[next[source]]};
    };
    std::optional<failureParts> last;
    while (true) {
      std::optional<failureParts> least;
      size_t from = 0;
      for (size_t source = 0; source < next.size(); ++source) {
        const std::optional<failureParts> text = at(source);
        if (text && (!least || compareFailures(*text, *least) < 0)) {
          least = text;
          from = source;
        }
      }
      if (!least) return;
      ++next[from];
      if (last && compareFailures(*last, *least) == 0) continue;
      visit(*least);
      last = least;
    }
  }
};

}  // namespace

// The patterns of the rules whose mirror changed meet the changed paths in
// sets of at most `patternsPerSet` distinct texts (or as many as there are
// changed paths, where those are more): each distinct text of a set is
// compiled once, and the cost follows the patterns and the paths, not rules
// times paths. A set of bounded size keeps a rule list of millions of patterns
// from holding every compiled pattern and its filing at once; a path list as
// long needs as few sets as a single one would.
std::vector<std::string> generatedMirrorFailures(const std::vector<generatedArtifactRule>& rules,
                                                 const std::vector<std::string>& changedPaths, size_t patternsPerSet) {
  const size_t perSet = std::max(patternsPerSet, changedPaths.size());
  std::vector<const generatedArtifactRule*> checked;
  for (const generatedArtifactRule& rule : rules) {
    if (sortedContains(changedPaths, rule.GeneratedPath)) checked.push_back(&rule);
  }
  std::vector<bool> sourceChanged(checked.size(), false);
  std::vector<std::pair<size_t, size_t>> owners;  // (checked rule, place in the set) of the set being filled
  std::unordered_map<std::string_view, size_t, keyedhash::TextHash, std::equal_to<>> slots;
  std::vector<pathpattern::Pattern> patterns;
  size_t setsMatched = 0;
  auto matchSet = [&] {
    ++setsMatched;
    const std::vector<bool> matched = pathpattern::PatternSet(std::move(patterns)).MatchedByAny(changedPaths);
    for (const auto& [rule, slot] : owners) {
      if (matched[slot]) sourceChanged[rule] = true;
    }
    owners.clear();
    slots.clear();
    patterns = {};
  };
  for (size_t i = 0; i < checked.size(); ++i) {
    for (const std::string_view text : checked[i]->SourcePathPatterns) {
      auto [slot, added] = slots.try_emplace(text, patterns.size());
      // Admission has already refused a pattern that is not a safe path.
      if (added) patterns.push_back(pathpattern::Compile(text, "proof impact generated artifact source"));
      owners.emplace_back(i, slot->second);
      if (patterns.size() >= perSet) matchSet();
    }
  }
  if (!patterns.empty() || setsMatched == 0) matchSet();
  std::vector<std::string> failures;
  for (size_t i = 0; i < checked.size(); ++i) {
    if (!sourceChanged[i]) {
      failures.push_back("changed generated mirror without source change: " + checked[i]->GeneratedPath);
    }
  }
  std::sort(failures.begin(), failures.end());
  return failures;
}

namespace {

// One changed obligation: its catalogue entry and why it changed.
struct changedObligation {
  const obligationBase* Base;
  const std::set<std::string_view>* Reasons;
  const std::map<std::string_view, const witnessRoute*>* Routes;  // null for none
};

// What the report says beyond the admitted input, worked out before it is
// emitted. Its views are of the admitted input.
struct classified {
  failureSet Failures;
  std::vector<changedObligation> Obligations;
  std::set<std::string_view> ChangedWitnessPaths;  // the coverage's paths that changed
  size_t UnboundCount = 0;                         // what forEachUnbound visits
  std::map<std::string_view, std::set<std::string_view>> Reasons;
  std::map<std::string_view, std::map<std::string_view, const witnessRoute*>> ChangedRoutes;
  int ExitCode = 0;
};

// Calls `visit` with each proof-like path of no changed witness file that is
// not ignored, ascending: walked again where it is needed rather than held, as
// the paths can be millions.
template <typename Visit>
void forEachUnbound(const input& in, const classified& c, const Visit& visit) {
  for (const std::string_view path : in.ProofLikePaths) {
    if (c.ChangedWitnessPaths.count(path) != 0 || sortedContains(in.IgnoredProofLikePaths, path)) continue;
    visit(path);
  }
}

classified classify(const input& in) {
  classified c;
  std::vector<std::string>& failures = c.Failures.Texts;
  failures = in.PreexistingFailures;

  std::map<std::string_view, const obligationBase*> catalog;
  std::map<std::string_view, std::vector<std::string_view>> byRequirement;
  for (const obligationBase& b : in.ObligationCatalog) {
    catalog.emplace(b.BindingRecordID, &b);
    byRequirement[b.RequirementID].push_back(b.BindingRecordID);
  }

  std::map<std::string_view, std::set<std::string_view>>& reasons = c.Reasons;
  // The ids ascend, so the run's failures do. Room for both runs first: the
  // first is filled through a reference.
  c.Failures.Runs.reserve(2);
  failureRun& unknownRequirements =
      c.Failures.Runs.emplace_back(failureRun{.Prefix = "changed requirement has no obligation catalog binding: "});
  unknownRequirements.From = &in.ChangedRequirementIDs;
  unknownRequirements.Picked.reserve(in.ChangedRequirementIDs.size());
  for (size_t i = 0; i < in.ChangedRequirementIDs.size(); ++i) {
    const std::string_view id = in.ChangedRequirementIDs[i];
    auto it = byRequirement.find(id);
    if (it == byRequirement.end()) {
      unknownRequirements.Picked.push_back(static_cast<uint32_t>(i));
      continue;
    }
    for (std::string_view binding : it->second) reasons[binding].insert("requirement_changed");
  }
  for (const std::string& id : in.ChangedBindingRecordIDs) reasons[id].insert("proof_binding_changed");

  std::set<std::string_view>& changedWitnessPaths = c.ChangedWitnessPaths;
  for (const witnessCoverage& wc : in.ChangedWitnessPathCoverage) {
    if (!sortedContains(in.ChangedPaths, wc.Path)) continue;
    changedWitnessPaths.insert(wc.Path);
    for (const witnessRoute& r : wc.Routes) {
      reasons[r.BindingRecordID].insert("proof_witness_changed");
      c.ChangedRoutes[r.BindingRecordID].emplace(r.WitnessRouteID, &r);
    }
  }

  // The map's ids ascend, so the run's failures do.
  failureRun& unknownRecords =
      c.Failures.Runs.emplace_back(failureRun{.Prefix = "changed proof record has no obligation catalog entry: "});
  for (const auto& [id, why] : reasons) {
    auto it = catalog.find(id);
    if (it == catalog.end()) {
      unknownRecords.IDs.push_back(id);
      continue;
    }
    auto cr = c.ChangedRoutes.find(id);
    c.Obligations.push_back({it->second, &why, cr == c.ChangedRoutes.end() ? nullptr : &cr->second});
  }

  size_t unboundBytes = 0;
  forEachUnbound(in, c, [&](std::string_view path) {
    ++c.UnboundCount;
    unboundBytes += path.size();
  });
  if (c.UnboundCount > 0 && in.UnboundProofChangeRationale.empty()) {
    // The one failure that lists every unbound path, made in place at its
    // exact size: joined first and then copied, it was held twice over.
    constexpr std::string_view head = "proof changes without parent record need a rationale: ";
    std::string& text = failures.emplace_back();
    text.reserve(head.size() + unboundBytes + 2 * (c.UnboundCount - 1));
    text.append(head);
    bool first = true;
    forEachUnbound(in, c, [&](std::string_view path) {
      if (!first) text.append(", ");
      first = false;
      text.append(path);
    });
  }
  for (std::string& f : generatedMirrorFailures(in.GeneratedArtifactRules, in.ChangedPaths)) {
    failures.push_back(std::move(f));
  }
  std::sort(failures.begin(), failures.end());
  c.ExitCode = c.Failures.empty() ? 0 : 1;
  return c;
}

json::Value obligationValue(const changedObligation& o) {
  const obligationBase& b = *o.Base;
  json::List declared, routes, reasonList;
  declared.reserve(b.DeclaredWitnessRoutes.size());
  for (const declaredWitnessRoute& r : b.DeclaredWitnessRoutes) declared.push_back(declaredWitnessRouteValue(r));
  if (o.Routes != nullptr) {
    routes.reserve(o.Routes->size());
    for (const auto& [routeID, r] : *o.Routes) routes.push_back(witnessRouteValue(*r));
  }
  for (std::string_view reason : *o.Reasons) reasonList.emplace_back(reason);
  // Each list moved in once, as in declaredWitnessRouteValue.
  return json::OrderedObject(12)
      .Add("bindingRecordId", b.BindingRecordID)
      .Add("blockingStatus", b.BlockingStatus)
      .Add("changeReasons", std::move(reasonList))
      .Add("commands", admit::StringSliceToAny(b.Commands))
      .Add("declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID)
      .Add("declaredWitnessRoutes", std::move(declared))
      .Add("preconditioned", b.Preconditioned)
      .Add("requiredEnvironmentClasses", admit::StringSliceToAny(b.RequiredEnvironmentClasses))
      .Add("requirementId", b.RequirementID)
      .Add("scenarioId", b.ScenarioID)
      .Add("surfaceId", b.SurfaceID)
      .Add("witnessRoutes", std::move(routes))
      .Done();
}

// The report's members in key order, each obligation's value made as it is
// emitted and each list's elements emitted from the admitted input.
template <stablejson::Emitter E>
void emitReport(E& e, const input& in, const classified& c) {
  e.BeginObject();
  e.Key("baseCommit");
  e.Text(in.BaseCommit);
  e.Key("baseRef");
  e.Text(in.BaseRef);
  e.Key("changedPaths");
  stablejson::EmitTexts(e, in.ChangedPaths);
  e.Key("changedRequirementIds");
  stablejson::EmitTexts(e, in.ChangedRequirementIDs);
  e.Key("failures");
  e.BeginList();
  std::string joined;
  c.Failures.forEach([&](const failureParts& f) {
    if (f.Tail.empty()) {
      e.Text(f.Head);
      return;
    }
    joined.assign(f.Head);
    joined.append(f.Tail);
    e.Text(joined);
  });
  e.EndList();
  e.Key("headCommit");
  if (in.HeadCommit) {
    e.Text(*in.HeadCommit);
  } else {
    e.Value(json::Value(nullptr));
  }
  e.Key("headRef");
  e.Text(in.HeadRef);
  e.Key("impactState");
  e.Text(c.ExitCode == 0 ? "ok" : "failed");
  e.Key("nonClaims");
  stablejson::EmitTexts(e, in.NonClaims);
  e.Key("obligations");
  e.BeginList();
  for (const changedObligation& o : c.Obligations) e.Value(obligationValue(o));
  e.EndList();
  e.Key("schemaVersion");
  e.Integer(2);
  e.Key("unboundProofChanges");
  e.BeginList();
  forEachUnbound(in, c, [&](std::string_view path) {
    e.BeginObject();
    e.Key("path");
    e.Text(path);
    e.Key("rationale");
    e.Text(in.UnboundProofChangeRationale);
    e.EndObject();
  });
  e.EndList();
  e.EndObject();
}

}  // namespace

std::pair<json::Value, int> build(input&& in) {
  const classified c = classify(in);
  stablejson::ValueEmitter e;
  emitReport(e, in, c);
  return {e.Done(), c.ExitCode};
}

std::pair<json::Value, int> Build(const json::Value& raw) { return build(admitInput(raw)); }

// The report is not written, so its non-claims are checked, not kept.
void Check(const json::Value& raw) { classify(admitInput(raw, false)); }

// Of the classification only the generated mirror patterns can fail (past
// the work limit), and they read neither the coverage nor the catalog.
void CheckComposed(const json::Object& members, const ComposedCoverage& coverage, size_t catalogSize,
                   const std::function<json::Value(size_t)>& catalogRecord) {
  const input in = admitComposed(members, coverage, catalogSize, catalogRecord);
  generatedMirrorFailures(in.GeneratedArtifactRules, in.ChangedPaths);
}

int Write(json::Value&& raw, std::string_view layout, const std::function<void(std::string_view)>& write) {
  json::Value document = std::move(raw);
  const input in = admitInput(document);
  // The admitted input holds copies of what it reads but for the lists it
  // views: those stay, the rest of the document goes before the report is
  // classified and written. A moved value keeps its texts where they are.
  json::Object& members = document.AsObject();
  const json::Value viewed[] = {std::move(members.at("changedRequirementIds")),
                                std::move(members.at("generatedArtifactRules")),
                                std::move(members.at("proofLikePaths"))};
  document = json::Value();
  const classified c = classify(in);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitReport(e, in, c);
  e.Finish();
  return c.ExitCode;
}

}  // namespace corvane::impact
