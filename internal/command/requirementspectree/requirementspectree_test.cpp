/*
 * Exercises admission, topology validation and the view derivations of requirement spec trees by
 * feeding in JSON documents and comparing whole messages, failure lists and output bytes. Small
 * builders make documents that pass by default, and a test then alters the part it is about, so an
 * expected message or failure traces back to that change. The same input is often sent through
 * several entry points (Evaluate, AdmitPassing, Build, Write, or a built and a streamed view),
 * which must agree with one another. Cases address nodes by their index in the input document,
 * while results are read in admitted order, sorted by display order and id.
 */
#include "internal/command/requirementspectree/requirementspectree.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementspectree {
namespace {

// The prefix and 64 lowercase hex digits make a well-formed digest. Two different values are
// needed so that a recorded digest can disagree with the current one and count as stale.
const std::string kDigestA = "sha256:" + std::string(64, 'a');
const std::string kDigestB = "sha256:" + std::string(64, 'b');

// Sets only the fields of the "source_id" kind; path and digest fields on such a reference would
// be unsupported. The sourceId is derived from the reference id, so "ref.a" gives "SRC.ref.a".
json::Value sourceIDRef(const std::string& id, const std::string& role = "requirements") {
  return json::Object{
      {"sourceRefId", id}, {"sourceRefKind", "source_id"}, {"sourceRole", role}, {"sourceId", "SRC." + id}};
}

// Derives the label and one source reference from the id: node("a", 2) has label "Label a",
// display order 2 and the reference "ref.a". Overlay cases rely on that "ref." naming when they
// point at "ref.root" or "ref.a". The order is passed as number text, which is how the JSON value
// holds it.
json::Value node(const std::string& id, int order, std::string kind = "module_spec") {
  return json::Object{{"nodeId", id},
                      {"nodeKind", kind},
                      {"label", "Label " + id},
                      {"displayOrder", json::Value::Number(std::to_string(order))},
                      {"sourceRefs", json::List{sourceIDRef("ref." + id)}},
                      {"callerAnnotations", json::List{}}};
}

// Takes the parent first, so edge("root", "a") puts a under root; the Edge struct declares its
// child first.
json::Value edge(const std::string& parent, const std::string& child) {
  return json::Object{{"parentNodeId", parent}, {"childNodeId", child}};
}

// Builds the form without refPath, refDigest and digestAlgorithm. A test that wants the path form
// must add all three, since a partial set is refused.
json::Value overlay(const std::string& id, const std::string& target, const std::string& refKind,
                    const std::string& refID) {
  return json::Object{
      {"overlayId", id}, {"overlayKind", "proof"},   {"targetNodeId", target},           {"refKind", refKind},
      {"refId", refID},  {"label", "Overlay " + id}, {"callerAnnotations", json::List{}}};
}

// Edges name the root by id, so a caller whose nodes don't include "root" has to pass its own root
// id, or the tree fails with a missing root. The fixed id "tree.demo" shows up in the expected
// PassedTree message.
json::Value tree(json::List nodes, json::List edges, json::List overlays = {}, std::string root = "root") {
  return json::Object{{"schemaVersion", json::Value::Number("2")},
                      {"treeId", "tree.demo"},
                      {"rootNodeId", root},
                      {"nodes", std::move(nodes)},
                      {"edges", std::move(edges)},
                      {"overlays", std::move(overlays)},
                      {"callerAnnotations", json::List{}}};
}

// root -> a -> b, root -> c.
json::Value small() {
  // Tests index into these lists: nodes 0 to 3 are root, a, b, c, and edge 0 is root to a. Node c
  // has display order 2 because it shares a parent with a; b can reuse 1 because it sits under a
  // different parent.
  return tree({node("root", 1, "capability_spec"), node("a", 1), node("b", 1, "submodule_spec"), node("c", 2)},
              {edge("root", "a"), edge("a", "b"), edge("root", "c")});
}

// Makes a single path of `length` nodes joined by length - 1 edges, the last node at depth
// `length`. For example chain(3) is root, n1, n2, and in chain(513) the node n512 sits at depth
// 513.
json::Value chain(int length) {
  json::List nodes, edges;
  for (int i = 0; i < length; ++i) {
    nodes.push_back(node(i == 0 ? "root" : "n" + std::to_string(i), 1));
    // The first node is called "root" and not "n0", so the edge into n1 needs its parent named
    // separately.
    if (i > 0) edges.push_back(edge(i == 1 ? "root" : "n" + std::to_string(i - 1), "n" + std::to_string(i)));
  }
  return tree(std::move(nodes), std::move(edges));
}

// Returns a reference into the document, so assigning through it edits the tree in place. The key
// must exist: Find gives null for an absent one and this dereferences it, so new keys are added
// through AsObject instead.
json::Value& at(json::Value& v, std::string_view key) { return *v.Find(key); }

// Reads the texts from the report's "failures" diagnostic, in report order. A report without that
// diagnostic also gives an empty list, which is what passing trees are compared with.
std::vector<std::string> failures(const json::Value& raw) {
  Result r = Evaluate(raw);
  for (const auto& d : r.Report.Diagnostics) {
    if (d.Key != "failures") continue;
    std::vector<std::string> out;
    for (const auto& f : d.Value.AsList()) out.push_back(f.AsString());
    return out;
  }
  return {};
}

// Messages are compared in full, so the path and the wording are both fixed here. Shape errors
// carry a JSON path such as "input.nodes[1].sourceRefs"; text rules checked on a node's own fields
// name the node by id, as in "node a label".
TEST(Admission, RefusesWithPathAndRule) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
    std::string message;
  };
  std::vector<Case> cases = {
      {"schema version", [](json::Value& t) { at(t, "schemaVersion") = json::Value::Number("1"); },
       "requirement spec tree input.schemaVersion must be canonical integer 2"},
      {"extra key before missing ones",
       [](json::Value& t) {
         // Makes two faults at once, a missing "nodes" and an unknown key, to fix which one is
         // reported: the unsupported field comes first.
         t.AsObject().erase("nodes");
         t.AsObject()["extra"] = true;
       },
       "requirement spec tree input contains an unsupported field"},
      {"node without refs", [](json::Value& t) { at(at(t, "nodes").AsList()[1], "sourceRefs") = json::List{}; },
       "requirement spec tree input.nodes[1].sourceRefs must be non-empty"},
      {"display order zero",
       [](json::Value& t) { at(at(t, "nodes").AsList()[2], "displayOrder") = json::Value::Number("0"); },
       "requirement spec tree input.nodes[2].displayOrder must be a canonical int64 integer at least 1"},
      {"display order fraction",
       [](json::Value& t) { at(at(t, "nodes").AsList()[2], "displayOrder") = json::Value::Number("1.5"); },
       "requirement spec tree input.nodes[2].displayOrder must be a canonical int64 integer at least 1"},
      {"display order 21 digits",
       [](json::Value& t) {
         // This is 10 to the power 20, past the int64 range. It gets the "canonical JSON integer"
         // message, while 0 and 1.5 get the one about an int64 of at least 1.
         at(at(t, "nodes").AsList()[2], "displayOrder") = json::Value::Number("100000000000000000000");
       },
       "requirement spec tree input.nodes[2].displayOrder must be a canonical JSON integer"},
      {"path ref with source id",
       [](json::Value& t) {
         // Every path_digest field is present and well formed, so the extra sourceId is the sole
         // reason for refusal.
         at(at(t, "nodes").AsList()[0], "sourceRefs") = json::List{json::Object{{"sourceRefId", "r"},
                                                                                {"sourceRefKind", "path_digest"},
                                                                                {"sourceRole", "overview"},
                                                                                {"sourceId", "x"},
                                                                                {"sourcePath", "a.md"},
                                                                                {"recordedSourceDigest", kDigestA},
                                                                                {"currentSourceDigest", kDigestA},
                                                                                {"digestAlgorithm", "sha256"}}};
       },
       "requirement spec tree input.nodes[0].sourceRefs[0] contains an unsupported field"},
      {"url ref kind",
       [](json::Value& t) { at(at(at(t, "nodes").AsList()[0], "sourceRefs").AsList()[0], "sourceRefKind") = "url"; },
       "requirement spec tree input.nodes[0].sourceRefs[0].sourceRefKind must be a declared discriminator value"},
      {"partial overlay path",
       [](json::Value& t) {
         // With a path and a digest but no digestAlgorithm the overlay fits neither the plain form
         // nor the full path form, so the message speaks of alternatives and not of one missing
         // field.
         json::Value o = overlay("o", "root", "external_report", "x");
         o.AsObject()["refPath"] = "a.md";
         o.AsObject()["refDigest"] = kDigestA;
         at(t, "overlays") = json::List{o};
       },
       "requirement spec tree input.overlays[0] must match exactly one structural alternative"},
      {"overlay ref kind", [](json::Value& t) { at(t, "overlays") = json::List{overlay("o", "root", "url", "x")}; },
       "requirement spec tree input.overlays[0] must match exactly one structural alternative"},
      {"blank label", [](json::Value& t) { at(at(t, "nodes").AsList()[1], "label") = "   "; },
       "requirement spec tree node a label must be non-empty text"},
      // A refused field of a node, reference or edge is named as it stands.
      {"node id", [](json::Value& t) { at(at(t, "nodes").AsList()[1], "nodeId") = "Not An Id"; },
       "requirement spec tree nodes[1] nodeId must be stable rule identifier text"},
      {"node annotations repeat",
       [](json::Value& t) {
         // Repeated annotations are refused, not merged into one.
         at(at(t, "nodes").AsList()[1], "callerAnnotations") = json::List{"b", "b"};
       },
       "requirement spec tree node a callerAnnotations must be unique"},
      {"source ref id",
       [](json::Value& t) {
         // The node is named by its id, already accepted at this point, but the reference by its
         // index, because its own id is the text being refused.
         at(at(at(t, "nodes").AsList()[0], "sourceRefs").AsList()[0], "sourceRefId") = "ref.2024-01-31";
       },
       "requirement spec tree node root sourceRefs[0] sourceRefId must not contain timestamp-like identity components"},
      {"edge child", [](json::Value& t) { at(at(t, "edges").AsList()[0], "childNodeId") = "bad id"; },
       "requirement spec tree edges[0] childNodeId must be stable rule identifier text"},
      {"timestamp tree id", [](json::Value& t) { at(t, "treeId") = "tree.2024-01-31"; },
       "requirement spec tree treeId must not contain timestamp-like identity components"},
      {"annotations repeat",
       [](json::Value& t) {
         // The two entries differ only by a leading blank, so the expected refusal shows that
         // uniqueness is judged on trimmed text.
         at(t, "callerAnnotations") = json::List{"a", " a"};
       },
       "requirement spec tree callerAnnotations must be unique"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh tree; with a shared one, earlier mutations would remain and
    // the first error would belong to another case.
    json::Value t = small();
    c.mutate(t);
    EXPECT_EQ(errors::MessageOf([&] { Evaluate(t); }), c.message) << c.name;
  }
}

// Gives the root one path_digest reference per case. An empty message marks a case that must be
// admitted. The "." and empty path segments get the same message as "..", an absolute path gets
// its own, and uppercase hex digits or an uppercase algorithm name are refused.
TEST(Admission, PathDigestFields) {
  struct Case {
    std::string path, recorded, algorithm, message;
  };
  const std::string ctx = "requirement spec tree source ref r sourcePath";
  std::vector<Case> cases = {
      {"../up.md", kDigestA, "sha256", ctx + " must not escape the repository root"},
      {"a/./b.md", kDigestA, "sha256", ctx + " must not escape the repository root"},
      {"a//b.md", kDigestA, "sha256", ctx + " must not escape the repository root"},
      {"/abs.md", kDigestA, "sha256", ctx + " must be a repository-relative POSIX path"},
      {"a.md", "sha256:" + std::string(64, 'A'), "sha256",
       "requirement spec tree source ref r recordedSourceDigest must be a sha256 digest"},
      {"a.md", kDigestA, "SHA256", "requirement spec tree source ref r digestAlgorithm must be sha256"},
      {"a.md", " " + kDigestA + " ", "sha256", ""},
  };
  for (const auto& c : cases) {
    json::Value t = small();
    at(at(t, "nodes").AsList()[0], "sourceRefs") = json::List{json::Object{{"sourceRefId", "r"},
                                                                           {"sourceRefKind", "path_digest"},
                                                                           {"sourceRole", "overview"},
                                                                           {"sourcePath", c.path},
                                                                           {"recordedSourceDigest", c.recorded},
                                                                           {"currentSourceDigest", kDigestA},
                                                                           {"digestAlgorithm", c.algorithm}}};
    if (c.message.empty()) {
      Result r = Evaluate(t);
      // Admitted nodes sort by display order, then id: a, b, root, c.
      EXPECT_EQ(r.Tree.Nodes[2].SourceRefs[0].RecordedSourceDigest, kDigestA);
      // Passing also shows that the digest is trimmed before the comparison: the recorded text
      // arrives padded with blanks, and untrimmed it would differ from the current digest and
      // count as stale.
      EXPECT_TRUE(r.Passed());
    } else {
      EXPECT_EQ(errors::MessageOf([&] { Evaluate(t); }), c.message) << c.path << " " << c.recorded;
    }
  }
}

TEST(Admission, OrdersAndTreeValueRoundTrips) {
  // The input order is a, z, b with display orders 2, 1, 1, so admission has to give b, z, a: the
  // tie between z and b is settled by id. The edges are listed with parent z before parent b and
  // must swap too.
  json::Value t = tree({node("a", 2), node("z", 1), node("b", 1)}, {edge("z", "a"), edge("b", "z")}, {}, "b");
  at(t, "callerAnnotations") = json::List{"b", "a"};
  at(at(t, "nodes").AsList()[0], "label") = "  spaced  ";
  json::Value o = overlay("o.path", "a", "rendered_artifact", "x");
  o.AsObject()["refPath"] = "out/view.html";
  o.AsObject()["refDigest"] = kDigestB;
  o.AsObject()["digestAlgorithm"] = "sha256";
  at(t, "overlays") = json::List{o, overlay("o.plain", "z", "external_report", "y")};
  Result r = Evaluate(t);
  ASSERT_EQ(r.Tree.Nodes.size(), 3u);
  EXPECT_EQ(r.Tree.Nodes[0].NodeID, "b");
  EXPECT_EQ(r.Tree.Nodes[1].NodeID, "z");
  EXPECT_EQ(r.Tree.Nodes[2].NodeID, "a");
  EXPECT_EQ(r.Tree.Nodes[2].Label, "spaced");
  EXPECT_EQ(r.Tree.CallerAnnotations, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.Tree.Edges[0].ParentNodeID, "b");

  json::Value value = TreeValue(r.Tree);
  EXPECT_EQ(Evaluate(value).Tree, r.Tree);
  // The rvalue overload empties the tree it is given, so a copy is handed over and r.Tree keeps
  // its texts.
  Tree taken = r.Tree;
  EXPECT_EQ(TreeValue(std::move(taken)), value);  // the same document with the texts moved in
  EXPECT_EQ(taken, Tree());
  // Node 0 of the generated document is b, whose reference is of kind "source_id". Unset struct
  // fields are empty strings, and they must be left out of the document, not written as "",
  // because the input shape refuses fields of the other kind.
  const json::Value& ref = at(at(value, "nodes").AsList()[0], "sourceRefs").AsList()[0];
  EXPECT_EQ(ref.Find("sourcePath"), nullptr);
  EXPECT_NE(at(value, "overlays").AsList()[0].Find("refPath"), nullptr);
  EXPECT_EQ(at(value, "overlays").AsList()[1].Find("refPath"), nullptr);
}

TEST(Admission, TheDocumentOfAnAdmittedTreeFitsTheInputShape) {
  // Callers hash an admitted tree's document without checking its shape again:
  // every kind of reference and overlay, normalized texts and annotations.
  json::Value paths = small();
  // The blank before the recorded digest, like the untrimmed annotation and label set below, has
  // to be normalized on admission, so that the generated document differs from the input yet still
  // fits the shape.
  at(at(paths, "nodes").AsList()[1], "sourceRefs") =
      json::List{sourceIDRef("ref.x"), json::Object{{"sourceRefId", "ref.p"},
                                                    {"sourceRefKind", "path_digest"},
                                                    {"sourceRole", "overview"},
                                                    {"sourcePath", "docs/a.md"},
                                                    {"recordedSourceDigest", " " + kDigestA},
                                                    {"currentSourceDigest", kDigestA},
                                                    {"digestAlgorithm", "sha256"}}};
  json::Value o = overlay("o.path", "a", "rendered_artifact", "x");
  o.AsObject()["refPath"] = "out/view.html";
  o.AsObject()["refDigest"] = kDigestB;
  o.AsObject()["digestAlgorithm"] = "sha256";
  // Overlay o.ref targets root, but ref.p belongs to node a. The tree must still pass, so a
  // "source_ref" overlay may name a reference of another node.
  at(paths, "overlays") = json::List{o, overlay("o.ref", "root", "source_ref", "ref.p")};
  at(paths, "callerAnnotations") = json::List{"z", " a "};
  at(at(paths, "nodes").AsList()[2], "label") = "  spaced  ";
  for (const json::Value& input : {small(), chain(5), paths}) {
    const std::optional<Tree> t = AdmitPassing(input);
    // The document is built from *t on the following line, so the test has to stop here when there
    // is no tree.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(errors::MessageOf([&] { TreeInputShape().CheckGenerated(TreeValue(*t), "tree"); }), "");
  }
}

TEST(Admission, FragmentShapeAllowsNodesWithoutRefs) {
  json::Value t = small();
  // A full input document is refused for an empty sourceRefs list; the fragment shape has to
  // accept it.
  at(at(t, "nodes").AsList()[0], "sourceRefs") = json::List{};
  json::Object fragment = t.AsObject();
  fragment.erase("treeId");
  fragment["authority"] = "lookup_fragment_only";
  fragment["projectionKind"] = "tessal.requirement-spec-tree-fragment";
  fragment["sourceTreeId"] = "tree.demo";
  // A fragment may have no root, so null is accepted here.
  fragment["rootNodeId"] = nullptr;
  EXPECT_NO_THROW(FragmentShape().Check(json::Value(fragment), "fragment"));
  // Leaving out a key is different from an empty or null value: edges stay required in a fragment.
  fragment.erase("edges");
  EXPECT_EQ(errors::MessageOf([&] { FragmentShape().Check(json::Value(fragment), "fragment"); }),
            "fragment.edges is required");
}

// Failure lists are compared in order, and the expected ones are written in ascending text order.
// A new case has to list its failures the same way.
TEST(Topology, FailureStrings) {
  struct Case {
    const char* name;
    json::Value input;
    std::vector<std::string> failures;
  };
  json::Value duplicate = small();
  // The second c has no edge of its own and a display order, 3, that no sibling uses, so the
  // repeated id is the one failure expected.
  at(duplicate, "nodes").AsList().push_back(node("c", 3));
  json::Value staleTree = small();
  // Both digests come from the document and are only compared with each other. The failure names
  // the reference, not the node that holds it.
  at(at(staleTree, "nodes").AsList()[1], "sourceRefs") = json::List{json::Object{{"sourceRefId", "ref.stale"},
                                                                                 {"sourceRefKind", "path_digest"},
                                                                                 {"sourceRole", "overview"},
                                                                                 {"sourcePath", "a.md"},
                                                                                 {"recordedSourceDigest", kDigestA},
                                                                                 {"currentSourceDigest", kDigestB},
                                                                                 {"digestAlgorithm", "sha256"}}};
  // In "self loop" the edge a to a gives a a second parent as well as a cycle. In "missing root"
  // no node is reported unreachable, as there is no root to start from. An edge from the absent
  // "phantom" still counts as a parent of root. A repeated edge is a duplicate, not a second
  // parent. In "overlays" o2 may name "nope", because only "source_ref" overlays are looked up.
  // The chain pair brackets the depth limit of 512: n512, at depth 513, is reported as too deep
  // and as unreachable.
  std::vector<Case> cases = {
      {"valid", small(), {}},
      {"missing root",
       tree({node("a", 1), node("b", 1)}, {edge("a", "b")}, {}, "nowhere"),
       {"topology.missing_parent:a", "topology.missing_root:nowhere"}},
      {"self loop",
       tree({node("root", 1), node("a", 1)}, {edge("root", "a"), edge("a", "a")}),
       {"topology.cycle:a", "topology.multi_parent:a"}},
      {"detached cycle",
       tree({node("root", 1), node("a", 1), node("b", 1)}, {edge("a", "b"), edge("b", "a")}),
       {"topology.cycle:a", "topology.unreachable_node:a", "topology.unreachable_node:b"}},
      {"cycle through root",
       tree({node("root", 1), node("a", 1)}, {edge("root", "a"), edge("a", "root")}),
       {"topology.cycle:a", "topology.cycle:root", "topology.root_has_parent:root"}},
      {"duplicate node", duplicate, {"topology.duplicate_node:c"}},
      {"duplicate edge",
       tree({node("root", 1), node("a", 1)}, {edge("root", "a"), edge("root", "a")}),
       {"topology.duplicate_edge:root->a"}},
      {"several parents",
       tree({node("root", 1), node("a", 1), node("b", 2), node("c", 1)},
            {edge("root", "a"), edge("root", "b"), edge("a", "c"), edge("b", "c")}),
       {"topology.multi_parent:c"}},
      {"missing edge ends",
       tree({node("root", 1)}, {edge("root", "ghost"), edge("phantom", "root")}),
       {"topology.missing_edge_child:ghost", "topology.missing_edge_parent:phantom", "topology.root_has_parent:root"}},
      {"sibling order",
       tree({node("root", 1), node("b", 1), node("a", 1)}, {edge("root", "b"), edge("root", "a")}),
       {"topology.sibling_display_order_collision:root:a:b"}},
      {"stale digest", staleTree, {"source_ref.stale_digest:ref.stale"}},
      {"overlays",
       tree({node("root", 1)}, {},
            {overlay("o1", "ghost", "source_ref", "ref.root"), overlay("o1", "root", "source_ref", "nope"),
             overlay("o2", "root", "external_report", "nope")}),
       {"overlay.duplicate_id:o1", "overlay.unknown_source_ref:o1:nope", "overlay.unknown_target_node:o1:ghost"}},
      {"chain of 512", chain(512), {}},
      {"chain of 513", chain(513), {"topology.depth_limit:n512", "topology.unreachable_node:n512"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failures(c.input), c.failures) << c.name;
    // The verdict alone, without the report: the same tree exactly when it passes.
    const std::optional<Tree> passing = AdmitPassing(c.input);
    // Ties the verdict to the expected list: a tree comes back exactly when no failure is
    // expected.
    EXPECT_EQ(passing.has_value(), c.failures.empty()) << c.name;
    if (passing) {
      EXPECT_EQ(*passing, Evaluate(c.input).Tree) << c.name;
    }
    // The streamed record, its edges and each rule's failures emitted in
    // place, is the built one.
    auto [record, exitCode] = Build(json::Value(c.input));
    // The record is given up by this call, so its value is made once here and marshalled again for
    // each layout.
    const json::Value built = std::move(record).JSONValue();
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      // Write consumes the document it is handed, so each layout gets its own copy and c.input
      // stays whole. The exit code must match Build's for failing trees as well.
      EXPECT_EQ(Write(json::Value(c.input), layout, [&](std::string_view piece) { written.append(piece); }), exitCode);
      EXPECT_EQ(written, stablejson::MarshalLayout(built, layout)) << c.name;
    }
  }
}

TEST(Topology, ReportOfValidAndFailedTrees) {
  Result one = Evaluate(tree({node("root", 1)}, {}));
  EXPECT_EQ(one.ExitCode, 0);
  EXPECT_EQ(one.Report.State, report::RecordState::passed);
  json::Value v = one.Report.JSONValue();
  // Depth counts from 1 at the root, so a lone root has a maximum depth of 1, not 0.
  EXPECT_EQ(at(at(v, "summary"), "maxDepth").AsInteger(), 1);
  EXPECT_EQ(at(at(v, "summary"), "visitedNodeCount").AsInteger(), 1);
  for (const auto& rule : at(v, "ruleResults").AsList())
    EXPECT_EQ(at(const_cast<json::Value&>(rule), "status").AsString(), "passed");
  // Compares addresses: PassedTree returns a reference to the member and not a copy, so it is
  // valid only as long as the Result lives.
  EXPECT_EQ(&one.PassedTree(), &one.Tree);

  // A failed tree is admitted and returned without an error, but never as a
  // valid tree.
  Result failed = Evaluate(tree({node("root", 1), node("a", 1)}, {edge("root", "a"), edge("a", "root")}));
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_FALSE(failed.Passed());
  // The message lists the failures in report order, joined by a comma and a space.
  EXPECT_EQ(errors::MessageOf([&] { failed.PassedTree(); }),
            "requirement spec tree tree.demo failed validation: topology.cycle:a, topology.cycle:root, "
            "topology.root_has_parent:root");
  json::Value fv = failed.Report.JSONValue();
  EXPECT_EQ(at(at(fv, "ruleResults").AsList()[0], "message").AsString(), "topology validation failed");
  EXPECT_EQ(at(at(fv, "summary"), "failureCount").AsInteger(), 3);
}

TEST(Topology, DeepAndWideTreesDoNotRecurse) {
  // A long cycle of 4096 nodes and a wide root: both finish on the explicit stacks.
  json::List nodes, edges;
  // The root and 4095 further nodes make 4096, exactly the node limit, so admission still accepts
  // the document.
  nodes.push_back(node("root", 1));
  for (int i = 0; i < 4095; ++i) {
    nodes.push_back(node("n" + std::to_string(i), 1));
    // The modulo closes the ring, n4094 back to n0. No edge leads from root, which is why all 4095
    // ring nodes must be unreachable. Counting n0 as depth 1, n512 is at depth 513, the first one
    // past the limit.
    edges.push_back(edge("n" + std::to_string(i), "n" + std::to_string((i + 1) % 4095)));
  }
  std::vector<std::string> f = failures(tree(nodes, edges));
  EXPECT_NE(std::find(f.begin(), f.end(), "topology.depth_limit:n512"), f.end());
  EXPECT_EQ(
      std::count_if(f.begin(), f.end(), [](const std::string& s) { return s.starts_with("topology.unreachable"); }),
      4095);

  json::List wide{node("root", 1)}, wideEdges;
  for (int i = 0; i < 4095; ++i) {
    // All of these are siblings, so each needs its own display order or the tree fails with a
    // collision; i + 1 keeps the smallest at 1, the lowest value admitted.
    wide.push_back(node("c" + std::to_string(i), i + 1));
    wideEdges.push_back(edge("root", "c" + std::to_string(i)));
  }
  EXPECT_TRUE(failures(tree(wide, wideEdges)).empty());
}

TEST(Topology, RecordIgnoresInputOrder) {
  json::Value a = small();
  json::Value b = small();
  auto& nodes = at(b, "nodes").AsList();
  std::reverse(nodes.begin(), nodes.end());
  auto& edges = at(b, "edges").AsList();
  std::reverse(edges.begin(), edges.end());
  // Compares marshalled bytes, so even a different order inside a list of the report would show.
  // Admission sorts nodes and edges, which is what makes the reversed document equal.
  EXPECT_EQ(stablejson::MarshalLayout(Evaluate(a).Report.JSONValue(), "pretty"),
            stablejson::MarshalLayout(Evaluate(b).Report.JSONValue(), "pretty"));
}

TEST(View, RecordInPreorder) {
  json::Value t = small();
  at(t, "overlays") = json::List{overlay("o.a", "a", "source_ref", "ref.a")};
  at(at(t, "nodes").AsList()[0], "callerAnnotations") = json::List{"shared"};
  at(t, "callerAnnotations") = json::List{"shared", "tree note"};
  json::Value view = BuildViewJSON(t);
  std::vector<std::string> order;
  for (auto& n : at(view, "nodes").AsList()) order.push_back(at(n, "nodeId").AsString());
  // Children follow their parent directly, in display order, so b comes before c although c is
  // closer to the root.
  EXPECT_EQ(order, (std::vector<std::string>{"root", "a", "b", "c"}));
  json::Value& root = at(view, "nodes").AsList()[0];
  // The root carries an empty string here, not null and not a missing key.
  EXPECT_EQ(at(root, "parentNodeId").AsString(), "");
  EXPECT_EQ(at(root, "childNodeIds"), json::Value(json::List{"a", "c"}));
  EXPECT_EQ(at(at(view, "nodes").AsList()[2], "depth").AsInteger(), 3);
  // There are three mentions but two distinct texts: "shared" stands on both the root node and the
  // tree and counts once.
  EXPECT_EQ(at(view, "callerAnnotationCount").AsInteger(), 2);
  EXPECT_EQ(at(view, "nonClaims").AsList().size(), 13u);
  EXPECT_EQ(at(view, "maxDepth").AsInteger(), 3);
  EXPECT_EQ(at(at(view, "nodes").AsList()[1], "overlays").AsList().size(), 1u);
}

// A document handed over gives the view and the report that a borrowed one
// gives: its annotation lists move into the record whether they are written in
// order, out of order or untrimmed (then admitted anew), texts shared between
// lists appear once in the tree-wide list, and the record outlives the
// document it was taken from.
TEST(View, AHandedOverDocumentGivesTheSameViewAndReport) {
  json::Value t =
      tree({node("root", 1, "capability_spec"), node("b", 2), node("a", 1)}, {edge("root", "a"), edge("root", "b")},
           {overlay("o.2", "a", "external_report", "x"), overlay("o.1", "b", "external_report", "y")});
  at(t, "callerAnnotations") = json::List{"shared", "root only"};
  json::List& nodes = at(t, "nodes").AsList();
  // The three nodes cover the three forms a list can arrive in: root's is already sorted, b's is
  // out of order, and a's is both untrimmed and out of order. The texts "shared" and "z" recur
  // across lists to exercise the merged tree-wide list.
  at(nodes[0], "callerAnnotations") = json::List{"m", "shared", "z"};
  at(nodes[1], "callerAnnotations") = json::List{"z", "b", "shared"};
  at(nodes[2], "callerAnnotations") = json::List{" padded ", "a"};
  at(at(t, "overlays").AsList()[0], "callerAnnotations") = json::List{"o", "z"};
  const auto text = [](const json::Value& v) { return stablejson::MarshalLayout(v, "compact"); };

  const json::Value borrowedView = BuildViewJSON(t);
  // The merged list takes texts from the tree, its nodes and its overlays, sorted and without
  // repeats: "z" stands in three lists and appears once. The marshalled text ends with a line
  // feed.
  EXPECT_EQ(text(*borrowedView.Find("callerAnnotations")),
            "[\"a\",\"b\",\"m\",\"o\",\"padded\",\"root only\",\"shared\",\"z\"]\n");
  // Passing a temporary copy selects the overload that takes the document, while t stays intact
  // for the comparisons that follow.
  EXPECT_EQ(text(BuildViewJSON(json::Value(t))), text(borrowedView));
  const auto written = [](const auto& writer) {
    std::string out;
    writer([&](std::string_view piece) { out += piece; });
    return out;
  };
  EXPECT_EQ(written(ViewMarkdownWriter(json::Value(t))), BuildViewMarkdown(t));
  EXPECT_EQ(written(ViewHTMLWriter(json::Value(t))), BuildViewHTML(t));

  const Result evaluated = Evaluate(t);
  // Admitted order is a, root, b: a and root share display order 1 and sort by id, and b has order
  // 2. The indices here therefore differ from those of the input list.
  EXPECT_EQ(evaluated.Tree.Nodes[0].CallerAnnotations, (std::vector<std::string>{"a", "padded"}));
  EXPECT_EQ(evaluated.Tree.Nodes[1].CallerAnnotations, (std::vector<std::string>{"m", "shared", "z"}));
  EXPECT_EQ(evaluated.Tree.Nodes[2].CallerAnnotations, (std::vector<std::string>{"b", "shared", "z"}));
  EXPECT_EQ(evaluated.Tree.CallerAnnotations, (std::vector<std::string>{"root only", "shared"}));
  auto [report, code] = Build(json::Value(t));
  EXPECT_EQ(code, evaluated.ExitCode);
  // The copy given to Build is already destroyed at this point, so the report must hold its texts
  // without it.
  EXPECT_EQ(text(std::move(report).JSONValue()), text(evaluated.Report.JSONValue()));
}

TEST(View, RefusesFailedTrees) {
  json::Value t = small();
  // The tree is well formed and gets through admission; it fails only in validation, because the
  // overlay's target does not exist. That leads to the view's own message and not to an admission
  // error.
  at(t, "overlays") = json::List{overlay("o", "ghost", "external_report", "x")};
  const std::string message =
      "cannot build requirement spec tree view from failed requirement spec tree: overlay.unknown_target_node:o:ghost";
  EXPECT_EQ(errors::MessageOf([&] { BuildViewJSON(t); }), message);
  EXPECT_EQ(errors::MessageOf([&] { BuildViewMarkdown(t); }), message);
  EXPECT_EQ(errors::MessageOf([&] { BuildViewHTML(t); }), message);
  EXPECT_EQ(errors::MessageOf([&] { BuildBrowserDocument(t); }), message);
}

TEST(View, MarkdownLayoutAndEscaping) {
  json::Value t = small();
  at(at(t, "nodes").AsList()[1], "label") = "<script>alert('x')</script> `tick` | pipe _under_";
  std::string md = BuildViewMarkdown(t);
  // Underscores are escaped in plain text such as the node kind, while ids stand in code spans.
  // Nesting adds two spaces per level, so b at depth 3 starts after four.
  EXPECT_NE(md.find("- `root` Label root (capability\\_spec)\n-   Source refs: `ref.root`\n-   Overlays: none\n"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("    - `b` Label b (submodule\\_spec)\n    -   Source refs: `ref.b`\n"), std::string::npos);
  EXPECT_EQ(md.find("<script>"), std::string::npos);
  EXPECT_NE(md.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(md.find("\\|"), std::string::npos);
  // With no annotations the section keeps its heading and is left blank.
  EXPECT_NE(md.find("## Caller Annotations (Untrusted)\n\n\n## View Non-Claims"), std::string::npos);
  EXPECT_TRUE(md.ends_with("production readiness\\.\n\n")) << md.substr(md.size() - 40);
}

TEST(View, HTMLEscapesAndLinksOnlyToAnchors) {
  json::Value t = small();
  // The download names come from the tree id: "Tree:Demo" must turn into "tree-demo", in lower
  // case and with the colon replaced.
  at(t, "treeId") = "Tree:Demo";
  at(at(t, "nodes").AsList()[1], "label") = "<script>alert(\"x\")</script>";
  BrowserDocument doc = BuildBrowserDocument(t);
  EXPECT_EQ(doc.HTML, BuildViewHTML(t));
  EXPECT_EQ(doc.HTML.find("<script>alert"), std::string::npos);
  EXPECT_NE(doc.HTML.find("&lt;script&gt;alert(&#34;x&#34;)"), std::string::npos);
  EXPECT_NE(doc.HTML.find("tree-demo.md"), std::string::npos);
  EXPECT_NE(doc.HTML.find("tree-demo.html"), std::string::npos);
  // From here on `at` is the search offset and hides the helper of the same name, so the helper
  // can't be called further down in this test.
  size_t at = 0;
  while ((at = doc.HTML.find("href=\"", at)) != std::string::npos) {
    // Steps over the six characters of the match, which puts the offset on the link target and
    // also lets the next search move on. Each target must begin with "#tessal-", so no link leaves
    // the page.
    at += 6;
    EXPECT_EQ(doc.HTML.substr(at, 8), "#tessal-") << doc.HTML.substr(at, 40);
  }
}

// The page written in pieces, its own copy encoded as it is made again, is the
// built page; a failed tree is refused before the first piece.
TEST(View, WrittenPageIsTheBuiltPage) {
  json::Value escaped = small();
  at(at(escaped, "nodes").AsList()[1], "label") = "<b>\"&'</b>";
  json::Value failed = small();
  at(failed, "overlays") = json::List{overlay("o", "ghost", "external_report", "x")};
  struct Case {
    const char* name;
    json::Value input;
    bool refused;
    size_t pieces;  // at least
  };
  // The piece counts are lower bounds, so the buffer size may change. The chain of 400 nodes is
  // there to give a page that can't come out in one piece.
  const Case cases[] = {
      {"small", small(), false, 1},
      {"escaped label", escaped, false, 1},
      {"a page past 64 KiB", chain(400), false, 3},
      {"failed tree", failed, true, 0},
  };
  for (const Case& c : cases) {
    std::string written;
    size_t pieces = 0;
    const auto write = [&] {
      WriteViewHTML(c.input, [&](std::string_view piece) {
        written += piece;
        ++pieces;
      });
    };
    if (c.refused) {
      EXPECT_EQ(errors::MessageOf(write), errors::MessageOf([&] { BuildViewHTML(c.input); })) << c.name;
      // The refusal has to come before any output, or a caller would be left with the start of a
      // page for a tree that failed.
      EXPECT_EQ(pieces, 0u) << c.name;
      continue;
    }
    write();
    EXPECT_EQ(written, BuildViewHTML(c.input)) << c.name;
    EXPECT_GE(pieces, c.pieces) << c.name;
  }
}

// The page and Markdown writers made before the text is written give the
// built text; a failed tree is refused when the writer is made.
TEST(View, PageWriterGivesTheBuiltPage) {
  json::Value failed = small();
  at(failed, "overlays") = json::List{overlay("o", "ghost", "external_report", "x")};
  using writerOf = std::function<void(const std::function<void(std::string_view)>&)> (*)(const json::Value&);
  using builder = std::string (*)(const json::Value&);
  // The writer functions are overloaded on how they take the document; the pointer type picks the
  // overload that borrows it.
  const std::pair<writerOf, builder> formats[] = {{ViewHTMLWriter, BuildViewHTML},
                                                  {ViewMarkdownWriter, BuildViewMarkdown}};
  for (const auto& [writer, build] : formats) {
    for (const json::Value& input : {small(), chain(400)}) {
      std::string written;
      writer(input)([&](std::string_view piece) { written += piece; });
      EXPECT_EQ(written, build(input));
    }
    // The returned writer is not called here, so the error must come from making it.
    EXPECT_EQ(errors::MessageOf([&] { writer(failed); }), errors::MessageOf([&] { build(failed); }));
  }
}

TEST(View, BrowserDocumentIsReentrant) {
  const json::Value input = small();
  const std::string expected = BuildViewHTML(input);
  std::vector<std::thread> threads;
  // One slot per thread, so the threads write to separate elements and need no lock. The type is
  // int and not bool because vector<bool> packs its elements into shared words, where such writes
  // would race.
  std::vector<int> same(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Adds 1 for each page equal to the expected one, so a thread whose 20 pages all match ends
      // at 20.
      for (int k = 0; k < 20; ++k) same[i] += BuildBrowserDocument(input).HTML == expected;
    });
  // The joins must come before the counts are read, and the checks then run on the main thread
  // alone.
  for (auto& th : threads) th.join();
  for (int s : same) EXPECT_EQ(s, 20);
}

}  // namespace
}  // namespace corvane::requirementspectree
