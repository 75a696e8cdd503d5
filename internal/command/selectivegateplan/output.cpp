// Re-admission of a selective gate plan embedded in selective gate evidence.
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "internal/command/selectivegateplan/internal.h"
#include "internal/command/selectivegateplan/selectivegateplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"
#include "internal/kernel/report/report.h"

namespace corvane::selectivegateplan {
namespace {

using admit::Member;

// Checks a decoded plan field by field, sorts its lists into a fixed order and rebuilds it as a
// new JSON object with a projection beside it. Both AdmitEvidencePlan overloads enter one
// template, which runs a reader per list, then validateOutputRelations for the rules that span
// lists, and builds the result last. The required commands must be sorted by command key before
// those rules run, because duplicates are sought between neighbours and lookups are binary
// searches. Stated edge coverage is recomputed with the planner's own fallbacksByClass and
// assessUnknownEdges and has to agree. Code after a failed check relies on errors::Fail not
// returning.
constexpr std::string_view kOut = "selective gate plan output";

// Prefixes a field name for error texts: ctx("unknownEdge path") gives "selective gate plan output
// unknownEdge path".
std::string ctx(std::string_view suffix) { return std::string(kOut) + " " + std::string(suffix); }

// Shared by the required commands and the command inside a fallback record; `context` tells the
// two apart in error texts. Members are checked one after another, so a record with several bad
// members reports the first in this order, starting with the id.
command outputCommandRecord(const json::Value& raw, std::string_view context) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {context});
  const json::Object& o = raw.AsObject();
  // These names match the members read below. A new member of the record has to be added here as
  // well as read, or it is either refused or dropped from the rebuilt plan.
  admit::KnownKeys(o, {"command", "commandOwnership", "id", "reason", "sourcePath"}, context);
  const std::string c(context);
  command out;
  out.ID = admit::RuleID(Member(o, "id"), c + " id");
  out.Command = admit::DisplayOnlyCommandText(Member(o, "command"), c + " command");
  out.Reason = admit::NonEmptyText(Member(o, "reason"), c + " reason");
  // Ownership may be absent, and absence is kept as an empty optional rather than a default:
  // hasOutputCommand treats a wanted command without ownership differently from one that names it.
  if (auto it = o.find("commandOwnership"); it != o.end()) {
    out.CommandOwnership = admit::Enum(it->second, kCommandOwnerships, c + " commandOwnership");
  }
  // An absent path stays an empty optional, though compareKeys counts it as empty text.
  if (auto it = o.find("sourcePath"); it != o.end()) out.SourcePath = safePath(it->second, c + " sourcePath");
  return out;
}

// Compares the command keys of `a` and `b` (CommandKey's text) without making them.
int compareKeys(const command& a, const command& b) {
  // The length is given because a string_view made from "\0" alone would stop at the NUL and be
  // empty. The separator keeps the parts apart: without it, id "a" with command "bc" and id "ab"
  // with command "c" would both read "abc".
  static constexpr std::string_view zero("\0", 1);
  const std::array<std::string_view, 5> x = {a.ID, zero, a.Command, zero,
                                             a.SourcePath ? std::string_view(*a.SourcePath) : std::string_view()};
  const std::array<std::string_view, 5> y = {b.ID, zero, b.Command, zero,
                                             b.SourcePath ? std::string_view(*b.SourcePath) : std::string_view()};
  return report::CompareJoined(x, y);
}

// Sorts `commands` by command key, keeping the document's order for equal
// keys. Their places are sorted, so no key text is made for each command, and
// the commands are then moved along the cycles of that order in place, so
// they are never held twice.
void stableSortByCommandKey(std::vector<command>& commands) {
  // The sort permutes places and leaves `commands` untouched, so the comparator can keep reading
  // the commands by index. For keys B, C, A the result is order = {2, 0, 1}.
  std::vector<uint32_t> order(commands.size());  // order[k]: the command that goes to place k
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return compareKeys(commands[a], commands[b]) < 0; });
  // Each pass closes one cycle. With B, C, A and order {2, 0, 1}: B is set aside, A moves from 2
  // to 0, C moves from 1 to 2, and B lands in place 1, the last one emptied.
  for (size_t i = 0; i < order.size(); ++i) {
    // True for a command that was in place from the start and for one that an earlier cycle has
    // already placed.
    if (order[i] == i) continue;
    // Place i is overwritten first, so its command is held aside until the cycle comes back to the
    // place that wants it.
    command first = std::move(commands[i]);
    size_t at = i;
    while (order[at] != i) {
      const size_t from = order[at];
      commands[at] = std::move(commands[from]);
      // Marking the place as settled is what lets the outer loop pass over it later; otherwise the
      // same cycle would be walked again and undo the order.
      order[at] = static_cast<uint32_t>(at);
      at = from;
    }
    commands[at] = std::move(first);
    order[at] = static_cast<uint32_t>(at);
  }
}

// Returns the command of `sorted` (ascending by command key) whose key is
// `wanted`'s, or null.
const command* findByKey(const std::vector<command>& sorted, const command& wanted) {
  // The vector must have been sorted with this same comparison; another order, such as by id
  // alone, would make the binary search miss commands that are there.
  const auto at = std::lower_bound(sorted.begin(), sorted.end(), wanted,
                                   [](const command& a, const command& b) { return compareKeys(a, b) < 0; });
  // lower_bound gives the first key not less than the wanted one, which may be a greater key,
  // hence the equality test. The pointer refers into `sorted` and lasts only while that vector is
  // unchanged.
  return at != sorted.end() && compareKeys(*at, wanted) == 0 ? &*at : nullptr;
}

// Sorts `items` by `key`, keeping the document's order for equal keys.
template <typename T, typename K>
void stableSortByKeyOnce(std::vector<T>& items, K key) {
  // The key text is made once per item and kept beside it, rather than rebuilt in each comparison
  // of the sort.
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  for (T& item : items) {
    // The key is a string of its own, made while the item still holds its texts, so moving the
    // item afterwards does not disturb it.
    std::string k = key(item);
    keyed.emplace_back(std::move(k), std::move(item));
  }
  // Compares the keys alone. Comparing whole pairs would need an order on T and would break ties
  // by content instead of by place in the document.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  items.clear();
  for (auto& [k, item] : keyed) items.push_back(std::move(item));
}

// Has no check of its own: the member must exist and be a string. The sort keys below meet this
// because they read records that the same function has just built from admitted strings.
const std::string& text(const json::Value& record, std::string_view key) { return record.Find(key)->AsString(); }

// Rebuilds each record from its admitted values, so nothing of the raw record passes through
// unchecked by name. Records are ordered by path; two with the same path are both kept, in
// document order.
json::List generatedArtifacts(const json::Value& raw) {
  std::vector<json::Value> out;
  for (const json::Value& item : admit::ObjectArray(raw, ctx("generatedArtifacts"))) {
    admit::KnownKeys(item.AsObject(), {"generator", "path", "reason", "sourceOfTruth"}, ctx("generated artifact"));
    const std::string path = safePath(Member(item, "path"), ctx("generated artifact path"));
    const std::string generator = admit::NonEmptyText(Member(item, "generator"), ctx("generated artifact generator"));
    const std::vector<std::string> sources =
        sortedPaths(Member(item, "sourceOfTruth"), ctx("generated artifact sourceOfTruth"), true);
    // The two reasons are the ones generatedArtifactObligations writes in the planner, so the sets
    // have to change together.
    const std::string reason = admit::Enum(Member(item, "reason"), {"generated_artifact_changed", "source_changed"},
                                           ctx("generated artifact reason"));
    out.push_back(json::Object{{"generator", generator},
                               {"path", path},
                               {"reason", reason},
                               {"sourceOfTruth", admit::StringSliceToAny(sources)}});
  }
  stableSortByKeyOnce(out, [](const json::Value& v) { return text(v, "path"); });
  return json::List(out.begin(), out.end());
}

// Reads the declared fallbacks and orders them by command id alone. Repeated ids pass here and are
// refused later, in validateOutputRelations.
std::vector<fallbackCoverage> fallbacks(const json::Value& raw) {
  std::vector<fallbackCoverage> out;
  for (const json::Value& item : admit::ObjectArray(raw, ctx("fallbackCoverage"))) {
    admit::KnownKeys(item.AsObject(), {"command", "edgeClasses", "reason"}, ctx("fallbackCoverage"));
    fallbackCoverage f;
    f.Command = outputCommandRecord(Member(item, "command"), ctx("fallbackCoverage command"));
    f.EdgeClasses = sortedEdgeClasses(Member(item, "edgeClasses"), ctx("fallbackCoverage edgeClasses"));
    // A fallback that names no edge class could never cover an edge, so an empty list is an error
    // rather than a record without effect.
    if (f.EdgeClasses.empty()) errors::Fail("%s must not be empty", {ctx("fallbackCoverage edgeClasses")});
    f.Reason = admit::NonEmptyText(Member(item, "reason"), ctx("fallbackCoverage reason"));
    out.push_back(std::move(f));
  }
  stableSortByKeyOnce(out, [](const fallbackCoverage& f) { return f.Command.ID; });
  return out;
}

// Reads what the plan says about each unknown edge. Coverage state and fallback ids are checked
// for form here; whether they are true is settled in validateOutputRelations, once the fallbacks
// are known too.
std::vector<unknownEdgeAssessment> edges(const json::Value& raw) {
  std::vector<unknownEdgeAssessment> out;
  for (const json::Value& item : admit::ObjectArray(raw, ctx("unknownEdges"))) {
    admit::KnownKeys(item.AsObject(), {"coverageState", "edgeClass", "edgeId", "fallbackCommandIds", "path", "reason"},
                     ctx("unknownEdge"));
    unknownEdgeAssessment a;
    a.Edge.EdgeID = admit::RuleID(Member(item, "edgeId"), ctx("unknownEdge edgeId"));
    a.Edge.EdgeClass =
        admit::Enum(Member(item, "edgeClass"), proofvocab::selectiveEdgeClasses, ctx("unknownEdge edgeClass"));
    a.Edge.Path = safePath(Member(item, "path"), ctx("unknownEdge path"));
    a.Edge.Reason = admit::NonEmptyText(Member(item, "reason"), ctx("unknownEdge reason"));
    a.CoverageState = admit::Enum(Member(item, "coverageState"), proofvocab::selectiveEdgeCoverageStates,
                                  ctx("unknownEdge coverageState"));
    // Sorted because fallbacksByClass sorts its ids as well: the two lists are later compared
    // element by element, and a different order in the document must not count as a contradiction.
    a.FallbackCommandIDs =
        sortedTextArray(Member(item, "fallbackCommandIds"), ctx("unknownEdge fallbackCommandIds"), true);
    out.push_back(std::move(a));
  }
  stableSortByKeyOnce(out, [](const unknownEdgeAssessment& a) { return a.Edge.EdgeID; });
  return out;
}

// Orders the witness records by path, with the requirement ids and commands inside each sorted
// too, so documents that differ just in those orders give the same records, as long as no path
// repeats.
json::List witnessRecords(const json::Value& raw) {
  std::vector<json::Value> out;
  for (const json::Value& item : admit::ObjectArray(raw, ctx("touchedRequirementWitnesses"))) {
    admit::KnownKeys(item.AsObject(), {"commands", "path", "requirementIds"}, ctx("touchedRequirementWitness"));
    const std::string path = safePath(Member(item, "path"), ctx("touchedRequirementWitness path"));
    const auto ids =
        sortedTextArray(Member(item, "requirementIds"), ctx("touchedRequirementWitness requirementIds"), true);
    const auto commands =
        sortedDisplayCommandArray(Member(item, "commands"), ctx("touchedRequirementWitness commands"), true);
    out.push_back(json::Object{{"commands", admit::StringSliceToAny(commands)},
                               {"path", path},
                               {"requirementIds", admit::StringSliceToAny(ids)}});
  }
  stableSortByKeyOnce(out, [](const json::Value& v) { return text(v, "path"); });
  return json::List(out.begin(), out.end());
}

json::List integrityRecords(const json::Value& raw) {
  std::vector<json::Value> out;
  for (const json::Value& item : admit::ObjectArray(raw, ctx("artifactIntegrity"))) {
    admit::KnownKeys(item.AsObject(), {"command", "path", "policy"}, ctx("artifactIntegrity"));
    const std::string command =
        admit::DisplayOnlyCommandText(Member(item, "command"), ctx("artifactIntegrity command"));
    const std::string path = safePath(Member(item, "path"), ctx("artifactIntegrity path"));
    const std::string policy = admit::NonEmptyText(Member(item, "policy"), ctx("artifactIntegrity policy"));
    out.push_back(json::Object{{"command", command}, {"path", path}, {"policy", policy}});
  }
  // One path may stand with several commands, so the command breaks the tie. The NUL between them
  // sorts below any other byte, so path "a" comes before path "a.b" whatever their commands are.
  stableSortByKeyOnce(out, [](const json::Value& v) { return text(v, "path") + '\0' + text(v, "command"); });
  return json::List(out.begin(), out.end());
}

// Ids are not compared with the gates the planner can skip; a record needs an admitted id and a
// non-empty reason, and a repeated id keeps document order.
json::List skippedGateRecords(const json::Value& raw) {
  std::vector<json::Value> out;
  for (const json::Value& item : admit::ObjectArray(raw, ctx("skippedGates"))) {
    admit::KnownKeys(item.AsObject(), {"id", "reason"}, ctx("skippedGate"));
    const std::string id = admit::RuleID(Member(item, "id"), ctx("skippedGate id"));
    const std::string reason = admit::NonEmptyText(Member(item, "reason"), ctx("skippedGate reason"));
    out.push_back(json::Object{{"id", id}, {"reason", reason}});
  }
  stableSortByKeyOnce(out, [](const json::Value& v) { return text(v, "id"); });
  // Moved, not copied: a list of many small records would be held twice.
  json::List list;
  list.reserve(out.size());
  for (json::Value& v : out) list.push_back(std::move(v));
  return list;
}

// A member of a plan: read in place from a read-only plan, moved out of an
// owned one (a missing member is null either way).
const json::Value& planMember(const json::Object& o, std::string_view key) { return Member(o, key); }
// Moves the value out but leaves the entry in the object, so the object keeps its size and
// references to its other members still hold. Ask for a member once per owned plan, as a second
// call would get a moved-from value.
json::Value planMember(json::Object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? json::Value() : std::move(it->second);
}

// Doc is json::Value (owned: its texts are moved out) or const json::Value.
template <class Doc>
json::Value privatePathExclusions(Doc&& raw) {
  // A plan without this member arrives here as null and gets this same message.
  if (!raw.IsObject()) errors::Fail("selective gate plan output privatePathExclusions must be an object");
  admit::KnownKeys(raw.AsObject(), {"appliesTo", "pathPrefixes"}, ctx("privatePathExclusions"));
  // Inside an owned plan `raw` is itself the value moved out by planMember, so its AsObject() is
  // mutable and the text list can be moved on; with a const plan the overload that reads in place
  // is chosen.
  json::List appliesTo =
      sortedTextList(planMember(raw.AsObject(), "appliesTo"), ctx("privatePathExclusions appliesTo"), true);
  auto prefixes = sortedPrefixes(Member(raw, "pathPrefixes"));
  // Each list moved in once: an initializer list would copy it.
  return json::OrderedObject(2)
      .Add("appliesTo", std::move(appliesTo))
      .Add("pathPrefixes", admit::StringSliceToAny(std::move(prefixes)))
      .Done();
}

scanObligation outputScanObligationRecord(const json::Object& plan) {
  // Takes the whole plan rather than the member, so that a missing scanObligation and one of the
  // wrong type end in the same message.
  auto it = plan.find("scanObligation");
  if (it == plan.end() || !it->second.IsObject())
    errors::Fail("selective gate plan output scanObligation must be an object");
  const json::Object& s = it->second.AsObject();
  admit::KnownKeys(s, {"command", "commandId", "commandOwnership", "mode", "reason", "required"},
                   ctx("scanObligation"));
  scanObligation out;
  out.CommandID = admit::RuleID(Member(s, "commandId"), ctx("scanObligation commandId"));
  out.Command = admit::DisplayOnlyCommandText(Member(s, "command"), ctx("scanObligation command"));
  out.CommandOwnership =
      admit::Enum(Member(s, "commandOwnership"), kCommandOwnerships, ctx("scanObligation commandOwnership"));
  // A single mode is accepted, so a plan with another mode is refused even when the rest of it is
  // well formed.
  out.Mode = admit::Enum(Member(s, "mode"), {"diff-scoped"}, ctx("scanObligation mode"));
  out.Reason = admit::Enum(Member(s, "reason"), kScanReasons, ctx("scanObligation reason"));
  // The flag is not stored in scanObligation: since false is refused here, the rebuilt plan can
  // write a literal true.
  if (!admit::Bool(Member(s, "required"), ctx("scanObligation required"))) {
    errors::Fail("selective gate plan output scanObligation required must be true");
  }
  // Judges ownership, id and reason together, which needs them admitted one by one first.
  validateScanObligation(out.CommandOwnership, out.CommandID, out.Reason, ctx("scanObligation"));
  return out;
}

// `required` ascends by command key, and its keys are unique by then.
bool hasOutputCommand(const command& wanted, const std::vector<command>& required) {
  // Matches on id, command text and source path; the reasons of the two commands are not compared.
  const command* found = findByKey(required, wanted);
  if (found == nullptr) return false;
  // A wanted command that names no ownership accepts whatever the found one has. One that does
  // name it needs the same value, so a found command without ownership does not match.
  return !wanted.CommandOwnership || found->CommandOwnership == wanted.CommandOwnership;
}

// `required` ascends by command key.
void validateOutputRelations(bool ok, const std::vector<std::string>& failures, const std::vector<command>& required,
                             const scanObligation& scan, const std::vector<fallbackCoverage>& fallbackRecords,
                             const std::vector<unknownEdgeAssessment>& edgeRecords) {
  // Refuses both contradictions: "ok" with failures listed, and "fail_closed" with none.
  if (ok != failures.empty()) errors::Fail("selective gate plan output planState contradicts failures");
  std::set<std::string> fallbackIDs, edgeIDs;
  // Sorted, so a repeated key stands next to its first.
  for (size_t i = 1; i < required.size(); ++i) {
    if (compareKeys(required[i - 1], required[i]) == 0) {
      errors::Fail("selective gate plan output required command keys must be unique");
    }
  }
  for (const fallbackCoverage& f : fallbackRecords) {
    // Uniqueness goes by id alone, stricter than the command key: two fallbacks with one id and
    // different command texts are refused. Edges refer to fallbacks by id, so a shared id would be
    // ambiguous.
    if (!fallbackIDs.insert(f.Command.ID).second)
      errors::Fail("selective gate plan output fallback command ids must be unique");
  }
  std::vector<unknownEdge> plain;
  for (const unknownEdgeAssessment& a : edgeRecords) {
    if (!edgeIDs.insert(a.Edge.EdgeID).second)
      errors::Fail("selective gate plan output unknown edge ids must be unique");
    // The assessment takes bare edges and keeps pointers to them, so `plain` must be complete
    // before the call and stay unchanged while `expected` is in use.
    plain.push_back(a.Edge);
  }
  // Holds pointers to the fallback records and owns the sorted id lists that `expected` points to,
  // so it has to outlive both loops below.
  const fallbacksByClass covering(fallbackRecords);
  // The shared assessment needs somewhere to put a message per uncovered edge; here the coverage
  // is read from `expected` instead.
  std::vector<std::string> ignored;
  const std::vector<edgeAssessment> expected = assessUnknownEdges(plain, covering, ignored);
  bool uncovered = false;
  // The fallback commands of a class are the same for all its edges: they are
  // looked up for its first edge only.
  std::set<std::string_view> checkedClasses;
  // The assessment gives one entry per edge in the same order, so index i means the same edge in
  // edgeRecords, plain and expected.
  for (size_t i = 0; i < edgeRecords.size(); ++i) {
    const std::string_view state = expected[i].covered() ? "covered_by_declared_fallback" : "uncovered";
    // The id list must be complete, not just valid: if fallbacks "b" and "a" both name the class,
    // the edge has to list "a" and "b". For a class that no fallback names the expected list is
    // empty.
    if (edgeRecords[i].CoverageState != state || edgeRecords[i].FallbackCommandIDs != *expected[i].FallbackCommandIDs) {
      errors::Fail("selective gate plan output unknown edge fallback relation is inconsistent");
    }
    uncovered = uncovered || !expected[i].covered();
    // A fail_closed plan need not list the fallback commands. The test of `ok` comes first, so the
    // set is filled for successful plans alone; its views point into `plain`.
    if (!ok || !checkedClasses.insert(plain[i].EdgeClass).second) continue;
    for (const fallbackCoverage* f : covering.entries(plain[i].EdgeClass)) {
      if (!hasOutputCommand(f->Command, required)) {
        errors::Fail("selective gate plan output covered fallback is missing its required command");
      }
    }
  }
  // Checked after the loop, so an edge whose stated coverage is wrong is reported as inconsistent
  // before this broader message.
  if (ok && uncovered) errors::Fail("selective gate plan output successful state contains uncovered edges");
  // Builds the command in the same shape as draftPlan does: the commandId becomes the id and there
  // is no source path. Ownership is set here, so the listed command must carry the same one.
  if (ok && !hasOutputCommand(command{scan.Command, scan.CommandOwnership, scan.CommandID, scan.Reason, std::nullopt},
                              required)) {
    errors::Fail("selective gate plan output scan obligation is missing its required command");
  }
}

// Doc is json::Value (owned: the texts of its plain text lists are moved out)
// or const json::Value; the checks and their order are the same.
template <class Doc>
EvidencePlanProjection admitEvidencePlan(Doc& raw) {
  if (!raw.IsObject()) errors::Fail("selective gate plan output must be an object");
  // Deduces a const or a mutable object from Doc, and that choice selects the planMember overload
  // in the calls below.
  auto& o = raw.AsObject();
  admit::KnownKeys(
      o,
      {"artifactIntegrity", "changedPaths", "failures", "fallbackCoverage", "generatedArtifacts", "nonClaims",
       "planState", "privatePathExclusions", "proofLikePaths", "publicApiContractTouched", "requiredCommands",
       "scanObligation", "schemaVersion", "skippedGates", "touchedRequirementWitnesses", "unknownEdges"},
      kOut);
  // The planner writes a native integer, a decoded document number text:
  // both are the canonical integer 1.
  admit::SchemaVersion(o, 1, "selective gate plan output");
  // This reference is read again near the end, when an owned plan has already lost some members.
  // It stays good because planState is read through Member and is not among those moved out.
  const json::Value& state = Member(o, "planState");
  if (!state.IsString() || (state.AsString() != "ok" && state.AsString() != "fail_closed")) {
    errors::Fail("selective gate plan output planState must be ok or fail_closed");
  }
  const json::Value& publicAPI = Member(o, "publicApiContractTouched");
  if (!publicAPI.IsBool()) errors::Fail("selective gate plan output publicApiContractTouched must be boolean");

  std::vector<command> required;
  {
    // Taken out of an owned plan and let go once admitted: its records' storage
    // is free for the normalised records.
    auto&& requiredRaw = planMember(o, "requiredCommands");
    const json::List& items = admit::ObjectArray(requiredRaw, ctx("requiredCommands"));
    required.reserve(items.size());
    for (const json::Value& item : items) required.push_back(outputCommandRecord(item, ctx("required command")));
  }
  // Has to come before validateOutputRelations, whose duplicate test and lookups depend on this
  // order; it also fixes the order of the rebuilt list.
  stableSortByCommandKey(required);
  std::vector<std::string> failures = sortedTextArray(Member(o, "failures"), ctx("failures"), true);
  std::vector<std::string> changedPaths = sortedPaths(Member(o, "changedPaths"), ctx("changedPaths"), true);
  json::List generated = generatedArtifacts(Member(o, "generatedArtifacts"));
  const std::vector<fallbackCoverage> fallbackRecords = fallbacks(Member(o, "fallbackCoverage"));
  const std::vector<unknownEdgeAssessment> edgeRecords = edges(Member(o, "unknownEdges"));
  json::List witnesses = witnessRecords(Member(o, "touchedRequirementWitnesses"));
  json::List integrity = integrityRecords(Member(o, "artifactIntegrity"));
  const std::vector<std::string> proofLike = sortedPaths(Member(o, "proofLikePaths"), ctx("proofLikePaths"), true);
  // Passes a temporary for an owned plan and a const reference for a read-only one, which is how
  // the helper learns whether it may move texts out.
  json::Value exclusions = privatePathExclusions(planMember(o, "privatePathExclusions"));
  const scanObligation scan = outputScanObligationRecord(o);
  json::List skipped = skippedGateRecords(Member(o, "skippedGates"));
  json::List nonClaims = sortedTextList(planMember(o, "nonClaims"), ctx("nonClaims"), true);
  const bool ok = state.AsString() == "ok";
  // The last check. It runs while `required` still holds its texts, which are moved into the JSON
  // records further down.
  validateOutputRelations(ok, failures, required, scan, fallbackRecords, edgeRecords);

  EvidencePlanProjection p;
  p.PlanState = state.AsString();
  json::List requiredJSON;
  requiredJSON.reserve(required.size());
  for (command& c : required) requiredJSON.push_back(commandValue(std::move(c)));
  required = {};
  json::List fallbackJSON, edgeJSON;
  // The fallbacks are const, so their commands are copied into the records. They keep the order by
  // command id given by the reader.
  for (const fallbackCoverage& f : fallbackRecords) {
    fallbackJSON.push_back(json::Object{{"command", commandValue(f.Command)},
                                        {"edgeClasses", admit::StringSliceToAny(f.EdgeClasses)},
                                        {"reason", f.Reason}});
  }
  for (const unknownEdgeAssessment& a : edgeRecords) {
    edgeJSON.push_back(json::Object{{"coverageState", a.CoverageState},
                                    {"edgeClass", a.Edge.EdgeClass},
                                    {"edgeId", a.Edge.EdgeID},
                                    {"fallbackCommandIds", admit::StringSliceToAny(a.FallbackCommandIDs)},
                                    {"path", a.Edge.Path},
                                    {"reason", a.Edge.Reason}});
  }
  // Each member moved in once: an initializer list would copy every list.
  json::Value normalised = json::OrderedObject(16)
                               .Add("artifactIntegrity", std::move(integrity))
                               .Add("changedPaths", admit::StringSliceToAny(changedPaths))
                               .Add("failures", admit::StringSliceToAny(failures))
                               .Add("fallbackCoverage", std::move(fallbackJSON))
                               .Add("generatedArtifacts", generated)
                               .Add("nonClaims", std::move(nonClaims))
                               .Add("planState", p.PlanState)
                               .Add("privatePathExclusions", std::move(exclusions))
                               .Add("proofLikePaths", admit::StringSliceToAny(proofLike))
                               .Add("publicApiContractTouched", publicAPI.AsBool())
                               .Add("requiredCommands", std::move(requiredJSON))
                               .Add("scanObligation", json::Object{{"command", scan.Command},
                                                                   {"commandId", scan.CommandID},
                                                                   {"commandOwnership", scan.CommandOwnership},
                                                                   {"mode", scan.Mode},
                                                                   {"reason", scan.Reason},
                                                                   {"required", true}})
                               .Add("schemaVersion", 1)
                               .Add("skippedGates", std::move(skipped))
                               .Add("touchedRequirementWitnesses", std::move(witnesses))
                               .Add("unknownEdges", std::move(edgeJSON))
                               .Done();
  // Raw takes over the rebuilt object, not the document that came in: lists are in their sorted
  // order and the members are the sixteen added above.
  p.Raw = std::move(normalised.AsObject());
  // The required commands are read where they stand in Raw, not copied.
  const json::List& requiredRecords = p.Raw.find("requiredCommands")->second.AsList();
  // The pointers are taken after the object has reached Raw. They refer to records that Raw owns,
  // so changing its requiredCommands list would leave them dangling.
  p.RequiredCommands.reserve(requiredRecords.size());
  for (const json::Value& c : requiredRecords) p.RequiredCommands.push_back(&c.AsObject());
  p.Failures = std::move(failures);
  p.ChangedPaths = std::move(changedPaths);
  // The plan object received a copy of this list above, so the original can be moved here.
  // Failures and changed paths likewise exist both in Raw and as plain vectors.
  p.Generated = std::move(generated);
  return p;
}

}  // namespace

// The template sees a const value here, so nothing is taken out of the caller's plan and it can be
// used again afterwards.
EvidencePlanProjection AdmitEvidencePlan(const json::Value& raw) { return admitEvidencePlan(raw); }

// A named rvalue reference is an lvalue, so Doc becomes a mutable json::Value and members are
// moved out of the caller's object. The caller must not read it as a plan afterwards, even when
// admission fails, since a late check can fail after the required commands have already been
// taken.
EvidencePlanProjection AdmitEvidencePlan(json::Value&& raw) { return admitEvidencePlan(raw); }

}  // namespace corvane::selectivegateplan
