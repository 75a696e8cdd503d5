// Canonical contract admission, compact fragment inflation, the merge of all
// selected sources and the resolver projection. Every contract is judged by
// handing its resolver projection to the compact proof contract admission.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/requirementproofsourceset/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementproofsourceset {
namespace {

// inflateFragment demands both constants exactly. The contract id is also spelled out in full in
// that method's failure message, so a new fragment version has to change in both places.
constexpr std::string_view kFragmentContractID = "requirement-proof-route-declarations/fragment/v3";
constexpr std::string_view kFragmentProfile = "json/v2:utf8+lf+owner-defaulted-declaration-row-arrays";

json::List texts(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

// Gives bare rows the header of the envelope, with exactly the eleven members that
// admitCanonicalContract knows. The rows are not looked at here. The caller must have run
// shareNonClaims before: with NonClaimValues still empty the contract would carry an empty
// non_claims list, which checkStringArray refuses.
json::Value canonicalContract(json::Value surfaces, json::Value bindings, const Envelope& e) {
  json::Object c;
  c["schema_version"] = json::Value::Number("2");
  c["contract_kind"] = json::Value(e.ContractKind);
  c["contract_id"] = json::Value(e.ContractID);
  c["authority_state"] = json::Value(e.AuthorityState);
  c["normalization_profile"] = json::Value(e.NormalizationProfile);
  c["non_claims"] = json::Value(json::List(e.NonClaimValues));
  c["surface_columns"] = texts(e.SurfaceColumns);
  c["binding_columns"] = texts(e.BindingColumns);
  c["witness_columns"] = texts(e.WitnessColumns);
  c["surfaces"] = std::move(surfaces);
  c["bindings"] = std::move(bindings);
  return json::Value(std::move(c));
}

// Joins the two parts with nothing between them, so the key brings its own separator: ".selector"
// for a nested cell, " non_claims" for a contract member.
std::string field(std::string_view context, std::string_view key) {
  std::string out(context);
  out.append(key);
  return out;
}

// Brings a witness to the four-cell form. A two-cell row takes the classes and commands of its
// binding: ["tests/page_test.cpp::renders", 0] in a binding with classes [] and commands ["make
// page"] becomes ["tests/page_test.cpp::renders", [], ["make page"], 0].
json::Value compactV3Witness(const json::Value& cell, const std::string& context, const json::Value& environmentClasses,
                             const json::Value& verifyCommands) {
  if (!cell.IsList()) errors::Fail("%s must be an array", {context});
  const json::List& cells = cell.AsList();
  // A full witness keeps its own classes and commands, even where they differ from the binding's.
  // Its cells are not checked here but left to the admission of the inflated contract.
  if (cells.size() == 4) return cell;
  if (cells.size() != 2) errors::Fail("%s must use full witness columns or compact v3 witness row", {context});
  const std::string selector = strictText(cells[0], field(context, ".selector"));
  if (selector.find("::") == std::string::npos) errors::Fail("%s.selector must use '<path>::<selector>'", {context});
  if (!cells[1].IsNumber() && !cells[1].IsInteger())
    errors::Fail("%s.resolution_order_index must be an integer", {context});
  return json::Value(json::List{json::Value(selector), environmentClasses, verifyCommands, cells[1]});
}

// Spreads a compact row over the eleven canonical cells. The surface id is the source id and has
// no cell of its own, so a binding in a fragment cannot name another surface. `number` counts from
// 1 and serves the messages.
json::Value compactV3BindingToCanonical(const json::Value& raw, std::string_view sourceID, size_t number) {
  const std::string row = errors::Format("fragment v3 binding row #%d", {number});
  if (!raw.IsList()) errors::Fail("%s must be an array", {row});
  const json::List& cells = raw.AsList();
  if (cells.size() != 9 && cells.size() != 10) errors::Fail("%s must use compact binding columns", {row});
  // A 9-cell row omits the scenario id; every later cell moves one place left.
  const bool full = cells.size() == 10;
  // The indexes below are written for the ten-cell row and lowered by `shift`. The verify
  // commands, for instance, are cell 8 of ten and cell 7 of nine, the last index of a nine-cell
  // row being 9 - 1 = 8.
  const size_t shift = full ? 0 : 1;
  std::string scenario;
  std::string owned;
  if (full) {
    scenario = strictText(cells[1], field(row, ".scenario_id"));
    owned = strictText(cells[2], field(row, ".owned_invariant"));
  } else {
    owned = strictText(cells[1], field(row, ".owned_invariant"));
    // The derived id joins owner and invariant: source "web" with invariant "page_renders" gives
    // "web::page_renders".
    scenario = std::string(sourceID) + "::" + owned;
  }
  const json::Value& environmentClasses = cells[5 - shift];
  const json::Value& verifyCommands = cells[8 - shift];
  // These two lists are checked before the witnesses are built, because compact witnesses take
  // them over and a wrong type would otherwise spread into up to three cells. The cells copied as
  // they stand, such as the requirement id and the role, are left to the later admission.
  if (!environmentClasses.IsList()) errors::Fail("%s.required_environment_classes must be an array", {row});
  if (!verifyCommands.IsList()) errors::Fail("%s.verify_commands must be an array", {row});
  // Each witness is expanded by itself, so one binding may hold a full witness beside a compact
  // one.
  json::Value positive =
      compactV3Witness(cells[6 - shift], field(row, ".positive_witness"), environmentClasses, verifyCommands);
  json::Value falsification =
      compactV3Witness(cells[7 - shift], field(row, ".falsification_witness"), environmentClasses, verifyCommands);
  // Rows are positional: this order has to agree with the envelope's binding columns, which
  // canonicalContract writes beside the rows.
  return json::Value(json::List{
      cells[0],                  // requirement_id
      json::Value(sourceID),     // surface_id
      json::Value(scenario),     // scenario_id
      cells[3 - shift],          // invariant_role
      json::Value(owned),        // owned_invariant
      cells[4 - shift],          // blocking_status
      environmentClasses,        // required_environment_classes
      std::move(positive),       // positive_witness
      std::move(falsification),  // falsification_witness
      verifyCommands,            // verify_commands
      cells[9 - shift],          // declared_mutation_resistance_claim_id
  });
}

}  // namespace

// Clearing first makes a second call rebuild the list instead of doubling it.
void shareNonClaims(Envelope& envelope) {
  envelope.NonClaimValues.clear();
  envelope.NonClaimValues.reserve(envelope.NonClaims.size());
  for (const std::string& text : envelope.NonClaims) envelope.NonClaimValues.push_back(json::Value::Shared(text));
}

json::Value resolverProjection(const json::Value& contract, const Envelope& envelope) {
  json::Value copy = contract;
  // The std::move picks the overload that takes the contract apart; without it this overload would
  // call itself without end. Working on a copy leaves the caller's contract whole.
  return resolverProjection(std::move(copy), envelope);
}

// Reorders the surface rows to the resolver's columns and moves the other members over. The
// contract passed in is stripped by this, so a caller that still needs its surface rows must copy
// them first. Surface columns the resolver does not name are dropped.
json::Value resolverProjection(json::Value&& contract, const Envelope& envelope) {
  json::Object& c = contract.AsObject();
  json::Value& surfaces = c["surfaces"];
  if (!surfaces.IsList()) throw errors::Error("source surfaces must be an array");
  // The keys are views of the envelope's strings, so the envelope must not change while the map is
  // in use.
  std::map<std::string_view, size_t> position;
  for (size_t i = 0; i < envelope.SurfaceColumns.size(); ++i) position.emplace(envelope.SurfaceColumns[i], i);
  const std::vector<std::string> resolverColumns = compactproofcontract::SurfaceColumns();
  // For each resolver column, the index of that column in a source row. With source columns [a, b,
  // c] and resolver columns [c, a] it holds [2, 0]. SIZE_MAX marks a column the envelope lacks;
  // this is reported at the first row that needs it, so a contract without surfaces does not fail
  // on it.
  std::vector<size_t> take;
  for (const std::string& column : resolverColumns) {
    auto at = position.find(column);
    take.push_back(at == position.end() ? SIZE_MAX : at->second);
  }
  // Same names in the same order: rows can then be moved whole instead of being rebuilt cell by
  // cell.
  const bool identity = envelope.SurfaceColumns == resolverColumns;
  json::List projected;
  projected.reserve(surfaces.AsList().size());
  for (size_t i = 0; i < surfaces.AsList().size(); ++i) {
    json::Value& row = surfaces.AsList()[i];
    // The width is checked on both paths. On the rebuilding path it also keeps the indexes in
    // `take` inside the row, since they are all below the number of surface columns.
    if (!row.IsList() || row.AsList().size() != envelope.SurfaceColumns.size()) {
      errors::Fail("source surface row #%d must use canonical surface columns", {i + 1});
    }
    if (identity) {
      projected.push_back(std::move(row));
      continue;
    }
    json::List cells;
    for (size_t k = 0; k < take.size(); ++k) {
      if (take[k] == SIZE_MAX)
        errors::Fail("canonical surface columns missing resolver column %s", {resolverColumns[k]});
      cells.push_back(row.AsList()[take[k]]);
    }
    projected.emplace_back(std::move(cells));
  }
  // Kind, authority state and profile become the fixed ones of the resolver's form, so the
  // envelope's own are gone from the result. admitCanonicalContract writes them back after the
  // rows are judged.
  json::Object r;
  r["schema_version"] = json::Value::Number("2");
  r["contract_kind"] = json::Value("requirement_proof_route_declaration");
  r["contract_id"] = std::move(c["contract_id"]);
  r["authority_state"] = json::Value("caller_owned_declaration");
  r["normalization_profile"] = json::Value("tessal.compact.declaration.v2");
  r["non_claims"] = std::move(c["non_claims"]);
  r["surface_columns"] = texts(resolverColumns);
  r["surfaces"] = std::move(projected);
  r["binding_columns"] = std::move(c["binding_columns"]);
  r["bindings"] = std::move(c["bindings"]);
  r["witness_columns"] = std::move(c["witness_columns"]);
  return json::Value(std::move(r));
}

// Checks the header against the envelope, then has the rows judged through the projection, and
// finally puts the contract together again. The argument is taken by value because it is
// dismantled on the way. The order of the checks decides which message a contract with several
// faults gets: keys, version, fixed texts, non-claims, columns, rows.
json::Value admitCanonicalContract(json::Value contract, std::string_view context, const Envelope& envelope) {
  const json::Object& c = contract.AsObject();
  admit::KnownKeys(c,
                   {"authority_state", "binding_columns", "bindings", "contract_id", "contract_kind", "non_claims",
                    "normalization_profile", "schema_version", "surface_columns", "surfaces", "witness_columns"},
                   context);
  if (!admit::JSONNumberEquals(admit::Member(c, "schema_version"), envelope.SchemaVersion)) {
    errors::Fail("%s schema_version must be %d", {context, envelope.SchemaVersion});
  }
  const std::pair<std::string_view, const std::string*> fixed[] = {
      {"contract_kind", &envelope.ContractKind},
      {"contract_id", &envelope.ContractID},
      {"authority_state", &envelope.AuthorityState},
      {"normalization_profile", &envelope.NormalizationProfile},
  };
  for (const auto& [key, want] : fixed) {
    const json::Value& value = admit::Member(c, key);
    if (!value.IsString() || value.AsString() != *want) errors::Fail("%s %s must be %s", {context, key, *want});
  }
  // The non-claims are checked where they lie, then stand as the envelope's
  // shared values, which they equal.
  {
    const std::string listContext = field(context, " non_claims");
    checkStringArray(admit::Member(c, "non_claims"), listContext);
    json::Value& nonClaims = contract.AsObject().find("non_claims")->second;  // there: checked
    const json::List& items = nonClaims.AsList();
    // The length is compared first, so the loop never indexes past the envelope's list. Order
    // counts: the same two claims swapped are a drift.
    bool same = items.size() == envelope.NonClaims.size();
    for (size_t i = 0; same && i < items.size(); ++i) same = items[i].AsString() == envelope.NonClaims[i];
    if (!same) errors::Fail("%s drift", {listContext});
    // `items` refers into the value replaced here and must not be read after this line.
    nonClaims = json::Value(json::List(envelope.NonClaimValues));
  }
  const std::pair<std::string_view, const std::vector<std::string>*> lists[] = {
      {" surface_columns", &envelope.SurfaceColumns},
      {" binding_columns", &envelope.BindingColumns},
      {" witness_columns", &envelope.WitnessColumns},
  };
  // The suffix starts with the space the message needs; substr(1) removes it to get the member
  // name, so " surface_columns" looks up "surface_columns".
  for (const auto& [suffix, want] : lists) {
    const std::string listContext = field(context, suffix);
    assertExactArray(stringArray(admit::Member(c, suffix.substr(1)), listContext), *want, listContext);
  }
  // The compact admission judges every row; the rows and the members kept are
  // moved into its input and back rather than copied (the projection moves
  // them unchanged). When the surface columns are the resolver's (the
  // envelope rules make them so) the projection changes no row.
  const bool identity = envelope.SurfaceColumns == compactproofcontract::SurfaceColumns();
  // The rows are copied only if the projection would change them, and this has to happen before
  // the next statement, which empties the contract that `c` refers to.
  json::Value surfaces = identity ? json::Value() : admit::Member(c, "surfaces");
  json::Value resolver = resolverProjection(std::move(contract), envelope);
  compactproofcontract::Admit(resolver);
  json::Object& r = resolver.AsObject();
  json::Object out;
  // These members went through the projection unchanged and are moved back. The ones the
  // projection overwrote are taken from the envelope below.
  for (std::string_view key : {"contract_id", "non_claims", "binding_columns", "witness_columns"}) {
    out[std::string(key)] = std::move(r[std::string(key)]);
  }
  out["schema_version"] = json::Value::Number("2");
  out["contract_kind"] = json::Value(envelope.ContractKind);
  out["authority_state"] = json::Value(envelope.AuthorityState);
  out["normalization_profile"] = json::Value(envelope.NormalizationProfile);
  out["surface_columns"] = texts(envelope.SurfaceColumns);
  // With identical columns the projected rows are the original ones. Otherwise the copy made above
  // still has the envelope's columns.
  out["surfaces"] = identity ? std::move(r["surfaces"]) : std::move(surfaces);
  out["bindings"] = std::move(r["bindings"]);
  return json::Value(std::move(out));
}

// Checks the fragment's header, expands its bindings and admits the result like any full contract.
// The header of the result comes from the envelope and not from the fragment, which supplies rows
// alone.
json::Value inflateFragment(const json::Value& fragment, std::string_view sourceID, const Envelope& envelope) {
  const std::string context = "requirement proof binding fragment " + std::string(sourceID);
  const json::Object& f = fragment.AsObject();
  admit::KnownKeys(f,
                   {"authority_state", "bindings", "contract_id", "contract_kind", "normalization_profile",
                    "schema_version", "source_id", "surfaces"},
                   context);
  // False for a value that is no string as well as for a different text, so both end in the same
  // message.
  auto isText = [&](std::string_view key, std::string_view want) {
    const json::Value& v = admit::Member(f, key);
    return v.IsString() && v.AsString() == want;
  };
  if (!admit::JSONNumberEquals(admit::Member(f, "schema_version"), 2)) {
    errors::Fail("requirement proof route declaration fragment %s schema_version must be 2", {sourceID});
  }
  if (!isText("contract_kind", "requirement_proof_route_declaration_fragment")) {
    errors::Fail(
        "requirement proof route declaration fragment %s contract_kind must be "
        "requirement_proof_route_declaration_fragment",
        {sourceID});
  }
  // strictText runs first, so an empty or padded id is reported under the ".contract_id" context
  // and not by the message below.
  if (strictText(admit::Member(f, "contract_id"), field(context, ".contract_id")) != kFragmentContractID) {
    errors::Fail(
        "requirement proof route declaration fragment %s.contract_id must be "
        "requirement-proof-route-declarations/fragment/v3",
        {sourceID});
  }
  if (!isText("authority_state", "caller_owned_requirement_proof_route_fragment")) {
    errors::Fail(
        "requirement proof route declaration fragment %s authority_state must be "
        "caller_owned_requirement_proof_route_fragment",
        {sourceID});
  }
  if (!isText("normalization_profile", kFragmentProfile)) {
    errors::Fail("requirement proof binding fragment %s normalization_profile must be %s",
                 {sourceID, kFragmentProfile});
  }
  const std::string idContext = field(context, ".source_id");
  // The form of the id is judged before it is compared: a well-formed "www" in the source indexed
  // as "web" gets as far as the mismatch below.
  const std::string id = admit::RuleID(json::Value(strictText(admit::Member(f, "source_id"), idContext)), idContext);
  if (id != sourceID)
    errors::Fail("requirement proof binding fragment source_id must match source set id %s", {sourceID});
  const json::Value& bindings = admit::Member(f, "bindings");
  if (!bindings.IsList())
    errors::Fail("requirement proof route declaration fragment %s.bindings must be an array", {sourceID});
  json::List rows;
  rows.reserve(bindings.AsList().size());
  for (size_t i = 0; i < bindings.AsList().size(); ++i) {
    rows.push_back(compactV3BindingToCanonical(bindings.AsList()[i], sourceID, i + 1));
  }
  // The surfaces are handed on unchecked; resolverProjection refuses them if they are no list or a
  // row has the wrong width.
  return admitCanonicalContract(canonicalContract(admit::Member(f, "surfaces"), json::Value(std::move(rows)), envelope),
                                context, envelope);
}

// Appends the rows source by source, so the order of the contracts is the order of the merged
// rows. The headers of the contracts are not read; the merged contract gets a new one from the
// envelope.
json::Value combineCanonicalContracts(std::vector<json::Value>&& contracts, const Envelope& envelope) {
  if (contracts.empty()) throw errors::Error("requirement proof binding source set must define at least one source");
  json::List surfaces;
  json::List bindings;
  for (json::Value& contract : contracts) {
    json::Object& c = contract.AsObject();
    json::Value& s = c["surfaces"];
    if (!s.IsList()) throw errors::Error("source surfaces must be an array");
    json::Value& b = c["bindings"];
    if (!b.IsList()) throw errors::Error("source bindings must be an array");
    for (json::Value& row : s.AsList()) surfaces.push_back(std::move(row));
    for (json::Value& row : b.AsList()) bindings.push_back(std::move(row));
  }
  // Releases the emptied contracts before the merged one is admitted.
  contracts.clear();
  // This admission sees the rows of all the contracts together, and so finds clashes that no
  // single one shows, such as a surface declared in two of them.
  return admitCanonicalContract(
      canonicalContract(json::Value(std::move(surfaces)), json::Value(std::move(bindings)), envelope),
      "merged requirement proof binding source set contract", envelope);
}

}  // namespace corvane::requirementproofsourceset
