/*
 * Runs the text policy checks at two levels: VerifyFile and IsBinaryCandidate directly through
 * tables of inputs, and Evaluate through JSON documents assembled from text. The Evaluate tests
 * cover both outcomes of a bad input, a content problem that becomes a failure in the result and a
 * malformed policy that throws. The document tests share the decoding helper, and each table row
 * is checked without stopping at a mismatch.
 */
#include "internal/command/textpolicy/textpolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::textpolicy {
namespace {

// The second argument is the size limit in bytes, 1 << 20 or 1 MiB, well above the documents used
// here.
json::Value doc(std::string_view text) { return admission::DecodeJSONBytes(std::string(text), 1 << 20); }

TEST(VerifyFile, Table) {
  // Designated initializers must follow the member order of Policy. The three policies differ by
  // design: all has every check on and refuses tabs, tabs only adds the tab permission, and loose
  // checks trailing whitespace alone, so the ASCII check cannot end a file early.
  Policy all{.AllowTab = false,
             .AsciiOnly = true,
             .BinarySuffixes = {},
             .RejectTrailingWhitespace = true,
             .RequireFinalNewline = true};
  Policy tabs = all;
  tabs.AllowTab = true;
  Policy loose{};
  loose.RejectTrailingWhitespace = true;
  // The rows point at the policies above, which have to outlive the table.
  struct Case {
    const Policy* policy;
    std::string bytes;
    std::vector<std::string> failures;
    bool checked;
  } cases[] = {
      {&all, "", {}, true},
      {&all, "ok\n", {}, true},
      {&all, "ok", {"f: missing final newline"}, true},
      {&all, "abcde\r\n", {"f:1:6: non-ASCII U+000D"}, true},
      {&all, "a\tb\n", {"f:1:2: non-ASCII U+0009"}, true},
      {&tabs, "a\tb\n", {}, true},
      {&tabs, "a\t\n", {"f:1: trailing whitespace"}, true},
      {&all, "\xEF\xBB\xBFx\n", {"f:1:1: non-ASCII U+FEFF"}, true},
      {&all, "x\n\xC3\xA9 \n", {"f:2:1: non-ASCII U+00E9"}, true},  // columns count characters
      {&all, "\xF0\x9F\x98\x80 ", {"f: missing final newline", "f:1:1: non-ASCII U+1F600"}, true},
      {&all, "\xC0\xAF", {"f: not valid UTF-8"}, false},              // overlong
      {&all, "\xED\xA0\x80\n", {"f: not valid UTF-8"}, false},        // surrogate
      {&all, "a\xE2\x82", {"f: not valid UTF-8"}, false},             // truncated
      {&loose, "a\r\nb \nc \n", {"f:2: trailing whitespace"}, true},  // CR is not whitespace
      {&loose, "\x7F\t\n", {"f:1: trailing whitespace"}, true},
  };
  for (const Case& c : cases) {
    // A fresh vector for each row, because VerifyFile appends to what it is given.
    std::vector<std::string> failures;
    EXPECT_EQ(VerifyFile(*c.policy, "f", c.bytes, failures), c.checked) << c.bytes;
    // Expected lists are written in sorted order, while VerifyFile appends in the order of its
    // checks. "f: missing final newline" sorts before "f:1:1: ..." because a space is a lower byte
    // than a digit.
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, c.failures) << c.bytes;
  }
}

TEST(IsBinaryCandidate, Table) {
  // Kept in ascending byte order for the binary search; a new entry has to go in its sorted place.
  // "archive.tar.gz" matches here through ".gz", not through ".tar.gz".
  const std::vector<std::string> suffixes = {".gitignore", ".gz", ".png", ".tar.gz"};
  struct Case {
    const char* path;
    bool binary;
  } cases[] = {{"docs/Logo.PNG", true}, {"archive.tar.gz", true}, {".gitignore", true}, {"a.b/README", false},
               {"x.pngx", false},       {"README", false},        {"dir.png/x", false}};
  for (const Case& c : cases) EXPECT_EQ(IsBinaryCandidate(c.path, suffixes), c.binary) << c.path;
  // A two-dot suffix is admitted but never matches: the suffix starts at the last dot.
  EXPECT_FALSE(IsBinaryCandidate("archive.tar.gz", {".tar.gz"}));
}

// A bare member without enclosing braces, to be spliced between the other members of a document.
constexpr const char* kPolicy =
    R"("policy":{"allowTab":false,"asciiOnly":true,"binarySuffixes":[".png"],"rejectTrailingWhitespace":true,"requireFinalNewline":true})";

// Six files, one for each path through Evaluate's loop: "a" has no content, "b" fails to decode,
// "c.PNG" is skipped as binary although it is also missing, "d" is skipped as missing, "e" decodes
// but is not UTF-8, and "f" passes.
TEST(Evaluate, ContentProblemsAreFailuresAndEveryFileIsEvaluated) {
  const std::string in =
      std::string(R"({"schemaVersion":1,"reportId":"tp","nonClaims":["z"],)") + kPolicy +
      R"(,"files":[{"path":"a","state":"present"},{"path":"b","state":"present","contentBase64":"YQ"},)"
      R"({"path":"c.PNG","state":"missing"},{"path":"d","state":"missing"},)"
      R"({"path":"e","state":"present","contentBase64":"/w=="},{"path":"f","state":"present","contentBase64":"b2sK"}]})";
  Result r = Evaluate(doc(in));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Failures, (std::vector<std::string>{"a: present text file is missing contentBase64",
                                                  "b: contentBase64 is not valid base64", "e: not valid UTF-8"}));
  EXPECT_EQ(r.BinarySkippedCount, 1);
  EXPECT_EQ(r.MissingSkippedCount, 1);
  // Only "f" counts; "e" was decoded, but VerifyFile returned false for it.
  EXPECT_EQ(r.CheckedCount, 1);
  // Two fixed sentences plus the caller's "z".
  EXPECT_EQ(r.Report.NonClaims.size(), 3u);
}

TEST(Evaluate, Errors) {
  struct Case {
    std::string policy;
    const char* message;
  } cases[] = {
      {R"("x":1)", "text policy policy must be an object"},
      {R"("policy":{"allowTab":false,"asciiOnly":true,"binarySuffixes":[],"rejectTrailingWhitespace":true})",
       "text policy requireFinalNewline must be boolean"},
      {R"("policy":{"allowTab":false,"asciiOnly":true,"binarySuffixes":[".PNG"],"rejectTrailingWhitespace":true,"requireFinalNewline":true})",
       "text policy binarySuffixes must be lowercase file suffixes"},
      {R"("policy":{"allowTab":false,"asciiOnly":true,"binarySuffixes":["png"],"rejectTrailingWhitespace":true,"requireFinalNewline":true})",
       "text policy binarySuffixes must be lowercase file suffixes"},
      {R"("policy":{"allowTab":false,"asciiOnly":true,"binarySuffixes":[".tar/gz"],"rejectTrailingWhitespace":true,"requireFinalNewline":true})",
       "text policy binarySuffixes must be lowercase file suffixes"},
      {R"("policy":{"allowTab":false,"asciiOnly":true,"binarySuffixes":[".b",".a"],"rejectTrailingWhitespace":true,"requireFinalNewline":true})",
       "text policy binarySuffixes must be sorted and unique"},
  };
  for (const Case& c : cases) {
    std::string text = R"({"schemaVersion":1,"reportId":"tp","nonClaims":[],"files":[],)" + c.policy + "}";
    // The first row is only a marker: its text is dropped and the document is sent without any
    // policy member, which is reported as a policy that is not an object.
    if (c.policy.rfind(R"("x")", 0) == 0) text = R"({"schemaVersion":1,"reportId":"tp","nonClaims":[],"files":[]})";
    try {
      Evaluate(doc(text));
      // Reached only when Evaluate did not throw. It does not end the test, so the remaining rows
      // still run.
      ADD_FAILURE() << "admitted: " << text;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message) << text;
    }
  }
}

}  // namespace
}  // namespace corvane::textpolicy
