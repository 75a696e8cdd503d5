// The evidence graph, the proof slice and selection fragments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <type_traits>
#include <utility>

#include "internal/command/requirementbinding/internal.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::requirementbinding {
namespace {

// Projects an admitted bindings input into three JSON values: a graph of all requirements with
// their scenarios, a slice of the selected ones, and a fragment shaped much like a bindings
// document. Graph and slice share requirementNodes, which groups bindings under their requirement
// id; the slice hands it the marks computed from the selection. The fragment functions instead cut
// the input down first and then relabel what InputValue gives. Overloads taking an rvalue consume
// their input, which should not be read afterwards. Selection lists are searched by bisection and
// so must be sorted, as admission leaves them.
json::Value scenarioNode(const Binding& b) { return json::Value(BindingWitnessFields(b)); }
// Chosen for a binding its caller gives up. witnessFields does not touch RequirementID, so that id
// can still be read afterwards.
json::Value scenarioNode(Binding&& b) { return json::Value(BindingWitnessFields(std::move(b))); }

// Borrowing a field's shape from the input shape keeps the two declarations in step. A name the
// input shape lacks is a mistake in the program, not in the data, so it ends the process.
jsonshape::Shape ownerField(const jsonshape::Shape& owner, std::string_view name) {
  std::optional<jsonshape::Shape> field = owner.Property(name);
  if (!field) {
    std::fputs("binding fragment references an absent owner field\n", stderr);
    std::exit(2);
  }
  return *field;
}

jsonshape::Shape makeSelectionFragmentShape() {
  using namespace jsonshape;
  const Shape& owner = bindingInputShape();
  Shape strings = Array(String(), 0);
  // The literal texts here must equal those fragmentOf writes. Unlike in the input shape, the
  // selection and its three lists are required, because inputValue writes them even when they are
  // empty.
  return Object({
      RequiredProperty("authority", StringLiteral("lookup_fragment_only")),
      RequiredProperty("bindings", ownerField(owner, "bindings")),
      RequiredProperty("nonClaims", ownerField(owner, "nonClaims")),
      RequiredProperty("projectionKind", StringLiteral("tessal.requirement-binding-fragment")),
      RequiredProperty("requirements", ownerField(owner, "requirements")),
      RequiredProperty("schemaVersion", ownerField(owner, "schemaVersion")),
      RequiredProperty("selection", Object({
                                        RequiredProperty("changedPaths", strings),
                                        RequiredProperty("ownerIds", strings),
                                        RequiredProperty("requirementIds", strings),
                                    })),
      RequiredProperty("sourceBindingId", String()),
      RequiredProperty("witnessCommands", ownerField(owner, "witnessCommands")),
  });
}

}  // namespace

namespace {

// The witness members of a binding; where `B` is an rvalue, its texts are
// moved out of it rather than copied.
template <typename B>
json::Object witnessFields(B&& b) {
  // The members come in key order, each placed at the end without a search;
  // the room includes the requirement id InputValue adds.
  json::Object o;
  // Six fixed members, the optional witnessSelectors and the requirementId added later make 8.
  o.reserve(8);
  // Forwarding the same binding repeatedly is sound because each line takes a different member of
  // it.
  o.emplace_hint(o.end(), "commandIds", textList(std::forward<B>(b).CommandIDs));
  o.emplace_hint(o.end(), "environmentClasses", textList(std::forward<B>(b).EnvironmentClasses));
  o.emplace_hint(o.end(), "scenarioId", std::forward<B>(b).ScenarioID);
  o.emplace_hint(o.end(), "witnessId", std::forward<B>(b).WitnessID);
  o.emplace_hint(o.end(), "witnessKind", std::forward<B>(b).WitnessKind);
  o.emplace_hint(o.end(), "witnessPath", std::forward<B>(b).WitnessPath);
  // An empty list leaves the key out altogether: the input shape wants at least one selector where
  // a list is given.
  if (!b.WitnessSelectors.empty()) {
    json::List selectors;
    selectors.reserve(b.WitnessSelectors.size());
    for (auto&& s : std::forward<B>(b).WitnessSelectors) {
      json::Object so;
      so.reserve(2);
      so.emplace_hint(so.end(), "command", std::forward<decltype(s)>(s).Command);
      so.emplace_hint(so.end(), "selector", std::forward<decltype(s)>(s).Selector);
      selectors.emplace_back(std::move(so));
    }
    o.emplace_hint(o.end(), "witnessSelectors", std::move(selectors));
  }
  return o;
}

}  // namespace

json::Object BindingWitnessFields(const Binding& b) { return witnessFields(b); }

// The named parameter is an lvalue, so without std::move the template would pick its copying form.
json::Object BindingWitnessFields(Binding&& b) { return witnessFields(std::move(b)); }

json::Value selectionValue(const Selection& s) {
  json::Object o;
  o.emplace("changedPaths", textList(s.ChangedPaths));
  o.emplace("ownerIds", textList(s.OwnerIDs));
  o.emplace("requirementIds", textList(s.RequirementIDs));
  return json::Value(std::move(o));
}

namespace {

// Returns the graph's requirement nodes in input order; with `keep`, only the
// requirements it marks, and scenario nodes only for their bindings. Where
// `In` is an rvalue, the texts of the bindings and requirements are moved out
// of `input` (their ids stay, for the grouping).
template <typename In>
json::List requirementNodes(In&& input, const std::vector<bool>* keep) {
  // For an lvalue argument In is deduced as a reference type, which makes this false; for an
  // rvalue it is the plain type.
  constexpr bool take = !std::is_lvalue_reference_v<In>;
  // These are views of the ids inside input.Requirements, so those ids must stay in place while
  // the views are in use.
  std::vector<std::string_view> keptIDs;
  if (keep) {
    for (size_t i = 0; i < input.Requirements.size(); ++i) {
      if ((*keep)[i]) keptIDs.push_back(input.Requirements[i].RequirementID);
    }
    // The binary search over the bindings below needs this order.
    std::sort(keptIDs.begin(), keptIDs.end());
  }
  std::map<std::string, json::List, std::less<>> scenarios;
  for (auto& b : input.Bindings) {
    if (keep && !std::binary_search(keptIDs.begin(), keptIDs.end(), std::string_view(b.RequirementID))) continue;
    // Operator[] copies the id as the key and makes the group at the first binding. Within a
    // group, scenarios keep the order of the bindings. A group whose id matches no requirement is
    // never looked up below, so its scenarios do not appear.
    json::List& group = scenarios[b.RequirementID];
    if constexpr (take) {
      group.push_back(scenarioNode(std::move(b)));
    } else {
      group.push_back(scenarioNode(b));
    }
  }

  json::List requirements;
  requirements.reserve(keep ? keptIDs.size() : input.Requirements.size());
  for (size_t i = 0; i < input.Requirements.size(); ++i) {
    if (keep && !(*keep)[i]) continue;
    auto& r = input.Requirements[i];
    // Requirements are sorted by id: a repeated id is the next one, and only
    // the last of a run may take the scenario list instead of copying it.
    const bool repeated =
        i + 1 < input.Requirements.size() && input.Requirements[i + 1].RequirementID == r.RequirementID;
    json::Object o;
    o.emplace("claimLevel", r.ClaimLevel);
    if constexpr (take) {
      o.emplace("nonClaims", textList(std::move(r.NonClaims)));
    } else {
      o.emplace("nonClaims", textList(r.NonClaims));
    }
    o.emplace("ownerId", r.OwnerID);
    o.emplace("proofState", r.ProofState);
    o.emplace("requirementId", r.RequirementID);
    // A requirement without bindings is still listed, with an empty scenarios list rather than a
    // missing member.
    auto group = scenarios.find(r.RequirementID);
    if (group == scenarios.end()) {
      o.emplace("scenarios", json::List{});
    } else if (repeated) {
      // With ids A, A, B the first A copies the list, the second A moves it, and B moves its own.
      // Moving at the first A would leave the second with no scenarios.
      o.emplace("scenarios", group->second);
    } else {
      o.emplace("scenarios", std::move(group->second));
    }
    o.emplace("specPath", r.SpecPath);
    requirements.emplace_back(std::move(o));
  }
  return requirements;
}

}  // namespace

namespace {

template <typename In>
json::Value graphOf(In&& input) {
  // Comes first because it still needs the whole input. It moves texts out of the elements but
  // removes no element, so the sizes counted below remain right.
  json::List requirements = requirementNodes(std::forward<In>(input), nullptr);

  json::Object graph;
  graph.emplace("bindingCount", numberValue(static_cast<int64_t>(input.Bindings.size())));
  graph.emplace("bindingId", input.BindingID);
  graph.emplace("commandCount", numberValue(static_cast<int64_t>(input.WitnessCommands.size())));
  graph.emplace("graphKind", "tessal.requirement-evidence-graph");
  graph.emplace("nonClaims", textList(std::forward<In>(input).NonClaims));
  graph.emplace("requirementCount", numberValue(static_cast<int64_t>(input.Requirements.size())));
  graph.emplace("requirements", std::move(requirements));
  graph.emplace("schemaVersion", numberValue(1));
  return json::Value(std::move(graph));
}

}  // namespace

json::Value buildGraph(const Input& input) { return graphOf(input); }

json::Value buildGraph(Input&& input) { return graphOf(std::move(input)); }

// Works on one binding at a time, so an index can also be grown without a vector of bindings.
void addWitnessPath(witnessPathIndex& index, const Binding& b) { index[b.RequirementID].insert(b.WitnessPath); }

witnessPathIndex indexWitnessPaths(const std::vector<Binding>& bindings) {
  witnessPathIndex index;
  for (const Binding& b : bindings) addWitnessPath(index, b);
  return index;
}

namespace {

// The criteria are alternatives: matching one list is enough. The id, owner and spec path are
// tried before the witness paths, which need a lookup and a loop.
bool isSelected(const Requirement& requirement, const Selection& selection, const witnessPathIndex& paths) {
  // An entirely empty selection means everything, not nothing.
  if (selection.ChangedPaths.empty() && selection.OwnerIDs.empty() && selection.RequirementIDs.empty()) return true;
  if (std::binary_search(selection.RequirementIDs.begin(), selection.RequirementIDs.end(), requirement.RequirementID)) {
    return true;
  }
  if (std::binary_search(selection.OwnerIDs.begin(), selection.OwnerIDs.end(), requirement.OwnerID)) return true;
  // Paths match as whole texts, so a changed path "docs" does not select a spec at "docs/a.md".
  if (std::binary_search(selection.ChangedPaths.begin(), selection.ChangedPaths.end(), requirement.SpecPath)) {
    return true;
  }
  auto own = paths.find(requirement.RequirementID);
  // The index has no entry for a requirement without bindings.
  if (own == paths.end()) return false;
  for (const std::string& path : own->second) {
    if (std::binary_search(selection.ChangedPaths.begin(), selection.ChangedPaths.end(), path)) return true;
  }
  return false;
}

}  // namespace

// Element i of the result belongs to input.Requirements[i], so the marks hold only while that
// vector keeps its order and size.
std::vector<bool> selectedRequirements(const Input& input, const witnessPathIndex& paths) {
  std::vector<bool> selected;
  selected.reserve(input.Requirements.size());
  for (const Requirement& r : input.Requirements) selected.push_back(isSelected(r, input.Selection, paths));
  return selected;
}

std::vector<bool> SelectedRequirements(const Input& input) {
  return selectedRequirements(input, indexWitnessPaths(input.Bindings));
}

// Builds the slice from a const input, so its texts are copied and the input stays usable.
json::Value buildSlice(const Input& input) {
  // Only the selected requirements' nodes are built, not the whole graph.
  const std::vector<bool> keep = SelectedRequirements(input);
  json::List selected = requirementNodes(input, &keep);
  std::vector<std::string> commandIDs;
  std::vector<std::string_view> keptIDs;
  for (size_t i = 0; i < input.Requirements.size(); ++i) {
    if (keep[i]) keptIDs.push_back(input.Requirements[i].RequirementID);
  }
  std::sort(keptIDs.begin(), keptIDs.end());
  for (const Binding& b : input.Bindings) {
    if (std::binary_search(keptIDs.begin(), keptIDs.end(), std::string_view(b.RequirementID))) {
      // Commands shared by bindings are gathered repeatedly and reduced later by sortedUnique:
      // [c1, c2] and [c2] end as c1, c2.
      commandIDs.insert(commandIDs.end(), b.CommandIDs.begin(), b.CommandIDs.end());
    }
  }
  // Taken now because the list is moved into the slice further down. With 10 requirements and 3
  // selected, the omitted count is 7.
  const int64_t selectedCount = static_cast<int64_t>(selected.size());
  json::Object slice;
  slice.emplace("bindingId", input.BindingID);
  slice.emplace("nonClaims", textList(input.NonClaims));
  slice.emplace("omittedRequirementCount",
                numberValue(static_cast<int64_t>(input.Requirements.size()) - selectedCount));
  slice.emplace("schemaVersion", numberValue(1));
  slice.emplace("selectedCommandIds", textList(sortedUnique(std::move(commandIDs))));
  slice.emplace("selectedRequirementCount", numberValue(selectedCount));
  slice.emplace("selectedRequirements", std::move(selected));
  // Records what was asked for, which may include ids or paths that matched nothing.
  slice.emplace("selection", selectionValue(input.Selection));
  slice.emplace("sliceKind", "tessal.requirement-proof-slice");
  return json::Value(std::move(slice));
}

// Cuts the input down to the given ids, the bindings of those ids and the commands these bindings
// name, each in input order. Unlike isSelected, an empty set here keeps no requirement.
Input SelectRequirements(const std::set<std::string>& requirementIDs, const Input& input) {
  Input out;
  out.BindingID = input.BindingID;
  out.NonClaims = input.NonClaims;
  std::vector<std::string> kept;
  for (const Requirement& r : input.Requirements) {
    if (requirementIDs.count(r.RequirementID) == 0) continue;
    out.Requirements.push_back(r);
    kept.push_back(r.RequirementID);
  }
  // Lists only ids that were found, so a requested id without a requirement is dropped. The other
  // two selection lists stay empty.
  out.Selection.RequirementIDs = sortedUnique(std::move(kept));
  std::set<std::string> commandIDs;
  for (const Binding& b : input.Bindings) {
    if (requirementIDs.count(b.RequirementID) == 0) continue;
    out.Bindings.push_back(b);
    commandIDs.insert(b.CommandIDs.begin(), b.CommandIDs.end());
  }
  // Must follow the bindings loop, which collects the command ids that decide what is kept.
  for (const WitnessCommand& c : input.WitnessCommands) {
    if (commandIDs.count(c.CommandID) != 0) out.WitnessCommands.push_back(c);
  }
  return out;
}

namespace {

// SelectRequirements, moving the selected parts out of `input`.
Input takeSelectedRequirements(const std::set<std::string>& requirementIDs, Input& input) {
  Input out;
  out.BindingID = input.BindingID;
  out.NonClaims = std::move(input.NonClaims);
  std::vector<std::string> kept;
  for (Requirement& r : input.Requirements) {
    if (requirementIDs.count(r.RequirementID) == 0) continue;
    // The id has to be copied before the next line moves the record away; the bindings loop below
    // reads its ids first for the same reason.
    kept.push_back(r.RequirementID);
    out.Requirements.push_back(std::move(r));
  }
  out.Selection.RequirementIDs = sortedUnique(std::move(kept));
  std::set<std::string> commandIDs;
  for (Binding& b : input.Bindings) {
    if (requirementIDs.count(b.RequirementID) == 0) continue;
    commandIDs.insert(b.CommandIDs.begin(), b.CommandIDs.end());
    out.Bindings.push_back(std::move(b));
  }
  for (WitnessCommand& c : input.WitnessCommands) {
    if (commandIDs.count(c.CommandID) != 0) out.WitnessCommands.push_back(std::move(c));
  }
  return out;
}

// Expects an object as InputValue builds it. Emplace does not overwrite, which suffices because
// InputValue writes none of the three keys added here. The id reappears as sourceBindingId,
// marking the result as part of that document.
json::Value fragmentOf(json::Value value, const std::string& bindingID) {
  json::Object& o = value.AsObject();
  o.erase("bindingId");
  o.emplace("authority", "lookup_fragment_only");
  o.emplace("projectionKind", "tessal.requirement-binding-fragment");
  o.emplace("sourceBindingId", bindingID);
  return value;
}

}  // namespace

json::Value SelectionFragmentValue(const std::set<std::string>& requirementIDs, const Input& input) {
  return fragmentOf(InputValue(SelectRequirements(requirementIDs, input)), input.BindingID);
}

json::Value SelectionFragmentValue(const std::set<std::string>& requirementIDs, Input&& input) {
  // Copied before the input is given up, so the label does not depend on what the taking leaves
  // behind.
  const std::string bindingID = input.BindingID;
  json::Value value = InputValue(takeSelectedRequirements(requirementIDs, input));
  return fragmentOf(std::move(value), bindingID);
}

// bindingClasses must run parallel to input.Bindings, with a list at each selected position. Those
// lists replace the classes held by the bindings themselves.
json::Value SelectionFragmentValue(const std::set<std::string>& requirementIDs, Input&& input,
                                   std::vector<json::Value>&& bindingClasses) {
  // The fragment keeps the selected bindings in input order, as
  // takeSelectedRequirements does.
  std::vector<json::Value> selected;
  // Has to run before the input is consumed below. With bindings of r1, r2, r1 and only r1 wanted,
  // it keeps lists 0 and 2, which then pair with fragment bindings 0 and 1.
  for (size_t i = 0; i < input.Bindings.size(); ++i) {
    if (requirementIDs.count(input.Bindings[i].RequirementID) != 0) selected.push_back(std::move(bindingClasses[i]));
  }
  // Swapping with an empty vector releases the unselected lists and the storage before the
  // fragment is built; clear would keep the capacity.
  std::vector<json::Value>().swap(bindingClasses);
  // Resolves to the two-argument rvalue overload, which consumes the input.
  json::Value value = SelectionFragmentValue(requirementIDs, std::move(input));
  json::List& bindings = value.AsObject()["bindings"].AsList();
  for (size_t i = 0; i < bindings.size(); ++i) {
    json::List& classes = selected[i].AsList();
    // Admitted rule ids, unique: sorted as admission sorts them, where the
    // document does not list them so already.
    auto less = [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); };
    if (!std::is_sorted(classes.begin(), classes.end(), less)) std::sort(classes.begin(), classes.end(), less);
    // Moves the list last, since classes is a reference into selected[i] and sorting works through
    // it.
    bindings[i].AsObject()["environmentClasses"] = std::move(selected[i]);
  }
  return value;
}

// Built at the first call, which also builds the input shape it borrows from if that does not
// exist yet.
const jsonshape::Shape& SelectionFragmentShape() {
  static const jsonshape::Shape shape = makeSelectionFragmentShape();
  return shape;
}

}  // namespace corvane::requirementbinding
