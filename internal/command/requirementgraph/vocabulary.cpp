// The graph's fixed tables, derived ids, budget and shared admitters.
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <span>

#include "internal/command/requirementgraph/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementgraph {

const std::vector<std::string>& NonClaims() {
  static const std::vector<std::string> sentences = {
      "Traceability graph is a derived projection and does not infer code topology, native execution coverage, "
      "proof freshness, merge, release, or rollout readiness.",
      "Specification, proof, code traceability, and native execution remain distinct evidence planes.",
  };
  return sentences;
}

int codeAbstractionLevel(std::string_view kind) {
  for (size_t i = 0; i < std::size(codeLevels); ++i) {
    if (codeLevels[i] == kind) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> textVector(std::span<const std::string_view> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

json::Value word(std::string_view text) {
  static const auto* const words = [] {
    std::vector<std::string_view> all = {kindScenario, kindExecutionEvidence, coordinateUnit};
    const std::span<const std::string_view> lists[] = {evidencePlanes,    edgeKinds,        codeLevels,
                                                       currentnessStates, traceAuthorities, executionAuthorities,
                                                       executionStates,   specNodeKinds,    rangeVerifications};
    for (std::span<const std::string_view> list : lists) all.insert(all.end(), list.begin(), list.end());
    return new json::Vocabulary(all);
  }();
  return words->Word(text);
}

namespace {

// Appends `text` as a JSON string when the canonical writer keeps all its bytes
// as they are; returns false (and may have appended part of it) otherwise.
template <typename Out>
bool appendPlainString(Out& out, std::string_view text) {
  if (stablejson::PlainRunEnd(text, 0) != text.size()) return false;
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return true;
}

// A list member of an identity given as views, written where the identity
// holds an empty list under `key`.
struct listMember {
  std::string_view key;
  std::span<const std::string_view> items;
};

// Appends the pretty canonical text of a non-empty list of plain texts at the
// identity's first nesting; returns false for any other list.
template <typename Out, typename Items, typename Text>
bool appendPlainList(Out& out, const Items& items, Text text) {
  if (items.empty()) return false;
  out.append("[\n");
  bool firstItem = true;
  for (const auto& item : items) {
    if (!firstItem) out.append(",\n");
    firstItem = false;
    out.append("    ");
    const std::optional<std::string_view> t = text(item);
    if (!t || !appendPlainString(out, *t)) return false;
  }
  out.append("\n  ]");
  return true;
}

// Writes the pretty canonical text of an identity object whose members are all
// plain text or lists of plain text, the only identities the graph derives
// ids from; returns false for anything else, which the canonical writer takes.
template <typename Out>
bool plainPrettyIdentity(const json::Value& identity, Out& out, const listMember* given = nullptr) {
  if (!identity.IsObject() || identity.AsObject().empty()) return false;
  out.append("{\n");
  bool first = true;
  for (const auto& [key, value] : identity.AsObject()) {
    if (!first) out.append(",\n");
    first = false;
    out.append("  ");
    if (!appendPlainString(out, key)) return false;
    out.append(": ");
    if (given != nullptr && key == given->key) {
      if (!appendPlainList(out, given->items, [](std::string_view t) { return std::optional<std::string_view>(t); }))
        return false;
    } else if (value.IsString()) {
      if (!appendPlainString(out, value.AsString())) return false;
    } else if (value.IsList()) {
      if (!appendPlainList(out, value.AsList(), [](const json::Value& item) {
            return item.IsString() ? std::optional<std::string_view>(item.AsString()) : std::nullopt;
          }))
        return false;
    } else {
      return false;
    }
  }
  out.append("\n}\n");
  return true;
}

// Text appended in pieces and hashed as it grows, for an identity whose list
// may hold millions of items: only the last piece is held.
class hashedText {
 public:
  void push_back(char c) {
    buffer_.push_back(c);
    flushFull();
  }
  void append(std::string_view text) {
    buffer_.append(text);
    flushFull();
  }
  std::string Ref() {
    hash_.Add(buffer_);
    buffer_ = std::string();
    return hash_.Ref();
  }

 private:
  void flushFull() {
    if (buffer_.size() < kPiece) return;
    hash_.Add(buffer_);
    buffer_.clear();
  }
  static constexpr size_t kPiece = size_t{64} << 10;
  std::string buffer_;
  digest::SHA256Stream hash_;
};

std::string graphID(std::string_view idClass, std::string_view ref) {
  std::string id;
  id.reserve(idClass.size() + 65);
  id.append(idClass).append(":").append(ref.substr(std::string_view("sha256:").size()));
  return id;
}

}  // namespace

std::string semanticGraphID(std::string_view idClass, const json::Value& identity) {
  // Every node and edge id of a graph hashes a small identity: writing its few
  // plain members here and hashing them at once takes a tenth of the time of a
  // pass of the general writer, which sets up a buffer and checks every value
  // first (a fifth of the whole process on 4,000 requirements and 2,000 files).
  std::string text;
  text.reserve(256);
  const std::string ref =
      plainPrettyIdentity(identity, text) ? digest::SHA256BytesRef(text) : digest::StableJSONSHA256Ref(identity);
  return graphID(idClass, ref);
}

std::string semanticGraphID(std::string_view idClass, json::Value identity, std::string_view listKey,
                            std::span<const std::string_view> list) {
  {
    hashedText text;
    const listMember given{listKey, list};
    if (plainPrettyIdentity(identity, text, &given)) return graphID(idClass, text.Ref());
  }
  // The canonical writer takes the identity with its list made.
  json::List items;
  items.reserve(list.size());
  for (std::string_view item : list) items.emplace_back(item);
  identity.AsObject()[listKey] = json::Value(std::move(items));
  return graphID(idClass, digest::StableJSONSHA256Ref(identity));
}

edgeDigest derivedDigest(std::string_view id) {
  auto nibble = [](char c) { return static_cast<unsigned char>(c <= '9' ? c - '0' : c - 'a' + 10); };
  const std::string_view digits = id.substr(id.size() - 64);
  edgeDigest digest;
  for (size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<unsigned char>(nibble(digits[2 * i]) << 4 | nibble(digits[2 * i + 1]));
  }
  return digest;
}

bool isDerivedGraphID(std::string_view id) {
  static constexpr std::string_view classes[] = {classProof,           classProofEdge,      classSpecEdge,
                                                 classDeclarationEdge, classCodeParentEdge, classCodeEdge,
                                                 classExecutionEdge};
  const size_t colon = id.find(':');
  if (colon == std::string_view::npos) return false;
  if (std::find(std::begin(classes), std::end(classes), id.substr(0, colon)) == std::end(classes)) return false;
  std::string_view digits = id.substr(colon + 1);
  return digits.size() == 64 && std::all_of(digits.begin(), digits.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<std::string> admittedRuleIDArray(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> ids;
  ids.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) ids.push_back(admit::RuleID(item, context));
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) errors::Fail("%s must be unique", {context});
  return ids;
}

int64_t nonNegativeInteger(const json::Value& raw, std::string_view context) {
  if (raw.IsInteger() && raw.AsInteger() >= 0) return raw.AsInteger();
  if (raw.IsNumber()) {
    std::string_view text = raw.AsNumber();
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    uint64_t value = 0;
    const bool allDigits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (allDigits) {
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      const bool fits = ec == std::errc() && end == digits.data() + digits.size() &&
                        value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
      if (fits && (!negative || value == 0)) return static_cast<int64_t>(value);
    }
  }
  errors::Fail("%s must be a non-negative integer", {context});
}

void graphBudget::reserveOutput(int64_t nodes, int64_t edges) {
  if (nodes < 0 || edges < 0 || nodes > maxGraphNodes - nodes_ || edges > maxGraphEdges - edges_) {
    errors::Fail("requirement traceability graph exceeds node or edge limit");
  }
  nodes_ += nodes;
  edges_ += edges;
}

void graphBudget::reserveCodeSourceBytes(int64_t bytes) {
  if (bytes < 0 || bytes > maxCodeSourceBytes - codeSourceBytes_) {
    errors::Fail("requirement traceability graph code sources exceed byte limit");
  }
  codeSourceBytes_ += bytes;
}

}  // namespace corvane::requirementgraph
