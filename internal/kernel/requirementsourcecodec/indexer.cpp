// The bounded JSON indexer: a token reader that reports byte offsets, a token
// count pass, and the shape-guided walk that builds the value tree together
// with the byte span of every retained node.
#include <unordered_set>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcecodec/internal.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementsourcecodec {

namespace {

// Turns JSON text into a value tree and an index from JSON pointer to byte span, refusing input
// that breaks the syntax, repeats a field or exceeds a limit. TokenReader checks the grammar;
// Indexer pulls tokens from it and descends recursively, letting the expected shape decide which
// contents are kept. All levels share the one reader, so each must consume exactly the tokens of
// its own value. preflightTokenLimit runs a separate reader over the source to count tokens
// without building anything.
enum class Tok { ObjectBegin, ObjectEnd, ArrayBegin, ArrayEnd, String, Number, True, False, Null, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // decoded string, or the number's literal text
};

// Carries no position: the catching code asks the reader for offset(), which still stands at the
// end of the last good token. For "[1,]" that is 2, just after the 1.
struct ReadError {};

// A streaming JSON token reader. It consumes white space, "," and ":" itself,
// keeps numbers as their literal text, decodes strings (an unpaired surrogate
// escape becomes U+FFFD; the indexer refuses such tokens on their raw bytes),
// accepts repeated keys and several top-level values, and reports as its offset
// the byte just after the last token it delivered.
class TokenReader {
 public:
  explicit TokenReader(std::string_view src) : src_(src) {}

  size_t offset() const { return offset_; }

  // Returns true when another member or element follows in the current container.
  bool more() {
    // Looks ahead without moving pos_. A comma counts as something following, so "[1,]" answers
    // true here and next() then refuses the bracket.
    size_t p = skipWhite(pos_);
    return p < src_.size() && src_[p] != ']' && src_[p] != '}';
  }

  // Returns the next token, or End at the end of the input; throws ReadError.
  Token next() {
    for (;;) {
      pos_ = skipWhite(pos_);
      // The end is reported even inside an open container, with offset_ unchanged;
      // Indexer::nextToken turns it into a syntax error.
      if (pos_ >= src_.size()) return Token{};
      char c = src_[pos_];
      switch (c) {
        case ',':
          // A comma is legal only after a finished element or member, and the state it leads to
          // accepts no closing bracket, which rules out trailing commas.
          if (state_ == State::ArrayComma) {
            state_ = State::ArrayValue;
          } else if (state_ == State::ObjectComma) {
            state_ = State::ObjectKey;
          } else {
            throw ReadError{};
          }
          ++pos_;
          continue;
        case ':':
          if (state_ != State::ObjectColon) throw ReadError{};
          state_ = State::ObjectValue;
          ++pos_;
          continue;
        case ']':
          if (state_ != State::ArrayStart && state_ != State::ArrayComma) throw ReadError{};
          ++pos_;
          pop();
          return deliver(Tok::ArrayEnd);
        case '}':
          if (state_ != State::ObjectStart && state_ != State::ObjectComma) throw ReadError{};
          ++pos_;
          pop();
          return deliver(Tok::ObjectEnd);
        case '"':
          // A string in key position must be followed by a colon, so it bypasses afterValue().
          if (state_ == State::ObjectStart || state_ == State::ObjectKey) {
            Token t{Tok::String, readString()};
            state_ = State::ObjectColon;
            return deliver(std::move(t));
          }
          if (!valueAllowed()) throw ReadError{};
          {
            Token t{Tok::String, readString()};
            afterValue();
            return deliver(std::move(t));
          }
        case '[':
        case '{':
          if (!valueAllowed()) throw ReadError{};
          ++pos_;
          // Pushed before state_ changes: the saved state is the one that holds once this
          // container closes, so in "[[1],2]" the inner array saves ArrayComma.
          stack_.push_back(afterValueState());
          state_ = c == '[' ? State::ArrayStart : State::ObjectStart;
          return deliver(c == '[' ? Tok::ArrayBegin : Tok::ObjectBegin);
        default: {
          if (!valueAllowed()) throw ReadError{};
          Token t = readScalar();
          afterValue();
          return deliver(std::move(t));
        }
      }
    }
  }

 private:
  // What the reader accepts next. The Start states allow an immediate close, the Comma states a
  // separator or a close, while ArrayValue, ObjectKey and ObjectValue insist on an item.
  enum class State {
    TopValue,
    ArrayStart,
    ArrayValue,
    ArrayComma,
    ObjectStart,
    ObjectKey,
    ObjectColon,
    ObjectValue,
    ObjectComma
  };

  size_t skipWhite(size_t p) const {
    while (p < src_.size() && (src_[p] == ' ' || src_[p] == '\t' || src_[p] == '\n' || src_[p] == '\r')) ++p;
    return p;
  }
  bool valueAllowed() const {
    return state_ == State::TopValue || state_ == State::ArrayStart || state_ == State::ArrayValue ||
           state_ == State::ObjectValue;
  }
  // The top level maps to itself, which is why several top-level values get through here and are
  // left for Indexer::run to refuse.
  State afterValueState() const {
    switch (state_) {
      case State::ArrayStart:
      case State::ArrayValue:
        return State::ArrayComma;
      case State::ObjectValue:
        return State::ObjectComma;
      default:
        return State::TopValue;
    }
  }
  void afterValue() { state_ = afterValueState(); }
  // The stack cannot be empty here: closing brackets are accepted only in states entered after an
  // opening bracket pushed an entry.
  void pop() {
    state_ = stack_.back();
    stack_.pop_back();
  }
  Token deliver(Tok kind) { return deliver(Token{kind, {}}); }
  Token deliver(Token t) {
    offset_ = pos_;
    return t;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  int32_t readHex4(size_t p) const {
    if (p + 4 > src_.size()) throw ReadError{};
    int32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
      int h = hex(src_[p + i]);
      if (h < 0) throw ReadError{};
      v = v * 16 + h;
    }
    return v;
  }

  // Decodes from the opening quotation mark and moves pos_ only on success. Raw bytes below 0x20
  // are refused; other unescaped bytes are copied unchanged, in runs.
  std::string readString() {
    std::string out;
    size_t p = pos_ + 1;
    for (;;) {
      if (p >= src_.size()) throw ReadError{};
      unsigned char c = static_cast<unsigned char>(src_[p]);
      if (c == '"') break;
      if (c < 0x20) throw ReadError{};
      if (c != '\\') {
        size_t start = p;
        while (p < src_.size() && src_[p] != '"' && src_[p] != '\\' && static_cast<unsigned char>(src_[p]) >= 0x20) ++p;
        out.append(src_.substr(start, p - start));
        continue;
      }
      if (p + 1 >= src_.size()) throw ReadError{};
      char e = src_[p + 1];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          int32_t v = readHex4(p + 2);
          p += 6;
          if (v >= 0xD800 && v <= 0xDBFF && p + 1 < src_.size() && src_[p] == '\\' && src_[p + 1] == 'u') {
            int32_t low = readHex4(p + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              unicodepolicy::AppendUTF8(out, 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
              p += 6;
              continue;
            }
          }
          unicodepolicy::AppendUTF8(out, (v >= 0xD800 && v <= 0xDFFF) ? 0xFFFD : v);
          continue;
        }
        default:
          throw ReadError{};
      }
      p += 2;
    }
    pos_ = p + 1;
    return out;
  }

  Token readScalar() {
    size_t p = pos_;
    auto literal = [&](std::string_view word, Tok kind) {
      // Only the word's own length is compared; the extra letter in "truex" is refused when the
      // next token is read.
      if (src_.substr(p, word.size()) != word) throw ReadError{};
      pos_ = p + word.size();
      return Token{kind, {}};
    };
    char c = src_[p];
    if (c == 't') return literal("true", Tok::True);
    if (c == 'f') return literal("false", Tok::False);
    if (c == 'n') return literal("null", Tok::Null);
    auto digit = [&](size_t i) { return i < src_.size() && src_[i] >= '0' && src_[i] <= '9'; };
    size_t i = p;
    if (i < src_.size() && src_[i] == '-') ++i;
    if (!digit(i)) throw ReadError{};
    // A leading zero ends the integer part, so "01" reads as 0 and leaves the 1 for the next
    // token, which an array refuses for lack of a comma.
    if (src_[i] == '0') {
      ++i;
    } else {
      while (digit(i)) ++i;
    }
    if (i < src_.size() && src_[i] == '.') {
      ++i;
      if (!digit(i)) throw ReadError{};
      while (digit(i)) ++i;
    }
    if (i < src_.size() && (src_[i] == 'e' || src_[i] == 'E')) {
      ++i;
      if (i < src_.size() && (src_[i] == '+' || src_[i] == '-')) ++i;
      if (!digit(i)) throw ReadError{};
      while (digit(i)) ++i;
    }
    pos_ = i;
    return Token{Tok::Number, std::string(src_.substr(p, i - p))};
  }

  std::string_view src_;
  size_t pos_ = 0;
  size_t offset_ = 0;
  State state_ = State::TopValue;
  std::vector<State> stack_;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The four characters must already have passed isHex. Setting bit 0x20 lowers a letter, so F
// becomes f and counts as 15.
int32_t hexQuad(std::string_view s, size_t p) {
  int32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    char c = s[p + i];
    v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// Returns true when the raw string token holds no surrogate escape outside a
// high-low pair.
bool validJSONStringToken(std::string_view raw) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
  size_t end = raw.size() - 1;  // the closing quotation mark
  size_t i = 1;
  while (i < end) {
    if (raw[i] != '\\') {
      ++i;
      continue;
    }
    if (i + 1 >= end) return false;
    if (raw[i + 1] != 'u') {
      i += 2;
      continue;
    }
    if (i + 6 > end) return false;
    for (size_t k = 2; k < 6; ++k)
      if (!isHex(raw[i + k])) return false;
    int32_t v = hexQuad(raw, i + 2);
    if (v >= 0xD800 && v <= 0xDBFF) {
      // A high surrogate needs a second complete escape right after it, twelve characters in all,
      // before the closing quotation mark.
      if (i + 12 > end || raw[i + 6] != '\\' || raw[i + 7] != 'u') return false;
      for (size_t k = 8; k < 12; ++k)
        if (!isHex(raw[i + k])) return false;
      int32_t low = hexQuad(raw, i + 8);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      i += 12;
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      return false;
    } else {
      i += 6;
    }
  }
  return true;
}

// A token with the half-open byte range it takes up in the source, quotation marks included.
struct SpannedToken {
  Token token;
  ByteSpan span;
};

// Serves one run: the reader cannot rewind, and run() moves locations_ out. The source bytes and
// the limits are only referred to, so they must outlive it.
class Indexer {
 public:
  Indexer(std::string_view source, const Limits& limits, bool locate)
      : source_(source), reader_(source), limits_(limits), locate_(locate) {}

  IndexedValue run(const ShapeNode* expected) {
    IndexedValue out;
    out.value = parseValue("", PathNode{}, 1, expected, true);
    SpannedToken t;
    try {
      // Uses read() rather than nextToken(), since the end of input is the wanted result here. For
      // "1 2" the error spans bytes 2 to 3.
      t = read();
    } catch (const ReadError&) {
      throw syntaxError(source_, static_cast<int64_t>(reader_.offset()));
    }
    if (t.token.kind != Tok::End) throw diagnosticError(source_, "multiple_values", "", t.span, true);
    out.locations = std::move(locations_);
    return out;
  }

 private:
  // Finds a token's start, which the reader does not report, by skipping from the previous token's
  // end over the separators the reader consumes. In {"a": 1} the key ends at 4, and skipping the
  // colon and the space gives the number the span 6 to 7.
  SpannedToken read() {
    size_t noted = reader_.offset();
    Token t = reader_.next();
    size_t end = reader_.offset();
    if (t.kind == Tok::End) return SpannedToken{std::move(t), ByteSpan{int64_t(end), int64_t(end)}};
    while (noted < end) {
      char c = source_[noted];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',' && c != ':') break;
      ++noted;
    }
    return SpannedToken{std::move(t), ByteSpan{int64_t(noted), int64_t(end)}};
  }

  // Reads a token where one is required, so the end of input is an error too. The escape check
  // needs the raw bytes, as the decoded text no longer shows a lone surrogate.
  SpannedToken nextToken(const PathNode& path) {
    SpannedToken t;
    try {
      t = read();
    } catch (const ReadError&) {
      throw syntaxError(source_, static_cast<int64_t>(reader_.offset()));
    }
    if (t.token.kind == Tok::End) throw syntaxError(source_, static_cast<int64_t>(reader_.offset()));
    if (t.token.kind == Tok::String && !validJSONStringToken(source_.substr(t.span.Start, t.span.End - t.span.Start)))
      throw diagnosticError(source_, "invalid_unicode_escape", path.str(), t.span, true);
    return t;
  }

  // raw is the pointer spelled with the document's own keys and indexes locations_; safe is the
  // pointer shown in diagnostics, with keys as safeObjectChild gives them. With retain clear the
  // input is still checked in full, but its place is not recorded.
  json::Value parseValue(const std::string& raw, const PathNode& safe, int64_t depth, const ShapeNode* shape,
                         bool retain) {
    // Checked before the token is read, so a scalar counts as a level: with MaxNesting 2, "[[]]"
    // passes and "[[1]]" fails at the 1.
    if (depth > limits_.MaxNesting) {
      int64_t at = static_cast<int64_t>(reader_.offset());
      throw diagnosticError(source_, "nesting_limit_exceeded", safe.str(), ByteSpan{at, at}, true);
    }
    SpannedToken t = nextToken(safe);
    switch (t.token.kind) {
      case Tok::ArrayBegin:
        return parseArray(raw, safe, depth, shape, retain, t.span.Start);
      case Tok::ObjectBegin:
        return parseObject(raw, safe, depth, shape, retain, t.span.Start);
      case Tok::ArrayEnd:
      case Tok::ObjectEnd:
        throw diagnosticError(source_, "invalid_syntax", safe.str(), t.span, true);
      default:
        break;
    }
    json::Value v;
    switch (t.token.kind) {
      case Tok::String:
        v = json::Value(std::move(t.token.text));
        break;
      case Tok::Number:
        v = json::Value::Number(std::move(t.token.text));
        break;
      case Tok::True:
        v = json::Value(true);
        break;
      case Tok::False:
        v = json::Value(false);
        break;
      default:
        break;
    }
    if (retain && locate_) locations_[raw] = RawLocation{std::nullopt, t.span};
    return v;
  }

  json::Value parseObject(const std::string& raw, const PathNode& safe, int64_t depth, const ShapeNode* shape,
                          bool retain, int64_t start) {
    // Members are kept only where the shape expects an object; otherwise they are read, checked
    // and dropped, and the result is an empty object.
    bool members = retain && shape != nullptr && shape->kind == shapeObject;
    // Members arrive in document order and are sorted once at the end.
    std::vector<json::Object::value_type> kept;
    std::unordered_set<std::string, keyedhash::TextHash> seen;
    while (reader_.more()) {
      SpannedToken key = nextToken(safe);
      if (key.token.kind != Tok::String)
        throw diagnosticError(source_, "invalid_object_key", safe.str(), key.span, true);
      if (!seen.insert(key.token.text).second)
        throw diagnosticError(source_, "duplicate_field", safe.str(), key.span, true);
      auto [childShape, safeKey] = safeObjectChild(shape, key.token.text);
      std::string childRaw = members && locate_ ? joinPointer(raw, key.token.text) : std::string();
      // A member whose key the shape does not declare is retained without a
      // shape: its scalar value and its place are kept, its contents are not.
      json::Value value = parseValue(childRaw, safe.child(safeKey), depth + 1, childShape, members);
      if (members) {
        // Must follow parseValue, which stores a whole new RawLocation under childRaw and would
        // wipe a key span set earlier.
        if (locate_) locations_[childRaw].key = key.span;
        kept.emplace_back(std::move(key.token.text), std::move(value));
      }
    }
    SpannedToken close = nextToken(safe);
    if (close.token.kind != Tok::ObjectEnd)
      throw diagnosticError(source_, "invalid_syntax", safe.str(), close.span, true);
    if (retain && locate_) locations_[raw] = RawLocation{std::nullopt, ByteSpan{start, close.span.End}};
    return members ? json::Value(json::Object::FromMembers(std::move(kept))) : json::Value(json::Object{});
  }

  json::Value parseArray(const std::string& raw, const PathNode& safe, int64_t depth, const ShapeNode* shape,
                         bool retain, int64_t start) {
    // Elements of an array the shape does not expect are still parsed for errors, but the list
    // stays empty.
    bool elements = retain && shape != nullptr && shape->kind == shapeArray;
    const ShapeNode* elementShape = shape != nullptr && shape->kind == shapeArray ? shape->element : nullptr;
    json::List list;
    size_t i = 0;
    while (reader_.more()) {
      size_t index = i++;
      json::Value v = parseValue(elements && locate_ ? joinPointer(raw, std::to_string(index)) : std::string(),
                                 safe.element(index), depth + 1, elementShape, elements);
      if (elements) list.push_back(std::move(v));
    }
    SpannedToken close = nextToken(safe);
    if (close.token.kind != Tok::ArrayEnd)
      throw diagnosticError(source_, "invalid_syntax", safe.str(), close.span, true);
    if (retain && locate_) locations_[raw] = RawLocation{std::nullopt, ByteSpan{start, close.span.End}};
    return json::Value(std::move(list));
  }

  std::string_view source_;
  TokenReader reader_;
  const Limits& limits_;
  bool locate_;
  Locations locations_;
};

}  // namespace

// Counts brackets, keys and scalars, but not commas or colons, and stops at the first token past
// the limit: with limit 2, "[1]" fails on the closing bracket, span 2 to 3. An unclosed container
// is not reported here, as the end of input simply ends the count.
void preflightTokenLimit(std::string_view source, int64_t limit) {
  TokenReader reader(source);
  int64_t count = 0;
  for (;;) {
    size_t noted = reader.offset();
    Token t;
    try {
      t = reader.next();
    } catch (const ReadError&) {
      throw syntaxError(source, static_cast<int64_t>(reader.offset()));
    }
    if (t.kind == Tok::End) return;
    if (++count == limit + 1) {
      size_t end = reader.offset();
      while (noted < end && (source[noted] == ' ' || source[noted] == '\t' || source[noted] == '\n' ||
                             source[noted] == '\r' || source[noted] == ',' || source[noted] == ':'))
        ++noted;
      throw diagnosticError(source, "token_limit_exceeded", "", ByteSpan{int64_t(noted), int64_t(end)}, true);
    }
  }
}

// The walk recurses one level deeper for each nested container, so limits.MaxNesting also bounds
// the call depth.
IndexedValue indexJSON(std::string_view source, const Limits& limits, const ShapeNode* expected, bool locate) {
  return Indexer(source, limits, locate).run(expected);
}

}  // namespace corvane::requirementsourcecodec
