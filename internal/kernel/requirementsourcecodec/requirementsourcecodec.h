// Reading and writing requirement source documents ("requirements.v2.json").
//
// The codec admits a decoded JSON value as a requirement source: it re-encodes
// the value compactly within its bounds, reads those bytes with its own bounded
// indexer, checks the closed document shape, converts the result into a model
// draft and assesses it with the model. Every failure is one `Error` carrying a
// located `Diagnostic` (a stable code and a JSON pointer into the document).
// It also writes a model back as the canonical bytes of a document.
//
//   try {
//     auto assessment = requirementsourcecodec::AssessValue(document);
//     auto [model, ok] = assessment.Model();
//     std::string bytes = requirementsourcecodec::Format(model);
//   } catch (const requirementsourcecodec::Error& e) {
//     // e.message() == "invalid_claim_level: /groups/0/members/0/fields/claimLevel"
//   }
//
// All functions are pure and keep no state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/requirementsourcemodel/requirementsourcemodel.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementsourcecodec {

namespace model = ::corvane::requirementsourcemodel;

// The document's schema version.
inline constexpr int64_t SchemaVersion = 2;
// The document's kind.
inline constexpr const char* DocumentKind = "tessal.requirement-source";

// The codec's own bounds, derived from and checked against the model limits.
struct Limits {
  int64_t MaxRawBytes = 0;     // largest source text, and the encoder's byte budget
  int64_t MaxTokens = 0;       // JSON tokens allowed by the token preflight
  int64_t MaxNesting = 0;      // nesting bound; the root value is depth 1
  int64_t MaxOutputBytes = 0;  // largest canonical output
  bool operator==(const Limits&) const = default;
};

// Returns the codec limits implied by the model's default limits
// (150605824 bytes, 11863040 tokens, nesting 64).
Limits DefaultLimits();

// Returns the canonical byte bound of `limits`; throws "model limits must be
// positive" or "canonical byte bound overflows".
int64_t MaxCanonicalBytes(const model::Limits& limits);

// Returns the token bound of `limits`; throws "model limits must be positive"
// or "token bound overflows".
int64_t MaxLexicalTokens(const model::Limits& limits);

// Returns normally when `codec` covers the bounds that `limits` imply; throws
// a plain error ("invalid model limits", "codec byte limits do not cover the
// paired model", "codec structural limits do not cover the paired model").
void ValidateLimits(const Limits& codec, const model::Limits& limits);

// A half-open byte range of the source.
struct ByteSpan {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const ByteSpan&) const = default;
};

// A place in the source: line and column, both from 1, the column counted in
// Unicode scalars.
struct Position {
  int64_t Line = 0;
  int64_t ScalarColumn = 0;
  bool operator==(const Position&) const = default;
};

// One located codec failure. CoordinateState is "scalar" (Start and End set),
// "byte_only" (span only) or "unavailable" (the bytes were never the caller's).
struct Diagnostic {
  std::string Code;
  std::string Path;  // RFC 6901 pointer into the document; empty for the whole
  ByteSpan Span;
  std::string CoordinateState;
  std::optional<Position> Start;
  std::optional<Position> End;
  bool operator==(const Diagnostic&) const = default;
};

// The codec's error. Its message is the code alone when the path is empty,
// else "<code>: <path>".
class Error : public errors::Error {
 public:
  explicit Error(requirementsourcecodec::Diagnostic diagnostic);
  // Returns a copy of the diagnostic.
  requirementsourcecodec::Diagnostic Diagnostic() const { return diagnostic_; }

 private:
  requirementsourcecodec::Diagnostic diagnostic_;
};

// Admits a decoded JSON value as a requirement source with the default limits.
// Returns an admitted assessment (with its policy violations, if any); throws
// an Error whose coordinates are "unavailable", or a plain limits error.
model::Assessment AssessValue(const json::Value& value);

// Returns AssessValue's result for a value the caller gives up: its texts are
// moved into the draft, and it is released before the draft is assessed, so
// the document and the model are never held at once. A clean source's summary
// holds no non-claims (model::AssessLeavingCleanNonClaims): its model has them.
model::Assessment AssessOwnedValue(json::Value&& value);

// Returns AssessValue's result, except that a clean source's summary holds no
// non-claims (model::AssessLeavingCleanNonClaims): its model has them.
model::Assessment AssessValueLeavingCleanNonClaims(const json::Value& value);

// Returns AssessValue's result for caller limits, which are checked first.
model::Assessment AssessValueWithLimits(const json::Value& value, const Limits& codec, const model::Limits& limits);

// Returns the canonical document bytes of `model` (final line feed included),
// after proving that they read back to the same model; throws Error.
std::string Format(const model::Model& model);

// Writes Format's bytes to `write` in pieces as they are made, for a reader
// that never needs them whole (a digest); throws as Format does, possibly
// after some pieces.
void FormatTo(const model::Model& model, const std::function<void(std::string_view)>& write);

// Returns Format's result for caller limits, which are checked first.
std::string FormatWithLimits(const model::Model& model, const Limits& codec, const model::Limits& limits);

// Returns the canonical document of `model` as a JSON value (numbers as number
// text); throws Error.
json::Value Value(const model::Model& model);

// Returns the document Value gives, projected straight from `model` without
// writing and reading back its bytes: for presenting a model that was just
// admitted, whose read-back proof is not the caller's concern. Never fails.
json::Value DocumentValue(const model::Model& model);

// Returns DocumentValue(model) whose lists of texts refer to the model's own
// texts instead of copying them (json::Value::Shared): for reading the
// document (checking, writing, hashing) while `model` lives and is unchanged.
json::Value DocumentValueReferring(const model::Model& model);

// Returns DocumentValueReferring(model) except that every example's values are
// an empty object: for a writer that emits each example's values from the
// model's scenarios in place.
json::Value DocumentValueReferringWithoutExampleValues(const model::Model& model);

// Writes the text WritePrettyAt writes of DocumentValue(model) at `depth`,
// straight from the model: no value of the document, nor of any of its texts,
// is built. `write` gets the text in pieces as it is made.
void WriteDocumentPrettyAt(const model::Model& model, int depth, const std::function<void(std::string_view)>& write);

// Emits DocumentValue(model) to `e` where its next value belongs, as
// e.Value(DocumentValue(model)) would, straight from the model: no value of
// the document, nor of any of its texts, is built.
void EmitDocument(stablejson::TextEmitter& e, const model::Model& model);

// Returns the document shape for `limits` as a shared JSON shape, for commands
// that embed a requirement source in their own documents; throws the model's
// ValidationError for invalid limits.
jsonshape::Shape InputShape(const model::Limits& limits);

}  // namespace corvane::requirementsourcecodec
