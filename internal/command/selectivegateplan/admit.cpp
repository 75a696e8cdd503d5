// Strict admission of the selective gate planner input.
#include <algorithm>
#include <deque>
#include <set>

#include "internal/command/selectivegateplan/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"

namespace corvane::selectivegateplan {
namespace {

using admit::Member;

// Turns one JSON object into a command. Single commands, command arrays, path triggers and
// fallback coverage go through it, so a rule changed here changes for them as well.
command admitCommand(const json::Value& raw) {
  // The code from here on relies on errors::Fail not returning: AsObject on the next line is only
  // meant to be reached with a real object. The same pattern holds for each type check below.
  if (!raw.IsObject()) errors::Fail("selective gate command must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"command", "id", "reason", "sourcePath"}, "selective gate command");
  command c;
  // The id is admitted first because the error labels for the remaining fields are built from it.
  // With id "lint", a bad reason is reported under "lint reason".
  c.ID = admit::RuleID(Member(o, "id"), "selective gate command id");
  c.Command = admit::DisplayOnlyCommandText(Member(o, "command"), c.ID + " command");
  c.Reason = admit::RuleID(Member(o, "reason"), c.ID + " reason");
  // Looked up with find, so absent and null differ: a missing sourcePath leaves the field at its
  // default, while an explicit null fails the string check. The list helpers further down treat
  // null more leniently.
  if (auto it = o.find("sourcePath"); it != o.end()) {
    if (!it->second.IsString()) errors::Fail("%s sourcePath must be a repository-relative POSIX path", {c.ID});
    c.SourcePath = admit::SafeRepoRelativePath(it->second.AsString(), c.ID + " sourcePath");
  }
  return c;
}

// The container is a parameter so that a caller can ask for something other than a vector;
// baseCommands is read into a deque. Commands keep the caller's order, and two with the same id
// are both kept, as no uniqueness check is made here.
template <typename Commands = std::vector<command>>
Commands commandArray(const json::Value& raw, std::string_view key) {
  if (!raw.IsList()) errors::Fail("selective gate %s must be an array", {key});
  Commands out;
  // std::deque has no reserve, so the call is compiled only for containers that offer one. A plain
  // call would break the deque instantiation.
  if constexpr (requires { out.reserve(size_t{}); }) out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) out.push_back(admitCommand(item));
  return out;
}

// Takes the whole plan input, not the nested object, and fetches the scanObligation member itself.
// An absent obligation fails the object check, so there is no default.
scanObligation admitScanObligation(const json::Object& o) {
  const json::Value& raw = Member(o, "scanObligation");
  if (!raw.IsObject()) errors::Fail("selective gate scanObligation must be an object");
  const json::Object& s = raw.AsObject();
  constexpr std::string_view ctx = "selective gate scanObligation";
  admit::KnownKeys(s, {"command", "commandId", "commandOwnership", "mode", "reason", "required"}, ctx);
  scanObligation out;
  out.CommandID = admit::RuleID(Member(s, "commandId"), "selective gate scanObligation commandId");
  out.CommandOwnership =
      admit::Enum(Member(s, "commandOwnership"), kCommandOwnerships, "selective gate scanObligation commandOwnership");
  out.Reason = admit::Enum(Member(s, "reason"), kScanReasons, "selective gate scanObligation reason");
  // A one-value enum: the field has to be present and spelled exactly this way, which leaves room
  // for more modes without changing the input's shape.
  out.Mode = admit::Enum(Member(s, "mode"), {"diff-scoped"}, "selective gate scanObligation mode");
  // Only true gets past this point, so the flag is not stored in the result. Both false and a
  // non-boolean end in failure, with different messages.
  if (!admit::Bool(Member(s, "required"), "selective gate scanObligation required")) {
    errors::Fail("selective gate scanObligation required must be true");
  }
  out.Command = admit::DisplayOnlyCommandText(Member(s, "command"), "selective gate scanObligation command");
  // Cross-field check on ownership, command id and reason together. It runs last because each
  // value must first have passed its own check.
  validateScanObligation(out.CommandOwnership, out.CommandID, out.Reason, ctx);
  return out;
}

// An optional list: absent or null is empty.
const json::List* optionalList(const json::Object& o, std::string_view key) {
  // One immutable empty list shared by all calls. It has to be static because its address is
  // returned; the result is therefore never a null pointer and callers dereference it directly. A
  // non-empty result points into the input and lives only as long as that does.
  static const json::List empty;
  const json::Value& raw = Member(o, key);
  if (raw.IsNull()) return &empty;
  if (!raw.IsList()) errors::Fail("selective gate %s must be an array", {key});
  return &raw.AsList();
}

// Unlike optionalList, absent or null fails here. A caller with nothing to list must write an
// empty array.
const json::List& requiredList(const json::Object& o, std::string_view key) {
  const json::Value& raw = Member(o, key);
  if (!raw.IsList()) errors::Fail("selective gate %s must be an array", {key});
  return raw.AsList();
}

// Sorts in place by a derived key, computed anew for both sides of each comparison, so keys should
// stay cheap. Items with equal keys keep their input order, which makes the result repeatable.
template <typename T, typename K>
void stableSortBy(std::vector<T>& items, K key) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

// Neither sorts nor rejects repeated command ids: triggers come out in the order the caller gave
// them.
std::vector<pathTriggeredCommand> pathTriggered(const json::Object& o) {
  std::vector<pathTriggeredCommand> out;
  for (const json::Value& item : *optionalList(o, "pathTriggeredCommands")) {
    if (!item.IsObject()) errors::Fail("pathTriggeredCommands must contain objects");
    admit::KnownKeys(item.AsObject(), {"command", "pathPatterns"}, "pathTriggeredCommands item");
    pathTriggeredCommand p;
    // The command comes before the patterns because its id names the item in any pattern error.
    p.Command = admitCommand(Member(item, "command"));
    p.PathPatterns =
        compiledPatterns(Member(item, "pathPatterns"), p.Command.ID + " pathTriggeredCommands pathPatterns", false);
    out.push_back(std::move(p));
  }
  return out;
}

// Yields at most one entry per command id, ordered by id. A repeated id is an error and is not
// merged, even when the two entries list different edge classes.
std::vector<fallbackCoverage> fallbacks(const json::Object& o) {
  std::vector<fallbackCoverage> out;
  std::set<std::string, std::less<>> seen;
  for (const json::Value& item : *optionalList(o, "fallbackCoverage")) {
    if (!item.IsObject()) errors::Fail("fallbackCoverage must contain objects");
    admit::KnownKeys(item.AsObject(), {"command", "edgeClasses", "reason"}, "fallbackCoverage item");
    fallbackCoverage f;
    f.Command = admitCommand(Member(item, "command"));
    f.EdgeClasses = sortedEdgeClasses(Member(item, "edgeClasses"), f.Command.ID + " fallbackCoverage edgeClasses");
    // An entry that covers no edge class is refused here, whatever the list helper itself accepts.
    if (f.EdgeClasses.empty()) errors::Fail("%s fallbackCoverage edgeClasses must not be empty", {f.Command.ID});
    f.Reason = admit::NonEmptyText(Member(item, "reason"), f.Command.ID + " fallbackCoverage reason");
    if (!seen.insert(f.Command.ID).second) {
      errors::Fail("selective gate fallbackCoverage command id must be unique: %s", {f.Command.ID});
    }
    out.push_back(std::move(f));
  }
  // The NUL keeps a shorter id ahead of a longer one that starts with it. For ids "a" and "a-b"
  // with command "make", NUL sorts before '-', so "a" comes first; joined without it, "amake"
  // would sort after "a-bmake".
  stableSortBy(out, [](const fallbackCoverage& f) { return f.Command.ID + '\0' + f.Command.Command; });
  return out;
}

// Edge ids are unique once the loop ends, so the final sort by id gives one order however the
// caller arranged the list.
std::vector<unknownEdge> unknownEdges(const json::Object& o) {
  std::vector<unknownEdge> out;
  std::set<std::string, std::less<>> seen;
  for (const json::Value& item : *optionalList(o, "unknownEdges")) {
    if (!item.IsObject()) errors::Fail("unknownEdges must contain objects");
    admit::KnownKeys(item.AsObject(), {"edgeClass", "edgeId", "path", "reason"}, "unknownEdges item");
    unknownEdge e;
    e.EdgeID = admit::RuleID(Member(item, "edgeId"), "selective gate unknown edge edgeId");
    // Built after the edge id is admitted, so later messages for this item can name the edge.
    const std::string ctx = "selective gate unknown edge " + e.EdgeID;
    e.EdgeClass = admit::Enum(Member(item, "edgeClass"), proofvocab::selectiveEdgeClasses, ctx + " edgeClass");
    e.Path = safePath(Member(item, "path"), ctx + " path");
    e.Reason = admit::NonEmptyText(Member(item, "reason"), ctx + " reason");
    if (!seen.insert(e.EdgeID).second)
      errors::Fail("selective gate unknown edge edgeId must be unique: %s", {e.EdgeID});
    out.push_back(std::move(e));
  }
  stableSortBy(out, [](const unknownEdge& e) { return e.EdgeID; });
  return out;
}

// Several rules may share a path: there is no uniqueness check, and each one is kept.
std::vector<generatedArtifactRule> generatedRules(const json::Object& o) {
  std::vector<generatedArtifactRule> out;
  for (const json::Value& item : requiredList(o, "generatedArtifactRules")) {
    if (!item.IsObject()) errors::Fail("generated artifact rule must be an object");
    admit::KnownKeys(item.AsObject(), {"command", "generator", "path", "sourceOfTruthPatterns"},
                     "generated artifact rule");
    generatedArtifactRule r;
    r.Path = safePath(Member(item, "path"), "generated artifact path");
    const std::string ctx = "generated artifact " + r.Path;
    r.Generator = admit::NonEmptyText(Member(item, "generator"), ctx + " generator");
    r.Command = admit::DisplayOnlyCommandText(Member(item, "command"), ctx + " command");
    r.SourceOfTruthPatterns =
        compiledPatterns(Member(item, "sourceOfTruthPatterns"), ctx + " sourceOfTruthPatterns", true);
    out.push_back(std::move(r));
  }
  // Stable: rules sharing a path keep the caller's order.
  stableSortBy(out, [](const generatedArtifactRule& r) { return r.Path; });
  return out;
}

// Policies are left in the caller's order, unlike generated rules and witnesses, which are sorted
// by path.
std::vector<artifactIntegrityPolicy> integrityPolicies(const json::Object& o) {
  std::vector<artifactIntegrityPolicy> out;
  for (const json::Value& item : requiredList(o, "artifactIntegrityPolicies")) {
    if (!item.IsObject()) errors::Fail("artifact integrity policy must be an object");
    admit::KnownKeys(item.AsObject(), {"command", "pathPattern", "policy"}, "artifact integrity policy");
    artifactIntegrityPolicy p;
    p.Command = admit::DisplayOnlyCommandText(Member(item, "command"), "artifact integrity command");
    // The pattern text must pass the safePath check before it is compiled, so a text refused as a
    // path never reaches the pattern compiler.
    p.PathPattern = pathpattern::Compile(safePath(Member(item, "pathPattern"), "artifact integrity pathPattern"),
                                         "artifact integrity pathPattern");
    p.Policy = admit::RuleID(Member(item, "policy"), "artifact integrity policy");
    out.push_back(std::move(p));
  }
  return out;
}

// Entries for the same path are not merged. They end up next to each other after the sort, in
// input order, each with its own requirement ids and commands.
std::vector<witnessObligation> witnesses(const json::Object& o) {
  std::vector<witnessObligation> out;
  for (const json::Value& item : requiredList(o, "touchedRequirementWitnesses")) {
    if (!item.IsObject()) errors::Fail("requirement witness must be an object");
    admit::KnownKeys(item.AsObject(), {"commands", "path", "requirementIds"}, "requirement witness");
    witnessObligation w;
    w.Path = safePath(Member(item, "path"), "requirement witness path");
    const std::string ctx = "requirement witness " + w.Path;
    w.RequirementIDs = sortedRuleIDs(Member(item, "requirementIds"), ctx + " requirementIds");
    w.Commands = sortedDisplayCommandArray(Member(item, "commands"), ctx + " commands", false);
    out.push_back(std::move(w));
  }
  stableSortBy(out, [](const witnessObligation& w) { return w.Path; });
  return out;
}

// Returns a reference into the input, so it must not outlive it. Absent and null both fail, which
// makes the sections read through it mandatory.
const json::Object& objectMember(const json::Object& o, std::string_view key) {
  const json::Value& raw = Member(o, key);
  if (!raw.IsObject()) errors::Fail("selective gate %s must be an object", {key});
  return raw.AsObject();
}

// There is no default: leaving the flag out fails and is not read as false, so the caller has to
// state either answer.
bool touched(const json::Object& o, std::string_view label) {
  const json::Value& raw = Member(o, "touched");
  if (!raw.IsBool()) errors::Fail("%s touched must be boolean", {label});
  return raw.AsBool();
}

}  // namespace

// Admits everything but nonClaims, which is accepted as a known key yet neither checked nor
// stored. The caller gets that list through admitInput or takeCallerNonClaims. Checks run top to
// bottom and the first failure ends admission, so reordering them changes which error a bad input
// reports.
input admitInputExceptNonClaims(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("selective gate plan input must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"archiveOrBinaryPathPatterns",
                    "artifactIntegrityPolicies",
                    "baseCommands",
                    "changedPaths",
                    "dependencyFreshness",
                    "fallbackCoverage",
                    "fullWorkspaceCommand",
                    "generatedArtifactRules",
                    "ignoredProofLikePaths",
                    "nonClaims",
                    "packageCommands",
                    "pathTriggeredCommands",
                    "preexistingFailures",
                    "privatePathPrefixes",
                    "proofLikePathPatterns",
                    "publicApi",
                    "requirementImpact",
                    "scanObligation",
                    "schemaVersion",
                    "touchedRequirementWitnesses",
                    "unknownEdges"},
                   "selective gate plan input");
  admit::SchemaVersion(o, 1, "selective gate plan", admit::VersionForm::numberText);
  input in;
  in.ChangedPaths = sortedPaths(Member(o, "changedPaths"), "selective gate changedPaths", true);
  in.PreexistingFailures =
      sortedTextArray(Member(o, "preexistingFailures"), "selective gate preexistingFailures", true);
  // The deque must match the type of the BaseCommands field; the package commands below use the
  // default vector.
  in.BaseCommands = commandArray<std::deque<command>>(Member(o, "baseCommands"), "baseCommands");
  in.PackageCommands = commandArray(Member(o, "packageCommands"), "packageCommands");
  in.PrivatePathPrefixes = sortedPrefixes(Member(o, "privatePathPrefixes"));
  in.ScanObligation = admitScanObligation(o);

  const json::Object& dependency = objectMember(o, "dependencyFreshness");
  admit::KnownKeys(dependency, {"command", "paths"}, "selective gate dependencyFreshness");
  in.DependencyCommand = admit::DisplayOnlyCommandText(Member(dependency, "command"), "dependency freshness command");
  in.DependencyPaths = sortedPaths(Member(dependency, "paths"), "selective gate dependencyFreshness.paths", true);
  const json::Object& publicAPI = objectMember(o, "publicApi");
  admit::KnownKeys(publicAPI, {"command", "touched"}, "selective gate publicApi");
  in.PublicAPICommand = admit::DisplayOnlyCommandText(Member(publicAPI, "command"), "public API command");
  in.PublicAPITouched = touched(publicAPI, "public API");
  const json::Object& impact = objectMember(o, "requirementImpact");
  admit::KnownKeys(impact, {"command", "touched"}, "selective gate requirementImpact");
  in.RequirementImpactCommand = admit::DisplayOnlyCommandText(Member(impact, "command"), "requirement impact command");
  in.RequirementImpactTouched = touched(impact, "requirement impact");
  // Optional by absence only. A null value is handed to admitCommand and fails there as a
  // non-object.
  if (auto it = o.find("fullWorkspaceCommand"); it != o.end()) in.FullWorkspaceCommand = admitCommand(it->second);

  in.PathTriggeredCommands = pathTriggered(o);
  in.FallbackCoverage = fallbacks(o);
  in.UnknownEdges = unknownEdges(o);
  in.GeneratedArtifactRules = generatedRules(o);
  in.ArtifactIntegrityPolicies = integrityPolicies(o);
  in.TouchedRequirementWitnesses = witnesses(o);
  in.ArchiveOrBinaryPathPatterns =
      compiledPatterns(Member(o, "archiveOrBinaryPathPatterns"), "selective gate archiveOrBinaryPathPatterns", true);
  in.IgnoredProofLikePaths =
      sortedPaths(Member(o, "ignoredProofLikePaths"), "selective gate ignoredProofLikePaths", true);
  in.ProofLikePathPatterns =
      compiledPatterns(Member(o, "proofLikePathPatterns"), "selective gate proofLikePathPatterns", true);
  return in;
}

// Moves the nonClaims value out of raw to avoid copying it, so that entry must not be read
// afterwards. Raw has to be an object already, which admitInputExceptNonClaims establishes; run
// that first.
json::List takeCallerNonClaims(json::Value& raw) {
  json::Object& o = raw.AsObject();
  auto it = o.find("nonClaims");
  json::Value absent;
  // Both branches name an existing json::Value, so the conditional yields a reference and the move
  // acts on the stored value itself, not on a copy. The local stands in when the key is missing.
  return sortedTextList(std::move(it == o.end() ? absent : it->second), nonClaimsContext, false,
                        selectiveGatePlanNonClaims().size());
}

// The non-consuming route: raw stays untouched and the returned input holds the caller's
// non-claims.
input admitInput(const json::Value& raw) {
  input in = admitInputExceptNonClaims(raw);
  // AsObject needs no check here because the call above has already failed on anything that is not
  // an object.
  in.NonClaims = sortedTextList(Member(raw.AsObject(), "nonClaims"), nonClaimsContext, false);
  // The merge's own checks: the caller's texts pass them as admitted, so the
  // merged list is the planner's and the caller's texts, sorted and unique.
  std::vector<std::string> caller;
  caller.reserve(in.NonClaims.size());
  for (const json::Value& text : in.NonClaims) caller.push_back(text.AsString());
  // Called only for the failures it can raise; the merged list is dropped. NonClaims in the result
  // therefore holds the caller's texts without the planner's own.
  admit::MergeNonClaims(selectiveGatePlanNonClaims(), caller, "selective gate");
  return in;
}

}  // namespace corvane::selectivegateplan
