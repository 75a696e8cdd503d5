// The JSON forms of scenarios, declared witness routes, tests and quality
// findings that the coverage view record carries, and the lenient readers.
#include <algorithm>
#include <unordered_set>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/keyedhash/keyedhash.h"

namespace corvane::requirementcoverageview {

// Turns scenarios, declared witness routes, quality findings and test entries into JSON objects,
// and reads JSON fields back without failing: an absent value or one of the wrong kind reads as
// empty or zero. The list builders keep the order they are given and call the builders of single
// items. Texts and text lists pass through the recordTexts argument, whose Shared flag picks how a
// list's strings become values. The lookups at the end use binary search, so they depend on test
// ids being sorted bytewise.
std::string stringValue(const json::Value* value) {
  return value && value->IsString() ? value->AsString() : std::string();
}

// The view borrows the value's own string, so the value must outlive it and stay unchanged.
std::string_view textView(const json::Value* value) {
  return value && value->IsString() ? std::string_view(value->AsString()) : std::string_view();
}

int64_t intValue(const json::Value* value) { return value && value->IsInteger() ? value->AsInteger() : 0; }

const json::List& anyArray(const json::Value* value) {
  // Static because the result is a reference: a local list would be gone when the caller read it.
  static const json::List empty;
  return value && value->IsList() ? value->AsList() : empty;
}

json::List recordTexts::list(const std::vector<std::string>& texts) const {
  if (!Shared) return admit::StringSliceToAny(texts);
  json::List out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(json::Value::Shared(text));
  return out;
}

// Items that are not strings are dropped, so positions may shift: ["a", 3, "b"] gives {"a", "b"}.
std::vector<std::string> stringArray(const json::Value* value) {
  std::vector<std::string> out;
  out.reserve(anyArray(value).size());
  for (const auto& item : anyArray(value))
    if (item.IsString()) out.push_back(item.AsString());
  return out;
}

namespace {

// The route's Binding is dereferenced unchecked and must be set; scenario::declaredWitnessRoutes
// yields no routes when a scenario has none.
json::Value declaredWitnessRouteToAny(const compactRoute& r, const recordTexts& t) {
  const compactproofcontract::Binding& b = *r.Binding;
  const compactproofcontract::Witness& w = r.witness();
  json::Object o;
  // proofCheck::route checks for unknown members against routeKeys, so a key added here must be
  // added there too.
  o.reserve(10);
  o["bindingRecordId"] = t.text(b.RecordID());
  o["environmentClasses"] = t.list(w.EnvironmentClasses());
  o["requirementId"] = t.text(b.RequirementID());
  o["resolutionOrderIndex"] = w.ResolutionOrderIndex();
  o["role"] = t.text(r.role());
  o["scenarioId"] = t.text(b.ScenarioID());
  o["selector"] = t.text(w.Selector());
  o["surfaceId"] = t.text(b.SurfaceID());
  o["verifyCommands"] = t.list(w.VerifyCommands());
  o["witnessRouteId"] = t.text(r.witnessRouteID());
  return o;
}

}  // namespace

// Nothing is sorted here: proofCheck::routes refuses ids that do not strictly ascend, so routes
// must arrive ordered by witnessRouteId.
json::List declaredWitnessRoutesToAny(const std::vector<compactRoute>& routes, const recordTexts& t) {
  json::List out;
  out.reserve(routes.size());
  for (const compactRoute& r : routes) out.push_back(declaredWitnessRouteToAny(r, t));
  return out;
}

json::List scenariosToAny(const std::vector<scenario>& scenarios, std::string_view mode, const recordTexts& t) {
  json::List out;
  out.reserve(scenarios.size());
  for (const auto& s : scenarios) {
    json::Object o;
    // Three members are common to both modes; compact adds six (9), any other mode four (7).
    o.reserve(mode == "compact" ? 9 : 7);
    o["environmentClasses"] = t.list(s.EnvironmentClasses);
    o["scenarioId"] = t.text(s.scenarioID());
    // Stays empty for structured scenarios, as proofCheck::scenarios requires.
    o["verifyCommands"] = t.list(s.VerifyCommands);
    if (mode == "compact") {
      o["bindingRecordId"] = t.text(s.bindingRecordID());
      // The binding's own list is written beside the union so that the check can derive it again:
      // {a} here with witness lists {a, b} and {c} must give verifyCommands {a, b, c}.
      o["bindingVerifyCommands"] = t.list(s.bindingVerifyCommands());
      o["declaredWitnessRoutes"] = declaredWitnessRoutesToAny(s.declaredWitnessRoutes(), t);
      o["requiredEnvironmentClasses"] = t.list(s.requiredEnvironmentClasses());
      o["requirementId"] = t.text(s.requirementID());
      o["surfaceId"] = t.text(s.surfaceID());
    } else {
      o["commandIds"] = t.list(s.CommandIDs);
      o["witnessId"] = t.text(s.WitnessID);
      o["witnessKind"] = t.text(s.WitnessKind);
      o["witnessPath"] = t.text(s.WitnessPath);
    }
    out.emplace_back(std::move(o));
  }
  return out;
}

json::List qualityFindingsToAny(const std::vector<tei::QualityFinding>& findings, const recordTexts& t) {
  json::List out;
  out.reserve(findings.size());
  for (const auto& f : findings) {
    json::Object o;
    o.reserve(6);
    o["class"] = t.text(f.Class);
    o["evidenceRefs"] = t.list(f.EvidenceRefs);
    o["findingId"] = t.text(f.FindingID);
    o["nonClaims"] = t.list(f.NonClaims);
    o["ownerReviewState"] = t.text(f.OwnerReviewState);
    o["severity"] = t.text(f.Severity);
    out.emplace_back(std::move(o));
  }
  return out;
}

// visitTestEntryMembers chooses the members and calls the sink's handler for each kind; a new kind
// of member needs a handler here.
json::Value testEntryToAny(const tei::Entry& e, const recordTexts& t) {
  // Members in ascending key order into reserved room: each is appended.
  struct objectSink {
    const recordTexts& t;
    json::Object o;
    void text(std::string_view key, const std::string& text) { o[key] = t.text(text); }
    void texts(std::string_view key, const std::vector<std::string>& texts) { o[key] = t.list(texts); }
    void findings(std::string_view key, const std::vector<tei::QualityFinding>& f) {
      o[key] = qualityFindingsToAny(f, t);
    }
  } sink{t, {}};
  sink.o.reserve(21);
  visitTestEntryMembers(e, sink);
  // A member of a local is not moved implicitly on return; without std::move the object would be
  // copied.
  return std::move(sink.o);
}

json::List testEntriesToAny(const std::vector<const tei::Entry*>& entries, const recordTexts& t) {
  json::List out;
  out.reserve(entries.size());
  for (const tei::Entry* e : entries) out.push_back(testEntryToAny(*e, t));
  return out;
}

// Entries must ascend by TestID. The search stops at the first id not below testID, so the
// equality test is needed: looking for "b" among "a" and "c" lands on "c" and returns null.
const tei::Entry* projectedTests::Find(std::string_view testID) const {
  auto it = std::lower_bound(Entries.begin(), Entries.end(), testID,
                             [](const tei::Entry* e, std::string_view id) { return e->TestID < id; });
  return it != Entries.end() && (*it)->TestID == testID ? *it : nullptr;
}

// Follows the order and repeats of testIds, and skips ids that no entry has.
json::List projectedTests::Made(const json::Value& testIds) const {
  json::List out;
  out.reserve(anyArray(&testIds).size());
  for (const json::Value& id : anyArray(&testIds))
    if (const tei::Entry* e = Find(textView(&id))) out.push_back(testEntryToAny(*e, recordTexts{true}));
  return out;
}

// Returns pointers into entries, in their order, so that vector must outlive the result.
// alsoListed may be null, else must be sorted. With entries t1, t2, t3, a row naming t1 and
// alsoListed holding t3, only t2 remains.
std::vector<const tei::Entry*> unprojectedTestEntries(const std::vector<tei::Entry>& entries,
                                                      const std::vector<const json::List*>& rowGroups,
                                                      const std::vector<std::string_view>* alsoListed) {
  // Holds copies, since the strings from stringArray last only for the loop over one row.
  std::unordered_set<std::string, keyedhash::TextHash> listed;
  for (const json::List* group : rowGroups)
    for (const auto& row : *group)
      for (const auto& id : stringArray(row.Find("testIds"))) listed.insert(id);
  std::vector<const tei::Entry*> out;
  for (const auto& e : entries)
    if (!listed.count(e.TestID) &&
        !(alsoListed && std::binary_search(alsoListed->begin(), alsoListed->end(), std::string_view(e.TestID))))
      out.push_back(&e);
  return out;
}

}  // namespace corvane::requirementcoverageview
