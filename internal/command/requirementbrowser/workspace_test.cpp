// The workspace data without sockets: input admission, manifest, lookup,
// navigation and coverage pages, the bounded encoding and the handoff packet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/command/requirementbrowser/workspace.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementbrowser {
namespace {

using internal::APIKind;
using ::testing::HasSubstr;

// The second argument caps the text at 64 << 20, that is 67108864 bytes, far more than the answers
// the tests decode.
json::Value Decode(std::string_view text) { return admission::DecodeJSONBytes(text, 64 << 20); }

// Decoded numbers are number text.
int64_t Int(const json::Value* v) { return v->IsInteger() ? v->AsInteger() : std::stoll(std::string(v->AsNumber())); }

// Reads and parses the file again on each call, so a test may edit the value it gets without
// touching what another test sees.
json::Value Fixture() {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/internal/command/requirementbrowser/testdata/workspace.json");
  std::stringstream s;
  s << in.rdbuf();
  return Decode(s.str());
}

// Turns an outcome into text that a table can compare. An empty result means that f returned
// without an errors::Error, so expecting "" asserts acceptance. An exception of an unrelated type
// is not caught here and fails the calling test.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

// Built at the first call and then shared by the tests, so it is handed out as a pointer to const.
// A test that needs other anchor text copies the session first, as the handoff test does.
std::shared_ptr<const WorkspaceSession> Session() {
  static std::shared_ptr<const WorkspaceSession> session = BuildWorkspace(Fixture()).session;
  return session;
}

// Sends a request as a client would, with the snapshot id of the shared session, and parses the
// answer. A null query leaves the "query" member out altogether instead of sending null, so a null
// here stands for a request without a query.
json::Value Ask(APIKind kind, json::Value query) {
  json::Object request{{"requestId", "r.1"}, {"snapshotId", Session()->snapshotID}};
  if (!query.IsNull()) request["query"] = std::move(query);
  return Decode(internal::AnswerWorkspaceRequest(Session(), kind, request));
}

// Each case changes one thing in an input that is otherwise admitted, so the expected message
// belongs to that change. Messages are compared whole, which means that rewording an error
// requires a change here too.
TEST(WorkspaceInputTest, Refusals) {
  json::Value good = Fixture();
  // Works on a copy of good, so no case inherits the edit of another. The key is replaced if
  // present and added if not, which is how the "extra" case gets its unknown field.
  auto with = [&](std::string_view key, json::Value v) {
    json::Value copy = good;
    copy.AsObject()[key] = std::move(v);
    return copy;
  };
  auto without = [&](std::string_view key) {
    json::Value copy = good;
    copy.AsObject().erase(key);
    return copy;
  };
  // The graph's own version is 3, the accepted one, so the refusal has to come from the nested
  // context, where 4 is required.
  json::Value graphWithOldContext = json::Object{{"schemaVersion", 3}, {"context", json::Object{{"schemaVersion", 3}}}};
  struct Case {
    std::string name;
    json::Value input;
    std::string message;
  } cases[] = {
      {"not an object", json::List{}, "requirement browser workspace input must be an object"},
      {"unknown key", with("extra", 1), "requirement browser workspace input has unsupported field(s): extra"},
      {"version as text", with("schemaVersion", "3"), "requirement browser workspace schemaVersion must be 3"},
      {"version as 3.0", with("schemaVersion", json::Value::Number("3.0")),
       "requirement browser workspace schemaVersion must be 3"},
      {"version missing", without("schemaVersion"), "requirement browser workspace schemaVersion must be 3"},
      {"old context", with("context", json::Object{{"schemaVersion", 3}}),
       "requirement browser workspace requires context schemaVersion 4"},
      {"diff version", with("diffInput", json::Object{{"schemaVersion", 2}}),
       "requirement browser workspace requires diffInput schemaVersion 3"},
      {"graph version", with("graphInput", json::Object{{"schemaVersion", 2}}),
       "requirement browser workspace graphInput schemaVersion must be 3"},
      {"graph context version", with("graphInput", graphWithOldContext),
       "requirement browser workspace requires graphInput context schemaVersion 4"},
      {"workspace id", with("workspaceId", "has space"),
       "requirement browser workspaceId must be stable rule identifier text"},
  };
  // Each input goes through both entry points. AdmitWorkspacePage yields the page without a
  // session, and a check added to just one of the two would let them disagree about the same
  // input.
  for (const Case& c : cases) {
    EXPECT_EQ(Message([&] { BuildWorkspace(c.input); }), c.message) << c.name;
    // The page alone, which a server plan reads, is refused the same way.
    EXPECT_EQ(Message([&] { AdmitWorkspacePage(c.input); }), c.message) << c.name;
  }
  // Null diff and graph inputs count as absent.
  EXPECT_EQ(Message([&] { BuildWorkspace(with("diffInput", nullptr)); }), "");
  EXPECT_EQ(Message([&] { BuildWorkspace(with("graphInput", nullptr)); }), "");
}

// The counts below are properties of the fixture and of the manifest together: changing either the
// JSON file or the list of views or non-claims moves them.
TEST(WorkspaceInputTest, ManifestAndPage) {
  BuiltWorkspace built = BuildWorkspace(Fixture());
  const json::Value& m = built.session->manifest;
  EXPECT_EQ(m.Find("snapshotId")->AsString(), built.session->snapshotID);
  EXPECT_EQ(m.Find("workspaceId")->AsString(), "demo.workspace");
  EXPECT_TRUE(m.Find("coverageAvailable")->AsBool());
  // The fixture has no diffInput. The flag is turned on in the test that builds the full
  // workspace, which adds one.
  EXPECT_FALSE(m.Find("diffAvailable")->AsBool());
  EXPECT_EQ(Int(m.Find("requirementCount")), 6);
  EXPECT_EQ(m.Find("availableViews")->AsList().size(), 4u);
  EXPECT_EQ(m.Find("nonClaims")->AsList().size(), 6u);
  // rfind with start position 0 can match at the very beginning only, so this is a prefix test
  // that does not scan the page.
  EXPECT_EQ(built.html.rfind("<!doctype html>", 0), 0u);
  // The closing tag has 7 characters and the newline is the eighth, so nothing may follow that
  // newline.
  EXPECT_EQ(built.html.substr(built.html.size() - 8), "</html>\n");
  EXPECT_THAT(built.html, HasSubstr("<title>demo.workspace - Tessal workspace</title>"));
  // The workspace id lands in markup, so the renderer must escape it. This calls WorkspaceHTML
  // directly because admission would refuse such an id: a space alone is already refused above.
  EXPECT_THAT(internal::WorkspaceHTML("a<\"b"), HasSubstr("<h1>a&lt;&#34;b</h1>"));
  // The placeholder has to occur exactly once. The second search starts one character after the
  // first hit and must come back empty, so a second copy anywhere later in the page fails the
  // test.
  size_t first = built.html.find("TESSAL_BROWSER_CAPABILITY_PLACEHOLDER");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(built.html.find("TESSAL_BROWSER_CAPABILITY_PLACEHOLDER", first + 1), std::string::npos);
}

TEST(WorkspaceLookupTest, RowsFiltersAndPages) {
  json::Value all = Ask(APIKind::requirements, nullptr);
  EXPECT_EQ(all.Find("state")->AsString(), "complete");
  EXPECT_EQ(all.Find("requestId")->AsString(), "r.1");
  const json::Value& p = *all.Find("projection");
  // Fatal on a mismatch, because the code below indexes the first row and the first id.
  ASSERT_EQ(p.Find("requirements")->AsList().size(), 6u);
  std::vector<std::string> ids;
  for (const json::Value& row : p.Find("requirements")->AsList()) ids.push_back(row.Find("requirementId")->AsString());
  // Paging by offset depends on a fixed row order. Here the order is ascending by requirement id.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  const json::Value& first = p.Find("requirements")->AsList()[0];
  // The anchor id is derived from the requirement id, with a fixed prefix and suffix. Handoff
  // annotations name their anchors by such ids.
  EXPECT_EQ(first.Find("anchor")->Find("anchorId")->AsString(), "requirement:" + ids[0] + ":invariant");
  // Pins the number of members in a row, so a field added to or dropped from the row shape shows
  // up here.
  EXPECT_EQ(first.AsObject().size(), 11u);

  // "matching" counts rows that pass the filters and "selected" those that also fall on the page.
  // The state looks further than the page: the CART search returns all 4 of its matches and is
  // still partial, since 2 of the 6 rows were filtered out.
  struct Case {
    std::string name;
    json::Value query;
    int64_t selected;
    int64_t matching;
    std::string state;
  } cases[] = {
      {"search in capitals matches lower case", json::Object{{"searchText", "CART"}}, 4, 4, "partial_with_omissions"},
      {"blank search sets no filter", json::Object{{"searchText", "   "}}, 6, 6, "complete"},
      {"root node selects everything", json::Object{{"nodeId", "cap.checkout"}}, 6, 6, "complete"},
      {"second page", json::Object{{"offset", 4}, {"maxRecords", 4}}, 2, 6, "partial_with_omissions"},
      {"offset beyond the matches", json::Object{{"offset", 100}}, 0, 6, "partial_with_omissions"},
  };
  for (const Case& c : cases) {
    json::Value answer = Ask(APIKind::requirements, c.query);
    const json::Value& q = *answer.Find("projection");
    EXPECT_EQ(Int(q.Find("selectedRequirementCount")), c.selected) << c.name;
    EXPECT_EQ(Int(q.Find("matchingRequirementCount")), c.matching) << c.name;
    // Rows before the page count as omitted as well as rows after it. With offset 4 and at most 4
    // records, 2 of 6 rows are selected and 4 are omitted, all of them before the page. Offset 100
    // omits all 6 and is answered, not refused.
    EXPECT_EQ(Int(q.Find("pageOmittedRequirementCount")), c.matching - c.selected) << c.name;
    EXPECT_EQ(answer.Find("state")->AsString(), c.state) << c.name;
  }
}

TEST(WorkspaceLookupTest, QueryRefusals) {
  // A real owner id with one letter added gives well-formed text that differs from the known
  // owner, so the case reaches the lookup of the owner and does not stop at its form.
  std::string owner = Session()->lookup.rows[0].requirement.OwnerID;
  // The numeric cases sit one step outside their ranges: 0 and 2049 against 1 to 2048, 129 against
  // 1 to 128, and 80001 against 0 to 80000. Navigation has a smaller page limit than the other
  // routes, and its own message.
  struct Case {
    std::string name;
    APIKind kind;
    json::Value query;
    std::string message;
  } cases[] = {
      {"not an object", APIKind::requirements, json::List{}, "browser lookup query must be an object"},
      {"unknown key", APIKind::requirements, json::Object{{"page", 1}},
       "browser lookup query has unsupported field(s): page"},
      {"search as number", APIKind::requirements, json::Object{{"searchText", 1}},
       "browser search text exceeds its type or size contract"},
      {"search of 257 code points", APIKind::requirements, json::Object{{"searchText", std::string(257, 'a')}},
       "browser search text exceeds its type or size contract"},
      {"search null", APIKind::requirements, json::Object{{"searchText", nullptr}},
       "browser search text exceeds its type or size contract"},
      {"unknown node", APIKind::requirements, json::Object{{"nodeId", "cap.nowhere"}},
       "browser lookup node is unknown"},
      {"unknown owner", APIKind::requirements, json::Object{{"ownerId", owner + "x"}},
       "browser lookup owner is unknown"},
      {"lifecycle", APIKind::requirements, json::Object{{"lifecycleState", "retired"}},
       "browser lookup lifecycleState must be one of: active, deprecated, removed, superseded"},
      {"max records 2049", APIKind::requirements, json::Object{{"maxRecords", 2049}},
       "browser projection query maxRecords must be between 1 and 2048"},
      {"max records 0", APIKind::coverage, json::Object{{"maxRecords", 0}},
       "browser projection query maxRecords must be between 1 and 2048"},
      {"offset 1.5", APIKind::requirements, json::Object{{"offset", json::Value::Number("1.5")}},
       "browser projection query offset must be a non-negative integer"},
      {"edge offset 80001", APIKind::requirements, json::Object{{"edgeOffset", 80001}},
       "browser projection query edgeOffset must be between 0 and 80000"},
      {"navigation 129", APIKind::navigation, json::Object{{"maxRecords", 129}},
       "browser navigation maxRecords must be between 1 and 128"},
      {"navigation 1.5", APIKind::navigation, json::Object{{"maxRecords", json::Value::Number("1.5")}},
       "browser navigation maxRecords must be between 1 and 128"},
      {"navigation parent", APIKind::navigation, json::Object{{"parentNodeId", "cap.nowhere"}},
       "browser navigation parent is unknown"},
      {"query route needs an object", APIKind::query, nullptr, "requirement browser query must be an object"},
  };
  // In the last case the null makes Ask leave the query out. The query route refuses that, while
  // the requirements, coverage and navigation routes accept it elsewhere in these tests and use
  // their defaults.
  for (const Case& c : cases) EXPECT_EQ(Message([&] { Ask(c.kind, c.query); }), c.message) << c.name;
  // Built by hand because Ask fixes the request id. 257 bytes is one more than the limit named in
  // the message.
  json::Object longID{{"requestId", std::string(257, 'a')}, {"snapshotId", Session()->snapshotID}};
  EXPECT_THAT(Message([&] { internal::AnswerWorkspaceRequest(Session(), APIKind::requirements, longID); }),
              HasSubstr("requirement browser requirements requestId exceeds the 256-byte"));
  // No diff or graph in this workspace: those routes answer 404.
  EXPECT_THROW(Ask(APIKind::diff, nullptr), internal::WorkspaceProjectionMissing);
  EXPECT_THROW(Ask(APIKind::graph, nullptr), internal::WorkspaceProjectionMissing);
}

// Without a parentNodeId the answer lists the roots and its parent is null. The fixture's tree has
// a single node, so the root page holds one entry.
TEST(WorkspaceNavigationTest, RootAndChildren) {
  json::Value root = Ask(APIKind::navigation, nullptr);
  const json::Value& p = *root.Find("projection");
  EXPECT_TRUE(p.Find("parent")->IsNull());
  EXPECT_EQ(Int(p.Find("availableNodeCount")), 1);
  EXPECT_EQ(root.Find("state")->AsString(), "complete");
  EXPECT_EQ(p.Find("nodes")->AsList()[0].Find("nodeId")->AsString(), "cap.checkout");
  // A known node without children gives an empty page that is still complete. An unknown parent is
  // refused instead, as the refusal table shows, so a client can tell the two apart.
  json::Value leaf = Ask(APIKind::navigation, json::Object{{"parentNodeId", "cap.checkout"}});
  EXPECT_EQ(Int(leaf.Find("projection")->Find("availableNodeCount")), 0);
  EXPECT_EQ(leaf.Find("state")->AsString(), "complete");
}

// The coverage route answers with requirement rows, and each row has a coverage member that is
// null where the coverage input reports nothing for it.
TEST(WorkspaceCoverageTest, JoinsCoverageRows) {
  json::Value answer = Ask(APIKind::coverage, nullptr);
  const json::Value& p = *answer.Find("projection");
  EXPECT_EQ(p.Find("projectionKind")->AsString(), "tessal.requirement-browser-coverage-fragment");
  EXPECT_EQ(p.AsObject().size(), 16u);
  int64_t reported = Int(p.Find("matchingReportedRequirementCount"));
  // Reported and not reported split the matching rows without overlap, so the two counts must add
  // up to the 6 requirements of the fixture.
  EXPECT_EQ(reported + Int(p.Find("matchingNotReportedRequirementCount")), 6);
  int64_t withRow = 0;
  // Counting the non-null members on the page can equal the reported total only because all 6 rows
  // fit on one page here. With a smaller maxRecords the two numbers would measure different
  // things.
  for (const json::Value& row : p.Find("requirements")->AsList()) withRow += row.Find("coverage")->IsNull() ? 0 : 1;
  EXPECT_EQ(withRow, reported);
  // No fixture requirement is in the removed state. The filter therefore leaves nothing, and the
  // reported count follows the filter instead of the whole workspace.
  json::Value none = Ask(APIKind::coverage, json::Object{{"lifecycleState", "removed"}});
  EXPECT_EQ(Int(none.Find("projection")->Find("matchingReportedRequirementCount")), 0);
  EXPECT_TRUE(none.Find("projection")->Find("requirements")->AsList().empty());
}

// A page of rows of known sizes, to check the size arithmetic of Encode.
internal::WorkspacePage SizedPage(std::vector<size_t> sizes, int64_t limit = 100) {
  // The row function outlives this call and the page may be copied, so the sizes live in shared
  // ownership instead of in a captured reference. Each size must be at least 8, because the
  // subtraction in the row function is unsigned and would wrap around below that.
  auto shared = std::make_shared<std::vector<size_t>>(std::move(sizes));
  internal::WorkspacePage page;
  page.count = static_cast<int64_t>(shared->size());
  page.limit = limit;
  page.rowsKey = "rows";
  // {"t":"xxx"} is 8 bytes plus the text.
  page.row = [shared](int64_t i) { return json::Object{{"t", std::string((*shared)[i] - 8, 'x')}}; };
  // Called with the number of rows that the answer keeps. Writing it out as "n" lets a test read
  // from the encoded text how many rows survived the limit.
  page.projection = [](int64_t n) {
    internal::WorkspaceProjection p;
    // The rows list stays empty here: the rows themselves come from page.row and go under rowsKey.
    // The shared list is a real part of the value, with its encoded size declared separately
    // below.
    p.value = json::Object{{"n", n}, {"rows", json::List{}}, {"shared", json::List{"ab"}}};
    p.state = "complete";
    p.encodedArrayBytes["shared"] = 6;  // ["ab"]
    return p;
  };
  return page;
}

// Checks the size accounting from both sides: sizes that add up exactly, limits that cut or
// refuse, and projections whose declared sizes do not fit their content.
TEST(WorkspacePageTest, SizesAreExactAndTheLimitCutsThePage) {
  std::string empty = internal::Encode(SizedPage({}), "r", "s", 1 << 20);
  std::string two = internal::Encode(SizedPage({10, 20}), "r", "s", 1 << 20);
  // Two rows of 10 and 20 bytes add 31 bytes to the answer without rows.
  EXPECT_EQ(two.size(), empty.size() + 31);
  // A limit between one and two rows keeps the first row only.
  std::string one = internal::Encode(SizedPage({10, 20}), "r", "s", static_cast<int64_t>(empty.size() + 20));
  // The limit leaves 20 bytes for rows. The first takes 10, and both together with their comma
  // would take 31, so the projection must be the one for a single row.
  EXPECT_THAT(one, HasSubstr("\"n\":1"));
  // The first row needs 40 bytes and 20 are left. The second row would fit, but rows are not
  // skipped, and an empty page would leave the client with no way forward, so the request is
  // refused.
  EXPECT_EQ(Message([&] {
              internal::Encode(SizedPage({40, 10}), "r", "s", static_cast<int64_t>(empty.size() + 20));
            }),
            "browser lookup record exceeds response capacity");
  // Ten bytes cannot hold even the answer without rows. This has its own message, distinct from
  // that of a single row that is too large.
  EXPECT_EQ(Message([&] { internal::Encode(SizedPage({}), "r", "s", 10); }),
            "browser lookup metadata exceeds response capacity");

  // From here on the page has one row of 10 bytes and ample room, so the refusals come from the
  // projection alone.
  internal::WorkspacePage bad = SizedPage({10});
  bad.projection = [](int64_t) {
    internal::WorkspaceProjection p;
    p.value = json::Object{{"rows", json::List{}}};
    // Two bytes is the right length of an empty list, but "rows" is the key that the page itself
    // fills, so declaring it as a shared array is refused whatever the number.
    p.encodedArrayBytes["rows"] = 2;
    return p;
  };
  EXPECT_EQ(Message([&] { internal::Encode(bad, "r", "s", 1 << 20); }), "browser lookup shared array size is invalid");
  // This projection has no "rows" member at all, which leaves no place for the rows of the page.
  bad.projection = [](int64_t) { return internal::WorkspaceProjection{json::Object{{"other", 1}}, "complete", {}}; };
  EXPECT_EQ(Message([&] { internal::Encode(bad, "r", "s", 1 << 20); }),
            "browser lookup projection does not retain its rows");
  bad = SizedPage({10});
  bad.projection = [](int64_t) {
    internal::WorkspaceProjection p;
    p.value = json::Object{{"rows", json::List{}}, {"shared", json::List{"ab"}}};
    p.encodedArrayBytes["shared"] = 7;  // one byte too many
    return p;
  };
  // The declared sizes feed the arithmetic that decides where the page is cut. Encode compares the
  // result with the bytes really produced, so the wrong 7 for a list of 6 bytes surfaces as an
  // error and not as a page cut in the wrong place.
  EXPECT_EQ(Message([&] { internal::Encode(bad, "r", "s", 1 << 20); }),
            "browser lookup encoded size disagrees with canonical bytes");
}

TEST(WorkspacePageTest, LargeRequirementPageStaysWithinTheLimit) {
  // Many rows against a small limit: the answer is cut and never exceeds it.
  json::Object request{{"requestId", "r.1"}, {"snapshotId", Session()->snapshotID}};
  // A null query is admitted with default values, so the page starts at the first row with no
  // filter.
  internal::WorkspacePage page =
      internal::WorkspaceLookupPage(Session(), internal::AdmitWorkspaceLookupQuery(nullptr, Session()->lookup));
  // The limit of 1 << 24 bytes, 16 MiB, is meant not to bind. The size of this answer is the
  // reference for the limits below.
  std::string full = internal::Encode(page, "r.1", Session()->snapshotID, 1 << 24);
  // The three limits are the exact size, one byte less, and half. The first shows that the limit
  // is inclusive; the second, that a single missing byte is enough to drop a row and change the
  // state.
  for (int64_t limit : {static_cast<int64_t>(full.size()), static_cast<int64_t>(full.size()) - 1,
                        static_cast<int64_t>(full.size()) / 2}) {
    std::string bytes = internal::Encode(page, "r.1", Session()->snapshotID, limit);
    EXPECT_LE(static_cast<int64_t>(bytes.size()), limit);
    EXPECT_EQ(Decode(bytes).Find("state")->AsString(),
              limit == static_cast<int64_t>(full.size()) ? "complete" : "partial_with_omissions");
  }
}

// Range and quote are passed separately and are not checked against each other here, so that a
// case can make them disagree. The start counts from 0 and the end is exclusive, both in code
// points.
std::string Annotation(const WorkspaceAnchor& anchor, int64_t start, int64_t end, std::string_view quote,
                       std::string_view question = "Why?") {
  return stablejson::MarshalLayout(json::Object{{"anchorId", anchor.anchorID},
                                                {"endCodePoint", end},
                                                {"exactQuote", std::string(quote)},
                                                {"question", std::string(question)},
                                                {"startCodePoint", start}},
                                   stablejson::kLayoutCompact);
}

TEST(HandoffTest, QuotesResolveInCodePoints) {
  // An invariant holding a non-BMP character and a combining mark.
  auto session = std::make_shared<WorkspaceSession>(*Session());
  // The session is a copy, so rewriting its first anchor leaves the shared one as it was. The text
  // is set directly and does not pass through admission.
  WorkspaceAnchor& anchor = session->anchors.begin()->second;
  anchor.text =
      "a\xF0\x9F\x98\x80"
      "e\xCC\x81 and then the rest of a rather long invariant text";
  // Code point 0 is "a", 1 is the emoji of 4 bytes, 2 is "e" and 3 is the combining accent of 2
  // bytes. The emoji is therefore the range 1 to 2, and the accented letter, which is two code
  // points, the range 2 to 4.
  std::string body = "{\"annotations\":[" + Annotation(anchor, 1, 2, "\xF0\x9F\x98\x80") + "," +
                     Annotation(anchor, 2, 4, "e\xCC\x81") + "]}";
  json::Object packet = internal::BuildHandoffPacketFromBody(body, *session);
  EXPECT_EQ(packet.size(), 9u);
  EXPECT_EQ(packet.at("state").AsString(), "submitted");
  const json::List& annotations = packet.at("annotations").AsList();
  ASSERT_EQ(annotations.size(), 2u);
  EXPECT_EQ(annotations[0].Find("prefix")->AsString(), "a");
  EXPECT_EQ(annotations[1].Find("prefix")->AsString(), "a\xF0\x9F\x98\x80");
  // The text after the second quote is 50 ASCII characters long, so the 32 bytes found here show
  // that the suffix is cut at 32. Being ASCII, it has as many bytes as code points.
  EXPECT_EQ(annotations[1].Find("suffix")->AsString().size(), 32u);
  EXPECT_THAT(annotations[0].Find("targetId")->AsString(), HasSubstr("sha256:"));
  EXPECT_EQ(packet.at("context").Find("sliceId")->AsString(), "browser.handoff.context");

  int64_t count = 0;  // code points of the text above
  // Adds 1 for each byte that does not have the form 10xxxxxx, the mark of a UTF-8 continuation
  // byte. The text has 58 bytes and gives 54.
  for (char c : anchor.text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // The byte range 1 to 5 would cover the emoji in UTF-8, but read as code points it covers four
  // characters and the quote does not match. The duplicate case asks two different questions about
  // one range and still collides, so the question is no part of the target id. The unknown anchor
  // is refused although the other fields are absent as well.
  struct Case {
    std::string name;
    std::string body;
    std::string message;
  } cases[] = {
      {"byte offsets", "{\"annotations\":[" + Annotation(anchor, 1, 5, "\xF0\x9F\x98\x80") + "]}",
       "handoff quote does not resolve inside anchor"},
      {"empty range", "{\"annotations\":[" + Annotation(anchor, 1, 1, "a") + "]}",
       "handoff quote does not resolve inside anchor"},
      {"past the end", "{\"annotations\":[" + Annotation(anchor, 0, count + 1, "a") + "]}",
       "handoff quote does not resolve inside anchor"},
      {"blank quote", "{\"annotations\":[" + Annotation(anchor, 0, 1, "  ") + "]}", "handoff quote is invalid"},
      {"duplicate range",
       "{\"annotations\":[" + Annotation(anchor, 0, 1, "a") + "," + Annotation(anchor, 0, 1, "a", "Other?") + "]}",
       "handoff target ids must be unique"},
      {"no annotations", "{\"annotations\":[]}", "handoff annotations must contain 1 to 64 records"},
      {"snapshot id", "{\"annotations\":[" + Annotation(anchor, 0, 1, "a") + "],\"snapshotId\":\"x\"}",
       "browser handoff has unsupported field(s): snapshotId"},
      {"unknown anchor", "{\"annotations\":[{\"anchorId\":\"nope\"}]}", "handoff references unknown anchor"},
      {"question too long", "{\"annotations\":[" + Annotation(anchor, 0, 1, "a", std::string(4097, 'q')) + "]}",
       "browser handoff question exceeds byte limit"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Message([&] { internal::BuildHandoffPacketFromBody(c.body, *session); }), c.message) << c.name;
  }
  // The quote may end at the last code point; a question of exactly 4096 bytes passes.
  EXPECT_EQ(Message([&] {
              // With 54 code points the range is 50 to 54. An end equal to the count is accepted
              // because it is exclusive, while the table's case with 55 is refused.
              internal::BuildHandoffPacketFromBody(
                  "{\"annotations\":[" + Annotation(anchor, count - 4, count, "text", std::string(4096, 'q')) + "]}",
                  *session);
            }),
            "");
}

// A workspace with a diff against another catalog and the graph of its own
// context.
json::Value DiffBase() {
  // This file belongs to a command line test and is borrowed here, so editing it there can change
  // the results of the diff tests below.
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/cli/requirement-semantic-diff/main-road/files/diff.json");
  std::stringstream s;
  s << in.rdbuf();
  return Decode(s.str());
}

json::Value FullWorkspace() {
  json::Value w = Fixture();
  // Copied out before w is extended. The same context serves as the diff's current side and as the
  // graph's context, since the workspace accepts neither if it differs from its own.
  json::Value context = *w.Find("context");
  w.AsObject()["diffInput"] = json::Object{{"baseContext", *DiffBase().Find("baseContext")},
                                           {"currentContext", context},
                                           {"diffId", "demo.diff"},
                                           {"schemaVersion", json::Value::Number("3")}};
  w.AsObject()["graphInput"] =
      json::Object{{"context", context}, {"graphId", "demo.graph"}, {"schemaVersion", json::Value::Number("3")}};
  return w;
}

// Keeps a second session, apart from the one behind Ask, because the snapshot id in the request
// has to be that of the session which answers it.
json::Value AskFull(APIKind kind, json::Value query) {
  static std::shared_ptr<const WorkspaceSession> session = BuildWorkspace(FullWorkspace()).session;
  json::Object request{{"requestId", "r.2"}, {"snapshotId", session->snapshotID}};
  if (!query.IsNull()) request["query"] = std::move(query);
  return Decode(internal::AnswerWorkspaceRequest(session, kind, request));
}

TEST(WorkspaceDiffGraphTest, ManifestFlagsAndSnapshotChecks) {
  BuiltWorkspace built = BuildWorkspace(FullWorkspace());
  EXPECT_TRUE(built.session->manifest.Find("diffAvailable")->AsBool());
  EXPECT_TRUE(built.session->manifest.Find("graphAvailable")->AsBool());
  // Fatal, because the graph is dereferenced further down.
  ASSERT_TRUE(built.session->diff && built.session->graph);

  // A diff whose current side is another snapshot builds, but is refused here.
  json::Value otherDiff = FullWorkspace();
  otherDiff.AsObject()["diffInput"] = DiffBase();
  EXPECT_EQ(Message([&] { BuildWorkspace(otherDiff); }),
            "requirement browser diff input current context must equal workspace context");
  EXPECT_EQ(Message([&] { AdmitWorkspacePage(otherDiff); }),
            "requirement browser diff input current context must equal workspace context");
  // The page from the short path must equal, byte for byte, the page of a full build of the same
  // input.
  EXPECT_EQ(AdmitWorkspacePage(FullWorkspace()), built.html);
  json::Value otherGraph = FullWorkspace();
  // Only the context is exchanged, for one from the diff file. The rest of the graph input stays
  // as it was, so the mismatch between contexts is what gets refused.
  otherGraph.AsObject()["graphInput"].AsObject()["context"] = *DiffBase().Find("currentContext");
  EXPECT_EQ(Message([&] { BuildWorkspace(otherGraph); }),
            "requirement browser graph input context must equal workspace context");
  EXPECT_EQ(Message([&] { AdmitWorkspacePage(otherGraph); }),
            "requirement browser graph input context must equal workspace context");

  // The closure check: a graph that lost a spec node, or gained a requirement.
  requirementcontext::Snapshot snapshot = requirementcontext::AdmitSnapshot(*Fixture().Find("context"));
  const json::Value& graph = *built.session->graph;
  // The untouched graph passes. Without this control the refusals below could have some cause
  // other than the edits.
  EXPECT_NO_THROW(internal::ValidateGraphSnapshotClosure(snapshot, graph));
  // Applies the edit to the nodes of a copy and returns the resulting message. The edges are left
  // alone, so a case changes the node list and nothing else.
  auto withNodes = [&](const std::function<void(json::List&)>& edit) {
    json::Value copy = graph;
    edit(copy.AsObject()["nodes"].AsList());
    return Message([&] { internal::ValidateGraphSnapshotClosure(snapshot, copy); });
  };
  const std::string refused = "requirement browser graph does not close over the admitted context";
  EXPECT_EQ(withNodes([](json::List& nodes) {
              for (auto it = nodes.begin(); it != nodes.end(); ++it) {
                if (it->Find("nodeId")->AsString().rfind("spec:", 0) == 0) {
                  // Erasing invalidates the iterator, so the lambda returns at once. If no node
                  // had the prefix, the graph would stay whole and the expectation would fail, so
                  // the case cannot pass by accident.
                  nodes.erase(it);
                  return;
                }
              }
            }),
            refused);
  EXPECT_EQ(withNodes([](json::List& nodes) {
              for (const json::Value& n : nodes) {
                if (n.Find("kind")->AsString() == "requirement") {
                  // Copied before it is changed and appended, since n refers into the list that
                  // push_back may reallocate. The new id keeps it from being a mere duplicate of
                  // the node it came from.
                  json::Value extra = n;
                  extra.AsObject()["nodeId"] = "requirement:REQ-EXTRA";
                  nodes.push_back(std::move(extra));
                  return;
                }
              }
            }),
            refused);
}

TEST(WorkspaceDiffGraphTest, DiffWindow) {
  json::Value all = AskFull(APIKind::diff, nullptr);
  const json::Value& p = *all.Find("projection");
  int64_t n = Int(p.Find("availableChangeCount"));
  // The window below starts at n - 2. With at least 3 changes that offset is 1 or more, so
  // something really is left out in front of it.
  ASSERT_GE(n, 3);
  EXPECT_EQ(all.Find("state")->AsString(), "complete");
  EXPECT_EQ(p.Find("projectionKind")->AsString(), "tessal.requirement-semantic-diff-fragment");
  EXPECT_EQ(p.Find("sourceDiffId")->AsString(), "demo.diff");
  EXPECT_EQ(p.AsObject().size(), 12u);
  EXPECT_EQ(Int(p.Find("selectedChangeCount")), n);

  // Asks for 5 records where 2 remain. The window is shortened instead of refused, and the n - 2
  // changes before it are reported as omitted.
  json::Value tail = AskFull(APIKind::diff, json::Object{{"offset", n - 2}, {"maxRecords", 5}});
  const json::Value& t = *tail.Find("projection");
  EXPECT_EQ(tail.Find("state")->AsString(), "partial_with_omissions");
  EXPECT_EQ(Int(t.Find("selectedChangeCount")), 2);
  EXPECT_EQ(Int(t.Find("omittedChangeCount")), n - 2);
  // The first change of the window is entry n - 2 of the full list, so both answers use the same
  // order.
  EXPECT_EQ(t.Find("changes")->AsList()[0], p.Find("changes")->AsList()[n - 2]);
  // The expected text comes from KnownKeys itself, so this case pins the name given to the query
  // and the fact that the key is refused, but not the wording.
  EXPECT_EQ(Message([&] {
              AskFull(APIKind::diff, json::Object{{"extra", 1}});
            }),
            Message([&] {
              admit::KnownKeys(json::Object{{"extra", 1}}, {}, "browser projection query");
            }));
}

TEST(WorkspaceDiffGraphTest, GraphWindow) {
  json::Value all = AskFull(APIKind::graph, nullptr);
  const json::Value& p = *all.Find("projection");
  EXPECT_EQ(all.Find("state")->AsString(), "complete");
  EXPECT_EQ(p.AsObject().size(), 21u);
  EXPECT_EQ(p.Find("sourceGraphId")->AsString(), "demo.graph");
  int64_t nodes = Int(p.Find("availableNodeCount"));
  ASSERT_GE(nodes, 3);
  EXPECT_EQ(Int(p.Find("selectedNodeCount")), nodes);
  EXPECT_EQ(Int(p.Find("omittedNodeCount")), 0);
  // With every node selected, no reference can point outside the window, so none may have another
  // disposition.
  for (const json::Value& ref : p.Find("references")->AsList()) {
    EXPECT_EQ(ref.Find("disposition")->AsString(), "included");
  }

  // One primary node: its incident edges pull in their far ends as boundary nodes.
  json::Value one = AskFull(APIKind::graph, json::Object{{"maxRecords", 1}});
  const json::Value& o = *one.Find("projection");
  EXPECT_EQ(one.Find("state")->AsString(), "partial_with_omissions");
  EXPECT_EQ(Int(o.Find("primaryNodeCount")), 1);
  EXPECT_EQ(Int(o.Find("omittedPrimaryNodeCount")), nodes - 1);
  // Selected nodes are the primary ones plus the boundary ones, and there is one primary node
  // here.
  EXPECT_EQ(Int(o.Find("boundaryNodeCount")), Int(o.Find("selectedNodeCount")) - 1);
  // This count differs from the omitted primary count, because boundary nodes are part of the
  // answer. With 10 nodes, 1 primary and 2 boundary, 9 primary nodes are omitted but 7 nodes
  // overall.
  EXPECT_EQ(Int(o.Find("omittedNodeCount")), nodes - Int(o.Find("selectedNodeCount")));

  // An offset past the end selects nothing.
  json::Value past = AskFull(APIKind::graph, json::Object{{"offset", nodes + 5}});
  const json::Value& e = *past.Find("projection");
  EXPECT_EQ(past.Find("state")->AsString(), "partial_with_omissions");
  EXPECT_TRUE(e.Find("primaryNodeIds")->AsList().empty());
  EXPECT_EQ(Int(e.Find("selectedNodeCount")), 0);
  // Incident edges are counted from the primary nodes, so with none selected there are none
  // available either, whatever the whole graph holds.
  EXPECT_EQ(Int(e.Find("availableIncidentEdgeCount")), 0);
}

}  // namespace
}  // namespace corvane::requirementbrowser
