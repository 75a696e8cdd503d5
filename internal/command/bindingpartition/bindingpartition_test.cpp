/*
 * Checks `Build` and `Write` on JSON documents put together in memory. Small builders make one
 * surface, owner, reference or delegation at a time, and `baseInput` joins them into a document
 * that is admitted and passes. A test takes a copy, changes the part under test, builds the report
 * and reads it back through `diagnostic` and `findingsOf`, or takes the thrown message through
 * `errorOf`. Expected findings are whole texts in report order, so wording and sorting are both
 * fixed here. The streamed output is held to the bytes that `stablejson::MarshalLayout` gives for
 * the built report.
 */
#include "internal/command/bindingpartition/bindingpartition.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::bindingpartition {
namespace {

// Drops the trailing line feed so the result can be compared with a raw string literal. The
// streaming tests call `MarshalLayout` directly instead, because there the final line feed is part
// of what must match.
std::string compact(const json::Value& v) {
  std::string bytes = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  return bytes;
}

// Spells the number as plain integer text. Cases that need a form such as `1.0` build the `Number`
// themselves, since the spelling decides whether it is admitted.
json::Value num(int64_t n) { return json::Value::Number(std::to_string(n)); }

// The selectors are unique to one surface unless a test repeats them on purpose: a selector found
// on two surfaces fails both of them.
json::Value surfaceOf(std::string_view id, std::string_view owner, json::List selectors) {
  return json::Object{{"surfaceId", id}, {"ownerId", owner}, {"selectorRefs", std::move(selectors)}};
}

// The default selector `sel.a` belongs to `surface.a` in `baseInput`. An owner placed on
// `surface.b` has to pass its own selectors, or the route gains a "not declared by surface"
// finding that the test did not intend.
json::Value ownerOf(std::string_view route, std::string_view owner, std::string_view surface,
                    json::List selectors = {"sel.a"}, std::string_view group = "group.a") {
  return json::Object{{"proofRouteRef", route},
                      {"ownerId", owner},
                      {"surfaceId", surface},
                      {"selectorRefs", std::move(selectors)},
                      {"cohesionGroupId", group}};
}

// With no delegations given, `delegationRefs` is still written, as an empty list. That differs
// from leaving the key out, which is an admission error.
json::Value referenceOf(std::string_view id, std::string_view owner, std::string_view surface, std::string_view route,
                        json::List delegations = {}) {
  return json::Object{{"referenceId", id},
                      {"referrerOwnerId", owner},
                      {"referrerSurfaceId", surface},
                      {"proofRouteRef", route},
                      {"delegationRefs", std::move(delegations)}};
}

// The direction runs from the referrer to the route's owner: a reference by `owner.q` on
// `surface.b` to a route owned by `owner.p` on `surface.a` needs `fromOwner` q, `fromSurface` b,
// `toOwner` p, `toSurface` a, with the route among `routes`. The remaining fields are filled with
// admissible values so that a test can spoil one at a time.
json::Value delegationOf(std::string_view ref, std::string_view fromOwner, std::string_view fromSurface,
                         std::string_view toOwner, std::string_view toSurface, json::List routes) {
  return json::Object{{"delegationRef", ref},
                      {"fromOwnerId", fromOwner},
                      {"fromSurfaceId", fromSurface},
                      {"toOwnerId", toOwner},
                      {"toSurfaceId", toSurface},
                      {"proofRouteRefs", std::move(routes)},
                      {"evidenceRefs", json::List{"docs/d.md"}},
                      {"reviewConditionRef", nullptr},
                      {"nonClaims", json::List{"n"}}};
}

// One surface A owned by P; route R owned by P on A; surface B owned by Q.
json::Object baseInput() {
  // Passes with exit code 0 as it stands, so a failure in a test comes from that test's own edit.
  // `routeReferences`, `delegations` and `surfaceThresholds` may be empty, while `proofRouteRefs`,
  // `bindingSurfaces` and `nonClaims` may not. The two surfaces share no selector, as sharing one
  // would already fail them.
  return json::Object{
      {"schemaVersion", num(1)},
      {"partitionId", "partition.main"},
      {"proofRouteRefs", json::List{"route.r"}},
      {"bindingSurfaces",
       json::List{surfaceOf("surface.a", "owner.p", {"sel.a"}), surfaceOf("surface.b", "owner.q", {"sel.b"})}},
      {"routeOwners", json::List{ownerOf("route.r", "owner.p", "surface.a")}},
      {"routeReferences", json::List{}},
      {"delegations", json::List{}},
      {"surfaceThresholds", json::List{}},
      {"nonClaims", json::List{"Caller claims nothing more."}},
  };
}

// The report is discarded; what counts is the message of the error that `Build` throws.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Returns a reference into `report`, so the caller must keep the report in a named variable for as
// long as the result is used. The diagnostics are a list of key and value objects, hence the scan.
const json::Value& diagnostic(const json::Value& report, std::string_view key) {
  for (const json::Value& d : report.AsObject().at("diagnostics").AsList()) {
    if (d.AsObject().at("key").AsString() == key) return d.AsObject().at("value");
  }
  // A missing key throws, so it cannot be mistaken for a diagnostic whose list is empty.
  throw std::runtime_error("no diagnostic " + std::string(key));
}

// `idKey` names the field that identifies a record in the given list: `proofRouteRef` for routes,
// `referenceId` for references, `surfaceId` for surfaces. The findings keep the report's order, so
// comparing the vectors also checks the sorting.
std::vector<std::string> findingsOf(const json::Value& list, std::string_view idKey, std::string_view id) {
  for (const json::Value& item : list.AsList()) {
    if (item.AsObject().at(idKey).AsString() != id) continue;
    std::vector<std::string> out;
    for (const json::Value& f : item.AsObject().at("structuralFindings").AsList()) out.push_back(f.AsString());
    return out;
  }
  // An empty vector means that the record exists and has no findings; an absent record has to be
  // told apart from that.
  throw std::runtime_error("no record " + std::string(id));
}

// One fault per case, each put into a fresh valid document, so that the first error thrown is the
// one under test. The whole message is compared, including the context at its start.
TEST(BindingPartition, AdmissionErrors) {
  struct Case {
    std::string name;
    std::function<void(json::Object&)> edit;
    std::string want;
  };
  const Case cases[] = {
      {"extra key", [](json::Object& in) { in["extra"] = 1; },
       "binding partition input has unsupported field(s): extra"},
      {"schema 2", [](json::Object& in) { in["schemaVersion"] = num(2); }, "binding partition schemaVersion must be 1"},
      {"schema string", [](json::Object& in) { in["schemaVersion"] = "1"; },
       "binding partition schemaVersion must be 1"},
      {"schema 1.0", [](json::Object& in) { in["schemaVersion"] = json::Value::Number("1.0"); },
       "binding partition schemaVersion must be 1"},
      {"schema absent", [](json::Object& in) { in.erase("schemaVersion"); },
       "binding partition schemaVersion must be 1"},
      {"empty routes", [](json::Object& in) { in["proofRouteRefs"] = json::List{}; },
       "binding partition proofRouteRefs must not be empty"},
      {"routes not array", [](json::Object& in) { in["proofRouteRefs"] = "route.r"; },
       "binding partition proofRouteRefs must be a string array"},
      {"repeated route",
       [](json::Object& in) {
         // The duplicate is what gets refused. Order alone does not: `RouteOwnershipFindings`
         // lists `route.r`, `route.u`, `route.m` and is admitted.
         in["proofRouteRefs"] = json::List{"route.r", "route.r"};
       },
       "binding partition proofRouteRefs must be sorted and unique"},
      {"empty surfaces", [](json::Object& in) { in["bindingSurfaces"] = json::List{}; },
       "binding partition bindingSurfaces must be a non-empty array"},
      {"surface not object", [](json::Object& in) { in["bindingSurfaces"] = json::List{"surface.a"}; },
       "binding partition surface must be an object"},
      {"repeated surface",
       [](json::Object& in) {
         // Owner and selectors differ between the two surfaces, so the id by itself must be enough
         // to make them duplicates.
         in["bindingSurfaces"] =
             json::List{surfaceOf("surface.a", "owner.p", {"sel.a"}), surfaceOf("surface.a", "owner.q", {"sel.b"})};
       },
       "binding partition surface ids must be sorted and unique"},
      {"reference without delegationRefs",
       [](json::Object& in) {
         // `referenceOf` writes the key, so it is erased afterwards. An absent list is refused,
         // where an empty one means that no delegation is named.
         json::Value ref = referenceOf("ref.a", "owner.q", "surface.b", "route.r");
         ref.AsObject().erase("delegationRefs");
         in["routeReferences"] = json::List{ref};
       },
       "binding partition reference delegationRefs must be a string array"},
      {"threshold without limits",
       [](json::Object& in) {
         // A null limit is read as no limit, the same as a key left out, so three nulls leave a
         // threshold with nothing to check. The error is about the missing limit and not about the
         // type of the nulls.
         in["surfaceThresholds"] = json::List{json::Object{{"surfaceId", "surface.a"},
                                                           {"maxCohesionGroupCount", nullptr},
                                                           {"maxOwnedProofRouteCount", nullptr},
                                                           {"maxOwnedSelectorCount", nullptr}}};
       },
       "binding partition threshold must declare at least one limit"},
      {"threshold zero",
       [](json::Object& in) {
         // The smallest limit is 1, so a threshold cannot be used to forbid ownership on a surface
         // altogether.
         in["surfaceThresholds"] =
             json::List{json::Object{{"surfaceId", "surface.a"}, {"maxOwnedSelectorCount", num(0)}}};
       },
       "binding partition maxOwnedSelectorCount must be a positive integer"},
      {"threshold 1.0",
       [](json::Object& in) {
         // Equal to 1 in value but refused for its spelling, just as `schemaVersion` refuses
         // `1.0`.
         in["surfaceThresholds"] = json::List{
             json::Object{{"surfaceId", "surface.a"}, {"maxOwnedSelectorCount", json::Value::Number("1.0")}}};
       },
       "binding partition maxOwnedSelectorCount must be a positive integer"},
      {"threshold on unknown surface, after all lists",
       [](json::Object& in) {
         // Neither surface is declared, and `surface.z` comes first in the input. The message
         // names `surface.y`, which shows that thresholds are checked in order of surface id and
         // not in input order.
         in["surfaceThresholds"] =
             json::List{json::Object{{"surfaceId", "surface.z"}, {"maxOwnedSelectorCount", num(1)}},
                        json::Object{{"surfaceId", "surface.y"}, {"maxOwnedSelectorCount", num(1)}}};
       },
       "binding partition threshold surface surface.y is not declared"},
      {"empty nonClaims", [](json::Object& in) { in["nonClaims"] = json::List{}; },
       "binding partition nonClaims must not be empty"},
      {"caller repeats a fixed non-claim after trimming",
       [](json::Object& in) {
         // The text equals one of the report's fixed non-claims except for the outer spaces. The
         // clash is found only if the caller's text is trimmed and then checked together with the
         // fixed ones; compared untrimmed, the two would pass as different.
         in["nonClaims"] = json::List{" Binding partition admission reports do not compute freshness. "};
       },
       "binding partition nonClaims must be sorted and unique"},
      {"evidence escapes",
       [](json::Object& in) {
         // No reference names this delegation, and it is still checked: admission covers declared
         // delegations whether or not they are used.
         json::Value d = delegationOf("del.a", "owner.q", "surface.b", "owner.p", "surface.a", {"route.r"});
         d.AsObject()["evidenceRefs"] = json::List{"../x"};
         in["delegations"] = json::List{d};
       },
       "binding partition delegation evidenceRefs must not escape the repository root"},
      {"evidence absolute",
       [](json::Object& in) {
         // An absolute path has its own message, distinct from the one for a path that climbs out
         // with `..`.
         json::Value d = delegationOf("del.a", "owner.q", "surface.b", "owner.p", "surface.a", {"route.r"});
         d.AsObject()["evidenceRefs"] = json::List{"/x"};
         in["delegations"] = json::List{d};
       },
       "binding partition delegation evidenceRefs must be a repository-relative POSIX path"},
  };
  for (const Case& c : cases) {
    // Built anew on each pass, so one case's edit cannot reach the next.
    json::Object in = baseInput();
    c.edit(in);
    EXPECT_EQ(errorOf(in), c.want) << c.name;
  }
  // These inputs stand outside the table because an `edit` needs an object to work on.
  EXPECT_EQ(errorOf(json::List{}), "binding partition input must be an object");
  EXPECT_EQ(errorOf(json::Value("x")), "binding partition input must be an object");
}

TEST(BindingPartition, PassesOneOwnedRoute) {
  // One route, no references and two surfaces give the three rule results counted below.
  auto [record, exitCode] = Build(baseInput());
  json::Value out = record.JSONValue();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  EXPECT_EQ(diagnostic(out, "routeOwnership").AsList().size(), 1u);
  // `surface.b` owns no route and still gets a diagnostic and a rule result.
  EXPECT_EQ(diagnostic(out, "surfaceDiagnostics").AsList().size(), 2u);
  EXPECT_TRUE(diagnostic(out, "delegationDiagnostics").AsList().empty());
  EXPECT_TRUE(diagnostic(out, "failedProofRouteRefs").AsList().empty());
  // Fatal on mismatch because the next lines index into the list. Results come in the order
  // routes, references, surfaces, so with no reference the first surface is at index 1.
  ASSERT_EQ(record.RuleResults.size(), 3u);
  EXPECT_EQ(record.RuleResults[0].RuleID, "tessal.binding-partition.route-owner.route.r");
  EXPECT_EQ(record.RuleResults[0].Message, "proof route route.r has one admitted owner");
  EXPECT_EQ(record.RuleResults[1].RuleID, "tessal.binding-partition.surface.surface.a");
  // The caller's one non-claim plus five that the report adds itself.
  EXPECT_EQ(record.NonClaims.size(), 6u);
}

// Covers the three ways ownership can go wrong: `route.u` is declared without an owner, `route.x`
// has an owner without being declared, and `route.m` has two owners. These are findings in a
// report, not admission errors, so `Build` returns with exit code 1 and does not throw.
TEST(BindingPartition, RouteOwnershipFindings) {
  json::Object in = baseInput();
  in["proofRouteRefs"] = json::List{"route.r", "route.u", "route.m"};
  // Each owner matches its surface's owner and selectors, which keeps other findings out of the
  // expected lists. The `owner.q` record of `route.m` is placed ahead of the `owner.p` one so that
  // input order and owner order disagree.
  in["routeOwners"] = json::List{ownerOf("route.r", "owner.p", "surface.a"), ownerOf("route.x", "owner.p", "surface.a"),
                                 ownerOf("route.m", "owner.q", "surface.b", {"sel.b"}, "g.2"),
                                 ownerOf("route.m", "owner.p", "surface.a", {"sel.a"}, "g.1")};
  // The first reference points at the route without an owner, the second at the one with two.
  // `del.m` is declared nowhere.
  in["routeReferences"] = json::List{referenceOf("ref.u", "owner.q", "surface.b", "route.u"),
                                     referenceOf("ref.m", "owner.q", "surface.b", "route.m", {"del.m"})};
  auto [record, exitCode] = Build(in);
  json::Value out = record.JSONValue();
  EXPECT_EQ(exitCode, 1);
  const json::Value& owners = diagnostic(out, "routeOwnership");
  EXPECT_EQ(findingsOf(owners, "proofRouteRef", "route.x"),
            std::vector<std::string>{"proofRouteRef route.x is not listed in proofRouteRefs"});
  EXPECT_EQ(findingsOf(owners, "proofRouteRef", "route.m"),
            std::vector<std::string>{"proofRouteRef route.m has more than one canonical route owner"});
  // The shown owner of a multiply owned route is the first in owner order.
  EXPECT_EQ(owners.AsList()[0].AsObject().at("ownerId").AsString(), "owner.p");
  // The list covers declared and owned routes together, sorted: `route.m`, `route.r`, `route.u`,
  // `route.x`. Index 2 is therefore the unowned route.
  const json::Value& unowned = owners.AsList()[2];
  // Placeholder texts stand where an owner's values would be, and the references to the route are
  // still listed. Comparing the whole object also catches a field added or dropped.
  EXPECT_EQ(compact(unowned),
            R"({"cohesionGroupId":"missing_cohesion_group","ownerId":"missing_owner","proofRouteRef":"route.u",)"
            R"("referenceIds":["ref.u"],"selectorRefs":[],"structuralFindings":["proofRouteRef route.u has no )"
            R"(canonical route owner"],"surfaceId":"missing_surface"})");
  const json::Value& refs = diagnostic(out, "delegationDiagnostics");
  EXPECT_EQ(findingsOf(refs, "referenceId", "ref.u"),
            std::vector<std::string>{"reference ref.u points at an unowned proofRouteRef"});
  // Neither reference is reported as crossing owner or surface: with no single owner there is
  // nothing to compare the referrer with.
  EXPECT_EQ(findingsOf(refs, "referenceId", "ref.m"),
            (std::vector<std::string>{"reference ref.m has unmatched delegationRefs: del.m",
                                      "reference ref.m points at a multiply owned proofRouteRef"}));
  // References are sorted by id, so index 1 is `ref.u`. Its canonical owner is null here, while
  // the route's own diagnostic shows `missing_owner`.
  EXPECT_TRUE(refs.AsList()[1].AsObject().at("canonicalOwnerId").IsNull());
  // Counts the declared routes, so `route.x` is left out although it has a diagnostic: three here
  // against four entries in `routeOwnership`.
  EXPECT_EQ(record.Summary.at("proofRouteCount").AsInteger(), 3);
}

// Runs one reference per case against the base document, where `route.r` belongs to `owner.p` on
// `surface.a`. `want` holds the reference's findings and `matched` the delegation refs accepted as
// exact; a ref can be matched and the reference still fail.
TEST(BindingPartition, ReferencesAndDelegations) {
  struct Case {
    std::string name;
    json::Value reference;
    json::List delegations;
    std::vector<std::string> want;
    std::vector<std::string> matched;
  };
  // Fits a reference by `owner.q` on `surface.b` in every part: both owners, both surfaces and the
  // route.
  json::Value exact = delegationOf("del.a", "owner.q", "surface.b", "owner.p", "surface.a", {"route.r"});
  // Has the same ref as `exact` but leads to `surface.b`, where `route.r` is not owned. The two
  // are used in separate documents, so their refs do not clash.
  json::Value elsewhere = delegationOf("del.a", "owner.q", "surface.b", "owner.p", "surface.b", {"route.r"});
  // Both ends are the route's own owner and surface, so it matches a reference that needs no
  // delegation at all.
  json::Value self = delegationOf("del.s", "owner.p", "surface.a", "owner.p", "surface.a", {"route.r"});
  // One match is enough to cover a crossing: with `del.0`, `del.a` and `del.c` named and `del.a`
  // exact, the crossing finding is gone but the two others are still reported. A reference from
  // the route's own owner and surface may name no delegation, so `del.s` fails it even when
  // matched. A differing surface alone counts as a crossing, as the `owner.p` cases on `surface.z`
  // and `surface.b` show.
  const Case cases[] = {
      {"cross without delegation",
       referenceOf("ref.a", "owner.q", "surface.b", "route.r"),
       {},
       {"reference ref.a crosses owner or surface without exact delegation"},
       {}},
      {"cross with exact delegation",
       referenceOf("ref.a", "owner.q", "surface.b", "route.r", {"del.a"}),
       {exact},
       {},
       {"del.a"}},
      {"unmatched refs around a matched one",
       referenceOf("ref.a", "owner.q", "surface.b", "route.r", {"del.0", "del.a", "del.c"}),
       {exact},
       {"reference ref.a has unmatched delegationRefs: del.0, del.c"},
       {"del.a"}},
      {"delegation to another surface",
       referenceOf("ref.a", "owner.q", "surface.b", "route.r", {"del.a"}),
       {elsewhere},
       {"reference ref.a crosses owner or surface without exact delegation",
        "reference ref.a has unmatched delegationRefs: del.a"},
       {}},
      {"same owner and surface with a delegation ref",
       referenceOf("ref.a", "owner.p", "surface.a", "route.r", {"del.s"}),
       {},
       {"reference ref.a declares delegationRefs for same-owner same-surface route",
        "reference ref.a has unmatched delegationRefs: del.s"},
       {}},
      {"same owner and surface covered by a self delegation",
       referenceOf("ref.a", "owner.p", "surface.a", "route.r", {"del.s"}),
       {self},
       {"reference ref.a declares delegationRefs for same-owner same-surface route"},
       {"del.s"}},
      {"undeclared referrer surface",
       referenceOf("ref.a", "owner.p", "surface.z", "route.r"),
       {},
       {"reference ref.a crosses owner or surface without exact delegation",
        "reference ref.a referrer surface surface.z is not declared"},
       {}},
      {"referrer owner differs",
       referenceOf("ref.a", "owner.p", "surface.b", "route.r"),
       {},
       {"reference ref.a crosses owner or surface without exact delegation",
        "reference ref.a referrer owner owner.p differs from surface owner owner.q"},
       {}},
  };
  for (const Case& c : cases) {
    json::Object in = baseInput();
    in["routeReferences"] = json::List{c.reference};
    in["delegations"] = c.delegations;
    auto [record, exitCode] = Build(in);
    json::Value out = record.JSONValue();
    EXPECT_EQ(findingsOf(diagnostic(out, "delegationDiagnostics"), "referenceId", "ref.a"), c.want) << c.name;
    // The document holds a single reference, so it is the first entry.
    const json::Value& d = diagnostic(out, "delegationDiagnostics").AsList()[0];
    std::vector<std::string> matched;
    for (const json::Value& m : d.AsObject().at("matchedDelegationRefs").AsList()) matched.push_back(m.AsString());
    EXPECT_EQ(matched, c.matched) << c.name;
    // The rest of the base document passes, so the exit code depends on this reference alone.
    EXPECT_EQ(exitCode, c.want.empty() ? 0 : 1) << c.name;
    if (!c.want.empty()) {
      // Only the reference fails: its route is failed, its ownership rule still passes.
      EXPECT_EQ(compact(diagnostic(out, "failedProofRouteRefs")), R"(["route.r"])") << c.name;
      EXPECT_EQ(record.RuleResults[0].Status, "passed") << c.name;
      EXPECT_EQ(record.RuleResults[1].Message, "route reference ref.a has invalid ownership path") << c.name;
    }
  }
}

// A route's findings sort by their whole texts: " is" before ".x", "declared by
// multiple" before "not declared" for one selector, and the streamed report
// writes them in that order too.
TEST(BindingPartition, RouteFindingsSortByTheirTexts) {
  // Sets up shared and undeclared selectors on one route. `sel.s` is on surfaces a and b, `sel.t`
  // on b and c, and `sel.b`, `sel.b.x` and `sel.z` are on none.
  json::Object in = baseInput();
  in["bindingSurfaces"] =
      json::List{surfaceOf("surface.a", "owner.p", {"sel.a", "sel.s"}),
                 surfaceOf("surface.b", "owner.q", {"sel.s", "sel.t"}), surfaceOf("surface.c", "owner.q", {"sel.t"})};
  // `owner.x` differs from the surface's owner. `sel.t` earns two findings, being declared by two
  // surfaces neither of which is `surface.a`; `sel.s` earns one, because `surface.a` does declare
  // it.
  in["routeOwners"] =
      json::List{ownerOf("route.r", "owner.x", "surface.a", {"sel.b", "sel.b.x", "sel.s", "sel.t", "sel.z"})};
  auto [record, exitCode] = Build(in);
  const json::Value out = record.JSONValue();
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(findingsOf(diagnostic(out, "routeOwnership"), "proofRouteRef", "route.r"),
            (std::vector<std::string>{"route owner owner.x differs from surface owner owner.p",
                                      "route selector sel.b is not declared by surface surface.a",
                                      "route selector sel.b.x is not declared by surface surface.a",
                                      "route selector sel.s is declared by multiple surfaces",
                                      "route selector sel.t is declared by multiple surfaces",
                                      "route selector sel.t is not declared by surface surface.a",
                                      "route selector sel.z is not declared by surface surface.a"}));
  std::string streamed;
  // `Write` takes its document as an rvalue, so it is handed a temporary copy and `in` stays
  // whole.
  EXPECT_EQ(Write(json::Value(in), "pretty", [&](std::string_view piece) { streamed.append(piece); }), exitCode);
  EXPECT_EQ(streamed, stablejson::MarshalLayout(out, stablejson::kLayoutPretty));
}

// A surface can fail for a shared selector, for a limit, or for both. `surface.a` does both here,
// and `surface.b`, which has no threshold, fails for `sel.s` alone.
TEST(BindingPartition, SurfaceThresholdsAndSharedSelectors) {
  json::Object in = baseInput();
  in["bindingSurfaces"] =
      json::List{surfaceOf("surface.a", "owner.p", {"sel.a", "sel.s"}), surfaceOf("surface.b", "owner.q", {"sel.s"})};
  in["routeOwners"] = json::List{ownerOf("route.r", "owner.p", "surface.a", {"sel.a", "sel.s"})};
  // Two selectors against a limit of 1 is a finding; one owned route against a limit of 1 is not.
  in["surfaceThresholds"] = json::List{
      json::Object{{"surfaceId", "surface.a"}, {"maxOwnedSelectorCount", num(1)}, {"maxOwnedProofRouteCount", num(1)}}};
  auto [record, exitCode] = Build(in);
  json::Value out = record.JSONValue();
  EXPECT_EQ(exitCode, 1);
  const json::Value& surfaces = diagnostic(out, "surfaceDiagnostics");
  EXPECT_EQ(findingsOf(surfaces, "surfaceId", "surface.a"),
            (std::vector<std::string>{"selector sel.s is declared by multiple surfaces",
                                      "surface surface.a exceeds caller maxOwnedSelectorCount: 2 > 1"}));
  EXPECT_EQ(findingsOf(surfaces, "surfaceId", "surface.b"),
            std::vector<std::string>{"selector sel.s is declared by multiple surfaces"});
  EXPECT_EQ(findingsOf(diagnostic(out, "routeOwnership"), "proofRouteRef", "route.r"),
            std::vector<std::string>{"route selector sel.s is declared by multiple surfaces"});
  // Evaluated and skipped surfaces add up to the two declared: `surface.a` has a threshold,
  // `surface.b` has none.
  EXPECT_EQ(record.Summary.at("thresholdEvaluatedSurfaceCount").AsInteger(), 1);
  EXPECT_EQ(record.Summary.at("thresholdSkippedSurfaceCount").AsInteger(), 1);
  EXPECT_EQ(compact(diagnostic(out, "failedSurfaceIds")), R"(["surface.a","surface.b"])");

  // A limit equal to the count passes.
  in["bindingSurfaces"] =
      json::List{surfaceOf("surface.a", "owner.p", {"sel.a"}), surfaceOf("surface.b", "owner.q", {"sel.b"})};
  // The threshold set earlier is still in `in`, so both counts are now 1 against limits of 1.
  // `sel.s` had to go from both surfaces and from the route, or its finding would keep the exit
  // code at 1.
  in["routeOwners"] = json::List{ownerOf("route.r", "owner.p", "surface.a")};
  EXPECT_EQ(Build(in).second, 0);
}

// Several owner records on one surface, two of them for one route: the surface
// lists the route once per record and each cohesion group once, and only the
// surfaces a threshold names are evaluated.
TEST(BindingPartition, SeveralOwnersOnOneSurfaceAreAllCounted) {
  // Four owner records spread over two surfaces, with a third surface left empty.
  json::Object in = baseInput();
  in["proofRouteRefs"] = json::List{"route.r", "route.s", "route.t"};
  in["bindingSurfaces"] =
      json::List{surfaceOf("surface.a", "owner.p", {"sel.a"}), surfaceOf("surface.b", "owner.q", {"sel.b"}),
                 surfaceOf("surface.c", "owner.q", {"sel.c"})};
  // The two `route.t` records are apart in the list and carry different groups, so collecting a
  // surface's records must not rely on neighbours or on input order.
  in["routeOwners"] = json::List{ownerOf("route.t", "owner.p", "surface.a", {"sel.a"}, "group.b"),
                                 ownerOf("route.r", "owner.p", "surface.a", {"sel.a"}, "group.a"),
                                 ownerOf("route.s", "owner.q", "surface.b", {"sel.b"}, "group.c"),
                                 ownerOf("route.t", "owner.p", "surface.a", {"sel.a"}, "group.a")};
  // `surface.c` is named before `surface.a`, so a threshold has to be found by surface id and not
  // by position.
  in["surfaceThresholds"] = json::List{
      json::Object{{"surfaceId", "surface.c"}, {"maxOwnedProofRouteCount", num(1)}},
      json::Object{{"surfaceId", "surface.a"}, {"maxOwnedProofRouteCount", num(2)}, {"maxCohesionGroupCount", num(2)}}};
  auto [record, exitCode] = Build(in);
  json::Value out = record.JSONValue();
  EXPECT_EQ(exitCode, 1);
  const json::List& surfaces = diagnostic(out, "surfaceDiagnostics").AsList();
  ASSERT_EQ(surfaces.size(), 3u);
  // `route.t` appears twice because it has two records. The route count is thus 3, not the 2
  // distinct routes, and that is what exceeds the limit of 2.
  EXPECT_EQ(compact(surfaces[0].AsObject().at("ownedProofRouteRefs")), R"(["route.r","route.t","route.t"])");
  // Three records but two distinct groups, which meets the limit of 2 and gives no finding.
  EXPECT_EQ(compact(surfaces[0].AsObject().at("cohesionGroupIds")), R"(["group.a","group.b"])");
  EXPECT_EQ(findingsOf(diagnostic(out, "surfaceDiagnostics"), "surfaceId", "surface.a"),
            std::vector<std::string>{"surface surface.a exceeds caller maxOwnedProofRouteCount: 3 > 2"});
  EXPECT_EQ(compact(surfaces[1].AsObject().at("ownedProofRouteRefs")), R"(["route.s"])");
  EXPECT_FALSE(surfaces[1].AsObject().at("thresholdEvaluated").AsBool());
  // A surface that owns nothing is still evaluated when a threshold names it: 0 routes against a
  // limit of 1 passes.
  EXPECT_EQ(compact(surfaces[2].AsObject().at("ownedProofRouteRefs")), "[]");
  EXPECT_TRUE(surfaces[2].AsObject().at("thresholdEvaluated").AsBool());
  EXPECT_EQ(compact(diagnostic(out, "failedSurfaceIds")), R"(["surface.a"])");
  // The double ownership is reported on the route. It does not itself fail the surface, whose one
  // finding is the exceeded limit.
  EXPECT_EQ(findingsOf(diagnostic(out, "routeOwnership"), "proofRouteRef", "route.t"),
            std::vector<std::string>{"proofRouteRef route.t has more than one canonical route owner"});
}

// Each delegation ref of a reference is judged against the one delegation of
// that ref, whatever other delegations cover the same route and surfaces.
TEST(BindingPartition, EachDelegationRefMatchesOnlyItsOwnDelegation) {
  json::Object in = baseInput();
  // The refs are given out of order, as are the delegations below, while the report lists both
  // matched and unmatched ones sorted.
  in["routeReferences"] =
      json::List{referenceOf("ref.a", "owner.q", "surface.b", "route.r", {"del.c", "del.a", "del.b", "del.z"})};
  in["delegations"] = json::List{
      delegationOf("del.b", "owner.q", "surface.b", "owner.p", "surface.b", {"route.r"}),  // wrong target surface
      delegationOf("del.a", "owner.q", "surface.b", "owner.p", "surface.a", {"route.r"}),
      delegationOf("del.x", "owner.q", "surface.b", "owner.p", "surface.a", {"route.r"}),  // exact but not named
      delegationOf("del.c", "owner.q", "surface.b", "owner.p", "surface.a", {"route.other", "route.r"})};
  auto [record, exitCode] = Build(in);
  json::Value out = record.JSONValue();
  EXPECT_EQ(exitCode, 1);
  const json::Value& d = diagnostic(out, "delegationDiagnostics").AsList()[0];
  // `del.c` matches although it also covers `route.other`: the route has to be among those
  // covered, not the sole one. `del.x` would fit as well but is left out, since the reference does
  // not name it.
  EXPECT_EQ(compact(d.AsObject().at("matchedDelegationRefs")), R"(["del.a","del.c"])");
  // `del.b` exists with the wrong target and `del.z` does not exist; both end up in the same
  // finding. The crossing is not reported, because `del.a` and `del.c` cover it.
  EXPECT_EQ(findingsOf(diagnostic(out, "delegationDiagnostics"), "referenceId", "ref.a"),
            std::vector<std::string>{"reference ref.a has unmatched delegationRefs: del.b, del.z"});
}

// A selector is shared when two or more surfaces declare it, however many and
// wherever it sorts among each surface's own selectors.
TEST(BindingPartition, SelectorsSharedByManySurfaces) {
  json::Object in = baseInput();
  // `sel.s` is on three surfaces, last on the first, in the middle on the second and first on the
  // third; `sel.t` is on two. `surface.d` shares nothing and serves as the control.
  in["bindingSurfaces"] = json::List{surfaceOf("surface.a", "owner.p", {"sel.a", "sel.s"}),
                                     surfaceOf("surface.b", "owner.q", {"sel.b", "sel.s", "sel.t"}),
                                     surfaceOf("surface.c", "owner.q", {"sel.s", "sel.t", "sel.z"}),
                                     surfaceOf("surface.d", "owner.q", {"sel.y"})};
  auto [record, exitCode] = Build(in);
  json::Value out = record.JSONValue();
  // `route.r` uses the unshared `sel.a`, so the failure comes from the surfaces alone.
  EXPECT_EQ(exitCode, 1);
  const json::Value& surfaces = diagnostic(out, "surfaceDiagnostics");
  // One finding per shared selector, however many other surfaces declare it: `sel.s` is on three
  // and is still reported once here.
  EXPECT_EQ(findingsOf(surfaces, "surfaceId", "surface.a"),
            std::vector<std::string>{"selector sel.s is declared by multiple surfaces"});
  EXPECT_EQ(findingsOf(surfaces, "surfaceId", "surface.c"),
            (std::vector<std::string>{"selector sel.s is declared by multiple surfaces",
                                      "selector sel.t is declared by multiple surfaces"}));
  EXPECT_TRUE(findingsOf(surfaces, "surfaceId", "surface.d").empty());
  EXPECT_EQ(compact(diagnostic(out, "failedSurfaceIds")), R"(["surface.a","surface.b","surface.c"])");
}

// The streamed report is the built one, byte for byte, in both layouts: over
// inputs that fail and pass every kind of rule, with unowned, undeclared and
// multiply owned routes, references failing on their route alone, and
// thresholds. A refused input writes nothing.
TEST(BindingPartition, WriteStreamsTheBytesOfBuild) {
  // Three documents: one that passes, one that mixes the kinds of failure, and one whose sole
  // fault is a reference.
  std::vector<json::Object> inputs;
  inputs.push_back(baseInput());
  json::Object mixed = baseInput();
  mixed["proofRouteRefs"] = json::List{"route.m", "route.r", "route.u", "route.w"};
  mixed["bindingSurfaces"] =
      json::List{surfaceOf("surface.a", "owner.p", {"sel.a", "sel.s"}), surfaceOf("surface.b", "owner.q", {"sel.s"})};
  // `route.r` uses the shared `sel.s`, `route.x` is undeclared and on an undeclared surface,
  // `route.m` has two owners and `route.w` has no fault of its own. `route.u` gets no record and
  // stays unowned.
  mixed["routeOwners"] = json::List{ownerOf("route.r", "owner.p", "surface.a", {"sel.a", "sel.s"}),
                                    ownerOf("route.x", "owner.p", "surface.z"),
                                    ownerOf("route.m", "owner.q", "surface.b", {"sel.b"}, "g.2"),
                                    ownerOf("route.m", "owner.p", "surface.a", {"sel.a"}, "g.1"),
                                    ownerOf("route.w", "owner.p", "surface.a", {"sel.a"}, "g.1")};
  // The references are out of id order and cover an unowned route, a doubly owned one, matched
  // refs beside unmatched ones, and with `ref.w` one that passes.
  mixed["routeReferences"] =
      json::List{referenceOf("ref.u", "owner.q", "surface.b", "route.u"),
                 referenceOf("ref.m", "owner.q", "surface.b", "route.m", {"del.m"}),
                 referenceOf("ref.a", "owner.q", "surface.b", "route.r", {"del.a", "del.b"}),
                 referenceOf("ref.n", "owner.q", "surface.b", "route.r", {"del.0", "del.a", "del.c"}),
                 referenceOf("ref.w", "owner.p", "surface.a", "route.w")};
  mixed["delegations"] = json::List{delegationOf("del.a", "owner.q", "surface.b", "owner.p", "surface.a", {"route.r"})};
  mixed["surfaceThresholds"] = json::List{json::Object{{"surfaceId", "surface.a"}, {"maxOwnedSelectorCount", num(1)}}};
  inputs.push_back(mixed);
  // Ownership is in order here, so `route.r` enters the failed routes through its reference alone.
  // A writer that gathered failures from the ownership rules only would differ from `Build` on
  // this document.
  json::Object referenceOnly = baseInput();
  referenceOnly["routeReferences"] = json::List{referenceOf("ref.a", "owner.q", "surface.b", "route.r")};
  inputs.push_back(referenceOnly);

  for (size_t i = 0; i < inputs.size(); ++i) {
    auto [record, exitCode] = Build(inputs[i]);
    const json::Value built = std::move(record).JSONValue();
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string streamed;
      const std::function<void(std::string_view)> sink = [&](std::string_view piece) { streamed.append(piece); };
      // `Write` may consume its document, so each layout gets a fresh copy. Reusing one would hand
      // the second pass a moved-from value.
      json::Value doc = inputs[i];
      EXPECT_EQ(Write(std::move(doc), layout, sink), exitCode) << i;
      // Compared with the final line feed in place, which both sides must produce.
      EXPECT_EQ(streamed, stablejson::MarshalLayout(built, layout)) << i << " " << layout;
    }
  }

  json::Object refused = baseInput();
  refused["proofRouteRefs"] = json::List{"route.r", "route.r"};
  std::string streamed;
  const std::function<void(std::string_view)> sink = [&](std::string_view piece) { streamed.append(piece); };
  EXPECT_EQ(errors::MessageOf([&] { Write(json::Value(refused), "pretty", sink); }),
            "binding partition proofRouteRefs must be sorted and unique");
  // Admission is finished before the first piece is handed over, so a refused document leaves the
  // sink untouched and not with half a report.
  EXPECT_TRUE(streamed.empty());
}

}  // namespace
}  // namespace corvane::bindingpartition
