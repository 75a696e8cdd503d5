// Writes the inputs of bench/traceability/run into a folder:
//   diff-4096.json, diff-8192.json    semantic diffs of 2,048 and 4,096 requirements
//                                     whose owner and review owner both changed
//                                     (4,096 and 8,192 changes);
//   graph-half.json, graph-full.json  traceability graphs over the small test
//                                     snapshot with a code repository of files and
//                                     traced-to relations: 10,000 and 20,000 nodes.
//
//   traceability_gen <repository root> <output folder>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "internal/command/requirementcontext/requirementcontext.h"
#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane {
namespace {

// Reads the whole file as raw bytes and decodes it with a limit of 1 << 26 = 67,108,864 bytes (64
// MiB). An input larger than that needs the limit raised here.
json::Value readJSON(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return admission::DecodeJSONBytes(bytes.str(), 1 << 26);
}

void writeJSON(const std::string& path, const json::Value& value) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the caller goes on to the next file.
  std::ofstream(path, std::ios::binary) << stablejson::MarshalLayout(value, stablejson::kLayoutCompact);
}

// The one place where the owner enters a source. It is written twice, as ownerId and as
// reviewOwnerId, so changing it changes two fields of every requirement that uses this profile:
// 2,048 requirements give 4,096 changes.
json::Value profile(std::string_view owner) {
  return json::Object{{"fields", json::Object{{"claimLevel", "advisory"},
                                              {"deferral", nullptr},
                                              {"externalNonClaimRefs", json::List{}},
                                              {"lifecycle", json::Object{{"state", "active"}}},
                                              {"nonClaimRefs", json::List{}},
                                              {"nonClaims", json::List{}},
                                              {"ownerId", owner},
                                              {"proofBindingRefs", json::List{}},
                                              {"riskClass", "low"},
                                              {"updatePolicy", json::Object{{"reviewOwnerId", owner}}}}},
                      {"profileId", "RPROF-BENCH"}};
}

// A source "shop.cart" of `count` requirements in one group, all owned by `owner`.
json::Value sourceOf(int count, std::string_view owner) {
  // Members leave their own fields empty and take the owner from the group's profile. Ids start at
  // 100000 so that they all have six digits and text order equals numeric order: 2,048 members run
  // from REQ-BENCH-100000 to REQ-BENCH-102047. The ids do not depend on the owner, so the two
  // sides of a diff pair up one to one.
  json::List members;
  for (int i = 0; i < count; ++i) {
    members.push_back(json::Object{{"fields", json::Object{}},
                                   {"requirementId", "REQ-BENCH-" + std::to_string(100000 + i)},
                                   {"statementCompletion", "holds case " + std::to_string(i) + "."}});
  }
  // The profileId here must match the one set in profile(), since it is what ties the members to
  // their owner.
  json::Object group{{"groupId", "RGRP-BENCH"},
                     {"members", std::move(members)},
                     {"profileId", "RPROF-BENCH"},
                     {"sharedPremises", json::List{}},
                     {"statementStem", "The bench"}};
  return json::Object{{"groups", json::List{std::move(group)}},
                      {"kind", "tessal.requirement-source"},
                      {"profiles", json::List{profile(owner)}},
                      {"scenarios", json::List{}},
                      {"schemaVersion", json::Value::Number("2")},
                      {"sourceId", "shop.cart"},
                      {"sourceNonClaims", json::List{json::Value("Payments are not covered.")}},
                      {"specPackagePath", "specs/cart"}};
}

// A catalog snapshot of the tree and one source, with its id computed from
// the canonical projections.
json::Value snapshotOf(const json::Value& tree, const json::Value& source) {
  // The projections are taken from the evaluated source and tree, not from the raw JSON, so the
  // snapshot holds the form that the admission code itself produces.
  json::Object projections{
      {"requirementSources",
       json::List{requirementsourceadmission::SourceValue(requirementsourceadmission::Evaluate(source).Source)}},
      {"specTree", requirementspectree::TreeValue(requirementspectree::Evaluate(tree).Tree)}};
  // The digests are fixed text of the right shape, 64 hex digits after the prefix, and are not
  // computed from any file. The sourceRef and path of the first entry repeat the sourceId and
  // specPackagePath of sourceOf; keep them in step.
  json::List sources{json::Object{{"currentDigest", "sha256:" + std::string(64, 'b')},
                                  {"kind", "requirement_source"},
                                  {"nodeId", "mod.cart"},
                                  {"path", "specs/cart/requirements.v2.json"},
                                  {"sourceRef", "shop.cart"},
                                  {"sourceRole", "requirements"}},
                     json::Object{{"currentDigest", "sha256:" + std::string(64, 'a')},
                                  {"kind", "spec_tree"},
                                  {"path", "specs/tree.json"},
                                  {"sourceRef", "spec_tree:tree.shop"}}};
  // The identity is computed over a copy of the sources that carries an extra expectedDigest key.
  // Working on a copy keeps that key out of the sources stored in the snapshot.
  json::List identitySources = sources;
  for (json::Value& s : identitySources) s.AsObject()["expectedDigest"] = "";
  // Must be built before the snapshot below, which moves projections and sources away; the
  // identity keeps copies of its own, so the digest taken in the middle of that initializer still
  // sees complete data.
  json::Value identity =
      json::Object{{"catalogId", "bench.catalog"}, {"projections", projections}, {"sources", identitySources}};
  json::Value snapshot = json::Object{
      {"catalogId", "bench.catalog"},
      {"contextKind", "tessal.requirement-context"},
      {"expectedDigestCoverage", "none"},
      {"nonClaims", admit::StringSliceToAny(requirementcontext::BoundaryNonClaims())},
      {"projections", std::move(projections)},
      {"schemaVersion", json::Value::Number("4")},
      {"snapshotId", digest::StableJSONSHA256Ref(identity)},
      {"sources", std::move(sources)},
  };
  requirementcontext::AdmitSnapshot(snapshot);  // fails loudly when the generator drifts
  return snapshot;
}

// Both contexts come from the same tree and the same count and differ only in the owner, so
// ownership is all there is to report. The number of changes is twice the count: 4,096
// requirements give 8,192.
json::Value diffInput(const json::Value& tree, int count) {
  return json::Object{{"baseContext", snapshotOf(tree, sourceOf(count, "team.base"))},
                      {"currentContext", snapshotOf(tree, sourceOf(count, "team.current"))},
                      {"diffId", "bench.diff"},
                      {"schemaVersion", json::Value::Number("3")}};
}

// The graph input of the end-to-end main road with `files` code files under one
// repository and `relations` traced-to relations spread over them.
json::Value graphInput(json::Value input, int files, int relations) {
  static const char* requirements[] = {"REQ-CART-001", "REQ-CART-002", "REQ-VIEW-001", "REQ-VIEW-002"};
  const std::string digest = "sha256:" + std::string(64, 'f');
  // The repository node comes first and every file node names it as parent, so this list ends up
  // with files + 1 nodes.
  json::List nodes{json::Object{{"abstractionLevel", "repository"},
                                {"currentnessState", "current"},
                                {"label", "repo"},
                                {"nodeId", "repo"},
                                {"sourceDigest", digest},
                                {"sourcePath", "src"}}};
  for (int i = 0; i < files; ++i) {
    const std::string id = "f" + std::to_string(i);
    nodes.push_back(json::Object{{"abstractionLevel", "file"},
                                 {"currentnessState", "current"},
                                 {"label", id},
                                 {"nodeId", id},
                                 {"parentNodeId", "repo"},
                                 {"sourceDigest", digest},
                                 {"sourcePath", "src/" + id + ".cpp"}});
  }
  json::List edges;
  // The remainder walks through the files and the quotient moves to the next requirement after
  // each full pass. With 9,990 files, relation 9,989 links f9989 to REQ-CART-001 and relation
  // 9,990 links f0 to REQ-CART-002. No pair of file and requirement repeats while relations stay
  // at or below 4 * files. The file count must not be zero, because it is the divisor.
  for (int i = 0; i < relations; ++i) {
    edges.push_back(json::Object{{"authorityClass", "caller_reported"},
                                 {"codeNodeId", "f" + std::to_string(i % files)},
                                 {"currentnessState", "current"},
                                 {"evidenceRefs", json::List{json::Value("bench")}},
                                 {"requirementId", requirements[(i / files) % 4]}});
  }
  // A reference into the by-value parameter: the edits below land in the returned document, while
  // the caller's graph stays as read and can serve for the next size.
  json::Object& in = input.AsObject();
  // The generated topology takes the place of the code sources that came with the test input; the
  // rest of that input is kept.
  in.erase("codeSources");
  in["codeTopology"] = json::Object{{"edges", std::move(edges)}, {"nodes", std::move(nodes)}};
  return input;
}

}  // namespace
}  // namespace corvane

// Exits with 2 on wrong usage, 1 on an exception and 0 otherwise. The files are written one after
// another, so a failure part way leaves the earlier ones in place. The output folder has to exist
// already, since opening a stream creates files but no folders.
int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 3) {
    std::cerr << "usage: traceability_gen <repository root> <output folder>\n";
    return 2;
  }
  const std::string root = argv[1], out = argv[2];
  try {
    const json::Value tree = readJSON(root + "/internal/command/requirementdiff/testdata/tree.json");
    writeJSON(out + "/diff-4096.json", diffInput(tree, 2048));
    writeJSON(out + "/diff-8192.json", diffInput(tree, 4096));
    const json::Value graph = readJSON(root + "/tests/cli/requirement-traceability-graph/main-road/files/graph.json");
    // The snapshot gives 8 nodes and 7 edges; files and relations fill the rest.
    writeJSON(out + "/graph-half.json", graphInput(graph, 9990, 13250));
    // 8 snapshot nodes, the repository node and 19,991 files make 20,000 nodes. The 26,500
    // relations cover every file once, and the remaining 6,509 give f0 to f6508 a second
    // requirement.
    writeJSON(out + "/graph-full.json", graphInput(graph, 19991, 26500));
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
