// Scenarios with their parameters and examples, observation instantiation,
// and the check of a scenario reference against a model.
#include <algorithm>
#include <deque>
#include <map>
#include <string_view>
#include <unordered_set>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {

namespace {

// Each name must match the parameter pattern as a whole. The sorted, unique list that comes back
// is what validateParameterReferences searches by bisection and what normalizeExamples compares
// position by position.
std::vector<std::string> normalizeParameters(std::vector<std::string> names, const std::string& path) {
  for (const std::string& n : names)
    if (!re2pat::WholeParameterName(n)) fail("invalid_parameter", path);
  return sortUnique(std::move(names), path);
}

// Checks both directions: each reference in the statements must name a declared parameter, and
// each declared parameter must be referenced at least once in some statement, whichever list holds
// it.
void validateParameterReferences(const std::vector<std::string>& parameters,
                                 const std::vector<const std::vector<std::string>*>& statements,
                                 const std::string& path) {
  // The parameters are sorted and unique: a reference marks the place its
  // name is found at, a byte each rather than a set of names.
  std::vector<char> used(parameters.size(), 0);
  for (const auto* list : statements) {
    for (const std::string& s : *list) {
      // Collects the text left over between recognized references. A "${" that survives there
      // opened something the visitor did not accept as a reference, so the statement is refused
      // rather than kept as literal text.
      std::string rest;
      size_t last = 0;
      re2pat::VisitParameterReferences(s, [&](const re2pat::Reference& r) {
        auto at = std::lower_bound(parameters.begin(), parameters.end(), r.name);
        if (at == parameters.end() || *at != r.name) fail("unknown_parameter_ref", path);
        // The position in the sorted list doubles as the index of the mark: with parameters
        // {"door", "user"}, a reference to "user" sets used[1]. The check above must not return on
        // failure, or this index could be past the end.
        used[static_cast<size_t>(at - parameters.begin())] = 1;
        rest.append(s, last, r.offset - last);
        last = r.offset + r.length;
      });
      rest.append(s, last, std::string::npos);
      if (rest.find("${") != std::string::npos) fail("invalid_parameter_ref", path);
    }
  }
  for (char u : used)
    if (!u) fail("unused_parameter", path);
}

// Orders an example's values by name and keeps the first of a repeated name.
// A decoded document's come in that order already, and are only checked.
void sortValues(ExampleValues& values) {
  auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::is_sorted(values.begin(), values.end(), byName) &&
      std::adjacent_find(values.begin(), values.end(),
                         [](const auto& a, const auto& b) { return a.first == b.first; }) == values.end())
    return;
  // Stability is what makes the first of a repeated name win: b=1, a=2, b=3 sorts to a=2, b=1,
  // b=3, and the erase below then drops b=3.
  std::stable_sort(values.begin(), values.end(), byName);
  values.erase(
      std::unique(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
      values.end());
}

// Examples and parameters go together: without parameters there must be no examples, and with
// parameters there must be at least two. Expects `parameters` sorted and unique, and returns the
// examples ordered by ID, each with its values ordered by name.
std::vector<Example> normalizeExamples(std::vector<Example> examples, const std::vector<std::string>& parameters,
                                       const std::string& E) {
  if (parameters.empty()) {
    if (!examples.empty()) fail("unexpected_examples", E);
  } else if (examples.size() < 2) {
    fail("insufficient_examples", E);
  }
  std::unordered_set<std::string, keyedhash::TextHash> ids;
  for (size_t j = 0; j < examples.size(); ++j) {
    Example& e = examples[j];
    sortValues(e.Values);
    std::string Q = indexed(E, j) + ".";
    canonicalID(e.ExampleID, "EX-", Q + "exampleId");
    if (ids.count(e.ExampleID)) fail("duplicate_id", E);
    // Both sides are sorted and free of repeats, so equal sizes and equal names at each position
    // mean the example gives exactly one value per parameter. Comparing sizes first also keeps
    // parameters[i++] in range. Parameters {a, b} against values {a, c} fail at the second
    // position.
    bool same = e.Values.size() == parameters.size();
    if (same) {
      size_t i = 0;
      for (const auto& [name, value] : e.Values) {
        if (name != parameters[i++]) {
          same = false;
          break;
        }
      }
    }
    if (!same) fail("example_parameter_mismatch", Q + "values");
    for (const auto& [name, value] : e.Values) canonicalText(value, Q + "values." + name, false, false);
    ids.insert(e.ExampleID);
  }
  // Sorting waits until the loop is done so that the indexes in reported paths match the caller's
  // order.
  std::sort(examples.begin(), examples.end(), [](const auto& a, const auto& b) { return a.ExampleID < b.ExampleID; });
  return examples;
}

// Whether `text` may hold a parameter reference: every reference opens with
// "${", so a text without it instantiates to itself.
bool mayReferToParameters(std::string_view text) { return text.find("${") != std::string_view::npos; }

// Fails when, under some example, an expected and a forbidden observation
// instantiate to the same text. Either list may be long and the other empty or
// short, so each example indexes the shorter list and looks the longer one's
// texts up in it: a text without parameter references instantiates to itself
// and is indexed in place, and only an instantiated text is held as a copy.
void validateInstantiatedObservationDisjoint(const std::vector<std::string>& expected,
                                             const std::vector<std::string>& forbidden,
                                             const std::vector<Example>& examples, const std::string& path) {
  // With no examples the loop below never runs; literal clashes are then caught only by the direct
  // comparison in normalizeScenarios.
  if (expected.empty() || forbidden.empty()) return;
  const bool expectedShorter = expected.size() <= forbidden.size();
  const std::vector<std::string>& indexedTexts = expectedShorter ? expected : forbidden;
  const std::vector<std::string>& probedTexts = expectedShorter ? forbidden : expected;
  for (const Example& e : examples) {
    // Appending to a deque leaves its existing elements where they are. In a vector, growth would
    // move the strings, and views into short ones stored inline would dangle.
    std::deque<std::string> instantiated;  // stable places for the views below
    std::unordered_set<std::string_view, keyedhash::TextHash> seen;
    seen.reserve(indexedTexts.size());
    for (const std::string& t : indexedTexts) {
      if (!mayReferToParameters(t)) {
        seen.insert(t);
      } else {
        seen.insert(instantiated.emplace_back(instantiateScenarioObservation(t, e.Values)));
      }
    }
    // A clash may appear only after substitution: expected "door is ${state}" and forbidden "door
    // is open" differ as written, but collide under an example with state=open.
    for (const std::string& t : probedTexts) {
      const bool found =
          mayReferToParameters(t) ? seen.count(instantiateScenarioObservation(t, e.Values)) > 0 : seen.count(t) > 0;
      if (found) fail("contradictory_instantiated_observation", path);
    }
  }
}

// `list` must already be sorted.
bool sortedContains(const std::vector<std::string>& list, const std::string& value) {
  return std::binary_search(list.begin(), list.end(), value);
}

}  // namespace

// Replaces each reference with its value and copies the text between references unchanged.
// `values` must be sorted by name for the binary search. A reference without a value stays as
// written, and an inserted value is not scanned again, so a "${" inside it is left alone.
std::string instantiateScenarioObservation(std::string_view text, const ExampleValues& values) {
  std::string out;
  size_t last = 0;
  re2pat::VisitParameterReferences(text, [&](const re2pat::Reference& r) {
    out.append(text.substr(last, r.offset - last));
    auto it = std::lower_bound(values.begin(), values.end(), r.name,
                               [](const auto& value, std::string_view name) { return value.first < name; });
    if (it != values.end() && it->first == r.name) {
      out += it->second;
    } else {
      out.append(text.substr(r.offset, r.length));
    }
    last = r.offset + r.length;
  });
  out.append(text.substr(last));
  return out;
}

// Normalizes each scenario in place, then orders the list by ID. The steps depend on each other:
// parameters and statement lists are normalized before references are checked, and examples before
// observations are instantiated with them.
std::vector<Scenario> normalizeScenarios(std::vector<Scenario> values, const RequirementIndex& requirements,
                                         const std::unordered_set<std::string, keyedhash::TextHash>& vocabulary) {
  std::unordered_set<std::string, keyedhash::TextHash> ids;
  for (size_t i = 0; i < values.size(); ++i) {
    Scenario& s = values[i];
    std::string P = indexed("scenarios", i) + ".";
    canonicalScenarioID(s.ScenarioID, P + "scenarioId");
    if (ids.count(s.ScenarioID)) fail("duplicate_id", "scenarios");
    s.RequirementIDs = normalizeIDs(std::move(s.RequirementIDs), "REQ-", P + "requirementIds", false);
    for (const std::string& id : s.RequirementIDs)
      if (!requirements.count(id)) fail("dangling_requirement_ref", P + "requirementIds");
    s.Parameters = normalizeParameters(std::move(s.Parameters), P + "parameters");
    s.Preconditions = normalizeTexts(std::move(s.Preconditions), P + "preconditions", false, true);
    // Nothing below searches or merges this list, so unlike the observation lists it does not have
    // to be in sorted order.
    s.ActionSequence = normalizeOrderedTexts(std::move(s.ActionSequence), P + "actionSequence", false);
    s.ExpectedObservations = normalizeTexts(std::move(s.ExpectedObservations), P + "expectedObservations", false, true);
    s.ForbiddenObservations =
        normalizeTexts(std::move(s.ForbiddenObservations), P + "forbiddenObservations", true, true);
    {
      // Walks both lists in step, which finds a shared text only because both are sorted. For
      // {"a", "c"} and {"b", "c"} it passes "a", then "b", and fails on "c".
      auto a = s.ExpectedObservations.begin();
      auto b = s.ForbiddenObservations.begin();
      while (a != s.ExpectedObservations.end() && b != s.ForbiddenObservations.end()) {
        if (*a == *b) fail("contradictory_observation", P + "expectedObservations");
        if (*a < *b) {
          ++a;
        } else {
          ++b;
        }
      }
    }
    s.VocabularyRefs = normalizeIDs(std::move(s.VocabularyRefs), "TERM-", P + "vocabularyRefs", true);
    for (const std::string& id : s.VocabularyRefs)
      if (!vocabulary.count(id)) fail("dangling_vocabulary_ref", P + "vocabularyRefs");
    s.NonClaimRefs = normalizeIDs(std::move(s.NonClaimRefs), "NCL-", P + "nonClaimRefs", true);
    validateParameterReferences(
        s.Parameters, {&s.Preconditions, &s.ActionSequence, &s.ExpectedObservations, &s.ForbiddenObservations}, P);
    s.Examples = normalizeExamples(std::move(s.Examples), s.Parameters, P + "examples");
    validateInstantiatedObservationDisjoint(s.ExpectedObservations, s.ForbiddenObservations, s.Examples,
                                            P + "expectedObservations");
    ids.insert(s.ScenarioID);
  }
  // Paths above use input positions, so the order changes only here. ResolveScenario's binary
  // search needs scenarios in this order.
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.ScenarioID < b.ScenarioID; });
  return values;
}

// Checks the form of the three IDs first, then the source, the requirement, and the scenario's
// link to that requirement. A scenario ID the model does not hold is not a failure: the result
// comes back without a body.
ScenarioResolution ResolveScenario(const Model& model, const ScenarioReference& ref, bool includeBody) {
  if (!isStableRuleID(ref.SourceID)) fail("invalid_id", "reference.sourceId");
  try {
    canonicalID(ref.RequirementID, "REQ-", "reference.requirementId");
    canonicalScenarioID(ref.ScenarioID, "reference.scenarioId");
  } catch (const ValidationError&) {
    throw;
  }
  const AtomicProjection& a = detail::Builder::atomic(model);
  if (ref.SourceID != a.SourceID) fail("scenario_source_mismatch", "reference.sourceId");
  if (!detail::Builder::hasRequirement(model, ref.RequirementID))
    fail("unknown_requirement", "reference.requirementId");
  ScenarioResolution out{ref, std::nullopt};
  auto sc = std::lower_bound(a.Scenarios.begin(), a.Scenarios.end(), ref.ScenarioID,
                             [](const Scenario& s, const std::string& id) { return s.ScenarioID < id; });
  if (sc == a.Scenarios.end() || sc->ScenarioID != ref.ScenarioID) return out;
  // The requirement is known to exist by now; this checks that the found scenario itself lists it.
  if (!sortedContains(sc->RequirementIDs, ref.RequirementID))
    fail("scenario_requirement_mismatch", "reference.requirementId");
  // Without includeBody a found scenario also yields an empty Body, so an empty Body alone does
  // not tell the caller that the scenario is absent.
  if (includeBody) out.Body = *sc;
  return out;
}

// Discards the result, so only a failure raised by ResolveScenario refuses the reference; a
// well-formed scenario ID that the model does not hold is admitted if its source and requirement
// match.
void AdmitScenarioReference(const Model& model, const ScenarioReference& reference) {
  ResolveScenario(model, reference, false);
}

}  // namespace corvane::requirementsourcemodel
