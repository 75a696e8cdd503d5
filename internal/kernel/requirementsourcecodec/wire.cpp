// The checked document tree turned into a model draft, and model paths turned
// back into JSON pointers into the document.
#include <string>
#include <type_traits>
#include <utility>

#include "internal/kernel/requirementsourcecodec/internal.h"

namespace corvane::requirementsourcecodec {

namespace {

// Fills a model draft from a JSON document tree, and maps a path in model terms to the JSON
// pointer where the document holds that value. One templated walk builds the draft, either
// emptying a mutable tree or copying from a const one. For the pointers, ids and stated fields are
// first collected by document position; a path is then cut into segments and matched against them.
// That collection has to run before an emptying walk, which takes the ids out of the tree. The
// order of the ten names below fixes which bit stands for which field.
constexpr const char* kMetadataNames[10] = {"ownerId",      "claimLevel",           "riskClass",        "nonClaims",
                                            "nonClaimRefs", "externalNonClaimRefs", "proofBindingRefs", "lifecycle",
                                            "deferral",     "updatePolicy"};

// Matches the whole name, case included. The index doubles as the bit number in the `stated` masks
// that statedFields builds, and -1 tells resolveRequirement that a segment is not a metadata
// field.
int metadataIndex(std::string_view name) {
  for (int i = 0; i < 10; ++i)
    if (name == kMetadataNames[i]) return i;
  return -1;
}

// The draft is read either out of a tree that is no longer needed (its texts
// are moved) or out of a tree that stays with the caller (its texts are copied).
// `V` is json::Value or const json::Value.
template <typename V>
V* member(V& object, std::string_view key) {
  return object.Find(key);
}

// A text that fits a std::string's own buffer is copied, not moved: moving
// gains nothing there, and the tree's shared one-byte texts (an example's "1")
// would each first get a text block of their own, which the tree's storage
// keeps for later values after the tree is released.
inline constexpr size_t kInlineTextBytes = 15;

template <typename V>
std::string grab(V& value) {
  const std::string& text = std::as_const(value).AsString();
  if constexpr (std::is_const_v<V>) {
    return text;
  } else {
    if (text.size() <= kInlineTextBytes) return text;
    // The value remains in the tree with unspecified text after the move, so a walk over a mutable
    // tree may read each text only once.
    return std::move(value.AsString());
  }
}

// Releases what the tree held of one record once the draft has its share.
template <typename V>
void release(V& value) {
  if constexpr (!std::is_const_v<V>) value = json::Value();
}

// An absent key and a value that is not a text both give an empty string, so a caller that must
// tell "stated" from "absent" has to test member() first, as modelMetadata does.
template <typename V>
std::string takeText(V& object, std::string_view key) {
  V* v = member(object, key);
  return v && v->IsString() ? grab(*v) : std::string();
}

// Elements that are not texts are skipped rather than replaced: ["a", 1, "b"] gives {"a", "b"}, so
// later positions shift down.
template <typename V>
std::vector<std::string> takeTexts(V& object, std::string_view key) {
  std::vector<std::string> out;
  V* v = member(object, key);
  if (!v || !v->IsList()) return out;
  out.reserve(v->AsList().size());
  // Each text's block is freed as it is taken, so that the pool hands back
  // the slabs of a long list while the list's copy fills.
  for (V& e : v->AsList()) {
    if (e.IsString()) out.push_back(grab(e));
    release(e);
  }
  // On a mutable tree the key now holds null instead of the list. It can still be found, but a
  // second takeTexts on it returns nothing.
  release(*v);
  return out;
}

// Returns the list under `key` (an empty list when there is none): moved out
// of a tree that is no longer needed, else a view of the caller's list. Bind
// the result with `auto&&` in a block, so that a moved list dies with it.
template <typename V>
decltype(auto) takeList(V& object, std::string_view key) {
  V* v = member(object, key);
  if constexpr (std::is_const_v<V>) {
    // The function returns a reference in this branch, so the fallback list must outlive the call;
    // a local one would dangle.
    static const json::List none;
    return static_cast<const json::List&>(v && v->IsList() ? v->AsList() : none);
  } else {
    // Returned by value, so the caller owns the list and the tree is left with a moved-from one.
    // The records inside are still mutable, which lets the walk move texts out of them in turn.
    return v && v->IsList() ? json::List(std::move(v->AsList())) : json::List();
  }
}

template <typename V>
bool flag(V& object, std::string_view key) {
  V* v = member(object, key);
  return v && v->IsBool() && v->AsBool();
}

// Coordinates are held in the document as decimal texts, not JSON numbers. A missing key, a JSON
// number and a text that parseCanonicalInt64 rejects all end in the same failure, so 0 is returned
// only when it was really parsed.
template <typename V>
int64_t coordinate(V& object, std::string_view key) {
  V* v = member(object, key);
  int64_t out = 0;
  if (!v || !v->IsString() || !parseCanonicalInt64(v->AsString(), &out)) errors::Fail("invalid decimal coordinate");
  return out;
}

// Keeps "stated" apart from "absent": a field is assigned only when its key exists, and stays
// unset otherwise. A key with an empty list or an empty text therefore still counts as stated,
// which is also how statedFields sees it.
template <typename V>
model::MetadataFields modelMetadata(V& f) {
  model::MetadataFields out;
  // A member under a profile usually states no field: nothing to look up.
  if (f.IsObject() && f.AsObject().empty()) return out;
  auto list = [&](model::Field<std::vector<std::string>>& field, const char* key) {
    if (member(f, key)) field = model::Own(takeTexts(f, key));
  };
  auto scalar = [&](model::Field<std::string>& field, const char* key) {
    if (member(f, key)) field = model::Own(takeText(f, key));
  };
  list(out.NonClaims, "nonClaims");
  list(out.ExternalNonClaimRefs, "externalNonClaimRefs");
  list(out.ProofBindingRefs, "proofBindingRefs");
  scalar(out.OwnerID, "ownerId");
  scalar(out.ClaimLevel, "claimLevel");
  scalar(out.RiskClass, "riskClass");
  list(out.NonClaimRefs, "nonClaimRefs");
  if (V* l = member(f, "lifecycle")) {
    model::Lifecycle life;
    life.State = takeText(*l, "state");
    life.ReplacementRequirementIDs = takeTexts(*l, "replacementRequirementIds");
    life.EvidenceRefs = takeTexts(*l, "evidenceRefs");
    out.Lifecycle = model::Own(std::move(life));
  }
  // Three outcomes are possible. Without the key the field stays unset; with null it is set but
  // holds no deferral; with an object it holds the record. The writer relies on the middle case to
  // put null back, so it must not be folded into the first.
  if (V* d = member(f, "deferral")) {
    if (d->IsNull()) {
      out.Deferral = model::Own(std::optional<model::Deferral>());
    } else if (d->IsObject()) {
      model::Deferral x;
      x.OwnerID = takeText(*d, "ownerId");
      x.RiskAcceptedBy = takeText(*d, "riskAcceptedBy");
      x.ReviewCondition = takeText(*d, "reviewCondition");
      x.ExpiryRef = takeText(*d, "expiryRef");
      x.MergePolicy = takeText(*d, "mergePolicy");
      x.EvidenceRefs = takeTexts(*d, "evidenceRefs");
      out.Deferral = model::Own(std::optional<model::Deferral>(std::move(x)));
    } else {
      errors::Fail("invalid deferral record");
    }
  }
  if (V* u = member(f, "updatePolicy")) {
    model::UpdatePolicy p;
    p.ReviewOwnerID = takeText(*u, "reviewOwnerId");
    p.RequiresImpactDeclaration = flag(*u, "requiresImpactDeclaration");
    p.RequiresProofBindingReview = flag(*u, "requiresProofBindingReview");
    out.UpdatePolicy = model::Own(std::move(p));
  }
  return out;
}

template <typename V>
model::MetadataFields takeFields(V& object) {
  V* f = member(object, "fields");
  if (!f) return {};
  return modelMetadata(*f);
}

// Sets bit i when the record's fields object has the key kMetadataNames[i], whatever its value,
// null included. A record stating ownerId (bit 0) and riskClass (bit 2) gets 1 + 4 = 5. Ten names
// fit the sixteen bits; a longer list would have to stay within that width.
WireIdentities::Fields statedFields(const json::Value& record) {
  WireIdentities::Fields out;
  const json::Value* f = record.Find("fields");
  if (!f || !f->IsObject()) return out;
  for (int i = 0; i < 10; ++i)
    if (f->Find(kMetadataNames[i])) out.stated |= static_cast<uint16_t>(1u << i);
  return out;
}

std::string textOf(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v && v->IsString() ? v->AsString() : std::string();
}

// The reference points into `record`, or to a shared empty list when the key is missing or not a
// list, so callers can loop over it or take its size without a check.
const json::List& listOf(const json::Value& record, std::string_view key) {
  static const json::List none;
  const json::Value* v = record.Find(key);
  return v && v->IsList() ? v->AsList() : none;
}

}  // namespace

namespace {

// Handles one top-level list per block, so that a list moved out of the tree is destroyed before
// the next one is taken. Records keep their document order here, and nothing is checked for
// duplicates or dangling references.
template <typename V>
model::Draft draftOf(V& doc) {
  model::Draft d;
  {
    auto&& definitions = takeList(doc, "nonClaimDefinitions");
    d.NonClaimDefinitions.reserve(definitions.size());
    for (V& x : definitions) d.NonClaimDefinitions.push_back({takeText(x, "nonClaimId"), takeText(x, "statement")});
  }
  {
    auto&& vocabulary = takeList(doc, "vocabulary");
    d.Vocabulary.reserve(vocabulary.size());
    for (V& x : vocabulary)
      d.Vocabulary.push_back(
          {takeText(x, "termId"), takeText(x, "kind"), takeText(x, "label"), takeText(x, "definition")});
  }
  {
    auto&& derivations = takeList(doc, "derivations");
    d.Derivations.reserve(derivations.size());
    for (V& x : derivations) {
      model::Derivation v;
      v.DerivationID = takeText(x, "derivationId");
      v.SourceKind = takeText(x, "sourceKind");
      if (V* r = member(x, "sourceRef"))
        v.SourceRef = {takeText(*r, "objectFormat"), takeText(*r, "commitOid"), takeText(*r, "path"),
                       takeText(*r, "sha256")};
      V* sel = member(x, "selector");
      // A missing selector has to stop here, before it is dereferenced below, and reports the same
      // failure as a malformed coordinate.
      if (!sel) errors::Fail("invalid decimal coordinate");
      v.Selector.Start = coordinate(*sel, "start");
      v.Selector.End = coordinate(*sel, "end");
      v.RequirementIDs = takeTexts(x, "requirementIds");
      v.NonClaimRefs = takeTexts(x, "nonClaimRefs");
      d.Derivations.push_back(std::move(v));
    }
  }
  {
    auto&& profiles = takeList(doc, "profiles");
    d.Profiles.reserve(profiles.size());
    for (V& x : profiles) {
      d.Profiles.push_back({takeText(x, "profileId"), takeFields(x)});
      // By now the draft has its share of the profile, so what is left of the record can go before
      // the next one is read. On a const tree this does nothing.
      release(x);
    }
  }
  {
    auto&& groups = takeList(doc, "groups");
    d.Groups.reserve(groups.size());
    for (V& x : groups) {
      model::Group g;
      g.GroupID = takeText(x, "groupId");
      g.ProfileID = takeText(x, "profileId");
      g.StatementStem = takeText(x, "statementStem");
      g.SharedPremises = takeTexts(x, "sharedPremises");
      // This list is bound inside the loop body, so on a mutable tree it lives only for one group
      // and is freed before the next group is read.
      auto&& members = takeList(x, "members");
      g.Members.reserve(members.size());
      for (V& m : members) {
        // One walk over the member's few keys reads what a look-up of each
        // would: the two texts (empty unless text) and the fields.
        model::Member& out = g.Members.emplace_back();
        if (m.IsObject()) {
          for (auto& [key, value] : m.AsObject()) {
            if (key == "requirementId") {
              if (value.IsString()) out.RequirementID = grab(value);
            } else if (key == "statementCompletion") {
              if (value.IsString()) out.StatementCompletion = grab(value);
            } else if (key == "fields") {
              out.Fields = modelMetadata(value);
            }
          }
        }
        release(m);  // the tree's share of this member is no longer needed
      }
      d.Groups.push_back(std::move(g));
      release(x);
    }
  }
  {
    auto&& scenarios = takeList(doc, "scenarios");
    d.Scenarios.reserve(scenarios.size());
    for (V& x : scenarios) {
      model::Scenario s;
      s.ScenarioID = takeText(x, "scenarioId");
      s.RequirementIDs = takeTexts(x, "requirementIds");
      s.Parameters = takeTexts(x, "parameters");
      s.Preconditions = takeTexts(x, "preconditions");
      s.ActionSequence = takeTexts(x, "actionSequence");
      s.ExpectedObservations = takeTexts(x, "expectedObservations");
      s.ForbiddenObservations = takeTexts(x, "forbiddenObservations");
      auto&& examples = takeList(x, "examples");
      s.Examples.reserve(examples.size());
      for (V& e : examples) {
        model::Example ex;
        ex.ExampleID = takeText(e, "exampleId");
        if (V* values = member(e, "values"); values && values->IsObject()) {
          // An object's keys come in byte order, each once: the model's order.
          ex.Values.reserve(values->AsObject().size());
          // A value that is not a text still keeps its name, paired with an empty text, unlike
          // takeTexts, which drops such elements.
          for (auto& [k, v] : values->AsObject()) ex.Values.emplace_back(k, v.IsString() ? grab(v) : "");
          release(*values);  // the next example's values are read beside this one's draft alone
        }
        s.Examples.push_back(std::move(ex));
      }
      s.VocabularyRefs = takeTexts(x, "vocabularyRefs");
      s.NonClaimRefs = takeTexts(x, "nonClaimRefs");
      d.Scenarios.push_back(std::move(s));
      release(x);
    }
  }
  d.SourceID = takeText(doc, "sourceId");
  d.SpecPackagePath = takeText(doc, "specPackagePath");
  d.SourceNonClaims = takeTexts(doc, "sourceNonClaims");
  d.SourceNonClaimRefs = takeTexts(doc, "sourceNonClaimRefs");
  return d;
}

}  // namespace

// The named parameter is an lvalue, so V becomes json::Value and the walk moves texts and lists
// out. The caller's tree is hollowed out afterwards and must not be read for ids or values.
model::Draft draftFromDocument(json::Value&& doc) { return draftOf(doc); }

// V becomes const json::Value here, which turns every grab into a copy and every release into
// nothing, so the caller's tree is unchanged.
model::Draft draftFromValue(const json::Value& doc) { return draftOf(doc); }

// Records ids by position, since an index in these vectors later becomes the index in a JSON
// pointer. A record without an id must still add an empty text, or the pointers of all records
// after it would be one too low.
WireIdentities identitiesOf(const json::Value& doc) {
  WireIdentities w;
  w.profiles.reserve(listOf(doc, "profiles").size());
  w.profileFields.reserve(listOf(doc, "profiles").size());
  w.scenarios.reserve(listOf(doc, "scenarios").size());
  w.vocabulary.reserve(listOf(doc, "vocabulary").size());
  w.derivations.reserve(listOf(doc, "derivations").size());
  w.definitions.reserve(listOf(doc, "nonClaimDefinitions").size());
  w.groups.reserve(listOf(doc, "groups").size());
  for (const json::Value& p : listOf(doc, "profiles")) {
    w.profiles.push_back(textOf(p, "profileId"));
    // Pushed in step with the id above: profiles[i] and profileFields[i] describe the same record.
    // The members and memberFields of a group are paired the same way.
    w.profileFields.push_back(statedFields(p));
  }
  for (const json::Value& x : listOf(doc, "scenarios")) w.scenarios.push_back(textOf(x, "scenarioId"));
  for (const json::Value& x : listOf(doc, "vocabulary")) w.vocabulary.push_back(textOf(x, "termId"));
  for (const json::Value& x : listOf(doc, "derivations")) w.derivations.push_back(textOf(x, "derivationId"));
  for (const json::Value& x : listOf(doc, "nonClaimDefinitions")) w.definitions.push_back(textOf(x, "nonClaimId"));
  for (const json::Value& g : listOf(doc, "groups")) {
    WireIdentities::GroupIDs ids;
    ids.profileID = textOf(g, "profileId");
    ids.members.reserve(listOf(g, "members").size());
    ids.memberFields.reserve(listOf(g, "members").size());
    for (const json::Value& m : listOf(g, "members")) {
      ids.members.push_back(textOf(m, "requirementId"));
      ids.memberFields.push_back(statedFields(m));
    }
    w.groups.push_back(std::move(ids));
  }
  return w;
}

namespace {

struct Segment {
  std::string text;
};

// Cuts a model path into field, position and identity segments.
std::vector<Segment> modelPathSegments(std::string_view path) {
  std::vector<Segment> out;
  std::string field;
  // Ends the field name read so far. The emptiness test keeps the dot after a closing bracket from
  // adding an empty segment, and clear() is needed because a moved-from string has no guaranteed
  // content.
  auto flush = [&] {
    if (!field.empty()) out.push_back({std::move(field)});
    field.clear();
  };
  size_t i = 0;
  while (i < path.size()) {
    char c = path[i];
    if (c == '.') {
      flush();
      ++i;
      continue;
    }
    if (c == '[') {
      flush();
      size_t close = path.find(']', i + 1);
      // An unclosed bracket ends the cutting, and the segments found before it are still used.
      if (close == std::string_view::npos) return out;
      std::string_view content = path.substr(i + 1, close - i - 1);
      // Quoted content is an identity and is unescaped. For example,
      // requirements["R.1"].nonClaims[2] becomes requirements, R.1, nonClaims, 2; the dot inside
      // the brackets does not split the id.
      if (content.size() >= 2 && content.front() == '"' && content.back() == '"') {
        std::string unquoted;
        bool ok = true;
        for (size_t k = 1; k + 1 < content.size(); ++k) {
          char ch = content[k];
          if (ch == '\\') {
            // The backslash would escape the closing quote, leaving the identity unfinished, so
            // the segment is dropped. With content "a\" of four characters, the backslash is at k
            // = 2 and 2 + 2 >= 4.
            if (k + 2 >= content.size()) {
              ok = false;
              break;
            }
            unquoted += content[++k];
          } else if (ch == '"') {
            ok = false;
            break;
          } else {
            unquoted += ch;
          }
        }
        if (ok) out.push_back({std::move(unquoted)});
      } else {
        size_t k = 0;
        if (k < content.size() && (content[k] == '-' || content[k] == '+')) ++k;
        // Needs at least one digit after the optional sign. The segment keeps the sign as written,
        // so [-1] gives -1, while [], [+] and [x] add no segment.
        bool digits = k < content.size();
        for (; k < content.size(); ++k)
          if (content[k] < '0' || content[k] > '9') digits = false;
        if (digits) out.push_back({std::string(content)});
      }
      i = close + 1;
      continue;
    }
    field += c;
    ++i;
  }
  flush();
  return out;
}

// Extends both pointers by the segments from `from` on. They differ only after a segment named
// values, where the reported form hides the parameter's name: lookup ends in /values/p and
// reported in /values/<entry>.
void conventional(DiagnosticPath& p, const std::vector<Segment>& segments, size_t from) {
  for (size_t i = from; i < segments.size(); ++i) {
    p.lookup = joinPointer(p.lookup, segments[i].text);
    bool entry = i > 0 && segments[i - 1].text == "values";
    p.reported = joinPointer(p.reported, entry ? std::string("<entry>") : segments[i].text);
  }
}

DiagnosticPath resolveIdentified(const std::vector<std::string>& ids, const char* list,
                                 const std::vector<Segment>& segments) {
  DiagnosticPath p;
  if (segments.size() < 2) {
    conventional(p, segments, 0);
    return p;
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == segments[1].text) {
      p.lookup = joinPointer(joinPointer("", list), std::to_string(i));
      p.reported = p.lookup;
      conventional(p, segments, 2);
      return p;
    }
  }
  // Without a matching record there is no position to point at, so lookup stops at the list and
  // the remaining segments are dropped. The reported form says <entry> instead of repeating the
  // unknown id.
  p.lookup = joinPointer("", list);
  p.reported = joinPointer(p.lookup, "<entry>");
  return p;
}

// The model addresses a requirement by id alone, while the document nests it in a group and may
// state its metadata in a profile. If R2 is member 1 of group 0, does not state ownerId, and its
// group's profile at index 1 does, requirements["R2"].ownerId resolves to
// /profiles/1/fields/ownerId.
DiagnosticPath resolveRequirement(const WireIdentities& w, const std::vector<Segment>& segments) {
  DiagnosticPath p;
  if (segments.size() < 2) {
    conventional(p, segments, 0);
    return p;
  }
  for (size_t g = 0; g < w.groups.size(); ++g) {
    const auto& group = w.groups[g];
    for (size_t m = 0; m < group.members.size(); ++m) {
      if (group.members[m] != segments[1].text) continue;
      std::string memberPointer = "/groups/" + std::to_string(g) + "/members/" + std::to_string(m);
      if (segments.size() == 2) return DiagnosticPath{memberPointer, memberPointer};
      int field = metadataIndex(segments[2].text);
      // A name outside the metadata list sits directly on the member, so it is appended without
      // /fields: statementCompletion gives /groups/0/members/1/statementCompletion.
      if (field < 0) {
        p.lookup = p.reported = memberPointer;
        conventional(p, segments, 2);
        return p;
      }
      // The owner of the field: the member when it states the field or the
      // group has no profile, else the first profile of that id that states it.
      std::string owner = memberPointer + "/fields";
      bool memberStates = group.memberFields[m].stated & (1u << field);
      if (!memberStates && !group.profileID.empty()) {
        for (size_t i = 0; i < w.profiles.size(); ++i) {
          if (w.profiles[i] == group.profileID && (w.profileFields[i].stated & (1u << field))) {
            owner = "/profiles/" + std::to_string(i) + "/fields";
            break;
          }
        }
      }
      p.lookup = p.reported = joinPointer(owner, segments[2].text);
      conventional(p, segments, 3);
      return p;
    }
  }
  return DiagnosticPath{"/groups", "/groups/<entry>"};
}

}  // namespace

// Chooses between looking up an id and reading the path literally. A path without segments gives a
// default DiagnosticPath.
DiagnosticPath resolveModelPath(const WireIdentities& w, std::string_view path) {
  std::vector<Segment> segments = modelPathSegments(path);
  DiagnosticPath p;
  if (segments.empty()) return p;
  const std::string& first = segments[0].text;
  // The raw path has to be examined because segments no longer show their quotes: profiles[0] and
  // profiles["0"] both cut to profiles, 0. Only the second is an id to search for; the first is
  // already a position and becomes /profiles/0. The size test makes sure two characters follow the
  // name before they are compared.
  bool identity =
      path.size() > first.size() + 1 && path.substr(0, first.size()) == first && path.substr(first.size(), 2) == "[\"";
  if (identity) {
    if (first == "profiles") return resolveIdentified(w.profiles, "profiles", segments);
    if (first == "scenarios") return resolveIdentified(w.scenarios, "scenarios", segments);
    if (first == "vocabulary") return resolveIdentified(w.vocabulary, "vocabulary", segments);
    if (first == "derivations") return resolveIdentified(w.derivations, "derivations", segments);
    if (first == "nonClaimDefinitions") return resolveIdentified(w.definitions, "nonClaimDefinitions", segments);
    if (first == "requirements") return resolveRequirement(w, segments);
  }
  conventional(p, segments, 0);
  return p;
}

// Cuts the pointer at its last slash until the table knows it: /groups/0/fields, then /groups/0,
// then /groups, then the empty pointer of the whole document. A value that is absent from the
// document is thus placed at its nearest recorded parent. The pointer is taken by value because it
// is shortened here.
RawLocation closestLocation(const Locations& locations, std::string pointer) {
  for (;;) {
    if (auto it = locations.find(pointer); it != locations.end()) return it->second;
    size_t cut = pointer.rfind('/');
    if (cut == std::string::npos) break;
    pointer.resize(cut);
  }
  // Reached with a pointer that never had a slash, for which the loop has not tried the root, or
  // when the table has no root entry. In the latter case the default location is returned.
  if (auto it = locations.find(""); it != locations.end()) return it->second;
  return RawLocation{};
}

}  // namespace corvane::requirementsourcecodec
