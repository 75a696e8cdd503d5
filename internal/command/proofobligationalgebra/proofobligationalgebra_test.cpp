/*
 * Exercises Build and Write on small obligation graphs made in memory, checking admission errors,
 * structural findings, graph analysis, size limits and streamed output. One pair of helpers makes
 * a valid document that each test then bends, and another group reads the resulting record back by
 * diagnostic key and obligation id. Bad input is expected as a thrown message, while a badly
 * shaped graph is expected as findings in a report with exit code 1. Tests share no state, since
 * every document is built afresh or copied before Build or Write takes it.
 */
#include "internal/command/proofobligationalgebra/proofobligationalgebra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::proofobligationalgebra {
namespace {

// Returns an obligation that passes admission for any of the six kinds, which is not the same as
// passing its shape rules. A conditional one gets no conditionRefs and so carries a shape finding
// unless the test adds some, and all_of or any_of needs at least two children from the caller.
// Children must be passed sorted and unique, because admission refuses the list otherwise.
json::Object ob(std::string_view id, std::string_view kind, json::List children = {}, std::string_view req = "req.a") {
  // expiryRef and reviewConditionRef are left out here on purpose: admission reads a missing
  // member as null, which atomic, all_of, any_of and conditional require.
  json::Object o{{"obligationId", id},
                 {"requirementId", req},
                 {"owner", "team"},
                 {"obligationKind", kind},
                 {"proofRouteRefs", json::List{}},
                 {"childObligationIds", std::move(children)},
                 {"conditionRefs", json::List{}},
                 {"delegationRefs", json::List{}},
                 {"evidenceRefs", json::List{}},
                 {"rationale", "why"},
                 {"nonClaims", json::List{"n"}}};
  if (kind == "atomic") o["proofRouteRefs"] = json::List{"route.a"};
  if (kind == "deferred" || kind == "waived_until") {
    // Listed out of order so that a test can see admission sort them; evidence paths are
    // reordered, unlike the rule-id lists.
    o["evidenceRefs"] = json::List{"docs/b.md", "docs/a.md"};
    o["expiryRef"] = "expiry";
    o["reviewConditionRef"] = "review";
  }
  return o;
}

// Wraps obligations in a valid input with one caller non-claim, which the report merges with its
// six boundary non-claims. The schema version has to be a JSON number, as the text "1" is refused.
json::Value doc(json::List obligations) {
  return json::Object{{"schemaVersion", json::Value::Number("1")},
                      {"algebraId", "tessal.algebra.one"},
                      {"obligations", std::move(obligations)},
                      {"nonClaims", json::List{"caller claim"}}};
}

// Runs Build only for the error it throws and drops any report, so structural findings do not show
// up here. Build takes its document by value, so the caller's input is left unchanged.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Returns a reference into the record, which must therefore outlive it. A missing key marks the
// test failed but does not stop it, so a static null is returned to keep the reference valid.
const json::Value& diag(const report::Record& r, std::string_view key) {
  for (const report::Diagnostic& d : r.Diagnostics) {
    if (d.Key == key) return d.Value;
  }
  ADD_FAILURE() << key;
  static json::Value none;
  return none;
}

// Reads the record from the report-wide "obligations" list, not from the copy held by the
// obligation's rule result.
const json::Object& obligationOf(const report::Record& r, std::string_view id) {
  for (const json::Value& o : diag(r, "obligations").AsList()) {
    if (o.AsObject().at("obligationId").AsString() == id) return o.AsObject();
  }
  ADD_FAILURE() << id;
  static json::Object none;
  return none;
}

// Keeps the order of the report, so comparing the whole vector also checks that the findings are
// sorted.
std::vector<std::string> findings(const report::Record& r, std::string_view id) {
  std::vector<std::string> out;
  for (const json::Value& f : obligationOf(r, id).at("structuralFindings").AsList()) out.push_back(f.AsString());
  return out;
}

TEST(Build, AdmitsAWellFormedGraphInAnyOrder) {
  auto [r, exit] = Build(doc({ob("ob.b", "atomic"), ob("ob.r", "all_of", {"ob.a", "ob.b"}), ob("ob.a", "atomic")}));
  auto [again, exit2] =
      Build(doc({ob("ob.a", "atomic"), ob("ob.b", "atomic"), ob("ob.r", "all_of", {"ob.a", "ob.b"})}));
  // Equal records for both input orders show that admission sorts obligations by id before
  // anything is derived from their positions.
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(r.State, report::RecordState::passed);
  EXPECT_EQ(r.JSONValue(), again.JSONValue());
  EXPECT_EQ(obligationOf(r, "ob.r").at("graphDepth").AsInteger(), 1);
  EXPECT_EQ(obligationOf(r, "ob.a").at("graphDepth").AsInteger(), 0);
  EXPECT_EQ(obligationOf(r, "ob.r").at("transitiveChildObligationIds").AsList(), (json::List{"ob.a", "ob.b"}));
  EXPECT_EQ(diag(r, "rootObligationIds").AsList(), json::List{"ob.r"});
  // Every kind is seeded with a zero count, so all six keys are present although only atomic and
  // all_of occur here.
  EXPECT_EQ(r.Summary.at("kindCounts").AsObject().size(), 6u);
  for (const report::RuleResult& rule : r.RuleResults) EXPECT_EQ(rule.Status, "passed");
  // Six boundary non-claims plus the one from the caller.
  EXPECT_EQ(r.NonClaims.size(), 7u);
}

TEST(Build, ReportsGraphFindings) {
  {  // undeclared child
    auto [r, exit] = Build(doc({ob("ob.p", "conditional", {"ob.ghost"})}));
    EXPECT_EQ(exit, 1);
    // An undeclared child still counts as an edge to a leaf, so the parent's depth is 1 and the
    // child's id appears in its transitive list.
    EXPECT_EQ(obligationOf(r, "ob.p").at("graphDepth").AsInteger(), 1);
    EXPECT_EQ(obligationOf(r, "ob.p").at("transitiveChildObligationIds").AsList(), json::List{"ob.ghost"});
    // The finding is searched for, not compared as a whole list, because the conditional also
    // lacks conditionRefs and has a finding for that.
    auto f = findings(r, "ob.p");
    EXPECT_NE(std::find(f.begin(), f.end(), "child obligation ob.ghost is not declared"), f.end());
  }
  {  // self cycle
    auto [r, exit] = Build(doc({ob("ob.s", "conditional", {"ob.s"})}));
    EXPECT_TRUE(obligationOf(r, "ob.s").at("graphDepth").IsNull());
    // On a cycle an obligation is its own transitive child. Since it is also named as a child, the
    // graph has no root at all.
    EXPECT_EQ(obligationOf(r, "ob.s").at("transitiveChildObligationIds").AsList(), json::List{"ob.s"});
    EXPECT_TRUE(diag(r, "rootObligationIds").AsList().empty());
    auto f = findings(r, "ob.s");
    EXPECT_NE(std::find(f.begin(), f.end(), "obligation graph cycle prevents analysis for ob.s"), f.end());
  }
  {  // P reaches the cycle A <-> B
    auto [r, exit] = Build(doc({ob("ob.p", "conditional", {"ob.a"}), ob("ob.a", "conditional", {"ob.b"}),
                                ob("ob.b", "conditional", {"ob.a"})}));
    // ob.p only leads into the cycle, so it gets the milder "reaches a cycle" text, while ob.a on
    // the cycle gets "prevents analysis". Both have a null depth. Nothing names ob.p, which leaves
    // it as the only root.
    auto fp = findings(r, "ob.p");
    EXPECT_NE(std::find(fp.begin(), fp.end(), "obligation graph depth is undefined because ob.p reaches a cycle"),
              fp.end());
    EXPECT_TRUE(obligationOf(r, "ob.p").at("graphDepth").IsNull());
    auto fa = findings(r, "ob.a");
    EXPECT_NE(std::find(fa.begin(), fa.end(), "obligation graph cycle prevents analysis for ob.a"), fa.end());
    EXPECT_EQ(diag(r, "rootObligationIds").AsList(), json::List{"ob.p"});
  }
  {  // two paths to a shared undeclared child and into the cycle L <-> Z: each id once
    auto [r, exit] = Build(doc({ob("ob.top", "all_of", {"ob.l", "ob.r"}), ob("ob.l", "all_of", {"ob.ghost", "ob.z"}),
                                ob("ob.r", "all_of", {"ob.ghost", "ob.z"}), ob("ob.z", "conditional", {"ob.l"})}));
    EXPECT_EQ(obligationOf(r, "ob.top").at("transitiveChildObligationIds").AsList(),
              (json::List{"ob.ghost", "ob.l", "ob.r", "ob.z"}));
    // ob.z goes through ob.l to ob.ghost and back to itself. ob.r is absent because only ob.top
    // names it.
    EXPECT_EQ(obligationOf(r, "ob.z").at("transitiveChildObligationIds").AsList(),
              (json::List{"ob.ghost", "ob.l", "ob.z"}));
    EXPECT_EQ(diag(r, "rootObligationIds").AsList(), json::List{"ob.top"});
  }
  {  // non-route-bearing and cross-requirement children; findings sorted
    auto [r, exit] = Build(doc({ob("ob.r", "all_of", {"ob.w"}), ob("ob.w", "waived_until", {}, "req.b")}));
    EXPECT_EQ(findings(r, "ob.r"),
              (std::vector<std::string>{
                  "all_of obligations must declare at least two childObligationIds",
                  "child obligation ob.w crosses requirement scope without owner-admitted delegation authority",
                  "child obligation ob.w is waived_until and cannot carry proof routes"}));
    // This count is a constant zero: a child in another requirement is reported as a finding and
    // never counted as a delegation.
    EXPECT_EQ(r.Summary.at("crossRequirementDelegationCount").AsInteger(), 0);
    // Rules follow id order, so index 1 is ob.w. It has no findings of its own but is not
    // route-bearing, which gives "skipped" instead of "passed"; the faults of the edge belong to
    // the parent ob.r.
    EXPECT_EQ(r.RuleResults[1].Status, "skipped");
  }
  {  // deferred with children gets the kind finding, not the route finding
    auto [r, exit] = Build(doc({ob("ob.d", "deferred", {"ob.a"}), ob("ob.a", "atomic")}));
    // The helper supplies the evidence, expiry and review texts a deferred obligation needs, so
    // the child list is the single broken rule.
    EXPECT_EQ(findings(r, "ob.d"),
              std::vector<std::string>{"deferred obligations must not declare childObligationIds"});
  }
}

// The findings about children are formed in the children's order as they are
// written: an id that is a prefix of another, and each separator a rule id may
// hold, must still give them in bytewise order among the obligation's own.
TEST(Build, ChildFindingsSortAmongIdsThatArePrefixesOfOthers) {
  // The children are in bytewise order, where '-', '.', '0', ':' and '_' rise in that sequence.
  // Naming ob.p among its own children adds a cycle finding that sorts after all the "child
  // obligation" texts, while the delegationRefs finding sorts before them, so own findings are
  // merged at both ends.
  json::Object p = ob("ob.p", "any_of", {"a", "a-b", "a.b", "a0", "a:b", "a_b", "ob.p", "ob.w"});
  p["delegationRefs"] = json::List{"d.a"};
  auto [r, exit] = Build(doc({p, ob("ob.w", "waived_until", {}, "req.b")}));
  EXPECT_EQ(exit, 1);
  EXPECT_EQ(findings(r, "ob.p"),
            (std::vector<std::string>{
                "any_of obligations must not declare unresolved delegationRefs",
                "child obligation a is not declared",
                "child obligation a-b is not declared",
                "child obligation a.b is not declared",
                "child obligation a0 is not declared",
                "child obligation a:b is not declared",
                "child obligation a_b is not declared",
                "child obligation ob.w crosses requirement scope without owner-admitted delegation authority",
                "child obligation ob.w is waived_until and cannot carry proof routes",
                "obligation graph cycle prevents analysis for ob.p",
            }));
  EXPECT_EQ(obligationOf(r, "ob.p").at("transitiveChildObligationIds").AsList(),
            (json::List{"a", "a-b", "a.b", "a0", "a:b", "a_b", "ob.p", "ob.w"}));
}

TEST(Build, DelegationRefsAreAFindingForEveryKind) {
  for (const char* kind : {"atomic", "all_of", "any_of", "conditional", "deferred", "waived_until"}) {
    json::Object o = ob("ob.x", kind);
    o["delegationRefs"] = json::List{"delegation.a"};
    auto [r, exit] = Build(doc({o}));
    EXPECT_EQ(exit, 1) << kind;
    bool found = false;
    // Matches on the field name alone, because the wording differs by kind: some say "unresolved
    // delegationRefs". Other shape findings, such as too few children for all_of, may stand beside
    // it.
    for (const std::string& f : findings(r, "ob.x")) found |= f.find("delegationRefs") != std::string::npos;
    EXPECT_TRUE(found) << kind;
  }
}

TEST(Build, RefusesInadmissibleAlgebraInput) {
  using mutate = std::function<void(json::Object&)>;
  // The explicit reference return type matters: a plain auto return would copy the object, and the
  // changes below would never reach the document.
  auto first = [](json::Object& d) -> json::Object& { return d.at("obligations").AsList()[0].AsObject(); };
  // Each case breaks one valid document and names the exact message expected. For the repeated
  // obligation, ids are sorted before they are checked, so only the duplicate can trip the "sorted
  // and unique" rule.
  const std::pair<mutate, std::string> cases[] = {
      {[](json::Object& d) { d["schemaVersion"] = "1"; }, "proof obligation algebra schemaVersion must be 1"},
      {[](json::Object& d) { d["schemaVersion"] = json::Value::Number("1.0"); },
       "proof obligation algebra schemaVersion must be 1"},
      {[](json::Object& d) { d["obligations"] = json::List{}; },
       "proof obligation algebra obligations must be a non-empty array"},
      {[&](json::Object& d) { d.at("obligations").AsList().push_back(first(d)); },
       "proof obligation ids must be sorted and unique"},
      {[&](json::Object& d) {
         first(d)["childObligationIds"] = json::List{"b", "a"};
       },
       "proof obligation childObligationIds must be sorted and unique"},
      // Every item must be text, then a rule id, before the order is checked.
      {[&](json::Object& d) {
         first(d)["childObligationIds"] = json::List{"b", 1};
       },
       "proof obligation childObligationIds must be a string array"},
      {[&](json::Object& d) {
         first(d)["childObligationIds"] = json::List{"b", "not an id"};
       },
       "proof obligation childObligationIds must be stable rule identifier text"},
      {[&](json::Object& d) {
         // Evidence paths are sorted on admission, so order cannot be at fault and the message
         // speaks of uniqueness alone.
         first(d)["evidenceRefs"] = json::List{"a", "a"};
       },
       "proof obligation evidenceRefs must be unique"},
      {[&](json::Object& d) { first(d)["nonClaims"] = json::List{}; }, "proof obligation nonClaims must not be empty"},
      // Every item must be text before any is trimmed or compared.
      {[&](json::Object& d) {
         first(d)["nonClaims"] = json::List{" ", 1};
       },
       "proof obligation nonClaims must be a string array"},
      {[&](json::Object& d) { first(d)["nonClaims"] = "n"; }, "proof obligation nonClaims must be a string array"},
      {[&](json::Object& d) {
         first(d)["nonClaims"] = json::List{"b", " "};
       },
       "proof obligation nonClaims must be non-empty text"},
      {[&](json::Object& d) {
         // The unsorted order is accepted here; the list is refused because " b " trims to a
         // second "b".
         first(d)["nonClaims"] = json::List{"b", "a", " b "};
       },
       "proof obligation nonClaims must be unique"},
      {[&](json::Object& d) { first(d)["expiryRef"] = "  "; }, "proof obligation expiryRef must be non-empty text"},
      {[](json::Object& d) {
         // Repeats a boundary non-claim word for word. The clash appears only when the caller's
         // list is merged with the boundary's, after the obligations have been admitted.
         d["nonClaims"] = json::List{"Proof obligation algebra reports do not execute witnesses or commands."};
       },
       "proof obligation algebra nonClaims must be unique"},
      {[](json::Object& d) { d.at("obligations").AsList()[0] = 1; }, "proof obligation must be an object"},
  };
  for (const auto& [change, message] : cases) {
    // A fresh document for each case keeps one change from hiding or causing the error of the
    // next.
    json::Value input = doc({ob("ob.a", "atomic")});
    change(input.AsObject());
    EXPECT_EQ(errorOf(input), message);
  }
  EXPECT_EQ(errorOf("x"), "proof obligation algebra input must be an object");
}

TEST(Build, EvidenceRefsAreSortedAndMissingOptionalTextsAreNull) {
  auto [r, exit] = Build(doc({ob("ob.d", "deferred"), ob("ob.a", "atomic")}));
  // A deferred obligation in good shape is skipped, not failed, so the exit code stays 0.
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(obligationOf(r, "ob.d").at("evidenceRefs").AsList(), (json::List{"docs/a.md", "docs/b.md"}));
  EXPECT_TRUE(obligationOf(r, "ob.a").at("expiryRef").IsNull());
  EXPECT_EQ(diag(r, "nonRouteBearingObligationIds").AsList(), json::List{"ob.d"});
}

TEST(Build, WrittenReportIsTheBuiltRecordInBothLayouts) {
  json::Object trimmed = ob("ob.a", "atomic");
  // Needs both trimming and sorting, so the streamed record must come from the admitted list and
  // not from the raw text.
  trimmed["nonClaims"] = json::List{" z ", "a"};
  // The first document passes and the second has findings, so both exit codes and the merged
  // finding output are compared.
  const json::Value inputs[] = {
      doc({ob("ob.b", "atomic"), ob("ob.r", "all_of", {"ob.a", "ob.b"}), trimmed}),
      doc({ob("ob.d", "deferred"), ob("ob.p", "conditional", {"ob.ghost"})}),
  };
  for (const json::Value& input : inputs) {
    auto [r, exit] = Build(input);
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      const std::function<void(std::string_view)> sink = [&](std::string_view piece) { written.append(piece); };
      // Write consumes its document, so each layout gets its own copy. The bytes must equal those
      // of Build's record, although Write leaves the obligation records out of its own record and
      // emits them from the evaluated input.
      EXPECT_EQ(Write(json::Value(input), layout, sink), exit);
      EXPECT_EQ(written, stablejson::MarshalLayout(r.JSONValue(), layout));
    }
  }
}

// The three limits, each at its bound and one past it.
TEST(Build, Limits) {
  // Zero padding makes the ids distinct and keeps their text order equal to their numeric order.
  auto atoms = [](size_t n) {
    json::List list;
    for (size_t i = 0; i < n; ++i) list.push_back(ob(errors::Format("ob.%05d", {i}), "atomic"));
    return list;
  };
  EXPECT_EQ(errorOf(doc(atoms(2048))), "");
  EXPECT_EQ(errorOf(doc(atoms(2049))), "proof obligation algebra obligations exceed the 2048-obligation limit");

  // Edges: parents with 16 undeclared children each.
  auto edges = [](size_t total) {
    // 16384 edges take 1024 parents, and one more edge adds a 1025th, well under the
    // 2048-obligation limit. Child ids are never reused and lead nowhere, so transitive ids equal
    // edges and stay far below their own limit. Only the edge check can fire.
    json::List list;
    size_t made = 0;
    for (size_t p = 0; made < total; ++p) {
      json::List children;
      for (size_t c = 0; c < 16 && made < total; ++c, ++made) children.push_back(errors::Format("x.%05d", {made}));
      list.push_back(ob(errors::Format("ob.%05d", {p}), "any_of", std::move(children)));
    }
    return list;
  };
  EXPECT_EQ(errorOf(doc(edges(16384))), "");
  EXPECT_EQ(errorOf(doc(edges(16385))), "proof obligation algebra edges exceed the 16384-edge limit");
  // The edge count is checked once every obligation is admitted: a later
  // obligation's refusal, or a repeated id, is reported first.
  json::List badLast = edges(16385);
  // The last parent loses its single child for two unsorted ones, leaving 16386 edges. The total
  // is still too high, so the message proves which check runs first.
  badLast.back().AsObject()["childObligationIds"] = json::List{"b", "a"};
  EXPECT_EQ(errorOf(doc(std::move(badLast))), "proof obligation childObligationIds must be sorted and unique");
  json::List repeated = edges(16385);
  repeated.push_back(repeated.front());
  EXPECT_EQ(errorOf(doc(std::move(repeated))), "proof obligation ids must be sorted and unique");

  // Transitive ids: a chain of n obligations has n(n-1)/2 transitive ids; a
  // chain of 362 gives 65341, and extra leaf children under the head add one each.
  auto chain = [](size_t extra) {
    // Obligation i names i + 1 and so has 361 - i transitive children, from 361 at the head down
    // to 0. No obligation names the head, so an extra leaf lengthens only the head's list. The
    // "z." ids sort after "c.", which keeps that list in order.
    json::List list;
    const size_t n = 362;
    for (size_t i = 0; i < n; ++i) {
      json::List children;
      if (i + 1 < n) children.push_back(errors::Format("c.%05d", {i + 1}));
      if (i == 0) {
        for (size_t e = 0; e < extra; ++e) children.push_back(errors::Format("z.%05d", {e}));
      }
      list.push_back(ob(errors::Format("c.%05d", {i}), "conditional", std::move(children)));
    }
    return list;
  };
  const size_t base = 362 * 361 / 2;
  // 65536 - 65341 allows 195 extra leaves, and the next line adds the 196th. Going past the limit
  // is an error thrown from Build, not a finding, so no report is made.
  EXPECT_EQ(errorOf(doc(chain(65536 - base))), "");
  EXPECT_EQ(errorOf(doc(chain(65537 - base))),
            "proof obligation algebra transitive output exceeds the 65536-reference limit");
}

}  // namespace
}  // namespace corvane::proofobligationalgebra
