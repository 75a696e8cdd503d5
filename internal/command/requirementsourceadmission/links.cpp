// Non-claim definition dictionaries, binding and scenario links checked
// against admitted sources, and the comparison fields of a flat requirement.
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>

#include "internal/command/requirementsourceadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcecodec/requirementsourcecodec.h"

namespace corvane::requirementsourceadmission {

// Holds the non-claim dictionary and the checks that tie outside records to admitted sources. A
// dictionary keeps its definitions in order as a list and also indexes their statements by id;
// lookups use the index, and output follows the list. Both link checks work in two passes: they
// first map every requirement id to the source that owns it, refusing sources not admitted and ids
// owned twice, and then test each link against that map. The comparison functions break a flat
// requirement into named fields and describe the shapes their values can have.
NonClaimDefinitions::NonClaimDefinitions(std::vector<model::NonClaimDefinition> values) : values_(std::move(values)) {
  // Reads the member `values_`, because the parameter has already been moved from at this point.
  for (const auto& d : values_) statements_[d.NonClaimID] = d.Statement;
}

namespace {

// Repeats in `ids` collapse in the set, so the size of the result is the number of distinct ids.
// The first undefined id throws.
std::set<std::string> collectReferences(const std::map<std::string, std::string, std::less<>>& statements,
                                        const std::vector<std::string>& ids) {
  std::set<std::string> out;
  for (const auto& id : ids) {
    if (!statements.count(id)) errors::Fail("local non-claim reference has no source-scoped definition");
    out.insert(id);
  }
  return out;
}

}  // namespace

// With definitions a, b, c and ids {c, a, c} the result holds a, c: the order comes from the
// dictionary, and a repeated id selects its definition once.
NonClaimDefinitions NonClaimDefinitions::Select(const std::vector<std::string>& ids) const {
  std::set<std::string> wanted = collectReferences(statements_, ids);
  std::vector<model::NonClaimDefinition> out;
  for (const auto& d : values_)
    if (wanted.count(d.NonClaimID)) out.push_back(d);
  return NonClaimDefinitions(std::move(out));
}

json::Value NonClaimDefinitions::Value() const {
  json::Value out = json::List{};
  json::List& list = out.AsList();
  list.reserve(values_.size());
  for (const auto& d : values_) {
    list.emplace_back(json::Object{});
    // The reference is used only until the next entry is appended.
    json::Object& o = list.back().AsObject();
    o.emplace("nonClaimId", d.NonClaimID);
    o.emplace("statement", d.Statement);
  }
  return out;
}

void NonClaimDefinitions::CheckScope(const std::vector<std::string>& direct,
                                     const std::vector<std::string>& ids) const {
  model::ValidateResolvedNonClaimScope(direct, ids, statements_);
}

void NonClaimDefinitions::RequireExactRefs(const std::vector<std::string>& ids) const {
  // Every collected id is known to be defined, so equal counts mean that no definition is left
  // over. With three definitions and ids {a, b, a} the counts are 2 and 3, and the call throws.
  // The comparison relies on each definition having its own id.
  if (collectReferences(statements_, ids).size() != values_.size())
    errors::Fail("non-claim support contains unreferenced definitions");
}

NonClaimDefinitions AdmitNonClaimDefinitions(const json::Value& raw) {
  // The kind is tested before the size, since `AsList` is meant for a list, and the size is
  // bounded before any entry is read.
  if (!raw.IsList() || raw.AsList().size() > static_cast<size_t>(model::DefaultLimits().MaxDefinitions))
    errors::Fail("non-claim definitions must be a bounded array");
  std::vector<model::NonClaimDefinition> given;
  for (const json::Value& entry : raw.AsList()) {
    if (!entry.IsObject()) errors::Fail("non-claim definition must be an object");
    admit::KnownKeys(entry.AsObject(), {"nonClaimId", "statement"}, "non-claim definition");
    const json::Value* id = entry.Find("nonClaimId");
    const json::Value* statement = entry.Find("statement");
    // A missing member gives a null pointer, so presence has to be tested before the type.
    if (!id || !statement || !id->IsString() || !statement->IsString())
      errors::Fail("non-claim definition requires text identity and statement");
    given.push_back({id->AsString(), statement->AsString()});
  }
  std::vector<model::NonClaimDefinition> normalized = model::NormalizeNonClaimDefinitions(given);
  // Input that normalization would change is refused, not silently repaired, so what the caller
  // wrote is exactly what the dictionary holds.
  if (normalized != given) errors::Fail("non-claim definitions must be canonical and sorted by identity");
  return NonClaimDefinitions(std::move(normalized));
}

jsonshape::Shape NonClaimDefinitionsShape() {
  jsonshape::Shape input;
  try {
    input = requirementsourcecodec::InputShape(model::DefaultLimits());
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    // A faulty built-in shape; a failed allocation passes on as itself.
    stopProgram("invalid source structure for non-claim dictionary");
  }
  auto p = input.Property("nonClaimDefinitions");
  if (!p) stopProgram("requirement projection references an absent structural property");
  return *p;
}

// Sources are checked even when there are no links. Several links may name the same requirement,
// and each is compared on its own.
void AdmitBindingRequirementLinks(const std::vector<Source>& sources,
                                  const std::vector<BindingRequirementLink>& links) {
  // A requirement's owner and claim level are read in place from its source's
  // model, by its place there: no flat requirement is built. The ids are views
  // into the models, which outlive the check.
  struct Owned {
    const model::Model* model;
    int64_t index;
    size_t source;
  };
  // One path per source, at the same position as the source, so that `Owned::source` can index it
  // and the path is not rebuilt for each link.
  std::vector<std::string> specPaths;
  specPaths.reserve(sources.size());
  std::unordered_map<std::string_view, Owned, keyedhash::TextHash> owned;
  for (size_t at = 0; at < sources.size(); ++at) {
    const Source& s = sources[at];
    if (!s.Admitted()) errors::Fail("binding links require admitted requirement sources");
    specPaths.push_back(s.RequirementsPath());
    // Must stay a reference to the model inside the source. `Source::Model()` returns a copy, and
    // the stored pointers and id views would dangle once that copy was gone.
    const model::Model& m = SourceAccess::modelOf(s);
    // `emplace` leaves an existing entry alone and reports false, which catches an id repeated
    // across sources or within one.
    for (int64_t i = 0; i < m.RequirementCount(); ++i)
      if (!owned.emplace(m.RequirementIDAt(i), Owned{&m, i, at}).second)
        errors::Fail("binding links require unique requirement ownership");
  }
  for (const auto& link : links) {
    auto it = owned.find(link.RequirementID);
    if (it == owned.end()) errors::Fail("binding link references a requirement outside admitted sources");
    const Owned& o = it->second;
    // The path compared is that of the requirements document, such as
    // "specs/a/requirements.v2.json", not the package path.
    if (link.OwnerID != o.model->OwnerIDAt(o.index) || link.ClaimLevel != o.model->ClaimLevelAt(o.index) ||
        link.SpecPath != specPaths[o.source])
      errors::Fail("binding link disagrees with source-owned requirement fields");
  }
}

namespace {

// The requirement ids are views into the sources' models, which outlive the
// check: neither the ids nor the sources are copied.
void admitScenarioLinks(std::span<const Source* const> sources, const std::vector<ScenarioLink>& links) {
  std::unordered_map<std::string_view, const Source*, keyedhash::TextHash> owner;
  for (const Source* s : sources) {
    if (!s->Admitted()) errors::Fail("scenario links require admitted requirement sources");
    const model::Model& m = SourceAccess::modelOf(*s);
    for (int64_t i = 0; i < m.RequirementCount(); ++i)
      if (!owner.emplace(m.RequirementIDAt(i), s).second)
        errors::Fail("scenario links require unique requirement ownership");
  }
  // Ownership failures are thrown outside the `try`, so they keep their own message without the
  // "disagrees" prefix.
  for (const auto& link : links) {
    auto it = owner.find(link.RequirementID);
    if (it == owner.end()) errors::Fail("scenario link references a requirement outside admitted sources");
    const model::Model& m = SourceAccess::modelOf(*it->second);
    try {
      // A link carries no source id, so the id is filled in from the source found to own the
      // requirement.
      model::AdmitScenarioReference(m, {m.SourceID(), link.RequirementID, link.ScenarioID});
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap("scenario link disagrees with its admitted source: %w", e);
    }
  }
}

}  // namespace

void AdmitScenarioLinks(const std::vector<Source>& sources, const std::vector<ScenarioLink>& links) {
  // Pointers let the list and single-source overloads share one check without copying a source;
  // they stay valid because `sources` is not changed during the call.
  std::vector<const Source*> each;
  each.reserve(sources.size());
  for (const Source& s : sources) each.push_back(&s);
  admitScenarioLinks(each, links);
}

void AdmitScenarioLinks(const Source& source, const std::vector<ScenarioLink>& links) {
  const Source* one = &source;
  // A span of length one over the local pointer, which lives until the check returns.
  admitScenarioLinks({&one, 1}, links);
}

std::vector<ComparisonField> ComparisonFields(const Requirement& requirement) {
  static constexpr std::pair<const char*, const char*> table[] = {
      {"claimLevel", "scalar"}, {"deferral", "map"},       {"externalNonClaimRefs", "set"},
      {"invariant", "scalar"},  {"lifecycle", "map"},      {"nonClaimRefs", "set"},
      {"nonClaims", "set"},     {"ownerId", "scalar"},     {"proofBindingRefs", "set"},
      {"riskClass", "scalar"},  {"sharedPremises", "set"}, {"sourceReviewDigest", "scalar"},
      {"updatePolicy", "map"}};
  // Going through the JSON object gives access to the review digest, which is private to
  // `Requirement`, under the same names the table uses.
  json::Value value = RequirementValue(requirement);
  std::vector<ComparisonField> out;
  for (const auto& [name, cls] : table) {
    const json::Value* v = value.Find(name);
    // A name absent from the object, such as "deferral" on a requirement without one, still gets
    // an entry with a null value, so the positions of the fields do not shift.
    out.push_back({cls, name, v ? *v : json::Value()});
  }
  return out;
}

jsonshape::Shape ComparisonValueShape() {
  jsonshape::Shape requirement = RequirementShape();
  auto part = [&](const char* name) {
    auto p = requirement.Property(name);
    if (!p) stopProgram("requirement projection references an absent structural property");
    return *p;
  };
  // Null covers an absent deferral, the string covers scalars, and the array covers sets; the last
  // three are the shapes of the "map" fields.
  return jsonshape::OneOf({jsonshape::Null(), jsonshape::String(), jsonshape::Array(jsonshape::String(), 0),
                           requirement, part("lifecycle"), part("updatePolicy"), part("deferral")});
}

}  // namespace corvane::requirementsourceadmission
