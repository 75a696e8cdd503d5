// The comparison of the candidate source with the current one: requirement
// by requirement against the update rows, and plane by plane for what no row
// covers.
#include <algorithm>
#include <set>
#include <string_view>

#include "internal/command/requirementauthoringplan/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"

namespace corvane::requirementauthoringplan {
namespace {

using requirementsourceadmission::Requirement;
using requirementsourceadmission::Source;
namespace model = requirementsourcemodel;

// Returns the place of `id` among the requirements of `m` (in id order), or -1.
int64_t placeOf(const model::Model& m, std::string_view id) {
  int64_t low = 0, high = m.RequirementCount();
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (std::string_view(m.RequirementIDAt(middle)) < id) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < m.RequirementCount() && m.RequirementIDAt(low) == id ? low : -1;
}

bool isTerminal(const std::string& state) { return state == "removed" || state == "superseded"; }

// One source plane: its name and whether two admitted models are equal on it.
// A plane reads the models' views where they have them and builds only the
// projection it compares, so that no whole projection of one source is held
// beside another's (each holds every expanded requirement).
struct sourcePlane {
  std::string_view name;
  bool (*equal)(const model::Model&, const model::Model&);
};

// The eight planes, in byte order of their names.
constexpr sourcePlane sourcePlanes[] = {
    {"derivations",
     [](const model::Model& a, const model::Model& b) { return a.DerivationsView() == b.DerivationsView(); }},
    // A layout's origins follow from its profiles and groups (a stored member
    // holds fields exactly when it declares one), so two layouts are equal
    // exactly when those are: compared where the models hold them.
    {"layout",
     [](const model::Model& a, const model::Model& b) {
       return a.SourceID() == b.SourceID() && a.ProfilesView() == b.ProfilesView() && a.GroupsView() == b.GroupsView();
     }},
    {"nonclaim_definitions",
     [](const model::Model& a, const model::Model& b) {
       return a.NonClaimDefinitionsView() == b.NonClaimDefinitionsView();
     }},
    {"references", [](const model::Model& a, const model::Model& b) { return a.ReferenceEdgesEqual(b); }},
    {"scenarios", [](const model::Model& a, const model::Model& b) { return a.ScenariosView() == b.ScenariosView(); }},
    {"source_identity",
     [](const model::Model& a, const model::Model& b) {
       return a.SourceID() == b.SourceID() && a.SpecPackagePath() == b.SpecPackagePath();
     }},
    {"source_nonclaims",
     [](const model::Model& a, const model::Model& b) {
       return a.SourceNonClaimsView() == b.SourceNonClaimsView() &&
              a.SourceNonClaimRefsView() == b.SourceNonClaimRefsView();
     }},
    {"vocabulary",
     [](const model::Model& a, const model::Model& b) { return a.VocabularyView() == b.VocabularyView(); }},
};

const char* expectedState(std::string_view operation) {
  if (operation == "deprecate") return "deprecated";
  if (operation == "supersede") return "superseded";
  return "active";  // "add" and "modify"
}

}  // namespace

bool authoringRequirementChanged(const Requirement& previous, const Requirement& next) {
  if (previous.Lifecycle.State == next.Lifecycle.State && isTerminal(previous.Lifecycle.State)) {
    // A retired record whose review digest moved with its surroundings is unchanged.
    json::Value p = requirementsourceadmission::RequirementValue(previous);
    json::Value n = requirementsourceadmission::RequirementValue(next);
    p.AsObject().erase("sourceReviewDigest");
    n.AsObject().erase("sourceReviewDigest");
    return p != n;
  }
  return !(previous == next);
}

std::vector<std::string> changedSourcePlanes(const Source& current, const Source& candidate) {
  if (!current.Admitted() || !candidate.Admitted()) return {};
  const model::Model& a = current.ModelView();
  const model::Model& b = candidate.ModelView();
  std::vector<std::string> names;
  for (const sourcePlane& plane : sourcePlanes)
    if (!plane.equal(a, b)) names.emplace_back(plane.name);
  std::sort(names.begin(), names.end());
  return names;
}

comparison compareCandidateSource(const input& in) { return compareCandidateRows(in, in.CandidateUpdates); }

comparison compareCandidateRows(const input& in, std::vector<candidateUpdate> rows) {
  comparison out;
  out.Rows = std::move(rows);
  if (in.CandidateRequirementResult.ExitCode != 0) return out;

  const Source& current = in.CurrentRequirementResult.Source;
  const Source& candidate = in.CandidateRequirementResult.Source;
  // Both sources are walked in requirement id order and one flat requirement
  // of each is built at a time; the ids are read in place from the models,
  // which outlive the comparison.
  const model::Model& currentModel = current.ModelView();
  const model::Model& candidateModel = candidate.ModelView();
  std::set<std::string_view, std::less<>> changed;
  const int64_t currentCount = currentModel.RequirementCount();
  int64_t i = 0;
  auto notRetained = [&](int64_t at) {
    out.Failures.push_back(
        errors::Format("candidate source must retain requirement id: %s", {currentModel.RequirementIDAt(at)}));
  };
  for (int64_t j = 0; j < candidateModel.RequirementCount(); ++j) {
    const std::string& id = candidateModel.RequirementIDAt(j);
    for (; i < currentCount && currentModel.RequirementIDAt(i) < id; ++i) notRetained(i);
    if (i < currentCount && currentModel.RequirementIDAt(i) == id) {
      if (authoringRequirementChanged(current.RequirementAt(i), candidate.RequirementAt(j))) changed.insert(id);
      ++i;
    } else {
      changed.insert(id);
    }
  }
  for (; i < currentCount; ++i) notRetained(i);

  for (candidateUpdate& row : out.Rows) {
    const std::string& id = row.RequirementID;
    const int64_t at = placeOf(candidateModel, id);
    if (at < 0) {
      out.Failures.push_back(errors::Format("candidate update must resolve in the candidate source: %s", {id}));
      continue;
    }
    const Requirement next = candidate.RequirementAt(at);
    row.CandidateRequirement = requirementsourceadmission::RequirementValue(next);
    if (!changed.contains(id))
      out.Failures.push_back(errors::Format("candidate update must identify a changed requirement: %s", {id}));
    changed.erase(id);
    const char* expected = expectedState(row.Operation);
    const bool inCurrent = placeOf(currentModel, id) >= 0;
    if (row.Operation == "add") {
      if (inCurrent) out.Failures.push_back(errors::Format("add candidate must target a new requirement id: %s", {id}));
    } else if (!inCurrent) {
      out.Failures.push_back(
          errors::Format("%s candidate must target an existing requirement id: %s", {row.Operation, id}));
    }
    if (next.Lifecycle.State != expected)
      out.Failures.push_back(
          errors::Format("%s candidate must target %s lifecycle: %s", {row.Operation, expected, id}));
  }
  for (std::string_view id : changed)
    out.Failures.push_back(errors::Format("candidate changed requirement must have an explicit update row: %s", {id}));

  out.Planes = changedSourcePlanes(in.CurrentRequirementResult.Source, candidate);
  if (out.Rows.empty() && changed.empty() && out.Planes.empty() && out.Failures.empty())
    out.Failures.push_back("candidate source must contain an actual owner change");
  std::sort(out.Failures.begin(), out.Failures.end());
  return out;
}

}  // namespace corvane::requirementauthoringplan
