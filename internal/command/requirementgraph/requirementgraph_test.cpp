#include "internal/command/requirementgraph/requirementgraph.h"

#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/requirementgraph/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"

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
  codeResult r;
  appendCodeTopology(topology, map, budget, r.nodes, r.edges);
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
  json::List appendedNodes, appendedEdges;
  EXPECT_EQ(errors::MessageOf(
                [&] { appendCodeTopology(codeTopology(), codeSourceMap{}, nearlyFull, appendedNodes, appendedEdges); }),
            "requirement traceability graph exceeds node or edge limit");
  EXPECT_TRUE(appendedNodes.empty());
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

}  // namespace
}  // namespace corvane::requirementgraph
