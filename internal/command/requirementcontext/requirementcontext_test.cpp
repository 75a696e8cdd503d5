#include "internal/command/requirementcontext/requirementcontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcontext {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 25); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

json::Value fixture(const std::string& name) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  std::string dir = root ? root : CORVANE_SOURCE_DIR;
  return decode(readFile(dir + "/internal/command/requirementcontext/testdata/" + name));
}

const std::string kDigestA = "sha256:" + std::string(64, 'a');
const std::string kDigestB = "sha256:" + std::string(64, 'b');
const std::string kDigestC = "sha256:" + std::string(64, 'c');
const std::string kDigestD = "sha256:" + std::string(64, 'd');

// The canonical forms the owners give, which the snapshot's identity covers.
json::Value canonicalTree(const json::Value& raw) {
  return requirementspectree::TreeValue(requirementspectree::Evaluate(raw).Tree);
}
json::Value canonicalSource(const json::Value& raw) {
  return requirementsourceadmission::SourceValue(requirementsourceadmission::Evaluate(raw).Source);
}
json::Value canonicalBinding(const json::Value& raw) {
  return requirementbinding::InputValue(requirementbinding::Build(raw).Input);
}

json::Value source(std::string kind, std::string path, std::string ref, std::string current, std::string expected = "",
                   std::string node = "") {
  json::Object o{{"kind", kind}, {"path", path}, {"sourceRef", ref}, {"currentDigest", current}};
  if (!expected.empty()) o["expectedDigest"] = expected;
  if (!node.empty()) {
    o["nodeId"] = node;
    o["sourceRole"] = "requirements";
  }
  return o;
}

// Returns the snapshotId of a catalog snapshot, computed here from the members
// the identity covers.
std::string identityOf(const json::Value& snapshot) {
  json::List sources;
  for (const json::Value& s : snapshot.AsObject().at("sources").AsList()) {
    json::Object o;
    for (const char* key : {"currentDigest", "kind", "path", "sourceRef", "nodeId", "sourceRole"}) {
      if (const json::Value* v = s.Find(key); v && !v->IsNull()) o[key] = *v;
    }
    const json::Value* expected = s.Find("expectedDigest");
    o["expectedDigest"] = expected && !expected->IsNull() ? *expected : json::Value("");
    sources.push_back(std::move(o));
  }
  std::sort(sources.begin(), sources.end(), [](const json::Value& a, const json::Value& b) {
    return a.AsObject().at("sourceRef").AsString() < b.AsObject().at("sourceRef").AsString();
  });
  return digest::StableJSONSHA256Ref(json::Object{{"catalogId", snapshot.AsObject().at("catalogId")},
                                                  {"projections", snapshot.AsObject().at("projections")},
                                                  {"sources", std::move(sources)}});
}

// Sets the snapshot's id to the one its content gives.
json::Value withIdentity(json::Value snapshot) {
  snapshot.AsObject()["snapshotId"] = identityOf(snapshot);
  return snapshot;
}

// A catalog snapshot over the tree and source fixtures, optionally with the
// binding and the coverage output.
json::Value catalogSnapshot(bool binding = false, bool coverage = false, std::string coverageState = "none") {
  json::Object projections{{"specTree", canonicalTree(fixture("tree.json"))},
                           {"requirementSources", json::List{canonicalSource(fixture("source.json"))}}};
  auto expectation = [&](const std::string& digest) { return coverageState == "none" ? std::string() : digest; };
  json::List sources{
      source("spec_tree", "specs/tree.json", "spec_tree:tree.demo", kDigestA, expectation(kDigestA)),
      source("requirement_source", "specs/checkout/requirements.v2.json", "demo.checkout", kDigestB,
             coverageState == "all" ? kDigestB : "", "cap.checkout"),
  };
  if (binding) {
    projections["proofBinding"] = canonicalBinding(fixture("binding.json"));
    sources.push_back(source("proof_binding", "proof/bindings.json", "proof_binding:demo.bindings", kDigestC));
  }
  if (coverage) {
    projections["coverage"] = requirementcoverageview::AdmitOutput(fixture("coverage.json"));
    sources.push_back(source("coverage", "proof/coverage.json", "coverage:demo.view", kDigestD));
  }
  std::sort(sources.begin(), sources.end(), [](const json::Value& a, const json::Value& b) {
    return a.AsObject().at("sourceRef").AsString() < b.AsObject().at("sourceRef").AsString();
  });
  json::Value snapshot = json::Object{
      {"schemaVersion", json::Value::Number("4")},
      {"contextKind", "tessal.requirement-context"},
      {"catalogId", "demo.catalog"},
      {"snapshotId", ""},
      {"expectedDigestCoverage", coverageState},
      {"nonClaims", admit::StringSliceToAny(BoundaryNonClaims())},
      {"projections", std::move(projections)},
      {"sources", std::move(sources)},
  };
  return withIdentity(std::move(snapshot));
}

json::Value roundTrip(const json::Value& raw) { return decode(stablejson::Marshal(raw)); }

// The canonical text of a value, for readable comparisons.
std::string text(const json::Value& value) { return stablejson::Marshal(value); }

TEST(AdmitSnapshot, ValueRoundTripKeepsTheIdentity) {
  struct Case {
    const char* name;
    json::Value snapshot;
  };
  std::vector<Case> cases = {
      {"tree and source", catalogSnapshot()},
      {"with binding", catalogSnapshot(true)},
      {"with binding and coverage", catalogSnapshot(true, true)},
      {"expected digests on every source", catalogSnapshot(false, false, "all")},
      {"expected digests on some sources", catalogSnapshot(false, false, "partial")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot first = AdmitSnapshot(c.snapshot);
    EXPECT_EQ(first.SnapshotID, c.snapshot.AsObject().at("snapshotId").AsString());
    const json::Value written = SnapshotValue(first);
    EXPECT_EQ(text(written), text(c.snapshot));
    // In memory and through the canonical bytes.
    for (const json::Value& again : {written, roundTrip(written)}) {
      const Snapshot second = AdmitSnapshot(again);
      EXPECT_EQ(second.SnapshotID, first.SnapshotID);
      EXPECT_EQ(text(SnapshotValue(second)), text(written));
    }
    EXPECT_EQ(errors::MessageOf([&] { SnapshotShape().Check(roundTrip(written), "context"); }), "");
    EXPECT_FALSE(first.IsProjectOrigin());
    EXPECT_EQ(first.ProjectManifest(), nullptr);
  }
}

TEST(AdmitSnapshot, ReadsTheAdmittedMembers) {
  const Snapshot s = AdmitSnapshot(catalogSnapshot(true, true, "partial"));
  EXPECT_EQ(s.CatalogID, "demo.catalog");
  EXPECT_EQ(s.ExpectedDigestCoverage, "partial");
  ASSERT_EQ(s.Sources.size(), 4u);
  EXPECT_EQ(s.Sources[0].SourceRef, "coverage:demo.view");
  EXPECT_EQ(s.Sources[1].SourceRef, "demo.checkout");
  EXPECT_EQ(s.Sources[1].NodeID, "cap.checkout");
  EXPECT_EQ(s.Sources[1].SourceRole, "requirements");
  EXPECT_EQ(s.Sources[3].ExpectedDigest, kDigestA);
  EXPECT_EQ(s.Tree.TreeID, "tree.demo");
  ASSERT_EQ(s.RequirementSources.size(), 1u);
  EXPECT_EQ(s.RequirementSources[0].SourceID(), "demo.checkout");
  ASSERT_TRUE(s.ProofBinding.has_value());
  EXPECT_EQ(s.ProofBinding->BindingID, "demo.bindings");
  ASSERT_TRUE(s.Coverage.has_value());
  EXPECT_EQ(s.Coverage->AsObject().at("viewInputId").AsString(), "demo.view");
}

// The id of the smallest fixture snapshot, computed outside this program from
// the pretty canonical JSON of its identity object. A change of any canonical
// form upstream (tree, source, writer) shows here first.
TEST(AdmitSnapshot, IdentityIsPinned) {
  EXPECT_EQ(catalogSnapshot().AsObject().at("snapshotId").AsString(),
            "sha256:e7a1aac33adbc3954782e71a4c1311ab7c2093ae53091e8baef453d2f35d46f8");
}

json::Value& member(json::Value& v, std::initializer_list<std::string_view> path) {
  json::Value* at = &v;
  for (std::string_view step : path) {
    if (at->IsList()) {
      at = &at->AsList()[std::stoul(std::string(step))];
    } else {
      at = &at->AsObject()[step];
    }
  }
  return *at;
}

// The inventory entry with the given sourceRef.
json::Value& sourceEntry(json::Value& snapshot, std::string_view ref) {
  for (json::Value& s : snapshot.AsObject()["sources"].AsList()) {
    if (s.AsObject().at("sourceRef").AsString() == ref) return s;
  }
  throw errors::Error("no such source");
}

TEST(AdmitSnapshot, RefusesEachViolationWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
    bool reidentify;  // give the mutated content its own correct id
    std::string message;
    bool prefix = false;
  };
  const std::vector<Case> cases = {
      {"not an object", [](json::Value& v) { v = json::List{}; }, false, "requirement context must be an object"},
      {"schema version as text", [](json::Value& v) { member(v, {"schemaVersion"}) = "4"; }, false,
       "requirement context schemaVersion must be 4"},
      {"schema version 4.0", [](json::Value& v) { member(v, {"schemaVersion"}) = json::Value::Number("4.0"); }, false,
       "requirement context schemaVersion must be 4"},
      {"unknown member", [](json::Value& v) { member(v, {"zeta"}) = 1; }, false,
       "requirement context has unsupported field(s): zeta"},
      {"other kind", [](json::Value& v) { member(v, {"contextKind"}) = "tessal.other"; }, false,
       "requirement context identity is invalid"},
      {"coverage outside the enumeration", [](json::Value& v) { member(v, {"expectedDigestCoverage"}) = "some"; },
       false, "requirement context expectedDigestCoverage must be one of all, none, partial"},
      {"coverage that the sources contradict", [](json::Value& v) { member(v, {"expectedDigestCoverage"}) = "all"; },
       false, "requirement context expectedDigestCoverage does not match admitted sources"},
      {"catalog id not a rule id", [](json::Value& v) { member(v, {"catalogId"}) = "bad id"; }, false,
       "requirement context catalogId must be stable rule identifier text"},
      {"bare snapshot digest", [](json::Value& v) { member(v, {"snapshotId"}) = std::string(64, 'a'); }, false,
       "requirement context snapshotId must be a sha256 digest reference"},
      {"other catalog id", [](json::Value& v) { member(v, {"catalogId"}) = "demo.other"; }, false,
       "requirement context snapshotId does not match admitted content"},
      {"other node label",
       [](json::Value& v) {
         member(v, {"projections", "specTree", "nodes", "0", "label"}) = "X";
       },
       false, "requirement context snapshotId does not match admitted content"},
      {"other path", [](json::Value& v) { member(sourceEntry(v, "spec_tree:tree.demo"), {"path"}) = "specs/t.json"; },
       false, "requirement context snapshotId does not match admitted content"},
      {"other current digest",
       [](json::Value& v) { member(sourceEntry(v, "spec_tree:tree.demo"), {"currentDigest"}) = kDigestD; }, false,
       "requirement context snapshotId does not match admitted content"},
      {"other non-claim",
       [](json::Value& v) {
         member(v, {"nonClaims", "1"}) = "Other.";
       },
       false, "requirement context nonClaims must equal the command-owned boundary"},
      {"projections not an object", [](json::Value& v) { member(v, {"projections"}) = json::List{}; }, false,
       "requirement context projections must be an object"},
      {"unknown projection",
       [](json::Value& v) {
         member(v, {"projections", "extra"}) = 1;
       },
       false, "requirement context projections has unsupported field(s): extra"},
      {"spec tree refused",
       [](json::Value& v) {
         member(v, {"projections", "specTree", "schemaVersion"}) = 1;
       },
       false, "requirement context spec tree projection is invalid"},
      {"no requirement sources",
       [](json::Value& v) {
         member(v, {"projections", "requirementSources"}) = json::List{};
       },
       false, "requirement context requirementSources must be a non-empty array"},
      {"requirement source refused",
       [](json::Value& v) {
         member(v, {"projections", "requirementSources", "0"}) = json::Object{};
       },
       false, "requirement context requirement source projection is invalid: ", true},
      {"requirement source twice",
       [](json::Value& v) {
         json::Value& list = member(v, {"projections", "requirementSources"});
         list.AsList().push_back(list.AsList()[0]);
       },
       false, "requirement context requirement source ids must be unique"},
      {"null proof binding",
       [](json::Value& v) {
         member(v, {"projections", "proofBinding"}) = nullptr;
       },
       false, "requirement context proof binding projection is invalid"},
      {"null coverage",
       [](json::Value& v) {
         member(v, {"projections", "coverage"}) = nullptr;
       },
       false, "requirement context coverage projection is invalid: ", true},
      {"no sources", [](json::Value& v) { member(v, {"sources"}) = json::List{}; }, false,
       "requirement context sources must be a non-empty array"},
      {"source not an object",
       [](json::Value& v) {
         member(v, {"sources", "1"}) = "x";
       },
       false, "requirement context sources[1] must be an object"},
      {"unknown source member",
       [](json::Value& v) {
         member(v, {"sources", "0", "role"}) = "x";
       },
       false, "requirement context source has unsupported field(s): role"},
      {"escaping path",
       [](json::Value& v) {
         member(v, {"sources", "0", "path"}) = "../tree.json";
       },
       false, "requirement context source path must not escape the repository root"},
      {"blank path",
       [](json::Value& v) {
         member(v, {"sources", "0", "path"}) = " ";
       },
       false, "requirement context source path must be non-empty text"},
      {"repeated path",
       [](json::Value& v) {
         member(v, {"sources", "1", "path"}) = member(v, {"sources", "0", "path"});
       },
       false, "requirement context source paths must be unique"},
      {"bad current digest",
       [](json::Value& v) {
         member(v, {"sources", "0", "currentDigest"}) = "sha256:AB";
       },
       false, "requirement context source currentDigest must be lowercase sha256"},
      {"bad expected digest",
       [](json::Value& v) {
         member(v, {"sources", "0", "expectedDigest"}) = "x";
       },
       false, "requirement context source expectedDigest must be a sha256 digest reference"},
      {"unknown kind",
       [](json::Value& v) {
         member(v, {"sources", "0", "kind"}) = "test_inventory";
       },
       false, "requirement context source kind must be one of coverage, proof_binding, requirement_source, spec_tree"},
      {"repeated source ref",
       [](json::Value& v) {
         member(v, {"sources", "1", "sourceRef"}) = member(v, {"sources", "0", "sourceRef"});
       },
       false, "requirement context source refs must be unique"},
      {"expected digest that differs",
       [](json::Value& v) { member(sourceEntry(v, "spec_tree:tree.demo"), {"expectedDigest"}) = kDigestD; }, false,
       "requirement context source expectedDigest must equal currentDigest"},
      {"node id on a spec tree source",
       [](json::Value& v) { member(sourceEntry(v, "spec_tree:tree.demo"), {"nodeId"}) = "x"; }, false,
       "requirement context non-requirement sources must not declare nodeId or sourceRole"},
      {"requirement source without node id",
       [](json::Value& v) { sourceEntry(v, "demo.checkout").AsObject().erase("nodeId"); }, false,
       "requirement context source nodeId must be stable rule identifier text"},
      {"requirement source with another role",
       [](json::Value& v) { member(sourceEntry(v, "demo.checkout"), {"sourceRole"}) = "overview"; }, false,
       "requirement context source sourceRole must be one of requirements"},
      {"two spec tree sources",
       [](json::Value& v) {
         member(v, {"sources"}).AsList().push_back(source("spec_tree", "specs/t2.json", "spec_tree:other", kDigestA));
       },
       true, "requirement context source inventory does not match projections"},
      {"binding without its source",
       [](json::Value& v) {
         auto& list = member(v, {"sources"}).AsList();
         std::erase_if(list,
                       [](const json::Value& s) { return s.AsObject().at("kind").AsString() == "proof_binding"; });
       },
       true, "requirement context source inventory does not match requirement projections"},
      {"tree naming a second source",
       [](json::Value& v) {
         json::Value& refs = member(v, {"projections", "specTree", "nodes", "0", "sourceRefs"});
         json::Value extra = refs.AsList()[0];
         extra.AsObject()["sourceRefId"] = "ref.other";
         extra.AsObject()["sourceId"] = "demo.other";
         refs.AsList().push_back(extra);
       },
       true, "requirement context specification tree requirement refs do not match requirement projections"},
      {"requirement source on another node",
       [](json::Value& v) { member(sourceEntry(v, "demo.checkout"), {"nodeId"}) = "cap.other"; }, true,
       "requirement context requirement source node does not match the specification tree"},
      {"null project origin", [](json::Value& v) { member(v, {"projectOrigin"}) = nullptr; }, false,
       "project context identity or expectedDigestCoverage is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value snapshot = catalogSnapshot(true, false, "none");
    c.mutate(snapshot);
    if (c.reidentify) snapshot = withIdentity(std::move(snapshot));
    const std::string got = errors::MessageOf([&] { AdmitSnapshot(snapshot); });
    if (c.prefix) {
      EXPECT_EQ(got.substr(0, c.message.size()), c.message) << got;
      EXPECT_GT(got.size(), c.message.size());
    } else {
      EXPECT_EQ(got, c.message);
    }
  }
}

TEST(AdmitSnapshot, AcceptsEquivalentSpellings) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
  };
  const std::vector<Case> cases = {
      {"sources in another order",
       [](json::Value& v) {
         auto& list = member(v, {"sources"}).AsList();
         std::reverse(list.begin(), list.end());
       }},
      {"null expected digest and null node id on a tree source",
       [](json::Value& v) {
         member(sourceEntry(v, "spec_tree:tree.demo"), {"expectedDigest"}) = nullptr;
         member(sourceEntry(v, "spec_tree:tree.demo"), {"nodeId"}) = nullptr;
         member(sourceEntry(v, "spec_tree:tree.demo"), {"sourceRole"}) = nullptr;
       }},
  };
  const json::Value canonical = catalogSnapshot(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value snapshot = canonical;
    c.mutate(snapshot);
    EXPECT_EQ(text(SnapshotValue(AdmitSnapshot(snapshot))), text(canonical));
  }
}

// A snapshot padded (through a tree annotation) to exactly `bytes` bytes of
// pretty canonical JSON.
json::Value snapshotOfSize(size_t bytes) {
  auto padded = [](size_t length) {
    json::Value v = catalogSnapshot();
    member(v, {"projections", "specTree", "callerAnnotations"}) = json::List{json::Value(std::string(length, 'x'))};
    return withIdentity(std::move(v));
  };
  const size_t base = stablejson::Marshal(padded(1000)).size();
  json::Value v = padded(1000 + bytes - base);
  EXPECT_EQ(stablejson::Marshal(v).size(), bytes);
  return v;
}

TEST(AdmitSnapshot, BoundsTheSnapshotSize) {
  EXPECT_EQ(errors::MessageOf([] { AdmitSnapshot(snapshotOfSize(maxSnapshotBytes)); }), "");
  EXPECT_EQ(errors::MessageOf([] { AdmitSnapshot(snapshotOfSize(maxSnapshotBytes + 1)); }),
            "requirement context snapshot exceeds byte limit");
}

// ---------------------------------------------------------------------------
// Project-origin snapshots

adoptionmaterialization::Project project() { return adoptionmaterialization::AdmitProject(fixture("project.json")); }

std::string manifestDigest(const adoptionmaterialization::Project& p) {
  return digest::SHA256BytesRef(stablejson::Marshal(p.Manifest().JSONValue()));
}

// Returns the snapshotId of a project-origin snapshot, computed here.
std::string projectIdentityOf(const json::Value& snapshot) {
  json::List sources;
  for (const json::Value& s : snapshot.AsObject().at("sources").AsList()) {
    json::Object o = s.AsObject();
    if (!o.contains("expectedDigest")) o["expectedDigest"] = "";
    sources.push_back(std::move(o));
  }
  const json::Object& o = snapshot.AsObject();
  return digest::StableJSONSHA256Ref(json::Object{{"catalogId", o.at("catalogId")},
                                                  {"projectOrigin", o.at("projectOrigin")},
                                                  {"projections", o.at("projections")},
                                                  {"schemaVersion", json::Value::Number("4")},
                                                  {"sources", std::move(sources)}});
}

TEST(FromProject, DerivesTheProjectSnapshotAndAdmitsItBack) {
  const adoptionmaterialization::Project p = project();
  const Snapshot s = FromProject(p, manifestDigest(p));
  EXPECT_TRUE(s.IsProjectOrigin());
  ASSERT_NE(s.ProjectManifest(), nullptr);
  EXPECT_EQ(s.ProjectManifest()->ProjectID, s.CatalogID);
  ASSERT_NE(s.ProjectInventory(), nullptr);
  EXPECT_EQ(s.ExpectedDigestCoverage, "partial");
  EXPECT_EQ(s.Tree.TreeID, "project.collection");
  ASSERT_EQ(s.Tree.Nodes.size(), 1u);
  EXPECT_EQ(s.Tree.Nodes[0].Label, s.CatalogID);
  EXPECT_FALSE(s.Coverage.has_value());
  ASSERT_TRUE(s.ProofBinding.has_value());
  std::vector<std::string> kinds;
  for (const Source& src : s.Sources) kinds.push_back(src.Kind);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"project_manifest", "proof_binding", "requirement_source", "test_inventory"}));
  EXPECT_EQ(s.Sources[0].ExpectedDigest, "");
  EXPECT_EQ(s.Sources[0].Path, "tessal/project.v1.json");
  EXPECT_EQ(s.Sources[2].NodeID, "project.root");

  const json::Value written = SnapshotValue(s);
  EXPECT_EQ(projectIdentityOf(written), s.SnapshotID);
  EXPECT_EQ(errors::MessageOf([&] { SnapshotShape().Check(roundTrip(written), "context"); }), "");
  json::Value mixed = written;
  member(mixed, {"expectedDigestCoverage"}) = "all";
  EXPECT_NE(errors::MessageOf([&] { SnapshotShape().Check(roundTrip(mixed), "context"); }), "");
  for (const json::Value& again : {written, roundTrip(written)}) {
    const Snapshot back = AdmitSnapshot(again);
    EXPECT_EQ(back.SnapshotID, s.SnapshotID);
    EXPECT_EQ(text(SnapshotValue(back)), text(written));
  }
  EXPECT_EQ(errors::MessageOf([&] { FromProject(p, "abc"); }),
            "project context manifest currentDigest must be a sha256 digest reference");
  EXPECT_EQ(errors::MessageOf([&] { FromProject(adoptionmaterialization::Project{}, manifestDigest(p)); }),
            "materialized project is unavailable");
}

TEST(AdmitSnapshot, RefusesProjectViolationsWithTheirMessages) {
  const adoptionmaterialization::Project p = project();
  const json::Value good = SnapshotValue(FromProject(p, manifestDigest(p)));
  auto kindEntry = [](json::Value& v, std::string_view kind) -> json::Value& {
    for (json::Value& s : v.AsObject()["sources"].AsList()) {
      if (s.AsObject().at("kind").AsString() == kind) return s;
    }
    throw errors::Error("no such source");
  };
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
    bool reidentify;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown member", [](json::Value& v) { member(v, {"zeta"}) = 1; }, false,
       "project context has unsupported field(s): zeta"},
      {"coverage all", [](json::Value& v) { member(v, {"expectedDigestCoverage"}) = "all"; }, false,
       "project context identity or expectedDigestCoverage is invalid"},
      {"coverage none", [](json::Value& v) { member(v, {"expectedDigestCoverage"}) = "none"; }, false,
       "project context identity or expectedDigestCoverage is invalid"},
      {"catalog id not a rule id", [](json::Value& v) { member(v, {"catalogId"}) = "a b"; }, false,
       "project context catalogId must be stable rule identifier text"},
      {"other non-claims", [](json::Value& v) { member(v, {"nonClaims"}) = json::List{}; }, false,
       "requirement context nonClaims must equal the command-owned boundary"},
      {"origin null", [](json::Value& v) { member(v, {"projectOrigin"}) = nullptr; }, false,
       "project context origin must be an object"},
      {"origin a list", [](json::Value& v) { member(v, {"projectOrigin"}) = json::List{}; }, false,
       "project context origin must be an object"},
      {"unknown origin member",
       [](json::Value& v) {
         member(v, {"projectOrigin", "extra"}) = 1;
       },
       false, "project context origin has unsupported field(s): extra"},
      {"projections a list", [](json::Value& v) { member(v, {"projections"}) = json::List{}; }, false,
       "project context projections must be an object"},
      {"coverage projection",
       [](json::Value& v) {
         member(v, {"projections", "coverage"}) = json::Object{};
       },
       false, "project context projections has unsupported field(s): coverage"},
      {"no manifest source",
       [](json::Value& v) {
         std::erase_if(member(v, {"sources"}).AsList(),
                       [](const json::Value& s) { return s.AsObject().at("kind").AsString() == "project_manifest"; });
       },
       false, "project context manifest currentDigest must be a sha256 digest reference"},
      {"two manifest sources",
       [&](json::Value& v) {
         json::Value second = kindEntry(v, "project_manifest");
         second.AsObject()["path"] = "tessal/other.json";
         second.AsObject()["sourceRef"] = "other.project";
         member(v, {"sources"}).AsList().push_back(std::move(second));
       },
       false, "project context requires one physical manifest"},
      {"spec tree refused",
       [](json::Value& v) {
         member(v, {"projections", "specTree", "schemaVersion"}) = 1;
       },
       false, "project context spec tree is invalid"},
      {"snapshot id one character off",
       [](json::Value& v) {
         std::string& id = member(v, {"snapshotId"}).AsString();
         id.back() = id.back() == '0' ? '1' : '0';
       },
       false, "project context identity does not match admitted content"},
      {"snapshot id not text", [](json::Value& v) { member(v, {"snapshotId"}) = 1; }, false,
       "project context identity does not match admitted content"},
      {"other tree label",
       [](json::Value& v) {
         member(v, {"projections", "specTree", "nodes", "0", "label"}) = "X";
       },
       true, "project context spec tree must equal the derived collection"},
      {"other route digest",
       [&](json::Value& v) {
         member(kindEntry(v, "test_inventory"), {"currentDigest"}) = kDigestA;
         member(kindEntry(v, "test_inventory"), {"expectedDigest"}) = kDigestA;
       },
       true, "project context physical sources must equal the manifest route partition"},
      {"other catalog id", [](json::Value& v) { member(v, {"catalogId"}) = "other.project"; }, true,
       "project context catalogId must equal the project identity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value snapshot = good;
    c.mutate(snapshot);
    if (c.reidentify) snapshot.AsObject()["snapshotId"] = projectIdentityOf(snapshot);
    EXPECT_EQ(errors::MessageOf([&] { AdmitSnapshot(snapshot); }), c.message);
  }
  // Sources in another order, with the id over the sorted list, come back sorted.
  json::Value reordered = good;
  std::reverse(member(reordered, {"sources"}).AsList().begin(), member(reordered, {"sources"}).AsList().end());
  EXPECT_EQ(text(SnapshotValue(AdmitSnapshot(reordered))), text(good));
}

}  // namespace
}  // namespace corvane::requirementcontext
