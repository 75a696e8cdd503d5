#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admission/scan.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admission {
namespace {

// The pre-scan's refusals, quoted as they stand.
constexpr const char* kDepthLimit = "invalid JSON input: exceeds nesting depth limit";
constexpr const char* kUnpairedSurrogate = "invalid JSON input: unpaired Unicode surrogate";
constexpr const char* kDuplicateKey = "invalid JSON input: duplicate object key";
constexpr const char* kUnexpectedEnd = "invalid JSON input: unexpected end";
constexpr const char* kUnexpectedToken = "invalid JSON input: unexpected token";
constexpr const char* kUnterminatedString = "invalid JSON input: unterminated string";
constexpr const char* kInvalidStringToken = "invalid JSON input: invalid string token";
constexpr const char* kUnterminatedObject = "invalid JSON input: unterminated object";
constexpr const char* kKeyMustBeString = "invalid JSON input: object key must be a string";
constexpr const char* kKeyNeedsColon = "invalid JSON input: object key must be followed by colon";
constexpr const char* kEntriesNeedComma = "invalid JSON input: object entries must be separated by comma";
constexpr const char* kUnterminatedArray = "invalid JSON input: unterminated array";
constexpr const char* kValuesNeedComma = "invalid JSON input: array values must be separated by comma";
constexpr const char* kMultipleValues = "invalid JSON input: multiple JSON values";

// The pre-scan's white space: tab, line feed, vertical tab, form feed, carriage return, space.
constexpr auto kScanWhitespace = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) table[c] = true;
  return table;
}();

// The bytes that end a number token for the pre-scan.
constexpr auto kNumberEnd = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'\t', '\n', '\r', ' ', ',', ']', '}'}) table[c] = true;
  return table;
}();

[[noreturn]] void fail(const char* message) { throw errors::Error(message); }

// Whether two keys are the same text. The keys of one object mostly differ in
// their first or last byte, which are looked at before the whole.
bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return a.front() == b.front() && a.back() == b.back() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

constexpr bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the index of the first byte at or after `i` (and before `n`) that is
// no decimal digit. Eight bytes are looked at a time: a byte is a digit when its
// high half is 3 and adding 6 keeps it so. A carry out of a byte comes only from
// one of FA-FF, which is no digit itself, so the first byte found is the first
// that is no digit.
size_t skipDigits(const char* text, size_t i, size_t n) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr uint64_t high = 0xF0F0F0F0F0F0F0F0u;
  constexpr uint64_t threes = 0x3030303030303030u;
  constexpr uint64_t sixes = 0x0606060606060606u;
  while (i + 8 <= n) {
    uint64_t x;
    std::memcpy(&x, text + i, sizeof x);
    const uint64_t other = ((x & high) ^ threes) | (((x + sixes) & high) ^ threes);
    if (other != 0) return i + static_cast<size_t>(std::countr_zero(other) >> 3);
    i += 8;
  }
  while (i < n && isDigit(text[i])) ++i;
  return i;
}

// The value of every hexadecimal digit, and 0x100 for every other byte.
constexpr auto kHexValue = [] {
  std::array<uint16_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    table[c] = isHexDigit(ch) ? static_cast<uint16_t>(hexValue(ch)) : uint16_t{0x100};
  }
  return table;
}();

bool isHighSurrogate(uint16_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool isLowSurrogate(uint16_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace

std::string sourcePosition(std::string_view source, size_t offset) {
  offset = std::min(offset, source.size());
  size_t line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (source[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  // Columns count characters: every byte but a UTF-8 continuation byte starts one.
  size_t column = 1;
  for (size_t i = lineStart; i < offset; ++i) {
    if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) ++column;
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " + std::to_string(offset) +
         ")";
}

std::string syntaxFault(std::string_view what, std::string_view source, size_t offset) {
  return "invalid JSON input: " + std::string(what) + " at " + sourcePosition(source, offset);
}

void jsonKeyScanner::noteReaderFault(const char* what, int64_t at) {
  if (readerFault_ == nullptr) {
    readerFault_ = what;
    readerFaultAt_ = at;
  }
}

bool decodeHexQuad(std::string_view source, size_t start, uint16_t& value) {
  if (start > source.size() || source.size() - start < 4) return false;
  const auto* at = reinterpret_cast<const unsigned char*>(source.data()) + start;
  // Each digit's value, or 0x100 and more once any byte is no hexadecimal digit.
  const unsigned digits = kHexValue[at[0]] | kHexValue[at[1]] | kHexValue[at[2]] | kHexValue[at[3]];
  if (digits >= 0x100) return false;
  value =
      static_cast<uint16_t>(kHexValue[at[0]] << 12 | kHexValue[at[1]] << 8 | kHexValue[at[2]] << 4 | kHexValue[at[3]]);
  return true;
}

std::string decodeStringToken(std::string_view token) { return DecodeStringBody(token.substr(1, token.size() - 2)); }

std::string DecodeStringBody(std::string_view inner) {
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    const char e = inner[++i];
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        uint16_t hi = 0;
        decodeHexQuad(inner, i + 1, hi);
        i += 4;
        int32_t scalar = hi;
        if (hi >= 0xD800 && hi <= 0xDBFF) {
          uint16_t lo = 0;
          decodeHexQuad(inner, i + 3, lo);
          i += 6;
          scalar = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
        }
        unicodepolicy::AppendUTF8(out, scalar);
        break;
      }
      default:
        out.push_back(e);
        break;  // '"', '\\' and '/'
    }
  }
  return out;
}

size_t jsonKeyScanner::validSequence(size_t at) const {
  const unicodepolicy::Scalar scalar = unicodepolicy::NextScalar(source_, at);
  if (!scalar.valid) fail(kInvalidSource);
  return scalar.size;
}

void jsonKeyScanner::scan() {
  parseValue();
  skipWhitespace();
  if (index_ != static_cast<int64_t>(source_.size())) fail(kMultipleValues);
  // The faults the platform reader would find come after every fault of the
  // pre-scan's own, wherever they lie.
  if (readerFault_ != nullptr) {
    throw errors::Error(syntaxFault(readerFault_, source_, static_cast<size_t>(readerFaultAt_)));
  }
}

// Most calls find no white space at all: the first byte is looked at here, in
// line, and runs are passed out of line.
inline void jsonKeyScanner::skipWhitespace() {
  if (index_ < static_cast<int64_t>(source_.size()) &&
      !kScanWhitespace[static_cast<unsigned char>(source_[static_cast<size_t>(index_)])]) {
    return;
  }
  skipWhitespaceRun();
}

void jsonKeyScanner::skipWhitespaceRun() {
  const auto n = static_cast<int64_t>(source_.size());
  for (; index_ < n; ++index_) {
    const char c = source_[index_];
    if (!kScanWhitespace[static_cast<unsigned char>(c)]) return;
    if (c == '\v') noteReaderFault("vertical tab outside a string", index_);
    if (c == '\f') noteReaderFault("form feed outside a string", index_);
  }
}

void jsonKeyScanner::parseValue() {
  struct depthGuard {
    int64_t& depth;
    explicit depthGuard(int64_t& d) : depth(d) { ++depth; }
    ~depthGuard() { --depth; }
  } guard(depth_);
  if (depth_ > maxJSONNestingDepth) fail(kDepthLimit);
  skipWhitespace();
  if (index_ >= static_cast<int64_t>(source_.size())) fail(kUnexpectedEnd);
  const char c = source_[index_];
  switch (c) {
    case '"':
      parseStringToken();
      return;
    case '[':
      parseArray();
      return;
    case '{':
      parseObject();
      return;
    case 't':
      consumeLiteral("true");
      return;
    case 'f':
      consumeLiteral("false");
      return;
    case 'n':
      consumeLiteral("null");
      return;
    default:
      if (c == '-' || isDigit(c)) {
        parseNumberLike();
        return;
      }
      fail(kUnexpectedToken);
  }
}

void jsonKeyScanner::parseNumberLike() {
  // One pass follows the RFC 8259 grammar as far as it goes, then finds where
  // the token ends; the grammar's bytes never end a token.
  const char* const text = source_.data();
  const auto n = static_cast<size_t>(source_.size());
  const auto start = static_cast<size_t>(index_);
  size_t i = start;
  const char* fault = nullptr;  // found before the grammar's end; the byte after it is then not looked at
  const bool negative = text[i] == '-';
  if (negative) ++i;
  const size_t intStart = i;
  bool fraction = false;
  size_t expDigits = 0;
  bool expNegative = false;
  if (i < n && text[i] == '0') {
    ++i;
    if (i < n && isDigit(text[i])) fault = "number has a leading zero";
  } else if (i < n && text[i] >= '1' && text[i] <= '9') {
    i = skipDigits(text, i, n);
  } else {
    fault = "invalid number";
  }
  const size_t intDigits = i - intStart;
  if (fault == nullptr && i < n && text[i] == '.') {
    fraction = true;
    const size_t fracStart = ++i;
    i = skipDigits(text, i, n);
    if (i == fracStart) fault = "number has no digits after the decimal point";
  }
  if (fault == nullptr && i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    const size_t expStart = i;
    i = skipDigits(text, i, n);
    expDigits = i - expStart;
    if (expDigits == 0) fault = "number has no digits in its exponent";
  }
  size_t end = i;
  while (end < n && !kNumberEnd[static_cast<unsigned char>(text[end])]) ++end;
  index_ = static_cast<int64_t>(end);
  const size_t size = end - start;
  const bool wellFormed = fault == nullptr && i == end;
  // Most numbers are plain integers, and short.
  const bool plain = wellFormed && !negative && !fraction && expDigits == 0 && text[start] != '0';
  if ((plain && size < 15) || (wellFormed && size == 1)) {
    ++numberCount_;
    return;
  }
  if (!wellFormed) {
    // A vertical tab or form feed ends no number token, but is the fault there.
    const char after = fault == nullptr ? text[i] : '\0';
    if (after == '\v' || after == '\f') {
      index_ = static_cast<int64_t>(i);
      ++numberCount_;
      return;
    }
    noteReaderFault(fault != nullptr ? fault : "invalid number", static_cast<int64_t>(start));
  }
  // The platform reader bounds exponents and integer lengths by what a double holds.
  const bool oversize = intDigits >= 300 || (expDigits >= 3 && !expNegative);
  if (wellFormed && oversize) oversize_.push_back({numberCount_, start, size});
  ++numberCount_;
}

void jsonKeyScanner::consumeLiteral(std::string_view literal) {
  if (source_.substr(index_).substr(0, literal.size()) != literal) fail(kUnexpectedToken);
  index_ += static_cast<int64_t>(literal.size());
}

void jsonKeyScanner::parseArray() {
  const auto n = static_cast<int64_t>(source_.size());
  const size_t slot = sizes_.size();
  sizes_.push_back(0);
  ++index_;
  skipWhitespace();
  if (index_ < n && source_[index_] == ']') {
    ++index_;
    return;
  }
  for (uint32_t count = 1;; ++count) {
    if (index_ >= n) fail(kUnterminatedArray);
    parseValue();
    skipWhitespace();
    if (index_ < n && source_[index_] == ']') {
      ++index_;
      sizes_[slot] = count;
      return;
    }
    if (index_ < n && source_[index_] == ',') {
      ++index_;
      continue;
    }
    fail(kValuesNeedComma);
  }
}

void duplicateKeyTable::start(const std::vector<std::string_view>& keys, size_t base) {
  ++generation_;
  base_ = base;
  used_ = 0;
  for (size_t at = base; at < keys.size(); ++at) {
    makeRoom(keys, at);
    place(keys, at);
  }
}

bool duplicateKeyTable::insert(const std::vector<std::string_view>& keys, size_t at) {
  makeRoom(keys, at);
  const size_t mask = slots_.size() - 1;
  // The free slot that ends the probe is where the key goes: one hash per key.
  size_t i = keyedhash::Hash(keys[at]) & mask;
  for (; slots_[i].generation == generation_; i = (i + 1) & mask) {
    if (sameKey(keys[slots_[i].key], keys[at])) return false;
  }
  slots_[i] = slot{generation_, static_cast<uint32_t>(at)};
  ++used_;
  return true;
}

size_t duplicateKeyTable::probeLength(const std::vector<std::string_view>& keys, size_t at) const {
  if (slots_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  size_t length = 1;
  for (size_t i = keyedhash::Hash(keys[at]) & mask; slots_[i].generation == generation_; i = (i + 1) & mask, ++length) {
    if (sameKey(keys[slots_[i].key], keys[at])) break;
  }
  return length;
}

void duplicateKeyTable::makeRoom(const std::vector<std::string_view>& keys, size_t at) {
  if ((used_ + 1) * 2 <= slots_.size()) return;
  // Twice the slots, and the object's keys so far placed again in a fresh generation.
  slots_.assign(std::max<size_t>(64, slots_.size() * 2), slot{});
  generation_ = 1;
  used_ = 0;
  for (size_t k = base_; k < at; ++k) place(keys, k);
}

void duplicateKeyTable::place(const std::vector<std::string_view>& keys, size_t at) {
  const size_t mask = slots_.size() - 1;
  size_t i = keyedhash::Hash(keys[at]) & mask;
  while (slots_[i].generation == generation_) i = (i + 1) & mask;
  slots_[i] = slot{generation_, static_cast<uint32_t>(at)};
  ++used_;
}

void jsonKeyScanner::parseObject() {
  // Small objects compare keys by a linear walk over their tail of keys_; past
  // this many keys the object's key table takes over, so large objects stay
  // linear overall.
  constexpr size_t linearKeys = 16;
  const auto n = static_cast<int64_t>(source_.size());
  const size_t base = keys_.size();
  const size_t decodedBase = decodedKeys_.size();
  duplicateKeyTable* table = nullptr;
  const size_t slot = sizes_.size();
  sizes_.push_back(0);
  uint32_t members = 0;
  ++index_;
  skipWhitespace();
  if (index_ < n && source_[index_] == '}') {
    ++index_;
    return;
  }
  for (;;) {
    if (index_ >= n) fail(kUnterminatedObject);
    skipWhitespace();
    if (index_ >= n || source_[index_] != '"') fail(kKeyMustBeString);
    const std::string_view key = parseString();
    ++members;
    const size_t count = keys_.size() - base;
    if (count < linearKeys) {
      for (size_t k = base; k < keys_.size(); ++k) {
        if (sameKey(keys_[k], key)) fail(kDuplicateKey);
      }
      keys_.push_back(key);
    } else {
      if (table == nullptr) {
        while (keyTables_.size() < static_cast<size_t>(depth_)) keyTables_.emplace_back();
        table = &keyTables_[static_cast<size_t>(depth_) - 1];
        table->start(keys_, base);
      }
      keys_.push_back(key);
      if (!table->insert(keys_, keys_.size() - 1)) fail(kDuplicateKey);
    }
    skipWhitespace();
    if (index_ >= n || source_[index_] != ':') fail(kKeyNeedsColon);
    ++index_;
    parseValue();
    skipWhitespace();
    if (index_ < n && source_[index_] == '}') {
      ++index_;
      break;
    }
    if (index_ < n && source_[index_] == ',') {
      ++index_;
      continue;
    }
    fail(kEntriesNeedComma);
  }
  sizes_[slot] = members;
  keys_.resize(base);
  // The decoded keys of this object are no longer looked at: only the open
  // objects' keys are kept, so escaped keys cost no more than plain ones.
  decodedKeys_.resize(decodedBase);
}

std::string_view jsonKeyScanner::parseString() {
  const std::string_view token = parseStringToken();
  const std::string_view inner = token.substr(1, token.size() - 2);
  if (!escaped_) return inner;
  return decodedKeys_.emplace_back(decodeStringToken(token));
}

std::string_view jsonKeyScanner::parseStringToken() {
  const size_t n = source_.size();
  const auto start = static_cast<size_t>(index_);
  size_t i = start + 1;
  bool invalid = false;    // a bad escape or a control byte
  bool surrogate = false;  // an escape naming half of a surrogate pair
  escaped_ = false;
  while (i < n) {
    const auto c = static_cast<unsigned char>(source_[i]);
    if (c == '"') break;
    if (c >= 0x80) {
      i += validSequence(i);
      continue;
    }
    if (c < 0x20) {
      invalid = true;
      ++i;
      continue;
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    // An escape is checked where it stands. None of the bytes of a well-formed
    // escape is a quotation mark, so it never reaches past the token; a bad one
    // passes the backslash and the byte after it, as the end is found.
    escaped_ = true;
    const char e = i + 1 < n ? source_[i + 1] : '\0';
    if (static_cast<unsigned char>(e) >= 0x80) {
      // No escape, but a character all the same.
      invalid = true;
      i += 1 + validSequence(i + 1);
      continue;
    }
    if (e != 'u') {
      switch (e) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        default:
          invalid = true;
      }
      i += 2;
      continue;
    }
    uint16_t value;
    if (!decodeHexQuad(source_, i + 2, value)) {
      invalid = true;
      i += 2;
      continue;
    }
    if (isHighSurrogate(value)) {
      uint16_t low;
      if (decodeHexQuad(source_, i + 8, low) && source_[i + 6] == '\\' && source_[i + 7] == 'u' &&
          isLowSurrogate(low)) {
        i += 12;
        continue;
      }
      surrogate = true;
      i += 2;
      continue;
    }
    if (isLowSurrogate(value)) surrogate = true;
    i += isLowSurrogate(value) ? 2 : 6;
  }
  if (i >= n) fail(kUnterminatedString);
  const std::string_view token = source_.substr(start, i + 1 - start);
  index_ = static_cast<int64_t>(i + 1);
  // An escape naming half of a surrogate pair wins over anything else that
  // makes the token no JSON string (a bad escape, a control byte).
  if (surrogate) fail(kUnpairedSurrogate);
  if (invalid) fail(kInvalidStringToken);
  return token;
}

}  // namespace corvane::admission
