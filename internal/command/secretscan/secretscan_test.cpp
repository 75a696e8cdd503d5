/*
 * Tests the secret scan through its public calls, on inventories built in memory and on the
 * fixture folders of the command's end-to-end cases. The small builders b64, present, suppression
 * and input assemble a JSON input, which goes to Build for its record and exit code or to Write
 * for its bytes. Cases that turn on how a number is spelled, or on a malformed member, go through
 * doc as JSON text instead. The Write tests take Build's marshalled record as the reference, so a
 * change to the report's form must be made in both. The last test needs CORVANE_SOURCE_DIR to
 * point at the source tree.
 */
#include "internal/command/secretscan/secretscan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::secretscan {
namespace {

// Encodes three bytes at a time into four letters, independently of the decoder under test, so
// that a decoding mistake cannot cancel itself out. For example, "abc" packs to 0x616263 and gives
// "YWJj".
std::string b64(std::string_view bytes) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // The test adds to i rather than subtracting from size(), because size() - 2 would wrap round
  // for an input of zero or one byte.
  for (; i + 2 < bytes.size(); i += 3) {
    // The uint8_t casts keep bytes of 0x80 and above from being sign-extended, which would set the
    // upper bits of n and index past the alphabet.
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], a[n & 63]};
  }
  if (bytes.size() - i == 1) {
    // One byte left over fills two letters and takes two pads: "a" is 0x61, whose top six bits are
    // 24 ("Y") and whose low two bits, shifted up, are 16 ("Q"), giving "YQ==".
    uint32_t n = uint8_t(bytes[i]) << 16;
    out += {a[n >> 18], a[(n >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], '='};
  }
  return out;
}

json::Value doc(std::string_view text) { return admission::DecodeJSONBytes(std::string(text), 1 << 20); }

// Builds an otherwise valid input around the given files. A null `suppressions` leaves the member
// out altogether, while an empty list is still written, so both forms can be tested.
json::Value input(json::List files, json::Value suppressions = nullptr) {
  json::Object o{{"schemaVersion", json::Value::Number("1")},
                 {"reportId", "scan.main"},
                 {"files", std::move(files)},
                 {"nonClaims", json::List{}}};
  if (!suppressions.IsNull()) o["suppressions"] = std::move(suppressions);
  return o;
}

json::Value present(std::string_view path, std::string_view content) {
  return json::Object{{"path", path}, {"state", "present"}, {"contentBase64", b64(content)}};
}

// The reason is padded with blanks on purpose: the report is expected to show it trimmed, as
// "fixture".
json::Value suppression(std::string_view id, std::string_view path, int64_t line) {
  return json::Object{{"suppressionId", id},
                      {"path", path},
                      {"line", json::Value::Number(std::to_string(line))},
                      {"findingClass", "secret_like_value"},
                      {"reason", "  fixture  "}};
}

// Runs Build only for the message of the error it throws; the record is dropped.
std::string errorOf(const json::Value& in) {
  return errors::MessageOf([&] { Build(in); });
}

TEST(DecodeStandardBase64, Table) {
  struct Case {
    // A std::string rather than a C string, since the last case holds a NUL byte that has to reach
    // the decoder with the full length of 4.
    std::string text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"", true, ""},
      {"YQ==", true, "a"},
      {"YWI=", true, "ab"},
      {"YWJj", true, "abc"},
      {"YW\r\nJj\n", true, "abc"},
      {"YR==", true, "a"},  // unused trailing bits are not examined
      {"YQ", false, ""},    // padding required
      {"YQ=", false, ""},
      {"Y===", false, ""},
      {"YQ==YQ==", false, ""},
      {"YW J", false, ""},
      {"YW-_", false, ""},
      {"=", false, ""},
      {"YQ=\n=", true, "a"},  // line breaks may stand inside the padding
      {"\r\n", true, ""},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"YWJjYQ==", true, "abca"},
      // blanks and "-" at either end, and "=" inside the text, are refused too
      {"    YWJj", false, ""},
      {"YWJj    ", false, ""},
      {"\tYWJj\t\t\t", false, ""},
      {"YWJj----", false, ""},
      {"Y=Q=", false, ""},
      {"====", false, ""},
      {std::string("YW\0J", 4), false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(DecodeStandardBase64(c.text, out), c.ok) << c.text;
    // The decoder leaves `out` unspecified when it refuses a text, so the bytes are compared for
    // accepted texts only.
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

TEST(Build, FindingsSuppressionsAndCounts) {
  // Line 3 of a CRLF file; two secrets on one line give one finding; a final line
  // feed adds an empty line.
  const json::Value in = input(
      json::List{present("a.txt", "one\r\ntwo\r\npassword=abc123xyz\r\n"), present("b.txt", "token=x1 secret=y2\n"),
                 json::Object{{"path", "c.txt"}, {"state", "missing"}}, present("d.txt", "")},
      json::List{suppression("s2", "b.txt", 1), suppression("s1", "b.txt", 2)});
  auto [record, exitCode] = Build(in);
  EXPECT_EQ(exitCode, 1);
  // The compact layout puts no blanks between tokens, which lets the checks below search for
  // fragments of the report as plain text.
  const std::string out = stablejson::MarshalLayout(record.JSONValue(), stablejson::kLayoutCompact);
  EXPECT_NE(out.find(R"({"findingClass":"secret_like_value","line":3,"path":"a.txt"})"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("reason":"fixture","suppressionId":"s2")"), std::string::npos) << out;
  EXPECT_NE(
      out.find(R"("key":"unusedSuppressions","value":[{"findingClass":"secret_like_value","line":2,"path":"b.txt")"),
      std::string::npos)
      << out;
  // Checked files are a.txt, b.txt and the empty d.txt; c.txt is the missing one. The finding
  // count of 2 includes the suppressed finding of b.txt.
  EXPECT_NE(out.find(R"("checkedFileCount":3,"findingCount":2,"inputFileCount":4,"missingSkippedFileCount":1)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("abc123xyz"), std::string::npos);
}

TEST(Build, PassesWithEverySecretSuppressed) {
  auto [record, exitCode] =
      Build(input(json::List{present("a", "x\napikey: qwertyuiop\n")}, json::List{suppression("s", "a", 2)}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(record.State, report::RecordState::passed);
  auto [empty, code] = Build(input(json::List{}, json::List{}));
  EXPECT_EQ(code, 0);
}

// Each document has one fault to report, or several of which the first must win. Two suppressions
// that hold only the same id fail on the path of the first, but once the first is complete, the
// repeated id of the second is reported before its absent path. The last case differs in id and
// reason and is still a duplicate, because path, line and class alone identify a suppression.
TEST(Build, Errors) {
  struct Case {
    const char* doc;
    const char* message;
  } cases[] = {
      {"[]", "secret scan input must be an object"},
      {R"({"schemaVersion":1.0,"reportId":"r","files":[],"nonClaims":[]})",
       "secret scan input schemaVersion must be 1"},
      {R"({"schemaVersion":1,"reportId":"r","files":[{"path":"a","state":"present","contentBase64":null}],"nonClaims":[]})",
       "secret scan files[0].contentBase64 must be text"},
      {R"({"schemaVersion":1,"reportId":"r","files":[{"path":"a","state":"missing","contentBase64":""}],"nonClaims":[]})",
       "secret scan files[0] missing files must not carry contentBase64"},
      {R"({"schemaVersion":1,"reportId":"r","files":[{"path":"b","state":"missing"},{"path":"a","state":"missing"}],"nonClaims":[]})",
       "secret scan file paths must be sorted and unique"},
      {R"({"schemaVersion":1,"reportId":"r","files":[{"path":"a/./b","state":"missing"}],"nonClaims":[]})",
       "secret scan files[0].path must not escape the repository root"},
      {R"({"schemaVersion":1,"reportId":"r","files":[{"path":"a","state":"present"}],"nonClaims":[]})",
       "secret scan file a is present and must include contentBase64"},
      {R"({"schemaVersion":1,"reportId":"r","files":[{"path":"a","state":"present","contentBase64":"YQ"}],"nonClaims":[]})",
       "secret scan file a contentBase64 must be valid base64"},
      {R"({"schemaVersion":1,"reportId":"r","files":[],"nonClaims":[],"suppressions":{}})",
       "secret scan suppressions must be an array"},
      {R"({"schemaVersion":1,"reportId":"r","files":[],"nonClaims":[],"suppressions":[{"suppressionId":"s","path":"a","findingClass":"secret_like_value","line":0,"reason":"r"}]})",
       "secret scan suppressions[0].line must be a positive JSON integer"},
      {R"({"schemaVersion":1,"reportId":"r","files":[],"nonClaims":[],"suppressions":[{"suppressionId":"s","path":"a","findingClass":"secret_like_value","line":1.0,"reason":"r"}]})",
       "secret scan suppressions[0].line must be a positive JSON integer"},
      {R"({"schemaVersion":1,"reportId":"r","files":[],"nonClaims":[],"suppressions":[{"suppressionId":"s","path":"a","findingClass":"secret_like_value","line":"1","reason":"r"}]})",
       "secret scan suppressions[0].line must be a positive JSON integer"},
      {R"({"schemaVersion":1,"reportId":"r","files":[],"nonClaims":[],"suppressions":[{"suppressionId":"s"},{"suppressionId":"s"}]})",
       "secret scan suppressions[0].path must be a repository-relative POSIX path"},
      {R"({"schemaVersion":1,"reportId":"r","files":[],"nonClaims":[],"suppressions":[{"suppressionId":"s","path":"a","findingClass":"secret_like_value","line":1,"reason":"r"},{"suppressionId":"s"}]})",
       "secret scan suppressionId must be unique"},
      {R"({"schemaVersion":1,"reportId":"r","files":[],"nonClaims":[],"suppressions":[{"suppressionId":"s","path":"a","findingClass":"secret_like_value","line":1,"reason":"r"},{"suppressionId":"t","path":"a","findingClass":"secret_like_value","line":1,"reason":"q"}]})",
       "secret scan suppressions must not duplicate path, line, and findingClass"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(doc(c.doc)), c.message) << c.doc;
}

// The caller's two texts join two fixed ones without removing the repeat, hence four entries. The
// list is in byte order, where "S" comes before "a", so the equal pair stands first and the
// caller's "a" last.
TEST(Build, CallerNonClaimEqualToFixedIsListedTwice) {
  json::Value in = input(json::List{});
  in.AsObject()["nonClaims"] = json::List{"Secret scan checks caller-provided file inventory only.", "a"};
  auto [record, exitCode] = Build(in);
  // ASSERT rather than EXPECT, because the lines below index the list up to 3 and must not run on
  // a shorter one.
  ASSERT_EQ(record.NonClaims.size(), 4u);
  EXPECT_EQ(record.NonClaims[0].AsString(), record.NonClaims[1].AsString());
  EXPECT_EQ(record.NonClaims[3].AsString(), "a");
}

// The streamed report is Build's record in both layouts, byte for byte: no
// findings, findings in several files (one path the prefix of another, one
// holding digits like a line number, one to escape), suppressed findings and
// stale suppressions (one whose path is escaped), and findings enough to fill
// several pieces.
TEST(Write, SameBytesAsTheBuiltRecord) {
  const std::string lines = "token=a\nplain\npassword=abc123xyz\n\napikey: qwertyuiop";
  std::string manyLines;
  for (int i = 0; i < 3000; ++i) manyLines += "token=a\n";
  const json::Value cases[] = {
      input(json::List{}),
      input(json::List{present("a.txt", "nothing here\n")}, json::List{suppression("s", "a.txt", 1)}),
      input(json::List{present("a", lines), present("a/b", lines), present("a9223372036854775807", lines),
                       json::Object{{"path", "c"}, {"state", "missing"}}, present("d\u00e9\u2028", lines)},
            json::List{suppression("s9", "d\u00e9\u2028", 40), suppression("s8", "a", 3)}),
      input(json::List{present("a", lines), present("b", lines), present("c", "x")},
            json::List{suppression("s3", "b", 5), suppression("s1", "a", 1), suppression("s2", "a", 2),
                       suppression("s4", "a", 3), suppression("s5", "aa", 1), suppression("s6", "c", 1)}),
      input(json::List{present("big", manyLines), present("d\u00e9", lines)},
            json::List{suppression("s1", "big", 2), suppression("s2", "big", 2999)}),
  };
  for (const json::Value& in : cases) {
    auto [record, exitCode] = Build(in);
    const json::Value built = record.JSONValue();
    for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
      std::string streamed;
      size_t pieces = 0;
      // Write consumes its input, so it gets a copy; `in` is needed again for the other layout.
      // Each piece is only a view, and appending it copies the bytes out.
      const int code = Write(json::Value(in), layout, [&](std::string_view piece) {
        streamed.append(piece);
        ++pieces;
      });
      EXPECT_EQ(code, exitCode);
      EXPECT_EQ(streamed, stablejson::MarshalLayout(built, layout));
      EXPECT_GE(pieces, 1u);
    }
  }
}

// File "a" is well formed and only "b" lacks its padding, so a writer that sent out each file's
// findings as it went would already have written something when it failed. Every file has to be
// decoded before the first piece.
TEST(Write, RefusalWritesNothing) {
  std::string streamed;
  const auto sink = [&](std::string_view piece) { streamed.append(piece); };
  json::Value badContent = doc(
      R"({"schemaVersion":1,"reportId":"r","files":[{"path":"a","state":"present","contentBase64":"dG9rZW49YQ=="},{"path":"b","state":"present","contentBase64":"YQ"}],"nonClaims":[]})");
  EXPECT_EQ(errors::MessageOf([&] { Write(std::move(badContent), "pretty", sink); }),
            "secret scan file b contentBase64 must be valid base64");
  // The input is valid here and only the layout name is wrong. Both refusals share one sink, so
  // the final check covers the two of them.
  EXPECT_EQ(errors::MessageOf([&] { Write(input(json::List{present("a", "token=a")}), "wide", sink); }),
            "unsupported JSON layout: wide");
  EXPECT_EQ(streamed, "");
}

// Reads the file's bytes unchanged. A file that cannot be opened gives an empty string, so a case
// without a "stdout" or "stderr" file counts as having shown nothing there.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The input of an end-to-end case: its own, or that of the case it names as
// its base.
std::filesystem::path caseInput(std::filesystem::path folder) {
  // Follows "base" files from folder to folder until one has its own input. The name in a "base"
  // file is that of a sibling folder, and its closing line feeds are cut off because they would
  // otherwise become part of the path.
  while (!std::filesystem::exists(folder / "files/input.json") && std::filesystem::exists(folder / "base")) {
    std::string base = slurp(folder / "base");
    while (!base.empty() && base.back() == '\n') base.pop_back();
    folder = folder.parent_path() / base;
  }
  return folder / "files/input.json";
}

// Every end-to-end case of the command: neither a secret-like line of a fixture
// file nor its base64 text shows up in the expected output or diagnostic.
TEST(EndToEndCases, NoFixtureSecretReachesOutput) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const std::filesystem::path cases = std::filesystem::path(root) / "tests/cli/secret-scan";
  int secrets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(cases)) {
    const std::string shown = slurp(entry.path() / "stdout") + slurp(entry.path() / "stderr");
    const json::Value in = doc(slurp(caseInput(entry.path())));
    for (const json::Value& file : in.AsObject().at("files").AsList()) {
      const json::Value& content = admit::Member(file, "contentBase64");
      // Empty content is skipped because find("") succeeds at position 0 of any text and would be
      // taken for a leak.
      if (!content.IsString() || content.AsString().empty()) continue;
      EXPECT_EQ(shown.find(content.AsString()), std::string::npos) << entry.path();
      std::string bytes;
      // Content that is not valid base64 is scanned as it stands, so a fixture with broken
      // encoding is still checked for secret-like lines.
      if (!DecodeStandardBase64(content.AsString(), bytes)) bytes = content.AsString();
      std::istringstream lines(bytes);
      for (std::string line; std::getline(lines, line);) {
        if (!admit::ContainsSecretLikeValue(line)) continue;
        ++secrets;
        EXPECT_EQ(shown.find(line), std::string::npos) << entry.path() << ": " << line;
        // The value is also searched for without its name, since output that dropped "password="
        // but kept what follows would pass the whole-line check.
        const size_t sign = line.find_first_of("=:");
        if (sign != std::string::npos) {
          EXPECT_EQ(shown.find(line.substr(sign + 1)), std::string::npos) << entry.path();
        }
      }
    }
  }
  // Without this, the test would pass with nothing checked if no fixture held a secret-like line.
  EXPECT_GT(secrets, 0);
}

}  // namespace
}  // namespace corvane::secretscan
