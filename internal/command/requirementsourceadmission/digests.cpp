// Review digests: per requirement, a digest over everything outside its own
// fields that a reviewer of it depends on (the source identity and non-claims,
// the definitions it names, the scenarios and derivations that cover it). The
// encoding is compact JSON with HTML-safe escaping and is reproduced byte for
// byte wherever digests are compared.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>

#include "internal/command/requirementsourceadmission/internal.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementsourceadmission {

namespace {

// Whether an ASCII byte is written as itself: not a quote, backslash, control
// byte or one of the HTML-sensitive '<', '>' and '&'.
constexpr bool plainASCII(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void appendReviewString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Plain bytes go out a run at a time.
    size_t run = i;
    while (run < s.size() && plainASCII(static_cast<unsigned char>(s[run]))) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case 0x08:
          out += "\\b";
          break;
        case 0x09:
          out += "\\t";
          break;
        case 0x0A:
          out += "\\n";
          break;
        case 0x0C:
          out += "\\f";
          break;
        case 0x0D:
          out += "\\r";
          break;
        default: {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        }
      }
      ++i;
      continue;
    }
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(s, i);
    if (sc.value == 0x2028) {
      out += "\\u2028";
    } else if (sc.value == 0x2029) {
      out += "\\u2029";
    } else if (!sc.valid) {
      out += "\\ufffd";
    } else {
      out.append(s.substr(i, sc.size));
    }
    i += sc.size;
  }
  out += '"';
}

// The review tables below hold these, so they have the tables' linkage.
using DigestTable = std::unordered_map<std::string, std::string, keyedhash::TextHash>;

struct ReviewReference {
  std::string ID;
  std::string Digest;
};

namespace {

// A small writer of the review encoding. Built over a hash, it hands the hash
// its text a piece at a time once a piece is long enough, so an encoding as
// long as a scenario's lists is never held whole; `out` then holds only the
// text not yet handed on.
class Enc {
 public:
  std::string out;
  Enc() = default;
  explicit Enc(digest::SHA256Stream& hash) : hash_(&hash) {}
  Enc& raw(std::string_view s) {
    out += s;
    return spill();
  }
  Enc& key(std::string_view k) {
    const char last = lastByte();
    if (last != '\0' && last != '{' && last != '[') out += ',';
    appendReviewString(out, k);
    out += ':';
    return spill();
  }
  Enc& str(std::string_view s) {
    appendReviewString(out, s);
    return spill();
  }
  // A list of text taken from a model record: null when empty.
  Enc& texts(const std::vector<std::string>& list) {
    if (list.empty()) return raw("null");
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) out += ',';
      appendReviewString(out, list[i]);
      spill();
    }
    out += ']';
    return spill();
  }
  Enc& refs(const std::vector<ReviewReference>& list) {
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) out += ',';
      out += "{\"id\":";
      appendReviewString(out, list[i].ID);
      out += ",\"digest\":";
      appendReviewString(out, list[i].Digest);
      out += '}';
      spill();
    }
    out += ']';
    return spill();
  }
  // Returns the digest reference of the whole encoding written over a hash.
  std::string finishDigest() {
    hash_->Add(out);
    out.clear();
    return hash_->Ref();
  }

 private:
  static constexpr size_t kPieceBytes = size_t{64} << 10;
  // The last byte written, whether still held or handed on ('\0' before any:
  // the encoding escapes every control byte, so it never writes one itself).
  char lastByte() const { return out.empty() ? handedLast_ : out.back(); }
  Enc& spill() {
    if (hash_ != nullptr && out.size() >= kPieceBytes) {
      handedLast_ = out.back();
      hash_->Add(out);
      out.clear();
    }
    return *this;
  }
  digest::SHA256Stream* hash_ = nullptr;
  char handedLast_ = '\0';
};

std::string digestOf(const std::string& encoded) { return digest::SHA256BytesRef(encoded); }

std::vector<ReviewReference> reviewReferences(const std::vector<std::string>& ids, const DigestTable& table) {
  std::vector<ReviewReference> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) {
    auto it = table.find(id);
    if (it == table.end()) errors::Fail("admitted source review dependency does not resolve");
    out.push_back({id, it->second});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  return out;
}

void sortReferences(std::vector<ReviewReference>& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
}

void writeScenarioBody(Enc& e, const model::Scenario& s) {
  e.raw("{").key("ScenarioID").str(s.ScenarioID);
  e.key("RequirementIDs").texts(s.RequirementIDs);
  e.key("Parameters").texts(s.Parameters);
  e.key("Preconditions").texts(s.Preconditions);
  e.key("ActionSequence").texts(s.ActionSequence);
  e.key("ExpectedObservations").texts(s.ExpectedObservations);
  e.key("ForbiddenObservations").texts(s.ForbiddenObservations);
  e.key("Examples").raw("[");
  for (size_t i = 0; i < s.Examples.size(); ++i) {
    if (i) e.raw(",");
    e.raw("{").key("ExampleID").str(s.Examples[i].ExampleID).key("Values").raw("{");
    for (const auto& [k, v] : s.Examples[i].Values) e.key(k).str(v);
    e.raw("}}");
  }
  e.raw("]");
  e.key("VocabularyRefs").texts(s.VocabularyRefs);
  e.key("NonClaimRefs").texts(s.NonClaimRefs);
  e.raw("}");
}

std::string derivationBody(const model::Derivation& d) {
  Enc e;
  e.raw("{").key("DerivationID").str(d.DerivationID).key("SourceKind").str(d.SourceKind);
  e.key("SourceRef").raw("{").key("ObjectFormat").str(d.SourceRef.ObjectFormat);
  e.key("CommitOID").str(d.SourceRef.CommitOID).key("Path").str(d.SourceRef.Path);
  e.key("SHA256").str(d.SourceRef.SHA256).raw("}");
  e.key("Selector").raw("{").key("Start").raw(std::to_string(d.Selector.Start));
  e.key("End").raw(std::to_string(d.Selector.End)).raw("}");
  e.key("RequirementIDs").texts(d.RequirementIDs);
  e.key("NonClaimRefs").texts(d.NonClaimRefs);
  e.raw("}");
  return e.out;
}

}  // namespace

// What every requirement's review digest reads besides its own id and non-claim
// references: the digests of the definitions, the source boundary and, per
// requirement id, the scenarios and derivations that cover it (sorted by id).
struct reviewTables {
  DigestTable definitions;
  std::string boundary;
  std::unordered_map<std::string, std::vector<ReviewReference>, keyedhash::TextHash> scenarios, derivations;
};

namespace {

// Returns the digest of the encoding of the model's resolved source
// non-claims as Enc::texts writes ResolvedSourceNonClaims: its own sorted list
// and the statements of its references merged in byte order, read where the
// model holds them. The encoding goes into the hash a piece at a time, never
// held whole (it is as long as the texts).
std::string boundaryDigest(const model::Model& m) {
  const std::vector<std::string>& own = m.SourceNonClaimsView();
  const std::vector<std::string_view> statements = nonClaimStatements(m);
  if (own.empty() && statements.empty()) return digestOf("null");
  static constexpr size_t kPieceBytes = size_t{64} << 10;
  digest::SHA256Stream hash;
  std::string out = "[";
  bool first = true;
  auto s = statements.begin();
  auto add = [&](std::string_view text) {
    if (!first) out += ',';
    first = false;
    appendReviewString(out, text);
    if (out.size() >= kPieceBytes) {
      hash.Add(out);
      out.clear();
    }
  };
  for (const std::string& text : own) {
    for (; s != statements.end() && *s < text; ++s) add(*s);
    add(text);
  }
  for (; s != statements.end(); ++s) add(*s);
  out += ']';
  hash.Add(out);
  return hash.Ref();
}

std::unique_ptr<reviewTables> buildTables(const model::Model& m) {
  auto t = std::make_unique<reviewTables>();
  for (const auto& d : m.NonClaimDefinitionsView()) {
    Enc e;
    e.raw("{").key("NonClaimID").str(d.NonClaimID).key("Statement").str(d.Statement).raw("}");
    t->definitions[d.NonClaimID] = digestOf(e.out);
  }
  DigestTable vocabulary;
  for (const auto& v : m.VocabularyView()) {
    Enc e;
    e.raw("{").key("TermID").str(v.TermID).key("Kind").str(v.Kind).key("Label").str(v.Label);
    e.key("Definition").str(v.Definition).raw("}");
    vocabulary[v.TermID] = digestOf(e.out);
  }
  t->boundary = boundaryDigest(m);
  for (const auto& s : m.ScenariosView()) {
    // A scenario's lists may be as long as the source: its encoding goes into
    // the hash as it is written.
    digest::SHA256Stream hash;
    Enc e(hash);
    e.raw("{").key("body");
    writeScenarioBody(e, s);
    e.key("namedNonClaims").refs(reviewReferences(s.NonClaimRefs, t->definitions));
    e.key("vocabulary").refs(reviewReferences(s.VocabularyRefs, vocabulary));
    e.raw("}");
    std::string digest = e.finishDigest();
    for (const auto& id : s.RequirementIDs) t->scenarios[id].push_back({s.ScenarioID, digest});
  }
  for (const auto& d : m.DerivationsView()) {
    Enc e;
    e.raw("{").key("body").raw(derivationBody(d));
    e.key("namedNonClaims").refs(reviewReferences(d.NonClaimRefs, t->definitions));
    e.raw("}");
    std::string digest = digestOf(e.out);
    for (const auto& id : d.RequirementIDs) t->derivations[id].push_back({d.DerivationID, digest});
  }
  for (auto& [id, list] : t->scenarios) sortReferences(list);
  for (auto& [id, list] : t->derivations) sortReferences(list);
  return t;
}

// A requirement's digest reads only its id and its non-claim references, which
// the model lends: no requirement is built here.
std::string requirementDigest(const model::Model& m, const reviewTables& t, int64_t index) {
  const std::string& id = m.RequirementIDAt(index);
  // Most requirements have no scenario or derivation: look up, never insert.
  static const std::vector<ReviewReference> none;
  auto covering = [&](const std::unordered_map<std::string, std::vector<ReviewReference>, keyedhash::TextHash>& table)
      -> const std::vector<ReviewReference>& {
    auto it = table.find(id);
    return it == table.end() ? none : it->second;
  };
  Enc e;
  e.raw("{").key("sourceId").str(m.SourceID()).key("requirementId").str(id);
  e.key("sourceBoundary").str(t.boundary);
  e.key("namedNonClaims").refs(reviewReferences(m.NonClaimRefsAt(index), t.definitions));
  e.key("scenarios").refs(covering(t.scenarios)).key("derivations").refs(covering(t.derivations));
  e.raw("}");
  return digestOf(e.out);
}

}  // namespace

ReviewDigests::ReviewDigests() = default;
ReviewDigests::~ReviewDigests() = default;

const reviewTables& ReviewDigests::tables(const model::Model& m) const {
  tablesOnce_.Call([&] { tables_ = buildTables(m); });
  return *tables_;
}

std::string ReviewDigests::At(const model::Model& m, int64_t index) const {
  if (allReady_.load(std::memory_order_acquire)) return all_.at(static_cast<size_t>(index));
  return requirementDigest(m, tables(m), index);
}

const std::vector<std::string>& ReviewDigests::All(const model::Model& m) const {
  allOnce_.Call([&] {
    const reviewTables& t = tables(m);
    all_.reserve(static_cast<size_t>(m.RequirementCount()));
    for (int64_t i = 0; i < m.RequirementCount(); ++i) all_.push_back(requirementDigest(m, t, i));
    allReady_.store(true, std::memory_order_release);
  });
  return all_;
}

}  // namespace corvane::requirementsourceadmission
