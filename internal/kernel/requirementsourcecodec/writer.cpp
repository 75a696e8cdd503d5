// The canonical source writer: a model written back as the bytes of a
// requirement source document, in the codec's own layout (the root one key per
// line, lists of records one record per line with the comma leading, and every
// other value compact), after proving that the bytes read back to the model.

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "internal/kernel/hexdigits/hexdigits.h"
#include "internal/kernel/requirementsourcecodec/internal.h"
#include "internal/kernel/stablejson/stablejson.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementsourcecodec {

namespace {

// The document is built by one walk of the model for two kinds of tree: the
// ordered nodes the canonical writer lays out, and the JSON value a caller
// presents. A builder gives the walk its leaves and containers.
struct WNodeBuilder {
  using Node = WNode;
  static WNode null() { return WNode{}; }
  static WNode text(std::string_view s) {
    WNode n;
    n.kind = WNode::Text;
    n.text = s;
    return n;
  }
  static WNode decimalText(int64_t i) {
    WNode n;
    n.kind = WNode::DecimalText;
    n.i = i;
    return n;
  }
  static WNode boolean(bool b) {
    WNode n;
    n.kind = WNode::Bool;
    n.b = b;
    return n;
  }
  static WNode integer(int64_t i) {
    WNode n;
    n.kind = WNode::Int;
    n.i = i;
    return n;
  }
  static WNode texts(const std::vector<std::string>& list) {
    WNode n;
    n.kind = WNode::Texts;
    n.texts = &list;
    return n;
  }
  static WNode textMap(const model::ExampleValues& map) {
    WNode n;
    n.kind = WNode::TextMap;
    n.map = &map;
    return n;
  }
  template <typename Make>
  static WNode records(size_t count, Make make) {
    WNode n;
    n.kind = WNode::Records;
    n.count = count;
    n.record = std::move(make);
    return n;
  }
  // A record keeps its members in the order they are added.
  struct Record {
    WNode node;
    Record() { node.kind = WNode::Record; }
    Record& add(std::string_view key, WNode value) {
      node.members.emplace_back(key, std::move(value));
      return *this;
    }
    WNode done() { return std::move(node); }
  };
};

struct ValueBuilder {
  using Node = json::Value;
  static json::Value null() { return json::Value(); }
  static json::Value text(std::string_view s) { return json::Value(s); }
  static json::Value decimalText(int64_t i) { return json::Value(std::to_string(i)); }
  static json::Value boolean(bool b) { return json::Value(b); }
  static json::Value integer(int64_t i) { return json::Value::Number(std::to_string(i)); }
  static json::Value texts(const std::vector<std::string>& list) {
    json::List items;
    items.reserve(list.size());
    for (const std::string& s : list) items.push_back(json::Value(s));
    return json::Value(std::move(items));
  }
  // The values are in byte order of their names, the object's: each member
  // is put at the end of an object of the values' size.
  static json::Value textMap(const model::ExampleValues& map) {
    json::Object values;
    values.reserve(map.size());
    for (const auto& [k, v] : map) values.emplace_hint(values.end(), json::Object::value_type(k, text(v)));
    return json::Value(std::move(values));
  }
  template <typename Make>
  static json::Value records(size_t count, Make make) {
    json::List items;
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) items.push_back(make(i));
    return json::Value(std::move(items));
  }
  // The members are sorted once when the record is done. A record of the
  // document has at most twelve members, kept in place (an example's values
  // are a map, made by textMap); more would spill into a list of their own.
  struct Record {
    static constexpr size_t kInPlace = 12;
    std::array<json::Object::value_type, kInPlace> inPlace;
    size_t count = 0;
    std::vector<json::Object::value_type> spilled;
    Record& add(std::string_view key, json::Value value) {
      if (count < kInPlace) {
        inPlace[count++] = {std::string(key), std::move(value)};
      } else {
        spilled.emplace_back(std::string(key), std::move(value));
      }
      return *this;
    }
    json::Value done() {
      if (!spilled.empty()) {
        spilled.insert(spilled.begin(), std::make_move_iterator(inPlace.begin()),
                       std::make_move_iterator(inPlace.end()));
        return json::Value(json::Object::FromMembers(std::move(spilled)));
      }
      // The keys of a record are distinct; an insertion sort orders a dozen
      // without the buffer a stable sort takes.
      for (size_t i = 1; i < count; ++i)
        for (size_t j = i; j > 0 && inPlace[j].first < inPlace[j - 1].first; --j) std::swap(inPlace[j], inPlace[j - 1]);
      return json::Value(json::Object::FromMembers(inPlace.data(), inPlace.data() + count));
    }
  };
};

// The value builder whose lists of texts refer to the model's texts: a list of
// millions of short texts costs a sixteen-byte value each instead of a copy.
struct ReferringValueBuilder : ValueBuilder {
  static json::Value texts(const std::vector<std::string>& list) {
    json::List items;
    items.reserve(list.size());
    for (const std::string& s : list) items.push_back(json::Value::Shared(s));
    return json::Value(std::move(items));
  }
  // An example's values refer to the model's texts too; the names are the
  // object's own keys.
  static json::Value textMap(const model::ExampleValues& map) {
    json::Object values;
    values.reserve(map.size());
    for (const auto& [k, v] : map)
      values.emplace_hint(values.end(), json::Object::value_type(k, json::Value::Shared(v)));
    return json::Value(std::move(values));
  }
};

// A value builder whose examples' values are left empty, for a writer that
// emits them from the model in place: an object member costs a copy of its
// name, and an example may give a value to thousands of parameters.
template <typename B>
struct WithoutExampleValues : B {
  static json::Value textMap(const model::ExampleValues&) { return json::Value(json::Object{}); }
};

template <typename B>
typename B::Node texts(const std::vector<std::string>& list) {
  return B::texts(list);
}

template <typename B>
typename B::Node wireDeferral(const model::Deferral& d) {
  return typename B::Record()
      .add("ownerId", B::text(d.OwnerID))
      .add("riskAcceptedBy", B::text(d.RiskAcceptedBy))
      .add("reviewCondition", B::text(d.ReviewCondition))
      .add("expiryRef", B::text(d.ExpiryRef))
      .add("mergePolicy", B::text(d.MergePolicy))
      .add("evidenceRefs", texts<B>(d.EvidenceRefs))
      .done();
}

template <typename B>
typename B::Node wireMetadata(const model::MetadataFields& f) {
  typename B::Record r;
  if (f.NonClaims.Present) r.add("nonClaims", texts<B>(f.NonClaims.Value));
  if (f.ExternalNonClaimRefs.Present) r.add("externalNonClaimRefs", texts<B>(f.ExternalNonClaimRefs.Value));
  if (f.ProofBindingRefs.Present) r.add("proofBindingRefs", texts<B>(f.ProofBindingRefs.Value));
  if (f.OwnerID.Present) r.add("ownerId", B::text(f.OwnerID.Value));
  if (f.ClaimLevel.Present) r.add("claimLevel", B::text(f.ClaimLevel.Value));
  if (f.RiskClass.Present) r.add("riskClass", B::text(f.RiskClass.Value));
  if (f.NonClaimRefs.Present) r.add("nonClaimRefs", texts<B>(f.NonClaimRefs.Value));
  if (f.Lifecycle.Present) {
    typename B::Record l;
    l.add("state", B::text(f.Lifecycle.Value.State));
    if (!f.Lifecycle.Value.ReplacementRequirementIDs.empty())
      l.add("replacementRequirementIds", texts<B>(f.Lifecycle.Value.ReplacementRequirementIDs));
    if (!f.Lifecycle.Value.EvidenceRefs.empty()) l.add("evidenceRefs", texts<B>(f.Lifecycle.Value.EvidenceRefs));
    r.add("lifecycle", l.done());
  }
  if (f.Deferral.Present) r.add("deferral", f.Deferral.Value ? wireDeferral<B>(*f.Deferral.Value) : B::null());
  if (f.UpdatePolicy.Present) {
    typename B::Record u;
    u.add("reviewOwnerId", B::text(f.UpdatePolicy.Value.ReviewOwnerID));
    if (f.UpdatePolicy.Value.RequiresImpactDeclaration) u.add("requiresImpactDeclaration", B::boolean(true));
    if (f.UpdatePolicy.Value.RequiresProofBindingReview) u.add("requiresProofBindingReview", B::boolean(true));
    r.add("updatePolicy", u.done());
  }
  return r.done();
}

template <typename B>
typename B::Node buildDocument(const model::Model& m) {
  // The model's own lists are walked in place: its derived projections (flat
  // requirements, origins, reference edges) are never needed for the document.
  using Node = typename B::Node;
  using Record = typename B::Record;
  static const model::MetadataFields noFields;
  const std::vector<model::NonClaimDefinition>& definitions = m.NonClaimDefinitionsView();
  const std::vector<model::VocabularyTerm>& vocabulary = m.VocabularyView();
  const std::vector<model::Derivation>& derivations = m.DerivationsView();
  const std::vector<model::Profile>& profiles = m.ProfilesView();
  const std::vector<model::Scenario>& scenarios = m.ScenariosView();
  Record doc;
  doc.add("schemaVersion", B::integer(SchemaVersion));
  doc.add("kind", B::text(DocumentKind));
  doc.add("sourceId", B::text(m.SourceID()));
  doc.add("specPackagePath", B::text(m.SpecPackagePath()));
  doc.add("sourceNonClaims", texts<B>(m.SourceNonClaimsView()));
  if (!m.SourceNonClaimRefsView().empty()) doc.add("sourceNonClaimRefs", texts<B>(m.SourceNonClaimRefsView()));
  // Each list of records is given as its count and the record at an index,
  // which the builder makes at once (a value) or as it is written (the nodes).
  if (!definitions.empty())
    doc.add("nonClaimDefinitions", B::records(definitions.size(), [list = &definitions](size_t i) {
              const model::NonClaimDefinition& d = (*list)[i];
              return Record().add("nonClaimId", B::text(d.NonClaimID)).add("statement", B::text(d.Statement)).done();
            }));
  if (!vocabulary.empty())
    doc.add("vocabulary", B::records(vocabulary.size(), [list = &vocabulary](size_t i) {
              const model::VocabularyTerm& t = (*list)[i];
              return Record()
                  .add("termId", B::text(t.TermID))
                  .add("kind", B::text(t.Kind))
                  .add("label", B::text(t.Label))
                  .add("definition", B::text(t.Definition))
                  .done();
            }));
  if (!derivations.empty())
    doc.add("derivations", B::records(derivations.size(), [list = &derivations](size_t i) {
              const model::Derivation& d = (*list)[i];
              return Record()
                  .add("derivationId", B::text(d.DerivationID))
                  .add("sourceKind", B::text(d.SourceKind))
                  .add("sourceRef", Record()
                                        .add("objectFormat", B::text(d.SourceRef.ObjectFormat))
                                        .add("commitOid", B::text(d.SourceRef.CommitOID))
                                        .add("path", B::text(d.SourceRef.Path))
                                        .add("sha256", B::text(d.SourceRef.SHA256))
                                        .done())
                  .add("selector", Record()
                                       .add("start", B::decimalText(d.Selector.Start))
                                       .add("end", B::decimalText(d.Selector.End))
                                       .done())
                  .add("requirementIds", texts<B>(d.RequirementIDs))
                  .add("nonClaimRefs", texts<B>(d.NonClaimRefs))
                  .done();
            }));
  if (!profiles.empty())
    doc.add("profiles", B::records(profiles.size(), [list = &profiles](size_t i) {
              const model::Profile& p = (*list)[i];
              return Record().add("profileId", B::text(p.ProfileID)).add("fields", wireMetadata<B>(p.Fields)).done();
            }));
  doc.add("groups", B::records(m.GroupsView().size(), [list = &m.GroupsView()](size_t i) {
            const model::detail::StoredGroup& g = (*list)[i];
            Node members = B::records(g.Members.size(), [group = &g](size_t j) {
              const model::detail::StoredMember& mem = group->Members[j];
              return Record()
                  .add("requirementId", B::text(mem.RequirementID))
                  .add("statementCompletion", B::text(mem.StatementCompletion))
                  .add("fields", wireMetadata<B>(*(mem.Fields ? &*mem.Fields : &noFields)))
                  .done();
            });
            return Record()
                .add("groupId", B::text(g.GroupID))
                .add("profileId", B::text(g.ProfileID))
                .add("statementStem", B::text(g.StatementStem))
                .add("sharedPremises", texts<B>(g.SharedPremises))
                .add("members", std::move(members))
                .done();
          }));
  if (!scenarios.empty())
    doc.add("scenarios", B::records(scenarios.size(), [list = &scenarios](size_t i) {
              const model::Scenario& s = (*list)[i];
              Node examples = B::records(s.Examples.size(), [scenario = &s](size_t j) {
                const auto& e = scenario->Examples[j];
                return Record().add("exampleId", B::text(e.ExampleID)).add("values", B::textMap(e.Values)).done();
              });
              return Record()
                  .add("scenarioId", B::text(s.ScenarioID))
                  .add("requirementIds", texts<B>(s.RequirementIDs))
                  .add("parameters", texts<B>(s.Parameters))
                  .add("preconditions", texts<B>(s.Preconditions))
                  .add("actionSequence", texts<B>(s.ActionSequence))
                  .add("expectedObservations", texts<B>(s.ExpectedObservations))
                  .add("forbiddenObservations", texts<B>(s.ForbiddenObservations))
                  .add("examples", std::move(examples))
                  .add("vocabularyRefs", texts<B>(s.VocabularyRefs))
                  .add("nonClaimRefs", texts<B>(s.NonClaimRefs))
                  .done();
            }));
  return doc.done();
}

bool isObject(const WNode& n) { return n.kind == WNode::Record; }

bool arrayContainsObject(const WNode& n) {
  if (n.kind == WNode::Records) return n.count > 0;
  if (n.kind != WNode::List) return false;
  for (const WNode& e : n.items)
    if (isObject(e)) return true;
  return false;
}

bool hasObjectArray(const WNode& n) {
  for (const auto& [k, v] : n.members)
    if (arrayContainsObject(v)) return true;
  return false;
}

// Emits the document node `n` to the text emitter: a record's members in key
// order (the order a value's object keeps them in), lists of texts and the
// example values read in place.
void emitNode(stablejson::TextEmitter& e, const WNode& n) {
  switch (n.kind) {
    case WNode::Null:
      e.Raw("null");
      return;
    case WNode::Bool:
      e.Boolean(n.b);
      return;
    case WNode::Int:
      e.Integer(n.i);
      return;
    case WNode::Text:
      e.Text(n.text);
      return;
    case WNode::DecimalText:
      e.Text(std::to_string(n.i));
      return;
    case WNode::List:
      e.BeginList();
      for (const WNode& item : n.items) emitNode(e, item);
      e.EndList();
      return;
    case WNode::Record: {
      std::vector<const std::pair<std::string_view, WNode>*> members;
      members.reserve(n.members.size());
      for (const auto& member : n.members) members.push_back(&member);
      std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
      e.BeginObject();
      for (const auto* member : members) {
        e.Key(member->first);
        emitNode(e, member->second);
      }
      e.EndObject();
      return;
    }
    case WNode::Texts:
      e.BeginList();
      for (const std::string& s : *n.texts) e.Text(s);
      e.EndList();
      return;
    case WNode::TextMap:
      e.BeginObject();
      for (const auto& [k, v] : *n.map) {
        e.Key(k);
        e.Text(v);
      }
      e.EndObject();
      return;
    case WNode::Records:
      e.BeginList();
      for (size_t i = 0; i < n.count; ++i) emitNode(e, n.record(i));
      e.EndList();
      return;
  }
}

}  // namespace

WNode documentFromModel(const model::Model& m) { return buildDocument<WNodeBuilder>(m); }

void CanonicalWriter::writeString(std::string_view s) {
  if (failed()) return;
  if (maxBytes_ > 0 && static_cast<int64_t>(s.size()) > remaining()) {
    setError("raw_byte_limit_exceeded");
    return;
  }
  buffer_.append(s);
}

void CanonicalWriter::writeByte(char c) { writeString(std::string_view(&c, 1)); }

void CanonicalWriter::writeIndent(int depth) {
  static constexpr std::string_view kSpaces = "                                                                ";
  if (depth <= 0) return;
  size_t width = static_cast<size_t>(depth) * 2;
  if (width <= kSpaces.size()) return writeString(kSpaces.substr(0, width));
  writeString(std::string(width, ' '));
}

void CanonicalWriter::writeJSONString(std::string_view s) {
  if (failed()) return;
  // The string is escaped straight into the buffer, its scalars checked on the
  // way; an invalid one, or a write that would pass the budget, is taken back
  // whole.
  size_t start = buffer_.size();
  std::string& out = buffer_;
  out += '"';
  auto escape = [&](int32_t unit) {
    using hexdigits::Digit;
    char buf[6] = {'\\', 'u', Digit(unit >> 12), Digit(unit >> 8), Digit(unit >> 4), Digit(unit)};
    out.append(buf, 6);
  };
  size_t i = 0;
  while (i < s.size()) {
    size_t run = stablejson::PlainRunEnd(s, i);
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(s, i);
    if (!sc.valid) {
      out.resize(start);
      setError("invalid_model_text");
      return;
    }
    switch (sc.value) {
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
      case 0x22:
        out += "\\\"";
        break;
      case 0x5C:
        out += "\\\\";
        break;
      default:
        if (unicodepolicy::IsUnsafeScalar(sc.value)) {
          if (sc.value > 0xFFFF) {
            int32_t v = sc.value - 0x10000;
            escape(0xD800 + (v >> 10));
            escape(0xDC00 + (v & 0x3FF));
          } else {
            escape(sc.value);
          }
        } else {
          out.append(s.substr(i, sc.size));
        }
    }
    i += sc.size;
  }
  out += '"';
  if (maxBytes_ > 0 && size() > maxBytes_) {
    out.resize(start);
    setError("raw_byte_limit_exceeded");
  }
}

int64_t jsonStringSize(std::string_view s) {
  // The same walk as writeJSONString, counting instead of writing.
  int64_t n = 2;
  size_t i = 0;
  while (i < s.size()) {
    size_t run = stablejson::PlainRunEnd(s, i);
    if (run > i) {
      n += static_cast<int64_t>(run - i);
      i = run;
      continue;
    }
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(s, i);
    if (!sc.valid) return -1;
    switch (sc.value) {
      case 0x08:
      case 0x09:
      case 0x0A:
      case 0x0C:
      case 0x0D:
      case 0x22:
      case 0x5C:
        n += 2;
        break;
      default:
        if (unicodepolicy::IsUnsafeScalar(sc.value)) {
          n += sc.value > 0xFFFF ? 12 : 6;
        } else {
          n += static_cast<int64_t>(sc.size);
        }
    }
    i += sc.size;
  }
  return n;
}

void CanonicalWriter::writeCompact(const WNode& n) {
  if (failed()) return;
  switch (n.kind) {
    case WNode::Null:
      writeString("null");
      return;
    case WNode::Bool:
      writeString(n.b ? "true" : "false");
      return;
    case WNode::Int:
      writeString(std::to_string(n.i));
      return;
    case WNode::Text:
      writeJSONString(n.text);
      return;
    case WNode::DecimalText:
      writeJSONString(std::to_string(n.i));
      return;
    case WNode::List:
      writeByte('[');
      for (size_t i = 0; i < n.items.size(); ++i) {
        if (i) writeByte(',');
        writeCompact(n.items[i]);
      }
      writeByte(']');
      return;
    case WNode::Texts:
      writeByte('[');
      for (size_t i = 0; i < n.texts->size(); ++i) {
        if (i) writeByte(',');
        writeJSONString((*n.texts)[i]);
      }
      writeByte(']');
      return;
    case WNode::Records:
      writeByte('[');
      for (size_t i = 0; i < n.count && !failed(); ++i) {
        if (i) writeByte(',');
        writeCompact(n.record(i));
      }
      writeByte(']');
      return;
    case WNode::Record:
      writeByte('{');
      for (size_t i = 0; i < n.members.size(); ++i) {
        if (i) writeByte(',');
        writeJSONString(n.members[i].first);
        writeByte(':');
        writeCompact(n.members[i].second);
      }
      writeByte('}');
      return;
    case WNode::TextMap: {
      writeByte('{');
      bool first = true;
      for (const auto& [key, value] : *n.map) {
        if (!first) writeByte(',');
        first = false;
        writeJSONString(key);
        writeByte(':');
        writeJSONString(value);
      }
      writeByte('}');
      return;
    }
  }
  setError("unsupported_model_value");
}

void CanonicalWriter::handOn(bool all) {
  static constexpr size_t kPiece = size_t{64} << 10;
  if (sink_ == nullptr || buffer_.empty() || (!all && buffer_.size() < kPiece)) return;
  (*sink_)(buffer_);
  handedOn_ += static_cast<int64_t>(buffer_.size());
  buffer_.clear();
}

void CanonicalWriter::writeHybrid(const WNode& n, int depth, bool forceLines, bool indent) {
  if (failed()) return;
  if (arrayContainsObject(n)) {
    if (indent) writeIndent(depth);
    writeByte('[');
    // The records of a Records list are made one at a time and let go once written.
    const size_t count = n.kind == WNode::Records ? n.count : n.items.size();
    for (size_t i = 0; i < count && !failed(); ++i) {
      writeByte('\n');
      WNode made = n.kind == WNode::Records ? n.record(i) : WNode();
      const WNode& item = n.kind == WNode::Records ? made : n.items[i];
      if (i == 0) {
        writeHybrid(item, depth + 1, false, true);
      } else {
        writeIndent(depth);
        writeString(", ");
        writeHybrid(item, depth + 1, false, false);
      }
      handOn(false);
    }
    writeByte('\n');
    writeIndent(depth);
    writeByte(']');
    return;
  }
  if (n.kind == WNode::Record && (forceLines || hasObjectArray(n))) {
    if (indent) writeIndent(depth);
    writeByte('{');
    for (size_t i = 0; i < n.members.size(); ++i) {
      writeByte('\n');
      writeIndent(depth + 1);
      writeJSONString(n.members[i].first);
      writeString(": ");
      const WNode& v = n.members[i].second;
      if (arrayContainsObject(v)) {
        writeHybrid(v, depth + 1, false, false);
      } else {
        writeCompact(v);
      }
      if (i + 1 < n.members.size()) writeByte(',');
    }
    writeByte('\n');
    writeIndent(depth);
    writeByte('}');
    return;
  }
  if (indent) writeIndent(depth);
  writeCompact(n);
}

namespace {

// About the size of the document's canonical bytes: every text with its
// quotes, every key with its quotes and colon, and a few bytes of layout for
// each value.
size_t estimatedSize(const WNode& n, int depth) {
  const size_t layout = 2 * static_cast<size_t>(depth) + 4;
  switch (n.kind) {
    case WNode::Text:
      return n.text.size() + layout;
    case WNode::List: {
      size_t size = layout;
      for (const WNode& e : n.items) size += estimatedSize(e, depth + 1);
      return size;
    }
    case WNode::Texts: {
      size_t size = layout;
      for (const std::string& t : *n.texts) size += t.size() + layout + 2;
      return size;
    }
    case WNode::Records: {
      size_t size = layout;
      for (size_t i = 0; i < n.count; ++i) size += estimatedSize(n.record(i), depth + 1);
      return size;
    }
    case WNode::Record: {
      size_t size = layout;
      for (const auto& [key, value] : n.members) size += key.size() + 4 + estimatedSize(value, depth + 1);
      return size;
    }
    case WNode::TextMap: {
      size_t size = layout;
      for (const auto& [key, value] : *n.map) size += key.size() + value.size() + layout + 6;
      return size;
    }
    default:
      return 24 + layout;
  }
}

}  // namespace

void readmitModel(const model::Model& m, const model::Limits& limits) {
  model::Draft draft;
  try {
    draft = draftFromDocument(DocumentValue(m));
  } catch (const std::exception& cause) {
    errors::PassEnvironmentFailure(cause);
    failByteOnly("invalid_model_projection");
  }
  model::Model again;
  try {
    again = model::NormalizeWithLimits(std::move(draft), limits);
  } catch (const std::exception& cause) {
    errors::PassEnvironmentFailure(cause);
    failByteOnly("invalid_model");
  }
  if (!(again == m)) failByteOnly("invalid_model");
}

namespace {

// Writes the canonical bytes of `m` into `w` (its buffer, or its sink and
// buffer), final line feed included; throws the byte-only failures. With
// `whole`, the buffer is made about as large as the text at once, so that a
// large text is not copied into ever larger buffers as it grows (escapes and
// deep indentation may still make it grow once).
void writeCanonical(const model::Model& m, const Limits& codec, const model::Limits& limits, CanonicalWriter& w,
                    bool whole) {
  ValidateLimits(codec, limits);
  WNode wire = documentFromModel(m);
  // A model that normalization built under these same limits gives itself back
  // when its document is admitted again: normalization checks every value
  // without rewriting it, and only sorts lists and records by their unique
  // keys, so the document it is written as holds the same values, passes the
  // same order-free checks within the same budgets and sorts into the same
  // model. Such a model needs no second admission; any other (the empty model,
  // one built under other limits) is admitted again.
  if (!m.NormalizedUnder(limits)) readmitModel(m, limits);
  if (whole) w.buffer().reserve(estimatedSize(wire, 0));
  w.writeHybrid(wire, 0, true, true);
  w.writeByte('\n');
  if (w.failed()) failByteOnly(w.err());
  if (w.size() > codec.MaxOutputBytes) failByteOnly("canonical_output_limit_exceeded");
  w.handOn(true);
}

}  // namespace

void FormatTo(const model::Model& m, const std::function<void(std::string_view)>& write) {
  CanonicalWriter w(0, &write);
  writeCanonical(m, DefaultLimits(), model::DefaultLimits(), w, false);
}

std::string FormatWithLimits(const model::Model& m, const Limits& codec, const model::Limits& limits) {
  CanonicalWriter w(0);
  writeCanonical(m, codec, limits, w, true);
  return std::move(w.buffer());
}

std::string Format(const model::Model& m) { return FormatWithLimits(m, DefaultLimits(), model::DefaultLimits()); }

json::Value Value(const model::Model& m) {
  std::string bytes = Format(m);
  model::Limits limits = model::DefaultLimits();
  auto tree = documentShape(limits);
  try {
    // The places of the values are not asked for: a failure here is reported
    // without coordinates, and a table of them would cost more than the value.
    return indexJSON(bytes, DefaultLimits(), tree->root, false).value;
  } catch (const Error& caught) {
    errors::PassEnvironmentFailure(caught);
    failByteOnly("invalid_model_projection");
  }
}

json::Value DocumentValue(const model::Model& m) { return buildDocument<ValueBuilder>(m); }

json::Value DocumentValueReferring(const model::Model& m) { return buildDocument<ReferringValueBuilder>(m); }

json::Value DocumentValueReferringWithoutExampleValues(const model::Model& m) {
  return buildDocument<WithoutExampleValues<ReferringValueBuilder>>(m);
}

void EmitDocument(stablejson::TextEmitter& e, const model::Model& m) { emitNode(e, documentFromModel(m)); }

void WriteDocumentPrettyAt(const model::Model& m, int depth, const std::function<void(std::string_view)>& write) {
  // The emitter lays the document out at depth zero; each of its line breaks
  // (a text's own are escaped, so every line feed is one) gets the indent of
  // `depth` as the pieces pass.
  const std::string indent(2 * static_cast<size_t>(std::max(depth, 0)), ' ');
  std::string indented;
  const std::function<void(std::string_view)> sink = [&](std::string_view piece) {
    indented.clear();
    for (size_t nl; (nl = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(nl + 1)) {
      indented.append(piece.substr(0, nl + 1));
      indented.append(indent);
    }
    indented.append(piece);
    write(indented);
  };
  stablejson::PieceBuffer out(sink);
  stablejson::TextEmitter e(stablejson::kLayoutPretty, out);
  emitNode(e, documentFromModel(m));
  out.Flush();
}

}  // namespace corvane::requirementsourcecodec
