// Strict admission of the impact compose request.
#include <string_view>

#include "internal/command/requirementimpactinput/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::requirementimpactinput {
namespace {

namespace rsa = requirementsourceadmission;
using admit::Member;

// The blank at the end lets label join a field name directly: label("baseRef") gives "requirement
// impact input compose baseRef".
constexpr std::string_view kPrefix = "requirement impact input compose ";

std::string label(std::string_view field) { return std::string(kPrefix) + std::string(field); }

// A member that is null counts the same as one that is missing, so callers need not tell the two
// apart.
bool present(const json::Object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && !it->second.IsNull();
}

// The two members belong together: each entry of Requirements points to its source by position in
// Sources, so the sources must not be reordered or moved elsewhere without their map.
struct admittedSources {
  requirementMap Requirements;
  std::vector<rsa::Source> Sources;
};

// Each source document moves into its model and is let go (the list stays, its
// items null): nothing later reads them, and the reports' non-claims, which
// the compose result does not carry, are never built.
admittedSources admitRequirementSources(json::Object& o, std::string_view field, bool allowNull) {
  admittedSources out;
  auto it = o.find(field);
  json::Value absent;  // a missing member reads as null
  json::Value& raw = it == o.end() ? absent : it->second;
  // Null is accepted only where the caller allows it and gives an empty side. An empty array is
  // refused below either way.
  if (allowNull && raw.IsNull()) return out;
  if (!raw.IsList() || raw.AsList().empty())
    errors::Fail("requirement impact input compose %s must be a non-empty array", {field});
  int64_t n = 0;
  for (json::Value& document : raw.AsList()) {
    // Items are counted from 1 in messages, so the first document is item 1.
    ++n;
    rsa::Result result = rsa::EvaluateWithoutNonClaims(std::move(document));
    document = json::Value();
    if (result.ExitCode != 0) {
      errors::Fail("requirement impact input compose %s item %d must pass requirement source admission", {field, n});
    }
    // Read where the source's model holds them, in requirement id order.
    const auto& model = result.Source.ModelView();
    for (int64_t i = 0; i < result.Source.RequirementCount(); ++i) {
      const std::string& id = model.RequirementIDAt(i);
      // Sources.size() is the position this source will get when it is pushed after the loop, so
      // the push must stay there. For the second document's first requirement the ref starts with
      // {1, 0}. The flag is true only when the claim level is "blocking" and the lifecycle state
      // is "active".
      const requirementRef ref{out.Sources.size(), i,
                               model.ClaimLevelAt(i) == "blocking" && model.LifecycleAt(i).State == "active"};
      // The map spans all documents of one field, so an id repeated in a second document fails as
      // well as one repeated within a document. Current and base use separate maps, so the same id
      // may stand in both.
      if (!out.Requirements.emplace(id, ref).second) {
        errors::Fail("requirement impact input compose duplicate requirementId across %s: %s", {field, id});
      }
    }
    out.Sources.push_back(std::move(result.Source));
  }
  return out;
}

// Pairs each binding's requirement with its scenario and has the pairs checked against the sources
// of the same side. It returns nothing: a caller relies on it only for the failure.
void impactScenarioLinks(const std::vector<compactproofcontract::Binding>& bindings, const admittedSources& side) {
  std::vector<rsa::ScenarioLink> links;
  for (const compactproofcontract::Binding& b : bindings) {
    // A binding whose requirement is not in this side's sources is passed over here, not refused.
    if (side.Requirements.count(b.RequirementID()) == 0) continue;
    links.push_back({b.RequirementID(), b.ScenarioID()});
  }
  rsa::AdmitScenarioLinks(side.Sources, links);
}

std::vector<changedpathset::SourceInput> changedPathSources(const json::Value& raw) {
  // At least one source is required, so a request without changed path sources fails instead of
  // reading as "nothing changed".
  if (!raw.IsList() || raw.AsList().empty()) {
    errors::Fail("requirement impact input compose changedPathSources must be a non-empty array");
  }
  std::vector<changedpathset::SourceInput> out;
  int64_t n = 0;
  for (const json::Value& item : raw.AsList()) {
    ++n;
    if (!item.IsObject())
      errors::Fail("requirement impact input compose changedPathSources item %d must be an object", {n});
    const json::Object& o = item.AsObject();
    admit::KnownKeys(o, {"paths", "sourceId"}, label("changedPathSources item"));
    changedpathset::SourceInput s;
    s.SourceID = admit::RuleID(Member(o, "sourceId"), label("changedPathSources sourceId"));
    s.Paths = admit::PathTextArray(Member(o, "paths"), label("changedPathSources paths"), true);
    out.push_back(std::move(s));
  }
  return out;
}

// The reference leads into `raw`, so it is good only as long as the request value lives.
const json::Object& object(const json::Value& raw, std::string_view field) {
  if (!raw.IsObject()) errors::Fail("requirement impact input compose %s must be an object", {field});
  return raw.AsObject();
}

std::vector<std::string> localEnvironmentClasses(const json::Value& raw) {
  const json::Object& o = object(raw, "localEnvironmentPolicy");
  admit::KnownKeys(o, {"localEnvironmentClasses"}, label("localEnvironmentPolicy"));
  const std::string l = label("localEnvironmentClasses");
  std::vector<std::string> classes = admit::TextArray(Member(o, "localEnvironmentClasses"), l, true);
  // Called only for its check: the returned id is dropped and the classes go on as the text
  // already read.
  for (const std::string& c : classes) admit::RuleID(json::Value(c), l);
  return admit::PreserveSortedText(std::move(classes), l, true);
}

proofLikePolicy admitProofLikePolicy(const json::Value& raw) {
  const json::Object& o = object(raw, "proofLikePathPolicy");
  admit::KnownKeys(o, {"ignoredProofLikePaths", "nonClaims", "proofLikePathPatterns"}, label("proofLikePathPolicy"));
  proofLikePolicy p;
  p.ProofLikePathPatterns =
      admit::PreserveSortedPathArray(Member(o, "proofLikePathPatterns"), label("proofLikePathPatterns"), true);
  p.IgnoredProofLikePaths =
      admit::PreserveSortedPathArray(Member(o, "ignoredProofLikePaths"), label("ignoredProofLikePaths"), true);
  p.NonClaims = admit::PreserveSortedTextArray(Member(o, "nonClaims"), label("proofLikePathPolicy nonClaims"), false);
  return p;
}

generatedArtifactPolicy admitGeneratedArtifactPolicy(const json::Value& raw) {
  const json::Object& o = object(raw, "generatedArtifactPolicyState");
  admit::KnownKeys(o, {"source", "state", "uncoveredGeneratedPaths"}, label("generatedArtifactPolicyState"));
  generatedArtifactPolicy p;
  // State and source are checked as rule ids only; this function does not compare them with a list
  // of accepted words.
  p.State = admit::RuleID(Member(o, "state"), label("generatedArtifactPolicyState state"));
  p.Source = admit::RuleID(Member(o, "source"), label("generatedArtifactPolicyState source"));
  p.UncoveredGeneratedPaths =
      admit::PreserveSortedPathArray(Member(o, "uncoveredGeneratedPaths"), label("uncoveredGeneratedPaths"), true);
  return p;
}

std::vector<generatedArtifactRule> admitGeneratedArtifactRules(const json::Value& raw) {
  // The test asks only for an array; unlike changedPathSources, it does not turn away an empty
  // one.
  if (!raw.IsList()) errors::Fail("requirement impact input compose generatedArtifactRules must be an array");
  std::vector<generatedArtifactRule> out;
  // The generated paths are gathered beside the rules so that they can be checked as one list
  // after the loop.
  std::vector<std::string> paths;
  int64_t n = 0;
  for (const json::Value& item : raw.AsList()) {
    ++n;
    if (!item.IsObject())
      errors::Fail("requirement impact input compose generatedArtifactRules item %d must be an object", {n});
    const json::Object& o = item.AsObject();
    admit::KnownKeys(o, {"generatedPath", "sourcePathPatterns"}, label("generatedArtifactRules item"));
    generatedArtifactRule r;
    const std::string pathLabel = label("generatedArtifactRules generatedPath");
    r.GeneratedPath = admit::RepoPathText(Member(o, "generatedPath"), pathLabel);
    r.SourcePathPatterns = admit::PreserveSortedPathArray(Member(o, "sourcePathPatterns"),
                                                          label("generatedArtifactRules sourcePathPatterns"), true);
    // The path must be copied before the rule is moved on the next line, which would leave it
    // without a dependable value.
    paths.push_back(r.GeneratedPath);
    out.push_back(std::move(r));
  }
  // A check across items, which the checks inside the loop cannot make; its result is not used.
  admit::PreserveSortedPaths(paths, label("generatedArtifactRules generated paths"), true);
  return out;
}

}  // namespace

// The request is taken by non-const reference because its source documents are moved out of it.
// Afterwards those lists hold nulls, so the same value cannot be admitted a second time.
input admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("requirement impact input compose input must be an object");
  json::Object& o = raw.AsObject();
  admit::KnownKeys(
      o,
      {"baseCommit", "baseCompactProofContract", "baseRef", "baseRequirementSources", "changedPathSources",
       "composerInputId", "currentCompactProofContract", "currentRequirementSources", "generatedArtifactPolicyState",
       "generatedArtifactRules", "headCommit", "headRef", "localEnvironmentPolicy", "nonClaims", "preexistingFailures",
       "proofBindingSourcePaths", "proofLikePathPolicy", "schemaVersion", "unboundProofChangeRationale"},
      label("input"));
  admit::SchemaVersion(o, 3, "requirement impact input compose");
  input in;
  // The id is checked but not kept; the result has no use for it here.
  admit::RuleID(Member(o, "composerInputId"), label("composerInputId"));
  in.BaseRef = admit::NonEmptyText(Member(o, "baseRef"), label("baseRef"));
  in.BaseCommit = admit::NonEmptyText(Member(o, "baseCommit"), label("baseCommit"));
  in.HeadRef = admit::NonEmptyText(Member(o, "headRef"), label("headRef"));
  // Of the four ref and commit members only headCommit goes through the nullable reader; the key
  // is still looked up like the others.
  in.HeadCommit = admit::NullableText(Member(o, "headCommit"), label("headCommit"));

  // Current sources are required, while base sources may be null or missing.
  admittedSources current = admitRequirementSources(o, "currentRequirementSources", false);
  admittedSources base = admitRequirementSources(o, "baseRequirementSources", true);
  in.CurrentCompactProofContract = compactproofcontract::Admit(Member(o, "currentCompactProofContract"));
  // Each contract is checked against the sources of its own side, so this must run before
  // `current` is moved into the result below.
  impactScenarioLinks(in.CurrentCompactProofContract.Bindings(), current);
  // Without a base contract the optional in the result stays unset.
  if (present(o, "baseCompactProofContract")) {
    in.BaseCompactProofContract = compactproofcontract::Admit(Member(o, "baseCompactProofContract"));
    impactScenarioLinks(in.BaseCompactProofContract->Bindings(), base);
  }
  // Both present or both absent pass; one alone fails. A base contract without base sources is
  // first admitted against an empty side, where no binding matches, and is refused here. The test
  // still works after the documents were moved out, because their list stays in the request and is
  // not null.
  if (present(o, "baseRequirementSources") != present(o, "baseCompactProofContract")) {
    errors::Fail(
        "requirement impact input compose baseRequirementSources and baseCompactProofContract must both be present "
        "or both be null for new-adoption baselines");
  }
  // Map and vector move together, and since the refs hold positions and not pointers, they stay
  // right after the move.
  in.CurrentRequirements = std::move(current.Requirements);
  in.CurrentSources = std::move(current.Sources);
  in.BaseRequirements = std::move(base.Requirements);
  in.BaseSources = std::move(base.Sources);

  // From here on the members are read one by one, and the first that fails ends the admission, so
  // this order decides which error a request with several faults reports.
  in.ChangedPathSources = changedPathSources(Member(o, "changedPathSources"));
  in.ProofBindingSourcePaths =
      admit::PreserveSortedPathArray(Member(o, "proofBindingSourcePaths"), label("proofBindingSourcePaths"), true);
  in.LocalEnvironmentClasses = localEnvironmentClasses(Member(o, "localEnvironmentPolicy"));
  in.ProofLikePolicy = admitProofLikePolicy(Member(o, "proofLikePathPolicy"));
  in.GeneratedArtifactPolicy = admitGeneratedArtifactPolicy(Member(o, "generatedArtifactPolicyState"));
  in.GeneratedArtifactRules = admitGeneratedArtifactRules(Member(o, "generatedArtifactRules"));
  in.PreexistingFailures =
      admit::PreserveSortedTextArray(Member(o, "preexistingFailures"), label("preexistingFailures"), true);
  // Taken from the request: a copy held beside it was most of the peak of a
  // request of millions of non-claims.
  json::Value absent;
  auto nonClaims = o.find("nonClaims");
  // Both arms are lvalues of one type, so the choice refers to the request's own list without
  // copying it; a temporary in place of `absent` would force a copy. A missing member reads as
  // null.
  in.NonClaims =
      admit::PreserveSortedTextValues(nonClaims != o.end() ? nonClaims->second : absent, label("nonClaims"), false);
  // Only a missing key is skipped. A key that is there, even with null, goes to the text check.
  if (auto it = o.find("unboundProofChangeRationale"); it != o.end()) {
    in.UnboundProofChangeRationale = admit::NonEmptyText(it->second, label("unboundProofChangeRationale"));
  }
  return in;
}

}  // namespace corvane::requirementimpactinput
