// The closed shape of a requirement source document, the check of a decoded
// document against it, and its projection into a shared JSON shape.
#include <unicode/uchar.h>

#include <algorithm>
#include <map>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/requirementsourcecodec/internal.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementsourcecodec {

namespace {

// Collects nodes into the tree it was given and hands out their addresses for use as children of
// later nodes. Those addresses must hold while the tree grows, so the nodes container must not
// move its elements on push_back.
class TreeBuilder {
 public:
  explicit TreeBuilder(ShapeTree& t) : t_(t) {}
  // Recounts requiredFields from the field map, whatever the caller left there, because the check
  // compares its own tally with this number. A copied node that is added again is recounted too.
  const ShapeNode* add(ShapeNode n) {
    n.requiredFields = 0;
    for (const auto& [name, field] : n.fields) n.requiredFields += field.required ? 1 : 0;
    t_.nodes.push_back(std::move(n));
    return &t_.nodes.back();
  }
  const ShapeNode* scalar(ShapeKind k) {
    // The values are positional, so reordering the members of ShapeNode would change their meaning
    // here.
    return add(ShapeNode{k, {}, nullptr, nullptr, false, 0, "", "", std::nullopt});
  }
  const ShapeNode* array(const ShapeNode* element, int64_t max, const char* owner) {
    ShapeNode n;
    n.kind = shapeArray;
    n.element = element;
    n.maxItems = max;
    n.limitOwner = owner;
    return add(std::move(n));
  }
  const ShapeNode* object(std::map<std::string, ShapeField, std::less<>> fields) {
    ShapeNode n;
    n.kind = shapeObject;
    n.fields = std::move(fields);
    return add(std::move(n));
  }
  // An object whose keys are free: it has the object kind but a dynamic entry shape in place of
  // named fields. Code that meets an object must therefore test dynamic before it looks at fields.
  const ShapeNode* dynamicMap(const ShapeNode* entry, int64_t max, const char* owner) {
    ShapeNode n;
    n.kind = shapeObject;
    n.dynamic = entry;
    n.maxItems = max;
    n.limitOwner = owner;
    return add(std::move(n));
  }

 private:
  ShapeTree& t_;
};

// Builds a field map with every entry required. A name given twice keeps only its last shape.
std::map<std::string, ShapeField, std::less<>> requiredFields(
    std::initializer_list<std::pair<const char*, const ShapeNode*>> list) {
  std::map<std::string, ShapeField, std::less<>> out;
  for (const auto& [name, shape] : list) out[name] = ShapeField{shape, true};
  return out;
}

// Simple case folding maps one scalar to one scalar, so foldings that expand, such as sharp s to
// "ss", do not count as equal.
int32_t foldScalar(int32_t c) { return static_cast<int32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)); }

}  // namespace

// Nodes are built from the leaves up, since a parent stores plain pointers to its children. Leaves
// such as str are shared by many parents, so changing one changes every place that uses it. The
// pointers are good only as long as the returned tree lives.
std::unique_ptr<ShapeTree> documentShape(const model::Limits& l) {
  auto tree = std::make_unique<ShapeTree>();
  TreeBuilder b(*tree);
  const ShapeNode* str = b.scalar(shapeString);
  const ShapeNode* boolean = b.scalar(shapeBoolean);
  const ShapeNode* decimal = b.scalar(shapeDecimalInteger);
  const ShapeNode* strings = b.array(str, l.MaxCollectionItems, "max_collection_items");

  const ShapeNode* definition = b.object(requiredFields({{"nonClaimId", str}, {"statement", str}}));
  const ShapeNode* term =
      b.object(requiredFields({{"termId", str}, {"kind", str}, {"label", str}, {"definition", str}}));
  const ShapeNode* gitBlobRef =
      b.object(requiredFields({{"objectFormat", str}, {"commitOid", str}, {"path", str}, {"sha256", str}}));
  // Offsets travel as JSON strings holding decimal integers. Only each number is checked against
  // this shape; that start does not exceed end is not tested here.
  const ShapeNode* byteRange = b.object(requiredFields({{"start", decimal}, {"end", decimal}}));
  const ShapeNode* derivation = b.object(requiredFields({{"derivationId", str},
                                                         {"sourceKind", str},
                                                         {"sourceRef", gitBlobRef},
                                                         {"selector", byteRange},
                                                         {"requirementIds", strings},
                                                         {"nonClaimRefs", strings}}));
  const ShapeNode* lifecycle = b.object(
      {{"state", {str, true}}, {"replacementRequirementIds", {strings, false}}, {"evidenceRefs", {strings, false}}});
  // The builder returns pointers to const nodes, so the nullable flag is set on a copy, which is
  // then added as a node of its own. This lets "deferral": null pass where a null "ownerId" is
  // refused as invalid_null.
  ShapeNode deferralNode = *b.object(requiredFields({{"ownerId", str},
                                                     {"riskAcceptedBy", str},
                                                     {"reviewCondition", str},
                                                     {"expiryRef", str},
                                                     {"mergePolicy", str},
                                                     {"evidenceRefs", strings}}));
  deferralNode.nullable = true;
  const ShapeNode* deferral = b.add(std::move(deferralNode));
  const ShapeNode* updatePolicy = b.object({{"reviewOwnerId", {str, true}},
                                            {"requiresImpactDeclaration", {boolean, false}},
                                            {"requiresProofBindingReview", {boolean, false}}});
  // Shared by profiles and members, so both accept the same fields. As none is required, an empty
  // object passes.
  const ShapeNode* metadata = b.object({{"nonClaims", {strings, false}},
                                        {"externalNonClaimRefs", {strings, false}},
                                        {"proofBindingRefs", {strings, false}},
                                        {"ownerId", {str, false}},
                                        {"claimLevel", {str, false}},
                                        {"riskClass", {str, false}},
                                        {"nonClaimRefs", {strings, false}},
                                        {"lifecycle", {lifecycle, false}},
                                        {"deferral", {deferral, false}},
                                        {"updatePolicy", {updatePolicy, false}}});
  const ShapeNode* profile = b.object(requiredFields({{"profileId", str}, {"fields", metadata}}));
  const ShapeNode* member =
      b.object(requiredFields({{"requirementId", str}, {"statementCompletion", str}, {"fields", metadata}}));
  const ShapeNode* group =
      b.object(requiredFields({{"groupId", str},
                               {"profileId", str},
                               {"statementStem", str},
                               {"sharedPremises", strings},
                               {"members", b.array(member, l.MaxMembersPerGroup, "max_members_per_group")}}));
  const ShapeNode* example = b.object(requiredFields(
      {{"exampleId", str}, {"values", b.dynamicMap(str, l.MaxCollectionItems, "max_collection_items")}}));
  const ShapeNode* scenario =
      b.object(requiredFields({{"scenarioId", str},
                               {"requirementIds", strings},
                               {"parameters", strings},
                               {"preconditions", strings},
                               {"actionSequence", strings},
                               {"expectedObservations", strings},
                               {"forbiddenObservations", strings},
                               {"examples", b.array(example, l.MaxExamplesPerScenario, "max_examples_per_scenario")},
                               {"vocabularyRefs", strings},
                               {"nonClaimRefs", strings}}));

  // An exact value turns a type check into an identity check: a well-formed integer that differs
  // from SchemaVersion is reported as invalid_identity, not invalid_type. The kind node below does
  // the same for a string.
  ShapeNode schemaVersion;
  schemaVersion.kind = shapeInteger;
  schemaVersion.exactInt = SchemaVersion;
  ShapeNode kind;
  kind.kind = shapeString;
  kind.exactString = DocumentKind;
  tree->root = b.object({
      {"schemaVersion", {b.add(std::move(schemaVersion)), true}},
      {"kind", {b.add(std::move(kind)), true}},
      {"sourceId", {str, true}},
      {"specPackagePath", {str, true}},
      {"sourceNonClaims", {strings, true}},
      {"sourceNonClaimRefs", {strings, false}},
      {"nonClaimDefinitions", {b.array(definition, l.MaxDefinitions, "max_definitions"), false}},
      {"vocabulary", {b.array(term, l.MaxTerms, "max_terms"), false}},
      {"derivations", {b.array(derivation, l.MaxDerivations, "max_derivations"), false}},
      {"profiles", {b.array(profile, l.MaxProfiles, "max_profiles"), false}},
      {"groups", {b.array(group, l.MaxGroups, "max_groups"), true}},
      {"scenarios", {b.array(scenario, l.MaxScenarios, "max_scenarios"), false}},
  });
  return tree;
}

// Walks both strings scalar by scalar. The two indexes advance separately because equal scalars
// may differ in byte length: the Kelvin sign takes three bytes and folds to the one-byte "k". Both
// must reach their end, so "groupId" matches "GroupId" but not "groupIds".
bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto x = unicodepolicy::NextScalar(a, i);
    auto y = unicodepolicy::NextScalar(b, j);
    if (x.value != y.value && foldScalar(x.value) != foldScalar(y.value)) return false;
    i += x.size;
    j += y.size;
  }
  return i == a.size() && j == b.size();
}

// Finds the child shape for a key along with a label to show for it. The label comes from the
// shape or is a fixed placeholder, never the caller's key, so document text does not leak into it.
// An exact name wins over a case-folded one. A label taken from a field name points into the tree
// and must not outlive it.
std::pair<const ShapeNode*, std::string_view> safeObjectChild(const ShapeNode* shape, std::string_view key) {
  if (shape == nullptr || shape->kind != shapeObject) return {nullptr, "<unknown>"};
  if (shape->dynamic) return {shape->dynamic, "<entry>"};
  if (auto it = shape->fields.find(key); it != shape->fields.end()) return {it->second.shape, it->first};
  for (const auto& [name, field] : shape->fields)
    if (equalFold(name, key)) return {field.shape, name};
  return {nullptr, "<unknown>"};
}

bool parseCanonicalInt64(std::string_view text, int64_t* out) {
  // The longest int64 text, -9223372036854775808, has 20 characters, so anything longer is refused
  // before a number is built from it.
  if (text.size() > 20) return false;
  try {
    *out = admit::CanonicalInteger(json::Value::Number(std::string(text)), "source integer");
    return true;
  } catch (const errors::Error& caught) {
    // Must run before the false return: only an error for which this call returns counts as a bad
    // integer. In that case out is left unwritten, because the throw came before the assignment.
    errors::PassEnvironmentFailure(caught);
    return false;
  }
}

namespace {

// Walks value and shape together and throws at the first mismatch, so the visiting order decides
// which error is reported. It holds only references and views, which must outlive it.
struct Checker {
  const Locations& locations;
  std::string_view source;

  // Takes two paths: path is what the diagnostic shows, while locationPath only finds the source
  // span. They differ when the shown path has a placeholder or a canonical name instead of the key
  // actually written.
  [[noreturn]] void shapeErrorAt(const std::string& code, const std::string& path, std::string locationPath) {
    auto it = locations.find(locationPath);
    // Falls back to the nearest indexed ancestor. For a missing /groups/0/profileId the lookup
    // moves to /groups/0, so the span covers the whole group. Once no slash is left the loop ends,
    // and the span stays zero.
    while (it == locations.end()) {
      size_t cut = locationPath.rfind('/');
      if (cut == std::string::npos) break;
      locationPath.resize(cut);
      it = locations.find(locationPath);
    }
    ByteSpan span{};
    if (it != locations.end()) {
      span = it->second.value;
      // For a misnamed field the key itself is at fault, so its span replaces that of the value.
      if ((code == "unknown_field" || code == "noncanonical_field") && it->second.key) span = *it->second.key;
    }
    throw diagnosticError(source, code, path, span, true);
  }

  // Puts keys in source order, so that the first error reported is the earliest in the text. The
  // returned views point into the record's own keys.
  std::vector<std::string_view> orderedRecordKeys(const json::Object& record, const PathNode& at) {
    std::vector<std::string_view> out;
    out.reserve(record.size());
    for (const auto& [key, value] : record) out.push_back(key);
    // Without a location index every key is unindexed and byte order decides,
    // which the object's own order already is.
    if (locations.empty()) return out;
    std::string path = at.str();
    struct Entry {
      std::string_view key;
      bool indexed;
      int64_t offset;
    };
    std::vector<Entry> entries;
    entries.reserve(record.size());
    for (std::string_view key : out) {
      auto it = locations.find(joinPointer(path, key));
      if (it != locations.end()) {
        entries.push_back({key, true, it->second.key ? it->second.key->Start : it->second.value.Start});
      } else {
        entries.push_back({key, false, 0});
      }
    }
    // Indexed keys come first by offset, and the rest follow in byte order. With b at offset 5, a
    // at offset 20 and c not indexed, the result is b, a, c.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.indexed != b.indexed) return a.indexed;
      if (a.indexed && a.offset != b.offset) return a.offset < b.offset;
      return a.key < b.key;
    });
    out.clear();
    for (const Entry& e : entries) out.push_back(e.key);
    return out;
  }

  [[noreturn]] void failAt(const char* code, const PathNode& at) {
    std::string p = at.str();
    shapeErrorAt(code, p, p);
  }

  // Null is settled first, so the cases below see only non-null values. The shape pointer is used
  // without a test and must not be null.
  void check(const json::Value& value, const ShapeNode* n, const PathNode& path) {
    if (value.IsNull()) {
      if (n->nullable) return;
      failAt("invalid_null", path);
    }
    switch (n->kind) {
      case shapeObject: {
        if (!value.IsObject()) failAt("invalid_type", path);
        const json::Object& obj = value.AsObject();
        if (n->dynamic) {
          // Here a bound of zero or less means no limit, unlike for arrays below, where a bound of
          // zero allows only an empty list.
          if (n->maxItems > 0 && static_cast<int64_t>(obj.size()) > n->maxItems)
            failAt("collection_limit_exceeded", path);
          // Entries need only be strings, so a null entry is an invalid_type, not an invalid_null.
          // The path shows <entry>, while the real key still locates the span.
          for (std::string_view key : orderedRecordKeys(obj, path)) {
            if (!obj.find(key)->second.IsString())
              shapeErrorAt("invalid_type", joinPointer(path.str(), "<entry>"), joinPointer(path.str(), key));
          }
          return;
        }
        size_t requiredSeen = 0;
        // Without a location index the keys come in byte order (below).
        orderedFieldCursor ordered(*n);
        auto member = [&](std::string_view key, const json::Value& value) {
          // The cursor is used only when keys arrive in the object's own order. With a location
          // index they come in source order, so each is looked up in the map.
          auto it = locations.empty() ? ordered.find(key) : n->fields.find(key);
          if (it != n->fields.end()) {
            if (it->second.required) ++requiredSeen;
            check(value, it->second.shape, path.child(it->first));
            return;
          }
          // Tells a miscased name from an unknown one. In a group, "GroupId" gives
          // noncanonical_field at groupId, while "team" gives unknown_field at <unknown>.
          const std::string* folded = nullptr;
          for (const auto& [name, field] : n->fields)
            if (equalFold(name, key)) {
              folded = &name;
              break;
            }
          if (folded)
            shapeErrorAt("noncanonical_field", joinPointer(path.str(), *folded), joinPointer(path.str(), key));
          shapeErrorAt("unknown_field", joinPointer(path.str(), "<unknown>"), joinPointer(path.str(), key));
        };
        if (locations.empty()) {
          for (const auto& [key, value] : obj) member(key, value);  // byte order, as orderedRecordKeys gives it
        } else {
          for (std::string_view key : orderedRecordKeys(obj, path)) member(key, obj.find(key)->second);
        }
        // Every key names a different field, so all required fields are there
        // exactly when as many were met as the shape requires.
        if (requiredSeen != n->requiredFields) {
          // Runs only after a count mismatch, to name the missing field. Names are tried in map
          // order: a group lacking both members and groupId has 3 of 5 required fields and reports
          // groupId.
          for (const auto& [name, field] : n->fields)
            if (field.required && !obj.count(name)) failAt("missing_field", path.child(name));
        }
        return;
      }
      case shapeArray: {
        if (!value.IsList()) failAt("invalid_type", path);
        const json::List& list = value.AsList();
        // The size is checked before any element, so an oversized list is refused without walking
        // it.
        if (static_cast<int64_t>(list.size()) > n->maxItems) failAt("collection_limit_exceeded", path);
        for (size_t i = 0; i < list.size(); ++i) check(list[i], n->element, path.element(i));
        return;
      }
      case shapeString:
        if (!value.IsString()) failAt("invalid_type", path);
        // An empty exactString means any string is accepted.
        if (!n->exactString.empty() && value.AsString() != n->exactString) failAt("invalid_identity", path);
        return;
      case shapeInteger: {
        // A program-built integer stands for its decimal text, as it does once encoded.
        if (value.IsInteger()) {
          if (n->exactInt && value.AsInteger() != *n->exactInt) failAt("invalid_identity", path);
          return;
        }
        if (!value.IsNumber()) failAt("invalid_type", path);
        int64_t v = 0;
        // Text that does not parse is invalid_integer; a number that parses but differs from the
        // exact value is invalid_identity.
        if (!parseCanonicalInt64(value.AsNumber(), &v)) failAt("invalid_integer", path);
        if (n->exactInt && v != *n->exactInt) failAt("invalid_identity", path);
        return;
      }
      case shapeBoolean:
        if (!value.IsBool()) failAt("invalid_type", path);
        return;
      // The value must be a string, so a bare JSON number 12 is an invalid_type. The parsed result
      // is dropped, as only its form and range matter here.
      case shapeDecimalInteger: {
        if (!value.IsString()) failAt("invalid_type", path);
        int64_t v = 0;
        if (!parseCanonicalInt64(value.AsString(), &v)) failAt("invalid_integer", path);
        return;
      }
    }
    // Each case above returns or throws, so this is reached only for a kind that the switch does
    // not list.
    failAt("invalid_shape", path);
  }
};

// One name, or two joined by "::". Matched as a whole, "a.b-c::d1" fits, while "1a", "a." and
// "a::b::c" do not. The outer group keeps the two alternatives together when the pattern is
// embedded in a larger one.
constexpr const char* kScenarioIDGrammar =
    "(?:[A-Za-z][A-Za-z0-9_]*(?:[._:-][A-Za-z0-9_]+)*|[A-Za-z][A-Za-z0-9_]*(?:[._:-][A-Za-z0-9_]+)*::[A-Za-z][A-Za-z0-"
    "9_]*(?:[._:-][A-Za-z0-9_]+)*)";

// Translates a node and its children into the shared form, and fails on any declaration it has no
// translation for rather than dropping a constraint. The path grows by field name, with "*" for
// array elements, and serves to recognise single fields.
jsonshape::Shape sourceValueShapeAt(const ShapeNode* n, const std::string& path) {
  if (n == nullptr) errors::Fail("missing source shape declaration");
  jsonshape::Shape out;
  switch (n->kind) {
    case shapeObject:
      if (n->dynamic) {
        const ShapeNode* e = n->dynamic;
        // The target is a bounded map of plain strings, so a nullable or exact entry, another
        // kind, or a missing bound cannot be expressed.
        if (e->kind != shapeString || e->nullable || !e->exactString.empty() || n->maxItems <= 0)
          errors::Fail("unsupported dynamic source shape declaration");
        out = jsonshape::StringMap(n->maxItems);
      } else {
        if (n->maxItems != 0) errors::Fail("unsupported closed-object source property bound");
        std::vector<jsonshape::Property> props;
        for (const auto& [name, field] : n->fields) {
          jsonshape::Shape child = sourceValueShapeAt(field.shape, path + "/" + name);
          props.push_back(field.required ? jsonshape::RequiredProperty(name, child)
                                         : jsonshape::OptionalProperty(name, child));
        }
        out = jsonshape::Object(std::move(props));
      }
      break;
    case shapeArray:
      // Zero is a valid bound and allows only the empty array.
      if (n->maxItems < 0) errors::Fail("invalid source array bound");
      out = jsonshape::BoundedArray(sourceValueShapeAt(n->element, path + "/*"), 0, n->maxItems);
      break;
    case shapeString:
      if (!n->exactString.empty()) {
        out = jsonshape::StringLiteral(n->exactString);
      } else if (path == "/scenarios/*/scenarioId") {
        // Chosen by path, since the node is the same shared str used elsewhere. Renaming either
        // field ends the match and the grammar is no longer applied. Checker does not test this
        // grammar; it accepts any string here.
        out = jsonshape::StringGrammar(kScenarioIDGrammar);
      } else {
        out = jsonshape::String();
      }
      break;
    case shapeInteger:
      if (!n->exactInt) errors::Fail("unsupported unconstrained source integer declaration");
      out = jsonshape::IntegerLiteral(*n->exactInt);
      break;
    case shapeBoolean:
      out = jsonshape::Boolean();
      break;
    case shapeDecimalInteger:
      out = jsonshape::DecimalIntegerString();
      break;
    default:
      errors::Fail("unsupported source shape kind");
  }
  // Applied last, so it wraps whichever shape was chosen above.
  return n->nullable ? jsonshape::Nullable(out) : out;
}

}  // namespace

// Returns normally on a match and throws on the first mismatch. Locations may be empty; errors
// then carry a zero span and keys are visited in byte order. Otherwise its pointers must start
// from the same path as the one passed in.
void validateShape(const json::Value& value, const ShapeNode* expected, const PathNode& path,
                   const Locations& locations, std::string_view source) {
  Checker{locations, source}.check(value, expected, path);
}

jsonshape::Shape InputShape(const model::Limits& limits) {
  // Limits are validated first because they become the bounds of the arrays and the map in the
  // tree.
  model::ValidateLimits(limits);
  auto tree = documentShape(limits);
  return sourceValueShapeAt(tree->root, "");
}

}  // namespace corvane::requirementsourcecodec
