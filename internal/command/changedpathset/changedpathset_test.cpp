/*
 * Checks how a JSON document of path sources becomes a changed-path result, and how that result
 * becomes an agent envelope. Small helpers build the input: doc wraps a sources list in an
 * otherwise valid document, withMember swaps or drops one member, and setOf generates numbered
 * paths. Build then either throws, and the test compares the message, or returns a Result whose
 * paths, diagnostics, counts and exit code are compared with worked values. Diagnostics are held
 * as refs and must go through Expand on the same Result before they can be read. The streamed and
 * marshalled forms of a result are held to the same bytes, and the envelope tests look at both the
 * content handed to the builder and the finished envelope.
 */
#include "internal/command/changedpathset/changedpathset.h"
#include "internal/command/changedpathset/internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::changedpathset {
namespace {

using ::testing::ElementsAre;

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// A document with the given sources member (JSON text) and empty lists otherwise.
json::Value doc(std::string_view sources) {
  // The sources text is spliced in unparsed, so a test can pass a wrong type such as {} or [1] as
  // long as the whole remains JSON. The other members are valid, which leaves sources as the one
  // thing that can fail.
  return decode(
      std::string(R"({"schemaVersion":1,"reportId":"demo.changes","preexistingFailures":[],"nonClaims":[],)") +
      R"("sources":)" + std::string(sources) + "}");
}

// The document arrives by value and the edit is made on that parameter, so the caller can pass one
// const base for every case.
json::Value withMember(json::Value v, std::string_view key, std::string_view text) {
  if (text == "<absent>") {
    // The marker is compared before decoding because it is not JSON. Erasing the key tests a
    // missing member, which is a different input from a member set to null.
    v.AsObject().erase(key);
  } else {
    v.AsObject()[key] = decode(text);
  }
  return v;
}

// Returns the bytes Result::Write gives in `layout`.
std::string streamed(const Result& r, std::string_view layout) {
  std::string bytes;
  // Each piece is a view that is appended during the callback, so nothing here depends on where
  // Write cuts the output.
  r.Write(layout, [&bytes](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

// A missing key is recorded as a test failure that does not stop the test. The null returned then
// is static because the function returns a reference, which would dangle on a local.
const json::Value& at(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  EXPECT_NE(m, nullptr) << key;
  static const json::Value null;
  return m ? *m : null;
}

// Each case replaces one member of a valid document, so the expected message shows which check
// refused it. Exact messages are compared, so rewording one in the builder means changing it here
// too.
TEST(ChangedPathSetAdmission, FirstFailingCheckWins) {
  struct Case {
    std::string key, value, message;
  };
  const json::Value base = doc("[]");
  // Sources are numbered from 1 until their id is admitted and are named by id afterwards: a
  // second entry without sourceId gives "source 2", while a bad path list under id "a" gives
  // "source a". The schemaVersion must be written as the number 1, so "1", 1.0 and 2 all fail
  // alike.
  const Case cases[] = {
      {"extra", "1", "changed path set report input has unsupported field(s): extra"},
      {"schemaVersion", R"("1")", "changed path set report input schemaVersion must be 1"},
      {"schemaVersion", "1.0", "changed path set report input schemaVersion must be 1"},
      {"schemaVersion", "2", "changed path set report input schemaVersion must be 1"},
      {"schemaVersion", "<absent>", "changed path set report input schemaVersion must be 1"},
      {"reportId", R"("9bad")", "changed path set reportId must be stable rule identifier text"},
      {"sources", "{}", "changed path set sources must be an array"},
      {"sources", "[1]", "changed path set source 1 must be an object"},
      {"sources", R"([{"sourceId":"a","paths":[],"x":1}])", "changed path set source 1 has unsupported field(s): x"},
      {"sources", R"([{"sourceId":"a","paths":[]},{"paths":[]}])",
       "changed path set source 2 sourceId must be stable rule identifier text"},
      {"sources", R"([{"sourceId":"a","paths":[1]}])", "changed path set source a paths must be a string array"},
      {"sources", R"([{"sourceId":"a"}])", "changed path set source a paths must be a string array"},
      // Uniqueness is checked after every source passed its own checks.
      {"sources", R"([{"sourceId":"a","paths":[]},{"sourceId":"a","paths":[]},{"sourceId":"b","paths":3}])",
       "changed path set source b paths must be a string array"},
      {"sources", R"([{"sourceId":"b","paths":[]},{"sourceId":"a","paths":[]},{"sourceId":"b","paths":[]}])",
       "changed path set sourceId must be unique"},
      {"preexistingFailures", "<absent>", "changed path set preexistingFailures must be an array"},
      {"preexistingFailures", R"([" "])", "changed path set preexistingFailures must be non-empty text"},
      {"preexistingFailures", R"(["password=hunter2"])",
       "changed path set preexistingFailures must not contain secret-like values"},
      {"nonClaims", "<absent>", "changed path set nonClaims must be an array"},
  };
  // A root that is no object needs its own line, because withMember edits members and so needs an
  // object to start from.
  EXPECT_EQ(errors::MessageOf([] { Build(decode("[]")); }), "changed path set report input must be an object");
  for (const Case& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { Build(withMember(base, c.key, c.value)); }), c.message) << c.key << c.value;
  }
}

TEST(ChangedPathSetBuild, EmptySourcesPass) {
  Result r = Build(doc("[]"));
  // Having no sources is a pass with an empty set, not a failure, and the hash is still filled in,
  // over the document with an empty list.
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Report.State, report::RecordState::passed);
  EXPECT_TRUE(r.ChangedPaths.empty());
  // The digest of {"changedPaths": [], "schemaVersion": 1} written pretty.
  EXPECT_EQ(r.ChangedPathSetHash, "sha256:3c1fe9aa3f0a6a3d8247f4c4a747bac194a1488bb123dbd3d3cf86ab2dd2af1e")
      << stablejson::Marshal(json::Object{{"changedPaths", json::List{}}, {"schemaVersion", 1}});
}

TEST(ChangedPathSetBuild, DuplicatesAcrossAndWithinSources) {
  // Source b comes first in the input, yet a leads both the diagnostics and the summaries below,
  // which shows that the output is ordered by source id and not by input position.
  Result r = Build(doc(R"([{"sourceId":"b","paths":["x"]},{"sourceId":"a","paths":["x","x"]}])"));
  EXPECT_THAT(r.ChangedPaths.Strings(), ElementsAre("x"));
  std::vector<std::string> got;
  for (const Diagnostic& d : r.Expand(r.DuplicatePaths)) got.push_back(d.SourceID + " " + d.Path + " " + d.Reason);
  // The second x in a is one repeat of an input and one repeat of an admitted path. As b holds x
  // too, each source also gets one cross-source entry, which makes three for a and one for b.
  EXPECT_THAT(got, ElementsAre("a x duplicate_admitted_path", "a x duplicate_cross_source_path",
                               "a x duplicate_input_path", "b x duplicate_cross_source_path"));
  ASSERT_EQ(r.SourceSummaries.size(), 2u);
  const SourceSummary& a = r.SourceSummaries[0];
  EXPECT_EQ(a.SourceID, "a");
  // Two inputs in a leave one distinct admitted path, so one input counts as a duplicate.
  EXPECT_EQ(a.InputPathCount, 2);
  EXPECT_EQ(a.AdmittedPathCount, 1);
  EXPECT_EQ(a.DuplicateInputPathCount, 1);
  EXPECT_EQ(a.DuplicateAdmittedPathCount, 1);
  EXPECT_EQ(r.SourceSummaries[1].InputPathCount, 1);
  EXPECT_EQ(r.SourceSummaries[1].DuplicateInputPathCount, 0);
  // Duplicates only warn: the exit code stays 0 while the second rule result turns to "warning".
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Report.RuleResults[1].Status, "warning");
}

// Each occurrence of a text is judged as before, however often the text recurs:
// an invalid one is reported every time under its own source, and a valid one
// in a third source is one more cross-source holder.
TEST(ChangedPathSetBuild, RecurringTextsAcrossThreeSources) {
  Result r = Build(doc(R"([{"sourceId":"a","paths":["x","/bad","/bad","y"]},)"
                       R"({"sourceId":"b","paths":["x","/bad","y","y"]},{"sourceId":"c","paths":["x"]}])"));
  EXPECT_THAT(r.ChangedPaths.Strings(), ElementsAre("x", "y"));
  std::vector<std::string> invalid, duplicates;
  for (const Diagnostic& d : r.Expand(r.InvalidPaths)) invalid.push_back(d.SourceID + " " + d.Path + " " + d.Reason);
  for (const Diagnostic& d : r.Expand(r.DuplicatePaths))
    duplicates.push_back(d.SourceID + " " + d.Path + " " + d.Reason);
  const std::string reason = " path must be a repository-relative POSIX path";
  // The reason text contains the source id, so the same bad text reads differently under a and b.
  // The two occurrences in a stay two entries and are not merged.
  EXPECT_THAT(invalid, ElementsAre("a /bad changed path source a" + reason, "a /bad changed path source a" + reason,
                                   "b /bad changed path source b" + reason));
  // The text /bad is held by a and b but gets no cross-source entry, because only admitted paths
  // count as shared. Its repeat inside a is still a duplicate input.
  EXPECT_THAT(duplicates, ElementsAre("a /bad duplicate_input_path", "a x duplicate_cross_source_path",
                                      "a y duplicate_cross_source_path", "b x duplicate_cross_source_path",
                                      "b y duplicate_admitted_path", "b y duplicate_cross_source_path",
                                      "b y duplicate_input_path", "c x duplicate_cross_source_path"));
  struct Counts {
    int64_t input, admitted, duplicateInput, duplicateAdmitted, invalid;
  };
  // For b the inputs are x, /bad, y, y: four inputs, two distinct admitted paths (x and y), one
  // repeated input, one repeated admitted path and one invalid path. For a the repeat is /bad, so
  // its duplicate input count is 1 but its duplicate admitted count is 0.
  const Counts want[] = {{4, 2, 1, 0, 2}, {4, 2, 1, 1, 1}, {1, 1, 0, 0, 0}};
  ASSERT_EQ(r.SourceSummaries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const SourceSummary& s = r.SourceSummaries[i];
    EXPECT_EQ(s.InputPathCount, want[i].input) << s.SourceID;
    EXPECT_EQ(s.AdmittedPathCount, want[i].admitted) << s.SourceID;
    EXPECT_EQ(s.DuplicateInputPathCount, want[i].duplicateInput) << s.SourceID;
    EXPECT_EQ(s.DuplicateAdmittedPathCount, want[i].duplicateAdmitted) << s.SourceID;
    EXPECT_EQ(s.InvalidPathCount, want[i].invalid) << s.SourceID;
  }
  // Each of the three invalid occurrences gives one failure, and these fail the run although x and
  // y were still admitted.
  EXPECT_EQ(r.Failures.size(), 3u);
  EXPECT_EQ(r.ExitCode, 1);
}

TEST(ChangedPathSetBuild, InvalidPathsFailClosedWithSafeDiagnostics) {
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "a".
  const std::string nul("a\0b", 3);
  json::Value d = doc(R"([{"sourceId":"s","paths":["/etc/x","a/../b","./a","","config/password=hunter2","c"]}])");
  // These two paths are appended to the decoded value, so their control bytes reach Build without
  // passing through the JSON decoder.
  d.AsObject()["sources"].AsList()[0].AsObject()["paths"].AsList().push_back(nul);
  d.AsObject()["sources"].AsList()[0].AsObject()["paths"].AsList().push_back(std::string("bad\x01name"));
  Result r = Build(d);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Report.State, report::RecordState::failed);
  // One valid path among seven bad ones is still listed, so a caller has to look at the exit code
  // or state and not just at whether the list is filled.
  EXPECT_THAT(r.ChangedPaths.Strings(), ElementsAre("c"));
  std::vector<std::string> shown;
  for (const Diagnostic& diag : r.Expand(r.InvalidPaths)) shown.push_back(diag.Path + " | " + diag.Reason);
  // The match ignores order and pairs each entry with one matcher, so the general redacted-path
  // matcher cannot use up the entry that the longer digest prefix needs. A NUL is shown as a
  // backslash and a 0, while the byte 0x01 is still raw in the diagnostic and is escaped when the
  // JSON is written.
  EXPECT_THAT(shown,
              ::testing::UnorderedElementsAre(
                  "/etc/x | changed path source s path must be a repository-relative POSIX path",
                  "a/../b | changed path source s path must not escape the repository root",
                  "./a | changed path source s path must not escape the repository root",
                  ::testing::StartsWith("redacted-path:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b"),
                  ::testing::StartsWith("redacted-path:"),
                  "a\\0b | changed path source s path must be a repository-relative POSIX path",
                  ::testing::StartsWith("bad\x01name | ")));
  // No secret reaches any output, and the control character only as an escape.
  const std::string written = stablejson::Marshal(r.JSONValue());
  EXPECT_EQ(written.find("hunter2"), std::string::npos);
  EXPECT_EQ(written.find('\x01'), std::string::npos);
  EXPECT_NE(written.find("bad\\u0001name"), std::string::npos);
  EXPECT_EQ(r.Failures.size(), r.InvalidPaths.size());
  // Failures carry the source id as a prefix but not the path, and there is one for each invalid
  // path.
  for (const std::string& f : r.Failures) EXPECT_THAT(f, ::testing::StartsWith("s: changed path source s path must"));
  EXPECT_EQ(written, streamed(r, "pretty"));
}

TEST(ChangedPathSetBuild, SameSetInAnyOrderAndSplitGivesSameHashAndBytes) {
  Result one = Build(doc(R"([{"sourceId":"a","paths":["b/c","a","Z"]}])"));
  Result two = Build(doc(R"([{"sourceId":"q","paths":["a"]},{"sourceId":"p","paths":["Z","b/c","a"]}])"));
  // The order is bytewise, not alphabetical: Z is 0x5A and a is 0x61, so the capital comes first.
  EXPECT_THAT(one.ChangedPaths.Strings(), ElementsAre("Z", "a", "b/c"));
  EXPECT_EQ(one.ChangedPaths.Strings(), two.ChangedPaths.Strings());
  // The hash depends on the set of paths alone. Source ids, input order, the split into sources
  // and the repeated a in the second document leave it unchanged.
  EXPECT_EQ(one.ChangedPathSetHash, two.ChangedPathSetHash);
  const json::Value d = doc(R"([{"sourceId":"q","paths":["a","a"]},{"sourceId":"p","paths":["Z","/x","a"]}])");
  const Result built = Build(d);
  // The same input is built twice, with a duplicate and an invalid path in it, so that any order
  // left to chance in the diagnostics would show up as differing bytes.
  EXPECT_EQ(stablejson::Marshal(Build(d).JSONValue()), stablejson::Marshal(built.JSONValue()));
}

// The paths are sorted by their first 8 bytes and their lengths before their
// texts: texts that differ before, at and past byte 8, that end inside the head
// or are a prefix of another, that hold NUL or bytes from 0x80 on, must come out
// bytewise.
TEST(ChangedPathSetBuild, ChangedPathsAscendBytewiseAroundTheSortHeads) {
  std::vector<std::string> paths;
  // The stem src/pkg has 7 bytes, so a one-letter tail fills the 8-byte head exactly and longer
  // tails cross it. The last three stems share their first 8 bytes, src/pkg1, and differ only
  // after them.
  for (const std::string stem : {"", "a", "src/pkg", "src/pkg1/f", "src/pkg1/file00", "src/pkg1/file001/deeper/x"}) {
    for (const std::string tail : {"", "a", "b", "Z", "\xc3\xa9", "a/b", "b/a"}) {
      // The empty path is left out because it is invalid and would turn the exit code to 1.
      if (!(stem + tail).empty()) paths.push_back(stem + tail);
    }
  }
  std::string sources = R"([{"sourceId":"a","paths":[)";
  // The paths go in reversed, so the input does not already have the order in which they were
  // generated.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it)
    sources += (it == paths.rbegin() ? "\"" : ",\"") + *it + "\"";
  sources += "]}";
  const Result r = Build(doc(sources + "]"));
  ASSERT_EQ(r.ExitCode, 0);
  // The reference order comes from std::string, which compares chars as unsigned bytes, so 0xC3
  // sorts after every ASCII letter. The unique step is needed because "a" arises twice, once as a
  // stem and once as a tail.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  EXPECT_EQ(r.ChangedPaths.Strings(), paths);
  // The same texts in a second source: each distinct text is found as one run
  // of equal texts, however deep its sort went, and reported for both sources.
  std::string again = sources;
  // The first "a" in quotes is the source id, which stands ahead of the path list, so the path of
  // the same text is left alone.
  again.replace(again.find("\"a\""), 3, "\"b\"");
  // The text in sources opens a list without closing it. The copy loses its own opening bracket,
  // and one closing bracket ends the joined list.
  const Result twice = Build(doc(sources + "," + again.substr(1) + "]"));
  EXPECT_EQ(twice.ChangedPaths.Strings(), paths);
  std::vector<std::string> crossSource;
  for (const Diagnostic& d : twice.Expand(twice.DuplicatePaths)) {
    // The path "a" occurs twice within each source and so yields other duplicate reasons as well,
    // which this filter leaves out.
    if (d.Reason == "duplicate_cross_source_path") crossSource.push_back(d.SourceID + " " + d.Path);
  }
  std::vector<std::string> expected;
  for (const std::string source : {"a", "b"}) {
    for (const std::string& path : paths) expected.push_back(source + " " + path);
  }
  EXPECT_EQ(crossSource, expected);
}

TEST(ChangedPathSetBuild, NonClaimsMergeAndPreexistingFailuresFail) {
  // The first claim starts with a space and the second is new, so the total of 4 checks how
  // supplied claims are trimmed and merged with the report's own.
  json::Value d = withMember(doc("[]"), "nonClaims",
                             R"([" Changed path set reports do not run git, inspect the filesystem, or discover )"
                             R"(changed paths.", "Mine."])");
  d = withMember(d, "preexistingFailures", R"(["z", "a", "z"])");
  Result r = Build(d);
  EXPECT_EQ(r.Report.NonClaims.size(), 4u);
  // The input z, a, z comes out sorted and without the repeat. These entries alone fail a set that
  // has no sources and would otherwise pass.
  EXPECT_THAT(r.Failures, ElementsAre("a", "z"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Report.RuleResults[2].Status, "failed");
  json::Value out = r.JSONValue();
  // The count of top-level members is fixed here, so a member added to or dropped from the JSON
  // form has to be changed on this line too.
  EXPECT_EQ(out.AsObject().size(), 14u);
}

// The streamed result is the value's bytes in either layout, and its
// diagnostics are in order however their shown forms sort: a NUL shown as
// "\0" meets a text that holds "\0" itself, and a digest stands for a text,
// a refused one and an admitted blank that sorts first as a text.
TEST(ChangedPathSetBuild, StreamedBytesAreTheValueBytes) {
  const std::string nul("a\0b", 3);
  // In the raw literal a\\0b is a JSON escape for four characters: a, a backslash, 0 and b. Its
  // shown form is therefore the same as that of the NUL text appended below, although the two are
  // different paths.
  json::Value d = doc(R"([{"sourceId":"b","paths":[" ","a\\0b","x","/y","x","a\\0b"," "]},)"
                      R"({"sourceId":"a","paths":["x","config/password=hunter2","/y","a\\0b"]}])");
  for (json::Value& source : d.AsObject()["sources"].AsList()) {
    source.AsObject()["paths"].AsList().push_back(nul);
    source.AsObject()["paths"].AsList().push_back(nul);
  }
  const Result r = Build(d);
  for (const char* layout : {"pretty", "compact"}) {
    EXPECT_EQ(streamed(r, layout), stablejson::MarshalLayout(r.JSONValue(), layout)) << layout;
  }
  // NUL is the lowest byte, so comparing the joined strings equals comparing source, path and
  // reason in turn. This works because shown paths write a NUL as two visible characters.
  const auto joined = [](const std::vector<Diagnostic>& list) {
    std::vector<std::string> out;
    for (const Diagnostic& diag : list)
      out.push_back(diag.SourceID + std::string(1, '\0') + diag.Path + '\0' + diag.Reason);
    return out;
  };
  for (const std::vector<DiagnosticRef>* list : {&r.DuplicatePaths, &r.InvalidPaths}) {
    const std::vector<std::string> got = joined(r.Expand(*list));
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  }
  const std::string blank = "redacted-path:36a9e7f1c95b82ffb99743e0c5c4ce95d83c9a430aac59f84ef3cbfab6145068";
  // The admitted list keeps the blank as a real space, which sorts before x. In the diagnostics
  // its digest form stands in its place and sorts between a\0b and x.
  EXPECT_THAT(r.ChangedPaths.Strings(), ElementsAre(" ", "x"));
  std::vector<std::string> duplicates;
  for (const Diagnostic& diag : r.Expand(r.DuplicatePaths))
    duplicates.push_back(diag.SourceID + " " + diag.Path + " " + diag.Reason);
  // Source b repeats both the four-character text and the NUL text, which gives two entries that
  // look identical. Source a repeats only the NUL text and gets one.
  EXPECT_THAT(duplicates, ElementsAre("a a\\0b duplicate_input_path", "a x duplicate_cross_source_path",
                                      "b a\\0b duplicate_input_path", "b a\\0b duplicate_input_path",
                                      "b " + blank + " duplicate_admitted_path", "b " + blank + " duplicate_input_path",
                                      "b x duplicate_admitted_path", "b x duplicate_cross_source_path",
                                      "b x duplicate_input_path"));
  // Source b has five invalid inputs: the four-character text twice, /y, and the NUL text twice.
  // Source a also has five: the secret-like path, /y, the four-character text once, and the NUL
  // text twice.
  EXPECT_EQ(r.InvalidPaths.size(), 10u);
}

// Returns the set of `n` valid paths (and `extra` raw paths) in one source.
Result setOf(int n, std::string_view extra = "") {
  std::string paths;
  for (int i = 0; i < n; ++i) paths += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
  // The comma is added only after generated paths, so setOf(0, ...) with an extra path still gives
  // a valid list.
  if (!extra.empty()) paths += std::string(paths.empty() ? "" : ",") + std::string(extra);
  return Build(doc(R"([{"sourceId":"s","paths":[)" + paths + "]}]"));
}

json::Value envelopeOf(int n, std::string_view extra = "") { return AgentEnvelope(setOf(n, extra)); }

TEST(ChangedPathSetEnvelope, FanoutAndBlockers) {
  struct Case {
    int paths;
    std::string extra, fanout;
    size_t clarifications, blockers;
  };
  // The pair 100 and 101 pins the limit, with 100 still bounded. Zero paths raise one
  // clarification question, and a single invalid path gives a full gate and one blocker however
  // small the set is.
  const Case cases[] = {
      {0, "", "bounded", 1, 0},
      {100, "", "bounded", 0, 0},
      {101, "", "wide", 0, 0},
      {1, R"("/abs")", "full-gate", 0, 1},
  };
  for (const Case& c : cases) {
    // The builder widens the fan-out whenever it counts omissions, so the
    // declared value is checked on the content handed to it.
    const Result r = setOf(c.paths, c.extra);
    // The temporary Value lasts until the end of the full expression, so the reference that at
    // returns into it is still valid for the comparison.
    EXPECT_EQ(at(json::Value(*EnvelopeInput(r).Bounds), "fanout").AsString(), c.fanout) << c.paths << c.extra;
    json::Value e = AgentEnvelope(r);
    EXPECT_EQ(at(e, "clarificationQuestions").AsList().size(), c.clarifications) << c.paths;
    EXPECT_EQ(at(e, "blockedPreconditions").AsList().size(), c.blockers) << c.paths;
    EXPECT_EQ(at(e, "contextRefs").AsList().size(), 6u);
    EXPECT_EQ(at(e, "envelopeId").AsString(), "demo.changes.agent-envelope");
  }
}

TEST(ChangedPathSetEnvelope, FailedSetPointsAtFailures) {
  json::Value e = envelopeOf(0, R"("/abs")");
  for (const json::Value& s : at(e, "actionPlan").AsList()) {
    if (at(s, "stepId").AsString() != "tessal.changed-path-set.action-plan-selective-proof") continue;
    EXPECT_EQ(at(s, "evidenceRefs"), json::Value(json::List{"tessal.changed-path-set.context.failures"}));
  }
  for (const json::Value& q : at(e, "routeQuestions").AsList()) {
    if (at(q, "questionId").AsString() != "tessal.changed-path-set.question.what-proves-it") continue;
    EXPECT_EQ(at(q, "evidenceRefs"), json::Value(json::List{"tessal.changed-path-set.context.failures",
                                                            "tessal.changed-path-set.context.invalid-paths"}));
  }
  std::vector<std::string> omitted;
  for (const json::Value& o : at(e, "omitted").AsList()) omitted.push_back(at(o, "omissionId").AsString());
  // Empty lists leave no omission entry. One invalid path gives one failure, one invalid
  // diagnostic and one source summary, but no changed path and no duplicate, so three entries
  // remain.
  EXPECT_THAT(omitted, ::testing::UnorderedElementsAre("tessal.changed-path-set.omitted.failures",
                                                       "tessal.changed-path-set.omitted.invalid-paths",
                                                       "tessal.changed-path-set.omitted.source-summaries"));
}

}  // namespace
}  // namespace corvane::changedpathset
