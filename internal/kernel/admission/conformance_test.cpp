// Runs the decoder over a public corpus of parsing cases, read in place: documents
// named y_ are valid JSON, n_ invalid, i_ left to the implementation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::admission {
namespace {

namespace fs = std::filesystem;

fs::path corpusDir() {
  return fs::path(CORVANE_SOURCE_DIR) / ".." / "shared" / "testdata" / "json-test-suite" / "test_parsing";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Conformance, ParsingCorpus) {
  const fs::path dir = corpusDir();
  if (!fs::is_directory(dir)) GTEST_SKIP() << "parsing corpus not found at " << dir;
  int seen = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    ++seen;
    const std::string bytes = readFile(entry.path());
    std::optional<std::string> refusal;
    try {
      DecodeJSONBytes(bytes, 32 << 20);
    } catch (const errors::Error& e) {
      refusal = e.message();
    }
    if (name.starts_with("n_")) {
      EXPECT_TRUE(refusal.has_value()) << name << " was accepted";
      if (refusal) {
        EXPECT_TRUE(refusal->starts_with("invalid JSON input: ")) << name << ": " << *refusal;
      }
    } else if (name.starts_with("y_")) {
      if (name.find("duplicated_key") != std::string::npos) {
        EXPECT_EQ(refusal, "invalid JSON input: duplicate object key") << name;
      } else {
        EXPECT_EQ(refusal, std::nullopt) << name;
      }
    } else if (refusal) {
      // i_ documents may go either way; a refusal still reads as one.
      EXPECT_TRUE(refusal->starts_with("invalid JSON input: ")) << name << ": " << *refusal;
    }
  }
  EXPECT_GT(seen, 300);
}

}  // namespace
}  // namespace corvane::admission
