// The compact requirement proof view of a compact proof contract, and its
// Markdown and HTML renderings.
#include <algorithm>
#include <tuple>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementproofview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/markdownfmt/markdownfmt.h"

namespace corvane::requirementproofview {
namespace {

namespace bd = browserdoc;
namespace md = markdownfmt;

constexpr const char* compactAuthority = "lookup_only";

json::Value copied(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v == nullptr ? json::Value(nullptr) : *v;
}

bool preconditioned(const json::Value& row) {
  const json::Value* v = row.Find("preconditioned");
  return v != nullptr && v->IsBool() && v->AsBool();
}

std::string boolText(bool b) { return b ? "true" : "false"; }

std::string indexText(const json::Value& route) {
  const json::Value* v = route.Find("resolutionOrderIndex");
  if (v != nullptr && v->IsInteger()) return std::to_string(v->AsInteger());
  if (v != nullptr && v->IsNumber()) return std::string(v->AsNumber());
  return "0";
}

std::vector<std::string> localClasses(const json::Value& view) {
  const json::Value* policy = view.Find("localEnvironmentPolicy");
  return policy == nullptr ? std::vector<std::string>{} : stringArray(*policy, "localEnvironmentClasses");
}

// One declared witness route as the page shows it.
struct pageRoute {
  std::string Role;
  std::string Selector;
  std::string RouteID;
  std::string Index;  // the resolution order index in decimal
  std::vector<std::string> EnvironmentClasses;
  std::vector<std::string> VerifyCommands;
};

// One binding as the page shows it, read from an admitted binding when the
// page needs it.
struct pageRow {
  std::string ID;
  std::string Requirement;
  std::string Surface;
  std::string Scenario;
  std::string Role;
  std::string Invariant;
  std::string Status;
  std::string Preconditioned;  // "true" or "false"
  std::string Claim;
  std::vector<std::string> Commands;
  std::vector<std::string> Environments;
  std::vector<pageRoute> Routes;  // falsification, then positive
};

pageRow rowOfBinding(const compactproofcontract::Binding& b, bool isPreconditioned) {
  pageRow out{b.RecordID(),
              b.RequirementID(),
              b.SurfaceID(),
              b.ScenarioID(),
              b.InvariantRole(),
              b.OwnedInvariant(),
              b.BlockingStatus(),
              boolText(isPreconditioned),
              b.DeclaredMutationResistanceClaimID(),
              b.VerifyCommands(),
              b.RequiredEnvironmentClasses(),
              {}};
  for (compactproofcontract::WitnessRoute& r : b.WitnessRoutes()) {
    out.Routes.push_back({std::move(r.Role), std::move(r.Selector), std::move(r.RouteID),
                          std::to_string(r.ResolutionOrder), std::move(r.EnvironmentClasses),
                          std::move(r.VerifyCommands)});
  }
  return out;
}

std::vector<std::string> compactRouteLabels(const pageRow& row) {
  std::vector<std::string> out;
  for (const pageRoute& r : row.Routes) out.push_back(r.Role + ": " + r.Selector);
  return out;
}

std::vector<std::string> compactRouteSearchValues(const pageRow& row) {
  std::vector<std::string> out;
  for (const pageRoute& r : row.Routes) {
    out.push_back(r.Role);
    out.push_back(r.Selector);
    out.push_back(r.RouteID);
    append(out, r.EnvironmentClasses);
    append(out, r.VerifyCommands);
  }
  return out;
}

bd::Fragment compactProofBindingBody(const pageRow& row) {
  bd::Fragment list = bd::DefinitionList({
      {"Binding record", bd::Code(row.ID)},
      {"Requirement", bd::Text(row.Requirement)},
      {"Surface", bd::Text(row.Surface)},
      {"Scenario", bd::Text(row.Scenario)},
      {"Invariant role", bd::Text(row.Role)},
      {"Blocking", bd::Text(row.Status)},
      {"Preconditioned", bd::Text(row.Preconditioned)},
      {"Caller mutation-resistance claim", bd::Code(row.Claim)},
      {"Commands", bd::ListOrNone(row.Commands, true)},
      {"Environments", bd::ListOrNone(row.Environments, false)},
  });
  std::vector<bd::DefinitionItem> routes;
  for (const pageRoute& r : row.Routes) {
    routes.push_back({r.Role + " route", bd::Code(r.RouteID)});
    routes.push_back({r.Role + " selector", bd::Code(r.Selector)});
    routes.push_back({r.Role + " resolution order", bd::Text(r.Index)});
    routes.push_back({r.Role + " commands", bd::ListOrNone(r.VerifyCommands, true)});
  }
  return bd::Concat({list, bd::Details("Declared witness routes", {bd::DefinitionList(routes)})});
}

std::vector<bd::FilterValue> rowFilters(const pageRow& row) {
  return {{"surface", row.Surface},
          {"blocking", row.Status},
          {"invariant-role", row.Role},
          {"preconditioned", row.Preconditioned}};
}

bd::Card compactCard(const pageRow& row) {
  std::vector<std::string> search = {row.ID,        row.Requirement, row.Surface,        row.Scenario, row.Role,
                                     row.Invariant, row.Status,      row.Preconditioned, row.Claim};
  append(search, row.Commands);
  append(search, row.Environments);
  append(search, compactRouteSearchValues(row));
  return {row.ID,
          row.Invariant,
          "surface:" + row.Surface,
          "Surface: " + row.Surface,
          compactProofBindingBody(row),
          bd::SearchText(search),
          rowFilters(row)};
}

bd::Row compactTableRow(const pageRow& row) {
  std::vector<std::string> search = {row.ID,        row.Requirement, row.Surface,       row.Scenario,
                                     row.Invariant, row.Status,      row.Preconditioned};
  append(search, row.Commands);
  append(search, compactRouteSearchValues(row));
  return {row.ID,
          {bd::TableCell("binding", row.ID, true),
           bd::TableCell("requirement", row.Requirement, true),
           bd::TableCell("surface", row.Surface, false),
           bd::TableCell("scenario", row.Scenario, false),
           bd::TableCell("invariant", row.Invariant, false),
           bd::TableCell("blocking", row.Status, false),
           bd::TableCell("preconditioned", row.Preconditioned, false),
           {"commands", bd::ListOrNone(row.Commands, true)},
           {"witnesses", bd::ListOrNone(compactRouteLabels(row), true)}},
          bd::SearchText(search),
          rowFilters(row)};
}

// The view's non-claims, sorted and each once: the contract's merged with the
// view's own and those the resolver projection adds to the contract's, read
// in place. Merged into one list, the contract's were held twice.
struct viewNonClaims {
  std::vector<std::string> Contract;  // sorted, unique
  std::vector<std::string> Own;       // sorted, unique

  template <typename Visit>
  void forEach(const Visit& visit) const {
    size_t i = 0, j = 0;
    while (i < Contract.size() || j < Own.size()) {
      if (j == Own.size() || (i < Contract.size() && Contract[i] < Own[j])) {
        visit(Contract[i++]);
      } else {
        if (i < Contract.size() && Contract[i] == Own[j]) ++i;
        visit(Own[j++]);
      }
    }
  }
};

// What the page shows besides its rows.
struct pageHeading {
  std::string ContractID;
  std::string Authority;
  int64_t BindingCount = 0;
  int64_t RequirementCount = 0;
  int64_t PreconditionedCount = 0;
  int64_t CommandCount = 0;
  std::vector<std::string> LocalClasses;
  viewNonClaims NonClaims;
};

// Returns the page document of `count` rows made by rowAt, which must outlive
// it: the navigation and filters are gathered in one pass over the rows, and
// the cards and table rows are made again as the page is written, so no row
// is held whole.
bd::Document compactPage(pageHeading heading, size_t count, std::function<pageRow(size_t)> rowAt) {
  bd::Document doc;
  doc.Title = "Compact Requirement Proof View: " + heading.ContractID;
  doc.Authority = std::move(heading.Authority);
  doc.SummaryItems = {
      bd::Summary("Bindings", std::to_string(heading.BindingCount), false),
      bd::Summary("Requirements", std::to_string(heading.RequirementCount), false),
      bd::Summary("Preconditioned bindings", std::to_string(heading.PreconditionedCount), false),
      bd::Summary("Commands", std::to_string(heading.CommandCount), false),
      // The list is already markup: it goes in as a fragment, escaped once.
      bd::SummaryItem{"Local environment policy", bd::ListOrNone(heading.LocalClasses, false)},
  };
  std::map<std::string, int64_t> surfaceCounts, environmentCounts;
  std::vector<std::string> surfaces, blocking, roles, preconditionedValues;
  std::vector<std::string> groups;  // each card's surface
  groups.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    pageRow row = rowAt(i);
    ++surfaceCounts[row.Surface];
    for (const std::string& c : row.Environments) ++environmentCounts[c];
    surfaces.push_back(row.Surface);
    blocking.push_back(std::move(row.Status));
    roles.push_back(std::move(row.Role));
    preconditionedValues.push_back(std::move(row.Preconditioned));
    groups.push_back(std::move(row.Surface));
  }
  doc.HierarchySections = {{"Surface hierarchy", hierarchyFromCounts(surfaceCounts, "surface:")},
                           {"Environment classes", hierarchyFromCounts(environmentCounts, "")}};
  doc.Filters = {bd::NewFilter("surface", "Surface", std::move(surfaces)),
                 bd::NewFilter("blocking", "Blocking", std::move(blocking)),
                 bd::NewFilter("invariant-role", "Invariant role", std::move(roles)),
                 bd::NewFilter("preconditioned", "Preconditioned", std::move(preconditionedValues))};
  doc.MadeCardCount = count;
  doc.MakeCard = [rowAt](size_t i) { return compactCard(rowAt(i)); };
  doc.MadeCardGroup = [groups = std::move(groups)](size_t i) {
    return bd::CardGroupName{"surface:" + groups[i], "Surface: " + groups[i]};
  };
  doc.Table = bd::Table{{{"binding", "Binding"},
                         {"requirement", "Requirement"},
                         {"surface", "Surface"},
                         {"scenario", "Scenario"},
                         {"invariant", "Invariant"},
                         {"blocking", "Blocking"},
                         {"preconditioned", "Preconditioned"},
                         {"commands", "Commands"},
                         {"witnesses", "Witnesses"}},
                        {}};
  doc.MadeRowCount = count;
  doc.MakeRow = [rowAt = std::move(rowAt)](size_t i) { return compactTableRow(rowAt(i)); };
  doc.VisitNonClaims = [nonClaims = std::move(heading.NonClaims)](const std::function<void(std::string_view)>& visit) {
    nonClaims.forEach(visit);
  };
  return doc;
}

// The view's non-claims of the contract's (sorted, unique) and those the
// resolver projection adds to them.
viewNonClaims nonClaimsOf(std::vector<std::string> contractNonClaims,
                          const std::vector<std::string>& resolverNonClaims) {
  std::vector<std::string> own = defaultNonClaims();
  append(own, resolverNonClaims);
  own.push_back("Compact requirement proof views are rendered from explicit compact contract facts only.");
  own.push_back("Compact requirement proof views do not infer spec paths, owner routes, or local environment policy.");
  return viewNonClaims{std::move(contractNonClaims), sortedUnique(std::move(own))};
}

}  // namespace

void compactMarkdownHead(const json::Value& view, size_t count, std::vector<std::string>& lines) {
  lines.insert(lines.end(),
               {
                   "# Compact Requirement Proof View: " + md::Text(stringValue(view, "contractId")),
                   "",
                   "Authority: " + md::Text(stringValue(view, "authority")),
                   errors::Format("Bindings: %d", {intValue(view, "bindingCount")}),
                   errors::Format("Requirements: %d", {intValue(view, "requirementCount")}),
                   errors::Format("Preconditioned bindings: %d", {intValue(view, "preconditionedBindingCount")}),
                   errors::Format("Commands: %d", {intValue(view, "commandCount")}),
                   "Local environment policy: " + plainListOrNone(localClasses(view)),
                   "",
                   "## Bindings",
                   "",
               });
  if (count == 0) lines.insert(lines.end(), {"No bindings declared.", ""});
}

void compactMarkdownBinding(const json::Value& row, std::vector<std::string>& lines) {
  lines.insert(
      lines.end(),
      {
          "### " + md::Text(stringValue(row, "requirementId")) + " / " + md::Text(stringValue(row, "scenarioId")),
          "",
          "- Binding record: " + md::CodeSpan(stringValue(row, "bindingRecordId")),
          "- Surface: " + md::Text(stringValue(row, "surfaceId")),
          "- Invariant: " + md::Text(stringValue(row, "ownedInvariant")),
          "- Invariant role: " + md::Text(stringValue(row, "invariantRole")),
          "- Blocking: " + md::Text(stringValue(row, "blockingStatus")),
          "- Preconditioned: " + boolText(preconditioned(row)),
          "- Caller mutation-resistance claim: " + md::CodeSpan(stringValue(row, "declaredMutationResistanceClaimId")),
          "- Commands: " + md::CodeListOrNone(stringArray(row, "verifyCommands")),
          "- Environments: " + plainListOrNone(stringArray(row, "requiredEnvironmentClasses")),
      });
  for (const json::Value& r : anyArray(row, "declaredWitnessRoutes")) {
    lines.push_back("- " + md::Text(stringValue(r, "role")) + " witness: " + md::CodeSpan(stringValue(r, "selector")));
    lines.push_back("  route: " + md::CodeSpan(stringValue(r, "witnessRouteId")) + "; order: " + indexText(r) +
                    "; commands: " + md::CodeListOrNone(stringArray(r, "verifyCommands")));
  }
  lines.push_back("");
}

std::string compactMarkdown(const json::Value& view) {
  const json::List& rows = anyArray(view, "bindings");
  std::vector<std::string> lines;
  compactMarkdownHead(view, rows.size(), lines);
  for (const json::Value& row : rows) compactMarkdownBinding(row, lines);
  markdownFooter(view, lines);
  return errors::JoinText(lines, "\n");
}

namespace {

namespace cpc = compactproofcontract;

// What the compact view is made of, read from the admitted contract without
// its resolver projection: the bindings taken out of the contract, and the
// figures the view gives above them.
struct compactFacts {
  cpc::Contract Contract;  // the rest of the contract
  std::vector<cpc::Surface> Surfaces;
  std::vector<cpc::Binding> Bindings;
  json::Value Projection;            // of the contract without its surfaces and bindings
  std::vector<bool> Preconditioned;  // per binding
  pageHeading Heading;
};

// Moves the texts of the list `key` of `record` out of it.
std::vector<std::string> takenTexts(json::Value& record, std::string_view key) {
  std::vector<std::string> out;
  if (!record.IsObject()) return out;
  auto it = record.AsObject().find(key);
  if (it == record.AsObject().end() || !it->second.IsList()) return out;
  json::List& list = it->second.AsList();
  out.reserve(list.size());
  for (json::Value& item : list)
    if (item.IsString()) out.push_back(std::move(item.AsString()));
  it->second = json::Value();
  return out;
}

// With `owned` (the document `raw` is, which the caller gives up), the
// document is released once it is read no more.
compactFacts compactFactsOf(const json::Value& raw, const Options& options, json::Value* owned = nullptr) {
  compactFacts facts{cpc::Admit(raw), {}, {}, {}, {}, {}};
  // The bindings are taken out of the contract: the projection of what is
  // left admits the local classes and gives the projection's non-claims,
  // which do not depend on the bindings, without a projection of every
  // binding beside the view.
  facts.Bindings = std::move(facts.Contract).Bindings();
  // So are the surfaces: the view reads them only to tell which bindings are
  // preconditioned, and a projection of millions of surfaces (each listed
  // twice, as values) was most of the peak.
  facts.Surfaces = std::move(facts.Contract).Surfaces();
  // So are its non-claims: the projection's are the contract's and its own,
  // so without the contract's it gives only its own, and the view merges the
  // contract's into its list once rather than copying them from the
  // projection's.
  std::vector<std::string> contractNonClaims = std::move(facts.Contract).NonClaims();
  const std::vector<cpc::Binding>& bindings = facts.Bindings;
  // A route id shared by two routes of different content is refused by the
  // full projection; it is asked for its error only then, once the projection
  // below has passed. The clash is looked for first, so that without one the
  // document goes before the projection is made.
  bool routeClash = false;
  {
    std::vector<std::pair<std::string_view, std::string>> routeIDs;  // route id, identity
    routeIDs.reserve(2 * bindings.size());
    for (const cpc::Binding& b : bindings)
      for (const auto& [w, routeID, role] :
           {std::tuple{&b.FalsificationWitness(), &b.FalsificationWitnessRouteID(), "falsification"},
            std::tuple{&b.PositiveWitness(), &b.PositiveWitnessRouteID(), "positive"}})
        routeIDs.emplace_back(*routeID, b.RecordID() + '\0' + role + '\0' + w->Selector());
    std::sort(routeIDs.begin(), routeIDs.end());
    for (size_t i = 1; i < routeIDs.size() && !routeClash; ++i)
      routeClash = routeIDs[i - 1].first == routeIDs[i].first && routeIDs[i - 1].second != routeIDs[i].second;
  }
  if (owned != nullptr && !routeClash) *owned = json::Value();
  facts.Projection = facts.Contract.ResolverProjection(options.LocalEnvironmentClasses);
  const std::vector<std::string> local = localClasses(facts.Projection);

  std::vector<std::string_view> commands;
  std::vector<std::string_view> requirements;
  std::vector<bool>& preconditionedRows = facts.Preconditioned;
  preconditionedRows.reserve(bindings.size());
  const std::vector<cpc::Surface>& surfaces = facts.Surfaces;
  for (const cpc::Binding& b : bindings) {
    requirements.push_back(b.RequirementID());
    commands.insert(commands.end(), b.VerifyCommands().begin(), b.VerifyCommands().end());
    for (const cpc::Witness* w : {&b.FalsificationWitness(), &b.PositiveWitness()})
      commands.insert(commands.end(), w->VerifyCommands().begin(), w->VerifyCommands().end());
    preconditionedRows.push_back(cpc::Preconditioned(b, surfaces, local));
  }
  if (routeClash) requirementbinding::BuildResolver(raw, options.LocalEnvironmentClasses);
  if (owned != nullptr) *owned = json::Value();
  const auto distinct = [](std::vector<std::string_view>& texts) {
    std::sort(texts.begin(), texts.end());
    return static_cast<int64_t>(std::unique(texts.begin(), texts.end()) - texts.begin());
  };
  facts.Heading = pageHeading{
      facts.Contract.ContractID(), compactAuthority, static_cast<int64_t>(bindings.size()), distinct(requirements),
      static_cast<int64_t>(std::count(preconditionedRows.begin(), preconditionedRows.end(), true)), distinct(commands),
      local,
      // The projection's non-claims are read only here.
      nonClaimsOf(std::move(contractNonClaims), takenTexts(facts.Projection, "nonClaims"))};
  return facts;
}

json::Value routeRecord(const cpc::Binding& b, const cpc::Witness& w, const std::string& routeID, const char* role) {
  // Members are emplaced in key order.
  json::Object route;
  route.reserve(7);
  route.emplace("bindingRecordId", b.RecordID());
  route.emplace("environmentClasses", admit::StringSliceToAny(w.EnvironmentClasses()));
  route.emplace("resolutionOrderIndex", w.ResolutionOrderIndex());
  route.emplace("role", role);
  route.emplace("selector", w.Selector());
  route.emplace("verifyCommands", admit::StringSliceToAny(w.VerifyCommands()));
  route.emplace("witnessRouteId", routeID);
  return route;
}

// The view record's row of a binding: what compactBinding reads from the
// binding's projection, made from the binding itself.
json::Value bindingRecord(const cpc::Binding& b, bool isPreconditioned) {
  json::List routes;
  routes.reserve(2);
  routes.push_back(routeRecord(b, b.FalsificationWitness(), b.FalsificationWitnessRouteID(), "falsification"));
  routes.push_back(routeRecord(b, b.PositiveWitness(), b.PositiveWitnessRouteID(), "positive"));
  json::Object row;
  row.reserve(12);
  row.emplace("bindingRecordId", b.RecordID());
  row.emplace("blockingStatus", b.BlockingStatus());
  row.emplace("declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID());
  row.emplace("declaredWitnessRoutes", std::move(routes));
  row.emplace("invariantRole", b.InvariantRole());
  row.emplace("ownedInvariant", b.OwnedInvariant());
  row.emplace("preconditioned", isPreconditioned);
  row.emplace("requiredEnvironmentClasses", admit::StringSliceToAny(b.RequiredEnvironmentClasses()));
  row.emplace("requirementId", b.RequirementID());
  row.emplace("scenarioId", b.ScenarioID());
  row.emplace("surfaceId", b.SurfaceID());
  row.emplace("verifyCommands", admit::StringSliceToAny(b.VerifyCommands()));
  return row;
}

// The view record of the facts, its rows made one at a time from the facts,
// which must outlive it.
streamedView compactStream(const compactFacts& facts) {
  const pageHeading& h = facts.Heading;
  // Members are emplaced in key order.
  json::Object head;
  head.reserve(11);
  head.emplace("authority", h.Authority);
  head.emplace("bindingCount", h.BindingCount);
  head.emplace("bindings", json::List{});
  head.emplace("commandCount", h.CommandCount);
  head.emplace("contractId", h.ContractID);
  head.emplace("localEnvironmentPolicy", copied(facts.Projection, "localEnvironmentPolicy"));
  json::List nonClaims;
  nonClaims.reserve(h.NonClaims.Contract.size() + h.NonClaims.Own.size());
  h.NonClaims.forEach([&](const std::string& text) { nonClaims.emplace_back(text); });
  head.emplace("nonClaims", std::move(nonClaims));
  head.emplace("preconditionedBindingCount", h.PreconditionedCount);
  head.emplace("requirementCount", h.RequirementCount);
  head.emplace("schemaVersion", 2);
  head.emplace("viewKind", compactViewKind);
  return streamedView{true, std::move(head), "bindings", facts.Bindings.size(),
                      [&facts](size_t i) { return bindingRecord(facts.Bindings[i], facts.Preconditioned[i]); }};
}

// The page document of the facts, which must outlive it.
bd::Document compactPageOf(const compactFacts& facts) {
  return compactPage(facts.Heading, facts.Bindings.size(),
                     [&facts](size_t i) { return rowOfBinding(facts.Bindings[i], facts.Preconditioned[i]); });
}

}  // namespace

void withCompactView(const json::Value& raw, const Options& options,
                     const std::function<void(const streamedView&)>& use, json::Value* owned) {
  const compactFacts facts = compactFactsOf(raw, options, owned);
  use(compactStream(facts));
}

json::Value compactView(const json::Value& raw, const Options& options) {
  const compactFacts facts = compactFactsOf(raw, options);
  return builtView(compactStream(facts));
}

std::string compactHTML(const json::Value& raw, const Options& options) {
  const compactFacts facts = compactFactsOf(raw, options);
  return bd::HTML(compactPageOf(facts));
}

void writeCompactHTML(const json::Value& raw, const Options& options,
                      const std::function<void(std::string_view)>& write, json::Value* owned) {
  compactFacts facts = compactFactsOf(raw, options, owned);
  // The page takes the heading: it is read nowhere else.
  bd::WriteHTML(compactPage(std::move(facts.Heading), facts.Bindings.size(),
                            [&facts](size_t i) { return rowOfBinding(facts.Bindings[i], facts.Preconditioned[i]); }),
                write);
}

BrowserDocument compactBrowserDocument(const json::Value& raw, const Options& options) {
  const compactFacts facts = compactFactsOf(raw, options);
  return BrowserDocument{builtView(compactStream(facts)), bd::HTML(compactPageOf(facts))};
}

}  // namespace corvane::requirementproofview
