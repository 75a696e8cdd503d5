// Admitting a decoded JSON value as a requirement source: the value is encoded
// compactly within the codec bounds, read back by the indexer, checked against
// the document shape, converted into a draft and assessed by the model.
#include <type_traits>

#include "internal/kernel/requirementsourcecodec/internal.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementsourcecodec {

namespace {

// Stands in for the canonical writer where only the size of the bytes counts:
// it keeps the same budget and refuses the same writes, without the bytes.
class SizingWriter {
 public:
  explicit SizingWriter(int64_t maxBytes) : maxBytes_(maxBytes) {}
  bool failed() const { return !err_.empty(); }
  const std::string& err() const { return err_; }
  int64_t size() const { return size_; }
  int64_t remaining() const { return maxBytes_ <= 0 ? INT64_MAX : maxBytes_ - size_; }
  void writeString(std::string_view s) {
    if (failed()) return;
    if (maxBytes_ > 0 && static_cast<int64_t>(s.size()) > remaining()) return setError("raw_byte_limit_exceeded");
    size_ += static_cast<int64_t>(s.size());
  }
  void writeByte(char c) { writeString(std::string_view(&c, 1)); }
  void writeJSONString(std::string_view s) {
    if (failed()) return;
    int64_t n = jsonStringSize(s);
    if (n < 0) return setError("invalid_model_text");
    writeJSONStringOfSize(n);
  }
  // Counts a JSON string whose size jsonStringSize gave.
  void writeJSONStringOfSize(int64_t n) {
    if (failed()) return;
    if (maxBytes_ > 0 && size_ + n > maxBytes_) return setError("raw_byte_limit_exceeded");
    size_ += n;
  }

 private:
  void setError(const char* code) {
    if (err_.empty()) err_ = code;
  }
  std::string err_;
  int64_t size_ = 0;
  int64_t maxBytes_;
};

// Encodes a caller's value compactly within the byte and nesting bounds,
// checking it against the shape as it goes, and counts the JSON tokens of the
// bytes it writes (each scalar, key, opening and closing bracket is one).
template <typename Writer>
class ValueEncoder {
 public:
  ValueEncoder(int64_t maxBytes, int64_t maxDepth) : writer_(maxBytes), maxDepth_(maxDepth) {}

  int64_t tokens() const { return tokens_; }

  void encode(const json::Value& v, const ShapeNode* n, const PathNode& p, int64_t depth) {
    if (failed()) return;
    if (depth > maxDepth_) return fail("nesting_limit_exceeded", p);
    switch (v.kind()) {
      case json::Kind::Null:
        ++tokens_;
        writer_.writeString("null");
        return;
      case json::Kind::Bool:
        ++tokens_;
        writer_.writeString(v.AsBool() ? "true" : "false");
        return;
      case json::Kind::Number:
        return number(v.AsNumber(), p);
      case json::Kind::Integer:
        // A program-built integer is the same number as its decimal text.
        return number(std::to_string(v.AsInteger()), p);
      case json::Kind::String:
        ++tokens_;
        return text(v.AsString(), p);
      case json::Kind::Object:
        return object(v.AsObject(), n, p, depth);
      case json::Kind::List: {
        if (n == nullptr || n->kind != shapeArray) return fail("invalid_type", p);
        const json::List& list = v.AsList();
        if (static_cast<int64_t>(list.size()) > n->maxItems) return fail("collection_limit_exceeded", p);
        tokens_ += 2;
        writer_.writeByte('[');
        for (size_t i = 0; i < list.size(); ++i) {
          if (failed()) return;
          if (i) writer_.writeByte(',');
          encode(list[i], n->element, p.element(i), depth + 1);
        }
        writer_.writeByte(']');
        return;
      }
    }
    fail("invalid_type", p);
  }

  // Throws the first refusal; returns the writer otherwise.
  Writer& finish() {
    if (!code_.empty()) throw Error(Diagnostic{code_, pointer_, ByteSpan{}, "unavailable", std::nullopt, std::nullopt});
    if (writer_.failed())
      throw Error(Diagnostic{writer_.err(), "", ByteSpan{}, "unavailable", std::nullopt, std::nullopt});
    return writer_;
  }

 private:
  bool failed() const { return !code_.empty() || writer_.failed(); }
  void fail(const char* code, const PathNode& p) {
    if (code_.empty()) {
      code_ = code;
      pointer_ = p.str();
    }
  }
  void number(std::string_view t, const PathNode& p) {
    ++tokens_;
    if (static_cast<int64_t>(t.size()) > writer_.remaining()) return fail("raw_byte_limit_exceeded", p);
    int64_t ignored = 0;
    if (!parseCanonicalInt64(t, &ignored)) return fail("invalid_integer", p);
    writer_.writeString(t);
  }
  void text(const std::string& s, const PathNode& p) {
    if (static_cast<int64_t>(s.size()) > writer_.remaining()) return fail("raw_byte_limit_exceeded", p);
    if constexpr (std::is_same_v<Writer, SizingWriter>) {
      // The size walk decodes every scalar that is not printable ASCII, as the
      // UTF-8 check does, and refuses exactly the texts that check refuses: one
      // walk serves both.
      int64_t n = jsonStringSize(s);
      if (n < 0) return fail("invalid_utf8", p);
      writer_.writeJSONStringOfSize(n);
    } else {
      if (!unicodepolicy::ValidScalarString(s)) return fail("invalid_utf8", p);
      writer_.writeJSONString(s);
    }
  }
  void object(const json::Object& obj, const ShapeNode* n, const PathNode& p, int64_t depth) {
    if (n == nullptr || n->kind != shapeObject) return fail("invalid_type", p);
    size_t bound = n->dynamic ? static_cast<size_t>(n->maxItems) : n->fields.size();
    if (obj.size() > bound) return fail("collection_limit_exceeded", p);
    uint64_t keyBytes = 0;
    for (const auto& [k, v] : obj) keyBytes += k.size();
    if (keyBytes > static_cast<uint64_t>(writer_.remaining())) return fail("raw_byte_limit_exceeded", p);
    tokens_ += 2 + static_cast<int64_t>(obj.size());
    writer_.writeByte('{');
    bool first = true;
    orderedFieldCursor fields(*n);
    for (const auto& [key, value] : obj) {  // keys in ascending byte order
      if (failed()) return;
      // A declared field is found by walking the fields alongside the keys;
      // free-key entries and the rest are answered by safeObjectChild.
      auto exact = n->dynamic ? fields.end() : fields.find(key);
      auto [child, token] = exact != fields.end()
                                ? std::pair<const ShapeNode*, std::string_view>(exact->second.shape, exact->first)
                                : safeObjectChild(n, key);
      PathNode childPointer = p.child(token);
      if (child == nullptr) return fail("unknown_field", childPointer);
      if (!first) writer_.writeByte(',');
      first = false;
      text(key, childPointer);
      writer_.writeByte(':');
      encode(value, child, childPointer, depth + 1);
    }
    writer_.writeByte('}');
  }

  Writer writer_;
  int64_t maxDepth_;
  int64_t tokens_ = 0;
  std::string code_;
  std::string pointer_;
};

bool firstInvalidUTF8(std::string_view s, size_t* at) {
  if (unicodepolicy::ValidScalarString(s)) return false;
  size_t i = 0;
  while (i < s.size()) {
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(s, i);
    if (!sc.valid) break;
    i += sc.size;
  }
  *at = i;
  return true;
}

}  // namespace

std::string encodeValue(const json::Value& value, const Limits& codec, const model::Limits& limits) {
  auto tree = documentShape(limits);
  ValueEncoder<CanonicalWriter> encoder(codec.MaxRawBytes, codec.MaxNesting);
  encoder.encode(value, tree->root, PathNode{}, 1);
  return std::move(encoder.finish().buffer());
}

ValueMeasure measureValue(const json::Value& value, const Limits& codec, const ShapeNode* root) {
  ValueEncoder<SizingWriter> encoder(codec.MaxRawBytes, codec.MaxNesting);
  encoder.encode(value, root, PathNode{}, 1);
  return ValueMeasure{encoder.finish().size(), encoder.tokens()};
}

void checkValueBounds(const json::Value& value, const Limits& codec, const ShapeNode* root) {
  ValueMeasure measure = measureValue(value, codec, root);
  // As the token preflight of the encoded bytes refuses them.
  if (codec.MaxTokens >= 0 && measure.tokens > codec.MaxTokens)
    throw Error(Diagnostic{"token_limit_exceeded", "", ByteSpan{}, "unavailable", std::nullopt, std::nullopt});
}

DecodedSource decodeSource(std::string_view source, const Limits& codec, const model::Limits& limits, bool locate) {
  ValidateLimits(codec, limits);
  if (static_cast<int64_t>(source.size()) > codec.MaxRawBytes)
    throw diagnosticError(source, "raw_byte_limit_exceeded", "", ByteSpan{codec.MaxRawBytes, codec.MaxRawBytes + 1},
                          false);
  if (size_t at = 0; firstInvalidUTF8(source, &at))
    throw diagnosticError(source, "invalid_utf8", "", ByteSpan{int64_t(at), int64_t(at) + 1}, false);
  preflightTokenLimit(source, codec.MaxTokens);
  auto tree = documentShape(limits);
  IndexedValue indexed = indexJSON(source, codec, tree->root, locate);
  validateShape(indexed.value, tree->root, PathNode{}, indexed.locations, source);
  DecodedSource out;
  out.identities = identitiesOf(indexed.value);
  try {
    out.draft = draftFromDocument(std::move(indexed.value));
  } catch (const std::exception& cause) {
    errors::PassEnvironmentFailure(cause);
    ByteSpan root = closestLocation(indexed.locations, "").value;
    throw diagnosticError(source, "invalid_projection", "", root, true);
  }
  out.locations = std::move(indexed.locations);
  return out;
}

namespace {

Error modelDiagnostic(std::string_view source, const Locations& locations, const WireIdentities& wire,
                      const std::exception& error) {
  errors::PassEnvironmentFailure(error);
  std::string code = model::ErrorCode(error);
  if (!code.empty()) {
    const auto& v = dynamic_cast<const model::ValidationError&>(error);
    DiagnosticPath p = resolveModelPath(wire, v.Path());
    ByteSpan span = closestLocation(locations, p.lookup).value;
    return diagnosticError(source, code, p.reported, span, true);
  }
  return diagnosticError(source, "model_admission_failed", "", closestLocation(locations, "").value, true);
}

// AssessValueWithLimits; without `resolveCleanNonClaims`, as
// model::AssessLeavingCleanNonClaims assesses.
model::Assessment assessValue(const json::Value& value, const Limits& codec, const model::Limits& limits,
                              bool resolveCleanNonClaims) {
  ValidateLimits(codec, limits);
  // The compact encoding of the value would be valid JSON without repeated
  // keys, within the byte and nesting bounds, holding only the fields the
  // shape knows: read back, it gives the caller's tree again (a program-built
  // integer as its decimal text). So the encoding serves the byte and token
  // bounds alone, and only its size and token count are taken; the shape is
  // checked on, and the draft copied out of, the caller's tree, and no second
  // tree is built. The bytes are never the caller's, so every diagnostic of
  // this road drops its coordinates.
  auto tree = documentShape(limits);
  DecodedSource decoded;  // its locations and identities stay empty on this road
  try {
    checkValueBounds(value, codec, tree->root);
    validateShape(value, tree->root, PathNode{}, Locations{}, "");
    try {
      decoded.draft = draftFromValue(value);
    } catch (const std::exception& cause) {
      errors::PassEnvironmentFailure(cause);
      throw diagnosticError("", "invalid_projection", "", ByteSpan{}, true);
    }
  } catch (const Error& e) {
    throw withoutCoordinates(e);
  }
  try {
    return resolveCleanNonClaims ? model::AssessWithLimits(std::move(decoded.draft), limits)
                                 : model::AssessLeavingCleanNonClaims(std::move(decoded.draft), limits);
  } catch (const std::exception& e) {
    errors::PassEnvironmentFailure(e);
    // The caller's tree is still there: the identities that place a model
    // error are read from it only when one is to be placed.
    throw withoutCoordinates(modelDiagnostic("", decoded.locations, identitiesOf(value), e));
  }
}

}  // namespace

model::Assessment AssessValueWithLimits(const json::Value& value, const Limits& codec, const model::Limits& limits) {
  return assessValue(value, codec, limits, true);
}

model::Assessment AssessValue(const json::Value& value) {
  return AssessValueWithLimits(value, DefaultLimits(), model::DefaultLimits());
}

model::Assessment AssessValueLeavingCleanNonClaims(const json::Value& value) {
  return assessValue(value, DefaultLimits(), model::DefaultLimits(), false);
}

model::Assessment AssessOwnedValue(json::Value&& value) {
  const Limits codec = DefaultLimits();
  const model::Limits limits = model::DefaultLimits();
  ValidateLimits(codec, limits);
  // As AssessValueWithLimits, except that the draft takes the value's texts:
  // the identities that place a model error are read first, as the bytes road
  // reads them, since the tree is gone by the time an error is to be placed.
  auto tree = documentShape(limits);
  DecodedSource decoded;  // its locations stay empty on this road
  try {
    checkValueBounds(value, codec, tree->root);
    validateShape(value, tree->root, PathNode{}, Locations{}, "");
    decoded.identities = identitiesOf(value);
    try {
      decoded.draft = draftFromDocument(std::move(value));
    } catch (const std::exception& cause) {
      errors::PassEnvironmentFailure(cause);
      throw diagnosticError("", "invalid_projection", "", ByteSpan{}, true);
    }
  } catch (const Error& e) {
    throw withoutCoordinates(e);
  }
  value = json::Value();
  try {
    return model::AssessLeavingCleanNonClaims(std::move(decoded.draft), limits);
  } catch (const std::exception& e) {
    errors::PassEnvironmentFailure(e);
    throw withoutCoordinates(modelDiagnostic("", decoded.locations, decoded.identities, e));
  }
}

}  // namespace corvane::requirementsourcecodec
