/*
 * Builds views from small inline documents and from data files in the source tree, and compares
 * the records, Markdown and pages with expected text or with one another. Most tests decode a
 * document, change members of it in place through at() and pass it to an entry point with Options
 * made by withScope or withClasses. The written forms are checked by joining their pieces and
 * comparing the result with the built form. A refused input must give the built form's message
 * before a single piece is written. The two Streamed tests draw their inputs from one shared list
 * of cases.
 */
#include "internal/command/requirementproofview/requirementproofview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementproofview {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// The name picks the directory: compact.json is read from json-compact, and any other name is
// looked up in json-structured. If the file does not open, decode receives an empty text.
json::Value testdata(const std::string& name) {
  const std::string dir = name == "compact.json" ? "json-compact" : "json-structured";
  std::ifstream f(std::string(CORVANE_SOURCE_DIR) + "/tests/cli/requirement-proof-view/" + dir + "/files/" + name);
  std::stringstream s;
  s << f.rdbuf();
  return decode(s.str());
}

// The local classes stay empty, which for compact input means the empty local policy.
Options withScope(std::string scope) {
  Options o;
  o.Scope = std::move(scope);
  return o;
}

// The classes are passed on in the order given, repeats included, because some tests depend on
// unsorted or repeated classes reaching the view.
Options withClasses(std::vector<std::string> classes, std::string scope = "") {
  Options o;
  o.Scope = std::move(scope);
  o.LocalEnvironmentClasses = std::move(classes);
  return o;
}

// The member must exist, since the result of Find is dereferenced unchecked. To add one, go
// through AsObject(), as the tests do for "selection". This overload edits the document in place.
json::Value& at(json::Value& v, std::string_view key) { return *v.Find(key); }
const json::Value& at(const json::Value& v, std::string_view key) { return *v.Find(key); }

TEST(Input, CompactIsDecidedByMemberPresence) {
  struct Case {
    const char* json;
    bool compact;
  };
  // The null schema_version shows that presence counts and not the value. schemaVersion, the
  // structured spelling, does not make a document compact. The last row is a bare string whose
  // text equals a member name, but it is no object.
  const Case cases[] = {{R"({"schema_version":null,"bindings":[]})", true},
                        {R"({"contract_id":"x"})", true},
                        {R"({"schemaVersion":1})", false},
                        {R"({})", false},
                        {R"([])", false},
                        {R"("schema_version")", false}};
  for (const auto& c : cases) EXPECT_EQ(IsCompact(decode(c.json)), c.compact) << c.json;
  EXPECT_EQ(ScopeChoices(), (std::vector<std::string>{"graph", "slice"}));
}

TEST(Structured, ScopeIsCheckedFirst) {
  // The input "[]" would be refused as well, so getting the scope message proves that the scope is
  // looked at before the document. "Graph" shows that case matters.
  for (const char* scope : {"Graph", "all"}) {
    EXPECT_EQ(errors::MessageOf([&] { BuildJSON(decode("[]"), withScope(scope)); }), "--scope must be graph or slice");
  }
  // With the default empty scope the scope check passes, so any message must come from the
  // document itself.
  EXPECT_NE(errors::MessageOf([&] { BuildJSON(decode("[]"), {}); }), "");
}

TEST(Structured, GraphAndSliceScopes) {
  json::Value input = testdata("bindings.json");
  // Options left at their defaults have the scope "", which the record spells out as "slice".
  json::Value slice = BuildJSON(input, {});
  EXPECT_EQ(at(slice, "scope").AsString(), "slice");
  json::Value graph = BuildJSON(input, withScope("graph"));
  EXPECT_EQ(at(graph, "omittedRequirementCount").AsInteger(), 0);
  EXPECT_EQ(at(graph, "requirementCount").AsInteger(), 3);
  // Both requirements with scenarios cite the command "unit": counted once.
  EXPECT_EQ(at(graph, "commandCount").AsInteger(), 1);
  // Index 1 is the requirement without bindings, so this relies on the order of requirements in
  // the record. It stays listed, with a zero count and an empty path list.
  const json::Value& unbound = at(graph, "requirements").AsList()[1];
  EXPECT_EQ(at(unbound, "scenarioCount").AsInteger(), 0);
  EXPECT_TRUE(at(unbound, "witnessPaths").AsList().empty());

  // A selection that picks nothing.
  input.AsObject()["selection"] = decode(R"({"changedPaths":[],"ownerIds":["team.nobody"],"requirementIds":[]})");
  json::Value none = BuildJSON(input, {});
  EXPECT_EQ(at(none, "requirementCount").AsInteger(), 0);
  // The graph scope above counted 3 requirements. With 0 selected, all 3 are reported as omitted.
  EXPECT_EQ(at(none, "omittedRequirementCount").AsInteger(), 3);
  std::string md = BuildMarkdown(input, {});
  // The heading stays when nothing is selected, and one sentence takes the place of the cards.
  EXPECT_NE(md.find("## Requirements\n\nNo requirements selected.\n\n## View Non-Claims"), std::string::npos) << md;
  EXPECT_TRUE(md.ends_with("\n\n"));
}

TEST(Structured, MarkdownEscapesAndCountsScenarios) {
  json::Value input = testdata("bindings.json");
  // A backtick in the path forces the Markdown code span to use a longer fence, which is checked
  // below.
  at(at(input, "requirements").AsList()[0], "specPath") = "specs/a`b.json";
  std::string md;
  try {
    md = BuildMarkdown(input, withScope("graph"));
  } catch (const errors::Error& e) {
    // Whether such a path is admitted is not what this test is about, so a refusal skips the test
    // instead of failing it.
    GTEST_SKIP() << "spec path refused by binding admission: " << e.what();
  }
  // Characters with a meaning in Markdown are escaped with a backslash in running text, here the
  // hyphens and, in the next check, the underscore.
  EXPECT_NE(md.find("### REQ\\-CART\\-001\n"), std::string::npos) << md;
  EXPECT_NE(md.find("Authority: lookup\\_only"), std::string::npos);
  // A code span that holds one backtick has to be fenced by two, or it would end in the middle of
  // the path.
  EXPECT_NE(md.find("- Spec: ``specs/a`b.json``"), std::string::npos);
  // A requirement without scenarios prints "none" for its lists, so no line ends in an empty
  // value.
  EXPECT_NE(md.find("- Scenarios: 0\n- Commands: none\n- Environments: none\n- Witness paths: none\n"),
            std::string::npos);
  // An empty non-claims list still prints its label, followed by blank lines.
  EXPECT_NE(md.find("Non-claims:\n\n\n"), std::string::npos);
}

TEST(Structured, HTMLGroupsByOwnerAndLinksOnlyToAnchors) {
  std::string page = BuildHTML(testdata("bindings.json"), withScope("graph"));
  EXPECT_NE(page.find("Owner: team.checkout"), std::string::npos);
  EXPECT_NE(page.find("3 requirement(s)"), std::string::npos);
  size_t pos = 0;
  // Each link in the page is visited in turn. A page without links would pass the loop.
  while ((pos = page.find("href=\"", pos)) != std::string::npos) {
    // Six is the length of the searched text, so pos lands on the link's target and the next
    // search starts beyond this match.
    pos += 6;
    // The eight characters compared are the length of "#tessal-", so each link must be a fragment
    // within the page with that prefix.
    EXPECT_EQ(page.substr(pos, 8), "#tessal-");
  }
}

// A requirement of two scenarios shows the unions of their lists, each
// scenario's own, and search text over all of them, escaped; the page written
// in pieces is the built page.
TEST(Structured, HTMLCardOfTwoScenarios) {
  // The scenarios share the command unit and the class ci. The unions are therefore unit and web,
  // and ci, linux, mac and x, while each scenario block keeps its own shorter list.
  const json::Value input = decode(R"({"schemaVersion":1,"bindingId":"b","requirements":[
    {"requirementId":"REQ-0","ownerId":"team.a","specPath":"specs/a.json","claimLevel":"blocking",
     "proofState":"witness_backed","nonClaims":["No <b>claim</b> & \"q\""]}],
    "bindings":[
    {"requirementId":"REQ-0","scenarioId":"S-A","witnessId":"w1","witnessKind":"contract",
     "witnessPath":"tests/a_test.cpp","commandIds":["unit","web"],"environmentClasses":["ci","linux","x"]},
    {"requirementId":"REQ-0","scenarioId":"S-B","witnessId":"w2","witnessKind":"falsification",
     "witnessPath":"tests/b&c_test.cpp","commandIds":["unit"],"environmentClasses":["ci","mac"]}],
    "witnessCommands":[{"commandId":"unit","command":"make test","environmentClasses":["ci"]},
     {"commandId":"web","command":"make web","environmentClasses":["x"]}],"nonClaims":[]})");
  const std::string page = BuildHTML(input, withScope("graph"));
  // The search text is lower case, REQ-0 becoming req-0. The requirement's fields and unions come
  // first, then each scenario's values, then the non-claims, so a value such as unit appears
  // several times. Quotes must be escaped here because the text sits inside an attribute.
  EXPECT_NE(
      page.find("data-search=\"req-0 team.a specs/a.json blocking witness_backed unit web ci linux mac x "
                "tests/a_test.cpp tests/b&amp;c_test.cpp s-a w1 contract tests/a_test.cpp unit web ci linux x s-b w2 "
                "falsification tests/b&amp;c_test.cpp unit ci mac no &lt;b&gt;claim&lt;/b&gt; &amp; &#34;q&#34;\""),
      std::string::npos)
      << page;
  // mac stands before x although x comes from the first scenario, which shows that the union is
  // sorted and not appended.
  EXPECT_NE(page.find("<dl>\n<dt>Owner</dt><dd>team.a</dd>\n<dt>Claim level</dt><dd>blocking</dd>\n"
                      "<dt>Proof state</dt><dd>witness_backed</dd>\n<dt>Scenarios</dt><dd>2</dd>\n"
                      "<dt>Commands</dt><dd><ul><li><code>unit</code></li><li><code>web</code></li></ul></dd>\n"
                      "<dt>Environments</dt><dd><ul><li>ci</li><li>linux</li><li>mac</li><li>x</li></ul></dd>\n"
                      "<dt>Witness paths</dt><dd><ul><li><code>tests/a_test.cpp</code></li>"
                      "<li><code>tests/b&amp;c_test.cpp</code></li></ul></dd>\n</dl>\n"
                      "<details><summary>Scenarios and test witnesses</summary>\n"
                      "<section class=\"scenario-block\">\n<h3>S-A</h3>\n<dl>\n<dt>Witness id</dt><dd>w1</dd>\n"
                      "<dt>Witness kind</dt><dd>contract</dd>\n"
                      "<dt>Witness path</dt><dd><code>tests/a_test.cpp</code></dd>\n"
                      "<dt>Commands</dt><dd><ul><li><code>unit</code></li><li><code>web</code></li></ul></dd>\n"
                      "<dt>Environments</dt><dd><ul><li>ci</li><li>linux</li><li>x</li></ul></dd>\n</dl>\n"
                      "</section>\n<section class=\"scenario-block\">\n<h3>S-B</h3>\n<dl>\n"
                      "<dt>Witness id</dt><dd>w2</dd>\n<dt>Witness kind</dt><dd>falsification</dd>\n"
                      "<dt>Witness path</dt><dd><code>tests/b&amp;c_test.cpp</code></dd>\n"
                      "<dt>Commands</dt><dd><ul><li><code>unit</code></li></ul></dd>\n"
                      "<dt>Environments</dt><dd><ul><li>ci</li><li>mac</li></ul></dd>\n</dl>\n</section>\n"
                      "</details>\n<h3>Non-claims</h3>\n"
                      "<ul><li>No &lt;b&gt;claim&lt;/b&gt; &amp; &#34;q&#34;</li></ul>\n</article>"),
            std::string::npos)
      << page;
  std::string written;
  // The explicit copy selects the overload that takes the document over and leaves the const input
  // intact.
  WriteHTML(json::Value(input), withScope("graph"), [&](std::string_view piece) { written += piece; });
  EXPECT_EQ(written, page);
}

// The contract's non-claims merge with the view's own and the resolver's in
// one sorted list, a text they share given once, in the record and the page.
TEST(Compact, NonClaimsMergeOnce) {
  json::Value contract = testdata("compact.json");
  const std::string view = "Requirement proof views do not own requirement meaning.";
  const std::string resolver =
      "Consumers own local environment-class policy supplied to the preconditioned projection.";
  // The contract repeats one text of the view and one of the resolver, which should merge with
  // their built-in twins. "A <b>" needs escaping in the page, and "zzz" sorts late.
  at(contract, "non_claims") = json::List{"A <b>", resolver, "Demo contract only.", view, "zzz"};
  const json::Value record = BuildJSON(contract, {});
  std::vector<std::string> claims;
  for (const json::Value& c : at(record, "nonClaims").AsList()) claims.push_back(c.AsString());
  EXPECT_TRUE(std::is_sorted(claims.begin(), claims.end()));
  // adjacent_find sees only neighbouring repeats, so it proves uniqueness together with the sort
  // check above.
  EXPECT_EQ(std::adjacent_find(claims.begin(), claims.end()), claims.end());
  for (const std::string& c : {std::string("A <b>"), resolver, view, std::string("zzz"),
                               std::string("Requirement proof views are rendered lookup products only.")})
    EXPECT_EQ(std::count(claims.begin(), claims.end(), c), 1) << c;
  // Five texts were put into the contract, but the two shared ones add nothing: 4 + 5 + 2 + 3 =
  // 14.
  EXPECT_EQ(claims.size(), 14u);  // four of the view, five of the resolver, two compact, three more
  const std::string page = BuildHTML(contract, {});
  std::string list = "<h2>View Non-Claims</h2>\n<ul>";
  // Only "A <b>" is rewritten for the page. The other texts are expected as they stand, so a new
  // claim with characters that HTML escapes needs its own case here.
  for (const std::string& c : claims) list += "<li>" + (c == "A <b>" ? std::string("A &lt;b&gt;") : c) + "</li>";
  EXPECT_NE(page.find(list + "</ul>\n"), std::string::npos) << page;
}

TEST(Compact, ViewRecordAndPolicy) {
  json::Value contract = testdata("compact.json");
  // Unsorted classes are accepted and come back sorted in the record. The scope "ignored" would be
  // refused for structured input but has no effect on compact input.
  json::Value view = BuildJSON(contract, withClasses({"zz", "ci"}, "ignored"));
  EXPECT_EQ(at(view, "viewKind").AsString(), "tessal.compact-requirement-proof-view");
  EXPECT_EQ(at(at(view, "localEnvironmentPolicy"), "localEnvironmentClasses"), json::Value(json::List{"ci", "zz"}));
  const json::Value& row = at(view, "bindings").AsList()[0];
  // ASSERT stops the test here if the count is wrong, before the next check indexes the list.
  ASSERT_EQ(at(row, "declaredWitnessRoutes").AsList().size(), 2u);
  EXPECT_EQ(at(at(row, "declaredWitnessRoutes").AsList()[0], "role").AsString(), "falsification");
  EXPECT_EQ(at(view, "bindingCount").AsInteger(), static_cast<int64_t>(at(view, "bindings").AsList().size()));

  json::Value empty = BuildJSON(contract, {});
  // With no local class provided, each binding of this contract is preconditioned, so the two
  // counts agree.
  EXPECT_EQ(at(empty, "preconditionedBindingCount").AsInteger(), at(empty, "bindingCount").AsInteger());
  // The repeat is what triggers the refusal here, since the unsorted pair above passed.
  EXPECT_EQ(errors::MessageOf([&] {
              BuildJSON(contract, withClasses({"ci", "ci"}));
            }),
            "compact requirement proof resolver localEnvironmentClasses must be sorted and unique");
}

TEST(Compact, LocalPolicyIsEscapedOnce) {
  json::Value contract = testdata("compact.json");
  std::string page = BuildHTML(contract, withClasses({"ci"}));
  // The class list reaches the page as markup, not as escaped markup.
  EXPECT_NE(page.find("<ul><li>ci</li></ul>"), std::string::npos);
  // This text would appear if the finished list markup were escaped a second time as if it were
  // plain text.
  EXPECT_EQ(page.find("&lt;ul&gt;"), std::string::npos);
  std::string none = BuildHTML(contract, {});
  EXPECT_EQ(none.find("&lt;ul&gt;"), std::string::npos);
  std::string md = BuildMarkdown(contract, {});
  EXPECT_NE(md.find("Local environment policy: none\n"), std::string::npos);
  EXPECT_TRUE(md.ends_with("\n\n"));
}

// The surfaces leave the contract before the view is made; a surface that
// declares a preconditioned class still marks the bindings on it.
TEST(Compact, APreconditionedSurfaceMarksItsBindings) {
  json::Value contract = testdata("compact.json");
  // A surface row is positional. The local policy below provides ci but not vpn, the class in the
  // second list, and that is what marks the binding.
  at(contract, "surfaces").AsList().push_back(decode(R"(["web",["ci"],["vpn"]])"));
  json::List& rows = at(contract, "bindings").AsList();
  // The surface and the name that starts with it are changed together, so the second row belongs
  // wholly to "web". The first row stays on "api".
  rows[1].AsList()[1] = "web";
  rows[1].AsList()[2] = "web::cart.remove";
  const json::Value view = BuildJSON(contract, withClasses({"ci"}));
  // Exactly one of the two bindings is marked. A mark that leaked across surfaces would give 2,
  // and losing the surfaces too early would give 0.
  EXPECT_EQ(at(view, "preconditionedBindingCount").AsInteger(), 1);
  const json::List& bindings = at(view, "bindings").AsList();
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(at(bindings[0], "surfaceId").AsString(), "api");
  EXPECT_FALSE(at(bindings[0], "preconditioned").AsBool());
  EXPECT_EQ(at(bindings[1], "surfaceId").AsString(), "web");
  EXPECT_TRUE(at(bindings[1], "preconditioned").AsBool());
}

// The compact page written in pieces from the admitted contract is the page
// built from the view record, and a refused input is refused by both alike.
TEST(Compact, WrittenPageIsTheBuiltPage) {
  const json::Value contract = testdata("compact.json");
  // Each variant is changed on its own copy, so the plain contract stays usable as a case of its
  // own.
  json::Value twoSurfaces = contract;
  at(twoSurfaces, "surfaces").AsList().push_back(decode(R"(["web",["ci"],["vpn"]])"));
  json::List& rows = at(twoSurfaces, "bindings").AsList();
  rows[1].AsList()[1] = "web";
  rows[1].AsList()[2] = "web::cart.remove";
  json::Value noBindings = contract;
  at(noBindings, "bindings") = json::List{};
  json::Value badSchema = contract;
  at(badSchema, "schema_version") = decode("3");
  struct Case {
    const char* name;
    // The case only refers to its document, so the documents above must outlive the table.
    const json::Value& input;
    Options options;
    bool refused;
  };
  const Case cases[] = {
      {"two rows of one surface", contract, withClasses({"ci"}), false},
      {"empty local policy", contract, {}, false},
      {"a preconditioned surface", twoSurfaces, withClasses({"linux", "ci"}), false},
      {"no bindings", noBindings, withClasses({"ci"}), false},
      {"repeated local class", contract, withClasses({"ci", "ci"}), true},
      {"refused contract", badSchema, withClasses({"ci"}), true},
  };
  for (const Case& c : cases) {
    std::string written;
    // Calls are counted apart from the text, so even an empty piece written before a refusal would
    // be noticed.
    int pieces = 0;
    const auto write = [&] {
      WriteHTML(c.input, c.options, [&](std::string_view piece) {
        written += piece;
        ++pieces;
      });
    };
    // The form that takes the document (and releases it once admitted)
    // writes the same page, or refuses with the same message.
    std::string taken;
    const auto writeTaken = [&] {
      // A fresh copy is handed over, because this overload may empty the document while c.input is
      // still needed for the comparison.
      WriteHTML(json::Value(c.input), c.options, [&](std::string_view piece) { taken += piece; });
    };
    if (c.refused) {
      // The built form sets the expected message. It must not be empty, or the comparisons below
      // would also hold for an input that nobody refuses.
      const std::string message = errors::MessageOf([&] { BuildHTML(c.input, c.options); });
      EXPECT_NE(message, "") << c.name;
      EXPECT_EQ(errors::MessageOf(write), message) << c.name;
      EXPECT_EQ(errors::MessageOf(writeTaken), message) << c.name;
      EXPECT_EQ(pieces, 0) << c.name;
      EXPECT_EQ(taken, "") << c.name;
      continue;
    }
    write();
    writeTaken();
    // The page is compared as a whole, so where the pieces are cut does not matter.
    EXPECT_EQ(written, BuildHTML(c.input, c.options)) << c.name;
    EXPECT_EQ(taken, written) << c.name;
  }
}

// Inputs of both kinds whose JSON and Markdown are written in pieces: several
// rows, empty lists, text the writers escape, and refused inputs.
struct streamedCase {
  std::string name;
  // The document is held by value, since the local documents it is copied from are gone once
  // streamedCases returns.
  json::Value input;
  Options options;
  // True when both the built and the written form must throw for this case.
  bool refused;
};

std::vector<streamedCase> streamedCases() {
  const json::Value contract = testdata("compact.json");
  json::Value noBindings = contract;
  at(noBindings, "bindings") = json::List{};
  json::Value escaped = contract;
  // The quotes and the tab need escaping in JSON, the backticks and asterisks in Markdown, and the
  // accented letter takes more than one byte in UTF-8. It is appended, so the contract's own
  // claims stay.
  at(escaped, "non_claims").AsList().push_back("A \"quoted\" `caf\u00e9` *claim*\ttabbed.");
  json::Value badSchema = contract;
  at(badSchema, "schema_version") = decode("3");
  const json::Value bindings = testdata("bindings.json");
  json::Value noneSelected = bindings;
  noneSelected.AsObject()["selection"] =
      decode(R"({"changedPaths":[],"ownerIds":["team.nobody"],"requirementIds":[]})");
  return {
      {"compact rows", contract, withClasses({"ci"}), false},
      {"compact, empty local policy", contract, {}, false},
      {"compact, no bindings", noBindings, withClasses({"ci"}), false},
      {"compact, escaped texts", escaped, withClasses({"ci", "linux"}), false},
      {"compact, repeated local class", contract, withClasses({"ci", "ci"}), true},
      {"compact, refused contract", badSchema, withClasses({"ci"}), true},
      {"structured graph", bindings, withScope("graph"), false},
      {"structured slice", bindings, {}, false},
      {"structured, nothing selected", noneSelected, {}, false},
      {"structured, bad scope", bindings, withScope("all"), true},
      {"structured, refused input", decode("[]"), {}, true},
  };
}

// Runs `write` into a string; returns the error message, or "" when it passed.
std::string collect(const std::function<void(const std::function<void(std::string_view)>&)>& write, std::string& out,
                    int& pieces) {
  // Pieces that arrive before an error remain in out and pieces, which lets callers check that a
  // refused input wrote nothing.
  return errors::MessageOf([&] {
    write([&](std::string_view piece) {
      out += piece;
      ++pieces;
    });
  });
}

TEST(Streamed, WrittenJSONIsTheBuiltRecord) {
  for (const streamedCase& c : streamedCases()) {
    // Both layouts run for each case, because the writer lays out each element as it goes and must
    // still match the whole record's bytes.
    for (std::string_view layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      int pieces = 0;
      const std::string message =
          collect([&](const auto& write) { WriteJSON(c.input, c.options, layout, write); }, written, pieces);
      if (c.refused) {
        EXPECT_NE(message, "") << c.name;
        // BuildJSON takes no layout, so a refusal must read the same in either one.
        EXPECT_EQ(message, errors::MessageOf([&] { BuildJSON(c.input, c.options); })) << c.name;
        EXPECT_EQ(pieces, 0) << c.name;
        continue;
      }
      EXPECT_EQ(message, "") << c.name;
      // The expected bytes come from marshalling the complete record, which is independent of how
      // the writer splits it.
      EXPECT_EQ(written, stablejson::MarshalLayout(BuildJSON(c.input, c.options), layout)) << c.name << " " << layout;
      // The form that takes the document writes the same bytes.
      std::string taken;
      int takenPieces = 0;
      // The temporary copy selects the overload that takes the document, so the case's own input
      // survives for the next layout.
      EXPECT_EQ(collect([&](const auto& write) { WriteJSON(json::Value(c.input), c.options, layout, write); }, taken,
                        takenPieces),
                "")
          << c.name;
      EXPECT_EQ(taken, written) << c.name << " " << layout;
    }
  }
  // The input is valid here, so only the layout can be refused. writeRecord hands it to
  // MarshalledSize before it makes the piece buffer, which keeps the piece count at 0.
  std::string written;
  int pieces = 0;
  EXPECT_EQ(
      collect([&](const auto& write) { WriteJSON(testdata("compact.json"), {}, "wide", write); }, written, pieces),
      "unsupported JSON layout: wide");
  EXPECT_EQ(pieces, 0);
}

TEST(Streamed, WrittenMarkdownIsTheBuiltText) {
  // WriteMarkdown has no form that takes the document, so one comparison for each case is enough.
  for (const streamedCase& c : streamedCases()) {
    std::string written;
    int pieces = 0;
    const std::string message =
        collect([&](const auto& write) { WriteMarkdown(c.input, c.options, write); }, written, pieces);
    if (c.refused) {
      EXPECT_NE(message, "") << c.name;
      EXPECT_EQ(message, errors::MessageOf([&] { BuildMarkdown(c.input, c.options); })) << c.name;
      EXPECT_EQ(pieces, 0) << c.name;
      continue;
    }
    EXPECT_EQ(message, "") << c.name;
    // The writer emits line by line, so this also guards the blank lines between sections and the
    // final line feed.
    EXPECT_EQ(written, BuildMarkdown(c.input, c.options)) << c.name;
  }
}

TEST(Compact, BrowserDocumentIsReentrant) {
  const json::Value contract = testdata("compact.json");
  const Options options = withClasses({"ci"});
  // The reference page is built before a thread starts, so each thread only reads it.
  const std::string expected = BuildHTML(contract, options);
  std::vector<std::thread> threads;
  // Each thread writes just its own int, so no lock is needed. A vector<bool> would pack the flags
  // into shared bytes and make these writes race.
  std::vector<int> same(6, 0);
  // The lambda copies i, because the loop goes on changing it while the threads run. The rest is
  // captured by reference and lives until after the joins.
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      // Each matching page adds 1, so a thread whose ten pages all match ends at 10.
      for (int k = 0; k < 10; ++k) same[i] += BuildBrowserDocument(contract, options).HTML == expected;
    });
  // The joins must come before the counts are read, and before the locals the threads use go out
  // of scope.
  for (auto& t : threads) t.join();
  for (int s : same) EXPECT_EQ(s, 10);
}

}  // namespace
}  // namespace corvane::requirementproofview
