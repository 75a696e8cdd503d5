// Admission of a compact proof contract document.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/compactproofcontract/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/lazycontext/lazycontext.h"
#include "internal/kernel/scenarioidentity/scenarioidentity.h"

namespace corvane::compactproofcontract {
namespace {

using errors::Fail;

constexpr std::array<std::string_view, 3> kSurfaceColumns = {"surface_id", "required_environment_classes",
                                                             "preconditioned_environment_classes"};
constexpr std::array<std::string_view, 11> kBindingColumns = {"requirement_id",
                                                              "surface_id",
                                                              "scenario_id",
                                                              "invariant_role",
                                                              "owned_invariant",
                                                              "blocking_status",
                                                              "required_environment_classes",
                                                              "positive_witness",
                                                              "falsification_witness",
                                                              "verify_commands",
                                                              "declared_mutation_resistance_claim_id"};
constexpr std::array<std::string_view, 4> kWitnessColumns = {"selector", "environment_classes", "verify_commands",
                                                             "resolution_order_index"};
constexpr std::array<std::string_view, 11> kDocumentKeys = {
    "schema_version", "authority_state", "contract_kind",   "normalization_profile",
    "contract_id",    "surface_columns", "binding_columns", "witness_columns",
    "non_claims",     "surfaces",        "bindings"};

constexpr std::string_view kAuthorityState = "caller_owned_declaration";
constexpr std::string_view kContractKind = "requirement_proof_route_declaration";
constexpr std::string_view kNormalizationProfile = "tessal.compact.declaration.v2";

// Per column of a table, in table order, its position in the document's rows.
template <size_t N>
using columnPositions = std::array<size_t, N>;

// Returns the table index of a column name; a name outside the table does not
// compile.
template <size_t N>
consteval size_t col(const std::array<std::string_view, N>& table, std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (table[i] == name) return i;
  }
  throw "unknown column";
}

template <size_t N>
std::vector<std::string> columns(const std::array<std::string_view, N>& table) {
  return std::vector<std::string>(table.begin(), table.end());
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
  const json::List& items = arrayOf(raw, context);
  // Sized once: grown by doubling, a list of millions of short texts held
  // about three times its size while it grew.
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const json::Value& item : items) out.push_back(admit::NonEmptyText(item, context));
  std::sort(out.begin(), out.end());
  assertNoRepeats(out, context);
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> plainRuleIDArray(const json::Value& raw, std::string_view context) {
  // A rule id passes stringArray's text checks as it is (no white space at
  // either end, not secret-like), so a list of rule ids needs only the order
  // check: one test per item in place of two.
  if (!raw.IsList()) return std::nullopt;
  const json::List& items = raw.AsList();
  const bool allRuleIDs = std::all_of(items.begin(), items.end(), [](const json::Value& item) {
    return item.IsString() && admit::IsRuleID(item.AsString());
  });
  if (!allRuleIDs) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const json::Value& item : items) out.push_back(item.AsString());
  std::sort(out.begin(), out.end());
  assertNoRepeats(out, context);
  return out;
}

std::vector<std::string> checkedRuleIDArray(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out = stringArray(raw, context);
  for (const std::string& item : out) admit::RuleID(json::Value(item), context);
  return out;
}

namespace {

// Rule ids in any order, stored sorted; a repeat fails. A list of rule ids as
// they stand, the usual list, takes the short path; any other list takes the
// full one, which throws its exact error.
std::vector<std::string> ruleIDArray(const json::Value& raw, std::string_view context) {
  if (std::optional<std::vector<std::string>> plain = plainRuleIDArray(raw, context)) return std::move(*plain);
  return checkedRuleIDArray(raw, context);
}

std::vector<std::string> displayCommandArray(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out;
  for (const json::Value& item : arrayOf(raw, context)) out.push_back(admit::DisplayOnlyCommandText(item, context));
  std::sort(out.begin(), out.end());
  assertNoRepeats(out, context);
  return out;
}

template <size_t N>
columnPositions<N> columnIndex(const json::Value& raw, const std::array<std::string_view, N>& table,
                               std::string_view context) {
  std::vector<std::string> names;
  for (const json::Value& item : arrayOf(raw, context)) names.push_back(admit::NonEmptyText(item, context));

  std::set<std::string> seen, repeated;
  for (const std::string& n : names) {
    if (!seen.insert(n).second) repeated.insert(n);
  }
  if (!repeated.empty()) {
    Fail("%s must be unique: %s",
         {context, errors::JoinText(std::vector<std::string>(repeated.begin(), repeated.end()), ", ")});
  }
  std::set<std::string> unknown;
  for (const std::string& n : names) {
    if (std::find(table.begin(), table.end(), n) == table.end()) unknown.insert(n);
  }
  if (!unknown.empty()) {
    Fail("%s contains unknown projection column(s): %s",
         {context, errors::JoinText(std::vector<std::string>(unknown.begin(), unknown.end()), ", ")});
  }
  std::vector<std::string> missing;
  for (std::string_view column : table) {
    if (seen.count(std::string(column)) == 0) missing.emplace_back(column);
  }
  if (!missing.empty())
    Fail("%s missing required projection column(s): %s", {context, errors::JoinText(missing, ", ")});

  columnPositions<N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = static_cast<size_t>(std::find(names.begin(), names.end(), table[i]) - names.begin());
  }
  return out;
}

// A row's cells, read by table column at the document's own column positions.
template <size_t N>
class compactRow {
 public:
  compactRow(const json::Value& raw, const columnPositions<N>& columns, const lazycontext::Label& context)
      : columns_(columns) {
    if (!raw.IsList() || raw.AsList().size() != N) {
      Fail("%s must use the admitted compact row layout", {context.str()});
    }
    cells_ = &raw.AsList();
  }
  const json::Value& cell(size_t column) const { return (*cells_)[columns_[column]]; }

 private:
  const columnPositions<N>& columns_;
  const json::List* cells_ = nullptr;
};

// The row before the one being admitted, already admitted: its cells and what
// they became. A cell equal to the same cell of that row admits to the same
// value, the admitters being pure. Contracts repeat most cells from row to row
// (requirement, surface, role, status, classes, commands), and comparing a
// cell costs a fraction of admitting it again.
template <size_t N, typename Admitted>
struct previousRow {
  const compactRow<N>* cells = nullptr;
  const Admitted* admitted = nullptr;

  // Returns what cell `column` of `row` admits to: the previous row's value,
  // read by `reused`, when that row holds the same cell; otherwise the cell
  // admitted by `admit` under the field's context.
  // Returns whether the row before holds the same cell `column` as `row`.
  bool same(const compactRow<N>& row, size_t column) const {
    return cells != nullptr && cells->cell(column) == row.cell(column);
  }

  template <typename Reused, typename Admit>
  auto admitCell(const compactRow<N>& row, size_t column, const Reused& reused, const lazycontext::Label& field,
                 const Admit& admit) const {
    using T = std::decay_t<std::invoke_result_t<const Reused&, const Admitted&>>;
    if (same(row, column)) return T(std::invoke(reused, *admitted));
    return T(lazycontext::Labelled(field, [&](std::string_view c) { return admit(row.cell(column), c); }));
  }
};

// The error context of a row's fields is a label ("compact requirement proof
// binding row #3" and, for a witness cell, " positive_witness"), each field's
// own ("... selector") spelled out only when that field fails. Class lists
// equal to the same cells of the row before share that row's admitted lists.
Surface admitSurfaceRow(const json::Value& raw, const columnPositions<3>& columns, int n,
                        const json::Value* previousRaw, const Surface* previous) {
  const lazycontext::Label kind("compact requirement proof surface row #");
  const lazycontext::Label r = kind.Number(n);
  compactRow<3> row(raw, columns, r);
  std::optional<compactRow<3>> before;
  if (previousRaw != nullptr) before.emplace(*previousRaw, columns, r);
  std::string id = lazycontext::Labelled(r.Member("surface_id"), [&](std::string_view c) {
    return admit::RuleID(row.cell(col(kSurfaceColumns, "surface_id")), c);
  });
  constexpr size_t requiredColumn = col(kSurfaceColumns, "required_environment_classes");
  constexpr size_t preconditionedColumn = col(kSurfaceColumns, "preconditioned_environment_classes");
  const bool sameRequired = before && before->cell(requiredColumn) == row.cell(requiredColumn);
  const bool samePreconditioned = before && before->cell(preconditionedColumn) == row.cell(preconditionedColumn);
  if (sameRequired && samePreconditioned) {
    return contractAccess::makeSurface(std::move(id), contractAccess::lists(*previous));
  }
  const auto classes = [&](size_t column, std::string_view key, bool same,
                           const std::vector<std::string>& (Surface::*reused)() const&) {
    if (same) return (previous->*reused)();
    return lazycontext::Labelled(r.Member(key), [&](std::string_view c) { return ruleIDArray(row.cell(column), c); });
  };
  std::vector<std::string> required =
      classes(requiredColumn, "required_environment_classes", sameRequired, &Surface::RequiredEnvironmentClasses);
  std::vector<std::string> preconditioned = classes(preconditionedColumn, "preconditioned_environment_classes",
                                                    samePreconditioned, &Surface::PreconditionedEnvironmentClasses);
  return contractAccess::makeSurface(std::move(id), std::move(required), std::move(preconditioned));
}

// A witness's two lists, and a binding's, are those of the row before where
// both cells are the same as its.
Witness admitWitnessRow(const json::Value& raw, const columnPositions<4>& columns, const lazycontext::Label& w,
                        const json::Value* previousRaw, const Witness* previous) {
  compactRow<4> row(raw, columns, w);
  std::optional<compactRow<4>> before;
  if (previousRaw != nullptr) before.emplace(*previousRaw, columns, w);
  const previousRow<4, Witness> prev{before ? &*before : nullptr, previous};
  std::string selector = lazycontext::Labelled(w.Member("selector"), [&](std::string_view c) {
    std::string text = admit::NonEmptyText(row.cell(col(kWitnessColumns, "selector")), c);
    checkWitnessSelector(text, c);
    return text;
  });
  constexpr size_t classesColumn = col(kWitnessColumns, "environment_classes");
  constexpr size_t commandsColumn = col(kWitnessColumns, "verify_commands");
  const bool sameClasses = prev.same(row, classesColumn);
  const bool sameCommands = prev.same(row, commandsColumn);
  std::vector<std::string> classes, commands;
  if (!sameClasses) {
    classes = lazycontext::Labelled(w.Member("environment_classes"),
                                    [&](std::string_view c) { return ruleIDArray(row.cell(classesColumn), c); });
  }
  if (!sameCommands) {
    commands = lazycontext::Labelled(w.Member("verify_commands"), [&](std::string_view c) {
      return displayCommandArray(row.cell(commandsColumn), c);
    });
  }
  contractAccess::textLists lists =
      contractAccess::rowLists(previous != nullptr ? &contractAccess::lists(*previous) : nullptr, sameClasses,
                               sameCommands, std::move(classes), std::move(commands));
  int64_t index = lazycontext::Labelled(w.Member("resolution_order_index"), [&](std::string_view c) {
    return AdmitResolutionOrderIndex(row.cell(col(kWitnessColumns, "resolution_order_index")), c);
  });
  return contractAccess::makeWitness(std::move(selector), std::move(lists), index);
}

// `previousRaw` and `previous` are the row before and its binding, or null.
Binding admitBindingRow(const json::Value& raw, const columnPositions<11>& columns,
                        const columnPositions<4>& witnessColumns, int n, const json::Value* previousRaw,
                        const Binding* previous) {
  const lazycontext::Label kind("compact requirement proof binding row #");
  const lazycontext::Label b = kind.Number(n);
  compactRow<11> row(raw, columns, b);
  std::optional<compactRow<11>> before;
  if (previousRaw != nullptr) before.emplace(*previousRaw, columns, b);
  const previousRow<11, Binding> prev{before ? &*before : nullptr, previous};
  const auto ruleID = [&](size_t column, std::string_view key, const std::string& (Binding::*field)() const) {
    return prev.admitCell(row, column, field, b.Member(key), admit::RuleID);
  };
  contractAccess::bindingFields f;
  f.requirementID = ruleID(col(kBindingColumns, "requirement_id"), "requirement_id", &Binding::RequirementID);
  f.surfaceID = ruleID(col(kBindingColumns, "surface_id"), "surface_id", &Binding::SurfaceID);
  scenarioidentity::Scoped scoped = lazycontext::Labelled(b.Member("scenario_id"), [&](std::string_view c) {
    return scenarioidentity::AdmitScoped(admit::NonEmptyText(row.cell(col(kBindingColumns, "scenario_id")), c), c);
  });
  if (scoped.surfaceID != f.surfaceID) {
    Fail("%s must be scoped under surface_id %s", {b.Member("scenario_id").str(), f.surfaceID});
  }
  f.scenarioID = std::move(scoped.id);
  f.invariantRole = ruleID(col(kBindingColumns, "invariant_role"), "invariant_role", &Binding::InvariantRole);
  f.ownedInvariant = ruleID(col(kBindingColumns, "owned_invariant"), "owned_invariant", &Binding::OwnedInvariant);
  f.blockingStatus = ruleID(col(kBindingColumns, "blocking_status"), "blocking_status", &Binding::BlockingStatus);
  constexpr size_t requiredColumn = col(kBindingColumns, "required_environment_classes");
  constexpr size_t commandsColumn = col(kBindingColumns, "verify_commands");
  const bool sameRequired = prev.same(row, requiredColumn);
  const bool sameCommands = prev.same(row, commandsColumn);
  std::vector<std::string> required, commands;
  if (!sameRequired) {
    required = lazycontext::Labelled(b.Member("required_environment_classes"),
                                     [&](std::string_view c) { return ruleIDArray(row.cell(requiredColumn), c); });
  }
  const auto previousCell = [&](size_t column) { return before ? &before->cell(column) : nullptr; };
  constexpr size_t positiveColumn = col(kBindingColumns, "positive_witness");
  constexpr size_t falsificationColumn = col(kBindingColumns, "falsification_witness");
  f.positive = admitWitnessRow(row.cell(positiveColumn), witnessColumns, b.Member("positive_witness"),
                               previousCell(positiveColumn), previous ? &previous->PositiveWitness() : nullptr);
  f.falsification =
      admitWitnessRow(row.cell(falsificationColumn), witnessColumns, b.Member("falsification_witness"),
                      previousCell(falsificationColumn), previous ? &previous->FalsificationWitness() : nullptr);
  if (!sameCommands) {
    commands = lazycontext::Labelled(b.Member("verify_commands"), [&](std::string_view c) {
      return displayCommandArray(row.cell(commandsColumn), c);
    });
  }
  f.lists = contractAccess::rowLists(previous != nullptr ? &contractAccess::lists(*previous) : nullptr, sameRequired,
                                     sameCommands, std::move(required), std::move(commands));
  f.claimID = ruleID(col(kBindingColumns, "declared_mutation_resistance_claim_id"),
                     "declared_mutation_resistance_claim_id", &Binding::DeclaredMutationResistanceClaimID);

  // Every part of both ids passed the same admitters that BindingRecordID and
  // WitnessRouteID apply (each is unchanged by a second pass, and a digest
  // reference is never secret-like), so the ids are computed without them.
  f.recordID = bindingRecordIDOf(f.requirementID, f.scenarioID, f.surfaceID);
  f.positiveRouteID = witnessRouteIDOf(f.recordID, "positive", f.positive.Selector());
  f.falsificationRouteID = witnessRouteIDOf(f.recordID, "falsification", f.falsification.Selector());
  return contractAccess::makeBinding(std::move(f));
}

// A binding's identity as requirement, surface and scenario id. Ids hold no NUL
// (rule ids and scoped scenario ids), so comparing the three in turn orders and
// matches exactly as their NUL-joined key (bindingSortKey) does, without
// building that text for every binding.
std::tuple<std::string_view, std::string_view, std::string_view> identityOf(const Binding& b) {
  return {b.RequirementID(), b.SurfaceID(), b.ScenarioID()};
}

// True when no two of the texts are equal, told by their sorted hashes. A
// repeated hash answers false even for different texts, which is rare enough
// not to matter: false only sends the caller to the exact check.
bool textsDistinct(const std::vector<std::string_view>& texts) {
  std::vector<size_t> hashes;
  hashes.reserve(texts.size());
  for (std::string_view t : texts) hashes.push_back(std::hash<std::string_view>{}(t));
  std::sort(hashes.begin(), hashes.end());
  return std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end();
}

// True when the record ids of the bindings differ from each other and so do
// their route ids.
bool idsDistinct(const std::vector<Binding>& bindings) {
  std::vector<std::string_view> records, routes;
  records.reserve(bindings.size());
  routes.reserve(bindings.size() * 2);
  for (const Binding& b : bindings) {
    records.push_back(b.RecordID());
    routes.push_back(b.FalsificationWitnessRouteID());
    routes.push_back(b.PositiveWitnessRouteID());
  }
  return textsDistinct(records) && textsDistinct(routes);
}

// `surfaces` are ascending by id, `bindings` by identity.
void assertReferentialIntegrity(const std::vector<Surface>& surfaces, const std::vector<Binding>& bindings) {
  // A repeated id sits next to its twin; each is named once, in order.
  std::vector<std::string> repeated;
  for (size_t i = 1; i < surfaces.size(); ++i) {
    if (surfaces[i].ID() != surfaces[i - 1].ID()) continue;
    if (repeated.empty() || repeated.back() != surfaces[i].ID()) repeated.push_back(surfaces[i].ID());
  }
  if (!repeated.empty()) {
    Fail("%s must be unique: %s", {"compact requirement proof surface_id", errors::JoinText(repeated, ", ")});
  }
  const auto assertKnownSurface = [&](const Binding& b) {
    auto it = std::lower_bound(surfaces.begin(), surfaces.end(), b.SurfaceID(),
                               [](const Surface& s, const std::string& id) { return s.ID() < id; });
    if (it == surfaces.end() || it->ID() != b.SurfaceID()) {
      Fail("compact requirement proof binding %s references unknown surfaceId=%s", {b.RequirementID(), b.SurfaceID()});
    }
  };

  // When every record id differs from the others and so does every route id,
  // no id can collide and only the surface check can fail. Telling that by
  // sorted hashes costs a fraction of the id maps below, which check the ids
  // of any other contract (one with a repeated identity, say) in binding order.
  if (idsDistinct(bindings)) {
    for (const Binding& b : bindings) assertKnownSurface(b);
  } else {
    // A route is told apart by its record id, role and selector.
    struct route {
      const Binding* binding;
      bool falsification;
      const std::string& recordID() const { return binding->RecordID(); }
      const std::string& selector() const {
        return falsification ? contractAccess::falsification(*binding).Selector()
                             : contractAccess::positive(*binding).Selector();
      }
      bool operator==(const route& o) const {
        return falsification == o.falsification && recordID() == o.recordID() && selector() == o.selector();
      }
    };
    std::unordered_map<std::string_view, size_t, keyedhash::TextHash> records;  // record id -> binding index
    std::unordered_map<std::string_view, route, keyedhash::TextHash> routes;    // route id -> route
    records.reserve(bindings.size());
    routes.reserve(bindings.size() * 2);
    for (size_t i = 0; i < bindings.size(); ++i) {
      const Binding& b = bindings[i];
      assertKnownSurface(b);
      auto [rec, fresh] = records.emplace(b.RecordID(), i);
      if (!fresh && identityOf(bindings[rec->second]) != identityOf(b)) {
        Fail("compact requirement proof binding record id collision");
      }
      const std::pair<const std::string*, route> entries[] = {
          {&b.FalsificationWitnessRouteID(), route{&b, true}},
          {&b.PositiveWitnessRouteID(), route{&b, false}},
      };
      for (const auto& [routeID, r] : entries) {
        auto [it, added] = routes.emplace(*routeID, r);
        if (!added && !(it->second == r)) Fail("compact requirement proof witness route id collision");
      }
    }
  }

  // The bindings are sorted, so a repeat sits next to its twin.
  repeated.clear();
  for (size_t i = 1; i < bindings.size(); ++i) {
    if (identityOf(bindings[i]) != identityOf(bindings[i - 1])) continue;
    std::string key = bindingSortKey(bindings[i].RequirementID(), bindings[i].SurfaceID(), bindings[i].ScenarioID());
    if (repeated.empty() || repeated.back() != key) repeated.push_back(std::move(key));
  }
  if (!repeated.empty()) {
    Fail("%s must be unique: %s", {"compact requirement proof binding identity", errors::JoinText(repeated, ", ")});
  }
}

// Sorts `items` stably by `less` in place: an order of indices is sorted and
// the items are moved along its cycles, so that no second list of items is
// held (a contract's rows were held twice while they were sorted). Items
// already in order, as a generated contract's are, are left as they are. A row
// takes more than one byte of the input, so its index fits in 32 bits.
template <typename T, typename Less>
void stableSortInPlace(std::vector<T>& items, const Less& less) {
  if (std::is_sorted(items.begin(), items.end(), less)) return;
  std::vector<uint32_t> order(items.size());  // order[i]: the item that goes to place i
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return less(items[a], items[b]); });
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    T held = std::move(items[i]);
    size_t at = i;
    while (order[at] != i) {
      const size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = static_cast<uint32_t>(at);
      at = from;
    }
    items[at] = std::move(held);
    order[at] = static_cast<uint32_t>(at);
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

const detail::SharedTextLists::textLists& detail::SharedTextLists::lists() const {
  static const textLists* const empty = new textLists();
  return lists_ != nullptr ? *lists_ : *empty;
}

const Surface::classLists& Surface::lists() const {
  static const classLists* const empty = new classLists();
  return lists_ != nullptr ? *lists_ : *empty;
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
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (!versionOK) Fail("compact requirement proof contract schema_version must be 2");

  literalKey(doc, "authority_state", "compact requirement proof authority_state", kAuthorityState);
  literalKey(doc, "contract_kind", "compact requirement proof contract_kind", kContractKind);
  literalKey(doc, "normalization_profile", "compact requirement proof normalization_profile", kNormalizationProfile);
  std::string contractID =
      admit::NonEmptyText(admit::Member(doc, "contract_id"), "compact requirement proof contract_id");

  const columnPositions<3> surfaceColumns =
      columnIndex(admit::Member(doc, "surface_columns"), kSurfaceColumns, "compact requirement proof surface_columns");
  const columnPositions<11> bindingColumns =
      columnIndex(admit::Member(doc, "binding_columns"), kBindingColumns, "compact requirement proof binding_columns");
  const columnPositions<4> witnessColumns =
      columnIndex(admit::Member(doc, "witness_columns"), kWitnessColumns, "compact requirement proof witness_columns");

  std::vector<std::string> nonClaims =
      stringArray(admit::Member(doc, "non_claims"), "compact requirement proof non_claims");

  const json::List& surfaceRows = arrayOf(admit::Member(doc, "surfaces"), "compact requirement proof surfaces");
  std::vector<Surface> surfaces;
  surfaces.reserve(surfaceRows.size());
  int n = 0;
  const json::Value* previous = nullptr;
  for (const json::Value& row : surfaceRows) {
    surfaces.push_back(
        admitSurfaceRow(row, surfaceColumns, ++n, previous, surfaces.empty() ? nullptr : &surfaces.back()));
    previous = &row;
  }
  stableSortInPlace(surfaces, [](const Surface& a, const Surface& b) { return a.ID() < b.ID(); });

  std::vector<Binding> bindings;
  n = 0;
  const json::List& bindingRows = arrayOf(admit::Member(doc, "bindings"), "compact requirement proof bindings");
  bindings.reserve(bindingRows.size());
  previous = nullptr;
  for (const json::Value& row : bindingRows) {
    bindings.push_back(admitBindingRow(row, bindingColumns, witnessColumns, ++n, previous,
                                       bindings.empty() ? nullptr : &bindings.back()));
    previous = &row;
  }
  // Sorted by identity; equal identities keep their document order.
  stableSortInPlace(bindings, [](const Binding& a, const Binding& b) { return identityOf(a) < identityOf(b); });

  assertReferentialIntegrity(surfaces, bindings);
  return contractAccess::makeContract(std::move(contractID), std::move(nonClaims), std::move(surfaces),
                                      std::move(bindings));
}

}  // namespace corvane::compactproofcontract
