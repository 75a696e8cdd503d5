// Located diagnostics: codes, pointers, byte spans and scalar positions.
#include <algorithm>
#include <map>

#include "internal/kernel/requirementsourcecodec/internal.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementsourcecodec {

namespace {
// Builds the codec's errors, each holding a code, a JSON pointer, a byte span and, when the caller
// vouches for UTF-8, line and column positions. diagnosticError does the main work and gets its
// positions from positionsAt; syntaxError calls it with an empty span. withoutCoordinates and
// failByteOnly make errors that carry an empty default span and no positions.
std::string diagnosticText(const Diagnostic& d) { return d.Path.empty() ? d.Code : d.Code + ": " + d.Path; }
}  // namespace

// The message is built before the diagnostic is moved, because the base class is initialised
// first.
Error::Error(requirementsourcecodec::Diagnostic diagnostic)
    : errors::Error(diagnosticText(diagnostic)), diagnostic_(std::move(diagnostic)) {}

// Walks the source once for all offsets. An offset inside a multi-byte scalar gets the position
// after that scalar, and one past the end gets the final position.
std::map<int64_t, Position> positionsAt(std::string_view source, std::vector<int64_t> offsets) {
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::map<int64_t, Position> out;
  size_t next = 0;
  int64_t line = 1, column = 1;
  auto mapUpTo = [&](int64_t consumed) {
    while (next < offsets.size() && offsets[next] <= consumed) out[offsets[next++]] = Position{line, column};
  };
  mapUpTo(0);
  bool previousCR = false;
  size_t i = 0;
  while (i < source.size() && next < offsets.size()) {
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(source, i);
    i += sc.size;
    if (sc.value == '\r') {
      ++line;
      column = 1;
    } else if (sc.value == '\n') {
      if (!previousCR) ++line;
      column = 1;
    } else {
      ++column;
    }
    previousCR = sc.value == '\r';
    mapUpTo(static_cast<int64_t>(i));
  }
  while (next < offsets.size()) out[offsets[next++]] = Position{line, column};
  return out;
}

Error diagnosticError(std::string_view source, std::string code, std::string path, ByteSpan span, bool validUTF8) {
  Diagnostic d{std::move(code), std::move(path), span, "byte_only", std::nullopt, std::nullopt};
  if (validUTF8) {
    auto positions = positionsAt(source, {span.Start, span.End});
    d.Start = positions[span.Start];
    d.End = positions[span.End];
    d.CoordinateState = "scalar";
  }
  return Error(std::move(d));
}

Error syntaxError(std::string_view source, int64_t offset) {
  offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(source.size()));
  return diagnosticError(source, "invalid_syntax", "", ByteSpan{offset, offset}, true);
}

// Escapes the token so that its own slashes are not taken for separators: parent "/a" and token
// "b/c" give "/a/b~1c".
std::string joinPointer(std::string_view parent, std::string_view token) {
  std::string out(parent);
  out.reserve(parent.size() + token.size() + 1);
  out += '/';
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

Error withoutCoordinates(const Error& e) {
  Diagnostic d = e.Diagnostic();
  return Error(Diagnostic{d.Code, d.Path, ByteSpan{}, "unavailable", std::nullopt, std::nullopt});
}

void failByteOnly(std::string code) {
  throw Error(Diagnostic{std::move(code), "", ByteSpan{}, "byte_only", std::nullopt, std::nullopt});
}

}  // namespace corvane::requirementsourcecodec
