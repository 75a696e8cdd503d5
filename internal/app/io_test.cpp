#include "internal/app/io.h"
#include "internal/kernel/errors/errortest.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

TEST(ProcessOptionsTest, LeadingJSONLayoutOnly) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> remaining;
    std::string layout;
    bool explicitLayout;
    std::string error;
  };
  const Case cases[] = {
      {{}, {}, "pretty", false, ""},
      {{"status"}, {"status"}, "pretty", false, ""},
      {{"--json-layout", "compact", "self-check"}, {"self-check"}, "compact", true, ""},
      {{"--json-layout", "pretty"}, {}, "pretty", true, ""},
      {{"self-check", "--json-layout", "compact"}, {"self-check", "--json-layout", "compact"}, "pretty", false, ""},
      {{"--json-layout", "compact", "--json-layout", "pretty", "status"},
       {},
       "",
       false,
       "--json-layout may be specified only once"},
      {{"--json-layout"}, {}, "", false, "--json-layout requires pretty or compact"},
      {{"--json-layout", "Compact"}, {}, "", false, "--json-layout must be pretty or compact"},
      {{"--json-layout", ""}, {}, "", false, "--json-layout must be pretty or compact"},
  };
  for (const auto& c : cases) {
    processOptions got;
    std::string err = errors::MessageOf([&] { got = parseProcessOptions(c.args); });
    EXPECT_EQ(err, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(got.remaining, c.remaining);
    EXPECT_EQ(got.layout, c.layout);
    EXPECT_EQ(got.explicitLayout, c.explicitLayout);
  }
}

TEST(InputOnlyArgsTest, AcceptsExactlyInputAndPointer) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string path, pointer, error;
  };
  const Case cases[] = {
      {"secret-scan", {"--input", "-"}, "-", "", ""},
      {"secret-scan", {"--input-pointer", "/a", "--input", "doc.json"}, "doc.json", "/a", ""},
      {"secret-scan", {"--input", "--input-pointer"}, "--input-pointer", "", ""},
      {"secret-scan", {"--input", "doc.json", "--input-pointer", ""}, "doc.json", "", ""},
      {"secret-scan", {}, "", "", "secret-scan requires --input <path|->"},
      {"secret-scan", {"--input"}, "", "", "secret-scan requires --input <path|->"},
      {"secret-scan", {"--input", ""}, "", "", "secret-scan requires --input <path|->"},
      {"secret-scan", {"--input", "a", "--input", "b"}, "", "", "secret-scan requires --input <path|->"},
      {"secret-scan", {"--input", "a", "--input-pointer"}, "", "", "--input-pointer requires a JSON pointer"},
      {"secret-scan",
       {"--input", "a", "--input-pointer", "", "--input-pointer", "/x"},
       "",
       "",
       "--input-pointer requires a JSON pointer"},
      {"secret-scan",
       {"--input", "a", "--json-layout", "compact"},
       "",
       "",
       "unsupported argument for secret-scan: --json-layout"},
      {"self-check", {"--input", "-", "--input-pointer", ""}, "", "", "self-check does not support --input-pointer"},
      // The pointer refusal of self-check comes after the scan's own refusals.
      {"self-check", {"--input-pointer", "", "extra"}, "", "", "unsupported argument for self-check: extra"},
  };
  for (const auto& c : cases) {
    inputOnlyArgs got;
    std::string err = errors::MessageOf([&] { got = parseInputOnlyArgs(c.command, c.args); });
    EXPECT_EQ(err, c.error) << testing::PrintToString(c.args);
    if (!c.error.empty()) continue;
    EXPECT_EQ(got.inputPath, c.path);
    EXPECT_EQ(got.inputPointer, c.pointer);
  }
}

// A writer that takes at most `limit` bytes per call, or fails.
class stingyWriter : public Writer {
 public:
  explicit stingyWriter(size_t limit, bool fail = false) : limit_(limit), fail_(fail) {}
  size_t Write(std::string_view bytes) override {
    if (fail_) throw errors::Error::System("write", "/dev/stdout", ENOSPC);
    size_t n = std::min(limit_, bytes.size());
    data.append(bytes.substr(0, n));
    return n;
  }
  std::string data;

 private:
  size_t limit_;
  bool fail_;
};

TEST(WriteTest, ResultsAndTheirFailures) {
  const json::Value value(json::Object{{"b", json::Value::Number("1.50")}, {"a", json::Value(true)}});
  struct Case {
    std::string name;
    std::string layout;  // "" = a plain writer
    size_t limit;
    bool fail;
    const errors::Error* error;
    int exitCode;
    int wantCode;
    std::string wantOut, wantErr;
  };
  const errors::Error builderError("input must be an object");
  const Case cases[] = {
      {"pretty by default", "", 1 << 20, false, nullptr, 0, 0, "{\n  \"a\": true,\n  \"b\": 1.50\n}\n", ""},
      {"compact layout", "compact", 1 << 20, false, nullptr, 1, 1, "{\"a\":true,\"b\":1.50}\n", ""},
      {"error wins over value and code", "", 1 << 20, false, &builderError, 0, 1, "", "input must be an object\n"},
      {"short write", "", 3, false, nullptr, 0, 1, "{\n ", "write output: short write\n"},
      {"failed write", "", 0, true, nullptr, 0, 1, "", "write output: write /dev/stdout: no space left on device\n"},
  };
  for (const auto& c : cases) {
    stingyWriter sink(c.limit, c.fail);
    BufferWriter err;
    int code;
    if (c.layout.empty()) {
      code = writeJSON(value, c.exitCode, c.error, sink, err);
    } else {
      LayoutWriter wrapped(sink, c.layout);
      code = writeJSON(value, c.exitCode, c.error, wrapped, err);
    }
    EXPECT_EQ(code, c.wantCode) << c.name;
    EXPECT_EQ(sink.data, c.wantOut) << c.name;
    EXPECT_EQ(err.str(), c.wantErr) << c.name;
  }
}

TEST(WriteTest, TextIsWrittenAsGiven) {
  BufferWriter out, err;
  EXPECT_EQ(writeText("no newline", 0, nullptr, out, err), 0);
  EXPECT_EQ(out.str(), "no newline");
  EXPECT_EQ(err.str(), "");
}

// A result made as it streams reaches its writer whole or not at all: from
// the temporary file, through the kernel's copy to a descriptor or the
// writer's own copy, and from memory where no temporary file can be made.
TEST(WriteWholeTest, AResultIsWrittenOnlyOnceItIsWhole) {
  std::string big;
  // Past a block of memory and the copy buffer, within what memory may hold.
  for (int i = 0; big.size() < (size_t{5} << 20) / 4; ++i) big += std::to_string(i) + ",";
  const std::vector<std::string> pieces = {"[", big, std::string(70000, 'x'), big, "]\n"};
  std::string whole;
  for (const std::string& p : pieces) whole += p;
  const auto produce = [&](const PieceSink& piece) {
    for (const std::string& p : pieces) piece(p);
  };
  const char* saved = std::getenv("TMPDIR");
  const std::string savedText = saved ? saved : "";
  for (const char* tmpdir : {"/tmp", "/nonexistent-folder"}) {
    ::setenv("TMPDIR", tmpdir, 1);
    BufferWriter buffer;
    writeWhole(buffer, 0, produce);
    EXPECT_EQ(buffer.str(), whole) << tmpdir;

    char path[] = "/tmp/corvane-write-whole-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    FileWriter file(fd, "out");
    writeWhole(file, 0, produce);
    std::string read(whole.size() + 1, '\0');
    EXPECT_EQ(::pread(fd, read.data(), read.size(), 0), static_cast<ssize_t>(whole.size())) << tmpdir;
    read.resize(whole.size());
    EXPECT_EQ(read, whole) << tmpdir;
    ::close(fd);

    // A refusal after some pieces leaves the writer untouched.
    BufferWriter refused;
    EXPECT_EQ(errors::MessageOf([&] {
                writeWhole(refused, 0, [](const PieceSink& piece) {
                  piece("{\"partial\":");
                  errors::Fail("input refused");
                });
              }),
              "input refused");
    EXPECT_EQ(refused.str(), "") << tmpdir;
  }
  if (saved) {
    ::setenv("TMPDIR", savedText.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// Where TMPDIR cannot hold a result (no such folder, not a folder), memory
// holds it only up to what is left of 12 bytes an input byte beside the
// process's own memory, and at least the floor; past it the command fails in
// one line naming TMPDIR, why and the limit, and nothing reaches the writer.
TEST(WriteWholeTest, WithoutATemporaryFolderMemoryHoldsOnlyUpToItsLimit) {
  const char* saved = std::getenv("TMPDIR");
  const std::string savedText = saved ? saved : "";
  char path[] = "/tmp/corvane-input-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const auto fill = [](size_t bytes) {
    return [bytes](const PieceSink& piece) {
      const std::string block(size_t{64} << 10, 'x');
      for (size_t done = 0; done < bytes; done += block.size()) {
        piece(std::string_view(block).substr(0, bytes - done));
      }
    };
  };
  struct Case {
    std::string tmpdir;
    int64_t inputBytes;  // an input whose 12 times pass the process's memory by far, or none
    size_t bytes;
    std::string wantError;  // empty: written whole
  };
  const size_t floor = heldMemoryFloor;
  const std::string tail = "; the result passes the " + std::to_string(floor) + " bytes it may hold in memory";
  const int64_t large = int64_t{1} << 30;
  const Case cases[] = {
      {"/nonexistent-folder", 0, floor, ""},
      {"/nonexistent-folder", 0, floor + 1,
       "hold output: TMPDIR /nonexistent-folder: no such file or directory" + tail},
      {path, 0, floor + 1, std::string("hold output: TMPDIR ") + path + ": not a directory" + tail},
      {"/nonexistent-folder", large, floor + (size_t{8} << 20), ""},
      {"/tmp", 0, floor + (size_t{1} << 20), ""},
  };
  for (const Case& c : cases) {
    ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
    BufferWriter out;
    const std::string got = errors::MessageOf([&] { writeWhole(out, c.inputBytes, fill(c.bytes)); });
    EXPECT_EQ(got, c.wantError) << c.tmpdir << " " << c.bytes;
    EXPECT_EQ(out.str().size(), c.wantError.empty() ? c.bytes : 0) << c.tmpdir << " " << c.bytes;
  }
  ::unlink(path);
  if (saved) {
    ::setenv("TMPDIR", savedText.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// The held result takes what is left of 12 bytes an input byte once the
// process's own memory is counted, never less than the floor.
TEST(WriteWholeTest, HeldMemoryIsWhatIsLeftOfTwelveTimesTheInput) {
  struct Case {
    int64_t inputBytes, usedBytes;
    size_t want;
  };
  const size_t floor = heldMemoryFloor;
  const Case cases[] = {
      {0, 0, floor},
      {100 << 20, 0, size_t{1200} << 20},
      {100 << 20, int64_t{500} << 20, size_t{700} << 20},
      {100 << 20, (int64_t{1200} << 20) - 1, floor},
      {100 << 20, int64_t{2000} << 20, floor},
      {1 << 20, 0, size_t{12} << 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heldMemoryLimit(c.inputBytes, c.usedBytes), c.want) << c.inputBytes << " " << c.usedBytes;
  }
}

// Where the temporary file stops taking pieces part way (here the file size
// limit of `ulimit -f`), the rest is held in memory after what the file took,
// and the result still reaches its writer whole and in order.
TEST(WriteWholeTest, PiecesPastAFullTemporaryFileAreHeldInOrder) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit cap = {size_t{256} << 10, size_t{256} << 10};
    ::setrlimit(RLIMIT_FSIZE, &cap);
    std::string whole;
    BufferWriter buffer;
    writeWhole(buffer, 0, [&](const PieceSink& piece) {
      for (int i = 0; i < 300; ++i) {
        const std::string p = std::to_string(i) + std::string(9000, static_cast<char>('a' + i % 26));
        whole += p;
        piece(p);
      }
    });
    ::_exit(buffer.str() == whole ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DiagnosticWritersTest, OneRedactedLine) {
  BufferWriter err;
  writeDiagnosticf(err, "unsupported command: %s", {"x\ny"});
  writeDiagnostic(err, nullptr);
  writeDiagnosticText(err, std::string(600, 'a'));
  EXPECT_EQ(err.str(), "<redacted-diagnostic-value>\n" + std::string(512, 'a') + "...<truncated-diagnostic>\n");
}

// A source that counts its reads, standing in for standard input.
class countingSource : public Reader {
 public:
  explicit countingSource(std::string data) : data_(std::move(data)) {}
  size_t Read(char* buffer, size_t size) override {
    ++reads;
    size_t n = std::min(size, data_.size() - offset_);
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  int reads = 0;

 private:
  std::string data_;
  size_t offset_ = 0;
};

TEST(ReadInputTest, StandardInputOrFile) {
  countingSource in("[1]");
  EXPECT_EQ(readInput("-", in), json::Value(json::List{json::Value::Number("1")}));

  const std::string path = testing::TempDir() + "/read-input.json";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("{\"a\": {\"b\": 2}}", f);
  std::fclose(f);
  countingSource untouched("null");
  EXPECT_EQ(readSelectedInput(path, "/a/b", untouched), json::Value::Number("2"));
  EXPECT_EQ(readSelectedInput(path, "", untouched).kind(), json::Kind::Object);
  EXPECT_EQ(untouched.reads, 0);

  EXPECT_EQ(errors::MessageOf([&] { readInput("/nonexistent/x.json", untouched); }),
            "open /nonexistent/x.json: no such file or directory");
}

TEST(ReadInputTest, SizeLimitIsInclusive) {
  // A document of exactly the limit: one string padded with blanks.
  std::string exact = "\"a\"" + std::string(maxInputBytes - 3, ' ');
  countingSource atLimit(exact);
  EXPECT_EQ(readInput("-", atLimit), json::Value("a"));
  countingSource overLimit(exact + " ");
  EXPECT_EQ(errors::MessageOf([&] { readInput("-", overLimit); }), "invalid JSON input: exceeds resource limit");
}

}  // namespace
}  // namespace corvane::app
