// Runs the end-to-end cases of the proof commands through their builders, the
// way the front door's runners call them: read and decode the input, apply
// the pointer, call the builder, write the value canonically or one redacted
// diagnostic line. With CORVANE_UPDATE_CASES=1 the expected files are rewritten.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/witnessplan/witnessplan.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/jsonpointer/jsonpointer.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::witnessplan {
namespace {

namespace fs = std::filesystem;

// 32 MiB, that is 32 * 1024 * 1024 bytes, applied to stdin and file input alike.
constexpr int64_t maxInputBytes = 33554432;

struct outcome {
  std::string stdoutText, stderrText;
  int exitCode = 0;
};

// Binary mode keeps line endings as stored, which the exact comparisons rely on. A file that
// cannot be opened yields an empty string, not an error.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One argument per line, so an argument may contain spaces. A final newline adds no extra entry,
// but an empty line in between becomes an empty argument.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

json::Value readInput(const fs::path& caseDir, const std::string& path) {
  // "-" stands for standard input, which a case supplies as a file named stdin in its own
  // directory.
  if (path == "-") return admission::DecodeJSONBytes(readFile(caseDir / "stdin"), maxInputBytes);
  const fs::path file = caseDir / "files" / path;
  // Tested here because readFile would turn a missing file into empty text. The message has the
  // path as given in the arguments, not the full one, so the expected stderr does not depend on
  // where the tree lies.
  if (!fs::exists(file)) throw errors::Error("open " + path + ": no such file or directory");
  return admission::DecodeJSONBytes(readFile(file), maxInputBytes);
}

using builder = std::function<std::pair<json::Value, int>(const json::Value&)>;

// The input-only argument rules of the generic runner.
std::pair<std::string, std::string> inputOnlyArgs(const std::string& route, const std::vector<std::string>& args) {
  std::string input, pointer;
  bool haveInput = false, havePointer = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--input") {
      // Refuses a repeated option, a missing value and an empty value. The bounds test must
      // precede args[i + 1].
      if (haveInput || i + 1 >= args.size() || args[i + 1].empty()) errors::Fail("%s requires --input <path|->", {route});
      input = args[++i];
      haveInput = true;
    } else if (args[i] == "--input-pointer") {
      // Unlike --input, an empty value is accepted here; run then treats it as no pointer at all.
      if (havePointer || i + 1 >= args.size()) errors::Fail("--input-pointer requires a JSON pointer");
      pointer = args[++i];
      havePointer = true;
    } else {
      errors::Fail("unsupported argument for %s: %s", {route, args[i]});
    }
  }
  if (!haveInput) errors::Fail("%s requires --input <path|->", {route});
  return {input, pointer};
}

// The first line of args selects the route and the rest are its arguments, so that file needs at
// least one line. Arguments are parsed before the input is read, which means a bad option is
// reported even if the input file does not exist.
outcome run(const fs::path& caseDir) {
  std::vector<std::string> args = lines(readFile(caseDir / "args"));
  const std::string route = args.front();
  args.erase(args.begin());
  outcome out;
  try {
    std::string inputPath, pointer;
    builder build;
    if (route == "requirement-proof-resolver") {
      requirementbinding::RequirementProofResolverArgs a = requirementbinding::ParseRequirementProofResolverArgs(args);
      inputPath = a.InputPath;
      pointer = a.InputPointer;
      // The classes come from the arguments and are copied into the lambda, since a is gone by the
      // time build is called.
      build = [classes = a.LocalEnvironmentClasses](const json::Value& v) {
        return requirementbinding::BuildResolver(v, classes);
      };
    } else {
      std::tie(inputPath, pointer) = inputOnlyArgs(route, args);
      if (route == "requirement-bindings") {
        build = [](const json::Value& v) {
          auto [record, code] = requirementbinding::BuildReport(v);
          return std::pair<json::Value, int>{record.JSONValue(), code};
        };
      } else if (route == "evidence-graph") {
        build = requirementbinding::BuildEvidenceGraph;
      } else if (route == "proof-slice") {
        build = requirementbinding::BuildProofSlice;
      } else if (route == "witness-plan") {
        // Build returns a value without an exit code, so the pair is completed with 0 and a
        // failure shows only as an exception.
        build = [](const json::Value& v) { return std::pair<json::Value, int>{Build(v), 0}; };
      } else {
        ADD_FAILURE() << "unknown route " << route;
      }
    }
    json::Value document = readInput(caseDir, inputPath);
    // The builder then sees just the selected part of the document. An empty pointer leaves the
    // document whole.
    if (!pointer.empty()) document = json::Value(jsonpointer::Select(document, pointer));
    // A builder may return a non-zero code together with a value; such a case has output on stdout
    // and no stderr.
    auto [value, code] = build(document);
    out.stdoutText = stablejson::MarshalLayout(value, stablejson::kLayoutPretty);
    out.exitCode = code;
  } catch (const errors::Error& e) {
    // A case that throws has an empty stdout, the redacted message on stderr and exit code 1.
    out.stdoutText.clear();
    out.stderrText = admit::RedactDiagnosticValue(e.message()) + "\n";
    out.exitCode = 1;
  }
  return out;
}

// An empty stream is stored as no file at all, matching the comparison, which reads an absent file
// as empty. Removing a file that is not there is not an error.
void writeOrRemove(const fs::path& p, const std::string& data) {
  if (data.empty()) {
    fs::remove(p);
    return;
  }
  std::ofstream(p, std::ios::binary) << data;
}

TEST(ProofCommandCases, MatchExpectedOutput) {
  const char* root = std::getenv("CORVANE_SOURCE_DIR");
#ifdef CORVANE_SOURCE_DIR
  // The compiled-in directory is only a fallback; the environment variable wins when both are set.
  if (root == nullptr) root = CORVANE_SOURCE_DIR;
#endif
  ASSERT_NE(root, nullptr);
  const bool update = std::getenv("CORVANE_UPDATE_CASES") != nullptr && std::string(std::getenv("CORVANE_UPDATE_CASES")) == "1";
  int seen = 0;
  for (const char* command : {"requirement-bindings", "evidence-graph", "proof-slice", "requirement-proof-resolver",
                              "witness-plan"}) {
    const fs::path dir = fs::path(root) / "tests" / "cli" / command;
    // A command without a case directory is skipped, so the count at the end is what keeps a wrong
    // root from passing with nothing run.
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> cases;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (fs::exists(entry.path() / "args")) cases.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes the cases run in the same order each
    // time.
    std::sort(cases.begin(), cases.end());
    for (const fs::path& c : cases) {
      ++seen;
      outcome got = run(c);
      if (update) {
        writeOrRemove(c / "stdout", got.stdoutText);
        writeOrRemove(c / "stderr", got.stderrText);
        // Exit code 0 is stored as an absent file, and any other code as its digits and a newline,
        // for example "1\n".
        writeOrRemove(c / "exit", got.exitCode == 0 ? "" : std::to_string(got.exitCode) + "\n");
        // In update mode nothing is compared, so the rewritten files have to be examined
        // separately.
        continue;
      }
      const std::string name = fs::relative(c, fs::path(root) / "tests" / "cli").string();
      EXPECT_EQ(got.stdoutText, fs::exists(c / "stdout") ? readFile(c / "stdout") : "") << name;
      EXPECT_EQ(got.stderrText, fs::exists(c / "stderr") ? readFile(c / "stderr") : "") << name;
      // std::stoi stops at the first character that is not a digit, so the newline after the
      // number does no harm.
      const int want = fs::exists(c / "exit") ? std::stoi(readFile(c / "exit")) : 0;
      EXPECT_EQ(got.exitCode, want) << name;
    }
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace corvane::witnessplan
