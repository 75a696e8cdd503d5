// Package-private declarations of requirementsourcecodec, shared by its .cpp files
// and its tests. Nothing outside the package includes this header.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcecodec/requirementsourcecodec.h"

namespace corvane::requirementsourcecodec {

// --- located errors ---------------------------------------------------------

struct RawLocation {
  std::optional<ByteSpan> key;
  ByteSpan value;
};
using Locations = std::unordered_map<std::string, RawLocation, keyedhash::TextHash>;

Error diagnosticError(std::string_view source, std::string code, std::string path, ByteSpan span, bool validUTF8);
Error syntaxError(std::string_view source, int64_t offset);
std::map<int64_t, Position> positionsAt(std::string_view source, std::vector<int64_t> offsets);
std::string joinPointer(std::string_view parent, std::string_view token);
Error withoutCoordinates(const Error& e);
[[noreturn]] void failByteOnly(std::string code);

// A JSON pointer kept as a chain of tokens on the stack and spelled out only
// when a diagnostic needs it.
struct PathNode {
  const PathNode* parent = nullptr;  // null for the whole document
  std::string_view token;
  size_t index = 0;
  bool isIndex = false;
  PathNode child(std::string_view key) const { return PathNode{this, key, 0, false}; }
  PathNode element(size_t i) const { return PathNode{this, {}, i, true}; }
  std::string str() const {
    if (parent == nullptr) return "";
    if (isIndex) return joinPointer(parent->str(), std::to_string(index));
    return joinPointer(parent->str(), token);
  }
};

// --- shapes -----------------------------------------------------------------

enum ShapeKind : uint8_t {
  shapeObject = 1,
  shapeArray = 2,
  shapeString = 3,
  shapeInteger = 4,
  shapeBoolean = 5,
  shapeDecimalInteger = 6,
};

struct ShapeNode;
struct ShapeField {
  const ShapeNode* shape = nullptr;
  bool required = false;
};

struct ShapeNode {
  ShapeKind kind = shapeString;
  std::map<std::string, ShapeField, std::less<>> fields;
  const ShapeNode* dynamic = nullptr;
  const ShapeNode* element = nullptr;
  bool nullable = false;
  int64_t maxItems = 0;
  std::string limitOwner;
  std::string exactString;
  std::optional<int64_t> exactInt;
  size_t requiredFields = 0;  // the number of required fields
};

// A tree of shape nodes that owns them; never changed after it is built.
struct ShapeTree {
  std::deque<ShapeNode> nodes;
  const ShapeNode* root = nullptr;
};

std::unique_ptr<ShapeTree> documentShape(const model::Limits& limits);

// Returns the child node and pointer token for `key` under `shape`: the free-key
// entry ("<entry>"), the exact field, the field equal under simple case folding
// (its declared name), or "<unknown>" with no node. The token views the
// shape's own key, or static text.
std::pair<const ShapeNode*, std::string_view> safeObjectChild(const ShapeNode* shape, std::string_view key);
bool equalFold(std::string_view a, std::string_view b);

// Finds the fields of one record whose keys are looked up in ascending byte
// order (as a json::Object holds them), walking the shape's own sorted fields
// alongside: each look-up answers what `fields.find(key)` answers, without
// searching the fields again from the top.
class orderedFieldCursor {
 public:
  using iterator = std::map<std::string, ShapeField, std::less<>>::const_iterator;
  explicit orderedFieldCursor(const ShapeNode& shape) : next_(shape.fields.begin()), end_(shape.fields.end()) {}
  // Returns the field named `key`, or end(); `key` must follow the key before.
  iterator find(std::string_view key) {
    while (next_ != end_ && std::string_view(next_->first) < key) ++next_;
    return next_ != end_ && next_->first == key ? next_ : end_;
  }
  iterator end() const { return end_; }

 private:
  iterator next_;
  iterator end_;
};

void validateShape(const json::Value& value, const ShapeNode* expected, const PathNode& path,
                   const Locations& locations, std::string_view source);
bool parseCanonicalInt64(std::string_view text, int64_t* out);

// --- indexer ----------------------------------------------------------------

struct IndexedValue {
  json::Value value;
  Locations locations;
};
// With `locate` clear no location index is built; keys are then checked in
// ascending byte order, which is their order in any compact encoding.
IndexedValue indexJSON(std::string_view source, const Limits& limits, const ShapeNode* expected, bool locate = true);
void preflightTokenLimit(std::string_view source, int64_t limit);

// --- canonical writer -------------------------------------------------------

// An ordered document node: records keep declaration order, maps are sorted.
// Its texts and keys are views into the model it is built from (or into static
// text), which must outlive it; a DecimalText node is the text of `i`.
//
// Two kinds of list stand for the model's own lists without a node for each
// element: Texts views a list of texts in the model, and Records makes its
// `count` records one at a time, by `record(index)`, as the writer reaches
// them. So writing a document holds the nodes of one record of each nesting
// level, not a tree of the whole document. Likewise TextMap views an
// example's values in the model as a record of text members, in their order
// (the byte order of their names).
struct WNode {
  enum Kind { Null, Bool, Int, Text, DecimalText, List, Record, Texts, Records, TextMap } kind = Null;
  bool b = false;
  int64_t i = 0;
  std::string_view text;
  std::vector<WNode> items;
  std::vector<std::pair<std::string_view, WNode>> members;
  const std::vector<std::string>* texts = nullptr;  // Texts: the viewed list
  const model::ExampleValues* map = nullptr;        // TextMap: the viewed values
  size_t count = 0;                                 // Records: how many
  std::function<WNode(size_t)> record;              // Records: the record at an index
};

// With a sink, the writer hands its buffer on between the records of a list
// once it holds a piece's worth (the buffer is then only the bytes not yet
// handed on); without one, the buffer is the whole text.
class CanonicalWriter {
 public:
  explicit CanonicalWriter(int64_t maxBytes, const std::function<void(std::string_view)>* sink = nullptr)
      : maxBytes_(maxBytes), sink_(sink) {}
  bool failed() const { return !err_.empty(); }
  const std::string& err() const { return err_; }
  void setError(std::string code) {
    if (err_.empty()) err_ = std::move(code);
  }
  std::string& buffer() { return buffer_; }
  // The bytes written so far, handed on or not.
  int64_t size() const { return handedOn_ + static_cast<int64_t>(buffer_.size()); }
  int64_t remaining() const { return maxBytes_ <= 0 ? INT64_MAX : maxBytes_ - size(); }
  // Hands the buffer to the sink: at once with `all`, else once it holds a
  // piece's worth. Without a sink it does nothing.
  void handOn(bool all);
  void writeString(std::string_view s);
  void writeByte(char c);
  void writeJSONString(std::string_view s);
  void writeCompact(const WNode& n);
  void writeHybrid(const WNode& n, int depth, bool forceLines, bool indent);

 private:
  void writeIndent(int depth);
  std::string buffer_;
  std::string err_;
  int64_t maxBytes_;
  const std::function<void(std::string_view)>* sink_;
  int64_t handedOn_ = 0;
};

// The number of bytes writeJSONString writes for `s`, or -1 when it refuses
// `s` as holding an invalid scalar.
int64_t jsonStringSize(std::string_view s);

WNode documentFromModel(const model::Model& m);
// Admits the document of `m` again under `limits` and requires `m` back;
// throws the byte-only "invalid_model_projection" or "invalid_model".
void readmitModel(const model::Model& m, const model::Limits& limits);

// --- wire conversion --------------------------------------------------------

// The identities of the document's lists in document order, kept to place a
// model error after the document tree is gone.
struct WireIdentities {
  struct Fields {
    uint16_t stated = 0;  // bit i: metadata field kMetadataNames[i] is stated
  };
  std::vector<std::string> profiles;
  std::vector<Fields> profileFields;
  std::vector<std::string> scenarios, vocabulary, derivations, definitions;
  struct GroupIDs {
    std::string profileID;
    std::vector<std::string> members;
    std::vector<Fields> memberFields;
  };
  std::vector<GroupIDs> groups;
};

model::Draft draftFromDocument(json::Value&& document);
// The same draft read out of a tree that stays with the caller.
model::Draft draftFromValue(const json::Value& document);
WireIdentities identitiesOf(const json::Value& document);

struct DiagnosticPath {
  std::string lookup;
  std::string reported;
};
DiagnosticPath resolveModelPath(const WireIdentities& document, std::string_view modelPath);
RawLocation closestLocation(const Locations& locations, std::string pointer);

// --- decoding ---------------------------------------------------------------

struct DecodedSource {
  WireIdentities identities;
  model::Draft draft;
  Locations locations;
};
DecodedSource decodeSource(std::string_view source, const Limits& codec, const model::Limits& limits,
                           bool locate = true);
std::string encodeValue(const json::Value& value, const Limits& codec, const model::Limits& limits);

// The size and token count of the bytes encodeValue gives, taken without
// writing them; throws as encodeValue does.
struct ValueMeasure {
  int64_t bytes = 0;
  int64_t tokens = 0;
};
ValueMeasure measureValue(const json::Value& value, const Limits& codec, const ShapeNode* root);
// Throws as encodeValue followed by the token preflight of its bytes would,
// without coordinates.
void checkValueBounds(const json::Value& value, const Limits& codec, const ShapeNode* root);

}  // namespace corvane::requirementsourcecodec
