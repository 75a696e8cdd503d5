/*
 * Drives Build with an in-memory document made of one full contract and one compact fragment, and
 * checks members of the output or the text of the refusal. defaultSources supplies the valid pair,
 * inputOf hashes the texts and wraps them with index and envelope, and errorOf turns a thrown rule
 * into a string. The table of refusals breaks the document either before inputOf, so that the
 * digests fit the edited texts, or after it, so that the finished document is altered. The
 * fixtures lean on each other: the contract repeats the envelope's header, so a change to one has
 * to be made in the other too.
 */
#include "internal/command/requirementproofsourceset/requirementproofsourceset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementproofsourceset {
namespace {

json::Value parse(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 20); }

// Renders a value as text, so that one comparison covers nesting, order and the spelling of
// numbers. A final newline is cut off to let the expected literals do without it.
std::string compact(const json::Value& v) {
  std::string bytes = stablejson::MarshalLayout(v, stablejson::kLayoutCompact);
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  return bytes;
}

// The envelope's members are written in camel case and the contract's in snake case, but their
// values have to be equal, down to the order of the non-claims and columns.
constexpr std::string_view kEnvelope = R"({
  "schemaVersion": 2,
  "contractKind": "requirement_proof_route_declaration_source",
  "contractId": "shelf.proof-routes",
  "authorityState": "caller_owned_requirement_proof_route_source",
  "normalizationProfile": "json/v2:utf8+lf+declaration-row-arrays",
  "nonClaims": ["Routes are declared, not run.", "A second claim."],
  "surfaceColumns": ["surface_id", "required_environment_classes", "preconditioned_environment_classes"],
  "bindingColumns": ["requirement_id", "surface_id", "scenario_id", "invariant_role", "owned_invariant",
    "blocking_status", "required_environment_classes", "positive_witness", "falsification_witness",
    "verify_commands", "declared_mutation_resistance_claim_id"],
  "witnessColumns": ["selector", "environment_classes", "verify_commands", "resolution_order_index"]
})";

// A contract source declaring the surface "api" and one binding on it.
constexpr std::string_view kContract = R"({"schema_version": 2,
  "contract_kind": "requirement_proof_route_declaration_source", "contract_id": "shelf.proof-routes",
  "authority_state": "caller_owned_requirement_proof_route_source",
  "normalization_profile": "json/v2:utf8+lf+declaration-row-arrays",
  "non_claims": ["Routes are declared, not run.", "A second claim."],
  "surface_columns": ["surface_id", "required_environment_classes", "preconditioned_environment_classes"],
  "binding_columns": ["requirement_id", "surface_id", "scenario_id", "invariant_role", "owned_invariant",
    "blocking_status", "required_environment_classes", "positive_witness", "falsification_witness",
    "verify_commands", "declared_mutation_resistance_claim_id"],
  "witness_columns": ["selector", "environment_classes", "verify_commands", "resolution_order_index"],
  "surfaces": [["api", ["ci"], []]],
  "bindings": [["REQ_login", "api", "api::login.ok", "primary", "login_flow", "blocking", ["ci"],
    ["tests/login_test.cpp::login_ok", ["ci"], ["make test"], 0],
    ["tests/login_test.cpp::login_bad", ["ci"], ["make test-neg"], 1], ["make verify"], "claim.login"]]
})";

// A compact fragment owned by "web": one 9-cell binding with two compact witnesses.
constexpr std::string_view kFragment = R"({"schema_version": 2,
  "contract_kind": "requirement_proof_route_declaration_fragment",
  "contract_id": "requirement-proof-route-declarations/fragment/v3",
  "authority_state": "caller_owned_requirement_proof_route_fragment",
  "normalization_profile": "json/v2:utf8+lf+owner-defaulted-declaration-row-arrays",
  "source_id": "web", "surfaces": [["web", [], []]],
  "bindings": [["REQ_page", "page_renders", "primary", "blocking", [],
    ["tests/page_test.cpp::renders", 0], ["tests/page_test.cpp::rejects", 1], ["make page"], "claim.page"]]
})";

// One source as the tests see it. inputOf splits it: id, path and role go into the index row, path
// and text into the list of texts, and the digest is worked out from the text.
struct Source {
  std::string id;
  std::string path;
  std::string role;
  std::string text;
};

// The order matters: the refusal cases edit the contract as element 0 and the fragment as element
// 1, and the expected outputs list "api" before "web".
std::vector<Source> defaultSources() {
  return {{"api", "proofs/api.json", "requirement_proof_route_declaration_contract", std::string(kContract)},
          {"web", "proofs/web.json", "requirement_proof_route_declaration_fragment", std::string(kFragment)}};
}

// Computes the digests from the texts it is given. A text edited before this call therefore passes
// the digest check and reaches the later rules, while one edited afterwards fails on its digest.
json::Value inputOf(const std::vector<Source>& sources) {
  json::List rows;
  json::List texts;
  for (const Source& s : sources) {
    // The five cells follow the order of source_columns below. substr(7) drops the first seven
    // characters of the digest reference, as the row holds just the part after them.
    rows.emplace_back(json::List{json::Value(s.id), json::Value(s.path),
                                 json::Value(digest::SHA256TextRef(s.text).substr(7)), json::Value(s.role),
                                 json::List{json::Value("Row claim.")}});
    texts.emplace_back(json::Object{{"path", json::Value(s.path)}, {"text", json::Value(s.text)}});
  }
  json::Object sourceSet{{"schema_version", json::Value(int64_t{2})},
                         {"contract_kind", "requirement_proof_route_declaration_source_set"},
                         {"contract_id", "requirement-proof-route-declarations/source-set/v2"},
                         {"authority_state", "caller_owned_requirement_proof_route_source_index"},
                         {"normalization_profile", "json/v2:utf8+lf+ordered-source-refs"},
                         {"source_columns", json::List{"source_id", "path", "sha256", "role", "non_claims"}},
                         {"non_claims", json::List{"Index claim."}},
                         {"sources", std::move(rows)}};
  // No projection is set, which makes Build merge both sources into a canonical contract. Tests
  // that want a selection add the member themselves.
  return json::Object{{"schemaVersion", json::Value(int64_t{2})},
                      {"canonicalEnvelope", parse(kEnvelope)},
                      {"sources", std::move(texts)},
                      {"sourceSet", std::move(sourceSet)}};
}

// Gives an empty string when Build does not throw, which the last test uses to show that an input
// is accepted.
std::string errorOf(const json::Value& input) {
  return errors::MessageOf([&] { Build(input); });
}

// Replaces the first occurrence only. If the text is not found, the test fails here and names it,
// so a case whose fixture has changed does not go on unnoticed with an unedited source.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SourceSet, MergesContractsAndInflatesFragments) {
  auto [out, exitCode] = Build(inputOf(defaultSources()));
  EXPECT_EQ(exitCode, 0);
  const json::Object& o = out.AsObject();
  EXPECT_EQ(compact(o.at("projectionKind")), R"("tessal.requirement-proof-source-set.canonical_contract")");
  EXPECT_EQ(compact(o.at("inputPaths")), R"(["proofs/api.json","proofs/web.json"])");
  EXPECT_EQ(compact(o.at("selectedSourceIds")), R"(["api","web"])");
  EXPECT_EQ(compact(o.at("sourceCount")), "2");
  // The output carries one of two documents: with a canonical contract there is no resolverInput,
  // and in the next test it is the other way round.
  EXPECT_FALSE(o.contains("resolverInput"));
  const json::Object& contract = o.at("contract").AsObject();
  EXPECT_EQ(compact(contract.at("contract_id")), R"("shelf.proof-routes")");
  // The rows stand in source order, the contract's surface before the fragment's.
  EXPECT_EQ(compact(contract.at("surfaces")), R"([["api",["ci"],[]],["web",[],[]]])");
  // The 9-cell binding gets the owner as its surface, a derived scenario id, and
  // witnesses carrying the binding's own classes and commands.
  EXPECT_EQ(
      compact(contract.at("bindings").AsList()[1]),
      R"(["REQ_page","web","web::page_renders","primary","page_renders","blocking",[],)"
      R"(["tests/page_test.cpp::renders",[],["make page"],0],["tests/page_test.cpp::rejects",[],["make page"],1],)"
      R"(["make page"],"claim.page"])");
}

TEST(SourceSet, ResolverProjectionOfOneSelectedSource) {
  json::Value input = inputOf(defaultSources());
  // Selecting "web" leaves the contract source in the index and among the texts, but out of the
  // result.
  input.AsObject()["projection"] = parse(R"({"kind": "resolver_input", "selectedSourceIds": ["web"]})");
  auto [out, exitCode] = Build(input);
  const json::Object& o = out.AsObject();
  EXPECT_FALSE(o.contains("contract"));
  // sourceCount counts the selected sources and sourceSetCount the rows of the whole index, hence
  // 1 and 2.
  EXPECT_EQ(compact(o.at("sourceCount")), "1");
  EXPECT_EQ(compact(o.at("sourceSetCount")), "2");
  EXPECT_EQ(compact(o.at("inputPaths")), R"(["proofs/web.json"])");
  const json::Object& r = o.at("resolverInput").AsObject();
  // Profile and authority state are the fixed ones that resolverProjection writes, not those of
  // the envelope.
  EXPECT_EQ(compact(r.at("normalization_profile")), R"("tessal.compact.declaration.v2")");
  EXPECT_EQ(compact(r.at("authority_state")), R"("caller_owned_declaration")");
  EXPECT_EQ(compact(r.at("surfaces")), R"([["web",[],[]]])");
}

// Each case spoils a valid input in one way and expects the complete message, so a changed wording
// or a changed order of checks shows up here.
TEST(SourceSet, RefusalsName) {
  using Mutation = std::function<void(std::vector<Source>&, json::Value&)>;
  // The reference return types of these two helpers are needed: with a deduced type they would
  // return copies, and the edits would never reach the input.
  auto envelope = [](json::Value& in) -> json::Object& { return in.AsObject()["canonicalEnvelope"].AsObject(); };
  auto rows = [](json::Value& in) -> json::List& { return in.AsObject()["sourceSet"].AsObject()["sources"].AsList(); };
  // A case sets one hook and leaves the other null. Which one it uses decides whether the digests
  // are computed over the edit or before it.
  struct Case {
    std::string name;
    Mutation before;                                    // edits the sources before the input is built
    std::function<void(json::Value&)> after = nullptr;  // edits the built input
    std::string message;
  };
  // The first case uses 2.0, which equals 2 as a number and is refused all the same. The edits to
  // the envelope come next and are answered with the camel-case member name.
  const std::vector<Case> cases = {
      {"input schema", nullptr, [](json::Value& in) { in.AsObject()["schemaVersion"] = parse("2.0"); },
       "requirement proof route source-set normalization input schemaVersion must be 2"},
      {"column drift", nullptr, [&](json::Value& in) { envelope(in)["witnessColumns"] = parse(R"(["selector"])"); },
       "canonical envelope witnessColumns drift"},
      {"contract id padded", nullptr, [&](json::Value& in) { envelope(in)["contractId"] = json::Value(" x"); },
       "canonical envelope contractId must not contain leading or trailing whitespace"},
      {"upper-case digest", nullptr,
       [&](json::Value& in) {
         // Cell 2 of an index row is the digest. It is changed in place, and since just the case
         // of its letters differs, the refusal is about the form and not about a drift.
         std::string& sha = const_cast<std::string&>(rows(in)[0].AsList()[2].AsString());
         for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "requirement proof binding source api.sha256 must be lowercase sha256"},
      {"text changed after hashing", nullptr,
       [](json::Value& in) {
         json::Object& t = in.AsObject()["sources"].AsList()[0].AsObject();
         // The added newline leaves the text valid JSON with the same content, so nothing but the
         // digest can object.
         t["text"] = json::Value(t.at("text").AsString() + "\n");
       },
       "requirement proof binding source api sha256 drift"},
      {"text missing", nullptr, [](json::Value& in) { in.AsObject()["sources"].AsList().pop_back(); },
       "requirement proof binding source web text is missing for proofs/web.json"},
      {"text not referenced", nullptr,
       [](json::Value& in) {
         // The reverse of the case before: there a row lacks its text, here a text has no row that
         // names its path.
         in.AsObject()["sources"].AsList().push_back(parse(R"({"path": "proofs/extra.json", "text": "{}"})"));
       },
       "requirement proof binding source text is not referenced by source set: proofs/extra.json"},
      {"duplicate source id", [](std::vector<Source>& s, json::Value&) { s[1].id = "api"; }, nullptr,
       "duplicate requirement proof binding source_id"},
      {"selected id missing", nullptr,
       [](json::Value& in) {
         // Two of the three ids are unknown. The message lists these two in sorted order, not in
         // the order of the selection, and leaves out "web", which exists.
         in.AsObject()["projection"] = parse(R"({"selectedSourceIds": ["zeta", "web", "alpha"]})");
       },
       "requirement proof binding source set does not contain selected source_id(s): alpha, zeta"},
      {"empty selection", nullptr,
       [](json::Value& in) { in.AsObject()["projection"] = parse(R"({"selectedSourceIds": []})"); },
       "requirement proof binding source-set projection.selectedSourceIds must be a non-empty array when provided"},
      {"source set payload", [](std::vector<Source>& s, json::Value&) { s[0].text = R"({"sources": []})"; }, nullptr,
       "requirement proof binding source api must not reference another source set"},
      {"array payload", [](std::vector<Source>& s, json::Value&) { s[0].text = "[]"; }, nullptr,
       "requirement proof binding source api must be a JSON object"},
      {"fragment under a contract role",
       [](std::vector<Source>& s, json::Value&) { s[1].role = "requirement_proof_route_declaration_contract"; },
       nullptr, "requirement proof binding source web.role must match compact fragment payload"},
      {"contract id of a contract",
       [](std::vector<Source>& s, json::Value&) {
         // The edit is made before hashing, so the digest fits and the admission of the contract
         // is what refuses it.
         s[0].text = replaced(s[0].text, R"("contract_id": "shelf.proof-routes")", R"("contract_id": "other")");
       },
       nullptr, "requirement proof binding source api contract_id must be shelf.proof-routes"},
      {"non-claims reordered",
       [](std::vector<Source>& s, json::Value&) {
         // Both claims are still there, only swapped, which shows that order is part of the
         // comparison.
         s[0].text = replaced(s[0].text, R"(["Routes are declared, not run.", "A second claim."])",
                              R"(["A second claim.", "Routes are declared, not run."])");
       },
       nullptr, "requirement proof binding source api non_claims drift"},
      {"fragment owner mismatch",
       [](std::vector<Source>& s, json::Value&) {
         // The new id is well formed, so it passes the form check and fails on the comparison with
         // the index row.
         s[1].text = replaced(s[1].text, R"("source_id": "web")", R"("source_id": "www")");
       },
       nullptr, "requirement proof binding fragment source_id must match source set id web"},
      {"three-cell witness",
       [](std::vector<Source>& s, json::Value&) {
         // Three cells are neither the compact form of two nor the full form of four. The row
         // number in the message counts from 1.
         s[1].text = replaced(s[1].text, R"(["tests/page_test.cpp::renders", 0])", R"(["a::b", 0, 1])");
       },
       nullptr, "fragment v3 binding row #1.positive_witness must use full witness columns or compact v3 witness row"},
      {"selector without owner",
       [](std::vector<Source>& s, json::Value&) {
         // The witness has the right two cells, so the width check lets it through and the missing
         // "::" is what stops it.
         s[1].text = replaced(s[1].text, R"(["tests/page_test.cpp::rejects", 1])", R"(["rejects", 1])");
       },
       nullptr, "fragment v3 binding row #1.falsification_witness.selector must use '<path>::<selector>'"},
  };
  // Sources and input are built anew for each case, so no edit carries over to the next.
  for (const Case& c : cases) {
    std::vector<Source> sources = defaultSources();
    // Fills the second parameter of the `before` hook, which runs when there is no input yet; the
    // cases shown ignore it.
    json::Value unused;
    if (c.before) c.before(sources, unused);
    json::Value input = inputOf(sources);
    if (c.after) c.after(input);
    EXPECT_EQ(errorOf(input), c.message) << c.name;
  }
}

TEST(SourceSet, SurfaceDeclaredByTwoSourcesFailsOnlyWhenMerged) {
  std::vector<Source> sources = defaultSources();
  // The fragment also declares "api": each source passes alone, the merge refuses.
  sources[1].text = replaced(sources[1].text, R"("surfaces": [["web", [], []]])",
                             R"("surfaces": [["api", ["ci"], []], ["web", [], []]])");
  // The input is built after the edit, so the digest of the fragment is right and the refusal has
  // to come from the rows.
  json::Value input = inputOf(sources);
  // Looks for the name of the surface alone, because the rest of the message is worded by the
  // compact admission.
  EXPECT_THAT(errorOf(input), ::testing::HasSubstr("api"));
  // The same sources with the same digests, now without the contract: the fragment's own "api" row
  // has nothing left to clash with, and Build accepts the input.
  input.AsObject()["projection"] = parse(R"({"selectedSourceIds": ["web"]})");
  EXPECT_EQ(errorOf(input), "");
}

}  // namespace
}  // namespace corvane::requirementproofsourceset
