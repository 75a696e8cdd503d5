// Runs the end-to-end cases of `test-evidence-inventory` through the command's
// entry, the way the front door's runner calls it: parse the arguments, read
// and decode the input, apply the pointer, build, then write the value
// canonically or one redacted diagnostic line. With CORVANE_UPDATE_CASES=1 the
// expected files are rewritten.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/command/proofbindingtestinventory/proofbindingtestinventory.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/jsonpointer/jsonpointer.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::proofbindingtestinventory {
namespace {

namespace fs = std::filesystem;

// Treats each directory that holds an args file as one case: run produces an outcome from its args
// and input, and the test compares that with the stdout, stderr and exit files beside them. An
// absent expected file stands for empty text or exit code 0, and update mode keeps that convention
// by deleting a file instead of writing an empty one. Cases share no state in memory.
constexpr int64_t maxInputBytes = 33554432;

struct outcome {
  std::string stdoutText, stderrText;
  int exitCode = 0;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A final newline adds no element, but a blank line inside the text stays as an empty argument:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

json::Value readInput(const fs::path& caseDir, const std::string& path) {
  if (path == "-") return admission::DecodeJSONBytes(readFile(caseDir / "stdin"), maxInputBytes);
  const fs::path file = caseDir / "files" / path;
  // readFile returns empty text for a file it cannot open, so a missing input must be caught here
  // to give its own diagnostic rather than a decoding error.
  if (!fs::exists(file)) throw errors::Error("open " + path + ": no such file or directory");
  return admission::DecodeJSONBytes(readFile(file), maxInputBytes);
}

outcome run(const fs::path& caseDir) {
  std::vector<std::string> args = lines(readFile(caseDir / "args"));
  // The args file must hold at least this line, since erasing from an empty vector is undefined.
  args.erase(args.begin());  // the route
  outcome out;
  try {
    TestEvidenceInventoryArgs parsed = ParseTestEvidenceInventoryArgs(args);
    json::Value document = readInput(caseDir, parsed.InputPath);
    if (!parsed.InputPointer.empty()) document = json::Value(jsonpointer::Select(document, parsed.InputPointer));
    report::Output built = BuildTestEvidenceInventoryOutput(parsed, document);
    out.stdoutText = stablejson::MarshalLayout(built.value, stablejson::kLayoutPretty);
    out.exitCode = built.exitCode;
  } catch (const errors::Error& e) {
    out.stdoutText.clear();
    out.stderrText = admit::RedactDiagnosticValue(e.message()) + "\n";
    out.exitCode = 1;
  }
  return out;
}

void writeOrRemove(const fs::path& p, const std::string& data) {
  if (data.empty()) {
    fs::remove(p);
    return;
  }
  std::ofstream(p, std::ios::binary) << data;
}

TEST(TestEvidenceInventoryCases, MatchExpectedOutput) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const char* updateFlag = std::getenv("CORVANE_UPDATE_CASES");
  const bool update = updateFlag != nullptr && std::string(updateFlag) == "1";
  const fs::path dir = fs::path(root) / "tests" / "cli" / "test-evidence-inventory";
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (fs::exists(entry.path() / "args")) cases.push_back(entry.path());
  }
  // Directory iteration order is unspecified; sorting keeps failures in the same order on every
  // run.
  std::sort(cases.begin(), cases.end());
  for (const fs::path& c : cases) {
    outcome got = run(c);
    if (update) {
      writeOrRemove(c / "stdout", got.stdoutText);
      writeOrRemove(c / "stderr", got.stderrText);
      // Exit code 2 is stored as "2\n", and std::stoi stops at the newline when it is read back.
      writeOrRemove(c / "exit", got.exitCode == 0 ? "" : std::to_string(got.exitCode) + "\n");
      continue;
    }
    const std::string name = c.filename().string();
    EXPECT_EQ(got.stdoutText, fs::exists(c / "stdout") ? readFile(c / "stdout") : "") << name;
    EXPECT_EQ(got.stderrText, fs::exists(c / "stderr") ? readFile(c / "stderr") : "") << name;
    const int want = fs::exists(c / "exit") ? std::stoi(readFile(c / "exit")) : 0;
    EXPECT_EQ(got.exitCode, want) << name;
  }
  // Without this, a directory with no cases would pass, as the loop would check nothing.
  EXPECT_GT(cases.size(), 0u);
}

}  // namespace
}  // namespace corvane::proofbindingtestinventory
