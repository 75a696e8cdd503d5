// Admission of a compact proof contract document.
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/compactproofcontract/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/scenarioidentity/scenarioidentity.h"

namespace corvane::compactproofcontract {
namespace {

using errors::Fail;
using errors::Format;

constexpr std::array<std::string_view, 3> kSurfaceColumns = {"surface_id", "required_environment_classes",
                                                             "preconditioned_environment_classes"};
constexpr std::array<std::string_view, 11> kBindingColumns = {
    "requirement_id",         "surface_id",          "scenario_id",
    "invariant_role",         "owned_invariant",     "blocking_status",
    "required_environment_classes", "positive_witness", "falsification_witness",
    "verify_commands",        "declared_mutation_resistance_claim_id"};
constexpr std::array<std::string_view, 4> kWitnessColumns = {"selector", "environment_classes", "verify_commands",
                                                             "resolution_order_index"};
constexpr std::array<std::string_view, 11> kDocumentKeys = {
    "schema_version", "authority_state", "contract_kind", "normalization_profile", "contract_id", "surface_columns",
    "binding_columns", "witness_columns", "non_claims", "surfaces", "bindings"};

constexpr std::string_view kAuthorityState = "caller_owned_declaration";
constexpr std::string_view kContractKind = "requirement_proof_route_declaration";
constexpr std::string_view kNormalizationProfile = "tessal.compact.declaration.v2";

using columnMap = std::map<std::string, size_t, std::less<>>;

template <size_t N>
std::vector<std::string> columns(const std::array<std::string_view, N>& table) {
  return std::vector<std::string>(table.begin(), table.end());
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

const json::List& arrayOf(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) Fail("%s must be an array", {context});
  return raw.AsList();
}

void assertNoRepeats(const std::vector<std::string>& sorted, std::string_view context) {
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) Fail("%s must be sorted and unique", {context});
}

// Non-empty texts in any order, stored trimmed and sorted; a repeat fails.
std::vector<std::string> stringArray(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out;
  for (const json::Value& item : arrayOf(raw, context)) out.push_back(admit::NonEmptyText(item, context));
  std::sort(out.begin(), out.end());
  assertNoRepeats(out, context);
  return out;
}

std::vector<std::string> ruleIDArray(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out = stringArray(raw, context);
  for (const std::string& item : out) admit::RuleID(json::Value(item), context);
  return out;
}

std::vector<std::string> displayCommandArray(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out;
  for (const json::Value& item : arrayOf(raw, context)) out.push_back(admit::DisplayOnlyCommandText(item, context));
  std::sort(out.begin(), out.end());
  assertNoRepeats(out, context);
  return out;
}

template <size_t N>
columnMap columnIndex(const json::Value& raw, const std::array<std::string_view, N>& table, std::string_view context) {
  std::vector<std::string> names;
  for (const json::Value& item : arrayOf(raw, context)) names.push_back(admit::NonEmptyText(item, context));

  std::set<std::string> seen, repeated;
  for (const std::string& n : names) {
    if (!seen.insert(n).second) repeated.insert(n);
  }
  if (!repeated.empty()) {
    Fail("%s must be unique: %s", {context, joined({repeated.begin(), repeated.end()})});
  }
  std::set<std::string> unknown;
  for (const std::string& n : names) {
    if (std::find(table.begin(), table.end(), n) == table.end()) unknown.insert(n);
  }
  if (!unknown.empty()) {
    Fail("%s contains unknown projection column(s): %s", {context, joined({unknown.begin(), unknown.end()})});
  }
  std::vector<std::string> missing;
  for (std::string_view column : table) {
    if (seen.count(std::string(column)) == 0) missing.emplace_back(column);
  }
  if (!missing.empty()) Fail("%s missing required projection column(s): %s", {context, joined(missing)});

  columnMap out;
  for (size_t i = 0; i < names.size(); ++i) out.emplace(names[i], i);
  return out;
}

// A row's cells, read by column name at the document's own column positions.
class compactRow {
 public:
  compactRow(const json::Value& raw, const columnMap& columns, std::string_view context) : columns_(columns) {
    if (!raw.IsList() || raw.AsList().size() != columns.size()) {
      Fail("%s must use the admitted compact row layout", {context});
    }
    cells_ = &raw.AsList();
  }
  const json::Value& cell(std::string_view column) const { return (*cells_)[columns_.find(column)->second]; }

 private:
  const columnMap& columns_;
  const json::List* cells_ = nullptr;
};

std::string withSuffix(std::string_view context, std::string_view suffix) {
  std::string out(context);
  out += suffix;
  return out;
}

Surface admitSurfaceRow(const json::Value& raw, const columnMap& columns, int n) {
  const std::string r = Format("compact requirement proof surface row #%d", {n});
  compactRow row(raw, columns, r);
  std::string id = admit::RuleID(row.cell("surface_id"), withSuffix(r, " surface_id"));
  std::vector<std::string> required =
      ruleIDArray(row.cell("required_environment_classes"), withSuffix(r, " required_environment_classes"));
  std::vector<std::string> preconditioned = ruleIDArray(row.cell("preconditioned_environment_classes"),
                                                        withSuffix(r, " preconditioned_environment_classes"));
  return contractAccess::makeSurface(std::move(id), std::move(required), std::move(preconditioned));
}

Witness admitWitnessRow(const json::Value& raw, const columnMap& columns, const std::string& w) {
  compactRow row(raw, columns, w);
  const std::string selectorContext = withSuffix(w, " selector");
  std::string selector = AdmitWitnessSelector(admit::NonEmptyText(row.cell("selector"), selectorContext),
                                              selectorContext);
  std::vector<std::string> classes = ruleIDArray(row.cell("environment_classes"), withSuffix(w, " environment_classes"));
  std::vector<std::string> commands = displayCommandArray(row.cell("verify_commands"), withSuffix(w, " verify_commands"));
  int64_t index = AdmitResolutionOrderIndex(row.cell("resolution_order_index"), withSuffix(w, " resolution_order_index"));
  return contractAccess::makeWitness(std::move(selector), std::move(classes), std::move(commands), index);
}

Binding admitBindingRow(const json::Value& raw, const columnMap& columns, const columnMap& witnessColumns, int n) {
  const std::string b = Format("compact requirement proof binding row #%d", {n});
  compactRow row(raw, columns, b);
  contractAccess::bindingFields f;
  f.requirementID = admit::RuleID(row.cell("requirement_id"), withSuffix(b, " requirement_id"));
  f.surfaceID = admit::RuleID(row.cell("surface_id"), withSuffix(b, " surface_id"));
  const std::string scenarioContext = withSuffix(b, " scenario_id");
  std::string scenarioText = admit::NonEmptyText(row.cell("scenario_id"), scenarioContext);
  scenarioidentity::Scoped scoped = scenarioidentity::AdmitScoped(scenarioText, scenarioContext);
  if (scoped.surfaceID != f.surfaceID) Fail("%s must be scoped under surface_id %s", {scenarioContext, f.surfaceID});
  f.scenarioID = scoped.id;
  f.invariantRole = admit::RuleID(row.cell("invariant_role"), withSuffix(b, " invariant_role"));
  f.ownedInvariant = admit::RuleID(row.cell("owned_invariant"), withSuffix(b, " owned_invariant"));
  f.blockingStatus = admit::RuleID(row.cell("blocking_status"), withSuffix(b, " blocking_status"));
  f.requiredEnvironmentClasses =
      ruleIDArray(row.cell("required_environment_classes"), withSuffix(b, " required_environment_classes"));
  f.positive = admitWitnessRow(row.cell("positive_witness"), witnessColumns, withSuffix(b, " positive_witness"));
  f.falsification =
      admitWitnessRow(row.cell("falsification_witness"), witnessColumns, withSuffix(b, " falsification_witness"));
  f.verifyCommands = displayCommandArray(row.cell("verify_commands"), withSuffix(b, " verify_commands"));
  f.claimID = admit::RuleID(row.cell("declared_mutation_resistance_claim_id"),
                            withSuffix(b, " declared_mutation_resistance_claim_id"));

  try {
    f.recordID = BindingRecordID({f.requirementID, f.scenarioID, f.surfaceID});
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap(b + " binding record id: %w", e);
  }
  try {
    f.positiveRouteID = WitnessRouteID(f.recordID, "positive", f.positive.Selector());
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap(b + " positive witness route id: %w", e);
  }
  try {
    f.falsificationRouteID = WitnessRouteID(f.recordID, "falsification", f.falsification.Selector());
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap(b + " falsification witness route id: %w", e);
  }
  return contractAccess::makeBinding(std::move(f));
}

std::string routeTriple(const std::string& recordID, std::string_view role, const std::string& selector) {
  std::string out = recordID;
  out.push_back('\0');
  out += role;
  out.push_back('\0');
  out += selector;
  return out;
}

void assertReferentialIntegrity(const std::vector<Surface>& surfaces, const std::vector<Binding>& bindings) {
  std::set<std::string, std::less<>> surfaceIDs, repeatedSurfaces;
  for (const Surface& s : surfaces) {
    if (!surfaceIDs.insert(s.ID()).second) repeatedSurfaces.insert(s.ID());
  }
  if (!repeatedSurfaces.empty()) {
    Fail("%s must be unique: %s",
         {"compact requirement proof surface_id", joined({repeatedSurfaces.begin(), repeatedSurfaces.end()})});
  }

  std::map<std::string, std::string> records;  // record id -> identity key
  std::map<std::string, std::string> routes;   // route id -> (record id, role, selector)
  for (const Binding& b : bindings) {
    if (surfaceIDs.count(b.SurfaceID()) == 0) {
      Fail("compact requirement proof binding %s references unknown surfaceId=%s", {b.RequirementID(), b.SurfaceID()});
    }
    const std::string identity = bindingSortKey(b.RequirementID(), b.SurfaceID(), b.ScenarioID());
    auto [rec, fresh] = records.emplace(b.RecordID(), identity);
    if (!fresh && rec->second != identity) Fail("compact requirement proof binding record id collision");
    const std::pair<const std::string*, std::string> entries[] = {
        {&b.FalsificationWitnessRouteID(),
         routeTriple(b.RecordID(), "falsification", contractAccess::falsification(b).Selector())},
        {&b.PositiveWitnessRouteID(), routeTriple(b.RecordID(), "positive", contractAccess::positive(b).Selector())},
    };
    for (const auto& [routeID, triple] : entries) {
      auto [it, added] = routes.emplace(*routeID, triple);
      if (!added && it->second != triple) Fail("compact requirement proof witness route id collision");
    }
  }

  std::set<std::string> seen, repeated;
  for (const Binding& b : bindings) {
    std::string key = bindingSortKey(b.RequirementID(), b.SurfaceID(), b.ScenarioID());
    if (!seen.insert(key).second) repeated.insert(key);
  }
  if (!repeated.empty()) {
    Fail("%s must be unique: %s", {"compact requirement proof binding identity", joined({repeated.begin(), repeated.end()})});
  }
}

void literalKey(const json::Object& doc, std::string_view key, std::string_view context, std::string_view literal) {
  if (admit::NonEmptyText(admit::Member(doc, key), context) != literal) Fail("%s must be %s", {context, literal});
}

}  // namespace

std::string bindingSortKey(std::string_view requirementID, std::string_view surfaceID, std::string_view scenarioID) {
  std::string out(requirementID);
  out.push_back('\0');
  out += surfaceID;
  out.push_back('\0');
  out += scenarioID;
  return out;
}

std::vector<std::string> SurfaceColumns() { return columns(kSurfaceColumns); }
std::vector<std::string> BindingColumns() { return columns(kBindingColumns); }
std::vector<std::string> WitnessColumns() { return columns(kWitnessColumns); }

Contract Admit(const json::Value& raw) {
  if (!raw.IsObject()) Fail("compact requirement proof contract must be an object");
  const json::Object& doc = raw.AsObject();
  admit::KnownKeys(doc, kDocumentKeys, "compact requirement proof contract");

  bool versionOK = false;
  try {
    versionOK = admit::CanonicalInteger(admit::Member(doc, "schema_version"), "schema_version") == 2;
  } catch (const errors::Error&) {
  }
  if (!versionOK) Fail("compact requirement proof contract schema_version must be 2");

  literalKey(doc, "authority_state", "compact requirement proof authority_state", kAuthorityState);
  literalKey(doc, "contract_kind", "compact requirement proof contract_kind", kContractKind);
  literalKey(doc, "normalization_profile", "compact requirement proof normalization_profile", kNormalizationProfile);
  std::string contractID = admit::NonEmptyText(admit::Member(doc, "contract_id"), "compact requirement proof contract_id");

  columnMap surfaceColumns =
      columnIndex(admit::Member(doc, "surface_columns"), kSurfaceColumns, "compact requirement proof surface_columns");
  columnMap bindingColumns =
      columnIndex(admit::Member(doc, "binding_columns"), kBindingColumns, "compact requirement proof binding_columns");
  columnMap witnessColumns =
      columnIndex(admit::Member(doc, "witness_columns"), kWitnessColumns, "compact requirement proof witness_columns");

  std::vector<std::string> nonClaims = stringArray(admit::Member(doc, "non_claims"), "compact requirement proof non_claims");

  std::vector<Surface> surfaces;
  int n = 0;
  for (const json::Value& row : arrayOf(admit::Member(doc, "surfaces"), "compact requirement proof surfaces")) {
    surfaces.push_back(admitSurfaceRow(row, surfaceColumns, ++n));
  }
  std::stable_sort(surfaces.begin(), surfaces.end(), [](const Surface& a, const Surface& b) { return a.ID() < b.ID(); });

  std::vector<Binding> bindings;
  n = 0;
  for (const json::Value& row : arrayOf(admit::Member(doc, "bindings"), "compact requirement proof bindings")) {
    bindings.push_back(admitBindingRow(row, bindingColumns, witnessColumns, ++n));
  }
  std::stable_sort(bindings.begin(), bindings.end(), [](const Binding& a, const Binding& b) {
    return bindingSortKey(a.RequirementID(), a.SurfaceID(), a.ScenarioID()) <
           bindingSortKey(b.RequirementID(), b.SurfaceID(), b.ScenarioID());
  });

  assertReferentialIntegrity(surfaces, bindings);
  return contractAccess::makeContract(std::move(contractID), std::move(nonClaims), std::move(surfaces),
                                      std::move(bindings));
}

}  // namespace corvane::compactproofcontract
