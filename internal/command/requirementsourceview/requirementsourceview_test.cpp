/*
 * Exercises the view's entry points on documents read from tests/cli and holds them to one
 * another: the streamed JSON and Markdown must equal the text of a built record, and the page from
 * the browser document must equal the one built alone. Refused sources must give the same message
 * through each entry point tried. Documents are decoded anew wherever a call consumes its
 * argument, so no test depends on what a moved-from value holds. The internal shape, the example
 * bound and the two renderers are also called directly, with records no admitted source would
 * give.
 */
#include "internal/command/requirementsourceview/requirementsourceview.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "internal/command/requirementsourceview/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/browserdoc/browserdoc.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementsourceview {
namespace {

json::Value fixture(const std::string& path) {
  std::ifstream f(std::string(CORVANE_SOURCE_DIR) + "/tests/cli/" + path);
  std::stringstream s;
  s << f.rdbuf();
  return admission::DecodeJSONBytes(s.str(), 1 << 24);
}

json::Value viewsDoc() { return fixture("requirement-source-view/json/files/doc.json"); }

// The key must be present: Find gives a null pointer for an absent one, and this dereferences it.
// Tests for absence call Find themselves.
const json::Value& at(const json::Value& v, std::string_view key) { return *v.Find(key); }

// Scans the list in order and returns a reference into `record`, so the record must outlive the
// result.
const json::Value& requirement(const json::Value& record, std::string_view id) {
  for (const json::Value& r : at(record, "requirements").AsList())
    if (at(r, "requirementId").AsString() == id) return r;
  // ADD_FAILURE marks the test failed but lets it run on, so a reference is still needed; the
  // whole record stands in for the missing requirement.
  ADD_FAILURE() << "no requirement " << id;
  return record;
}

TEST(BuildJSON, ProjectsTheAdmittedSource) {
  // The temporary selects the overload that consumes its document.
  json::Value record = BuildJSON(viewsDoc());
  // Pins the exact number of top-level keys, so adding or dropping one in the record must be
  // matched here.
  EXPECT_EQ(record.AsObject().size(), 19u);
  EXPECT_EQ(at(record, "requirementCount").AsInteger(),
            static_cast<int64_t>(at(record, "requirements").AsList().size()));
  EXPECT_EQ(at(record, "overviewPath").AsString(), "specs/authoring/overview.md");
  EXPECT_EQ(at(record, "requirementsPath").AsString(), "specs/authoring/requirements.v2.json");

  const json::Value& plain = requirement(record, "REQ-CART-001");
  EXPECT_EQ(plain.AsObject().size(), 16u);
  // A requirement without a deferral still has the key, holding null; a deferred one holds an
  // object of six members, as checked below for REQ-DEFER-001.
  EXPECT_TRUE(at(plain, "deferral").IsNull());
  // The lifecycle object itself is not carried over; its evidence references appear as a flat list
  // that is empty when there are none.
  EXPECT_EQ(plain.Find("lifecycle"), nullptr);
  EXPECT_TRUE(at(plain, "lifecycleEvidenceRefs").AsList().empty());
  EXPECT_TRUE(at(plain, "replacementRequirementIds").IsList());
  EXPECT_EQ(at(requirement(record, "REQ-OLD-001"), "lifecycleEvidenceRefs").AsList()[0].AsString(), "docs/retired.md");
  EXPECT_EQ(at(requirement(record, "REQ-DEFER-001"), "deferral").AsObject().size(), 6u);

  // Groups keep the document's order and each group its members' order.
  std::vector<std::string> groups;
  for (const json::Value& g : at(record, "groups").AsList()) groups.push_back(at(g, "groupId").AsString());
  EXPECT_EQ(groups, (std::vector<std::string>{"RGRP-CART", "RGRP-DEFER", "RGRP-PAY"}));
  // Index 2 is RGRP-PAY, the last group in the order just checked.
  EXPECT_EQ(at(at(record, "groups").AsList()[2], "requirementIds"),
            json::Value(json::List{json::Value("REQ-OLD-001"), json::Value("REQ-PAY-001")}));

  // A source non-claim equal to a fixed one is listed once; the list is sorted.
  std::vector<std::string> nonClaims;
  for (const json::Value& n : at(record, "nonClaims").AsList()) nonClaims.push_back(n.AsString());
  EXPECT_TRUE(std::is_sorted(nonClaims.begin(), nonClaims.end()));
  EXPECT_EQ(std::count(nonClaims.begin(), nonClaims.end(), "Requirement source views do not own requirement meaning."),
            1);
  // The size is counted after the duplicate has been merged, so a repeated entry would make it 9.
  EXPECT_EQ(nonClaims.size(), 8u);
}

// An absent list must come out as an empty list under its key. A null would fail the comparison,
// and a missing key would break the lookup in `at`.
TEST(BuildJSON, AbsentDeclarationListsBecomeEmpty) {
  json::Value record = BuildJSON(fixture("requirement-source-admission/passed/files/doc.json"));
  for (const char* key : {"nonClaimDefinitions", "vocabulary", "derivations", "sourceNonClaimRefs"})
    EXPECT_EQ(at(record, key), json::Value(json::List{})) << key;
}

TEST(Build, RefusesEveryEntryPointOnBadSources) {
  const std::string failed = "cannot build requirement source view from failed requirement source admission";
  struct Case {
    const char* name;
    json::Value input;
    std::string message;
  } cases[] = {
      {"policy failure", fixture("requirement-source-admission/policy-failures/files/doc.json"), failed},
      {"unknown key", fixture("requirement-source-admission/unknown-key/files/doc.json"), "unknown_field: /<unknown>"},
      {"not an object", json::Value(json::List{}), "invalid_type"},
  };
  // The cases are const here, so each call takes the overload that only reads its document, and
  // one input can serve all four entry points.
  for (const Case& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { BuildJSON(c.input); }), c.message) << c.name;
    EXPECT_EQ(errors::MessageOf([&] { BuildMarkdown(c.input); }), c.message) << c.name;
    EXPECT_EQ(errors::MessageOf([&] { BuildHTML(c.input); }), c.message) << c.name;
    EXPECT_EQ(errors::MessageOf([&] { BuildBrowserDocument(c.input); }), c.message) << c.name;
  }
}

// The written record is the built one, byte for byte, in both layouts: with
// declarations, deferrals and groups, and with every declaration list absent.
TEST(WriteJSON, WritesTheBuiltRecordsBytes) {
  for (const char* path :
       {"requirement-source-view/json/files/doc.json", "requirement-source-admission/passed/files/doc.json"}) {
    // The expected record comes from its own decoded document, because WriteJSON consumes the one
    // it is given; the fixture is read again for each layout.
    const json::Value record = BuildJSON(fixture(path));
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string written;
      size_t pieces = 0;
      const std::function<void(std::string_view)> write = [&](std::string_view piece) {
        written.append(piece);
        ++pieces;
      };
      WriteJSON(fixture(path), layout, write);
      EXPECT_EQ(written, stablejson::MarshalLayout(record, layout)) << path << " " << layout;
      // Only shows that the callback was used. How the bytes are divided into pieces is left open.
      EXPECT_GE(pieces, 1u);
    }
  }
}

TEST(WriteJSON, RefusesAsBuildJSONAndWritesNothing) {
  const std::string failed = "cannot build requirement source view from failed requirement source admission";
  struct Case {
    const char* name;
    // A function rather than a value, since WriteJSON takes its document as an rvalue and each run
    // needs a fresh one.
    std::function<json::Value()> input;
    std::string message;
  } cases[] = {
      {"policy failure", [] { return fixture("requirement-source-admission/policy-failures/files/doc.json"); }, failed},
      {"unknown key", [] { return fixture("requirement-source-admission/unknown-key/files/doc.json"); },
       "unknown_field: /<unknown>"},
      {"not an object", [] { return json::Value(json::List{}); }, "invalid_type"},
  };
  for (const Case& c : cases) {
    std::string written;
    const std::function<void(std::string_view)> write = [&](std::string_view piece) { written.append(piece); };
    EXPECT_EQ(errors::MessageOf([&] { WriteJSON(c.input(), stablejson::kLayoutPretty, write); }), c.message) << c.name;
    // WriteJSON may in general throw after some pieces, but these sources are refused before the
    // first one is written.
    EXPECT_EQ(written, "") << c.name;
  }
}

TEST(SourceViewShape, HoldsRecordsToTheSourceContract) {
  const json::Value good = BuildJSON(viewsDoc());
  // The unspoiled record must pass first; otherwise the refusals below could come from something
  // other than the spoiled member.
  EXPECT_NO_THROW(sourceViewShape().CheckGenerated(good, "requirement source view"));
  struct Case {
    const char* name;
    // Edits the record in place. Several edits go by position: the deferral case needs the third
    // requirement to be a deferred one, and the group and vocabulary cases need a first entry.
    std::function<void(json::Object&)> spoil;
  } cases[] = {
      {"extra key", [](json::Object& r) { r["extra"] = json::Value(true); }},
      {"missing key", [](json::Object& r) { r.erase("vocabulary"); }},
      {"wrong requirements path", [](json::Object& r) { r["requirementsPath"] = json::Value("specs/x/req.json"); }},
      {"negative count", [](json::Object& r) { r["activeRequirementCount"] = json::Value(int64_t{-1}); }},
      {"too few non-claims", [](json::Object& r) { r["nonClaims"] = json::Value(json::List{json::Value("x")}); }},
      {"bad requirement id",
       [](json::Object& r) { r["requirements"].AsList()[0].AsObject()["requirementId"] = json::Value(int64_t{7}); }},
      {"null source id", [](json::Object& r) { r["sourceId"] = json::Value(nullptr); }},
      {"deferral missing a key",
       [](json::Object& r) { r["requirements"].AsList()[2].AsObject()["deferral"].AsObject().erase("ownerId"); }},
      {"empty group", [](json::Object& r) { r["groups"].AsList()[0].AsObject()["requirementIds"] = json::List{}; }},
      {"bad vocabulary item",
       [](json::Object& r) { r["vocabulary"].AsList()[0].AsObject()["kind"] = json::Value(int64_t{3}); }},
  };
  for (const Case& c : cases) {
    // Each case spoils its own copy, so faults don't add up from one case to the next.
    json::Value bad = good;
    c.spoil(bad.AsObject());
    // Any message counts as a refusal; its wording is not compared.
    EXPECT_FALSE(errors::MessageOf([&] { sourceViewShape().CheckGenerated(bad, "requirement source view"); }).empty())
        << c.name;
  }
}

// The written record's scenarios are checked with their examples' values left
// out and the values' bound checked on the model's: the refusal must read as
// the whole scenarios' check reads it, and the bound must be the shape's.
TEST(CheckExampleValues, RefusesAsTheScenariosShapeDoes) {
  // The bound is read from the model's limits, while the shape carries its own. The last
  // expectation of the loop fails if the two drift apart.
  const int64_t most = requirementsourcemodel::DefaultLimits().MaxCollectionItems;
  const jsonshape::Shape scenariosShape = *sourceViewShape().Property("scenarios");
  const std::string context = "requirement source view.scenarios";
  // Tries both sides of the bound: exactly `most` values must be accepted and one more refused.
  for (int64_t count : {most, most + 1}) {
    // The same two scenarios are built twice, as model structs for checkExampleValues and as JSON
    // for the shape.
    std::vector<requirementsourcemodel::Scenario> scenarios(2);
    json::List listed;
    for (size_t i = 0; i < scenarios.size(); ++i) {
      requirementsourcemodel::Scenario& s = scenarios[i];
      s.ScenarioID = "S" + std::to_string(i);
      // The first scenario stays well under the bound, with one value and none. The large example
      // is thus the last of the last scenario, and a check that stopped at the first entries would
      // miss it.
      s.Examples = {{"EX-1", {{"a", "1"}}}, {"EX-2", {}}};
      // The second scenario's second example is the one at the count.
      if (i == 1)
        for (int64_t n = 0; n < count; ++n) {
          std::string name = std::to_string(n);
          // Zero padding makes text order equal number order: 12 becomes "p0000012", which sorts
          // before "p0000100". The number may have at most seven digits, or the unsigned
          // subtraction would wrap.
          s.Examples[1].Values.emplace_back("p" + std::string(7 - name.size(), '0') + name, "v");  // in name order
        }
      json::List examples;
      for (const requirementsourcemodel::Example& e : s.Examples) {
        json::Object values;
        // The names arrive in ascending order, so the end is the right hint and no search is
        // needed for each value.
        for (const auto& [name, text] : e.Values) values.emplace_hint(values.end(), name, json::Value(text));
        examples.emplace_back(json::Object{{"exampleId", json::Value(e.ExampleID)}, {"values", std::move(values)}});
      }
      json::Object scenario;
      // The remaining lists are present but empty, which leaves the number of example values as
      // the only thing the shape can refuse.
      for (const char* key : {"actionSequence", "expectedObservations", "forbiddenObservations", "nonClaimRefs",
                              "parameters", "preconditions", "requirementIds", "vocabularyRefs"})
        scenario.emplace(key, json::List{});
      scenario.emplace("examples", std::move(examples));
      scenario.emplace("scenarioId", json::Value(s.ScenarioID));
      listed.emplace_back(std::move(scenario));
    }
    const std::string byShape =
        errors::MessageOf([&] { scenariosShape.CheckGenerated(json::Value(std::move(listed)), context); });
    // Both checks get the same context string, so the messages can be compared whole.
    EXPECT_EQ(errors::MessageOf([&] { checkExampleValues(scenarios, context); }), byShape) << count;
    // Also keeps the comparison above from passing on two empty messages when the count is over
    // the bound.
    EXPECT_EQ(byShape.empty(), count == most) << byShape;
  }
}

TEST(BuildMarkdown, EscapesTextAndEndsWithAnEmptyLine) {
  const std::string text = BuildMarkdown(viewsDoc());
  EXPECT_TRUE(text.ends_with("\n\n"));
  EXPECT_EQ(text.find("<script>"), std::string::npos);
  // Angle brackets become entities, while parentheses, backticks, pipes and underscores get a
  // backslash. Double quotes stay as they are.
  EXPECT_NE(text.find("&lt;script&gt;alert\\(\"x\"\\)&lt;/script&gt; \\`code\\` \\| \\_under\\_"), std::string::npos);
  // These empty lists leave only their label and blank lines, unlike the empty examples below,
  // which print "None."
  EXPECT_NE(text.find("Shared premises:\n\n\nNon-claims:\n\n\n"), std::string::npos);
  EXPECT_NE(text.find("### RGRP\\-CART\n"), std::string::npos);
  EXPECT_NE(text.find("Examples:\n\nNone.\n"), std::string::npos);
  // The step number is part of the text by the time it is escaped: "add ${count} items" becomes
  // "1. add ${count} items", then its full stop and braces get backslashes.
  EXPECT_NE(text.find("Action sequence:\n\n- 1\\. add $\\{count\\} items\n"), std::string::npos);
  EXPECT_EQ(BuildMarkdown(viewsDoc()), text);
}

// The text made one requirement at a time is the text of the built record,
// whole or in pieces; a refused source writes nothing.
TEST(WriteMarkdown, WritesTheTextOfTheBuiltRecord) {
  for (const char* path :
       {"requirement-source-view/json/files/doc.json", "requirement-source-admission/passed/files/doc.json"}) {
    // The expected text is rendered from a complete record, with the one line feed that
    // BuildMarkdown adds.
    const std::string text = markdown(BuildJSON(fixture(path))) + "\n";
    EXPECT_EQ(BuildMarkdown(fixture(path)), text) << path;
    // The cast selects the overload that reads its document without consuming it; the temporary
    // lives until the call has returned.
    EXPECT_EQ(BuildMarkdown(static_cast<const json::Value&>(fixture(path))), text) << path;
    std::string written;
    WriteMarkdown(fixture(path), [&](std::string_view piece) { written.append(piece); });
    EXPECT_EQ(written, text) << path;
  }
  std::string written;
  EXPECT_EQ(errors::MessageOf([&] {
              WriteMarkdown(fixture("requirement-source-admission/policy-failures/files/doc.json"),
                            [&](std::string_view piece) { written.append(piece); });
            }),
            "cannot build requirement source view from failed requirement source admission");
  EXPECT_EQ(written, "");
}

TEST(BuildMarkdown, SourceWithoutDeclarationsKeepsTheFixedSections) {
  const std::string text = BuildMarkdown(fixture("requirement-source-admission/passed/files/doc.json"));
  // The boundaries section is kept and says "none", whereas vocabulary and derivations lose their
  // headings when empty.
  EXPECT_NE(text.find("## Named Source Boundaries\n\nnone\n\n"), std::string::npos);
  EXPECT_EQ(text.find("## Vocabulary"), std::string::npos);
  EXPECT_EQ(text.find("## Declared Derivations"), std::string::npos);
  EXPECT_NE(text.find("## Source-Local Non-Claim Definitions\n\n\n## View Non-Claims\n"), std::string::npos);
}

TEST(BuildHTML, FillsTheDocumentFromTheRecord) {
  const std::string page = BuildHTML(viewsDoc());
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert"), std::string::npos);
  // Owners in bytewise order: the upper-case owner comes first.
  EXPECT_LT(page.find("Team.Alpha"), page.find("team.checkout"));
  // The count is part of the page's text, so it changes with the fixture's requirements.
  EXPECT_NE(page.find("2 requirement(s)"), std::string::npos);
  // Each group link points at that group's card section.
  const std::string anchor = "#" + browserdoc::FragmentID("source-group:RGRP-PAY");
  EXPECT_NE(page.find("href=\"" + anchor + "\""), std::string::npos);
  // The id is the link target without its leading "#", hence the substr.
  EXPECT_NE(page.find("id=\"" + anchor.substr(1) + "\""), std::string::npos);
  EXPECT_NE(page.find("Named source boundaries"), std::string::npos);
  // The first and last occurrences are the same, so the heading appears exactly once.
  EXPECT_EQ(page.find("Named source boundaries"), page.rfind("Named source boundaries"));

  const std::string plain = BuildHTML(fixture("requirement-source-admission/passed/files/doc.json"));
  EXPECT_EQ(plain.find("Named source boundaries"), std::string::npos);
  EXPECT_EQ(plain.find("Declared Derivations"), std::string::npos);
  EXPECT_NE(plain.find("Declared Scenarios"), std::string::npos);
}

// The renderers are called directly on values BuildJSON would never return: a list for the record,
// a number for the requirements, and a string for one requirement.
TEST(Render, ReadsAnyRecordWithoutFailing) {
  for (const json::Value& junk :
       {json::Value(json::List{}), json::Value(json::Object{{"requirements", json::Value(3)}}),
        json::Value(json::Object{{"requirements", json::List{json::Value("x")}}})}) {
    EXPECT_NO_THROW(markdown(junk));
    EXPECT_NO_THROW(html(junk));
  }
}

TEST(BuildBrowserDocument, MatchesBuildHTMLAndIsReentrant) {
  // One const document is shared by all the threads, so the build must not change it even
  // internally.
  const json::Value doc = viewsDoc();
  const std::string page = BuildHTML(doc);
  const std::string record = stablejson::Marshal(BuildJSON(doc));
  std::vector<std::thread> threads;
  // Sized before any thread starts, so no element moves. It holds int rather than bool because
  // vector<bool> packs elements together, and writes to neighbours from different threads would
  // race.
  std::vector<int> same(4, 0);
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes `i` while the threads run.
    threads.emplace_back([&, i] {
      BrowserDocument d = BuildBrowserDocument(doc);
      same[i] = d.HTML == page && stablejson::Marshal(d.Record) == record;
    });
  }
  // Joining first makes the threads' writes to `same` visible to the comparison.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(same, std::vector<int>(4, 1));
}

}  // namespace
}  // namespace corvane::requirementsourceview
