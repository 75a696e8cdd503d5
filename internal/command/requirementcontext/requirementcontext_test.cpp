/*
 * Exercises snapshot admission, project derivation, composing from files and slicing, mostly by
 * building a valid JSON value, changing one thing and comparing the exact message or bytes that
 * come back. Catalog snapshots are put together from fixture files by catalogSnapshot, and their
 * ids are recomputed here by identityOf and projectIdentityOf rather than by the code under test.
 * A change to the content must therefore be followed by withIdentity whenever the check being
 * tested runs after the id comparison. The compose tests work in a fresh temporary directory, and
 * the slice tests share one admitted two-source snapshot that they only read. Messages are
 * compared through MessageOf, where an empty string means that nothing was thrown.
 */
#include "internal/command/requirementcontext/requirementcontext.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "internal/command/requirementcontext/internal.h"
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

// A file that cannot be opened gives an empty string and no error, so a misspelled fixture name
// shows up later as a decoding failure. Binary mode keeps the bytes as they lie on disk, which the
// digest comparisons need.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The environment variable takes precedence over the directory compiled in, so the tests can run
// from a moved source tree.
json::Value fixture(const std::string& name) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  std::string dir = root ? root : CORVANE_SOURCE_DIR;
  return decode(readFile(dir + "/internal/command/requirementcontext/testdata/" + name));
}

// These are well-formed digest references, 64 lowercase hex digits after the prefix, for files
// that do not exist. Admission works on the JSON alone and opens nothing, so the inventory entries
// can carry any digest of the right form.
const std::string kDigestA = "sha256:" + std::string(64, 'a');
const std::string kDigestB = "sha256:" + std::string(64, 'b');
const std::string kDigestC = "sha256:" + std::string(64, 'c');
const std::string kDigestD = "sha256:" + std::string(64, 'd');

// The canonical forms the owners give, which the snapshot's identity covers.
json::Value canonicalTree(const json::Value& raw) {
  // The exit code is not looked at, so callers have to pass a tree that admits; the same holds for
  // the two helpers below.
  return requirementspectree::TreeValue(requirementspectree::Evaluate(raw).Tree);
}
json::Value canonicalSource(const json::Value& raw) {
  return requirementsourceadmission::SourceValue(requirementsourceadmission::Evaluate(raw).Source);
}
json::Value canonicalBinding(const json::Value& raw) {
  return requirementbinding::InputValue(requirementbinding::Build(raw).Input);
}

// Builds one inventory entry of a catalog snapshot. An empty expected digest or node leaves the
// member out instead of writing an empty string, and a node brings the requirements role with it,
// because a requirement source needs both and other kinds may have neither.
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
      // Members that are absent or null are left out of the hashed entry, so a null nodeId and a
      // missing one give the same id.
      if (const json::Value* v = s.Find(key); v && !v->IsNull()) o[key] = *v;
    }
    const json::Value* expected = s.Find("expectedDigest");
    // Unlike the other members, expectedDigest is written even when it is absent. An entry without
    // an expectation is hashed with an empty string there, and leaving the member out would give a
    // different id.
    o["expectedDigest"] = expected && !expected->IsNull() ? *expected : json::Value("");
    sources.push_back(std::move(o));
  }
  // The hash is taken over entries in sourceRef order, so the order in which a snapshot lists its
  // sources does not change its id.
  std::sort(sources.begin(), sources.end(), [](const json::Value& a, const json::Value& b) {
    return a.AsObject().at("sourceRef").AsString() < b.AsObject().at("sourceRef").AsString();
  });
  // The projections are hashed as they stand, so they must already be in canonical form. The
  // schema version, the digest coverage and the non-claims are not part of a catalog snapshot's
  // id, whereas projectIdentityOf does include the schema version.
  return digest::StableJSONSHA256Ref(json::Object{{"catalogId", snapshot.AsObject().at("catalogId")},
                                                  {"projections", snapshot.AsObject().at("projections")},
                                                  {"sources", std::move(sources)}});
}

// Sets the snapshot's id to the one its content gives.
json::Value withIdentity(json::Value snapshot) {
  // The id is not one of the members it covers, so a stale or empty one in the input has no
  // influence on the result.
  snapshot.AsObject()["snapshotId"] = identityOf(snapshot);
  return snapshot;
}

// A catalog snapshot over the tree and source fixtures, optionally with the
// binding and the coverage output.
json::Value catalogSnapshot(bool binding = false, bool coverage = false, std::string coverageState = "none") {
  // Canonical projections are used so that the id computed at the end is the one admission arrives
  // at, and so that the admitted snapshot can be written back to the same text.
  json::Object projections{{"specTree", canonicalTree(fixture("tree.json"))},
                           {"requirementSources", json::List{canonicalSource(fixture("source.json"))}}};
  // Decides which entries state an expected digest. With "partial" the tree entry has one and the
  // requirement entry does not; with "all" both do. The binding and coverage entries state none,
  // so "all" is true of the content only when neither is asked for.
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
    // The coverage fixture is passed through its owner's admission so that the projection holds
    // the admitted record, not the file's own spelling.
    projections["coverage"] = requirementcoverageview::AdmitOutput(fixture("coverage.json"));
    sources.push_back(source("coverage", "proof/coverage.json", "coverage:demo.view", kDigestD));
  }
  // Puts the entries in the order admission returns them: coverage:demo.view, demo.checkout,
  // proof_binding:demo.bindings, spec_tree:tree.demo. Without this the text comparison in the
  // round-trip test would fail although the id would match.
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
  // Fills in the empty snapshotId set above, once everything it covers is in place.
  return withIdentity(std::move(snapshot));
}

// Gives the value a caller would have after reading the written snapshot from a file, where
// numbers arrive as text instead of as integers made in memory.
json::Value roundTrip(const json::Value& raw) { return decode(stablejson::Marshal(raw)); }

// The canonical text of a value, for readable comparisons.
std::string text(const json::Value& value) { return stablejson::Marshal(value); }

// Covers the shapes a catalog snapshot can take: with and without the binding and the coverage
// record, and with each of the three digest coverage states. For each, admitting, writing and
// admitting again must settle on one id and one text.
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
    // Reading it streams the identity of the same parts instead of building them.
    Snapshot read = AdmitSnapshotToRead(c.snapshot);
    EXPECT_TRUE(read.Projections.IsNull());
    // A snapshot admitted for reading has null projections, so the full ones are lent to it before
    // both are written out. Equal text then shows that all the other members agree.
    read.Projections = first.Projections;
    EXPECT_EQ(text(SnapshotValue(read)), text(SnapshotValue(first)));
    const json::Value written = SnapshotValue(first);
    // Holds because catalogSnapshot already builds canonical projections and sorted sources; a
    // fixture in another spelling would admit but come back as different text.
    EXPECT_EQ(text(written), text(c.snapshot));
    // In memory and through the canonical bytes.
    for (const json::Value& again : {written, roundTrip(written)}) {
      const Snapshot second = AdmitSnapshot(again);
      EXPECT_EQ(second.SnapshotID, first.SnapshotID);
      EXPECT_EQ(text(SnapshotValue(second)), text(written));
    }
    // The shape is checked on the decoded form because that is what an input embedding a snapshot
    // would hold.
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
  // The indexes follow sourceRef order: coverage, demo.checkout, proof_binding, then spec_tree at
  // index 3.
  EXPECT_EQ(s.Sources[0].SourceRef, "coverage:demo.view");
  EXPECT_EQ(s.Sources[1].SourceRef, "demo.checkout");
  EXPECT_EQ(s.Sources[1].NodeID, "cap.checkout");
  EXPECT_EQ(s.Sources[1].SourceRole, "requirements");
  // With "partial" the tree entry is the one of the four that states an expected digest.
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

// Walks down from a value one step at a time and returns a reference, so that a test can overwrite
// a nested member in one line. In a list the step is read as a decimal index with no range check;
// in an object a last step that names no member adds it, which is how the unsupported-field cases
// put in their extra members.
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
  // Entries are found by reference because their index shifts with the optional binding and
  // coverage entries. The reference returned points into the snapshot and lasts as long as its
  // sources list is not changed.
  for (json::Value& s : snapshot.AsObject()["sources"].AsList()) {
    if (s.AsObject().at("sourceRef").AsString() == ref) return s;
  }
  // Reached when a case names an entry the base snapshot lacks, which makes a mistake in the test
  // itself stand out instead of adding a member somewhere else.
  throw errors::Error("no such source");
}

// Each case changes a valid snapshot in one place and expects one exact message. Because a changed
// snapshot usually breaks more than one rule, the expected texts also pin the order of the checks:
// one that is reported while the id is stale must run before the id comparison.
TEST(AdmitSnapshot, RefusesEachViolationWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
    // False for violations that are found before the id is compared, and for those where the stale
    // id is itself the expected refusal. True for rules that relate the projections to the
    // inventory: with the old id such a case would be refused for its id and never get to the
    // rule.
    bool reidentify;  // give the mutated content its own correct id
    std::string message;
    // Set where the message goes on with the text of an underlying error; then the start is
    // compared and something must follow it.
    bool prefix = false;
  };
  // The cases run roughly in the order of the checks: the record's own members, the id, the
  // projections, the inventory entries, and last the links between inventory and projections.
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
         // The label belongs to the hashed tree, so a change to it that is otherwise valid is
         // caught by the id alone.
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
         // The same document twice breaks both uniqueness rules, on source ids and on requirement
         // ids; the message shows that the source ids are compared first.
         list.AsList().push_back(list.AsList()[0]);
       },
       false, "requirement context requirement source ids must be unique"},
      {"null proof binding",
       [](json::Value& v) {
         // A null projection is not the same as a missing one here. In a compose catalog, by
         // contrast, a null binding entry counts as none.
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
         // The index in the message is the entry's place in the list as given, not its place after
         // sorting.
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
         // Wrong in two ways, uppercase and too short; the message for a reference that has the
         // prefix differs from the one for a value without it, as the expected digest case below
         // shows.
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
         // A kind that project-origin snapshots do use, which shows that the catalog variant has
         // its own list of allowed kinds.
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
         // The new entry has its own path and reference, so it passes the uniqueness rules and is
         // refused for being a second tree entry beside a single tree projection. It may go at the
         // end because identityOf sorts before hashing.
         member(v, {"sources"}).AsList().push_back(source("spec_tree", "specs/t2.json", "spec_tree:other", kDigestA));
       },
       true, "requirement context source inventory does not match projections"},
      {"binding without its source",
       [](json::Value& v) {
         // The binding projection stays while its inventory entry is removed, so the two sides no
         // longer agree on which files were read.
         auto& list = member(v, {"sources"}).AsList();
         json::erase_if(list,
                        [](const json::Value& s) { return s.AsObject().at("kind").AsString() == "proof_binding"; });
       },
       true, "requirement context source inventory does not match requirement projections"},
      {"tree naming a second source",
       [](json::Value& v) {
         // The second reference is a copy of the first with its own ids, so the tree itself is
         // still valid; what is wrong is that demo.other has no requirement source among the
         // projections.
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
    // Each case starts from its own copy with a binding, without coverage and with no expected
    // digests. The last case adds a null projectOrigin to it: the mere presence of that member
    // selects the project variant, which then refuses the "none" coverage with its own message.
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
    // Reading without the canonical projections refuses with the same message,
    // and so does checking a document given up (its sources moved in).
    EXPECT_EQ(errors::MessageOf([&] { AdmitSnapshotToRead(snapshot); }), got);
    EXPECT_EQ(errors::MessageOf([&] { AdmitSnapshotToCheck(snapshot); }), got);
    // This variant consumes its argument, so it gets a copy and the snapshot remains usable for
    // the trace and later checks.
    EXPECT_EQ(errors::MessageOf([&] { AdmitOwnedSnapshotToCheck(json::Value(snapshot)); }), got);
  }
}

// The coverage record is checked where the input holds it by a snapshot that
// is only checked or sliced, and as a copy by one that keeps it: each refusal
// of the record, and of its link to the source it covers, is the same.
TEST(AdmitSnapshot, RefusesACoverageRecordAlikeWhereverItIsRead) {
  auto nonClaims = [](json::Value& v) -> json::List& {
    return member(v, {"projections", "coverage", "nonClaims"}).AsList();
  };
  // The text must be in the list. If it were not, find_if would return the end iterator and
  // erasing that is undefined, so these cases depend on the exact wording in the coverage fixture.
  auto dropText = [](json::List& list, std::string_view text) {
    list.erase(
        std::find_if(list.begin(), list.end(), [&](const json::Value& item) { return item.AsString() == text; }));
  };
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
    std::string message;
  };
  // The first case changes nothing and must be accepted, which shows that the other messages come
  // from the change made and not from the fixture. Swapping the first two non-claims breaks the
  // order, and inserting the first one again puts two equal texts side by side.
  const std::vector<Case> cases = {
      {"as built", [](json::Value&) {}, ""},
      {"non-claims out of order", [&](json::Value& v) { std::swap(nonClaims(v)[0], nonClaims(v)[1]); },
       "requirement context coverage projection is invalid: requirement coverage output nonClaims must be sorted and "
       "unique"},
      {"non-claim repeated", [&](json::Value& v) { nonClaims(v).insert(nonClaims(v).begin(), nonClaims(v)[0]); },
       "requirement context coverage projection is invalid: requirement coverage output nonClaims must be sorted and "
       "unique"},
      {"command-owned non-claim dropped",
       [&](json::Value& v) { dropText(nonClaims(v), "Requirement coverage views are rendered lookup products only."); },
       "requirement context coverage projection is invalid: requirement coverage output nonClaims must retain "
       "command-owned boundary \"Requirement coverage views are rendered lookup products only.\""},
      {"source non-claim dropped", [&](json::Value& v) { dropText(nonClaims(v), "Refunds are not covered."); },
       "requirement coverage dropped an admitted source non-claim"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value snapshot = catalogSnapshot(true, true);
    c.mutate(snapshot);
    // The record is part of the hashed projections, so the id is recomputed to keep the id
    // comparison from being the reason for a refusal.
    snapshot = withIdentity(std::move(snapshot));
    EXPECT_EQ(errors::MessageOf([&] { AdmitSnapshot(snapshot); }), c.message);
    EXPECT_EQ(errors::MessageOf([&] { AdmitSnapshotToRead(snapshot); }), c.message);
    EXPECT_EQ(errors::MessageOf([&] { AdmitSnapshotToCheck(snapshot); }), c.message);
    EXPECT_EQ(errors::MessageOf([&] { AdmitOwnedSnapshotToCheck(json::Value(snapshot)); }), c.message);
  }
}

TEST(AdmitSnapshot, SourceLinkFindsTheSourceNonClaimsInAListInAnyOrder) {
  // A record read on its own may hold its non-claims out of order: they are
  // looked up alike, and a dropped one is refused alike.
  const requirementsourceadmission::Result admitted = requirementsourceadmission::Evaluate(fixture("source.json"));
  ASSERT_EQ(admitted.ExitCode, 0);
  // Runs the four combinations of order and content. The trace shows the two flags as digits, so
  // "01" means in order with the non-claim dropped.
  for (const bool reversed : {false, true}) {
    for (const bool dropped : {false, true}) {
      SCOPED_TRACE(std::to_string(reversed) + std::to_string(dropped));
      // The record is admitted while its list is still in order, and changed afterwards; out of
      // order, the record would be refused by its own admission before the link to the source
      // could be tested.
      json::Value record = requirementcoverageview::AdmitOutput(fixture("coverage.json"));
      json::List& list = record.AsObject()["nonClaims"].AsList();
      if (dropped) {
        list.erase(std::find_if(list.begin(), list.end(),
                                [](const json::Value& v) { return v.AsString() == "Refunds are not covered."; }));
      }
      if (reversed) std::reverse(list.begin(), list.end());
      EXPECT_EQ(errors::MessageOf([&] { requirementcoverageview::AdmitSourceLink(record, admitted.Source); }),
                dropped ? "requirement coverage dropped an admitted source non-claim" : "");
    }
  }
}

// Three source fixtures are compared at the level of text and of hash.
TEST(AdmitSnapshot, SourceDocumentsReferringToTheirSourceHashAsTheirCopies) {
  // The identity hashes each source's document with its texts referring to
  // the admitted source: its bytes, and so the snapshot id, are those of the
  // document that copies them.
  for (const char* name : {"source.json", "superseded-source.json", "guide-source.json"}) {
    SCOPED_TRACE(name);
    const requirementsourceadmission::Result admitted = requirementsourceadmission::Evaluate(fixture(name));
    ASSERT_EQ(admitted.ExitCode, 0);
    const json::Value copied = requirementsourceadmission::SourceDocumentValue(admitted.Source);
    // The referring value borrows its texts from the admitted source, so the source has to outlive
    // it; here both live to the end of the loop body.
    const json::Value referring = requirementsourceadmission::SourceDocumentValueReferring(admitted.Source);
    EXPECT_EQ(text(referring), text(copied));
    EXPECT_EQ(digest::StableJSONSHA256Ref(referring), digest::StableJSONSHA256Ref(copied));
  }
  const json::Value snapshot = catalogSnapshot(true, true);
  // Compares an id that admission computes with one that identityOf computed from plain copied
  // values, for a snapshot with all four projections.
  EXPECT_EQ(AdmitSnapshotToRead(snapshot).SnapshotID, snapshot.AsObject().at("snapshotId").AsString());
}

TEST(AdmitSnapshot, CheckedCoverageTakenFromTheInputIsTheAdmittedCopy) {
  // A record built in memory may hold integers where a decoded one holds
  // number text: the copy writes and decodes them, the taken record turns them
  // into their text.
  json::Value record = requirementcoverageview::AdmitOutput(fixture("coverage.json"));
  // Replaces the count by an integer made in memory, equal in value to the list's length, so the
  // record remains correct and differs only in how the number is held.
  record.AsObject()["requirementCoverageCount"] =
      json::Value(static_cast<int64_t>(record.AsObject().at("requirementCoverage").AsList().size()));
  requirementcoverageview::CheckOutput(record);
  const json::Value copy = requirementcoverageview::AdmitOutput(record);
  const json::Value taken = requirementcoverageview::TakeCheckedOutput(json::Value(record));
  // The copy is written and decoded while the taken record is changed in place; equal text means
  // that a caller cannot tell which way was used.
  EXPECT_EQ(text(taken), text(copy));
  // The count must have become number text, which equal output alone would not show, since an
  // integer and its text are written alike.
  EXPECT_TRUE(taken.AsObject().at("requirementCoverageCount").IsNumber());
  // A snapshot only checked keeps no record; its id is the kept one's.
  const json::Value snapshot = catalogSnapshot(true, true);
  const Snapshot kept = AdmitSnapshot(snapshot);
  const Snapshot checked = AdmitSnapshotToCheck(snapshot);
  ASSERT_TRUE(kept.Coverage);
  EXPECT_FALSE(checked.Coverage);
  // The id still covers the coverage record even though the checked snapshot does not hold it.
  EXPECT_EQ(checked.SnapshotID, kept.SnapshotID);
}

TEST(AdmitSnapshot, CheckedBindingsLeaveTheirClassesInTheInput) {
  // A snapshot only checked keeps the bindings without their classes; they
  // are hashed where the input holds them, in the order admission sorts
  // them, so the id is the kept one's and a changed class is refused alike.
  json::Value snapshot = catalogSnapshot(true, false);
  json::List& bindings = member(snapshot, {"projections", "proofBinding", "bindings"}).AsList();
  ASSERT_FALSE(bindings.empty());
  json::List& classes = bindings[0].AsObject()["environmentClasses"].AsList();
  // The new class is put in front, where it sorts, so the list is in canonical order when
  // withIdentity hashes it. Hashing an unsorted list would give an id that admission does not
  // arrive at.
  classes.insert(classes.begin(), json::Value("aaa.extra"));
  snapshot = withIdentity(std::move(snapshot));
  // The same classes out of order: the canonical text, and so the id, stays.
  json::List& unsorted = member(snapshot, {"projections", "proofBinding", "bindings"})
                             .AsList()[0]
                             .AsObject()["environmentClasses"]
                             .AsList();
  // Moves the first class to the end: a list of aaa.extra and one more class becomes that class
  // followed by aaa.extra. The id is deliberately not recomputed, because it has to remain valid
  // for the reordered list.
  std::rotate(unsorted.begin(), unsorted.begin() + 1, unsorted.end());
  const Snapshot kept = AdmitSnapshot(snapshot);
  const Snapshot checked = AdmitSnapshotToCheck(snapshot);
  EXPECT_EQ(checked.SnapshotID, kept.SnapshotID);
  ASSERT_TRUE(checked.ProofBinding && kept.ProofBinding);
  ASSERT_EQ(checked.ProofBinding->Bindings.size(), kept.ProofBinding->Bindings.size());
  for (size_t i = 0; i < kept.ProofBinding->Bindings.size(); ++i) {
    const requirementbinding::Binding& a = checked.ProofBinding->Bindings[i];
    const requirementbinding::Binding& b = kept.ProofBinding->Bindings[i];
    EXPECT_TRUE(a.EnvironmentClasses.empty());
    EXPECT_FALSE(b.EnvironmentClasses.empty());
    // Compares all the members listed here and leaves out the environment classes, the one part in
    // which the two admissions are meant to differ.
    EXPECT_EQ(std::tie(a.RequirementID, a.ScenarioID, a.WitnessID, a.WitnessKind, a.WitnessPath, a.CommandIDs),
              std::tie(b.RequirementID, b.ScenarioID, b.WitnessID, b.WitnessKind, b.WitnessPath, b.CommandIDs));
  }
  // The classes of the witness commands are kept in both, so a caller that only checks can still
  // read them there.
  EXPECT_EQ(checked.ProofBinding->WitnessCommands.front().EnvironmentClasses,
            kept.ProofBinding->WitnessCommands.front().EnvironmentClasses);
  // After the rotation the last class is aaa.extra, so this changes one class name and leaves the
  // number of classes alone. The id is not recomputed, and both admissions must notice the change
  // even though one of them does not store the classes.
  member(snapshot, {"projections", "proofBinding", "bindings"})
      .AsList()[0]
      .AsObject()["environmentClasses"]
      .AsList()
      .back() = json::Value("aaa.other");
  const std::string refused = errors::MessageOf([&] { AdmitSnapshot(snapshot); });
  EXPECT_EQ(refused, "requirement context snapshotId does not match admitted content");
  EXPECT_EQ(errors::MessageOf([&] { AdmitSnapshotToCheck(snapshot); }), refused);
}

TEST(AdmitSnapshot, AcceptsEquivalentSpellings) {
  struct Case {
    const char* name;
    std::function<void(json::Value&)> mutate;
  };
  // These inputs keep the id of the canonical snapshot, so being accepted at all shows that the id
  // ignores the spelling. A null member counts as absent in an inventory entry, although a null
  // projection is refused.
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
    // Writing the admitted snapshot gives the canonical text back, so the spelling of the input
    // leaves no trace.
    EXPECT_EQ(text(SnapshotValue(AdmitSnapshot(snapshot))), text(canonical));
  }
}

// A snapshot padded (through a tree annotation) to exactly `bytes` bytes of
// pretty canonical JSON.
json::Value snapshotOfSize(size_t bytes) {
  // Builds a snapshot whose tree carries one annotation of the given length. The text is plain x
  // characters that need no escaping, so one more character means one more byte, and the
  // recomputed id has the same length each time.
  auto padded = [](size_t length) {
    json::Value v = catalogSnapshot();
    member(v, {"projections", "specTree", "callerAnnotations"}) = json::List{json::Value(std::string(length, 'x'))};
    return withIdentity(std::move(v));
  };
  const size_t base = stablejson::Marshal(padded(1000)).size();
  // The size with 1000 characters is measured first and the difference added. If that size were
  // 5000, asking for 8388608 bytes would give an annotation of 8384608 characters. The sum is
  // unsigned, so the requested size must not be more than 1000 bytes below the measured one.
  json::Value v = padded(1000 + bytes - base);
  EXPECT_EQ(stablejson::Marshal(v).size(), bytes);
  return v;
}

TEST(AdmitSnapshot, BoundsTheSnapshotSize) {
  // The owned variant is left out because it takes its argument by rvalue reference and so has
  // another function type than these three.
  for (auto admitted : {&AdmitSnapshot, &AdmitSnapshotToRead, &AdmitSnapshotToCheck}) {
    // The limit is inclusive: 8388608 bytes are accepted and 8388609 are refused.
    EXPECT_EQ(errors::MessageOf([&] { admitted(snapshotOfSize(maxSnapshotBytes)); }), "");
    EXPECT_EQ(errors::MessageOf([&] { admitted(snapshotOfSize(maxSnapshotBytes + 1)); }),
              "requirement context snapshot exceeds byte limit");
  }
}

// Returns the value inside `depth` one-element lists, and the text of those
// lists before and after the value's own text.
std::tuple<json::Value, std::string, std::string> nestedInLists(json::Value v, int depth) {
  // With a depth of 2 the loop first sets the prefix to the inner bracket indented by two spaces
  // and then puts the outer bracket in front of it. The result is an outer bracket at column 0, an
  // inner one at column 2 and four spaces before the value, and the suffix closes them in reverse
  // with a final line feed.
  std::string prefix, suffix;
  for (int k = 0; k < depth; ++k) {  // from the innermost list out
    v = json::List{v};
    prefix = std::string(2 * (depth - 1 - k), ' ') + "[\n" + prefix;
    suffix += "\n" + std::string(2 * (depth - 1 - k), ' ') + "]";
  }
  return {std::move(v), prefix + std::string(2 * depth, ' '), suffix + "\n"};
}

TEST(AdmitSnapshot, RequirementIDsAreUniqueAcrossSources) {
  // Each source's ids, in any order, against those of the sources before it.
  requirementIDSet ids;
  // The ids are out of order and the sources interleave in sorted order, so a set that only
  // compared neighbours or appended each source would fail here. An empty source is accepted and
  // adds nothing.
  EXPECT_TRUE(ids.addSource({"REQ-M", "REQ-C", "REQ-T"}));
  EXPECT_TRUE(ids.addSource({}));
  EXPECT_TRUE(ids.addSource({"REQ-Z", "REQ-A", "REQ-N"}));
  for (const std::vector<std::string>& clash :
       std::vector<std::vector<std::string>>{{"REQ-A"}, {"REQ-Z"}, {"REQ-0", "REQ-T"}, {"REQ-ZZ", "REQ-N", "REQ-B"}}) {
    // Each list holds at least one id that is already taken, at the front, at the end or in the
    // middle, next to new ones in the longer lists.
    EXPECT_FALSE(ids.addSource(clash)) << clash.front();
  }
  // REQ-B and REQ-0 were both in lists refused above. That they are accepted now shows that a
  // refused source leaves none of its ids behind.
  EXPECT_TRUE(ids.addSource({"REQ-B", "REQ-0"}));
  for (const char* id : {"REQ-0", "REQ-A", "REQ-B", "REQ-C", "REQ-M", "REQ-N", "REQ-T", "REQ-Z"}) {
    EXPECT_TRUE(ids.contains(id)) << id;
  }
  // Near misses: the empty id, a prefix of all ids, one that would sort between two stored ids,
  // one from a refused list, and one that extends a stored id by a character.
  for (const char* id : {"", "REQ", "REQ-D", "REQ-ZZ", "REQ-Z0"}) EXPECT_FALSE(ids.contains(id)) << id;

  // A snapshot whose two sources share an id is refused.
  json::Value v = catalogSnapshot();
  json::List& sources = member(v, {"projections", "requirementSources"}).AsList();
  // The copy has a new source id and the same requirement ids, so it passes the source id rule and
  // fails the one on requirement ids. Neither the inventory nor the tree mentions demo.copy, so
  // the message also shows that this rule is checked before those links.
  json::Value copy = sources[0];
  member(copy, {"sourceId"}) = "demo.copy";
  sources.push_back(std::move(copy));
  EXPECT_EQ(errors::MessageOf([&] { AdmitSnapshot(withIdentity(std::move(v))); }),
            "requirement context requirement ids must be unique across sources");
}

TEST(WritePrettyAt, WritesTheValueAsItStandsNestedInADocument) {
  // The written piece carries no indentation for its first line and no final line feed. Placed
  // between the prefix and suffix of the surrounding lists it must give exactly what writing the
  // whole nested value gives.
  auto check = [](const json::Value& v, int depth) {
    const auto [nested, prefix, suffix] = nestedInLists(v, depth);
    std::string written;
    stablejson::WritePrettyAt(v, depth, [&](std::string_view piece) { written += piece; });
    EXPECT_EQ(prefix + written + suffix, stablejson::Marshal(nested)) << depth << " " << written.size();
  };
  // Covers null, a text with characters that may need escaping, empty containers, which have no
  // inner lines, an object whose members are given out of key order, and nested lists around a
  // number kept as text.
  const json::Value values[] = {
      json::Value(),
      json::Value("line\nfeed \u2028 \"quoted\""),
      json::Object{},
      json::List{},
      json::Object{{"b", json::List{json::Value(1), json::Object{}, json::List{}}}, {"a", json::Object{{"k", "v"}}}},
      json::List{json::List{json::List{json::Value::Number("2.5")}}},
  };
  for (const json::Value& v : values) {
    for (int depth = 0; depth < 4; ++depth) check(v, depth);
  }
  // Large values go out in pieces of 64 KiB: the lines left out may fall
  // across the last boundary, or make up the whole last piece.
  for (int depth = 1; depth < 4; ++depth) {
    for (size_t rest : {1, 2, 5, 40}) {
      auto value = [](size_t length) {
        return json::List{json::Value(std::string(length, 'x')), json::Object{{"k", "v"}}};
      };
      const size_t base = stablejson::Marshal(std::get<0>(nestedInLists(value(100000), depth))).size();
      // Chooses the length so that the whole nested text ends the given number of bytes after a
      // multiple of 65536. If the base were 100050 and rest 1, the added part would be 96559
      // modulo 65536, which is 31023, and the total 131073, one more than twice 65536. Adding
      // three times 65536 first keeps the unsigned subtraction from wrapping.
      check(value(100000 + (rest + 3 * 65536 - base) % 65536), depth);
    }
  }
}

// ---------------------------------------------------------------------------
// Project-origin snapshots

adoptionmaterialization::Project project() { return adoptionmaterialization::AdmitProject(fixture("project.json")); }

// Stands for the digest a caller takes of the manifest file's bytes. FromProject checks the form
// of this reference and records it, and does not compare it with the manifest's content.
std::string manifestDigest(const adoptionmaterialization::Project& p) {
  return digest::SHA256BytesRef(stablejson::Marshal(p.Manifest().JSONValue()));
}

// Returns the snapshotId of a project-origin snapshot, computed here.
std::string projectIdentityOf(const json::Value& snapshot) {
  json::List sources;
  for (const json::Value& s : snapshot.AsObject().at("sources").AsList()) {
    json::Object o = s.AsObject();
    // The manifest entry has no expected digest and is hashed with an empty string, as in the
    // catalog variant.
    if (!o.contains("expectedDigest")) o["expectedDigest"] = "";
    // The entries are neither sorted nor stripped of null members, so the snapshot passed in must
    // list its sources in admission order, as the output of SnapshotValue does.
    sources.push_back(std::move(o));
  }
  const json::Object& o = snapshot.AsObject();
  return digest::StableJSONSHA256Ref(json::Object{{"catalogId", o.at("catalogId")},
                                                  {"projectOrigin", o.at("projectOrigin")},
                                                  {"projections", o.at("projections")},
                                                  {"schemaVersion", json::Value::Number("4")},
                                                  {"sources", std::move(sources)}});
}

// Follows one project through the full circle: derived from the project, written as JSON, checked
// against an id computed here, and admitted again both in memory and from its bytes.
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
  // The derived tree has a single root node labelled with the project id, which is also the
  // catalog id.
  EXPECT_EQ(s.Tree.Nodes[0].Label, s.CatalogID);
  EXPECT_FALSE(s.Coverage.has_value());
  ASSERT_TRUE(s.ProofBinding.has_value());
  std::vector<std::string> kinds;
  for (const Source& src : s.Sources) kinds.push_back(src.Kind);
  // One entry for the manifest and one for each of the fixture's three routes, in the order the
  // project variant sorts them. The indexes used below rely on this order.
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"project_manifest", "proof_binding", "requirement_source", "test_inventory"}));
  // The manifest is the one entry without an expected digest, which is why the coverage is
  // partial.
  EXPECT_EQ(s.Sources[0].ExpectedDigest, "");
  EXPECT_EQ(s.Sources[0].Path, "tessal/project.v1.json");
  EXPECT_EQ(s.Sources[2].NodeID, "project.root");

  const json::Value written = SnapshotValue(s);
  EXPECT_EQ(projectIdentityOf(written), s.SnapshotID);
  EXPECT_EQ(errors::MessageOf([&] { SnapshotShape().Check(roundTrip(written), "context"); }), "");
  json::Value mixed = written;
  // Changes one member so that the record fits neither variant: a project snapshot must say
  // "partial", and a catalog snapshot has no projectOrigin. The shape has to refuse such a
  // mixture.
  member(mixed, {"expectedDigestCoverage"}) = "all";
  EXPECT_NE(errors::MessageOf([&] { SnapshotShape().Check(roundTrip(mixed), "context"); }), "");
  for (const json::Value& again : {written, roundTrip(written)}) {
    const Snapshot back = AdmitSnapshot(again);
    EXPECT_EQ(back.SnapshotID, s.SnapshotID);
    EXPECT_EQ(text(SnapshotValue(back)), text(written));
  }
  // The first call has a valid project and a malformed digest, the second a valid digest and an
  // empty project, so each failure is seen on its own.
  EXPECT_EQ(errors::MessageOf([&] { FromProject(p, "abc"); }),
            "project context manifest currentDigest must be a sha256 digest reference");
  EXPECT_EQ(errors::MessageOf([&] { FromProject(adoptionmaterialization::Project{}, manifestDigest(p)); }),
            "materialized project is unavailable");
}

TEST(AdmitSnapshot, RefusesProjectViolationsWithTheirMessages) {
  const adoptionmaterialization::Project p = project();
  // The base record is derived and not read from a fixture, so its id is right by construction and
  // each case spoils one thing in a copy.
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
    // True for the three comparisons that come after the id check, of the tree, the inventory and
    // the catalog id; with a stale id those cases would end at the identity message.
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
         // Without a manifest entry there is no digest to derive the snapshot from, so the refusal
         // speaks of a malformed digest instead of a missing entry.
         json::erase_if(member(v, {"sources"}).AsList(),
                        [](const json::Value& s) { return s.AsObject().at("kind").AsString() == "project_manifest"; });
       },
       false, "project context manifest currentDigest must be a sha256 digest reference"},
      {"two manifest sources",
       [&](json::Value& v) {
         json::Value second = kindEntry(v, "project_manifest");
         // The copy gets its own path and reference so that it does not trip over a uniqueness
         // rule for the inventory and gets as far as the count of manifests.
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
         // Replaces the last digit by another hex digit, 0 by 1 and anything else by 0, so the id
         // keeps its form and differs in value.
         id.back() = id.back() == '0' ? '1' : '0';
       },
       false, "project context identity does not match admitted content"},
      {"snapshot id not text", [](json::Value& v) { member(v, {"snapshotId"}) = 1; }, false,
       "project context identity does not match admitted content"},
      {"other tree label",
       [](json::Value& v) {
         // The changed tree is still a valid tree and the id is recomputed over it, so what
         // refuses it is the comparison with the tree derived from the project.
         member(v, {"projections", "specTree", "nodes", "0", "label"}) = "X";
       },
       true, "project context spec tree must equal the derived collection"},
      {"other route digest",
       [&](json::Value& v) {
         // Both digests are changed together because an expected digest must equal the current
         // one; changing one alone would be refused for that reason before the inventories are
         // compared.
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
    // Must run after the change, since the id has to cover the changed content.
    if (c.reidentify) snapshot.AsObject()["snapshotId"] = projectIdentityOf(snapshot);
    EXPECT_EQ(errors::MessageOf([&] { AdmitSnapshot(snapshot); }), c.message);
  }
  // Sources in another order, with the id over the sorted list, come back sorted.
  json::Value reordered = good;
  // The id is left alone: it was computed over the sorted list, and admission sorts before it
  // hashes, so the reversed record is accepted and written back in order.
  std::reverse(member(reordered, {"sources"}).AsList().begin(), member(reordered, {"sources"}).AsList().end());
  EXPECT_EQ(text(SnapshotValue(AdmitSnapshot(reordered))), text(good));
}

// ---------------------------------------------------------------------------
// Compose

namespace fs = std::filesystem;

// Gives the fixture as raw text where fixture gives it decoded. The compose tests need the bytes,
// both to write files and to edit them by text replacement.
std::string fixtureText(const std::string& name) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  return readFile(std::string(root ? root : CORVANE_SOURCE_DIR) + "/internal/command/requirementcontext/testdata/" +
                  name);
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains what it replaces
  // comes to an end. Turning REQ- into REQ-OTHER- at position 0 resumes at position 10 and does
  // not find its own output. The searched text must not be empty, since that would match at each
  // position without end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A second requirement source: other source id, package and requirement ids.
std::string otherSource() {
  std::string text = replaceAll(fixtureText("source.json"), "demo.checkout", "demo.other");
  text = replaceAll(text, "specs/checkout", "specs/other");
  // Without this step both sources would declare the same requirement ids, and a snapshot holding
  // the two would be refused.
  return replaceAll(text, "REQ-", "REQ-OTHER-");
}

// A tree whose root node names the given source ids.
std::string treeNaming(const std::vector<std::string>& ids) {
  json::Value tree = fixture("tree.json");
  json::List refs;
  for (const std::string& id : ids) {
    refs.push_back(json::Object{{"sourceRefId", "ref." + id},
                                {"sourceRefKind", "source_id"},
                                {"sourceRole", "requirements"},
                                {"sourceId", id}});
  }
  // Replaces all references of the first node, so sources that the fixture names and the argument
  // does not are no longer referenced by it.
  member(tree, {"nodes", "0", "sourceRefs"}) = std::move(refs);
  return stablejson::Marshal(tree);
}

// Gives each test a small repository of its own and a catalog that names its tree, one requirement
// source and the binding. Tests change the files with write and the catalog with member, then
// compose; the catalog is a plain member, so changes to it add up within a test until SetUp builds
// it anew.
class ComposeTest : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp overwrites the trailing X characters in place, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/corvane-context-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    write("specs/tree.json", fixtureText("tree.json"));
    write("specs/checkout/requirements.v2.json", fixtureText("source.json"));
    write("proof/bindings.json", fixtureText("binding.json"));
    // This file is written but not named by the catalog below; tests that want coverage add the
    // entry themselves.
    write("proof/coverage-input.json", fixtureText("coverage-input.json"));
    catalog = json::Object{
        {"schemaVersion", json::Value::Number("2")},
        {"catalogId", "demo.catalog"},
        {"specTree", json::Object{{"path", "specs/tree.json"}}},
        {"requirementSources",
         json::List{json::Object{{"path", "specs/checkout/requirements.v2.json"}, {"nodeId", "cap.checkout"}}}},
        {"proofBinding", json::Object{{"path", "proof/bindings.json"}}},
    };
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& path, std::string_view bytes) {
    fs::create_directories((root / path).parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the next line runs. An existing file is truncated and keeps its identity, which
    // matters to the test that replaces a file by renaming.
    std::ofstream(root / path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The catalog goes through its text so that composing sees it as it would be decoded from a
  // file.
  json::Value compose() { return Compose(root.string(), decode(stablejson::Marshal(catalog))); }
  // Goes through composeWith so that a test can act while files are being read; with default hooks
  // nothing is inserted. The composed value is dropped, and an empty result means success.
  std::string composeError(const readHooks& hooks = {}) {
    return errors::MessageOf([&] { composeWith(root.string(), decode(stablejson::Marshal(catalog)), hooks); });
  }
  // Every entry below the root with its type, size and modification time.
  std::string listing() {
    // Compared before and after a call to show that composing leaves the directory alone. lstat
    // describes a link itself and not its target, so a replaced link would be noticed as well.
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      out += e.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
             std::to_string(st.st_mtim.tv_nsec) + "\n";
    }
    return out;
  }
  std::string digestOf(const std::string& path) { return digest::SHA256BytesRef(readFile((root / path).string())); }

  fs::path root;
  json::Value catalog;
};

TEST_F(ComposeTest, ComposesASelfAdmittedSnapshot) {
  // Composing takes the coverage input and builds the coverage view from it, so the catalog names
  // the input file and not a finished view.
  member(catalog, {"coverage"}) = json::Object{{"path", "proof/coverage-input.json"}};
  const std::string before = listing();
  const json::Value out = compose();
  EXPECT_EQ(listing(), before);  // reads only
  const Snapshot admitted = AdmitSnapshot(out);
  EXPECT_EQ(admitted.SnapshotID, out.AsObject().at("snapshotId").AsString());
  // Computed from the output's own members, so the id is confirmed by a second route and not just
  // by the admission that produced it.
  EXPECT_EQ(admitted.SnapshotID, identityOf(out));
  // Compose takes the parts it has just admitted instead of evaluating their
  // documents again: the full admission of its output gives the same bytes.
  EXPECT_EQ(text(SnapshotValue(admitted)), text(out));
  // No catalog entry states an expected digest at this point.
  EXPECT_EQ(admitted.ExpectedDigestCoverage, "none");
  std::vector<std::string> refs;
  for (const Source& s : admitted.Sources) refs.push_back(s.SourceRef);
  EXPECT_EQ(refs, (std::vector<std::string>{"coverage:demo.view", "demo.checkout", "proof_binding:demo.bindings",
                                            "spec_tree:tree.demo"}));
  // The recorded digest is that of the file's bytes on disk and not of the canonical form the
  // projection holds.
  EXPECT_EQ(admitted.Sources[1].CurrentDigest, digestOf("specs/checkout/requirements.v2.json"));
  EXPECT_EQ(admitted.Sources[1].Path, "specs/checkout/requirements.v2.json");
  EXPECT_EQ(admitted.Sources[1].NodeID, "cap.checkout");
  EXPECT_EQ(text(out), text(compose()));  // byte-identical again

  // Catalog references and order only keep entries apart; the catalog id counts.
  member(catalog, {"specTree", "sourceRef"}) = "zz.tree";
  member(catalog, {"proofBinding", "sourceRef"}) = "aa.binding";
  EXPECT_EQ(text(compose()), text(out));
  member(catalog, {"catalogId"}) = "demo.other";
  // The catalog id is part of the hashed identity, whereas the sourceRef values changed above are
  // not carried into the snapshot.
  EXPECT_NE(compose().AsObject().at("snapshotId"), out.AsObject().at("snapshotId"));

  // A null binding or coverage entry is the same as none.
  member(catalog, {"catalogId"}) = "demo.catalog";
  // Composes once with the two members missing and once with them null, after putting the catalog
  // id back so that the texts can be compared with each other.
  catalog.AsObject().erase("coverage");
  catalog.AsObject().erase("proofBinding");
  const json::Value without = compose();
  member(catalog, {"coverage"}) = nullptr;
  member(catalog, {"proofBinding"}) = nullptr;
  EXPECT_EQ(text(compose()), text(without));
}

TEST_F(ComposeTest, RequirementSourcesInAnyCatalogOrder) {
  // The tree, the files and the catalog must change together: a source the tree does not name and
  // a tree reference without a source are both refused.
  write("specs/other/requirements.v2.json", otherSource());
  write("specs/tree.json", treeNaming({"demo.checkout", "demo.other"}));
  member(catalog, {"requirementSources"})
      .AsList()
      .push_back(json::Object{{"path", "specs/other/requirements.v2.json"}, {"nodeId", "cap.checkout"}});
  const json::Value out = compose();
  auto& list = member(catalog, {"requirementSources"}).AsList();
  std::reverse(list.begin(), list.end());
  // Equal text, and so an equal id, shows that the sources are put in order of their ids and not
  // in catalog order.
  EXPECT_EQ(text(compose()), text(out));
  EXPECT_EQ(AdmitSnapshot(out).RequirementSources.size(), 2u);
}

TEST_F(ComposeTest, ComparesExpectedDigests) {
  member(catalog, {"specTree", "expectedSourceDigest"}) = digestOf("specs/tree.json");
  const json::Value partial = compose();
  EXPECT_EQ(partial.AsObject().at("expectedDigestCoverage").AsString(), "partial");
  // Without coverage the order is demo.checkout, proof_binding, spec_tree, so index 2 is the tree,
  // the one entry of three with an expectation.
  EXPECT_EQ(AdmitSnapshot(partial).Sources[2].ExpectedDigest, digestOf("specs/tree.json"));
  member(catalog, {"requirementSources", "0", "expectedSourceDigest"}) =
      digestOf("specs/checkout/requirements.v2.json");
  member(catalog, {"proofBinding", "expectedSourceDigest"}) = digestOf("proof/bindings.json");
  // All three entries now state their expected digest, which turns the coverage from "partial" to
  // "all".
  EXPECT_EQ(compose().AsObject().at("expectedDigestCoverage").AsString(), "all");
  // A well-formed reference that is not the file's digest, so it passes the check on its form and
  // fails the comparison with the bytes read.
  member(catalog, {"proofBinding", "expectedSourceDigest"}) = kDigestA;
  EXPECT_EQ(composeError(), "requirement context expected digest mismatch");
}

TEST_F(ComposeTest, ReadsOnlyRegularFilesBelowTheRoot) {
  struct Case {
    const char* name;
    std::function<void(ComposeTest&)> setup;
    std::string path;  // the binding entry's path
    std::string message;
  };
  const std::string notRegular = "requirement context source must be a regular non-symlink file";
  // Anything that is not a plain file reached through plain directories gets the same message,
  // whether it is missing, a link, a directory or a FIFO. Paths that are absolute or contain a
  // dot-dot step are refused by their text: proof/../proof/bindings.json would lead to an existing
  // file inside the root and is still refused.
  const std::vector<Case> cases = {
      {"missing file", [](ComposeTest&) {}, "proof/missing.json", notRegular},
      {"symbolic link as last component",
       [](ComposeTest& t) { fs::create_symlink(t.root / "proof/bindings.json", t.root / "proof/link.json"); },
       "proof/link.json", notRegular},
      {"symbolic link as middle component",
       [](ComposeTest& t) { fs::create_directory_symlink(t.root / "proof", t.root / "linked"); },
       "linked/bindings.json", notRegular},
      {"link leading outside the root",
       [](ComposeTest& t) { fs::create_directory_symlink("/etc", t.root / "outside"); }, "outside/hostname",
       notRegular},
      {"directory where a file is named", [](ComposeTest& t) { fs::create_directories(t.root / "proof/dir"); },
       "proof/dir", notRegular},
      {"file where a directory is named", [](ComposeTest&) {}, "proof/bindings.json/x", notRegular},
      {"FIFO", [](ComposeTest& t) { ASSERT_EQ(::mkfifo((t.root / "proof/fifo").c_str(), 0600), 0); }, "proof/fifo",
       notRegular},
      {"escaping path", [](ComposeTest&) {}, "../bindings.json",
       "requirement context catalog entry path must not escape the repository root"},
      {"absolute path", [](ComposeTest&) {}, "/etc/hostname",
       "requirement context catalog entry path must be a repository-relative POSIX path"},
      {"inner dot-dot", [](ComposeTest&) {}, "proof/../proof/bindings.json",
       "requirement context catalog entry path must not escape the repository root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();  // each case starts from a fresh copy of the fixture
    // SetUp makes a new root directory, so the setup step must run after it and use the root of
    // the fixture passed in.
    SetUp();
    c.setup(*this);
    member(catalog, {"proofBinding", "path"}) = c.path;
    // A plain open of a FIFO with no writer would wait for ever, so the elapsed time is checked
    // along with the message.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(composeError(), c.message);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));  // a FIFO never blocks
  }
}

TEST_F(ComposeTest, DetectsAFileThatChangesWhileItIsRead) {
  // The binding is read first; the hooks change it at its first read and open.
  member(catalog, {"requirementSources", "0", "sourceRef"}) = "z";
  member(catalog, {"specTree", "sourceRef"}) = "zz";
  int reads = 0;
  readHooks shrinks;
  shrinks.afterRead = [&] {
    // Cuts the file to 10 bytes after its first read, so its size no longer agrees with what was
    // seen when it was opened. The counter restricts this to the first read; later reads find the
    // file untouched.
    if (reads++ == 0) fs::resize_file(root / "proof/bindings.json", 10);
  };
  EXPECT_EQ(composeError(shrinks), "requirement context source changed while reading");

  // Restores the file that the first half of the test cut short.
  write("proof/bindings.json", fixtureText("binding.json"));
  int opens = 0;
  readHooks replaced;
  replaced.beforeOpen = [&] {
    // Runs between the look at the path and the opening of the file. The new file has the same
    // bytes, and renaming it over the old one gives the path a different file, so what must be
    // noticed is the file's identity and not its content.
    if (opens++ == 0) {
      write("proof/other.json", fixtureText("binding.json"));
      fs::rename(root / "proof/other.json", root / "proof/bindings.json");
    }
  };
  EXPECT_EQ(composeError(replaced), "requirement context source changed between path and handle admission");
}

TEST_F(ComposeTest, BoundsEachFileAndTheirTotal) {
  // JSON allows trailing white space, so a file can be padded to any size.
  auto padTo = [&](const std::string& path, size_t size) {
    std::string bytes = readFile((root / path).string());
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    // The content without padding has to fit the requested size, or the subtraction below would
    // wrap. Trailing spaces are removed before this, which lets a file padded for one step be made
    // smaller again in the next.
    ASSERT_LE(bytes.size(), size);
    bytes.append(size - bytes.size(), ' ');
    write(path, bytes);
  };
  // 4194304 bytes are accepted and one more is refused, so the limit for a single file is
  // inclusive.
  padTo("proof/bindings.json", maxSourceBytes);
  EXPECT_EQ(composeError(), "");
  padTo("proof/bindings.json", maxSourceBytes + 1);
  EXPECT_EQ(composeError(), "read requirement context source within byte limit");
  // Three files of 4194304 bytes add up to 12582912, exactly the total limit, and are still
  // accepted.
  padTo("proof/bindings.json", maxSourceBytes);
  padTo("specs/tree.json", maxSourceBytes);
  padTo("specs/checkout/requirements.v2.json", maxSourceBytes);
  EXPECT_EQ(composeError(), "");  // 12582912 bytes in all
  // The coverage input is well within the limit for one file, but any further byte takes the sum
  // past the total.
  member(catalog, {"coverage"}) = json::Object{{"path", "proof/coverage-input.json"}};
  EXPECT_EQ(composeError(), "requirement context sources exceed total byte limit");
}

TEST_F(ComposeTest, RefusesCatalogsAndFilesThatDoNotFit) {
  struct Case {
    const char* name;
    std::function<void(ComposeTest&)> mutate;
    std::string message;
  };
  // The cases go from the catalog's own form, through the single files, to the links between them.
  // Failures in one file are reported by a short fixed message for its kind, while the links
  // between files have their own texts.
  const std::vector<Case> cases = {
      {"extra member", [](ComposeTest& t) { member(t.catalog, {"zeta"}) = 1; },
       "requirement context catalog contains an unsupported field"},
      {"schema version 3", [](ComposeTest& t) { member(t.catalog, {"schemaVersion"}) = json::Value::Number("3"); },
       "requirement context catalog.schemaVersion must be canonical integer 2"},
      {"no requirement sources", [](ComposeTest& t) { member(t.catalog, {"requirementSources"}) = json::List{}; },
       "requirement context catalog.requirementSources must be non-empty"},
      {"node id on the tree entry",
       [](ComposeTest& t) {
         member(t.catalog, {"specTree", "nodeId"}) = "x";
       },
       "requirement context catalog.specTree.nodeId must be null"},
      {"catalog id", [](ComposeTest& t) { member(t.catalog, {"catalogId"}) = "a b"; },
       "requirement context catalogId must be stable rule identifier text"},
      {"bad node id",
       [](ComposeTest& t) {
         member(t.catalog, {"requirementSources", "0", "nodeId"}) = "a b";
       },
       "requirement context catalog entry nodeId must be stable rule identifier text"},
      {"bad source ref",
       [](ComposeTest& t) {
         member(t.catalog, {"specTree", "sourceRef"}) = "a b";
       },
       "requirement context catalog entry sourceRef must be stable rule identifier text"},
      {"bad expected digest",
       [](ComposeTest& t) {
         member(t.catalog, {"specTree", "expectedSourceDigest"}) = std::string(64, 'a');
       },
       "requirement context catalog entry expectedSourceDigest must be a sha256 digest reference"},
      {"repeated path",
       [](ComposeTest& t) {
         // The path is that of the tree entry, so two entries would read the same file.
         member(t.catalog, {"proofBinding", "path"}) = "specs/tree.json";
       },
       "requirement context catalog paths must be unique"},
      {"repeated reference",
       [](ComposeTest& t) {
         // The tree entry states no reference in this catalog, so the clash shows that it has the
         // default spec-tree, which a stated reference may not repeat.
         member(t.catalog, {"proofBinding", "sourceRef"}) = "spec-tree";
       },
       "requirement context catalog source refs must be unique"},
      {"tree file refused", [](ComposeTest& t) { t.write("specs/tree.json", "{}"); }, "admit specification tree"},
      {"source file refused", [](ComposeTest& t) { t.write("specs/checkout/requirements.v2.json", "[]"); },
       "admit requirement source"},
      {"binding report failed",
       [](ComposeTest& t) {
         // The searched text includes the line break and indentation around the end of a list, so
         // it depends on the layout of the binding fixture. If the fixture were laid out
         // differently nothing would be replaced, and the case would fail by succeeding to
         // compose.
         t.write("proof/bindings.json", replaceAll(fixtureText("binding.json"), "\"unit\"\n   ]", "\"other\"\n   ]"));
       },
       "admit proof binding"},
      {"coverage output instead of its input",
       [](ComposeTest& t) {
         // The coverage fixture is a finished view, which is valid as a projection in a snapshot
         // but is not what a catalog entry may name.
         t.write("proof/coverage.json", fixtureText("coverage.json"));
         member(t.catalog, {"coverage"}) = json::Object{{"path", "proof/coverage.json"}};
       },
       "admit coverage input"},
      {
          "not JSON",
          [](ComposeTest& t) { t.write("proof/bindings.json", "{"); },
          "invalid JSON input: ",
      },
      {"two sources with one id",
       [](ComposeTest& t) {
         // The same document under a second path gets past the rule on unique paths, so the
         // repeated source id is what remains to be refused.
         t.write("specs/copy/requirements.v2.json", fixtureText("source.json"));
         member(t.catalog, {"requirementSources"})
             .AsList()
             .push_back(json::Object{{"path", "specs/copy/requirements.v2.json"}, {"nodeId", "cap.checkout"}});
       },
       "requirement context requirement source ids must be unique"},
      {"two sources sharing a requirement id",
       [](ComposeTest& t) {
         // Only the source id is changed; the requirement ids remain those of the first file and
         // collide, which otherSource avoids by renaming them too.
         t.write("specs/copy/requirements.v2.json",
                 replaceAll(fixtureText("source.json"), "demo.checkout", "demo.copy"));
         member(t.catalog, {"requirementSources"})
             .AsList()
             .push_back(json::Object{{"path", "specs/copy/requirements.v2.json"}, {"nodeId", "cap.checkout"}});
       },
       "requirement context requirement ids must be unique across sources"},
      {"source the tree does not name",
       [](ComposeTest& t) { t.write("specs/tree.json", treeNaming({"demo.elsewhere"})); },
       "requirement context source is not referenced by the specification tree"},
      {"node that does not name the source",
       [](ComposeTest& t) {
         member(t.catalog, {"requirementSources", "0", "nodeId"}) = "cap.other";
       },
       "requirement context source node does not match the specification tree"},
      {"tree naming a source the catalog lacks",
       [](ComposeTest& t) {
         // The reverse of the case that names only demo.elsewhere: here the catalog's source is
         // referenced, and the tree has one reference too many.
         t.write("specs/tree.json", treeNaming({"demo.checkout", "demo.elsewhere"}));
       },
       "requirement context specification tree references an unavailable requirement source"},
      {"binding outside the context",
       [](ComposeTest& t) {
         // The renamed requirement is in neither source file, so the binding points outside the
         // composed context.
         t.write("proof/bindings.json", replaceAll(fixtureText("binding.json"), "REQ-CART-002", "REQ-GONE-002"));
       },
       "requirement context proof binding references a requirement outside the context"},
      {
          "binding naming a scenario of another requirement",
          [](ComposeTest& t) {
            // This binding passes the checks made while composing and is refused when the finished
            // snapshot is admitted. The prefix of the message marks that last step.
            t.write("proof/bindings.json", replaceAll(fixtureText("binding.json"), "remove_item", "SCN-CART"));
          },
          "self-admit composed requirement context: ",
      },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();  // each case starts from a fresh copy of the fixture
    SetUp();
    c.mutate(*this);
    // Taken after the case has made its changes to the files, so the comparison covers the compose
    // call alone.
    const std::string before = listing();
    const std::string got = composeError();
    EXPECT_EQ(listing(), before);  // a refused compose writes nothing
    // An expected text ending in a colon and a space stands for a prefix; the text of the
    // underlying error must follow it.
    if (c.message.ends_with(": ")) {
      EXPECT_EQ(got.substr(0, c.message.size()), c.message) << got;
      EXPECT_GT(got.size(), c.message.size());
    } else {
      EXPECT_EQ(got, c.message);
    }
  }
}

// ---------------------------------------------------------------------------
// Slices

json::Value sliceNode(const std::string& id, const std::string& kind, int order, json::List refs) {
  return json::Object{{"nodeId", id},
                      {"nodeKind", kind},
                      {"label", "Label " + id},
                      {"displayOrder", json::Value::Number(std::to_string(order))},
                      {"sourceRefs", std::move(refs)},
                      {"callerAnnotations", json::List{}}};
}

// A reference to a plain file, with equal recorded and current digests. It has no sourceId, so a
// node can carry one without a matching requirement source in the snapshot.
json::Value overviewRef(const std::string& refID) {
  return json::Object{{"sourceRefId", refID},
                      {"sourceRefKind", "path_digest"},
                      {"sourceRole", "overview"},
                      {"sourcePath", "specs/" + refID + ".md"},
                      {"recordedSourceDigest", kDigestA},
                      {"currentSourceDigest", kDigestA},
                      {"digestAlgorithm", "sha256"}};
}

// The source id has to be that of a requirement source among the projections, or admission refuses
// the snapshot because the tree's references do not match.
json::Value requirementsRef(const std::string& refID, const std::string& sourceID) {
  return json::Object{
      {"sourceRefId", refID}, {"sourceRefKind", "source_id"}, {"sourceRole", "requirements"}, {"sourceId", sourceID}};
}

// cap.root (demo.checkout) with children mod.b (order 1: demo.other and an
// overview) and mod.a (order 2); sub.c below mod.b. One overlay names mod.b's
// requirement reference.
json::Value sliceTree() {
  // The overlay points at the reference ref.b.other of mod.b, so whether it stays in a slice
  // depends on that reference being kept and not just on the node.
  json::Value overlay = json::Object{
      {"overlayId", "ov.b"},    {"overlayKind", "proof"}, {"targetNodeId", "mod.b"},          {"refKind", "source_ref"},
      {"refId", "ref.b.other"}, {"label", "Overlay"},     {"callerAnnotations", json::List{}}};
  // The edges list mod.a before mod.b, while the display order puts mod.b first. A routing slice
  // visits cap.root, mod.b, sub.c, mod.a, that is, depth first by display order.
  return json::Object{
      {"schemaVersion", json::Value::Number("2")},
      {"treeId", "tree.slice"},
      {"rootNodeId", "cap.root"},
      {"nodes", json::List{sliceNode("cap.root", "capability_spec", 1, {requirementsRef("ref.root", "demo.checkout")}),
                           sliceNode("mod.b", "module_spec", 1,
                                     {requirementsRef("ref.b.other", "demo.other"), overviewRef("ref.b.overview")}),
                           sliceNode("mod.a", "module_spec", 2, {overviewRef("ref.a")}),
                           sliceNode("sub.c", "submodule_spec", 1, {overviewRef("ref.c")})}},
      {"edges", json::List{json::Object{{"parentNodeId", "cap.root"}, {"childNodeId", "mod.a"}},
                           json::Object{{"parentNodeId", "cap.root"}, {"childNodeId", "mod.b"}},
                           json::Object{{"parentNodeId", "mod.b"}, {"childNodeId", "sub.c"}}}},
      {"overlays", json::List{overlay}},
      {"callerAnnotations", json::List{}}};
}

// The admitted two-source snapshot the slice tests read, with binding and coverage.
const Snapshot& sliceSnapshot() {
  // Built on first use and shared by the slice tests, which is possible because slicing an
  // admitted snapshot only reads it.
  static const Snapshot snapshot = [] {
    json::Value v = catalogSnapshot(true, true);
    member(v, {"projections", "specTree"}) = canonicalTree(sliceTree());
    // Listed in source id order, as in the canonical form, because withIdentity hashes the list as
    // it stands.
    member(v, {"projections", "requirementSources"}) =
        json::List{canonicalSource(fixture("source.json")), canonicalSource(decode(otherSource()))};
    json::List& sources = member(v, {"sources"}).AsList();
    sources.push_back(
        source("requirement_source", "specs/other/requirements.v2.json", "demo.other", kDigestC, "", "mod.b"));
    // The replaced tree has other nodes and another tree id, so the two existing entries must
    // follow: demo.checkout now hangs on cap.root, and the tree entry's reference ends in
    // tree.slice. Each entry is looked up by the reference it still has.
    member(sourceEntry(v, "demo.checkout"), {"nodeId"}) = "cap.root";
    member(sourceEntry(v, "spec_tree:tree.demo"), {"sourceRef"}) = "spec_tree:tree.slice";
    std::sort(sources.begin(), sources.end(), [](const json::Value& a, const json::Value& b) {
      return a.AsObject().at("sourceRef").AsString() < b.AsObject().at("sourceRef").AsString();
    });
    // Computed last, after the tree, the sources and the inventory have been exchanged.
    return AdmitSnapshot(withIdentity(std::move(v)));
  }();
  return snapshot;
}

// The query is decoded from text so that numbers such as -0, 2.0 or 1e2 reach the code in the
// spelling the case gives.
json::Value slice(const std::string& query) {
  return SliceSnapshot(decode(query), json::Value("slice.test"), sliceSnapshot());
}

TEST(AdmitSnapshot, PutsRequirementSourcesListedOutOfOrderInSourceIdOrder) {
  // The id is the canonical projections', whose sources are in id order; the
  // same sources listed the other way round admit to the same snapshot.
  json::Value v = SnapshotValue(sliceSnapshot());
  json::List& listed = member(v, {"projections", "requirementSources"}).AsList();
  ASSERT_EQ(listed.size(), 2u);
  // The sources are swapped and the id is kept, so the snapshot is accepted only if admission
  // sorts them by source id before it hashes.
  std::reverse(listed.begin(), listed.end());
  for (auto admitted : {&AdmitSnapshot, &AdmitSnapshotToRead, &AdmitSnapshotToCheck}) {
    const Snapshot s = admitted(v);
    EXPECT_EQ(s.SnapshotID, sliceSnapshot().SnapshotID);
    ASSERT_EQ(s.RequirementSources.size(), 2u);
    EXPECT_EQ(s.RequirementSources[0].SourceID(), "demo.checkout");
    EXPECT_EQ(s.RequirementSources[1].SourceID(), "demo.other");
  }
  // A document given up is left null, its sources admitted in id order alike.
  json::Value owned = v;
  const Snapshot taken = AdmitOwnedSnapshotToCheck(std::move(owned));
  // Reading the moved-from value is intended: the function promises to leave its argument null.
  EXPECT_TRUE(owned.IsNull());
  EXPECT_EQ(taken.SnapshotID, sliceSnapshot().SnapshotID);
  ASSERT_EQ(taken.RequirementSources.size(), 2u);
  EXPECT_EQ(taken.RequirementSources[0].SourceID(), "demo.checkout");
  EXPECT_EQ(taken.RequirementSources[1].SourceID(), "demo.other");
  // The texts of a source that was moved out of the document must still be whole after that
  // document is gone.
  EXPECT_EQ(taken.RequirementSources[0].ModelView().SourceNonClaimsView(),
            sliceSnapshot().RequirementSources[0].ModelView().SourceNonClaimsView());
  EXPECT_EQ(SnapshotValue(AdmitSnapshot(v)), SnapshotValue(sliceSnapshot()));
}

// A one-line summary of a slice: state, nodes, requirements per source, omissions.
std::string summary(const json::Value& slice) {
  const json::Object& o = slice.AsObject();
  // A slice that keeps the root and one requirement reads "selected nodes=cap.root,
  // demo.checkout=1 [requirementSources|specTree|]". Omissions stand before the bracket as a
  // reason and a count.
  std::string out = o.at("state").AsString() + " nodes=";
  for (const json::Value& n : o.at("projections").AsObject().at("specTree").AsObject().at("nodes").AsList()) {
    out += n.AsObject().at("nodeId").AsString() + ",";
  }
  for (const json::Value& f : o.at("projections").AsObject().at("requirementSources").AsList()) {
    const json::Object& fo = f.AsObject();
    out += " " + fo.at("sourceId").AsString() + "=" + std::to_string(fo.at("selectedRequirementCount").AsInteger());
    // Checked inside the helper, so each test that takes a summary also confirms that selected and
    // omitted requirements add up to the total of their source.
    EXPECT_EQ(fo.at("selectedRequirementCount").AsInteger() + fo.at("omittedRequirementCount").AsInteger(),
              fo.at("totalRequirementCount").AsInteger());
  }
  for (const json::Value& m : o.at("omissions").AsList()) {
    out += " " + m.AsObject().at("reason").AsString() + ":" + std::to_string(m.AsObject().at("count").AsInteger());
  }
  std::string members;
  // The names of the projections present show what the profile lets through, even where a
  // projection is empty.
  for (const auto& [key, value] : o.at("projections").AsObject()) members += key + "|";
  return out + " [" + members + "]";
}

TEST(SliceSnapshot, SelectsNodesAndRequirements) {
  struct Case {
    const char* query;
    std::string want;
  };
  // The common tail of the expected summaries; cases whose profile adds the binding or the
  // coverage put those names in front of it.
  const std::string all = "requirementSources|specTree|]";
  // The profile decides on the extra projections: review has both, proof the binding, coverage the
  // coverage record, and routing and specification neither. Ancestors are retained with any
  // selected node, so asking for mod.b also gives cap.root. With maxDepth 0 on mod.b its child
  // sub.c is counted as one omission, and with maxNodes 2 two of the four nodes are. Owner and
  // requirement selectors must both hold: REQ-CART-001 does not belong to team.pay, so that query
  // matches nothing.
  const std::vector<Case> cases = {
      {R"({"profile": "routing"})", "selected nodes=cap.root,mod.b,sub.c,mod.a, demo.checkout=6 demo.other=6 [" + all},
      {R"({"profile": "routing", "maxNodes": 2})",
       "selected nodes=cap.root,mod.b, demo.checkout=6 demo.other=6 max_nodes:2 [" + all},
      {R"({"profile": "specification", "nodeIds": ["mod.b"], "maxDepth": 0})",
       "selected nodes=cap.root,mod.b, demo.checkout=6 demo.other=6 max_depth:1 [" + all},
      {R"({"profile": "specification", "nodeIds": ["mod.a"], "maxDepth": -0})",
       "selected nodes=cap.root,mod.a, demo.checkout=6 [" + all},
      {R"({"profile": "specification", "nodeIds": ["cap.root"], "maxNodes": 1})",
       "selected nodes=cap.root, demo.checkout=6 max_nodes:3 [" + all},
      {R"({"profile": "specification", "requirementIds": ["REQ-OTHER-CART-001"]})",
       "selected nodes=cap.root,mod.b, demo.other=1 [" + all},
      {R"({"profile": "specification", "ownerIds": ["team.pay"], "maxRequirements": 1})",
       "selected nodes=cap.root, demo.checkout=1 max_requirements:3 [" + all},
      {R"({"profile": "review", "ownerIds": ["team.pay"], "requirementIds": ["REQ-CART-001"]})",
       "no_match nodes= [coverage|proofBinding|" + all},
      {R"({"profile": "review", "requirementIds": ["REQ-CART-001"]})",
       "selected nodes=cap.root, demo.checkout=1 [coverage|proofBinding|" + all},
      {R"({"profile": "proof", "requirementIds": ["REQ-CART-001"]})",
       "selected nodes=cap.root, demo.checkout=1 [proofBinding|" + all},
      {R"({"profile": "coverage", "requirementIds": ["REQ-CART-001"]})",
       "selected nodes=cap.root, demo.checkout=1 [coverage|" + all},
      {R"({"profile": "routing", "nodeIds": ["sub.c"], "lifecycleStates": ["active"], "ownerIds": ["team.pay"]})",
       "selected nodes=cap.root,mod.b,sub.c, demo.checkout=2 demo.other=2 [" + all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(summary(slice(c.query)), c.want);
  }
}

TEST(SliceSnapshot, FragmentsKeepOnlyWhatWasSelected) {
  const json::Value s = slice(R"({"profile": "review", "requirementIds": ["REQ-OTHER-CART-001"]})");
  EXPECT_EQ(s.AsObject().at("snapshotId").AsString(), sliceSnapshot().SnapshotID);
  EXPECT_EQ(s.AsObject().at("sliceId").AsString(), "slice.test");
  const json::Object& tree = s.AsObject().at("projections").AsObject().at("specTree").AsObject();
  // The fragment gives the tree's id under another name and has no treeId, so it does not pass for
  // the admitted tree itself.
  EXPECT_EQ(tree.at("sourceTreeId").AsString(), "tree.slice");
  EXPECT_FALSE(tree.contains("treeId"));
  EXPECT_EQ(tree.at("authority").AsString(), "lookup_fragment_only");
  // The root's reference to the unselected source is dropped; mod.b keeps both.
  EXPECT_TRUE(tree.at("nodes").AsList()[0].AsObject().at("sourceRefs").AsList().empty());
  EXPECT_EQ(tree.at("nodes").AsList()[1].AsObject().at("sourceRefs").AsList().size(), 2u);
  // With cap.root and mod.b kept, the edge between them is the only one of the three whose two
  // ends are both present.
  EXPECT_EQ(tree.at("edges").AsList().size(), 1u);
  // The overlay stays because the reference it names, ref.b.other, belongs to the selected source.
  EXPECT_EQ(tree.at("overlays").AsList().size(), 1u);
  // The binding and the coverage rows are narrowed to the retained requirement.
  const json::Object& binding = s.AsObject().at("projections").AsObject().at("proofBinding").AsObject();
  // The binding has nothing for the chosen requirement, so its list is empty, but the fragment and
  // the id of the binding it came from are still given.
  EXPECT_EQ(binding.at("requirements").AsList().size(), 0u);
  EXPECT_EQ(binding.at("sourceBindingId").AsString(), "demo.bindings");
  const json::Object& coverage = s.AsObject().at("projections").AsObject().at("coverage").AsObject();
  EXPECT_EQ(coverage.at("requirementCoverage").AsList().size(), 0u);

  // Selecting mod.b's source only through the root drops the overlay on its reference.
  const json::Value root = slice(R"({"profile": "specification", "requirementIds": ["REQ-CART-001"]})");
  EXPECT_EQ(root.AsObject().at("projections").AsObject().at("specTree").AsObject().at("overlays").AsList().size(), 0u);

  // A valid query whose selectors match nothing together gives a complete record with empty parts
  // and a null root, and not an error.
  const json::Value none =
      slice(R"({"profile": "review", "ownerIds": ["team.pay"], "requirementIds": ["REQ-CART-001"]})");
  const json::Object& empty = none.AsObject().at("projections").AsObject().at("specTree").AsObject();
  EXPECT_TRUE(empty.at("rootNodeId").IsNull());
  EXPECT_TRUE(empty.at("edges").AsList().empty());
  EXPECT_TRUE(none.AsObject().at("projections").AsObject().at("requirementSources").AsList().empty());
}

TEST(SliceSnapshot, FragmentNonClaimsAreTheSourcesOwnAndItsReferencedStatementsInOrder) {
  // The statements of the source's references fall before, between and after
  // its own non-claims: the fragment lists them all in byte order, as the
  // source resolves them.
  json::Value raw = fixture("source.json");
  // The two own non-claims begin with R and T and the three referenced ones with Z, C and S.
  // Simply joining the two lists would not give the order C, R, S, T, Z expected below.
  member(raw, {"sourceNonClaims"}) = json::List{"Refunds are not covered.", "Taxes are not covered."};
  member(raw, {"sourceNonClaimRefs"}) = json::List{"NCL-A", "NCL-B", "NCL-C"};
  member(raw, {"nonClaimDefinitions"}) = decode(R"([{"nonClaimId":"NCL-A","statement":"Zones are not covered."},
      {"nonClaimId":"NCL-B","statement":"Currency is not covered."},
      {"nonClaimId":"NCL-C","statement":"Shipping is not covered."}])");
  const requirementsourceadmission::Result admitted = requirementsourceadmission::Evaluate(raw);
  ASSERT_EQ(admitted.ExitCode, 0);
  json::Value v = catalogSnapshot();
  member(v, {"projections", "requirementSources"}) =
      json::List{requirementsourceadmission::SourceValue(admitted.Source)};
  const Snapshot snapshot = AdmitSnapshot(withIdentity(std::move(v)));
  const json::Value sliced = SliceSnapshot(decode(R"({"profile": "routing"})"), json::Value("slice.test"), snapshot);
  const json::Value& fragment = sliced.AsObject().at("projections").AsObject().at("requirementSources").AsList()[0];
  EXPECT_EQ(
      text(fragment.AsObject().at("nonClaims")),
      text(json::Value(json::List{"Currency is not covered.", "Refunds are not covered.", "Shipping is not covered.",
                                  "Taxes are not covered.", "Zones are not covered."})));
  // The fragment must agree with what the admitted source itself resolves, and not just with the
  // list written out above.
  EXPECT_EQ(text(fragment.AsObject().at("nonClaims")),
            text(json::Value(admit::StringSliceToAny(admitted.Source.NonClaims()))));
}

TEST(SliceSnapshot, RefusesQueriesWithTheirMessages) {
  struct Case {
    const char* query;
    std::string message;
  };
  // Limits are taken from the number's text, so 2.0 and 1e2 are refused although their values are
  // whole numbers within range. An unknown lifecycle word and a known one that no requirement has
  // get different messages. Some limits are too small for what must be kept: sub.c needs mod.b and
  // cap.root as well, three nodes, so maxNodes 2 is refused instead of cutting the path to the
  // root.
  const std::vector<Case> cases = {
      {"[]", "requirement context slice query must be an object"},
      {R"({"profile": "review", "extra": 1})", "requirement context slice query has unsupported field(s): extra"},
      {R"({"nodeIds": ["cap.root"]})",
       "requirement context slice profile must be one of coverage, proof, review, routing, specification"},
      {R"({"profile": "review", "nodeIds": "cap.root"})", "requirement context slice nodeIds must be an array"},
      {R"({"profile": "review", "nodeIds": ["mod.b", "mod.b"]})", "requirement context slice nodeIds must be unique"},
      {R"({"profile": "review", "requirementIds": ["a b"]})",
       "requirement context slice requirementIds must be stable rule identifier text"},
      {R"({"profile": "review", "ownerIds": [1]})",
       "requirement context slice ownerIds must be stable rule identifier text"},
      {R"({"profile": "review", "lifecycleStates": ["retired"]})",
       "requirement context slice lifecycleStates must be one of: active, deprecated, removed, superseded"},
      {R"({"profile": "routing", "maxNodes": "5"})", "requirement context slice maxNodes must be between 1 and 4096"},
      {R"({"profile": "routing", "maxNodes": 0})", "requirement context slice maxNodes must be between 1 and 4096"},
      {R"({"profile": "routing", "maxNodes": 4097})", "requirement context slice maxNodes must be between 1 and 4096"},
      {R"({"profile": "routing", "maxNodes": 2.0})", "requirement context slice maxNodes must be between 1 and 4096"},
      {R"({"profile": "routing", "maxRequirements": 16385})",
       "requirement context slice maxRequirements must be between 1 and 16384"},
      {R"({"profile": "routing", "maxDepth": 1})", "requirement context slice maxDepth requires nodeIds"},
      {R"({"profile": "routing", "nodeIds": ["mod.b"], "maxDepth": -1})",
       "requirement context slice maxDepth must be between 0 and 512"},
      {R"({"profile": "routing", "nodeIds": ["mod.b"], "maxDepth": 513})",
       "requirement context slice maxDepth must be between 0 and 512"},
      {R"({"profile": "routing", "nodeIds": ["mod.b"], "maxDepth": 1e2})",
       "requirement context slice maxDepth must be between 0 and 512"},
      {R"({"profile": "review"})", "requirement context slice requires a selector outside routing profile"},
      {R"({"profile": "review", "ownerIds": ["team.nobody"]})", "requirement context slice references unknown owner"},
      {R"({"profile": "review", "lifecycleStates": ["removed"]})",
       "requirement context slice references unavailable lifecycle state"},
      {R"({"profile": "review", "nodeIds": ["mod.z"]})", "requirement context slice references unknown node"},
      {R"({"profile": "review", "nodeIds": ["sub.c"], "maxNodes": 2})",
       "requirement context slice maxNodes cannot retain mandatory ancestor closure"},
      {R"({"profile": "review", "requirementIds": ["REQ-NONE-001"]})",
       "requirement context slice references unknown requirement"},
      {R"({"profile": "review", "requirementIds": ["REQ-PAY-001", "REQ-PAY-002"], "maxRequirements": 1})",
       "requirement context slice maxRequirements cannot retain all explicit requirements"},
      {R"({"profile": "review", "requirementIds": ["REQ-OTHER-CART-001"], "maxNodes": 1})",
       "requirement context slice maxNodes cannot retain mandatory ancestor closure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(errors::MessageOf([&] { slice(c.query); }), c.message);
  }
  // The query is valid and the slice id is null, so the refusal is about the id alone.
  EXPECT_EQ(
      errors::MessageOf([] { SliceSnapshot(decode(R"({"profile": "routing"})"), json::Value(), sliceSnapshot()); }),
      "requirement context sliceId must be stable rule identifier text");
}

TEST(Slice, AdmitsItsInput) {
  const json::Value context = SnapshotValue(sliceSnapshot());
  // Makes a complete valid input for each case and lets the case change it, so no case sees the
  // changes of another.
  auto input = [&](std::function<void(json::Value&)> change) {
    json::Value v = json::Object{{"schemaVersion", json::Value::Number("2")},
                                 {"context", context},
                                 {"sliceId", "slice.one"},
                                 {"query", json::Object{{"profile", "routing"}}}};
    change(v);
    return v;
  };
  // The unchanged input is accepted, which ties the refusals below to the changes they make.
  EXPECT_EQ(Slice(input([](json::Value&) {})).AsObject().at("state").AsString(), "selected");
  struct Case {
    const char* name;
    std::function<void(json::Value&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not an object", [](json::Value& v) { v = "x"; }, "requirement context slice input must be an object"},
      {"unknown member", [](json::Value& v) { member(v, {"extra"}) = 1; },
       "requirement context slice input has unsupported field(s): extra"},
      {"schema version 1", [](json::Value& v) { member(v, {"schemaVersion"}) = json::Value::Number("1"); },
       "requirement context slice schemaVersion must be 2"},
      {"context refused",
       [](json::Value& v) {
         // Changes the context without a new id; the refusal of snapshot admission comes through
         // with its own message and no prefix added by the slice.
         member(v, {"context", "catalogId"}) = "other.catalog";
       },
       "requirement context snapshotId does not match admitted content"},
      {"no query", [](json::Value& v) { v.AsObject().erase("query"); },
       "requirement context slice query must be an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errors::MessageOf([&] { Slice(input(c.change)); }), c.message);
  }
}

// Slice cuts its tree fragment from the tree document the identity built, and
// makes the binding and coverage fragments of the parts of the snapshot it
// owns; SliceSnapshot writes the tree from the cut tree and copies the parts:
// both give the same bytes.
TEST(Slice, CutsTheSameFragmentAsTheAdmittedSnapshot) {
  const json::Value context = SnapshotValue(sliceSnapshot());
  for (const char* query : {
           R"({"profile": "routing"})",
           R"({"profile": "routing", "maxNodes": 2})",
           R"({"profile": "specification", "nodeIds": ["mod.b"], "maxDepth": 0})",
           R"({"profile": "specification", "nodeIds": ["cap.root"], "maxNodes": 1})",
           R"({"profile": "review", "requirementIds": ["REQ-OTHER-CART-001"]})",
           R"({"profile": "specification", "requirementIds": ["REQ-CART-001"]})",
           R"({"profile": "review", "ownerIds": ["team.pay"], "requirementIds": ["REQ-CART-001"]})",
           R"({"profile": "proof", "nodeIds": ["cap.root"]})",
           R"({"profile": "coverage", "requirementIds": ["REQ-CART-001"]})",
       }) {
    SCOPED_TRACE(query);
    const json::Value input = json::Object{{"schemaVersion", json::Value::Number("2")},
                                           {"context", context},
                                           {"sliceId", "slice.test"},
                                           {"query", decode(query)}};
    // The slice id in the input equals the one the slice helper passes, since it is part of the
    // record and would otherwise make the bytes differ.
    EXPECT_EQ(stablejson::Marshal(Slice(input)), stablejson::Marshal(slice(query)));
  }
}

TEST(SliceSnapshot, KeepsLifecycleReplacements) {
  json::Value v = catalogSnapshot();
  member(v, {"projections", "requirementSources"}) = json::List{canonicalSource(fixture("superseded-source.json"))};
  const Snapshot snapshot = AdmitSnapshot(withIdentity(std::move(v)));
  // Slices the snapshot of this test instead of the shared one, because it needs a source with
  // superseded requirements.
  auto run = [&](const std::string& query) { return SliceSnapshot(decode(query), json::Value("slice.old"), snapshot); };
  // REQ-PAY-008 and REQ-PAY-009 are superseded by REQ-CART-001, whose owner is not asked for.
  const json::Value kept = run(R"({"profile": "review", "ownerIds": ["team.pay"], "lifecycleStates": ["superseded"]})");
  std::vector<std::string> ids;
  for (const json::Value& r : kept.AsObject()
                                  .at("projections")
                                  .AsObject()
                                  .at("requirementSources")
                                  .AsList()[0]
                                  .AsObject()
                                  .at("requirements")
                                  .AsList()) {
    ids.push_back(r.AsObject().at("requirementId").AsString());
  }
  // The query matches the two superseded requirements, and the one that replaces them is added
  // although its owner is not the one asked for. The three come back in id order and not in the
  // order of selection.
  EXPECT_EQ(ids, (std::vector<std::string>{"REQ-CART-001", "REQ-PAY-008", "REQ-PAY-009"}));
  EXPECT_EQ(summary(kept), "selected nodes=cap.checkout, demo.checkout=3 [requirementSources|specTree|]");
  EXPECT_EQ(errors::MessageOf([&] {
              // The replacement counts towards the limit: two requirements match, the closure
              // makes three, and a limit of two is refused instead of leaving the replacement out.
              run(R"({"profile": "review", "ownerIds": ["team.pay"], "lifecycleStates": ["superseded"],
                      "maxRequirements": 2})");
            }),
            "requirement context slice maxRequirements cannot retain mandatory lifecycle closure");
  // Both selectors occur in the snapshot, never on one requirement.
  EXPECT_EQ(summary(run(R"({"profile": "specification", "ownerIds": ["team.checkout"],
                            "lifecycleStates": ["superseded"]})")),
            "no_match nodes= [requirementSources|specTree|]");
}

TEST(SliceSnapshot, SlicesAProjectSnapshot) {
  const adoptionmaterialization::Project p = project();
  // The snapshot's single node project.root and its source example.checkout are the ones derived
  // from the project, so the slice works on a tree that no file holds.
  const Snapshot s = FromProject(p, manifestDigest(p));
  // The nodes come from the inventory; a project snapshot has a binding and no coverage.
  EXPECT_EQ(summary(SliceSnapshot(decode(R"({"profile": "review", "requirementIds": ["REQ-CART-001"]})"),
                                  json::Value("slice.project"), s)),
            "selected nodes=project.root, example.checkout=1 [proofBinding|requirementSources|specTree|]");
}

TEST(SliceSnapshot, BoundsTheRecordSize) {
  const json::Value s = slice(R"({"profile": "routing"})");
  const size_t size = stablejson::Marshal(s).size();
  // A record of exactly the limit passes and one byte less of limit refuses it.
  EXPECT_EQ(errors::MessageOf([&] { checkSliceSize(s, size); }), "");
  EXPECT_EQ(errors::MessageOf([&] { checkSliceSize(s, size - 1); }), "requirement context slice exceeds byte limit");
}

TEST(Slice, BoundsACutRecordAsItsWholeSize) {
  // A slice cut from the tree document is sized by a bound when it fits: at
  // every limit around its size and the bound, it is refused exactly when the
  // whole size is over the limit.
  const json::Value context = SnapshotValue(sliceSnapshot());
  const json::Value& treeDocument = context.AsObject().at("projections").AsObject().at("specTree");
  size_t treeBytes = 0;
  // The tree is measured at the depth it has inside the context, two levels down under
  // projections, so its indentation is included in the count.
  stablejson::WritePrettyAt(treeDocument, 2, [&](std::string_view piece) { treeBytes += piece.size(); });
  for (const char* query : {R"({"profile": "routing"})", R"({"profile": "specification", "nodeIds": ["mod.a"]})"}) {
    SCOPED_TRACE(query);
    const json::Value s = Slice(json::Object{{"schemaVersion", json::Value::Number("2")},
                                             {"context", context},
                                             {"sliceId", "slice.test"},
                                             {"query", decode(query)}});
    const size_t size = stablejson::Marshal(s).size();
    // The first two limits, two and one byte below the size, must refuse; from the exact size on
    // all must accept, including limits that the real size meets while the estimate made with the
    // whole tree's bytes does not. The extra 300 bytes carry the range further up.
    for (size_t limit = size - 2; limit < size + treeBytes + 300; ++limit) {
      const std::string want = limit < size ? "requirement context slice exceeds byte limit" : "";
      ASSERT_EQ(errors::MessageOf([&] { checkCutSliceSize(s, limit, treeBytes); }), want) << limit;
    }
  }
}

// The slice written as it is made is the slice built whole, in both layouts,
// for slices with several fragments and requirements, with none, and with the
// tree cut from its document or written from the cut tree; it is bounded by
// its whole pretty size in either layout, and a refused slice writes nothing.
TEST(WriteSlice, WritesTheBytesOfTheBuiltSlice) {
  const json::Value context = SnapshotValue(sliceSnapshot());
  const adoptionmaterialization::Project p = project();
  // A project snapshot's tree fragment is written from the cut tree.
  const json::Value projectContext = SnapshotValue(FromProject(p, manifestDigest(p)));
  // The contexts are held by reference, so the table must not outlive the two values declared
  // above it.
  const struct {
    const json::Value& context;
    const char* query;
  } cases[] = {
      {context, R"({"profile": "routing"})"},
      {context, R"({"profile": "specification", "nodeIds": ["mod.b"], "maxDepth": 0})"},
      {context, R"({"profile": "review", "requirementIds": ["REQ-OTHER-CART-001"]})"},
      {context, R"({"profile": "review", "ownerIds": ["team.pay"], "requirementIds": ["REQ-CART-001"]})"},
      {context, R"({"profile": "coverage", "lifecycleStates": ["active"]})"},
      {context, R"({"profile": "proof", "ownerIds": ["team.pay"]})"},
      {projectContext, R"({"profile": "review", "requirementIds": ["REQ-CART-001"]})"},
  };
  for (const auto& c : cases) {
    const char* query = c.query;
    SCOPED_TRACE(query);
    const json::Value input = json::Object{{"schemaVersion", json::Value::Number("2")},
                                           {"context", c.context},
                                           {"sliceId", "slice.test"},
                                           {"query", decode(query)}};
    // The slice built as a whole is the yardstick for both layouts; its pretty size is also the
    // exact limit used below.
    const json::Value built = Slice(input);
    const size_t prettySize = stablejson::Marshal(built).size();
    for (std::string_view layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      SCOPED_TRACE(layout);
      std::string got;
      WriteSlice(input, layout, [&](std::string_view bytes) { got.append(bytes); });
      EXPECT_EQ(got, stablejson::MarshalLayout(built, layout));
      std::string refused;
      const auto sink = [&](std::string_view bytes) { refused.append(bytes); };
      // The pretty size serves as the limit for the compact layout too, where the bytes written
      // are fewer than the bytes counted.
      EXPECT_EQ(errors::MessageOf([&] { writeSlice(input, layout, sink, prettySize); }), "");
      // The accepted call has written to the same sink, so it is emptied before checking that a
      // refused call writes nothing.
      refused.clear();
      EXPECT_EQ(errors::MessageOf([&] { writeSlice(input, layout, sink, prettySize - 1); }),
                "requirement context slice exceeds byte limit");
      EXPECT_EQ(refused, "");
    }
  }
  std::string none;
  // The input has neither a slice id nor a query. The message is about the slice id, so that is
  // looked at first, and it comes before the first piece is written.
  EXPECT_EQ(errors::MessageOf([&] {
              WriteSlice(json::Object{{"schemaVersion", json::Value::Number("2")}, {"context", context}},
                         stablejson::kLayoutPretty, [&](std::string_view bytes) { none.append(bytes); });
            }),
            "requirement context sliceId must be stable rule identifier text");
  EXPECT_EQ(none, "");
}

TEST_F(ComposeTest, TheGuideExampleComposes) {
  const std::string guide = InputGuide(cliexec::Renderer{});
  for (const char* fragment :
       {"Requirement context input guide:", "Connected context packet (store in a caller-selected scratch file):",
        "corvane adopt materialize plan --help", "/requirementProofBinding/record", "tessal/spec-tree.json",
        "corvane requirement-spec-tree --input <packet> --input-pointer /tree",
        "corvane requirement-context-compose --input <packet> --input-pointer /catalog --repo-root <root>",
        "sha256:<64 lowercase hex digits>", "corvane requirement-coverage-input-compose --help",
        "requirement-context-slice, requirement-semantic-diff and requirement-traceability-graph"}) {
    EXPECT_NE(guide.find(fragment), std::string::npos) << fragment;
  }
  EXPECT_EQ(guide.rfind("Requirement context input guide:", 0), 0u);
  // No opening pair of braces is left, so each placeholder of the guide's template has been filled
  // in.
  EXPECT_EQ(guide.find("{{"), std::string::npos);
  // The opening fence with its line feed is 8 characters long, so the position is that of the
  // first character of the JSON. The search for the closing fence starts from there and so cannot
  // find the opening one.
  const size_t open = guide.find("```json\n") + 8;
  const json::Value packet = decode(guide.substr(open, guide.find("\n```", open) - open));
  const json::Value tree = packet.AsObject().at("tree");
  // The tree shown in the guide must already be in the form the tree's owner would write, so a
  // reader who stores it gets the same text back.
  EXPECT_EQ(text(tree), text(canonicalTree(tree)));  // the tree's canonical input form
  EXPECT_EQ(requirementspectree::Evaluate(tree).ExitCode, 0);
  EXPECT_EQ(text(packet.AsObject().at("catalog")), text(decode(R"({"schemaVersion": 2, "catalogId": "example.context",
      "specTree": {"path": "tessal/spec-tree.json"},
      "requirementSources": [{"path": "docs/specs/requests/requirements.v2.json", "nodeId": "example.root"}],
      "proofBinding": {"path": "tessal/requirement-bindings.json"}})")));

  // Persisted at the guide's paths with a matching source and binding.
  write("tessal/spec-tree.json", stablejson::Marshal(tree));
  write("docs/specs/requests/requirements.v2.json", fixtureText("guide-source.json"));
  write("tessal/requirement-bindings.json", fixtureText("guide-binding.json"));
  // Calls Compose directly because the catalog to test is the one from the guide and not the one
  // SetUp built.
  const json::Value out = Compose(root.string(), packet.AsObject().at("catalog"));
  EXPECT_EQ(out.AsObject().at("expectedDigestCoverage").AsString(), "none");
  std::vector<std::string> refs;
  for (const json::Value& s : out.AsObject().at("sources").AsList())
    refs.push_back(s.AsObject().at("sourceRef").AsString());
  EXPECT_EQ(refs, (std::vector<std::string>{"example.requirements", "proof_binding:example.checkout.bindings",
                                            "spec_tree:example.tree"}));
}

TEST(Compose, RefusesARootItCannotOpen) {
  // A small catalog of the right form, so the failure comes from opening the root and not from the
  // catalog. Its two files do not need to exist, as the root is opened before any of them is read.
  json::Value catalog = decode(R"({"schemaVersion": 2, "catalogId": "c", "specTree": {"path": "t.json"},
      "requirementSources": [{"path": "s.json", "nodeId": "n"}]})");
  EXPECT_EQ(errors::MessageOf([&] { Compose("/nonexistent/corvane-root", catalog); }),
            "open repository root: open /nonexistent/corvane-root: no such file or directory");
}

}  // namespace
}  // namespace corvane::requirementcontext
