// The normalized envelope admitted again, and the proof-binding projection
// summary it may carry: derived test ids and route-to-entry mappings whose
// content-addressed ids are recomputed from their own fields.
#include <algorithm>
#include <map>
#include <set>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::testevidenceinventory {

namespace {

using admit::Member;
namespace cpc = compactproofcontract;

int64_t nonNegativeInteger(const json::Value& raw, std::string_view context) {
  if (!raw.IsNumber()) errors::Fail("%s must be a non-negative integer", {context});
  const std::string_view text = raw.AsNumber();
  size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (i == text.size()) errors::Fail("%s must be a non-negative integer", {context});
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') errors::Fail("%s must be a non-negative integer", {context});
    const int digit = text[i] - '0';
    if (value > (INT64_MAX - digit) / 10) errors::Fail("%s must be a non-negative integer", {context});
    value = value * 10 + digit;
  }
  if (text[0] == '-' && value != 0) errors::Fail("%s must be a non-negative integer", {context});
  return value;
}

json::Value number(int64_t n) { return json::Value::Number(std::to_string(n)); }

void exactTextArray(const json::Value& raw, const std::vector<std::string>& expected, std::string_view context) {
  bool ok = raw.IsList() && raw.AsList().size() == expected.size();
  for (size_t i = 0; ok && i < expected.size(); ++i) {
    ok = raw.AsList()[i].IsString() && raw.AsList()[i].AsString() == expected[i];
  }
  if (ok) return;
  std::string list = "[";
  for (size_t i = 0; i < expected.size(); ++i) list += (i ? " " : "") + expected[i];
  list += "]";
  errors::Fail("%s must equal %v", {context, list});
}

std::vector<SourceMetadata> admitNormalizedSources(const json::Value& raw, std::string_view x) {
  if (!raw.IsList()) errors::Fail("%s sources must be an array", {x});
  std::vector<SourceMetadata> rows;
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsList() || items[i].AsList().size() != sourceSetColumns.size()) {
      errors::Fail("%s sources row #%d must match sourceColumns", {x, static_cast<int64_t>(i + 1)});
    }
    const json::List& cells = items[i].AsList();
    SourceMetadata row;
    row.SourceID = admit::RuleID(cells[0], with(x, " source source_id"));
    row.Path = admit::RepoPathText(cells[1], with(x, " source path"));
    row.SHA256 = admit::LowercaseSHA256(cells[2], with(x, " source sha256"));
    row.Role = admit::Enum(cells[3], sourceRoles, with(x, " source role"));
    row.NonClaims = admit::PreserveSortedTextArray(cells[4], with(x, " source non_claims"), false);
    rows.push_back(std::move(row));
  }
  std::vector<std::string> ids, paths;
  for (const SourceMetadata& r : rows) {
    ids.push_back(r.SourceID);
    paths.push_back(r.Path);
  }
  admit::PreserveSortedText(ids, with(x, " source ids"), true);
  std::sort(paths.begin(), paths.end());
  if (std::adjacent_find(paths.begin(), paths.end()) != paths.end())
    errors::Fail("%s must be unique", {with(x, " source paths")});
  return rows;
}

std::vector<EntrySourceMetadata> admitNormalizedEntrySources(const json::Value& raw, std::string_view x) {
  if (!raw.IsList()) errors::Fail("%s entrySources must be an array", {x});
  std::vector<EntrySourceMetadata> out;
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsObject())
      errors::Fail("%s entrySources item #%d must be an object", {x, static_cast<int64_t>(i + 1)});
    const json::Object& o = items[i].AsObject();
    admit::KnownKeys(o, {"path", "sourceId", "testId"}, with(x, " entrySources item"));
    EntrySourceMetadata es;
    es.Path = admit::RepoPathText(Member(o, "path"), with(x, " entrySources path"));
    es.SourceID = admit::RuleID(Member(o, "sourceId"), with(x, " entrySources sourceId"));
    es.TestID = admit::RuleID(Member(o, "testId"), with(x, " entrySources testId"));
    out.push_back(std::move(es));
  }
  std::vector<std::string> ids;
  for (const EntrySourceMetadata& es : out) ids.push_back(es.TestID);
  admit::PreserveSortedText(ids, with(x, " entrySources testIds"), true);
  return out;
}

void validateSourceEnvelope(std::string_view authority, const std::vector<SourceMetadata>& sources,
                            const std::vector<std::string>& inputPaths,
                            const std::vector<EntrySourceMetadata>& entrySources, const std::vector<Entry>& entries,
                            std::string_view x) {
  if (authority == directAuthority) {
    if (!sources.empty() || !inputPaths.empty() || !entrySources.empty()) {
      errors::Fail("%s direct inventory envelope must not declare source-set metadata", {x});
    }
    return;
  }
  if (sources.empty()) errors::Fail("%s source-set envelope must declare sources", {x});
  if (entrySources.size() != entries.size())
    errors::Fail("%s entrySources must cover every nested inventory entry", {x});
  std::set<std::string, std::less<>> testIDs;
  for (const Entry& e : entries) testIDs.insert(e.TestID);
  std::map<std::string, std::string, std::less<>> pathOf;
  for (const SourceMetadata& s : sources) pathOf.emplace(s.SourceID, s.Path);
  for (const EntrySourceMetadata& es : entrySources) {
    auto row = pathOf.find(es.SourceID);
    if (row == pathOf.end()) errors::Fail("%s entrySources sourceId %s must reference sources", {x, es.SourceID});
    if (row->second != es.Path) errors::Fail("%s entrySources path must match source path for %s", {x, es.SourceID});
    if (testIDs.count(es.TestID) == 0) {
      errors::Fail("%s entrySources testId %s must reference nested inventory entries", {x, es.TestID});
    }
  }
}

bool isProofRouteCandidate(const Entry& e) {
  return e.EvidenceClass == "proof_route_candidate" && !e.Falsifier && !e.Oracle && e.OwnerInvariantRefs.empty() &&
         e.QualityFindings.empty() && e.NonClaims == ProofBindingEntryNonClaims();
}

// Checks every mapping of `raw`; where `out` is given, appends each rebuilt
// from its admitted fields.
void admitRouteEntryMappings(const json::Value& raw, const std::map<std::string, const Entry*>& byTestID,
                             std::string_view l, json::List* out) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {l});
  std::string previousRoute;
  const json::List& items = raw.AsList();
  for (size_t n = 0; n < items.size(); ++n) {
    const std::string i = errors::Format("%s[%d]", {l, static_cast<int64_t>(n)});
    if (!items[n].IsObject()) errors::Fail("%s[%d] must be an object", {l, static_cast<int64_t>(n)});
    const json::Object& o = items[n].AsObject();
    admit::KnownKeys(o,
                     {"bindingRecordId", "requirementId", "resolutionOrderIndex", "role", "scenarioId", "selector",
                      "surfaceId", "testId", "witnessRouteId"},
                     i);
    const std::string recordID = admit::SHA256Ref(Member(o, "bindingRecordId"), with(i, " bindingRecordId"));
    const std::string requirementID = admit::RuleID(Member(o, "requirementId"), with(i, " requirementId"));
    const std::string surfaceID = admit::RuleID(Member(o, "surfaceId"), with(i, " surfaceId"));
    const std::string scenarioContext = with(i, " scenarioId");
    const cpc::ScenarioID scenario =
        cpc::AdmitScenarioID(admit::NonEmptyText(Member(o, "scenarioId"), scenarioContext), scenarioContext);
    if (scenario.SurfaceID != surfaceID) errors::Fail("%s scenarioId must be scoped to surfaceId", {i});
    if (cpc::BindingRecordID({requirementID, scenario.ID, surfaceID}) != recordID) {
      errors::Fail("%s bindingRecordId does not match its requirement, surface, and scenario identity", {i});
    }
    const std::string role = admit::Enum(Member(o, "role"), {"falsification"}, with(i, " role"));
    const std::string selectorContext = with(i, " selector");
    const std::string selector =
        cpc::AdmitWitnessSelector(admit::NonEmptyText(Member(o, "selector"), selectorContext), selectorContext);
    const std::string routeID = admit::SHA256Ref(Member(o, "witnessRouteId"), with(i, " witnessRouteId"));
    if (cpc::WitnessRouteID(recordID, role, selector) != routeID) {
      errors::Fail("%s witnessRouteId does not match its binding, role, and selector identity", {i});
    }
    const int64_t order =
        cpc::AdmitResolutionOrderIndex(Member(o, "resolutionOrderIndex"), with(i, " resolutionOrderIndex"));
    const std::string derived = ProofBindingTestID(routeID);
    if (n > 0 && !(routeID > previousRoute)) errors::Fail("%s must be sorted and unique by witnessRouteId", {l});
    previousRoute = routeID;
    const std::string testID = admit::RuleID(Member(o, "testId"), with(i, " testId"));
    if (testID != derived) errors::Fail("%s testId does not match witnessRouteId", {i});
    auto found = byTestID.find(testID);
    if (found == byTestID.end()) errors::Fail("%s testId %s does not resolve to a nested inventory entry", {i, testID});
    const Entry& e = *found->second;
    if (e.Selector != selector || e.RequirementRefs != std::vector<std::string>{requirementID} ||
        e.WitnessRefs != std::vector<std::string>{routeID}) {
      errors::Fail("%s does not match its nested inventory entry", {i});
    }
    if (!isProofRouteCandidate(e)) {
      errors::Fail("%s nested inventory entry must retain exact proof-route-candidate semantics", {i});
    }
    if (out == nullptr) continue;
    json::Object m;
    m["bindingRecordId"] = recordID;
    m["requirementId"] = requirementID;
    m["resolutionOrderIndex"] = number(order);
    m["role"] = role;
    m["scenarioId"] = scenario.ID;
    m["selector"] = selector;
    m["surfaceId"] = surfaceID;
    m["testId"] = testID;
    m["witnessRouteId"] = routeID;
    out->emplace_back(std::move(m));
  }
}

// Checks the projection summary `raw` against the nested inventory's entries;
// where `rebuilt` is given, sets it to the summary rebuilt from its admitted
// fields.
void admitSummary(const json::Value& raw, const std::vector<Entry>& entries, std::string_view s, json::Value* rebuilt) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {s});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"commandRefCount", "entryCount", "routeEntryMappings", "schemaVersion"}, s);
  admit::SchemaVersion(o, 2, s, admit::VersionForm::numberText);
  const int64_t entryCount = nonNegativeInteger(Member(o, "entryCount"), with(s, " entryCount"));
  if (entryCount != static_cast<int64_t>(entries.size())) {
    errors::Fail("%s entryCount must equal nested inventory entries", {s});
  }
  std::map<std::string, const Entry*> byTestID;
  std::set<std::string> commandRefs;
  for (const Entry& e : entries) {
    byTestID.emplace(e.TestID, &e);
    commandRefs.insert(e.CommandRefs.begin(), e.CommandRefs.end());
  }
  const int64_t commandRefCount = nonNegativeInteger(Member(o, "commandRefCount"), with(s, " commandRefCount"));
  if (commandRefCount != static_cast<int64_t>(commandRefs.size())) {
    errors::Fail("%s commandRefCount must equal unique nested inventory commandRefs", {s});
  }
  commandRefs.clear();
  const json::Value& mappings = Member(o, "routeEntryMappings");
  json::List out;
  admitRouteEntryMappings(mappings, byTestID, with(s, " routeEntryMappings"), rebuilt == nullptr ? nullptr : &out);
  // Every item of the list is admitted above or refused.
  if (mappings.AsList().size() != entries.size()) {
    errors::Fail("%s routeEntryMappings must map every nested inventory entry exactly once", {s});
  }
  if (rebuilt == nullptr) return;
  json::Object summary;
  summary["commandRefCount"] = number(commandRefCount);
  summary["entryCount"] = number(entryCount);
  summary["routeEntryMappings"] = std::move(out);
  summary["schemaVersion"] = number(2);
  *rebuilt = json::Value(std::move(summary));
}

}  // namespace

std::string ProofBindingTestID(std::string_view witnessRouteID) {
  const std::string ref = admit::SHA256Ref(json::Value(witnessRouteID), "proof-binding test inventory witnessRouteId");
  std::string id = "test.proof_route.";
  for (char c : ref.substr(7)) id += (c >= '0' && c <= '9') ? static_cast<char>('g' + (c - '0')) : c;
  return admit::RuleID(json::Value(id), "proof-binding test inventory derived testId");
}

json::Value admitProofBindingProjectionSummary(const json::Value& raw, const std::vector<Entry>& entries,
                                               std::string_view s) {
  json::Value rebuilt;
  admitSummary(raw, entries, s, &rebuilt);
  return rebuilt;
}

void checkProofBindingNormalized(const Inventory& inventory, const json::Value& summary, std::string_view x) {
  if (inventory.Authority != directAuthority) {
    errors::Fail("%s nested inventory authority must be %s", {x, directAuthority});
  }
  admitSummary(summary, inventory.Entries, with(x, " projectionSummary"), nullptr);
}

namespace {

// Admits the envelope `raw` and fills `out` with its rebuilt form. `spent`,
// when given, is `raw` itself, handed over: it is released once admitted, and
// only the envelope is kept, not the nested inventory's value and evaluation.
void admitNormalized(const json::Value& raw, const json::Value* direct, std::string_view x, NormalizedProjection& out,
                     json::Value* spent) {
  const bool envelopeOnly = spent != nullptr;
  if (!raw.IsObject()) errors::Fail("%s must be an object", {x});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"entrySources", "inputPaths", "inventory", "nonClaims", "normalizedInventoryId", "normalizedKind",
                    "projectionKind", "projectionSummary", "schemaVersion", "sourceAuthority", "sourceColumns",
                    "sourceCount", "sources"},
                   x);
  admit::SchemaVersion(o, 1, x, admit::VersionForm::numberText);
  const json::Value& kind = Member(o, "normalizedKind");
  if (!kind.IsString() || kind.AsString() != normalizedKind)
    errors::Fail("%s normalizedKind must be %s", {x, normalizedKind});
  const std::string normalizedID = admit::RuleID(Member(o, "normalizedInventoryId"), with(x, " normalizedInventoryId"));
  const std::string authority =
      admit::Enum(Member(o, "sourceAuthority"), {directAuthority, sourceSetAuthority}, with(x, " sourceAuthority"));
  const int64_t sourceCount = nonNegativeInteger(Member(o, "sourceCount"), with(x, " sourceCount"));
  exactTextArray(Member(o, "sourceColumns"), tableTexts(sourceSetColumns), with(x, " sourceColumns"));
  const std::vector<SourceMetadata> sources = admitNormalizedSources(Member(o, "sources"), x);
  if (sourceCount != static_cast<int64_t>(sources.size()))
    errors::Fail("%s sourceCount must equal sources length", {x});
  const std::vector<std::string> inputPaths =
      admit::PreserveSortedPathArray(Member(o, "inputPaths"), with(x, " inputPaths"), true);
  std::vector<std::string> paths;
  for (const SourceMetadata& s : sources) paths.push_back(s.Path);
  std::sort(paths.begin(), paths.end());
  if (inputPaths != paths) errors::Fail("%s inputPaths must equal source paths", {x});
  const json::Value& inventory = Member(o, "inventory");
  if (!inventory.IsObject()) errors::Fail("%s inventory must be an object", {x});
  // A handed-over envelope's inventory is moved out and released once admitted;
  // its report is not part of the envelope, so it is not made.
  Result result =
      spent != nullptr ? Classify(std::move(spent->AsObject().find("inventory")->second)) : Evaluate(inventory);
  if (result.ExitCode != 0) errors::Fail("%s nested inventory must pass test-evidence-inventory admission", {x});
  if (result.Inventory.Authority != directAuthority) {
    errors::Fail("%s nested inventory authority must be %s", {x, directAuthority});
  }
  const std::vector<EntrySourceMetadata> entrySources = admitNormalizedEntrySources(Member(o, "entrySources"), x);
  validateSourceEnvelope(authority, sources, inputPaths, entrySources, result.Inventory.Entries, x);
  const std::vector<std::string> nonClaims =
      admit::PreserveSortedTextArray(Member(o, "nonClaims"), with(x, " nonClaims"), false);
  if (direct != nullptr && !(inventory == *direct)) errors::Fail("%s inventory must match testEvidenceInventory", {x});
  const json::Value& projectionKind = Member(o, "projectionKind");
  const json::Value& projectionSummary = Member(o, "projectionSummary");
  if (!projectionKind.IsNull()) admit::RuleID(projectionKind, with(x, " projectionKind"));
  if (projectionKind.IsNull() != projectionSummary.IsNull()) {
    errors::Fail("%s projectionKind and projectionSummary must be present together", {x});
  }
  json::Value summary;
  if (!projectionKind.IsNull()) {
    if (projectionKind.AsString() != proofBindingProjectionKind) errors::Fail("%s projectionKind is unsupported", {x});
    summary =
        admitProofBindingProjectionSummary(projectionSummary, result.Inventory.Entries, with(x, " projectionSummary"));
  }
  const bool projected = !projectionKind.IsNull();
  // Everything the envelope is rebuilt from is held in admitted copies now;
  // the report is not part of the envelope.
  if (spent != nullptr) *spent = json::Value();

  json::Object env;
  env["schemaVersion"] = number(1);
  env["normalizedInventoryId"] = normalizedID;
  env["normalizedKind"] = std::string(normalizedKind);
  env["sourceAuthority"] = authority;
  env["sourceCount"] = number(sourceCount);
  env["sourceColumns"] = textList(tableTexts(sourceSetColumns));
  json::List rows;
  for (const SourceMetadata& r : sources) {
    rows.push_back(sourceRowValue(r));
  }
  env["sources"] = std::move(rows);
  json::List items;
  for (const EntrySourceMetadata& es : entrySources) {
    json::Object item;
    item["path"] = es.Path;
    item["sourceId"] = es.SourceID;
    item["testId"] = es.TestID;
    items.emplace_back(std::move(item));
  }
  env["entrySources"] = std::move(items);
  env["inputPaths"] = textList(inputPaths);
  env["inventory"] = InventoryValue(result.Inventory);
  if (envelopeOnly) result = Result{};
  env["nonClaims"] = textList(nonClaims);
  if (projected) {
    env["projectionKind"] = std::string(proofBindingProjectionKind);
    env["projectionSummary"] = std::move(summary);
  }
  out.Envelope = json::Value(std::move(env));
  if (envelopeOnly) return;
  out.Inventory = InventoryValue(result.Inventory);
  out.Result = std::move(result);
}

}  // namespace

NormalizedProjection AdmitNormalizedProjection(const json::Value& raw, const json::Value* direct, std::string_view x) {
  NormalizedProjection p;
  admitNormalized(raw, direct, x, p, nullptr);
  return p;
}

json::Value AdmitNormalizedEnvelope(json::Value raw, std::string_view x) {
  NormalizedProjection p;
  admitNormalized(raw, nullptr, x, p, &raw);
  return std::move(p.Envelope);
}

}  // namespace corvane::testevidenceinventory
