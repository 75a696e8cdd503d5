#include "internal/command/requirementgraph/requirementgraph.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementgraph/internal.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/keyedhash/collisiontest.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementgraph {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 26); }

json::Value& at(json::Value& v, std::string_view key) { return v.AsObject()[key]; }
json::Value& at(json::Value& v, size_t index) { return v.AsList().at(index); }

// ---------------------------------------------------------------------------
// Topology rules

json::Value topologyNode(std::string_view id, std::string_view kind, std::string_view plane,
                         std::string_view parent = {}) {
  json::Object o{{"evidencePlane", plane}, {"kind", kind}, {"nodeId", id}};
  if (!parent.empty()) o["parentNodeId"] = parent;
  return o;
}

json::Value topologyEdge(std::string_view id, std::string_view kind, std::string_view plane, std::string_view from,
                         std::string_view to, std::string_view code = {}) {
  json::Object o{{"edgeId", id}, {"edgeKind", kind}, {"evidencePlane", plane}, {"fromNodeId", from}, {"toNodeId", to}};
  if (!code.empty()) o["codeNodeId"] = code;
  return o;
}

// One node and one edge of every plane: a spec root and module, a requirement,
// a proof scenario, a repository > package > file code chain and an execution.
struct topologyRecords {
  json::Value nodes = json::List{
      topologyNode("spec:root", "capability_spec", planeSpecification),
      topologyNode("spec:mod", "module_spec", planeSpecification),
      topologyNode("requirement:REQ-1", "requirement", planeSpecification),
      topologyNode("proof:p", "scenario", planeProof),
      topologyNode("code:repo", "repository", planeCode),
      topologyNode("code:pkg", "package", planeCode, "code:repo"),
      topologyNode("code:file", "file", planeCode, "code:pkg"),
      topologyNode("execution:run", "execution_evidence", planeExecution),
  };
  json::Value edges = json::List{
      topologyEdge("e-spec", "contains", planeSpecification, "spec:root", "spec:mod"),
      topologyEdge("e-declares", "declares", planeSpecification, "spec:mod", "requirement:REQ-1"),
      topologyEdge("e-proof", "proved_by_candidate", planeProof, "requirement:REQ-1", "proof:p"),
      topologyEdge("e-pkg", "contains", planeCode, "code:repo", "code:pkg"),
      topologyEdge("e-file", "contains", planeCode, "code:pkg", "code:file"),
      topologyEdge("e-traced", "traced_to", planeCode, "requirement:REQ-1", "code:file"),
      topologyEdge("e-observed", "observed_by", planeExecution, "requirement:REQ-1", "execution:run", "code:file"),
  };
};

std::string topologyMessage(const topologyRecords& r) {
  return errors::MessageOf(
      [&] { validateOutputTopology(outputTopologyFromRecords(r.nodes.AsList(), r.edges.AsList())); });
}

TEST(Topology, IdIndexGrowsPastWhatItExpectedAndKeepsTheFirstOfAnId) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.push_back("code:" + std::to_string(i));
  idIndex<int> index(1);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(index.insert(ids[i], i));
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(index.insert(ids[i], -1));
    ASSERT_NE(index.find(ids[i]), nullptr);
    EXPECT_EQ(*index.find(ids[i]), i);
  }
  EXPECT_EQ(index.find("code:1000"), nullptr);
  EXPECT_EQ(index.find("code:"), nullptr);
}

// Ids that all share one home slot under the index's key, as a document
// written against a known hash would: every id keeps its own value.
TEST(Topology, CraftedIdsDoNotFloodTheIdIndex) {
  keyedhash::ScopedKeyForTesting fixed({0x0123456789abcdefULL, 0xfedcba9876543210ULL});
  const std::vector<std::string> ids = keyedhash::CollidingTexts(keyedhash::Hash, "code:", 12, 300);
  idIndex<int> index(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_TRUE(index.insert(ids[i], static_cast<int>(i)));
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_FALSE(index.insert(ids[i], -1));
    ASSERT_NE(index.find(ids[i]), nullptr);
    EXPECT_EQ(*index.find(ids[i]), static_cast<int>(i));
  }
  EXPECT_EQ(index.find("code:"), nullptr);
}

// Ids that the unkeyed standard hash puts into one home slot of every index
// of up to 2048 slots spread out under the process key.
TEST(Topology, IdsCraftedAgainstTheStandardHashKeepShortProbes) {
  const std::vector<std::string> ids = keyedhash::CollidingTexts(std::hash<std::string_view>{}, "code:", 11, 1000);
  idIndex<int> index(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_TRUE(index.insert(ids[i], static_cast<int>(i)));
  size_t longest = 0;
  for (const std::string& id : ids) longest = std::max(longest, index.probeLength(id));
  EXPECT_LE(longest, 64u);
}

TEST(Topology, FirstRepeatedIDIsTheSmallestIndexAnEarlierIndexShares) {
  struct Case {
    std::vector<std::string_view> ids;
    size_t first;
  };
  const std::vector<Case> cases = {
      {{}, 0},
      {{"a", "b", "c"}, 3},
      {{"a", "b", "a"}, 2},
      {{"b", "a", "a", "b"}, 2},
      {{"a", "a", "a"}, 1},
      {{"c", "b", "a", "c", "b"}, 3},
      {{"x", "y", "y", "x", "x"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string_view, uint32_t>> ids;
    for (size_t i = 0; i < c.ids.size(); ++i) ids.emplace_back(c.ids[i], static_cast<uint32_t>(i));
    EXPECT_EQ(firstRepeatedID(ids), c.first) << testing::PrintToString(c.ids);
  }
}

TEST(Topology, RulesInTheirOrder) {
  constexpr std::string_view relation =
      "requirement traceability graph relation is incompatible with its evidence plane and endpoint kinds";
  constexpr std::string_view breadth =
      "requirement traceability graph code node parent abstraction level must be broader than child level";
  constexpr std::string_view root = "requirement traceability graph repository code nodes must be parentless roots";
  constexpr std::string_view parentEdge =
      "requirement traceability graph code node parentNodeId must match exactly one parent edge";
  struct Case {
    std::string name;
    std::function<void(topologyRecords&)> mutate;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"every plane", [](topologyRecords&) {}, ""},
      {"node id twice",
       [](topologyRecords& r) {
         r.nodes.AsList().push_back(topologyNode("spec:mod", "meta_spec", planeSpecification));
       },
       "requirement traceability graph node ids must be unique"},
      {"edge id twice", [](topologyRecords& r) { at(at(r.edges, 1), "edgeId") = "e-spec"; },
       "requirement traceability graph edge ids must be unique"},
      {"traced_to from a requirement outside the graph",
       [](topologyRecords& r) { at(at(r.edges, 5), "fromNodeId") = "requirement:REQ-9"; },
       "requirement traceability graph edge source must resolve"},
      {"missing target", [](topologyRecords& r) { at(at(r.edges, 2), "toNodeId") = "proof:q"; },
       "requirement traceability graph edge target must resolve"},
      {"declares from a requirement",
       [](topologyRecords& r) { at(at(r.edges, 1), "fromNodeId") = "requirement:REQ-1"; }, relation},
      {"spec contains into a requirement",
       [](topologyRecords& r) { at(at(r.edges, 0), "toNodeId") = "requirement:REQ-1"; }, relation},
      {"proof contains", [](topologyRecords& r) { at(at(r.edges, 2), "edgeKind") = "contains"; }, relation},
      {"proved_by_candidate into a code node", [](topologyRecords& r) { at(at(r.edges, 2), "toNodeId") = "code:file"; },
       relation},
      {"traced_to into a spec node", [](topologyRecords& r) { at(at(r.edges, 5), "toNodeId") = "spec:mod"; }, relation},
      {"observed_by naming a requirement as code node",
       [](topologyRecords& r) { at(at(r.edges, 6), "codeNodeId") = "requirement:REQ-1"; }, relation},
      {"observed_by naming no node", [](topologyRecords& r) { at(at(r.edges, 6), "codeNodeId") = "code:gone"; },
       relation},
      {"observed_by without a code node", [](topologyRecords& r) { at(r.edges, 6).AsObject().erase("codeNodeId"); },
       relation},
      {"code contains from a spec node", [](topologyRecords& r) { at(at(r.edges, 3), "fromNodeId") = "spec:mod"; },
       relation},
      {"second parent edge into a node",
       [](topologyRecords& r) {
         r.edges.AsList().push_back(topologyEdge("e-second", "contains", planeCode, "code:repo", "code:file"));
       },
       "requirement traceability graph code node must have exactly one parent edge"},
      {"second parent edge listed first",
       [](topologyRecords& r) {
         auto& edges = r.edges.AsList();
         edges.insert(edges.begin(), topologyEdge("e-second", "contains", planeCode, "code:repo", "code:file"));
       },
       "requirement traceability graph code node must have exactly one parent edge"},
      {"repository declaring a parent", [](topologyRecords& r) { at(at(r.nodes, 4), "parentNodeId") = "code:pkg"; },
       root},
      {"repository as a contains target",
       [](topologyRecords& r) {
         r.nodes.AsList().push_back(topologyNode("code:top", "repository", planeCode));
         r.edges.AsList().push_back(topologyEdge("e-top", "contains", planeCode, "code:top", "code:repo"));
       },
       root},
      {"repository as its own parent",
       [](topologyRecords& r) {
         at(at(r.nodes, 4), "parentNodeId") = "code:repo";
         r.edges.AsList().push_back(topologyEdge("e-self", "contains", planeCode, "code:repo", "code:repo"));
       },
       root},
      {"file as its own parent",
       [](topologyRecords& r) {
         at(at(r.nodes, 6), "parentNodeId") = "code:file";
         at(at(r.edges, 4), "fromNodeId") = "code:file";
       },
       breadth},
      {"non-root without a parent",
       [](topologyRecords& r) {
         at(r.nodes, 6).AsObject().erase("parentNodeId");
         r.edges.AsList().erase(r.edges.AsList().begin() + 4);
       },
       "requirement traceability graph non-root code node must declare parentNodeId"},
      {"parent named only by parentNodeId is missing",
       [](topologyRecords& r) {
         at(at(r.nodes, 6), "parentNodeId") = "code:gone";
         r.edges.AsList().erase(r.edges.AsList().begin() + 4);
       },
       "requirement traceability graph code node parent must resolve"},
      {"parent with its edge is missing",
       [](topologyRecords& r) {
         at(at(r.nodes, 6), "parentNodeId") = "code:gone";
         at(at(r.edges, 4), "fromNodeId") = "code:gone";
       },
       "requirement traceability graph edge source must resolve"},
      {"parent outside the code plane",
       [](topologyRecords& r) {
         at(at(r.nodes, 6), "parentNodeId") = "spec:mod";
         r.edges.AsList().erase(r.edges.AsList().begin() + 4);
       },
       "requirement traceability graph code node parent must remain in the code traceability plane"},
      {"package under a module",
       [](topologyRecords& r) {
         at(at(r.nodes, 5), "kind") = "module";
         at(at(r.nodes, 6), "kind") = "package";
       },
       breadth},
      {"module under a package", [](topologyRecords& r) { at(at(r.nodes, 6), "kind") = "module"; }, ""},
      {"parent of the same level", [](topologyRecords& r) { at(at(r.nodes, 6), "kind") = "package"; }, breadth},
      {"child kind without a level", [](topologyRecords& r) { at(at(r.nodes, 6), "kind") = "folder"; }, breadth},
      {"parentNodeId disagrees with the parent edge",
       [](topologyRecords& r) { at(at(r.nodes, 6), "parentNodeId") = "code:repo"; }, parentEdge},
      {"parentNodeId without any parent edge",
       [](topologyRecords& r) { r.edges.AsList().erase(r.edges.AsList().begin() + 4); }, parentEdge},
      {"node kind missing", [](topologyRecords& r) { at(r.nodes, 3).AsObject().erase("kind"); },
       "requirement traceability graph nodes[3] kind must be non-empty text"},
      {"parentNodeId null", [](topologyRecords& r) { at(at(r.nodes, 6), "parentNodeId") = nullptr; },
       "requirement traceability graph nodes[6] parentNodeId must be non-empty text"},
      {"node id empty", [](topologyRecords& r) { at(at(r.nodes, 0), "nodeId") = ""; },
       "requirement traceability graph nodes[0] nodeId must be non-empty text"},
      {"edge codeNodeId not text", [](topologyRecords& r) { at(at(r.edges, 6), "codeNodeId") = int64_t{1}; },
       "requirement traceability graph edges[6] codeNodeId must be non-empty text"},
      {"edge record not an object", [](topologyRecords& r) { at(r.edges, 2) = "e"; },
       "requirement traceability graph edges[2] edgeId must be non-empty text"},
  };
  for (const Case& c : cases) {
    topologyRecords r;
    c.mutate(r);
    EXPECT_EQ(topologyMessage(r), c.message) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Shared admitters and the budget

TEST(Vocabulary, NonNegativeIntegerAndRuleIDArray) {
  struct Case {
    json::Value value;
    int64_t want;  // -1: refused
  };
  const std::vector<Case> integers = {
      {json::Value(int64_t{0}), 0},
      {json::Value(int64_t{7}), 7},
      {json::Value(int64_t{-1}), -1},
      {json::Value::Number("12"), 12},
      {json::Value::Number("-0"), 0},
      {json::Value::Number("-3"), -1},
      {json::Value::Number("1.0"), -1},
      {json::Value::Number("1e2"), -1},
      {json::Value("5"), -1},
      {json::Value::Number("9223372036854775807"), 9223372036854775807},
      {json::Value::Number("9223372036854775808"), -1},
      {json::Value(), -1},
  };
  for (const Case& c : integers) {
    if (c.want < 0) {
      EXPECT_EQ(errors::MessageOf([&] { nonNegativeInteger(c.value, "n"); }), "n must be a non-negative integer");
    } else {
      EXPECT_EQ(nonNegativeInteger(c.value, "n"), c.want);
    }
  }
  EXPECT_THAT(admittedRuleIDArray(decode(R"(["b","a"])"), "refs"), testing::ElementsAre("a", "b"));
  EXPECT_TRUE(admittedRuleIDArray(decode("[]"), "refs").empty());
  EXPECT_EQ(errors::MessageOf([] { admittedRuleIDArray(decode(R"(["a","a"])"), "refs"); }), "refs must be unique");
  EXPECT_EQ(errors::MessageOf([] { admittedRuleIDArray(decode(R"("a")"), "refs"); }), "refs must be an array");
  EXPECT_EQ(errors::MessageOf([] { admittedRuleIDArray(decode(R"(["a b"])"), "refs"); }),
            "refs must be stable rule identifier text");
}

// The derived ids hash the identity's pretty canonical text; the short way
// taken for plain identities must give the writer's bytes, and anything it
// does not take must still reach the writer (its refusals included).
TEST(Vocabulary, SemanticGraphIDHashesThePrettyCanonicalText) {
  const std::vector<std::string> identities = {
      R"({"edgeKind":"contains","fromNodeId":"spec:a","toNodeId":"spec:b"})",
      R"({"authorityClass":"caller_reported","evidenceRefs":["ev-a","ev-b"],"requirementId":"REQ-1"})",
      R"({"one":["x"]})",
      R"({"quote":"a\"b","slash":"a\\b"})",
      R"({"text":"h\u00e9llo","zero":"\u200b"})",
      R"({"tab":"a\tb","line":"a\nb"})",
      R"({"empty":"","list":[]})",
      R"({"nested":{"a":"b"},"number":1})",
      R"({"list":["a",1]})",
      R"({})",
      R"([])",
  };
  for (const std::string& text : identities) {
    const json::Value identity = decode(text);
    const std::string expected = "spec-edge:" + digest::StableJSONSHA256Ref(identity).substr(7);
    EXPECT_EQ(semanticGraphID(classSpecEdge, identity), expected) << text;
  }
  json::Object invalid;
  invalid["text"] = std::string("\xff");
  EXPECT_THROW(semanticGraphID(classSpecEdge, json::Value(std::move(invalid))), errors::Error);
}

// An identity's list given as views is hashed in pieces: lists of every length
// around a piece's end, and one of many pieces, give the writer's digest, and a
// list with a text the short way does not take still reaches the writer.
TEST(Vocabulary, SemanticGraphIDOfAGivenListHashesTheSameText) {
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) texts.push_back("ev-" + std::to_string(i));
  for (size_t count : {size_t{1}, size_t{5000}, size_t{5461}, size_t{5462}, size_t{20000}}) {
    std::vector<std::string_view> refs(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(count));
    json::Object identity;
    identity["codeNodeId"] = "range-a";
    identity["evidenceRefs"] = json::Value(json::List{});
    identity["requirementId"] = "REQ-1";
    json::Value made = json::Value(json::Object(identity));
    json::List items;
    for (std::string_view r : refs) items.emplace_back(r);
    made.AsObject()["evidenceRefs"] = json::Value(std::move(items));
    EXPECT_EQ(semanticGraphID(classCodeEdge, json::Value(std::move(identity)), "evidenceRefs", refs),
              semanticGraphID(classCodeEdge, made))
        << count;
  }
  const std::vector<std::string_view> quoted = {"a", "b\"c"};
  json::Object identity;
  identity["evidenceRefs"] = json::Value(json::List{});
  const json::Value made = decode(R"({"evidenceRefs":["a","b\"c"]})");
  EXPECT_EQ(semanticGraphID(classCodeEdge, json::Value(std::move(identity)), "evidenceRefs", quoted),
            semanticGraphID(classCodeEdge, made));
}

TEST(Vocabulary, BudgetReachesItsLimitsExactly) {
  constexpr std::string_view over = "requirement traceability graph exceeds node or edge limit";
  graphBudget budget;
  budget.reserveOutput(maxGraphNodes - 1, maxGraphEdges);
  EXPECT_EQ(errors::MessageOf([&] { budget.reserveOutput(2, 0); }), over);
  EXPECT_EQ(errors::MessageOf([&] { budget.reserveOutput(0, 1); }), over);
  EXPECT_EQ(errors::MessageOf([&] { budget.reserveOutput(-1, 0); }), over);
  budget.reserveOutput(1, 0);
  EXPECT_TRUE(budget.matches(maxGraphNodes, maxGraphEdges));
  budget.reserveCodeSourceBytes(maxCodeSourceBytes);
  EXPECT_EQ(errors::MessageOf([&] { budget.reserveCodeSourceBytes(1); }),
            "requirement traceability graph code sources exceed byte limit");
}

// ---------------------------------------------------------------------------
// Code input

// "h\u00e9llo": the e with acute accent takes bytes 1 and 2.
constexpr std::string_view sourceText = "h\xc3\xa9llo";

std::string sourceDigest() { return digest::SHA256BytesRef(sourceText); }

const std::string otherDigest = "sha256:" + std::string(64, 'a');

json::Value codeSources() { return json::List{json::Object{{"content", sourceText}, {"path", "src/a.ts"}}}; }

json::Value codeTopology() {
  json::Value v = decode(R"({
    "nodes": [
      {"nodeId": "repo", "label": "Repo", "abstractionLevel": "repository", "sourcePath": "src",
       "sourceDigest": "OTHER", "currentnessState": "current", "parentNodeId": null},
      {"nodeId": "file-a", "label": "  a.ts ", "abstractionLevel": "file", "parentNodeId": "repo",
       "sourcePath": "src/a.ts", "sourceDigest": "REAL", "currentnessState": "stale", "symbolId": null},
      {"nodeId": "range-a", "label": "h", "abstractionLevel": "source_range", "parentNodeId": "file-a",
       "sourcePath": "src/a.ts", "sourceDigest": "REAL", "currentnessState": "current", "symbolId": "sym.a",
       "byteStart": 0, "byteEnd": 3}
    ],
    "edges": [
      {"codeNodeId": "range-a", "requirementId": "REQ-1", "evidenceRefs": ["ev-b", "ev-a"],
       "authorityClass": "caller_reported", "currentnessState": "current"}
    ],
    "nativeCoverage": [
      {"codeNodeId": "file-a", "requirementId": "REQ-1", "evidenceRef": "run-1", "state": "passed",
       "authorityClass": "receipt_admitted", "currentnessState": "current", "producerId": "ci"},
      {"codeNodeId": "range-a", "requirementId": "REQ-1", "evidenceRef": "run-1", "state": "passed",
       "authorityClass": "receipt_admitted", "currentnessState": "current", "producerId": "ci"}
    ]
  })");
  for (json::Value& node : at(v, "nodes").AsList()) {
    json::Value& d = at(node, "sourceDigest");
    d = d.AsString() == "REAL" ? sourceDigest() : otherDigest;
  }
  return v;
}

struct codeResult {
  json::List nodes;
  json::List edges;
};

codeResult projectCode(const json::Value& sources, const json::Value& topology) {
  graphBudget budget;
  codeSourceMap map = admitCodeSources(sources, budget);
  graphRecords records;
  appendCodeTopology(topology, map, budget, records);
  codeResult r;
  for (size_t i = 0; i < records.nodeCount(); ++i) r.nodes.push_back(nodeValue(records, i));
  for (size_t i = 0; i < records.edgeCount(); ++i) r.edges.push_back(edgeValue(records, i));
  EXPECT_TRUE(budget.matches(static_cast<int64_t>(r.nodes.size()), static_cast<int64_t>(r.edges.size())));
  return r;
}

const json::Value* recordWith(const json::List& records, std::string_view key, std::string_view value) {
  for (const json::Value& r : records) {
    if (const json::Value* v = r.Find(key); v && v->IsString() && v->AsString() == value) return &r;
  }
  return nullptr;
}

TEST(CodeInput, ProjectsNodesRelationsAndObservations) {
  codeResult r = projectCode(codeSources(), codeTopology());
  ASSERT_EQ(r.nodes.size(), 4u);  // three code nodes, one execution node for two observations
  ASSERT_EQ(r.edges.size(), 5u);  // two parent edges, one traced-to, two observed-by

  const json::Value* file = recordWith(r.nodes, "nodeId", "code:file-a");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(*file, decode(R"({"currentnessState":"stale","evidencePlane":"code_traceability","kind":"file",
      "label":"a.ts","nodeId":"code:file-a","parentNodeId":"code:repo","sourceDigest":")" +
                          sourceDigest() + R"(","sourceId":"src/a.ts"})"));
  const json::Value* range = recordWith(r.nodes, "nodeId", "code:range-a");
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(*range->Find("rangeVerification"), json::Value("verified"));
  EXPECT_EQ(*range->Find("byteEnd"), json::Value(int64_t{3}));
  EXPECT_EQ(*range->Find("coordinateUnit"), json::Value("utf8_byte"));
  EXPECT_EQ(*range->Find("symbolId"), json::Value("sym.a"));
  EXPECT_EQ(recordWith(r.nodes, "nodeId", "code:repo")->Find("parentNodeId"), nullptr);
  EXPECT_EQ(*recordWith(r.nodes, "nodeId", "execution:run-1"),
            decode(R"({"authorityClass":"receipt_admitted","currentnessState":"current",
                "evidencePlane":"native_execution_coverage","kind":"execution_evidence","label":"run-1",
                "nodeId":"execution:run-1","producerId":"ci","sourceId":"run-1","state":"passed"})"));

  // The ids, against the identity objects written out by hand in the pretty layout.
  const std::string tracedID =
      "code-edge:" + digest::SHA256TextRef(
                         "{\n  \"authorityClass\": \"caller_reported\",\n  \"codeNodeId\": \"range-a\",\n"
                         "  \"currentnessState\": \"current\",\n  \"evidenceRefs\": [\n    \"ev-a\",\n    \"ev-b\"\n"
                         "  ],\n  \"requirementId\": \"REQ-1\"\n}\n")
                         .substr(7);
  const json::Value* traced = recordWith(r.edges, "edgeId", tracedID);
  ASSERT_NE(traced, nullptr);
  EXPECT_EQ(*traced, decode(R"({"authorityClass":"caller_reported","currentnessState":"current","edgeId":")" +
                            tracedID + R"(","edgeKind":"traced_to","evidencePlane":"code_traceability",
      "evidenceRefs":["ev-a","ev-b"],"fromNodeId":"requirement:REQ-1","toNodeId":"code:range-a"})"));
  const std::string parentID =
      "code-parent-edge:" + digest::SHA256TextRef(
                                "{\n  \"edgeKind\": \"contains\",\n  \"fromNodeId\": \"code:repo\",\n"
                                "  \"toNodeId\": \"code:file-a\"\n}\n")
                                .substr(7);
  EXPECT_NE(recordWith(r.edges, "edgeId", parentID), nullptr);
  const std::string observedID =
      "execution-edge:" + digest::SHA256TextRef(
                              "{\n  \"codeNodeId\": \"file-a\",\n  \"evidenceRef\": \"run-1\",\n"
                              "  \"requirementId\": \"REQ-1\"\n}\n")
                              .substr(7);
  const json::Value* observed = recordWith(r.edges, "edgeId", observedID);
  ASSERT_NE(observed, nullptr);
  EXPECT_EQ(*observed->Find("codeNodeId"), json::Value("code:file-a"));
  EXPECT_EQ(*observed->Find("toNodeId"), json::Value("execution:run-1"));
}

TEST(CodeInput, RangeVerificationAndNullMembers) {
  // A range over a path without code sources is kept unverified, digest unchecked.
  json::Value topology = codeTopology();
  at(at(at(topology, "nodes"), 2), "sourcePath") = "src/b.ts";
  at(at(at(topology, "nodes"), 2), "byteEnd") = json::Value::Number("2");
  codeResult r = projectCode(codeSources(), topology);
  EXPECT_EQ(*recordWith(r.nodes, "nodeId", "code:range-a")->Find("rangeVerification"), json::Value("unverified"));

  // A range that ends at the content's end is on a boundary; null nativeCoverage is none.
  topology = codeTopology();
  at(at(at(topology, "nodes"), 2), "byteStart") = json::Value::Number("3");
  at(at(at(topology, "nodes"), 2), "byteEnd") = json::Value::Number("6");
  at(topology, "nativeCoverage") = nullptr;
  r = projectCode(json::Value(), topology);
  EXPECT_EQ(r.nodes.size(), 3u);
  EXPECT_EQ(*recordWith(r.nodes, "nodeId", "code:range-a")->Find("rangeVerification"), json::Value("unverified"));
  r = projectCode(codeSources(), topology);
  EXPECT_EQ(*recordWith(r.nodes, "nodeId", "code:range-a")->Find("rangeVerification"), json::Value("verified"));
  EXPECT_EQ(r.edges.size(), 3u);
}

TEST(CodeInput, RefusalsInTheirOrder) {
  constexpr std::string_view range =
      "codeTopology source_range nodes require byteStart and byteEnd, and other levels must not declare them";
  constexpr std::string_view halfOpen = "codeTopology node byte range must be non-empty and half-open";
  constexpr std::string_view boundaries =
      "codeTopology node byte range must resolve to UTF-8 boundaries in codeSources content";
  constexpr std::string_view refs = "codeTopology edge evidenceRefs must be a non-empty unique array";
  struct Case {
    std::string name;
    std::function<void(json::Value& sources, json::Value& topology)> mutate;
    std::string message;
  };
  auto node = [](json::Value& t, size_t i) -> json::Value& { return at(at(t, "nodes"), i); };
  auto relation = [](json::Value& t) -> json::Value& { return at(at(t, "edges"), 0); };
  auto observation = [](json::Value& t, size_t i) -> json::Value& { return at(at(t, "nativeCoverage"), i); };
  const std::vector<Case> cases = {
      {"codeSources not a list", [](json::Value& s, json::Value&) { s = json::Object{}; },
       "requirement traceability graph codeSources must be an array"},
      {"code source not an object", [](json::Value& s, json::Value&) { s.AsList().push_back("x"); },
       "requirement traceability graph codeSources[1] must be an object"},
      {"code source unknown key", [](json::Value& s, json::Value&) { at(at(s, 0), "mode") = "x"; },
       "requirement traceability graph code source has unsupported field(s): mode"},
      {"code source content not text", [](json::Value& s, json::Value&) { at(at(s, 0), "content") = int64_t{1}; },
       "requirement traceability graph code source content must be UTF-8 text"},
      {"code source path escapes", [](json::Value& s, json::Value&) { at(at(s, 0), "path") = "../a.ts"; },
       "requirement traceability graph code source path must not escape the repository root"},
      {"code source path twice (after trimming)",
       [](json::Value& s, json::Value&) {
         s.AsList().push_back(json::Object{{"content", ""}, {"path", " src/a.ts "}});
       },
       "requirement traceability graph code source paths must be unique"},
      {"code source content ill-formed",
       [](json::Value& s, json::Value&) { at(at(s, 0), "content") = std::string("a\xff", 2); },
       "requirement traceability graph code source content must be UTF-8 text"},
      {"code source content secret-like",
       [](json::Value& s, json::Value&) {
         at(at(s, 0), "content") = "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\n-----END RSA PRIVATE KEY-----";
       },
       "requirement traceability graph code source content must not contain secret-like values"},
      {"topology not an object", [](json::Value&, json::Value& t) { t = json::List{}; },
       "codeTopology must be an object"},
      {"topology unknown key", [](json::Value&, json::Value& t) { at(t, "extra") = 1; },
       "codeTopology has unsupported field(s): extra"},
      {"nodes missing", [](json::Value&, json::Value& t) { t.AsObject().erase("nodes"); },
       "codeTopology nodes must be an array"},
      {"edges not a list", [](json::Value&, json::Value& t) { at(t, "edges") = json::Object{}; },
       "codeTopology edges must be an array"},
      {"nativeCoverage not a list", [](json::Value&, json::Value& t) { at(t, "nativeCoverage") = "x"; },
       "codeTopology nativeCoverage must be an array"},
      {"node not an object", [](json::Value&, json::Value& t) { at(t, "nodes").AsList().push_back(1); },
       "codeTopology node must be an object"},
      {"node unknown key", [&](json::Value&, json::Value& t) { at(node(t, 0), "owner") = "x"; },
       "codeTopology node has unsupported field(s): owner"},
      {"node id not an identifier", [&](json::Value&, json::Value& t) { at(node(t, 0), "nodeId") = "a b"; },
       "codeTopology nodeId must be stable rule identifier text"},
      {"node id twice", [&](json::Value&, json::Value& t) { at(node(t, 1), "nodeId") = "repo"; },
       "codeTopology node ids must be unique"},
      {"label blank", [&](json::Value&, json::Value& t) { at(node(t, 0), "label") = " "; },
       "codeTopology node label must be non-empty text"},
      {"unknown level", [&](json::Value&, json::Value& t) { at(node(t, 0), "abstractionLevel") = "crate"; },
       "codeTopology node abstractionLevel must be one of file, module, package, repository, source_range, symbol"},
      {"parent not an identifier", [&](json::Value&, json::Value& t) { at(node(t, 1), "parentNodeId") = ""; },
       "codeTopology node parentNodeId must be stable rule identifier text"},
      {"source path absolute", [&](json::Value&, json::Value& t) { at(node(t, 0), "sourcePath") = "/src"; },
       "codeTopology node sourcePath must be a repository-relative POSIX path"},
      {"source digest bare",
       [&](json::Value&, json::Value& t) { at(node(t, 0), "sourceDigest") = std::string(64, 'a'); },
       "codeTopology node sourceDigest must be a sha256 digest reference"},
      {"currentness unknown", [&](json::Value&, json::Value& t) { at(node(t, 0), "currentnessState") = "fresh"; },
       "codeTopology node currentnessState must be one of current, stale, unverified"},
      {"digest differs from the content",
       [&](json::Value&, json::Value& t) { at(node(t, 1), "sourceDigest") = otherDigest; },
       "codeTopology node sourceDigest does not match codeSources content"},
      {"symbol not an identifier", [&](json::Value&, json::Value& t) { at(node(t, 2), "symbolId") = "a b"; },
       "codeTopology node symbolId must be stable rule identifier text"},
      {"source_range without offsets",
       [&](json::Value&, json::Value& t) {
         node(t, 2).AsObject().erase("byteStart");
         node(t, 2).AsObject().erase("byteEnd");
       },
       std::string(range)},
      {"file with a byteStart", [&](json::Value&, json::Value& t) { at(node(t, 1), "byteStart") = 0; },
       std::string(range)},
      {"byteStart without byteEnd", [&](json::Value&, json::Value& t) { at(node(t, 2), "byteEnd") = nullptr; },
       std::string(halfOpen)},
      {"byteStart negative",
       [&](json::Value&, json::Value& t) { at(node(t, 2), "byteStart") = json::Value::Number("-1"); },
       "codeTopology node byteStart must be a non-negative integer"},
      {"empty range", [&](json::Value&, json::Value& t) { at(node(t, 2), "byteEnd") = json::Value::Number("0"); },
       std::string(halfOpen)},
      {"range ends inside a character",
       [&](json::Value&, json::Value& t) { at(node(t, 2), "byteEnd") = json::Value::Number("2"); },
       std::string(boundaries)},
      {"range ends past the content",
       [&](json::Value&, json::Value& t) { at(node(t, 2), "byteEnd") = json::Value::Number("7"); },
       std::string(boundaries)},
      {"relation not an object", [](json::Value&, json::Value& t) { at(t, "edges").AsList().push_back("e"); },
       "codeTopology edge must be an object"},
      {"relation unknown key", [&](json::Value&, json::Value& t) { at(relation(t), "note") = "x"; },
       "codeTopology edge has unsupported field(s): note"},
      {"relation code node missing", [&](json::Value&, json::Value& t) { relation(t).AsObject().erase("codeNodeId"); },
       "codeTopology edge codeNodeId must be stable rule identifier text"},
      {"relation requirement bad", [&](json::Value&, json::Value& t) { at(relation(t), "requirementId") = "x y"; },
       "codeTopology edge requirementId must be stable rule identifier text"},
      {"relation refs empty", [&](json::Value&, json::Value& t) { at(relation(t), "evidenceRefs") = json::List{}; },
       std::string(refs)},
      {"relation ref twice",
       [&](json::Value&, json::Value& t) { at(relation(t), "evidenceRefs") = decode(R"(["a","a"])"); },
       std::string(refs)},
      {"relation refs not a list", [&](json::Value&, json::Value& t) { at(relation(t), "evidenceRefs") = "a"; },
       std::string(refs)},
      {"relation authority unknown", [&](json::Value&, json::Value& t) { at(relation(t), "authorityClass") = "owner"; },
       "codeTopology edge authorityClass must be one of caller_reported, owner_admitted"},
      {"relation currentness unknown", [&](json::Value&, json::Value& t) { at(relation(t), "currentnessState") = ""; },
       "codeTopology edge currentnessState must be one of current, stale, unverified"},
      {"relation repeated with its refs reordered",
       [&](json::Value&, json::Value& t) {
         json::Value again = relation(t);
         at(again, "evidenceRefs") = decode(R"(["ev-a","ev-b"])");
         at(t, "edges").AsList().push_back(again);
       },
       "codeTopology traceability relations must be unique"},
      {"observation not an object", [](json::Value&, json::Value& t) { at(t, "nativeCoverage").AsList().push_back(1); },
       "codeTopology native coverage must be an object"},
      {"observation unknown key", [&](json::Value&, json::Value& t) { at(observation(t, 0), "x") = 1; },
       "codeTopology native coverage has unsupported field(s): x"},
      {"observation state unknown", [&](json::Value&, json::Value& t) { at(observation(t, 0), "state") = "ok"; },
       "codeTopology native coverage state must be one of failed, passed, skipped, unavailable"},
      {"observation producer bad", [&](json::Value&, json::Value& t) { at(observation(t, 0), "producerId") = 3; },
       "codeTopology native coverage producerId must be stable rule identifier text"},
      {"observation with another state for one evidence",
       [&](json::Value&, json::Value& t) { at(observation(t, 1), "state") = "failed"; },
       "codeTopology native coverage evidence identity has conflicting facts"},
      {"observation with another producer for one evidence",
       [&](json::Value&, json::Value& t) { at(observation(t, 1), "producerId") = "local"; },
       "codeTopology native coverage evidence identity has conflicting facts"},
      {"observation repeated", [&](json::Value&, json::Value& t) { at(observation(t, 1), "codeNodeId") = "file-a"; },
       "codeTopology native coverage observations must be unique"},
  };
  for (const Case& c : cases) {
    json::Value sources = codeSources();
    json::Value topology = codeTopology();
    c.mutate(sources, topology);
    EXPECT_EQ(errors::MessageOf([&] { projectCode(sources, topology); }), c.message) << c.name;
  }
}

TEST(CodeInput, BudgetOfSourcesAndTopology) {
  // Exactly the byte limit across two sources passes; one byte more fails.
  auto sources = [](size_t secondBytes) {
    return json::Value(json::List{json::Object{{"content", std::string(maxCodeSourceBytes / 2, 'a')}, {"path", "a"}},
                                  json::Object{{"content", std::string(secondBytes, 'b')}, {"path", "b"}}});
  };
  graphBudget budget;
  EXPECT_EQ(admitCodeSources(sources(maxCodeSourceBytes / 2), budget).size(), 2u);
  graphBudget fresh;
  EXPECT_EQ(errors::MessageOf([&] { admitCodeSources(sources(maxCodeSourceBytes / 2 + 1), fresh); }),
            "requirement traceability graph code sources exceed byte limit");

  // The reservation counts malformed entries too, and fails before anything is appended.
  json::List nodes{json::Object{{"parentNodeId", "p"}}, json::Object{}, json::Value("x")};
  json::List observations{json::Object{{"evidenceRef", "r"}}, json::Object{{"evidenceRef", "r"}},
                          json::Object{{"evidenceRef", 1}}, json::Value(2)};
  EXPECT_EQ(codeTopologyReservation(nodes, json::List{json::Value(), json::Value()}, observations),
            std::make_pair(int64_t{3 + 1 + 2}, int64_t{4 + 2 + 2}));
  graphBudget nearlyFull;
  nearlyFull.reserveOutput(maxGraphNodes - 3, 0);
  graphRecords appended;
  EXPECT_EQ(errors::MessageOf([&] { appendCodeTopology(codeTopology(), codeSourceMap{}, nearlyFull, appended); }),
            "requirement traceability graph exceeds node or edge limit");
  EXPECT_EQ(appended.nodeCount(), 0u);
}

TEST(CodeInput, Utf8Boundary) {
  EXPECT_TRUE(utf8Boundary(sourceText, 0));
  EXPECT_TRUE(utf8Boundary(sourceText, 1));
  EXPECT_FALSE(utf8Boundary(sourceText, 2));
  EXPECT_TRUE(utf8Boundary(sourceText, 3));
  EXPECT_TRUE(utf8Boundary(sourceText, 6));
  EXPECT_FALSE(utf8Boundary(sourceText, 7));
  EXPECT_TRUE(utf8Boundary("", 0));
}

// ---------------------------------------------------------------------------
// Build and re-admission over a small snapshot

json::Value fixture(std::string_view name) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : CORVANE_SOURCE_DIR) + "/internal/command/requirementgraph/testdata/" +
                       std::string(name),
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return decode(bytes.str());
}

json::Value inventoryEntry(std::string_view kind, std::string_view path, std::string_view ref, char digit,
                           std::string_view node = {}) {
  json::Object o{
      {"currentDigest", "sha256:" + std::string(64, digit)}, {"kind", kind}, {"path", path}, {"sourceRef", ref}};
  if (!node.empty()) {
    o["nodeId"] = node;
    o["sourceRole"] = "requirements";
  }
  return o;
}

// A catalog snapshot of the tree, the source and, when given, the bindings. Its
// id is the digest of the identity object (catalog id, canonical projections,
// inventory sorted by sourceRef with an empty expectedDigest).
json::Value snapshotOf(const json::Value& tree, const json::Value& source, const json::Value& binding) {
  json::Object projections{
      {"requirementSources",
       json::List{requirementsourceadmission::SourceValue(requirementsourceadmission::Evaluate(source).Source)}},
      {"specTree", requirementspectree::TreeValue(requirementspectree::Evaluate(tree).Tree)}};
  json::List sources{
      inventoryEntry("requirement_source", "specs/cart/requirements.v2.json", "shop.cart", 'b', "mod.cart"),
      inventoryEntry("spec_tree", "specs/tree.json", "spec_tree:tree.shop", 'a')};
  if (!binding.IsNull()) {
    projections["proofBinding"] = requirementbinding::InputValue(requirementbinding::Build(binding).Input);
    sources.insert(sources.begin(),
                   inventoryEntry("proof_binding", "proof/bindings.json", "proof_binding:shop.bindings", 'c'));
  }
  json::List identitySources;
  for (const json::Value& entry : sources) {
    json::Value copy = entry;
    at(copy, "expectedDigest") = "";
    identitySources.push_back(std::move(copy));
  }
  json::Object identity{{"catalogId", "shop.catalog"}, {"projections", projections}, {"sources", identitySources}};
  return json::Object{
      {"catalogId", "shop.catalog"},
      {"contextKind", "tessal.requirement-context"},
      {"expectedDigestCoverage", "none"},
      {"nonClaims", admit::StringSliceToAny(requirementcontext::BoundaryNonClaims())},
      {"projections", std::move(projections)},
      {"schemaVersion", json::Value::Number("4")},
      {"snapshotId", digest::StableJSONSHA256Ref(json::Value(std::move(identity)))},
      {"sources", std::move(sources)},
  };
}

json::Value shopSnapshot() { return snapshotOf(fixture("tree.json"), fixture("source.json"), fixture("binding.json")); }

json::Value graphInput(json::Value context) {
  return json::Object{
      {"context", std::move(context)}, {"graphId", "shop.graph"}, {"schemaVersion", json::Value::Number("3")}};
}

// The shop snapshot with the code input of the code tests, traced to a cart requirement.
json::Value graphInputWithCode() {
  json::Value input = graphInput(shopSnapshot());
  json::Value topology = codeTopology();
  at(at(at(topology, "edges"), 0), "requirementId") = "REQ-CART-001";
  for (json::Value& o : at(topology, "nativeCoverage").AsList()) at(o, "requirementId") = "REQ-VIEW-001";
  at(input, "codeSources") = codeSources();
  at(input, "codeTopology") = std::move(topology);
  return input;
}

std::vector<std::string> memberTexts(const json::Value& records, std::string_view key) {
  std::vector<std::string> out;
  for (const json::Value& r : records.AsList()) out.push_back(r.Find(key)->AsString());
  return out;
}

// The derived id of an identity object written out by hand in the pretty layout.
std::string derivedID(std::string_view idClass, std::string_view prettyIdentity) {
  return std::string(idClass) + ":" + digest::SHA256TextRef(prettyIdentity).substr(7);
}

TEST(Build, SpecificationRequirementAndProofPlanes) {
  const json::Value snapshot = shopSnapshot();
  const json::Value graph = Build(graphInput(snapshot));
  const json::Object& g = graph.AsObject();
  EXPECT_EQ(g.at("snapshotId"), snapshot.Find("snapshotId") ? *snapshot.Find("snapshotId") : json::Value());
  EXPECT_EQ(g.at("graphKind"), json::Value("tessal.requirement-traceability-graph"));
  EXPECT_EQ(g.at("schemaVersion"), json::Value(int64_t{1}));
  EXPECT_EQ(g.at("graphId"), json::Value("shop.graph"));
  EXPECT_EQ(g.at("nonClaims"), admit::StringSliceToAny(NonClaims()));
  EXPECT_EQ(g.at("nodeCount"), json::Value(int64_t{8}));
  EXPECT_EQ(g.at("edgeCount"), json::Value(int64_t{7}));

  const std::string addProof = derivedID(
      "proof",
      "{\n  \"requirementId\": \"REQ-CART-001\",\n  \"scenarioId\": \"SCN-ADD\",\n  \"witnessId\": \"add_test\",\n"
      "  \"witnessKind\": \"contract\",\n  \"witnessPath\": \"tests/cart_test.cpp\"\n}\n");
  const std::string twiceProof =
      derivedID("proof",
                "{\n  \"requirementId\": \"REQ-CART-001\",\n  \"scenarioId\": \"SCN-ADD-TWICE\",\n"
                "  \"witnessId\": \"add_twice_test\",\n  \"witnessKind\": \"contract\",\n"
                "  \"witnessPath\": \"tests/cart_test.cpp\"\n}\n");
  std::vector<std::string> proofs = {addProof, twiceProof};
  std::sort(proofs.begin(), proofs.end());
  EXPECT_THAT(
      memberTexts(g.at("nodes"), "nodeId"),
      testing::ElementsAre(proofs[0], proofs[1], "requirement:REQ-CART-001", "requirement:REQ-CART-002",
                           "requirement:REQ-VIEW-001", "requirement:REQ-VIEW-002", "spec:cap.shop", "spec:mod.cart"));
  EXPECT_EQ(*recordWith(g.at("nodes").AsList(), "nodeId", addProof),
            decode(R"({"evidencePlane":"proof_coverage","kind":"scenario","label":"SCN-ADD","nodeId":")" + addProof +
                   R"(","requirementId":"REQ-CART-001","scenarioId":"SCN-ADD","sourceId":"add_test",
                   "witnessId":"add_test","witnessKind":"contract","witnessPath":"tests/cart_test.cpp"})"));
  EXPECT_EQ(*recordWith(g.at("nodes").AsList(), "nodeId", "spec:mod.cart"),
            decode(R"({"evidencePlane":"specification_coverage","kind":"module_spec","label":"Cart",
                   "nodeId":"spec:mod.cart","sourceId":"mod.cart"})"));

  const std::string specEdge = derivedID("spec-edge",
                                         "{\n  \"edgeKind\": \"contains\",\n  \"fromNodeId\": \"spec:cap.shop\",\n"
                                         "  \"toNodeId\": \"spec:mod.cart\"\n}\n");
  const std::string declares = derivedID("declaration-edge",
                                         "{\n  \"edgeKind\": \"declares\",\n  \"fromNodeId\": \"spec:mod.cart\",\n"
                                         "  \"toNodeId\": \"requirement:REQ-VIEW-001\"\n}\n");
  const std::string proofEdge = derivedID(
      "proof-edge", "{\n  \"fromNodeId\": \"requirement:REQ-CART-001\",\n  \"toNodeId\": \"" + addProof + "\"\n}\n");
  const json::List& edges = g.at("edges").AsList();
  EXPECT_EQ(*recordWith(edges, "edgeId", specEdge),
            decode(R"({"edgeId":")" + specEdge + R"(","edgeKind":"contains","evidencePlane":"specification_coverage",
                   "fromNodeId":"spec:cap.shop","toNodeId":"spec:mod.cart"})"));
  ASSERT_NE(recordWith(edges, "edgeId", declares), nullptr);
  ASSERT_NE(recordWith(edges, "edgeId", proofEdge), nullptr);
  EXPECT_EQ(*recordWith(edges, "edgeId", proofEdge)->Find("evidencePlane"), json::Value("proof_coverage"));
  std::vector<std::string> edgeIDs = memberTexts(g.at("edges"), "edgeId");
  EXPECT_TRUE(std::is_sorted(edgeIDs.begin(), edgeIDs.end()));
  EXPECT_EQ(edgeIDs.back(), specEdge);

  // Byte-identical on a second build; no bindings, no proof plane.
  EXPECT_EQ(stablejson::Marshal(Build(graphInput(snapshot))), stablejson::Marshal(graph));
  const json::Value bare = Build(graphInput(snapshotOf(fixture("tree.json"), fixture("source.json"), json::Value())));
  EXPECT_EQ(bare.AsObject().at("nodeCount"), json::Value(int64_t{6}));
  EXPECT_EQ(bare.AsObject().at("edgeCount"), json::Value(int64_t{5}));
}

TEST(Build, CodePlanesSortFirst) {
  json::Value input = graphInputWithCode();
  const json::Value graph = Build(input);
  EXPECT_THAT(
      memberTexts(graph.AsObject().at("nodes"), "nodeId"),
      testing::ElementsAre("code:file-a", "code:range-a", "code:repo", "execution:run-1", testing::_, testing::_,
                           "requirement:REQ-CART-001", "requirement:REQ-CART-002", "requirement:REQ-VIEW-001",
                           "requirement:REQ-VIEW-002", "spec:cap.shop", "spec:mod.cart"));
  EXPECT_EQ(graph.AsObject().at("edgeCount"), json::Value(int64_t{12}));
  // Null code members are the same as absent ones.
  at(input, "codeSources") = nullptr;
  at(input, "codeTopology") = nullptr;
  EXPECT_EQ(Build(input).AsObject().at("nodeCount"), json::Value(int64_t{8}));
}

TEST(Build, GraphRefusalsInTheirOrder) {
  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"input not an object", [](json::Value& in) { in = json::List{}; },
       "requirement traceability graph input must be an object"},
      {"unknown key", [](json::Value& in) { at(in, "zeta") = 1; },
       "requirement traceability graph input has unsupported field(s): zeta"},
      {"schemaVersion as text", [](json::Value& in) { at(in, "schemaVersion") = "3"; },
       "requirement traceability graph input schemaVersion must be 3"},
      {"schemaVersion 2", [](json::Value& in) { at(in, "schemaVersion") = json::Value::Number("2"); },
       "requirement traceability graph input schemaVersion must be 3"},
      {"graphId missing", [](json::Value& in) { in.AsObject().erase("graphId"); },
       "requirement traceability graph graphId must be stable rule identifier text"},
      {"context not an object", [](json::Value& in) { at(in, "context") = "x"; },
       "requirement context must be an object"},
      {"context with another id",
       [](json::Value& in) { at(at(in, "context"), "snapshotId") = "sha256:" + std::string(64, 'e'); },
       "requirement context snapshotId does not match admitted content"},
      {"code sources invalid without a topology",
       [](json::Value& in) {
         in.AsObject().erase("codeTopology");
         at(in, "codeSources") = "x";
       },
       "requirement traceability graph codeSources must be an array"},
      {"topology invalid", [](json::Value& in) { at(in, "codeTopology") = json::List{}; },
       "codeTopology must be an object"},
      {"relation to a requirement outside the snapshot",
       [](json::Value& in) { at(at(at(at(in, "codeTopology"), "edges"), 0), "requirementId") = "REQ-GONE-001"; },
       "requirement traceability graph edge source must resolve"},
      {"code parent missing",
       [](json::Value& in) { at(at(at(at(in, "codeTopology"), "nodes"), 2), "parentNodeId") = "gone"; },
       "requirement traceability graph edge source must resolve"},
      {"code root with a parent",
       [](json::Value& in) { at(at(at(at(in, "codeTopology"), "nodes"), 0), "parentNodeId") = "file-a"; },
       "requirement traceability graph repository code nodes must be parentless roots"},
      {"observation of a code node outside the graph",
       [](json::Value& in) { at(at(at(at(in, "codeTopology"), "nativeCoverage"), 0), "codeNodeId") = "gone"; },
       "requirement traceability graph relation is incompatible with its evidence plane and endpoint kinds"},
  };
  for (const Case& c : cases) {
    json::Value input = graphInputWithCode();
    c.mutate(input);
    EXPECT_EQ(errors::MessageOf([&] { Build(input); }), c.message) << c.name;
  }
}

TEST(Build, RepeatedRequirementsReferenceGivesDuplicateDeclarationEdges) {
  // Two "requirements" references of one node to one source make the same
  // declaration edges twice, and the build refuses the repeated ids.
  json::Value tree = fixture("tree.json");
  json::Value ref = at(at(at(tree, "nodes"), 1), "sourceRefs").AsList().at(0);
  at(ref, "sourceRefId") = "ref.cart.again";
  at(at(at(tree, "nodes"), 1), "sourceRefs").AsList().push_back(ref);
  json::Value input = graphInput(snapshotOf(tree, fixture("source.json"), json::Value()));
  EXPECT_EQ(errors::MessageOf([&] { Build(input); }), "requirement traceability graph edge ids must be unique");
}

TEST(Build, WriteSendsTheBytesOfTheBuiltRecordInBothLayouts) {
  // Text the canonical writer escapes, refs written out of order, and a graph
  // without code records.
  json::Value escaped = graphInputWithCode();
  at(at(at(at(escaped, "codeTopology"), "nodes"), 1), "label") = "a \"q\" \\ \u0007 \u2028 caf\u00e9 \U0001F600";
  at(at(at(at(escaped, "codeTopology"), "edges"), 0), "evidenceRefs") = json::List{"zz", "aa", "mm"};
  json::Value bare = graphInput(shopSnapshot());
  json::Value emptyCode = graphInput(shopSnapshot());
  at(emptyCode, "codeTopology") = json::Object{{"edges", json::List{}}, {"nodes", json::List{}}};
  for (const json::Value& input : {graphInputWithCode(), escaped, bare, emptyCode}) {
    const json::Value built = Build(input);
    const std::vector<std::string> ids = memberTexts(built.AsObject().at("edges"), "edgeId");
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end());
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      size_t largest = 0;
      Write(input, layout, [&](std::string_view piece) {
        written.append(piece);
        largest = std::max(largest, piece.size());
      });
      EXPECT_EQ(written, stablejson::MarshalLayout(built, layout)) << layout;
      EXPECT_LE(largest, size_t{64} << 10);
    }
  }

  // Refusals come before the first piece.
  json::Value refused = graphInputWithCode();
  at(refused, "graphId") = "";
  bool wrote = false;
  const auto sink = [&](std::string_view) { wrote = true; };
  EXPECT_EQ(errors::MessageOf([&] { Write(refused, stablejson::kLayoutPretty, sink); }),
            errors::MessageOf([&] { Build(refused); }));
  EXPECT_EQ(errors::MessageOf([&] { Write(bare, "wide", sink); }), "unsupported JSON layout: wide");
  EXPECT_FALSE(wrote);
}

TEST(Build, NodeBudgetAtTheStageThatCrossesIt) {
  // The snapshot gives 8 nodes; a code repository with files fills up to the limit.
  auto withCodeNodes = [](int64_t count) {
    json::Value input = graphInput(shopSnapshot());
    json::List nodes;
    const std::string digest = "sha256:" + std::string(64, 'f');
    nodes.push_back(json::Object{{"abstractionLevel", "repository"},
                                 {"currentnessState", "current"},
                                 {"label", "repo"},
                                 {"nodeId", "repo"},
                                 {"sourceDigest", digest},
                                 {"sourcePath", "src"}});
    for (int64_t i = 1; i < count; ++i) {
      const std::string id = "f" + std::to_string(i);
      nodes.push_back(json::Object{{"abstractionLevel", "file"},
                                   {"currentnessState", "current"},
                                   {"label", id},
                                   {"nodeId", id},
                                   {"parentNodeId", "repo"},
                                   {"sourceDigest", digest},
                                   {"sourcePath", "src/" + id}});
    }
    at(input, "codeTopology") = json::Object{{"edges", json::List{}}, {"nodes", std::move(nodes)}};
    return input;
  };
  EXPECT_EQ(Build(withCodeNodes(maxGraphNodes - 8)).AsObject().at("nodeCount"), json::Value(maxGraphNodes));
  EXPECT_EQ(errors::MessageOf([&] { Build(withCodeNodes(maxGraphNodes - 7)); }),
            "requirement traceability graph exceeds node or edge limit");
}

TEST(AdmitOutput, AcceptsWhatGraphBuildMakesAndRefusesEveryOneFieldMutation) {
  const json::Value built = Build(graphInputWithCode());
  const std::string snapshotID = built.AsObject().at("snapshotId").AsString();
  const json::Value copy = AdmitOutput(built, snapshotID);
  const json::Value decoded = decode(stablejson::Marshal(built));
  EXPECT_EQ(stablejson::Marshal(AdmitOutput(decoded, snapshotID)), stablejson::Marshal(copy));
  EXPECT_EQ(stablejson::Marshal(copy), stablejson::Marshal(built));
  EXPECT_TRUE(copy.AsObject().at("nodeCount").IsNumber());
  EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(decoded, "sha256:" + std::string(64, '0')); }),
            "requirement traceability graph output identity is invalid");

  // Index of the record with the given id in the decoded record.
  auto index = [&](std::string_view list, std::string_view key, std::string_view prefix) {
    const json::List& records = decoded.AsObject().at(list).AsList();
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].AsObject().at(key).AsString().rfind(prefix, 0) == 0) return i;
    }
    ADD_FAILURE() << "no record " << prefix;
    return size_t{0};
  };
  const size_t proof = index("nodes", "nodeId", "proof:");
  const size_t requirement = index("nodes", "nodeId", "requirement:REQ-CART-001");
  const size_t spec = index("nodes", "nodeId", "spec:mod.cart");
  const size_t file = index("nodes", "nodeId", "code:file-a");
  const size_t range = index("nodes", "nodeId", "code:range-a");
  const size_t execution = index("nodes", "nodeId", "execution:");
  const size_t traced = index("edges", "edgeId", "code-edge:");
  const size_t observed = index("edges", "edgeId", "execution-edge:");
  const size_t proofEdge = index("edges", "edgeId", "proof-edge:");
  auto node = [](json::Value& g, size_t i) -> json::Value& { return at(at(g, "nodes"), i); };
  auto edge = [](json::Value& g, size_t i) -> json::Value& { return at(at(g, "edges"), i); };

  struct Case {
    std::string name;
    std::function<void(json::Value&)> mutate;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not an object", [](json::Value& g) { g = "graph"; }, "requirement traceability graph output must be an object"},
      {"unknown key", [](json::Value& g) { at(g, "extra") = 1; },
       "requirement traceability graph output has unsupported field(s): extra"},
      {"schemaVersion 2", [](json::Value& g) { at(g, "schemaVersion") = json::Value::Number("2"); },
       "requirement traceability graph output identity is invalid"},
      {"graphKind", [](json::Value& g) { at(g, "graphKind") = "tessal.graph"; },
       "requirement traceability graph output identity is invalid"},
      {"graphId", [](json::Value& g) { at(g, "graphId") = "shop graph"; },
       "requirement traceability graph graphId must be stable rule identifier text"},
      {"nodes not a list", [](json::Value& g) { at(g, "nodes") = json::Object{}; },
       "requirement traceability graph nodes must be an array"},
      {"edges not a list", [](json::Value& g) { at(g, "edges") = nullptr; },
       "requirement traceability graph edges must be an array"},
      {"nodeCount as 12.0", [](json::Value& g) { at(g, "nodeCount") = json::Value::Number("12.0"); },
       "requirement traceability graph counts must match records"},
      {"nodeCount as 1.2e1", [](json::Value& g) { at(g, "nodeCount") = json::Value::Number("1.2e1"); },
       "requirement traceability graph counts must match records"},
      {"edgeCount as text", [](json::Value& g) { at(g, "edgeCount") = "12"; },
       "requirement traceability graph counts must match records"},
      {"edgeCount off by one", [](json::Value& g) { at(g, "edgeCount") = json::Value::Number("11"); },
       "requirement traceability graph counts must match records"},
      {"node not an object", [&](json::Value& g) { node(g, 3) = "n"; },
       "requirement traceability graph nodes[3] must be an object"},
      {"node plane", [&](json::Value& g) { at(node(g, spec), "evidencePlane") = "spec"; },
       "requirement traceability graph node evidencePlane must be one of code_traceability, "
       "native_execution_coverage, proof_coverage, specification_coverage"},
      {"spec node kind", [&](json::Value& g) { at(node(g, spec), "kind") = "page"; },
       "requirement traceability graph specification node kind must be one of capability_spec, meta_spec, "
       "module_spec, requirement, submodule_spec"},
      {"spec node extra key", [&](json::Value& g) { at(node(g, spec), "parentNodeId") = "spec:cap.shop"; },
       "requirement traceability graph node has unsupported field(s): parentNodeId"},
      {"spec node source changed", [&](json::Value& g) { at(node(g, spec), "sourceId") = "mod.shop"; },
       "requirement traceability graph specification node identity is invalid"},
      {"requirement label changed", [&](json::Value& g) { at(node(g, requirement), "label") = "REQ-CART-009"; },
       "requirement traceability graph requirement node identity is invalid"},
      {"node label blank", [&](json::Value& g) { at(node(g, spec), "label") = " "; },
       "requirement traceability graph node label must be non-empty text"},
      {"proof kind", [&](json::Value& g) { at(node(g, proof), "kind") = "test"; },
       "requirement traceability graph proof node kind must be scenario"},
      {"proof witnessKind", [&](json::Value& g) { at(node(g, proof), "witnessKind") = "a b"; },
       "requirement traceability graph proof node witnessKind must be stable rule identifier text"},
      {"proof witnessPath escapes", [&](json::Value& g) { at(node(g, proof), "witnessPath") = "../t.cpp"; },
       "requirement traceability graph proof node witnessPath must not escape the repository root"},
      {"proof witnessPath edited", [&](json::Value& g) { at(node(g, proof), "witnessPath") = "tests/other_test.cpp"; },
       "requirement traceability graph proof node identity is invalid"},
      {"code node id not an identifier", [&](json::Value& g) { at(node(g, file), "nodeId") = "code:a b"; },
       "requirement traceability graph nodeId must be stable rule identifier text"},
      {"code node kind", [&](json::Value& g) { at(node(g, file), "kind") = "crate"; },
       "requirement traceability graph code node kind must be one of file, module, package, repository, "
       "source_range, symbol"},
      {"code node digest", [&](json::Value& g) { at(node(g, file), "sourceDigest") = "sha256:ABC"; },
       "requirement traceability graph code node sourceDigest must be lowercase sha256"},
      {"file node with rangeVerification", [&](json::Value& g) { at(node(g, file), "rangeVerification") = "verified"; },
       "requirement traceability graph range fields are allowed only on source_range nodes"},
      {"range coordinateUnit", [&](json::Value& g) { at(node(g, range), "coordinateUnit") = "utf16"; },
       "requirement traceability graph range coordinateUnit must be utf8_byte"},
      {"range verification", [&](json::Value& g) { at(node(g, range), "rangeVerification") = "checked"; },
       "requirement traceability graph rangeVerification must be one of unverified, verified"},
      {"range empty", [&](json::Value& g) { at(node(g, range), "byteEnd") = json::Value::Number("0"); },
       "requirement traceability graph range must be non-empty and half-open"},
      {"execution kind", [&](json::Value& g) { at(node(g, execution), "kind") = "run"; },
       "requirement traceability graph execution node kind must be execution_evidence"},
      {"execution label", [&](json::Value& g) { at(node(g, execution), "label") = "run-2"; },
       "requirement traceability graph execution node identity is invalid"},
      {"execution state", [&](json::Value& g) { at(node(g, execution), "state") = "ok"; },
       "requirement traceability graph execution state must be one of failed, passed, skipped, unavailable"},
      {"edge not an object", [&](json::Value& g) { edge(g, 0) = 1; },
       "requirement traceability graph edges[0] must be an object"},
      {"edge plane", [&](json::Value& g) { at(edge(g, proofEdge), "evidencePlane") = "proof"; },
       "requirement traceability graph edge evidencePlane must be one of code_traceability, "
       "native_execution_coverage, proof_coverage, specification_coverage"},
      {"edge extra key", [&](json::Value& g) { at(edge(g, proofEdge), "codeNodeId") = "code:file-a"; },
       "requirement traceability graph edge has unsupported field(s): codeNodeId"},
      {"edge kind", [&](json::Value& g) { at(edge(g, proofEdge), "edgeKind") = "proves"; },
       "requirement traceability graph edgeKind must be one of contains, declares, observed_by, "
       "proved_by_candidate, traced_to"},
      {"proof plane contains", [&](json::Value& g) { at(edge(g, proofEdge), "edgeKind") = "contains"; },
       "requirement traceability graph edge identity class is invalid"},
      {"edge from not an id", [&](json::Value& g) { at(edge(g, proofEdge), "fromNodeId") = "requirement:"; },
       "requirement traceability graph edge fromNodeId must be stable rule identifier text"},
      {"observed_by codeNodeId", [&](json::Value& g) { at(edge(g, observed), "codeNodeId") = 7; },
       "requirement traceability graph edge codeNodeId must be stable rule identifier text"},
      {"traced_to gained a ref",
       [&](json::Value& g) { at(edge(g, traced), "evidenceRefs").AsList().push_back("ev-c"); },
       "requirement traceability graph edge identity is invalid"},
      {"traced_to refs unsorted",
       [&](json::Value& g) { at(edge(g, traced), "evidenceRefs") = decode(R"(["ev-b","ev-a"])"); },
       "requirement traceability graph edge evidenceRefs must be canonically sorted"},
      {"traced_to ref twice",
       [&](json::Value& g) { at(edge(g, traced), "evidenceRefs") = decode(R"(["ev-a","ev-a"])"); },
       "requirement traceability graph edge evidenceRefs must be non-empty"},
      {"traced_to authority", [&](json::Value& g) { at(edge(g, traced), "authorityClass") = "owner"; },
       "requirement traceability graph edge authorityClass must be one of caller_reported, owner_admitted"},
      {"edge id of another record",
       [&](json::Value& g) { at(edge(g, proofEdge), "edgeId") = at(edge(g, traced), "edgeId"); },
       "requirement traceability graph edge identity is invalid"},
      {"requirement node removed",
       [&](json::Value& g) {
         at(g, "nodes").AsList().erase(at(g, "nodes").AsList().begin() + static_cast<long>(requirement));
         at(g, "nodeCount") = json::Value::Number("11");
       },
       "requirement traceability graph edge source must resolve"},
      {"non-claims reordered", [](json::Value& g) { std::swap(at(at(g, "nonClaims"), 0), at(at(g, "nonClaims"), 1)); },
       "requirement traceability graph nonClaims must equal the command-owned boundary"},
      {"non-claim changed by one character", [](json::Value& g) { at(at(g, "nonClaims"), 1).AsString().back() = '!'; },
       "requirement traceability graph nonClaims must equal the command-owned boundary"},
      {"third non-claim", [](json::Value& g) { at(g, "nonClaims").AsList().push_back("More."); },
       "requirement traceability graph nonClaims must equal the command-owned boundary"},
      {"two nodes swapped", [&](json::Value& g) { std::swap(node(g, 0), node(g, 1)); },
       "requirement traceability graph records must be canonically sorted"},
      {"two edges swapped", [&](json::Value& g) { std::swap(edge(g, 0), edge(g, 1)); },
       "requirement traceability graph records must be canonically sorted"},
  };
  for (const Case& c : cases) {
    json::Value graph = decoded;
    c.mutate(graph);
    EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(graph, snapshotID); }), c.message) << c.name;
  }
}

TEST(AdmitOutput, EmptyGraphCountsAndLimits) {
  json::Value graph = json::Object{{"edgeCount", json::Value::Number("0")},
                                   {"edges", json::List{}},
                                   {"graphId", "g"},
                                   {"graphKind", "tessal.requirement-traceability-graph"},
                                   {"nodeCount", json::Value::Number("0")},
                                   {"nodes", json::List{}},
                                   {"nonClaims", admit::StringSliceToAny(NonClaims())},
                                   {"schemaVersion", json::Value::Number("1")},
                                   {"snapshotId", "sha256:" + std::string(64, '1')}};
  const std::string id = "sha256:" + std::string(64, '1');
  EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(graph, id); }), "");
  at(graph, "nodeCount") = json::Value::Number("-0");
  EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(graph, id); }),
            "requirement traceability graph counts must match records");
  at(graph, "nodeCount") = json::Value::Number("20001");
  at(graph, "nodes") = json::List(static_cast<size_t>(maxGraphNodes + 1), json::Value(int64_t{1}));
  EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(graph, id); }),
            "requirement traceability graph exceeds node or edge limit");
}

TEST(NodeReferences, NodesFirstThenEdgesInKeyOrder) {
  topologyRecords r;
  const std::vector<NodeReference> refs = NodeReferences(r.nodes.AsList(), json::List{at(r.edges, 6), at(r.edges, 0)});
  EXPECT_THAT(refs, testing::ElementsAre(NodeReference{"node", "code:pkg", "parentNodeId", "code:repo"},
                                         NodeReference{"node", "code:file", "parentNodeId", "code:pkg"},
                                         NodeReference{"edge", "e-observed", "codeNodeId", "code:file"},
                                         NodeReference{"edge", "e-observed", "fromNodeId", "requirement:REQ-1"},
                                         NodeReference{"edge", "e-observed", "toNodeId", "execution:run"},
                                         NodeReference{"edge", "e-spec", "fromNodeId", "spec:root"},
                                         NodeReference{"edge", "e-spec", "toNodeId", "spec:mod"}));
}

}  // namespace
}  // namespace corvane::requirementgraph
