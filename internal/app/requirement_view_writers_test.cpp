#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "internal/app/io.h"
#include "internal/app/requirement_commands.h"
#include "internal/app/streams.h"
#include "internal/command/requirementproofview/requirementproofview.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

std::string read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The spec tree fixture of the end-to-end cases.
json::Value fixture() {
  return admission::DecodeJSONBytes(
      read(std::string(CORVANE_SOURCE_DIR) + "/tests/cli/requirement-spec-tree/passed/files/tree.json"), 1 << 20);
}

class ViewWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane-view-writer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_NE(::getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(oldCwd_), 0);
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  std::string dir_;
  char oldCwd_[4096];
};

// A published file holds exactly the bytes standard output would have had, in
// every format and in the process layout, and nothing reaches standard output.
TEST_F(ViewWriterTest, OutputFileHoldsTheStandardOutputBytes) {
  const json::Value input = fixture();
  for (const char* format : {"json", "markdown", "html"}) {
    for (const char* layout : {"pretty", "compact"}) {
      requirementcoverageview::RequirementViewArgs args;
      args.Format = format;
      BufferWriter stdoutBuf, err1, fileOut, err2;
      LayoutWriter direct(stdoutBuf, layout), viaFile(fileOut, layout);
      ASSERT_EQ(writeSpecTreeView(input, 0, args, direct, err1), 0) << err1.str();
      args.OutputPath = std::string("views/") + format + "-" + layout + ".out";
      ASSERT_EQ(writeSpecTreeView(input, 0, args, viaFile, err2), 0) << err2.str();
      EXPECT_EQ(fileOut.str(), "");
      EXPECT_EQ(read(args.OutputPath), stdoutBuf.str()) << format << " " << layout;
      EXPECT_TRUE(stdoutBuf.str().ends_with("\n"));
    }
  }
}

// A failed tree publishes nothing and leaves an existing file as it was.
TEST_F(ViewWriterTest, FailedViewLeavesTheFileAlone) {
  json::Value input = fixture();
  input.Find("edges")->AsList().clear();
  { std::ofstream("view.md") << "before"; }
  requirementcoverageview::RequirementViewArgs args;
  args.Format = "markdown";
  args.OutputPath = "view.md";
  BufferWriter out, err;
  EXPECT_EQ(writeSpecTreeView(input, 0, args, out, err), 1);
  EXPECT_EQ(read("view.md"), "before");
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(err.str().starts_with("cannot build requirement spec tree view from failed requirement spec tree: "));
}

// A Writer that takes `room` bytes, then fails as a full device does.
class FullWriter : public Writer {
 public:
  explicit FullWriter(size_t room) : room_(room) {}
  size_t Write(std::string_view bytes) override {
    if (bytes.size() > room_) throw errors::Error("write stdout: no space left on device");
    room_ -= bytes.size();
    return bytes.size();
  }

 private:
  size_t room_;
};

// The proof view's page, written as it is made, is the built page; a failed
// write is reported as the failed write of the whole page is.
TEST_F(ViewWriterTest, ProofViewPageAndFailedWrite) {
  const json::Value input = admission::DecodeJSONBytes(
      read(std::string(CORVANE_SOURCE_DIR) + "/tests/cli/requirement-proof-view/html-structured/files/bindings.json"),
      1 << 20);
  requirementcoverageview::RequirementViewArgs args;
  args.Format = "html";
  args.Scope = "graph";
  requirementproofview::Options options;
  options.Scope = "graph";
  const std::string page = requirementproofview::BuildHTML(input, options);
  BufferWriter out, err;
  ASSERT_EQ(writeProofView(input, 0, args, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), page);
  EXPECT_EQ(err.str(), "");
  for (size_t room : {size_t{0}, page.size() / 2}) {
    FullWriter full(room), fullWhole(room);
    BufferWriter streamedErr, wholeErr;
    EXPECT_EQ(writeProofView(input, 0, args, full, streamedErr), 1);
    EXPECT_EQ(writeText(page, 0, nullptr, fullWhole, wholeErr), 1);
    EXPECT_EQ(streamedErr.str(), wholeErr.str());
    EXPECT_NE(streamedErr.str(), "");
  }
}

}  // namespace
}  // namespace corvane::app
