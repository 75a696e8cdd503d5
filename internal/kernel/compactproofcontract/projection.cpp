// The conformance and resolver projections of an admitted contract.
//
// Each projection is listed once, member by member in ascending key order, over
// the canonical writer's emitters: one builds the JSON value, the other writes
// its bytes as they are made. The resolver projection of
// a large contract is about seventeen times its input when pretty, so the
// command writes it without holding the value or its text whole.
//
// The lists the projection gathers across bindings (commands, environment
// classes, surfaces) are made of integer facts over the ranks of the texts
// they hold, sorted one list at a time just before it is written, rather than
// as sets of copied text: at a few MB of contract, sorting text scattered over
// the contract was nearly a third of the command's time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/compactproofcontract/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::compactproofcontract {
namespace {

// Turns an admitted contract into two documents: a declaration of its bindings and surfaces, and a
// resolver view that nests that declaration and adds indexes by command, environment class,
// surface, scenario and route. The resolver's public methods first admit the local classes and
// sort the routes; resolverProjection then ranks the gathered texts and runs the section writers
// one after another. Routes, ranks and facts are pointers, views and integers that refer back to
// the contract's own vectors, so the contract must stay alive and unmoved until the call ends. The
// order of the emit calls is the order of members in the output.
constexpr std::array<std::string_view, 5> kResolverNonClaims = {
    "Requirement proof route declarations do not prove that witness selectors exist or resolve.",
    "Requirement proof route declarations do not assess oracle quality, mutation adequacy, finding absence, or "
    "finding completeness.",
    "Requirement proof route declarations do not execute witnesses or prove execution-backed coverage.",
    "Requirement proof route declarations do not prove freshness, authenticity, trust, assurance, merge approval, "
    "rollout, or production readiness.",
    "Consumers own local environment-class policy supplied to the preconditioned projection.",
};

// Writes the texts in the order given, neither sorting nor dropping repeats, so a caller that
// needs an ordered list must pass one. An empty list still gets its key, with an empty list as
// value. The container type is open because the non-claims come as views and the other lists as
// strings.
template <stablejson::Emitter E, typename Texts>
void textsMember(E& e, std::string_view k, const Texts& texts) {
  e.Key(k);
  e.BeginList();
  for (const auto& t : texts) e.Text(t);
  e.EndList();
}

template <stablejson::Emitter E>
void textMember(E& e, std::string_view k, std::string_view value) {
  e.Key(k);
  e.Text(value);
}

template <stablejson::Emitter E>
void integerMember(E& e, std::string_view k, int64_t value) {
  e.Key(k);
  e.Integer(value);
}

// One route of a binding: its falsification or its positive witness.
struct routeRef {
  // Not owned. It must point at an element of the contract's own binding vector, since
  // bindingIndex works out a position from the address; a pointer to a copy would give a
  // meaningless index.
  const Binding* binding;
  // Picks the witness, the role text and the route id together, so the three accessors below agree
  // on which route this is.
  bool positive;

  const Witness& witness() const {
    return positive ? contractAccess::positive(*binding) : contractAccess::falsification(*binding);
  }
  std::string_view role() const { return positive ? "positive" : "falsification"; }
  const std::string& routeID() const {
    return positive ? binding->PositiveWitnessRouteID() : binding->FalsificationWitnessRouteID();
  }
  // Compares the three parts that witnessRouteIDOf hashes into a route id. Environment classes,
  // commands and the resolution order index are no part of the id, so two routes that differ only
  // in those still count as the same route.
  bool sameIdentity(const routeRef& o) const {
    return binding->RecordID() == o.binding->RecordID() && positive == o.positive &&
           witness().Selector() == o.witness().Selector();
  }
};

// Returns every binding's falsification and positive route, in that order per
// binding, stably sorted by route id. Throws when two routes share an id but
// not their record id, role and selector.
std::vector<routeRef> sortedRoutes(const std::vector<Binding>& bindings) {
  std::vector<routeRef> routes;
  routes.reserve(2 * bindings.size());
  for (const Binding& b : bindings) {
    // The falsification route goes in first; the stable sort below keeps that order wherever ids
    // are equal.
    routes.push_back({&b, false});
    routes.push_back({&b, true});
  }
  // Sorting brings equal ids next to each other, which lets the loop below find collisions in one
  // pass, and makes a route's position usable as its rank in rankLists.
  std::stable_sort(routes.begin(), routes.end(),
                   [](const routeRef& a, const routeRef& b) { return a.routeID() < b.routeID(); });
  // The first route of a run of equal ids is the one met first in binding order.
  for (size_t first = 0, i = 1; i < routes.size(); ++i) {
    // With ids A, A, B, the route at 1 is checked against the one at 0, and the route at 2 starts
    // a new run. Checking against the run's first route is enough, as routes that all match it
    // also match each other. With no routes the loop does not run.
    if (routes[i].routeID() != routes[first].routeID()) {
      first = i;
    } else if (!routes[i].sameIdentity(routes[first])) {
      errors::Fail("compact requirement proof witness route id collision");
    }
  }
  // Routes that repeat in full are kept, so the result holds exactly two routes per binding and
  // the witnessRoutes list can show the same id twice. The gathered lists drop such repeats
  // through their shared rank.
  return routes;
}

// Serves both places that show a route. Inside a binding `withIdentity` is false, because the
// enclosing object already carries the record, requirement, scenario and surface ids; in the flat
// witnessRoutes list it is true. The four tests are spread out, not grouped, to keep the keys
// ascending in both forms.
template <stablejson::Emitter E>
void routeSummaryMembers(E& e, const routeRef& r, bool withIdentity) {
  const Witness& w = r.witness();
  const Binding& b = *r.binding;
  if (withIdentity) textMember(e, "bindingRecordId", b.RecordID());
  textsMember(e, "environmentClasses", w.EnvironmentClasses());
  if (withIdentity) textMember(e, "requirementId", b.RequirementID());
  integerMember(e, "resolutionOrderIndex", w.ResolutionOrderIndex());
  textMember(e, "role", r.role());
  if (withIdentity) textMember(e, "scenarioId", b.ScenarioID());
  textMember(e, "selector", w.Selector());
  if (withIdentity) textMember(e, "surfaceId", b.SurfaceID());
  textsMember(e, "verifyCommandRefs", w.VerifyCommands());
  textMember(e, "witnessRouteId", r.routeID());
}

template <stablejson::Emitter E>
void resolverBindings(E& e, const std::vector<Surface>& surfaces, const std::vector<Binding>& bindings,
                      const std::vector<std::string>& local) {
  e.Key("bindings");
  e.BeginList();
  for (const Binding& b : bindings) {
    // Worked out per binding against the surfaces and the admitted local classes; both lists are
    // searched by halving, so both must arrive sorted.
    const bool preconditioned = Preconditioned(b, surfaces, local);
    e.BeginObject();
    textMember(e, "bindingRecordId", b.RecordID());
    textMember(e, "blockingStatus", b.BlockingStatus());
    textMember(e, "declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID());
    textMember(e, "invariantRole", b.InvariantRole());
    textMember(e, "ownedInvariant", b.OwnedInvariant());
    e.Key("preconditioned");
    e.Boolean(preconditioned);
    textsMember(e, "requiredEnvironmentClasses", b.RequiredEnvironmentClasses());
    textMember(e, "requirementId", b.RequirementID());
    textMember(e, "scenarioId", b.ScenarioID());
    textMember(e, "surfaceId", b.SurfaceID());
    // Here the two witnesses are members named by role, whereas the conformance projection writes
    // them as a list.
    e.Key("testWitnesses");
    e.BeginObject();
    e.Key("falsification");
    e.BeginObject();
    routeSummaryMembers(e, routeRef{&b, false}, false);
    e.EndObject();
    e.Key("positive");
    e.BeginObject();
    routeSummaryMembers(e, routeRef{&b, true}, false);
    e.EndObject();
    e.EndObject();
    textsMember(e, "verifyCommands", b.VerifyCommands());
    e.EndObject();
  }
  e.EndList();
}

// The distinct texts of one kind in ascending order; a text's rank is its
// place among them, so that the lists gathered across bindings sort as
// integers instead of comparing text scattered over the contract.
class textRanks {
 public:
  void reserve(size_t n) { texts_.reserve(n); }
  void add(std::string_view text) { texts_.push_back(text); }
  // Must run after the last add and before the first rank, because ranks are positions in the
  // sorted list and a later add would shift them. Adding "b", "a", "b" leaves "a" and "b" with
  // ranks 0 and 1.
  void settle() {
    std::sort(texts_.begin(), texts_.end());
    texts_.erase(std::unique(texts_.begin(), texts_.end()), texts_.end());
  }
  // Finds the first text not less than the one given. A text that was not added would therefore
  // get the rank of its successor, or the list's size, so rankLists has to add every text that is
  // later looked up.
  uint32_t rank(std::string_view text) const {
    return static_cast<uint32_t>(std::lower_bound(texts_.begin(), texts_.end(), text) - texts_.begin());
  }
  std::string_view text(uint32_t rank) const { return texts_[rank]; }

 private:
  // Views into strings held by the contract; no text is copied.
  std::vector<std::string_view> texts_;
};

// The ranks of the texts the gathered lists hold, per binding where a binding
// has one. Equal texts share a rank.
struct listRanks {
  // Classes and refs (the verify commands) are looked up at each use, while a binding's record,
  // requirement and surface ranks are kept in the vectors below.
  textRanks classes, refs, records, requirements, surfaces;
  // Parallel to the contract's bindings: element i belongs to binding i.
  std::vector<uint32_t> record, requirement, surface;  // per binding
  std::vector<uint32_t> route;                         // per place in the sorted routes
  // Refers to the caller's sorted routes, which must outlive this struct. It is null until
  // rankLists has finished.
  const std::vector<routeRef>* routes = nullptr;

  // Routes need no list of distinct texts: a rank is a position in the sorted routes, so it leads
  // straight back to the id.
  std::string_view routeID(uint32_t rank) const { return (*routes)[rank].routeID(); }
};

// Works in three passes that cannot be merged: collect every text, settle each kind, then look up
// the ranks per binding, which are not known until the sorting is done.
listRanks rankLists(const std::vector<Surface>& surfaces, const std::vector<Binding>& bindings,
                    const std::vector<routeRef>& routes) {
  listRanks r;
  // Sized once: grown by doubling, the ranks of millions of surfaces held
  // three times their size while they grew.
  r.surfaces.reserve(surfaces.size() + bindings.size());
  r.records.reserve(bindings.size());
  r.requirements.reserve(bindings.size());
  for (const Surface& s : surfaces) {
    r.surfaces.add(s.ID());
    for (const std::string& c : s.RequiredEnvironmentClasses()) r.classes.add(c);
    for (const std::string& c : s.PreconditionedEnvironmentClasses()) r.classes.add(c);
  }
  for (const Binding& b : bindings) {
    r.records.add(b.RecordID());
    r.requirements.add(b.RequirementID());
    // Surface ids come from the bindings as well as from the surfaces, so a binding's surface id
    // has a rank of its own whether or not a surface in the list carries it.
    r.surfaces.add(b.SurfaceID());
    for (const std::string& c : b.RequiredEnvironmentClasses()) r.classes.add(c);
    for (const std::string& ref : b.VerifyCommands()) r.refs.add(ref);
    for (const Witness* w : {&b.PositiveWitness(), &b.FalsificationWitness()}) {
      for (const std::string& c : w->EnvironmentClasses()) r.classes.add(c);
      for (const std::string& ref : w->VerifyCommands()) r.refs.add(ref);
    }
  }
  for (textRanks* t : {&r.classes, &r.refs, &r.records, &r.requirements, &r.surfaces}) t->settle();
  r.record.reserve(bindings.size());
  r.requirement.reserve(bindings.size());
  r.surface.reserve(bindings.size());
  for (const Binding& b : bindings) {
    r.record.push_back(r.records.rank(b.RecordID()));
    r.requirement.push_back(r.requirements.rank(b.RequirementID()));
    r.surface.push_back(r.surfaces.rank(b.SurfaceID()));
  }
  // Routes are sorted by id: an equal id takes the rank of the first of its run.
  r.route.resize(routes.size());
  for (size_t i = 0; i < routes.size(); ++i) {
    // Ids A, A, B get ranks 0, 0 and 2. The gap does no harm, since ranks are only compared and
    // used as positions, while the shared 0 lets settle drop the repeated route from a gathered
    // list.
    r.route[i] = i > 0 && routes[i].routeID() == routes[i - 1].routeID() ? r.route[i - 1] : static_cast<uint32_t>(i);
  }
  r.routes = &routes;
  return r;
}

// One fact of a gathered list: the text of rank `value` belongs to list
// `field` of the entry whose key has rank `key`.
struct fact {
  uint32_t key;
  uint32_t field;
  uint32_t value;
  // The default comparison goes through the members in declaration order, so reordering them would
  // break the grouping that forEachEntry and resolverSurfaces rely on. {3,1,9} comes before
  // {3,2,0}, which comes before {4,1,0}.
  auto operator<=>(const fact&) const = default;
};

// Sorts the facts and drops repeats: entries by key, each list sorted.
void settle(std::vector<fact>& facts) {
  std::sort(facts.begin(), facts.end());
  // Repeats are normal here: a command named by a binding and by both of its witnesses yields the
  // same record fact three times, and one is kept.
  facts.erase(std::unique(facts.begin(), facts.end()), facts.end());
}

// Calls `entry(key, lists)` per key of the settled facts in ascending order,
// where lists[f] holds the facts of field f (1 to 3).
template <typename F>
void forEachEntry(const std::vector<fact>& facts, F entry) {
  for (size_t i = 0; i < facts.size();) {
    const uint32_t key = facts[i].key;
    // Four slots let fields 1 to 3 index directly, with slot 0 left empty. A field without facts
    // keeps its empty span and is written as an empty list.
    std::array<std::span<const fact>, 4> lists;
    // Takes one run of equal field per turn. For the facts {0,1,5}, {0,1,7}, {0,3,2}, {1,1,5}, key
    // 0 gets the first two in lists[1], the third in lists[3] and nothing in lists[2]; key 1 then
    // gets the last. The spans point into `facts`, so they hold only while it is unchanged.
    while (i < facts.size() && facts[i].key == key) {
      const uint32_t field = facts[i].field;
      const size_t start = i;
      while (i < facts.size() && facts[i].key == key && facts[i].field == field) ++i;
      lists[field] = std::span<const fact>(facts).subspan(start, i - start);
    }
    entry(key, lists);
  }
}

// Turns ranks back into texts through `text`. As the values are settled and ranks follow text
// order, the list comes out ascending and without repeats.
template <stablejson::Emitter E, typename Text>
void factValues(E& e, std::string_view k, std::span<const fact> values, Text text) {
  e.Key(k);
  e.BeginList();
  for (const fact& f : values) e.Text(text(f.value));
  e.EndList();
}

// Subtracting addresses is valid only when the route points into this very vector.
size_t bindingIndex(const std::vector<Binding>& bindings, const routeRef& r) {
  return static_cast<size_t>(r.binding - bindings.data());
}

template <stablejson::Emitter E>
void resolverCommands(E& e, const std::vector<Binding>& bindings, const std::vector<routeRef>& routes,
                      const listRanks& ranks) {
  // The values are both the field stored in a fact and the index into `lists`, so they must stay
  // within 1 to 3.
  enum : uint32_t { bindingRecordIDs = 1, environmentClasses = 2, witnessRouteIDs = 3 };
  std::vector<fact> facts;
  for (size_t i = 0; i < bindings.size(); ++i) {
    const Binding& b = bindings[i];
    for (const std::string& ref : b.VerifyCommands()) {
      const uint32_t key = ranks.refs.rank(ref);
      // Pushed outside the class loop, so a command still gets its entry when the binding requires
      // no classes. A binding with two commands and two classes gives 2 * (1 + 2) = 6 facts.
      facts.push_back({key, bindingRecordIDs, ranks.record[i]});
      for (const std::string& c : b.RequiredEnvironmentClasses()) {
        facts.push_back({key, environmentClasses, ranks.classes.rank(c)});
      }
    }
  }
  for (size_t j = 0; j < routes.size(); ++j) {
    const Witness& w = routes[j].witness();
    // Routes are in id order, not binding order, so `j` cannot index the per-binding ranks; the
    // route's own pointer leads to its binding.
    const uint32_t record = ranks.record[bindingIndex(bindings, routes[j])];
    for (const std::string& ref : w.VerifyCommands()) {
      const uint32_t key = ranks.refs.rank(ref);
      // A command named only by a witness still lists the binding the witness belongs to.
      facts.push_back({key, bindingRecordIDs, record});
      facts.push_back({key, witnessRouteIDs, ranks.route[j]});
      for (const std::string& c : w.EnvironmentClasses()) {
        facts.push_back({key, environmentClasses, ranks.classes.rank(c)});
      }
    }
  }
  settle(facts);
  e.Key("commands");
  e.BeginList();
  forEachEntry(facts, [&](uint32_t ref, const std::array<std::span<const fact>, 4>& lists) {
    e.BeginObject();
    factValues(e, "bindingRecordIds", lists[bindingRecordIDs], [&](uint32_t v) { return ranks.records.text(v); });
    factValues(e, "environmentClasses", lists[environmentClasses], [&](uint32_t v) { return ranks.classes.text(v); });
    textMember(e, "verifyCommandRef", ranks.refs.text(ref));
    factValues(e, "witnessRouteIds", lists[witnessRouteIDs], [&](uint32_t v) { return ranks.routeID(v); });
    e.EndObject();
  });
  e.EndList();
}

template <stablejson::Emitter E>
void resolverEnvironmentClasses(E& e, const std::vector<Surface>& surfaces, const std::vector<Binding>& bindings,
                                const std::vector<routeRef>& routes, const listRanks& ranks) {
  enum : uint32_t { bindingRecordIDs = 1, surfaceIDs = 2, witnessRouteIDs = 3 };
  std::vector<fact> facts;
  // Surfaces add facts of their own, so a class that only a surface names still gets an entry,
  // with empty binding and route lists. Required and preconditioned classes go into the same field
  // and are not told apart in this section.
  for (const Surface& s : surfaces) {
    const uint32_t surface = ranks.surfaces.rank(s.ID());
    for (const std::string& c : s.RequiredEnvironmentClasses()) {
      facts.push_back({ranks.classes.rank(c), surfaceIDs, surface});
    }
    for (const std::string& c : s.PreconditionedEnvironmentClasses()) {
      facts.push_back({ranks.classes.rank(c), surfaceIDs, surface});
    }
  }
  for (size_t i = 0; i < bindings.size(); ++i) {
    for (const std::string& c : bindings[i].RequiredEnvironmentClasses()) {
      const uint32_t key = ranks.classes.rank(c);
      facts.push_back({key, bindingRecordIDs, ranks.record[i]});
      facts.push_back({key, surfaceIDs, ranks.surface[i]});
    }
  }
  for (size_t j = 0; j < routes.size(); ++j) {
    const size_t i = bindingIndex(bindings, routes[j]);
    for (const std::string& c : routes[j].witness().EnvironmentClasses()) {
      const uint32_t key = ranks.classes.rank(c);
      facts.push_back({key, bindingRecordIDs, ranks.record[i]});
      // A witness's class is tied to its binding's surface even when that surface does not list
      // the class itself.
      facts.push_back({key, surfaceIDs, ranks.surface[i]});
      facts.push_back({key, witnessRouteIDs, ranks.route[j]});
    }
  }
  settle(facts);
  e.Key("environmentClasses");
  e.BeginList();
  forEachEntry(facts, [&](uint32_t c, const std::array<std::span<const fact>, 4>& lists) {
    e.BeginObject();
    factValues(e, "bindingRecordIds", lists[bindingRecordIDs], [&](uint32_t v) { return ranks.records.text(v); });
    textMember(e, "environmentClass", ranks.classes.text(c));
    factValues(e, "surfaceIds", lists[surfaceIDs], [&](uint32_t v) { return ranks.surfaces.text(v); });
    factValues(e, "witnessRouteIds", lists[witnessRouteIDs], [&](uint32_t v) { return ranks.routeID(v); });
    e.EndObject();
  });
  e.EndList();
}

template <stablejson::Emitter E>
void resolverSurfaces(E& e, const std::vector<Surface>& surfaces, const std::vector<Binding>& bindings,
                      const listRanks& ranks) {
  enum : uint32_t { bindingRecordIDs = 1, requirementIDs = 2 };
  std::vector<fact> facts;
  // Exact size: each binding gives one record fact and one requirement fact.
  facts.reserve(2 * bindings.size());
  for (size_t i = 0; i < bindings.size(); ++i) {
    facts.push_back({ranks.surface[i], bindingRecordIDs, ranks.record[i]});
    facts.push_back({ranks.surface[i], requirementIDs, ranks.requirement[i]});
  }
  settle(facts);
  e.Key("surfaces");
  e.BeginList();
  // Walks the surfaces rather than the facts, so a surface without bindings is still written, with
  // two empty lists, and the entries follow the contract's surface order.
  for (const Surface& s : surfaces) {
    const uint32_t surface = ranks.surfaces.rank(s.ID());
    // Three searches cut out the surface's facts. For rank 4 they look for {4,0,0}, {4,2,0} and
    // {5,0,0}: record facts lie between the first two and requirement facts between the last two.
    // Field 0 is used by no fact, so it marks the point before a key's first one.
    auto first = std::lower_bound(facts.begin(), facts.end(), fact{surface, 0, 0});
    auto split = std::lower_bound(first, facts.end(), fact{surface, requirementIDs, 0});
    auto last = std::lower_bound(split, facts.end(), fact{surface + 1, 0, 0});
    e.BeginObject();
    factValues(e, "bindingRecordIds", std::span<const fact>(first, split),
               [&](uint32_t v) { return ranks.records.text(v); });
    factValues(e, "requirementIds", std::span<const fact>(split, last),
               [&](uint32_t v) { return ranks.requirements.text(v); });
    textMember(e, "surfaceId", s.ID());
    e.EndObject();
  }
  e.EndList();
}

template <stablejson::Emitter E>
void resolverScenarios(E& e, const std::vector<Binding>& bindings) {
  std::vector<const Binding*> order;
  order.reserve(bindings.size());
  for (const Binding& b : bindings) order.push_back(&b);
  // Sorts pointers so that no binding is copied or moved. There is one entry per binding, not per
  // scenario: bindings that share a scenario id each get their own, in contract order.
  std::stable_sort(order.begin(), order.end(),
                   [](const Binding* a, const Binding* b) { return a->ScenarioID() < b->ScenarioID(); });
  e.Key("scenarios");
  e.BeginList();
  for (const Binding* b : order) {
    e.BeginObject();
    textMember(e, "bindingRecordId", b->RecordID());
    textMember(e, "requirementId", b->RequirementID());
    textMember(e, "scenarioId", b->ScenarioID());
    textMember(e, "surfaceId", b->SurfaceID());
    e.EndObject();
  }
  e.EndList();
}

template <stablejson::Emitter E>
void witnessRoutesMember(E& e, const std::vector<routeRef>& routes) {
  e.Key("witnessRoutes");
  e.BeginList();
  for (const routeRef& r : routes) {
    e.BeginObject();
    routeSummaryMembers(e, r, true);
    e.EndObject();
  }
  e.EndList();
}

template <stablejson::Emitter E>
void resolverNonClaims(E& e, const std::vector<std::string>& contractNonClaims) {
  // Sized once: grown to take the resolver's own, a list of millions was
  // held one and a half times over again.
  std::vector<std::string_view> all;
  all.reserve(contractNonClaims.size() + kResolverNonClaims.size());
  all.insert(all.end(), contractNonClaims.begin(), contractNonClaims.end());
  all.insert(all.end(), kResolverNonClaims.begin(), kResolverNonClaims.end());
  // Both sources are merged into one ascending list, so a contract non-claim that matches one of
  // the resolver's word for word is written once.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  textsMember(e, "nonClaims", all);
}

// Close to routeSummaryMembers, but it writes the whole object and names the command list
// "verifyCommands" instead of "verifyCommandRefs"; the two forms are not interchangeable for a
// reader of the output.
template <stablejson::Emitter E>
void witnessRef(E& e, const routeRef& r) {
  const Witness& w = r.witness();
  e.BeginObject();
  textsMember(e, "environmentClasses", w.EnvironmentClasses());
  integerMember(e, "resolutionOrderIndex", w.ResolutionOrderIndex());
  textMember(e, "role", r.role());
  textMember(e, "selector", w.Selector());
  textsMember(e, "verifyCommands", w.VerifyCommands());
  textMember(e, "witnessRouteId", r.routeID());
  e.EndObject();
}

// Writes one complete object, so it can serve as the whole document or as the value of a key the
// caller has just written. Bindings and surfaces keep the contract's order; nothing here depends
// on the local classes.
template <stablejson::Emitter E>
void conformanceProjection(E& e, const std::string& contractID, const std::vector<Surface>& surfaces,
                           const std::vector<Binding>& bindings) {
  e.BeginObject();
  e.Key("bindings");
  e.BeginList();
  for (const Binding& b : bindings) {
    e.BeginObject();
    textMember(e, "bindingRecordId", b.RecordID());
    textMember(e, "blockingStatus", b.BlockingStatus());
    textMember(e, "declaredMutationResistanceClaimId", b.DeclaredMutationResistanceClaimID());
    textMember(e, "invariantRole", b.InvariantRole());
    textMember(e, "ownedInvariant", b.OwnedInvariant());
    textsMember(e, "requiredEnvironmentClasses", b.RequiredEnvironmentClasses());
    textMember(e, "requirementId", b.RequirementID());
    textMember(e, "scenarioId", b.ScenarioID());
    textMember(e, "surfaceId", b.SurfaceID());
    textsMember(e, "verifyCommands", b.VerifyCommands());
    e.Key("witnessRefs");
    e.BeginList();
    // The list order is fixed here as falsification, then positive, whatever the witnesses'
    // resolution order indexes say.
    witnessRef(e, routeRef{&b, false});
    witnessRef(e, routeRef{&b, true});
    e.EndList();
    e.EndObject();
  }
  e.EndList();
  textMember(e, "contractId", contractID);
  textMember(e, "declarationKind", "tessal.requirement-proof-route-declaration");
  integerMember(e, "schemaVersion", 2);
  e.Key("surfaces");
  e.BeginList();
  for (const Surface& s : surfaces) {
    e.BeginObject();
    textsMember(e, "preconditionedEnvironmentClasses", s.PreconditionedEnvironmentClasses());
    textsMember(e, "requiredEnvironmentClasses", s.RequiredEnvironmentClasses());
    textMember(e, "surfaceId", s.ID());
    e.EndObject();
  }
  e.EndList();
  e.EndObject();
}

// The resolver projection, once the local classes are admitted and the routes
// sorted (both may throw, so they come before the first member).
template <stablejson::Emitter E>
void resolverProjection(E& e, const Contract& c, const std::vector<std::string>& local,
                        const std::vector<routeRef>& routes) {
  const std::vector<Surface>& surfaces = contractAccess::surfaces(c);
  const std::vector<Binding>& bindings = contractAccess::bindings(c);
  // Built once and shared by the three gathered sections. It keeps a pointer to `routes`, which
  // the public method holds until the projection is written.
  const listRanks ranks = rankLists(surfaces, bindings, routes);
  e.BeginObject();
  resolverBindings(e, surfaces, bindings, local);
  resolverCommands(e, bindings, routes, ranks);
  // This key comes before "contractId" because "conf" sorts before "cont"; a new member has to be
  // placed by the same comparison.
  e.Key("conformanceProofContract");
  conformanceProjection(e, c.ContractID(), surfaces, bindings);
  textMember(e, "contractId", c.ContractID());
  resolverEnvironmentClasses(e, surfaces, bindings, routes, ranks);
  e.Key("localEnvironmentPolicy");
  e.BeginObject();
  textMember(e, "authority", "caller_provided");
  textsMember(e, "localEnvironmentClasses", local);
  e.EndObject();
  resolverNonClaims(e, c.NonClaims());
  textMember(e, "projectionKind", "tessal.requirement-proof-route-resolver");
  resolverScenarios(e, bindings);
  integerMember(e, "schemaVersion", 2);
  resolverSurfaces(e, surfaces, bindings, ranks);
  witnessRoutesMember(e, routes);
  e.EndObject();
}

}  // namespace

// True when the binding needs something the local classes do not cover. It expects `surfaces`
// sorted by id and `local` sorted bytewise. With local {"a"}, a binding that names "a" and "b"
// gives true and one that names only "a" gives false, provided its surface has no preconditioned
// classes.
bool Preconditioned(const Binding& b, const std::vector<Surface>& surfaces, const std::vector<std::string>& local) {
  auto surface = std::lower_bound(surfaces.begin(), surfaces.end(), b.SurfaceID(),
                                  [](const Surface& s, const std::string& id) { return s.ID() < id; });
  if (surface != surfaces.end() && surface->ID() == b.SurfaceID() &&
      !surface->PreconditionedEnvironmentClasses().empty()) {
    // One preconditioned class on the surface settles it; the local classes are not consulted, so
    // supplying that class locally does not change the answer.
    return true;
  }
  for (const std::vector<std::string>* classes :
       {&b.RequiredEnvironmentClasses(), &b.PositiveWitness().EnvironmentClasses(),
        &b.FalsificationWitness().EnvironmentClasses()}) {
    for (const std::string& c : *classes) {
      // With no local classes, a single class named by the binding or either witness is enough for
      // true. A binding that names none falls through to false.
      if (!std::binary_search(local.begin(), local.end(), c)) return true;
    }
  }
  return false;
}

json::Value Contract::ConformanceProjection() const {
  stablejson::ValueEmitter e;
  conformanceProjection(e, contractID_, surfaces_, bindings_);
  return e.Done();
}

json::Value Contract::ResolverProjection(const std::vector<std::string>& localEnvironmentClasses) const {
  // Besides checking each class, admission returns the list sorted, which the binary search in
  // Preconditioned needs. A repeated class throws here instead of being dropped.
  const std::vector<std::string> local = AdmitLocalEnvironmentClasses(localEnvironmentClasses);
  const std::vector<routeRef> routes = sortedRoutes(bindings_);
  stablejson::ValueEmitter e;
  resolverProjection(e, *this, local, routes);
  return e.Done();
}

void Contract::WriteResolverProjection(const std::vector<std::string>& localEnvironmentClasses, std::string_view layout,
                                       const std::function<void(std::string_view)>& write) const {
  // A class that is not admitted or a route id collision throws before the output buffer exists,
  // so `write` has received nothing by then. The steps match ResolverProjection up to the choice
  // of emitter, which keeps the members of both forms the same.
  const std::vector<std::string> local = AdmitLocalEnvironmentClasses(localEnvironmentClasses);
  const std::vector<routeRef> routes = sortedRoutes(bindings_);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  resolverProjection(e, *this, local, routes);
  e.Finish();
}

}  // namespace corvane::compactproofcontract
