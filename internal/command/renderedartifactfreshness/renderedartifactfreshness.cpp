// Admission of a rendered artifact freshness set, the drift and authority
// checks of one artifact and the report.
#include "internal/command/renderedartifactfreshness/renderedartifactfreshness.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::renderedartifactfreshness {
namespace {

// Decides whether rendered and generated artifacts are still fresh by comparing recorded values
// with current ones, both supplied in the input document. Build drives the work: admitInput turns
// the document into typed artifacts, then each artifact is checked and the report is assembled.
// Malformed input ends the run through errors::Fail, while drift or a wrong authority becomes a
// failure text in the report. The artifacts share one failure list, and that list decides the
// state, the rule results and the exit code.
constexpr std::string_view kInputKeys[] = {"artifacts", "freshnessSetId", "nonClaims", "schemaVersion"};
// A new artifact member needs an entry here, a field in artifactInput and a line in admitArtifact.
constexpr std::string_view kArtifactKeys[] = {"artifactFormat",
                                              "artifactId",
                                              "artifactKind",
                                              "artifactPath",
                                              "authority",
                                              "currentArtifactDigest",
                                              "currentGenerationScopeDigest",
                                              "currentRendererDigest",
                                              "currentRendererVersion",
                                              "currentSourceDigest",
                                              "freshnessCheckRefs",
                                              "generationScopeId",
                                              "nonClaims",
                                              "recordedArtifactDigest",
                                              "recordedGenerationScopeDigest",
                                              "recordedRendererDigest",
                                              "recordedRendererVersion",
                                              "recordedSourceDigest",
                                              "rendererId",
                                              "sourceRefs"};
// Stops the build when a key is added or removed without changing this count, a reminder to update
// the struct and its admission too.
static_assert(std::size(kArtifactKeys) == 20);

// A further kind would be expected to carry presentation_only authority and would enter neither
// kind count in Build, so both places need a look when this list grows.
constexpr std::string_view kArtifactKinds[] = {"generated_lookup", "rendered_view"};
constexpr std::string_view kArtifactFormats[] = {"html", "json", "markdown", "text"};
// All four values are admitted, though only the last two can pass the check. An artifact that
// claims canonical_source therefore shows up as a failure in the report instead of being refused
// as malformed.
constexpr std::string_view kArtifactAuthorities[] = {"canonical_source", "durable_meaning", "lookup_only",
                                                     "presentation_only"};

// A sentence added here makes any input that already states the same sentence fail admission.
constexpr std::string_view kBoundaryNonClaims[] = {
    "Rendered artifact freshness reports do not approve merge, release, rollout, or production readiness.",
    "Rendered artifact freshness reports do not execute renderers or generators.",
    "Rendered artifact freshness reports do not own requirement meaning or proof routes.",
    "Rendered artifact freshness reports do not prove native witness execution.",
    "Rendered artifact freshness reports do not read rendered artifacts or source files.",
};

// One artifact after admission. It owns its texts, so it outlives the document. The Recorded and
// Current fields form the pairs that kDriftChecks compares.
struct artifactInput {
  std::string ArtifactFormat;
  std::string ArtifactID;
  std::string ArtifactKind;
  std::string ArtifactPath;
  std::string Authority;
  std::string CurrentArtifactDigest;
  std::string CurrentGenerationScopeDigest;
  std::string CurrentRendererDigest;
  std::string CurrentRendererVersion;
  std::string CurrentSourceDigest;
  std::vector<std::string> FreshnessCheckRefs;
  std::string GenerationScopeID;
  std::vector<std::string> NonClaims;
  std::string RecordedArtifactDigest;
  std::string RecordedGenerationScopeDigest;
  std::string RecordedRendererDigest;
  std::string RecordedRendererVersion;
  std::string RecordedSourceDigest;
  std::string RendererID;
  std::vector<std::string> SourceRefs;
};

struct admittedInput {
  std::vector<artifactInput> Artifacts;  // ascending by artifact id
  std::string FreshnessSetID;
  json::List NonClaims;  // fixed and caller non-claims, sorted and unique; the caller's taken out of the document
};

// Checks the order but never repairs it: a list out of order is refused, and an accepted one comes
// back as it was given.
std::vector<std::string> preserveSortedUnique(std::vector<std::string> values, std::string_view context,
                                              bool allowEmpty) {
  if (values.empty() && !allowEmpty) errors::Fail("%s must be non-empty", {context});
  for (size_t i = 1; i < values.size(); ++i) {
    // Requiring strictly less catches both faults at once: "b", "a" fails on order and "a", "a"
    // fails as a duplicate. The comparison is by bytes, so "B" comes before "a".
    if (!(values[i - 1] < values[i])) errors::Fail("%s must be sorted and unique", {context});
  }
  return values;
}

// Each item must first pass as a repository path, and the order is then checked on the admitted
// texts. An empty array is refused.
std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be a sorted unique path array", {context});
  std::vector<std::string> values;
  values.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    values.push_back(admit::RepoPathText(item, context));
  }
  return preserveSortedUnique(std::move(values), context, false);
}

// Holds plain texts to the same rules as sortedPaths: an array that is not empty, already sorted
// and without duplicates.
std::vector<std::string> sortedText(const json::Value& raw, std::string_view context) {
  return admit::TextList(raw, context,
                         {.notList = "%s must be a sorted unique string array",
                          .allowEmpty = false,
                          .order = admit::ListOrder::givenSortedUnique,
                          .duplicate = "%s must be sorted and unique"});
}

// Uppercase digits are refused, so one digest has one spelling and can be compared as plain text.
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A digest reference: "sha256:" followed by exactly 64 lowercase hexadecimal digits.
std::string digest(const json::Value& raw, std::string_view context) {
  constexpr std::string_view prefix = "sha256:";
  if (raw.IsString()) {
    std::string_view text = raw.AsString();
    // The full length is 7 + 64 = 71 characters. With size and prefix settled first, the scan from
    // position 7 covers exactly the 64 digits.
    if (text.size() == prefix.size() + 64 && text.starts_with(prefix) &&
        std::all_of(text.begin() + prefix.size(), text.end(), isLowerHex)) {
      return raw.AsString();
    }
  }
  // Reached by values that are not strings as well as by badly formed ones. The function has no
  // return after this call, so it relies on Fail not coming back.
  errors::Fail("%s must be sha256:<64 lowercase hex>", {context});
}

// Accepts only an exact, case-sensitive match; the error lists the allowed members.
std::string enumField(const json::Value& raw, std::span<const std::string_view> members, std::string_view context) {
  if (raw.IsString() && std::find(members.begin(), members.end(), raw.AsString()) != members.end()) {
    return raw.AsString();
  }
  errors::Fail("%s must be one of: %s", {context, admit::SortedEnum(members)});
}

// Admits one artifact member by member and stops at the first bad one, so a caller sees one
// admission error at a time.
artifactInput admitArtifact(const json::Object& in) {
  admit::KnownKeys(in, kArtifactKeys, "rendered artifact freshness artifact");
  artifactInput a;
  // The id is read before the other members because their error contexts contain it.
  a.ArtifactID = admit::RuleID(admit::Member(in, "artifactId"), "rendered artifact freshness artifactId");
  const std::string base = "rendered artifact freshness " + a.ArtifactID + " ";
  auto ctx = [&](std::string_view key) { return base + std::string(key); };
  // The explicit return type keeps this a reference into the document; without it the lambda would
  // return a copy of each value.
  auto member = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  a.ArtifactPath = admit::RepoPathText(member("artifactPath"), ctx("artifactPath"));
  a.ArtifactKind = enumField(member("artifactKind"), kArtifactKinds, ctx("artifactKind"));
  a.ArtifactFormat = enumField(member("artifactFormat"), kArtifactFormats, ctx("artifactFormat"));
  a.Authority = enumField(member("authority"), kArtifactAuthorities, ctx("authority"));
  a.SourceRefs = sortedPaths(member("sourceRefs"), ctx("sourceRefs"));
  a.RecordedSourceDigest = digest(member("recordedSourceDigest"), ctx("recordedSourceDigest"));
  a.CurrentSourceDigest = digest(member("currentSourceDigest"), ctx("currentSourceDigest"));
  a.RendererID = admit::RuleID(member("rendererId"), ctx("rendererId"));
  a.RecordedRendererVersion = admit::NonEmptyText(member("recordedRendererVersion"), ctx("recordedRendererVersion"));
  a.CurrentRendererVersion = admit::NonEmptyText(member("currentRendererVersion"), ctx("currentRendererVersion"));
  a.RecordedRendererDigest = digest(member("recordedRendererDigest"), ctx("recordedRendererDigest"));
  a.CurrentRendererDigest = digest(member("currentRendererDigest"), ctx("currentRendererDigest"));
  a.GenerationScopeID = admit::RuleID(member("generationScopeId"), ctx("generationScopeId"));
  a.RecordedGenerationScopeDigest =
      digest(member("recordedGenerationScopeDigest"), ctx("recordedGenerationScopeDigest"));
  a.CurrentGenerationScopeDigest = digest(member("currentGenerationScopeDigest"), ctx("currentGenerationScopeDigest"));
  a.RecordedArtifactDigest = digest(member("recordedArtifactDigest"), ctx("recordedArtifactDigest"));
  a.CurrentArtifactDigest = digest(member("currentArtifactDigest"), ctx("currentArtifactDigest"));
  a.FreshnessCheckRefs = sortedPaths(member("freshnessCheckRefs"), ctx("freshnessCheckRefs"));
  a.NonClaims = sortedText(member("nonClaims"), ctx("nonClaims"));
  return a;
}

// Artifacts may arrive in any order, unlike the lists inside them, and come back ascending by id.
// An empty array or a repeated id is refused.
std::vector<artifactInput> artifactArray(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().empty()) {
    errors::Fail("rendered artifact freshness artifacts must be a non-empty array");
  }
  const json::List& items = raw.AsList();
  std::vector<artifactInput> artifacts;
  artifacts.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // The position is used in this message because the id of the item has not been read yet.
    if (!items[i].IsObject()) errors::Fail("rendered artifact freshness artifacts[%d] must be an object", {i});
    artifacts.push_back(admitArtifact(items[i].AsObject()));
  }
  // Sorting brings equal ids together, so the loop below need only compare neighbours: b, a, b
  // becomes a, b, b and fails at index 2.
  std::stable_sort(artifacts.begin(), artifacts.end(),
                   [](const artifactInput& a, const artifactInput& b) { return a.ArtifactID < b.ArtifactID; });
  for (size_t i = 1; i < artifacts.size(); ++i) {
    if (artifacts[i - 1].ArtifactID == artifacts[i].ArtifactID) {
      errors::Fail("%s must be sorted and unique", {"rendered artifact freshness artifact ids"});
    }
  }
  return artifacts;
}

// Takes the document as non-const because the non-claims are moved out of it. Afterwards it is no
// longer a complete input and should not be admitted again.
admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("rendered artifact freshness input must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "rendered artifact freshness input");
  admit::SchemaVersion(in, 1, "rendered artifact freshness");
  admittedInput out;
  out.Artifacts = artifactArray(admit::Member(in, "artifacts"));
  // The paths are checked on a separate copy, so whatever happens to this list leaves the
  // artifacts in id order.
  std::vector<std::string> paths;
  paths.reserve(out.Artifacts.size());
  for (const artifactInput& a : out.Artifacts) paths.push_back(a.ArtifactPath);
  admit::NormalizeSortedPaths(paths, "rendered artifact freshness artifact paths", false);
  out.FreshnessSetID = admit::RuleID(admit::Member(in, "freshnessSetId"), "rendered artifact freshness freshnessSetId");
  // The caller's texts, admitted where they lie, join the fixed ones; a caller
  // sentence that repeats a fixed one is refused here.
  out.NonClaims =
      report::SortedNonClaimValues(kBoundaryNonClaims,
                                   admit::TakeTextList(in, "nonClaims", "rendered artifact freshness nonClaims",
                                                       {.notList = "%s must be a sorted unique string array",
                                                        .allowEmpty = false,
                                                        .order = admit::ListOrder::givenSortedUnique,
                                                        .duplicate = "%s must be sorted and unique"}),
                                   false);
  // Both sides are read as strings, which holds because the list consists of the fixed sentences
  // and the caller's admitted texts.
  const auto equal = [](const json::Value& a, const json::Value& b) { return a.AsString() == b.AsString(); };
  // The list is sorted, so a repeated sentence would sit next to its twin and one pass over
  // neighbours finds it.
  if (std::adjacent_find(out.NonClaims.begin(), out.NonClaims.end(), equal) != out.NonClaims.end()) {
    errors::Fail("%s must be unique", {"rendered artifact freshness report nonClaims"});
  }
  return out;
}

// A generated lookup may serve only for lookup; the other admitted kind, rendered_view, only for
// presentation.
std::string_view expectedArtifactAuthority(const artifactInput& a) {
  return a.ArtifactKind == "generated_lookup" ? "lookup_only" : "presentation_only";
}

// One drift check: the recorded and current texts named by the two members
// must be byte-equal, else the failure text is `format` with the artifact id.
struct driftCheck {
  // Pointers to members let a single loop compare any pair of fields, with no branch for each
  // pair.
  std::string artifactInput::*recorded;
  std::string artifactInput::*current;
  std::string_view format;
};

// Another pair is checked by adding an entry here. Each format needs one %s for the artifact id.
// Versions are compared as text like the digests, so "1.0" against "1.0.0" counts as drift.
const driftCheck kDriftChecks[] = {
    {&artifactInput::RecordedSourceDigest, &artifactInput::CurrentSourceDigest,
     "rendered artifact source digest drifted: %s"},
    {&artifactInput::RecordedRendererVersion, &artifactInput::CurrentRendererVersion,
     "rendered artifact renderer version drifted: %s"},
    {&artifactInput::RecordedRendererDigest, &artifactInput::CurrentRendererDigest,
     "rendered artifact renderer digest drifted: %s"},
    {&artifactInput::RecordedGenerationScopeDigest, &artifactInput::CurrentGenerationScopeDigest,
     "rendered artifact generation scope digest drifted: %s"},
    {&artifactInput::RecordedArtifactDigest, &artifactInput::CurrentArtifactDigest,
     "rendered artifact digest drifted: %s"},
};

// Appends this artifact's failures to the shared list and returns how many it added: with 3 texts
// before and 5 after, the result is 2.
size_t artifactFailures(const artifactInput& a, std::vector<std::string>& out) {
  const size_t before = out.size();
  // A wrong authority counts like a drift, so it alone makes Build count the artifact as stale.
  if (a.Authority != expectedArtifactAuthority(a)) {
    out.push_back(errors::Format("rendered or generated artifact must use %s authority: %s",
                                 {expectedArtifactAuthority(a), a.ArtifactID}));
  }
  for (const driftCheck& check : kDriftChecks) {
    // Member access binds tighter than the pointer-to-member operator, which binds tighter than
    // the comparison, so no parentheses are needed.
    if (a.*check.recorded != a.*check.current) out.push_back(errors::Format(check.format, {a.ArtifactID}));
  }
  return out.size() - before;
}

// Gives two results. The first carries all the failures, numbered in the order of the list, which
// Build has sorted by then; the second states the limits of the check and is always passed.
std::vector<report::RuleResult> ruleResults(const std::vector<std::string>& failures) {
  report::RuleResult artifacts{"tessal.rendered-artifact-freshness.artifacts",
                               failures.empty() ? "passed" : "failed",
                               "generated artifacts must be lookup-only, rendered artifacts must be "
                               "presentation-only, and recorded/current source, renderer, scope, and artifact "
                               "digests must match",
                               {}};
  // Keys count from 1, so the first failure gets number 1 and not 0.
  for (size_t i = 0; i < failures.size(); ++i)
    artifacts.Diagnostics.push_back({report::FailureKey(i + 1), failures[i]});
  std::vector<report::RuleResult> out;
  out.push_back(std::move(artifacts));
  out.push_back({"tessal.rendered-artifact-freshness.boundary",
                 "passed",
                 "rendered artifact freshness validates caller-provided digest facts without reading files or "
                 "running renderers",
                 {}});
  return out;
}

}  // namespace

// Owns the document and can therefore free it early. Admission errors are not caught here and
// reach the caller as exceptions.
std::pair<report::Record, int> Build(json::Value input) {
  admittedInput in = admitInput(input);
  // Nothing admitted views the document: released before the report is built.
  input = json::Value();
  std::vector<std::string> failures;
  // stale counts artifacts while failureCount counts texts: an artifact with a wrong authority and
  // two drifts adds 1 to the first and 3 to the second.
  int64_t stale = 0, generated = 0, rendered = 0;
  json::List artifacts;
  artifacts.reserve(in.Artifacts.size());
  // Taken before the list is emptied below, because the summary still needs it.
  const size_t artifactCount = in.Artifacts.size();
  for (artifactInput& a : in.Artifacts) {
    // Must run before the texts are moved into the JSON object, since the checks and the kind
    // counts read the authority, kind and id.
    if (artifactFailures(a, failures) > 0) ++stale;
    if (a.ArtifactKind == "generated_lookup") ++generated;
    if (a.ArtifactKind == "rendered_view") ++rendered;
    // The capacity matches the seven members, which are added in ascending order of their keys; a
    // new member should keep both true. Digests, versions and reference lists are not repeated in
    // the report.
    artifacts.emplace_back(json::OrderedObject(7)
                               .Add("artifactFormat", std::move(a.ArtifactFormat))
                               .Add("artifactId", std::move(a.ArtifactID))
                               .Add("artifactKind", std::move(a.ArtifactKind))
                               .Add("artifactPath", std::move(a.ArtifactPath))
                               .Add("authority", std::move(a.Authority))
                               .Add("generationScopeId", std::move(a.GenerationScopeID))
                               .Add("rendererId", std::move(a.RendererID))
                               .Done());
  }
  // Releases what is left of the artifacts, such as digests and reference lists, before the record
  // is built.
  in.Artifacts = {};
  // Failures were gathered artifact by artifact; sorting groups them by message and then by id. It
  // has to happen before they are copied and numbered below.
  std::sort(failures.begin(), failures.end());

  report::Record rec;
  rec.SchemaVersion = 1;
  rec.ReportKind = std::string(ReportKind);
  rec.ReportID = in.FreshnessSetID;
  rec.State = report::PassedOrFailed(failures.empty());
  rec.Summary.emplace("artifactCount", static_cast<int64_t>(artifactCount));
  rec.Summary.emplace("failureCount", static_cast<int64_t>(failures.size()));
  rec.Summary.emplace("generatedLookupCount", generated);
  rec.Summary.emplace("renderedViewCount", rendered);
  rec.Summary.emplace("staleArtifactCount", stale);
  rec.Diagnostics.push_back({"artifacts", std::move(artifacts)});
  // The texts are still needed after this line, for the numbered rule diagnostics and the exit
  // code.
  rec.Diagnostics.push_back({"failures", admit::StringSliceToAny(failures)});
  rec.RuleResults = ruleResults(failures);
  rec.NonClaims = std::move(in.NonClaims);
  // Uses the same test as the record's state, so a passed report goes with exit code 0 and a
  // failed one with 1.
  const int exitCode = failures.empty() ? 0 : 1;
  return {std::move(rec), exitCode};
}

}  // namespace corvane::renderedartifactfreshness
