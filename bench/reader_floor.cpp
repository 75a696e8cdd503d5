// The platform reader alone over one JSON file, as `self-check --input` drives
// it but with nothing else: the file read into one buffer, then read in place
// with numbers kept as text into a handler that only counts events. No strict
// pre-scan, no tree, no output. bench/run times it beside `jq -e type` to show
// how much of the decoding budget the reader takes by itself.
//
//   reader_floor FILE      exits 0 when the file is JSON
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <fcntl.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

struct counter : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, counter> {
  size_t events = 0;
  bool Default() {
    ++events;
    return true;
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return Default(); }
  bool String(const char*, rapidjson::SizeType, bool) { return Default(); }
  bool Key(const char*, rapidjson::SizeType, bool) { return Default(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_floor FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<size_t>(st.st_size);
  std::unique_ptr<char[]> buffer(new char[size + 1]);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer.get() + got, size - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  buffer[got] = '\0';
  rapidjson::InsituStringStream stream(buffer.get());
  rapidjson::Reader reader;
  counter handler;
  constexpr unsigned flags =
      rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
  if (reader.Parse<flags>(stream, handler).IsError()) {
    std::fprintf(stderr, "%s: not JSON\n", argv[1]);
    return 1;
  }
  return handler.events > 0 ? 0 : 1;
}
