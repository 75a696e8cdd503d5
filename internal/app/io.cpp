#include "internal/app/io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/diagnostic/diagnostic.h"
#include "internal/kernel/fsys/fsys.h"
#include "internal/kernel/jsonpointer/jsonpointer.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::app {

std::string diagnosticMessage(const errors::Error* err) {
  if (err == nullptr) return "";
  return admit::RedactDiagnosticValue(err->message());
}

void writeDiagnosticText(Writer& err, std::string_view message) {
  std::string line = admit::RedactDiagnosticValue(message);
  line.push_back('\n');
  try {
    err.Write(line);
  } catch (const errors::Error&) {
    // Nothing is left to report a failed diagnostic to.
  }
}

void writeDiagnostic(Writer& err, const errors::Error* error) {
  if (error == nullptr) return;
  writeDiagnosticText(err, diagnosticMessage(error));
}

void writeDiagnosticf(Writer& err, std::string_view format, std::initializer_list<errors::FormatArg> args) {
  writeDiagnosticText(err, admit::RedactDiagnosticValue(errors::Format(format, args)));
}

void writeAll(Writer& out, std::string_view bytes) {
  size_t n;
  try {
    n = out.Write(bytes);
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("write output: %w", e);
  }
  if (n < bytes.size()) throw errors::Error("write output: short write");
}

namespace {

// Counts the bytes the decoder takes from a source.
class countingSource final : public Reader {
 public:
  explicit countingSource(Reader& inner) : inner_(inner) {}
  size_t Read(char* buffer, size_t size) override {
    const size_t n = inner_.Read(buffer, size);
    count_ += static_cast<int64_t>(n);
    return n;
  }
  int64_t SizeHint() const override { return inner_.SizeHint(); }
  int64_t count() const { return count_; }

 private:
  Reader& inner_;
  int64_t count_ = 0;
};

json::Value decodeCounted(Reader& source, int64_t* bytesRead) {
  countingSource counted(source);
  json::Value document = admission::DecodeJSON(counted, maxInputBytes);
  if (bytesRead != nullptr) *bytesRead = counted.count();
  return document;
}

// Returns the most memory the process has held so far (its peak resident
// size), which the held result's memory comes on top of.
int64_t peakResidentBytes() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

// Where writeWhole holds a result until its last piece: an unnamed file in the
// temporary folder, which takes none of the process's memory and leaves no
// name behind whatever ends the process. Where that folder cannot take it
// (there is none, it is not writable, it is full or past the file size limit
// of `ulimit -f`, or its file system makes no unnamed files), the rest is held
// in blocks of memory, up to heldMemoryLimit(); past that the command fails.
// The limit is taken when the first piece goes to memory, from the process's
// peak memory then: the command's own structures are built by that time, and
// the blocks held after it add to that peak.
class heldResult {
 public:
  explicit heldResult(int64_t inputBytes) : inputBytes_(inputBytes) {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder != '/') folder = "/tmp";
    folder_ = folder;
    file_.Reset(::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file_.valid()) fileErrno_ = errno;
  }

  void Add(std::string_view bytes) {
    // Once a write to the file has failed, no later piece goes there, even
    // where the file could take it again: the bytes held in memory come after.
    while (fileErrno_ == 0 && !bytes.empty()) {
      const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // What the file took stays there; the rest goes to memory.
        fileErrno_ = n < 0 ? errno : ENOSPC;
        break;
      }
      fileBytes_ += static_cast<size_t>(n);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (bytes.empty()) return;
    if (memoryLimit_ == 0) memoryLimit_ = heldMemoryLimit(inputBytes_, peakResidentBytes());
    if (bytes.size() > memoryLimit_ - memoryBytes_) {
      // The kind is the file's errno's: a TMPDIR that is missing or refused is
      // the caller's to mend, a full or failing one the machine's.
      throw errors::Error::Wrap(errors::Format("hold output: %s; the result passes the %d bytes it may hold in memory",
                                               {"%w", static_cast<int64_t>(memoryLimit_)}),
                                errors::Error::System("TMPDIR", folder_, fileErrno_));
    }
    memoryBytes_ += bytes.size();
    while (!bytes.empty()) {
      if (lastUsed_ == kBlock) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        lastUsed_ = 0;
      }
      const size_t n = std::min(bytes.size(), kBlock - lastUsed_);
      std::memcpy(blocks_.back().get() + lastUsed_, bytes.data(), n);
      lastUsed_ += n;
      bytes.remove_prefix(n);
    }
  }

  // Writes what is held to `out`, allocating nothing after the first byte.
  void WriteTo(Writer& out) {
    if (fileBytes_ > 0) {
      std::string buffer(kBlock, '\0');
      size_t taken;
      try {
        taken = out.WriteFileRange(file_.get(), 0, fileBytes_, buffer);
      } catch (const errors::Error& e) {
        throw errors::Error::Wrap("write output: %w", e);
      }
      if (taken < fileBytes_) throw errors::Error("write output: short write");
    }
    for (size_t i = 0; i < blocks_.size(); ++i) {
      writeAll(out, std::string_view(blocks_[i].get(), i + 1 == blocks_.size() ? lastUsed_ : kBlock));
    }
  }

 private:
  // Blocks of 1 MiB: what is held in memory is never copied to grow.
  static constexpr size_t kBlock = size_t{1} << 20;
  const int64_t inputBytes_;
  size_t memoryLimit_ = 0;  // 0 until the first piece goes to memory
  std::string folder_;
  fsys::Fd file_;
  int fileErrno_ = 0;  // why the file takes no more, once it does not
  size_t fileBytes_ = 0;
  size_t memoryBytes_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t lastUsed_ = kBlock;
};

}  // namespace

size_t heldMemoryLimit(int64_t inputBytes, int64_t usedBytes) {
  const int64_t left = processMemoryPerInputByte * inputBytes - usedBytes;
  return static_cast<size_t>(std::max(heldMemoryFloor, left));
}

void writeWhole(Writer& out, int64_t inputBytes, const std::function<void(const PieceSink&)>& produce) {
  heldResult held(inputBytes);
  produce([&](std::string_view bytes) { held.Add(bytes); });
  held.WriteTo(out);
}

int writeJSON(const json::Value& value, int exitCode, const errors::Error* error, Writer& out, Writer& err,
              bool checked) {
  if (error != nullptr) {
    writeDiagnostic(err, error);
    return 1;
  }
  try {
    // Written in pieces, so a large result is never held twice, as a value and as
    // its text; the writer checks the whole value before the first piece.
    const auto piece = [&](std::string_view bytes) { writeAll(out, bytes); };
    if (checked) {
      stablejson::MarshalCheckedLayoutTo(value, jsonLayoutFromWriter(out), piece);
    } else {
      stablejson::MarshalLayoutTo(value, jsonLayoutFromWriter(out), piece);
    }
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return exitCode;
}

int writeText(std::string_view text, int exitCode, const errors::Error* error, Writer& out, Writer& err) {
  if (error != nullptr) {
    writeDiagnostic(err, error);
    return 1;
  }
  try {
    writeAll(out, text);
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return exitCode;
}

json::Value readInput(std::string_view path, Reader& in, int64_t* bytesRead) {
  if (path == "-") return decodeCounted(in, bytesRead);
  const std::string name(path);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw errors::Error::System("open", name, errno);
  // The read is complete once decoding returns, so a close error is ignored.
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } guard{fd};
  admission::FileDescriptorSource source(fd, name);
  return decodeCounted(source, bytesRead);
}

void releaseDocument(json::Value&& document) { json::Value released = std::move(document); }

json::Value readSelectedInput(std::string_view path, std::string_view pointer, Reader& in, int64_t* bytesRead) {
  json::Value input = readInput(path, in, bytesRead);
  if (pointer.empty()) return input;
  // Move the member out: a copy would hold the selected part twice beside the
  // whole document; the rest of the document goes away on return.
  json::Value selected = std::move(jsonpointer::Select(input, pointer));
  return selected;
}

processOptions parseProcessOptions(const std::vector<std::string>& args) {
  processOptions out;
  size_t i = 0;
  while (i < args.size() && args[i] == "--json-layout") {
    if (out.explicitLayout) throw errors::Error("--json-layout may be specified only once");
    if (i + 1 >= args.size()) throw errors::Error("--json-layout requires pretty or compact");
    const std::string& value = args[i + 1];
    if (value != "pretty" && value != "compact") throw errors::Error("--json-layout must be pretty or compact");
    out.layout = value;
    out.explicitLayout = true;
    i += 2;
  }
  out.remaining.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

bool consumeInputFlag(std::string_view commandID, const std::vector<std::string>& args, size_t& i,
                      std::string& inputPath, std::string& inputPointer, bool& pointerSeen) {
  const std::string& arg = args[i];
  const bool hasNext = i + 1 < args.size();
  if (arg == "--input") {
    if (!inputPath.empty() || !hasNext || args[i + 1].empty())
      errors::Fail("%s requires --input <path|->", {commandID});
    inputPath = args[++i];
    return true;
  }
  if (arg == "--input-pointer") {
    if (pointerSeen || !hasNext) errors::Fail("--input-pointer requires a JSON pointer");
    pointerSeen = true;
    inputPointer = args[++i];
    return true;
  }
  return false;
}

inputOnlyArgs parseInputOnlyArgs(std::string_view commandID, const std::vector<std::string>& args) {
  inputOnlyArgs out;
  bool pointerSeen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!consumeInputFlag(commandID, args, i, out.inputPath, out.inputPointer, pointerSeen)) {
      errors::Fail("unsupported argument for %s: %s", {commandID, args[i]});
    }
  }
  if (out.inputPath.empty()) errors::Fail("%s requires --input <path|->", {commandID});
  if (commandID == "self-check" && pointerSeen) errors::Fail("self-check does not support --input-pointer");
  return out;
}

}  // namespace corvane::app
