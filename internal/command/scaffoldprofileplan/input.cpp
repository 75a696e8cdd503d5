// Strict admission of the scaffold input document into the `input` record.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "internal/command/scaffoldprofileplan/internal.h"
#include "internal/command/stackpreset/stackpreset.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::scaffoldprofileplan {
namespace {

using admit::Member;

// KnownKeys checks the top-level object against this list, so a new member has to be added here as
// well as read in admitInput. The key lists below play the same part for the nested objects.
constexpr std::string_view kInputKeys[] = {
    "commandMatcherHints", "environmentClasses", "nonClaims",    "paths", "planId", "presetId",
    "repository",          "requirements",       "schemaVersion"};
constexpr std::string_view kRepositoryKeys[] = {"name", "primaryLanguages", "profilePath", "rootPackageName"};
constexpr std::string_view kPathsKeys[] = {"bindingPath",    "generatedArtifacts",    "policyPath",
                                           "proofLikePaths", "retiredProofLikePaths", "routerPath",
                                           "specGlobs"};
constexpr std::string_view kArtifactKeys[] = {"generator", "path", "sourceOfTruth"};
constexpr std::string_view kMatcherKeys[] = {"allowedArgv", "allowedScripts", "allowedTestPathGlobs", "credentialClass",
                                             "id",          "kind",           "networkPolicy",        "parallelGroup"};

// A kind added here also needs its rules in checkKindRules. One that matches none of the three
// flags there would merely be barred from declaring allowedArgv.
constexpr std::string_view kSupportedMatcherKinds[] = {"bun_repo_script", "bun_workspace_package_script", "exact_argv",
                                                       "python_pytest_contract"};
constexpr std::string_view kSupportedNetworkPolicies[] = {"external", "loopback", "none"};
constexpr std::string_view kSupportedCredentialClasses[] = {"live-cloud", "live-github", "local-secret", "none"};
constexpr std::string_view kShellControlTokens[] = {"&&", "&", "(", ")", ";", "<", ">", ">>", "|", "||"};

// This prefix picks the spec paths out of a preset's starter paths when the caller gives no
// specGlobs.
constexpr std::string_view kSpecsPrefix = "docs/specs/";
constexpr std::string_view kDefaultSpecGlob = "docs/specs/**/*.md";

// Without a presetId the id stays unset and the profile is default-constructed, so code must ask
// named() before it falls back to the profile's lists.
struct preset {
  std::optional<std::string> id;
  stackpreset::Profile profile;
  bool named() const { return id.has_value(); }
};

// The reference points into `raw`, which must outlive its use. Null is refused like any other
// value that is not a list, so optional members need an absent() test first. Items are not looked
// at here; that is left to the callers.
const json::List& rawArray(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  return raw.AsList();
}

// Only neighbours are compared, and only for equality, so the values must already be sorted for a
// repeat to be found. The callers here sort first, which means a caller's list may come in any
// order: ["b", "a"] is accepted as a, b, while ["a", "a"] fails.
void assertSortedUnique(const std::vector<std::string>& values, std::string_view context) {
  for (size_t i = 1; i < values.size(); ++i) {
    if (values[i] == values[i - 1]) errors::Fail("%s must be sorted and unique", {context});
  }
}

// The type is tested first so that a number or null gets a message with the context instead of
// reaching AsString.
std::string safePath(const json::Value& raw, std::string_view context) {
  if (!raw.IsString()) errors::Fail("%s must be a repository-relative POSIX path", {context});
  return admit::SafeRepoRelativePath(raw.AsString(), context);
}

// Each path is admitted before the sort, so repeats are looked for among the texts
// SafeRepoRelativePath returned, not among the raw items.
std::vector<std::string> sortedUniquePaths(const json::List& items, std::string_view context, bool allowEmpty) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const json::Value& item : items) out.push_back(safePath(item, context));
  std::sort(out.begin(), out.end());
  assertSortedUnique(out, context);
  if (!allowEmpty && out.empty()) errors::Fail("%s must not be empty", {context});
  return out;
}

std::vector<std::string> sortedUniqueTextRaw(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedUniqueText(rawArray(raw, context), context, allowEmpty);
}

std::vector<std::string> sortedUniquePathsRaw(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedUniquePaths(rawArray(raw, context), context, allowEmpty);
}

// Vocabulary values are taken exactly as given.
std::string enumValue(const json::Value& raw, admit::TextSet set, std::string_view context) {
  // The type test must stay on the left: the short circuit keeps AsString from being called on a
  // value that is not a string.
  if (!raw.IsString() || !set.Contains(raw.AsString())) errors::Fail("%s must be a supported value", {context});
  return raw.AsString();
}

// A member given as an explicit null is treated as if it had been left out, so it also triggers
// the preset and default fallbacks.
bool absent(const json::Value& raw) { return raw.IsNull(); }

bool hasWhiteSpaceOrQuote(std::string_view token) {
  return std::any_of(token.begin(), token.end(), [](char c) {
    switch (c) {
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case ' ':
      case '\0':
      case '"':
      case '\'':
      case '`':
      // The backslash is refused along with the quotes, so a token such as C:\tmp does not count
      // as literal.
      case '\\':
        return true;
      default:
        return false;
    }
  });
}

// Refuses a token with inner white space, NUL or a quote, or one that is a
// shell control operator as a whole; ";" inside a longer token is literal.
void validateLiteralArgv(const std::vector<std::string>& tokens, std::string_view context) {
  for (const std::string& token : tokens) {
    const bool control = std::find(std::begin(kShellControlTokens), std::end(kShellControlTokens), token) !=
                         std::end(kShellControlTokens);
    if (control || hasWhiteSpaceOrQuote(token)) errors::Fail("%s must contain literal argv tokens only", {context});
  }
}

// Turning preset texts back into a JSON list lets them pass through the same checks as a list from
// the caller.
json::List textList(const std::vector<std::string>& texts) { return admit::StringSliceToAny(texts); }

// No presetId is a valid input and gives an unnamed preset; an unknown id is an error rather than
// a silent fallback to none.
preset admitPreset(const json::Value& raw) {
  preset out;
  if (absent(raw)) return out;
  if (!raw.IsString() || !stackpreset::IsPresetID(raw.AsString())) {
    errors::Fail("repo-profile scaffold presetId must be a known stack preset id");
  }
  out.id = raw.AsString();
  // The default renderer is the "path" launcher; only the starter lists are read.
  out.profile = stackpreset::ProfileFor(*out.id).first;
  return out;
}

// sortedUniqueText's checks and messages, in its order, on the items where
// they lie: only a view of each trimmed text is held, to find a repeat.
void checkSortedUniqueText(const json::List& items, std::string_view context, bool allowEmpty) {
  // The views point into the strings of `items`, so the items must not be changed while this
  // vector is in use.
  std::vector<std::string_view> trimmed;
  trimmed.reserve(items.size());
  for (const json::Value& item : items) {
    // The call is made for its check alone and its result is dropped. It has to come first, since
    // the next statement reads the item as text.
    admit::NonEmptyText(item, context);
    trimmed.push_back(admit::TrimWhiteSpace(item.AsString()));
  }
  // Just the views are sorted; the caller's list keeps its order until takeTextsInPlace sorts it.
  // Comparing trimmed texts makes [" a", "a"] a repeat.
  std::sort(trimmed.begin(), trimmed.end());
  if (std::adjacent_find(trimmed.begin(), trimmed.end()) != trimmed.end()) {
    errors::Fail("%s must be sorted and unique", {context});
  }
  if (!allowEmpty && trimmed.empty()) errors::Fail("%s must not be empty", {context});
}

repositoryInput admitRepository(const json::Value& raw, bool textsInPlace) {
  if (!raw.IsObject()) errors::Fail("repo-profile scaffold repository must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kRepositoryKeys, "repo-profile scaffold repository");
  repositoryInput out;
  out.Name = admit::NonEmptyText(Member(in, "name"), "repo-profile scaffold repository.name");
  out.RootPackageName =
      admit::NonEmptyText(Member(in, "rootPackageName"), "repo-profile scaffold repository.rootPackageName");
  constexpr std::string_view languagesContext = "repo-profile scaffold repository.primaryLanguages";
  // With textsInPlace the languages are checked but not copied, so PrimaryLanguages is not filled
  // here. takeTextsInPlace later moves the texts into PrimaryLanguageValues. Both branches share
  // one context, so the messages agree.
  if (textsInPlace) {
    checkSortedUniqueText(rawArray(Member(in, "primaryLanguages"), languagesContext), languagesContext, false);
  } else {
    out.PrimaryLanguages = sortedUniqueTextRaw(Member(in, "primaryLanguages"), languagesContext, false);
  }
  out.ProfilePath = safePath(Member(in, "profilePath"), "repo-profile scaffold profilePath");
  return out;
}

generatedArtifact admitGeneratedArtifact(const json::Value& raw, size_t index) {
  if (!raw.IsObject()) errors::Fail("generated artifact #%d must be an object", {index + 1});
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kArtifactKeys, errors::Format("generated artifact #%d", {index + 1}));
  // Messages about the artifact as a whole count from 1, while field paths count from 0: the first
  // artifact is "#1" above and "generatedArtifacts[0].path" here.
  const std::string base = errors::Format("repo-profile scaffold paths.generatedArtifacts[%d]", {index});
  generatedArtifact out;
  out.Path = safePath(Member(in, "path"), base + ".path");
  out.Generator = safePath(Member(in, "generator"), base + ".generator");
  // An empty sourceOfTruth list is accepted, but null is not, because rawArray insists on a list.
  out.SourceOfTruth = sortedUniquePathsRaw(Member(in, "sourceOfTruth"), base + ".sourceOfTruth", true);
  return out;
}

std::vector<generatedArtifact> admitGeneratedArtifacts(const json::Value& raw) {
  std::vector<generatedArtifact> out;
  if (absent(raw)) return out;
  if (!raw.IsList()) errors::Fail("repo-profile scaffold paths.generatedArtifacts must be a string array");
  const json::List& items = raw.AsList();
  // Artifacts are admitted in document order and sorted afterwards, so an index in an error
  // message is the position the caller wrote.
  for (size_t i = 0; i < items.size(); ++i) out.push_back(admitGeneratedArtifact(items[i], i));
  std::sort(out.begin(), out.end(),
            [](const generatedArtifact& a, const generatedArtifact& b) { return a.Path < b.Path; });
  // The paths are copied out to reuse assertSortedUnique. Two artifacts with the same path fail
  // even when their generators differ.
  std::vector<std::string> paths;
  paths.reserve(out.size());
  for (const generatedArtifact& a : out) paths.push_back(a.Path);
  assertSortedUnique(paths, "repo-profile scaffold paths.generatedArtifacts");
  return out;
}

// The policy, router and binding paths have no fallback. The specGlobs and proofLikePaths lists
// can come from the preset, which therefore has to be admitted before this runs.
pathsInput admitPaths(const json::Value& raw, const preset& p) {
  if (!raw.IsObject()) errors::Fail("repo-profile scaffold paths must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kPathsKeys, "repo-profile scaffold paths");
  pathsInput out;
  out.PolicyPath = safePath(Member(in, "policyPath"), "repo-profile scaffold paths.policyPath");
  out.RouterPath = safePath(Member(in, "routerPath"), "repo-profile scaffold paths.routerPath");
  out.BindingPath = safePath(Member(in, "bindingPath"), "repo-profile scaffold paths.bindingPath");
  out.GeneratedArtifacts = admitGeneratedArtifacts(Member(in, "generatedArtifacts"));

  // The caller's lists are read in place; only a list drawn from the preset or
  // a default is made here.
  const json::Value* specGlobs = &Member(in, "specGlobs");
  // This is declared outside the branches because specGlobs may point at it until the list is
  // admitted below.
  json::Value madeSpecGlobs;
  if (absent(*specGlobs) && p.named()) {
    json::List fromPreset;
    // Only starter paths under docs/specs/ serve as spec globs: "docs/specs/a.md" is kept and
    // "tests/a.py" is passed over.
    for (const std::string& path : p.profile.StarterProofLikePaths) {
      if (path.starts_with(kSpecsPrefix)) fromPreset.emplace_back(path);
    }
    madeSpecGlobs = std::move(fromPreset);
    specGlobs = &madeSpecGlobs;
    // The flag marks a list drawn from the preset; the built-in default glob in the next branch
    // does not set it.
    out.SpecGlobsFromPreset = true;
  } else if (absent(*specGlobs)) {
    madeSpecGlobs = json::List{json::Value(kDefaultSpecGlob)};
    specGlobs = &madeSpecGlobs;
  }
  // Preset and default lists go through the same path checks as the caller's. An empty list is
  // refused, so a named preset with no starter path under the prefix ends in an error here and
  // does not fall back to the default glob.
  out.SpecGlobs = sortedUniquePathsRaw(*specGlobs, "repo-profile scaffold paths.specGlobs", false);

  const json::Value* proofLike = &Member(in, "proofLikePaths");
  json::Value madeProofLike;
  if (absent(*proofLike)) {
    // The fallback must be an actual empty list, because rawArray refuses a value that is not a
    // list.
    madeProofLike = json::List{};
    if (p.named()) {
      madeProofLike = textList(p.profile.StarterProofLikePaths);
      out.ProofLikePathsFromPreset = true;
    }
    proofLike = &madeProofLike;
  }
  // Unlike specGlobs, this list may be empty, which is the outcome when neither the caller nor a
  // preset supplies one.
  out.ProofLikePaths = sortedUniquePathsRaw(*proofLike, "repo-profile scaffold paths.proofLikePaths", true);

  // Retired paths have no preset fallback: when absent they are simply empty.
  const json::Value& retired = Member(in, "retiredProofLikePaths");
  out.RetiredProofLikePaths =
      absent(retired) ? std::vector<std::string>{}
                      : sortedUniquePathsRaw(retired, "repo-profile scaffold paths.retiredProofLikePaths", true);
  return out;
}

std::string admitRequirements(const json::Value& raw) {
  // Null is tested before the object type so that a caller who leaves out the whole member is told
  // about idPattern, the one value it has to hold. The pattern is checked as non-empty text and is
  // not parsed here.
  if (absent(raw)) errors::Fail("repo-profile scaffold requirements.idPattern must be caller-provided");
  if (!raw.IsObject()) errors::Fail("repo-profile scaffold requirements must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"idPattern"}, "repo-profile scaffold requirements");
  return admit::NonEmptyText(Member(in, "idPattern"), "repo-profile scaffold requirements.idPattern");
}

std::vector<std::string> admitEnvironmentClasses(const json::Value& raw, const preset& p) {
  // The preset's classes stand in only when the member is absent. A caller who writes [] gets an
  // empty list, even with a preset named.
  if (absent(raw)) {
    if (!p.named()) return {};
    return sortedUniqueTextRaw(textList(p.profile.StarterEnvironmentClasses),
                               "repo-profile scaffold environmentClasses", true);
  }
  return sortedUniqueTextRaw(raw, "repo-profile scaffold environmentClasses", true);
}

// A matcher is admitted field by field here, without regard to which lists suit its kind;
// checkKindRules settles that once the whole hint list has been read.
commandMatcher admitCommandMatcher(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("repo-profile scaffold commandMatcher must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kMatcherKeys, "repo-profile scaffold commandMatcher");
  commandMatcher out;
  out.ID = admit::NonEmptyText(Member(in, "id"), "repo-profile scaffold commandMatcher id");
  out.Kind = enumValue(Member(in, "kind"), kSupportedMatcherKinds, "repo-profile scaffold commandMatcher kind");
  out.NetworkPolicy = enumValue(Member(in, "networkPolicy"), kSupportedNetworkPolicies,
                                "repo-profile scaffold commandMatcher networkPolicy");
  out.CredentialClass = enumValue(Member(in, "credentialClass"), kSupportedCredentialClasses,
                                  "repo-profile scaffold commandMatcher credentialClass");
  out.ParallelGroup =
      admit::NonEmptyText(Member(in, "parallelGroup"), "repo-profile scaffold commandMatcher parallelGroup");
  // A declared key counts even with a null value, which then fails its list rule.
  if (in.contains("allowedScripts")) {
    out.AllowedScripts =
        sortedUniqueTextRaw(Member(in, "allowedScripts"), "repo-profile scaffold commandMatcher allowedScripts", false);
    // The flag records that the key was declared, and checkKindRules tests the flag rather than
    // the size of the list.
    out.HasAllowedScripts = true;
  }
  if (in.contains("allowedArgv")) {
    constexpr std::string_view context = "repo-profile scaffold commandMatcher allowedArgv";
    // The argv goes through TextArray instead of sortedUniqueTextRaw because position and repeats
    // carry meaning in an argument list; sorting would change the command.
    out.AllowedArgv = admit::TextArray(Member(in, "allowedArgv"), context, false);
    validateLiteralArgv(out.AllowedArgv, context);
    out.HasAllowedArgv = true;
  }
  if (in.contains("allowedTestPathGlobs")) {
    out.AllowedTestPathGlobs = sortedUniquePathsRaw(Member(in, "allowedTestPathGlobs"),
                                                    "repo-profile scaffold commandMatcher allowedTestPathGlobs", false);
    out.HasAllowedTestGlobs = true;
  }
  return out;
}

// The list shape each kind requires, checked after every hint is admitted.
void checkKindRules(const commandMatcher& m) {
  // Each kind accepts exactly one of the three lists: exact_argv takes allowedArgv,
  // python_pytest_contract takes allowedTestPathGlobs, and the two bun kinds take allowedScripts.
  const bool exact = m.Kind == "exact_argv";
  const bool pytest = m.Kind == "python_pytest_contract";
  const bool bun = m.Kind == "bun_repo_script" || m.Kind == "bun_workspace_package_script";
  // The first broken rule is the one reported. A pytest matcher that declares both globs and
  // scripts passes the "must declare" test and then fails with "must not declare allowedScripts".
  auto fail = [&](std::string_view what) { errors::Fail("repo-profile scaffold commandMatcher %s %s", {m.ID, what}); };
  if (exact && !m.HasAllowedArgv) fail("must declare allowedArgv");
  if (exact && (m.HasAllowedScripts || m.HasAllowedTestGlobs)) fail("must not declare script or test path matchers");
  if (!exact && m.HasAllowedArgv) fail("must not declare allowedArgv");
  if (pytest && !m.HasAllowedTestGlobs) fail("must declare allowedTestPathGlobs");
  if (pytest && m.HasAllowedScripts) fail("must not declare allowedScripts");
  if (bun && !m.HasAllowedScripts) fail("must declare allowedScripts");
  if (bun && m.HasAllowedTestGlobs) fail("must not declare allowedTestPathGlobs");
}

std::vector<commandMatcher> admitCommandMatchers(const json::Value& raw) {
  std::vector<commandMatcher> out;
  if (absent(raw)) return out;
  if (!raw.IsList()) errors::Fail("repo-profile scaffold commandMatcherHints must be a string array");
  for (const json::Value& item : raw.AsList()) out.push_back(admitCommandMatcher(item));
  // Sorting by id makes the result independent of the order in the document and puts equal ids
  // side by side for the check below.
  std::sort(out.begin(), out.end(), [](const commandMatcher& a, const commandMatcher& b) { return a.ID < b.ID; });
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const commandMatcher& m : out) ids.push_back(m.ID);
  assertSortedUnique(ids, "repo-profile scaffold commandMatcher ids");
  // The kind rules run over the sorted list, so if hints "z" and "a" both break a rule, "a" is
  // reported even when "z" was written first.
  for (const commandMatcher& m : out) checkKindRules(m);
  return out;
}

}  // namespace

// This is the copying counterpart of checkSortedUniqueText. A change to the checks, their order or
// their messages has to be made in both, or the same document would be judged differently
// depending on textsInPlace.
std::vector<std::string> sortedUniqueText(const json::List& items, std::string_view context, bool allowEmpty) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const json::Value& item : items) out.push_back(admit::NonEmptyText(item, context));
  std::sort(out.begin(), out.end());
  assertSortedUnique(out, context);
  if (!allowEmpty && out.empty()) errors::Fail("%s must not be empty", {context});
  return out;
}

// Members are checked in a fixed order, and that order decides which error a document with several
// mistakes reports. With textsInPlace the caller must keep `raw` and pass it to takeTextsInPlace
// to obtain the languages and non-claims.
input admitInput(const json::Value& raw, bool textsInPlace) {
  if (!raw.IsObject()) errors::Fail("repo-profile scaffold input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "repo-profile scaffold input");
  admit::SchemaVersion(in, 1, "repo-profile scaffold plan");
  input out;
  out.PlanID = admit::RuleID(Member(in, "planId"), "repo-profile scaffold planId");
  // The preset comes before the paths and environment classes, as both draw on its starter lists
  // when the caller leaves theirs out.
  const preset p = admitPreset(Member(in, "presetId"));
  out.PresetID = p.id;
  out.Repository = admitRepository(Member(in, "repository"), textsInPlace);
  out.Paths = admitPaths(Member(in, "paths"), p);
  out.IDPattern = admitRequirements(Member(in, "requirements"));
  out.EnvironmentClasses = admitEnvironmentClasses(Member(in, "environmentClasses"), p);
  out.CommandMatcherHints = admitCommandMatchers(Member(in, "commandMatcherHints"));
  constexpr std::string_view nonClaimsContext = "repo-profile scaffold nonClaims";
  if (textsInPlace) {
    checkSortedUniqueText(rawArray(Member(in, "nonClaims"), nonClaimsContext), nonClaimsContext, false);
  } else {
    out.NonClaims = sortedUniqueTextRaw(Member(in, "nonClaims"), nonClaimsContext, false);
  }
  // This tells users of the record that PrimaryLanguages and NonClaims were not filled, because
  // those texts still lie in the document.
  out.TextsInPlace = textsInPlace;
  return out;
}

namespace {

// Moves the list out of `value`, each item trimmed, sorted: admission has
// checked it where it lay.
json::List takeTrimmedSorted(json::Value& value) {
  json::List list = std::move(value.AsList());
  // The slot is reset so that the document does not keep a moved-from list.
  value = json::Value();
  for (json::Value& item : list) {
    const std::string_view trimmed = admit::TrimWhiteSpace(item.AsString());
    // Only an item that trimming shortens is rebuilt: " go " has 4 characters against 2 and is
    // replaced, while "go" keeps its string. The new value is constructed from the view before the
    // assignment replaces the string it points into.
    if (trimmed.size() != item.AsString().size()) item = json::Value(trimmed);
  }
  // Items compare as strings, the same order sortedUniqueText uses, so both modes list the texts
  // alike. Trimming has to come first: " b" sorts before "a", but "b" sorts after it.
  const auto less = [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); };
  // A list given in order (the usual case) is not sorted a second time.
  if (!std::is_sorted(list.begin(), list.end(), less)) std::sort(list.begin(), list.end(), less);
  return list;
}

}  // namespace

// `raw` must be the document that admitInput accepted with textsInPlace set, since the lookups
// here rely on its shape having been checked. Afterwards the two lists are gone from it, so it
// cannot be admitted again.
void takeTextsInPlace(json::Value& raw, input& in) {
  json::Object& o = raw.AsObject();
  in.Repository.PrimaryLanguageValues = takeTrimmedSorted(o.at("repository").AsObject().at("primaryLanguages"));
  in.NonClaimValues = takeTrimmedSorted(o.at("nonClaims"));
}

}  // namespace corvane::scaffoldprofileplan
