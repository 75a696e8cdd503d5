// Fail-fast admission of the repository profile input: the envelope, the
// profile, the facts and the policy, in that order, each field under the
// context that names its place.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/repoprofileadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::repoprofileadmission {
namespace {

// Compared exactly, without trimming. The refusal message in admitProfile spells this text out
// again, so the two must change together.
constexpr std::string_view kSchema = "tessal.repo-profile.v1";
// Both tables serve command matchers and environment class policies alike, so a word added here is
// accepted in both places.
constexpr std::array<std::string_view, 3> kNetworkPolicies = {"external", "loopback", "none"};
constexpr std::array<std::string_view, 4> kCredentialClasses = {"live-cloud", "live-github", "local-secret", "none"};

// Ties the spelling used in the document to its enumerator. parseCommandMatcher refuses any
// spelling that has no entry in kKinds, so a new matcherKind can't be reached from input until it
// is listed there.
struct kindName {
  std::string_view name;
  matcherKind kind;
};
constexpr std::array<kindName, 4> kKinds = {{
    {"bun_workspace_package_script", matcherKind::bunWorkspacePackageScript},
    {"bun_repo_script", matcherKind::bunRepoScript},
    {"exact_argv", matcherKind::exactArgv},
    {"python_pytest_contract", matcherKind::pythonPytestContract},
}};

// Builds a dotted context: "repo profile repository" and "name" give "repo profile
// repository.name".
std::string field(std::string_view record, std::string_view key) {
  std::string out(record);
  out.push_back('.');
  out.append(key);
  return out;
}

// Builds a context joined by a space, such as "command matcher #0 allowedArgv". Which of the two
// joiners a call uses shows in the error text, so swapping them changes messages.
std::string spaced(std::string_view record, std::string_view key) {
  std::string out(record);
  out.push_back(' ');
  out.append(key);
  return out;
}

// `message` is the whole error text, unlike the `context` of listOrFail, which gets " must be an
// array" added. The result refers into `raw`, so `raw` must outlive it.
const json::Object& objectOrFail(const json::Value& raw, std::string_view message) {
  if (!raw.IsObject()) throw errors::Error(std::string(message));
  return raw.AsObject();
}

const json::List& listOrFail(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  return raw.AsList();
}

// A list of texts, each trimmed under the list's own context, that must already
// stand in ascending bytewise order without repeats.
std::vector<std::string> sortedTextList(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return admit::TextList(raw, context,
                         {.allowEmpty = allowEmpty,
                          .order = admit::ListOrder::givenSortedUnique,
                          .duplicate = "%s must be sorted and unique"});
}

// sortedTextList's admission keeping the list in the document: the list is
// moved out of `object` (see admit::TakeTextList), its texts not copied.
json::List takeSortedTextList(json::Object& object, std::string_view key, std::string_view context) {
  // The list under `key` is spent after this call, so take each key once and don't read it from
  // the document again.
  return admit::TakeTextList(
      object, key, context,
      {.allowEmpty = false, .order = admit::ListOrder::givenSortedUnique, .duplicate = "%s must be sorted and unique"});
}

// sortedTextList for a list of repository paths, whose items verification
// admits as paths: the secret-like test is the path detector's.
std::vector<std::string> sortedPathTextList(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return admit::TextList(raw, context,
                         {.item = admit::NonEmptyPathText,
                          .allowEmpty = allowEmpty,
                          .order = admit::ListOrder::givenSortedUnique,
                          .duplicate = "%s must be sorted and unique"});
}

// A list of texts in any order, kept sorted; a repeat fails "%s must be unique".
std::vector<std::string> sortUniqueStringArray(const json::Value& raw, std::string_view context) {
  // Sorting first brings equal texts together, which is what adjacent_find needs: b, a, b becomes
  // a, b, b and fails, while b, a is accepted and returned as a, b.
  std::vector<std::string> items = admit::TextArray(raw, context, true);
  std::sort(items.begin(), items.end());
  if (std::adjacent_find(items.begin(), items.end()) != items.end()) errors::Fail("%s must be unique", {context});
  return items;
}

// Accepts paths in any order and returns them ascending. Order and repeats are judged on what
// SafeRepoRelativePath returns, not on the raw items. An empty list passes and gives an empty
// result.
std::vector<std::string> sortedUniquePaths(const json::Value& raw, std::string_view context) {
  const json::List& list = listOrFail(raw, context);
  std::vector<std::string> paths;
  paths.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    std::string text = admit::NonEmptyPathText(list[i], context);
    // Entries are numbered from 1, so list[0] is reported as "entry #1". The text check before it
    // names just the list.
    paths.push_back(admit::SafeRepoRelativePath(text, errors::Format("%s entry #%d", {context, i + 1})));
  }
  std::sort(paths.begin(), paths.end());
  if (std::adjacent_find(paths.begin(), paths.end()) != paths.end()) errors::Fail("%s must be unique", {context});
  return paths;
}

// Admits the text first and then looks for an exact match among `members`, so an empty value gets
// the general text error and an unknown word gets `unsupported`, which is the complete message.
// Both views are used only during the call, so callers may pass temporaries.
template <size_t N>
std::string vocabulary(const json::Value& raw, std::string_view context, const std::array<std::string_view, N>& members,
                       std::string_view unsupported) {
  std::string text = admit::NonEmptyText(raw, context);
  if (std::find(members.begin(), members.end(), text) == members.end()) throw errors::Error(std::string(unsupported));
  return text;
}

// Used for the profile's documents and for the docs policy facts, so both lists hold records
// admitted by the same rules. The order of checks decides which error is seen: unknown keys, then
// sourceOfTruth, path and generator.
generatedArtifact parseGeneratedArtifact(const json::Value& raw, std::string_view context) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {context});
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"generator", "path", "sourceOfTruth"}, context);
  generatedArtifact out;
  out.SourceOfTruth = sortedPathTextList(admit::Member(in, "sourceOfTruth"), spaced(context, "sourceOfTruth"), false);
  out.Path = admit::NonEmptyPathText(admit::Member(in, "path"), field(context, "path"));
  out.Generator = admit::NonEmptyPathText(admit::Member(in, "generator"), field(context, "generator"));
  return out;
}

// `format` must hold one number placeholder, filled from 1: "generated artifact #%d" names list[0]
// as "generated artifact #1". Records keep their given order, with no test for repeats, and an
// empty list gives an empty result.
std::vector<generatedArtifact> generatedArtifacts(const json::List& list, std::string_view format) {
  std::vector<generatedArtifact> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    out.push_back(parseGeneratedArtifact(list[i], errors::Format(format, {i + 1})));
  }
  return out;
}

// Returns the argv tokens, verbatim: `raw`'s own list, moved out of it once
// every token is admitted.
json::List takeOptionalArgv(json::Value& raw, std::string_view context) {
  // The caller decides whether the key is present; once it is, null, a non-list and an empty list
  // all fail here.
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("%s must be a non-empty argv array", {context});
  // Every token is checked before anything is moved, so a refused list is left whole. Tokens
  // aren't trimmed: a single space counts as non-empty and is kept.
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsString() || item.AsString().empty()) errors::Fail("%s must contain non-empty string tokens", {context});
  }
  // AsList gives a reference to the list inside `raw`, so the explicit move is what avoids copying
  // the tokens. `raw` keeps a moved-from list.
  return std::move(raw.AsList());
}

// Needs a mutable `raw` because allowedArgv is moved out of it. The caller passes a zero-based
// index, so the first matcher is "command matcher #0", whereas the other numbered contexts start
// at 1.
commandMatcher parseCommandMatcher(json::Value& raw, size_t index) {
  const std::string context = errors::Format("command matcher #%d", {index});
  if (!raw.IsObject()) errors::Fail("%s must be an object", {context});
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in,
                   {"allowedArgv", "allowedScripts", "allowedTestPathGlobs", "credentialClass", "id", "kind",
                    "networkPolicy", "parallelGroup"},
                   context);
  commandMatcher m;
  const std::string kind = admit::NonEmptyText(admit::Member(in, "kind"), field(context, "kind"));
  auto found = std::find_if(kKinds.begin(), kKinds.end(), [&](const kindName& k) { return k.name == kind; });
  // The next line reads through `found`, so this relies on Fail leaving by exception.
  if (found == kKinds.end()) errors::Fail("%s has unsupported kind", {context});
  m.Kind = found->kind;
  m.NetworkPolicy = vocabulary(admit::Member(in, "networkPolicy"), field(context, "networkPolicy"), kNetworkPolicies,
                               context + " has unsupported networkPolicy");
  m.CredentialClass = vocabulary(admit::Member(in, "credentialClass"), field(context, "credentialClass"),
                                 kCredentialClasses, context + " has unsupported credentialClass");
  m.ID = admit::NonEmptyText(admit::Member(in, "id"), field(context, "id"));
  m.ParallelGroup = admit::NonEmptyText(admit::Member(in, "parallelGroup"), field(context, "parallelGroup"));
  // Presence is the key's presence: a key given as null counts and then fails its rule.
  if (in.contains("allowedScripts")) {
    m.HasAllowedScripts = true;
    m.AllowedScripts = sortedTextList(in.at("allowedScripts"), spaced(context, "allowedScripts"), false);
  }
  if (in.contains("allowedArgv")) {
    m.HasAllowedArgv = true;
    // Unlike the two text lists around it, argv gets no order or repeat test, because position and
    // repetition carry meaning in a command line.
    m.AllowedArgv = takeOptionalArgv(in.at("allowedArgv"), spaced(context, "allowedArgv"));
  }
  if (in.contains("allowedTestPathGlobs")) {
    m.HasAllowedTestGlobs = true;
    m.AllowedTestPathGlobs =
        sortedTextList(in.at("allowedTestPathGlobs"), spaced(context, "allowedTestPathGlobs"), false);
  }
  return m;
}

// Takes a mutable document because specGlobs, proofLikePaths and each allowedArgv are moved into
// the result rather than copied. Afterwards those lists are gone from `raw`, even if a later check
// throws. Fields are admitted one by one and the first fault ends the work, so reordering
// statements changes which error a document with several faults reports.
profile admitProfile(json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("repo profile must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"commandMatchers", "documents", "nonClaims", "proofs", "repository", "requirements", "schema"},
                   "repo profile");
  const json::Value& schema = admit::Member(in, "schema");
  // The type is tested first, so AsString is reached only for a text.
  if (!schema.IsString() || schema.AsString() != kSchema) {
    throw errors::Error("repo profile schema must be tessal.repo-profile.v1");
  }
  profile p;

  constexpr std::string_view repo = "repo profile repository";
  const json::Object& repository =
      objectOrFail(admit::Member(in, "repository"), "repo profile repository must be an object");
  admit::KnownKeys(repository, {"name", "primaryLanguages", "rootPackageName"}, repo);
  // Comes before the name, so a repository with both wrong reports primaryLanguages.
  p.PrimaryLanguages =
      sortedTextList(admit::Member(repository, "primaryLanguages"), field(repo, "primaryLanguages"), false);
  p.Name = admit::NonEmptyText(admit::Member(repository, "name"), field(repo, "name"));
  p.RootPackageName = admit::NonEmptyText(admit::Member(repository, "rootPackageName"), field(repo, "rootPackageName"));

  constexpr std::string_view docs = "repo profile documents";
  const json::Object& documents =
      objectOrFail(admit::Member(in, "documents"), "repo profile documents must be an object");
  admit::KnownKeys(documents, {"generatedArtifacts", "policyPath", "routerPath"}, docs);
  p.GeneratedArtifacts =
      generatedArtifacts(listOrFail(admit::Member(documents, "generatedArtifacts"), field(docs, "generatedArtifacts")),
                         "generated artifact #%d");
  p.PolicyPath = admit::NonEmptyPathText(admit::Member(documents, "policyPath"), field(docs, "policyPath"));
  p.RouterPath = admit::NonEmptyPathText(admit::Member(documents, "routerPath"), field(docs, "routerPath"));

  constexpr std::string_view reqs = "repo profile requirements";
  // Finds the member through `in` itself because its lists are about to be moved, which needs a
  // non-const object. A missing key and a wrong type get the same message. The explicit return
  // type matters: plain deduction would drop the reference and return a copy, and the lists would
  // be moved out of that copy.
  auto mutableMember = [&in](std::string_view key, std::string_view message) -> json::Object& {
    auto it = in.find(key);
    if (it == in.end() || !it->second.IsObject()) throw errors::Error(std::string(message));
    return it->second.AsObject();
  };
  json::Object& requirements = mutableMember("requirements", "repo profile requirements must be an object");
  admit::KnownKeys(requirements, {"idPattern", "specGlobs"}, reqs);
  // Runs after KnownKeys, so the object's keys are judged before it is altered. The idPattern read
  // below is a different key and isn't touched by the move.
  p.SpecGlobs = takeSortedTextList(requirements, "specGlobs", field(reqs, "specGlobs"));
  p.IDPattern = admit::NonEmptyText(admit::Member(requirements, "idPattern"), field(reqs, "idPattern"));

  constexpr std::string_view prf = "repo profile proofs";
  json::Object& proofs = mutableMember("proofs", "repo profile proofs must be an object");
  admit::KnownKeys(proofs, {"bindingPath", "environmentClasses", "proofLikePaths", "retiredProofLikePaths"}, prf);
  p.ProofLikePaths = takeSortedTextList(proofs, "proofLikePaths", field(prf, "proofLikePaths"));
  // The only list of the profile's proofs that may be empty; the other two must hold at least one
  // entry.
  p.RetiredProofLikePaths =
      sortedPathTextList(admit::Member(proofs, "retiredProofLikePaths"), field(prf, "retiredProofLikePaths"), true);
  p.EnvironmentClasses =
      sortedTextList(admit::Member(proofs, "environmentClasses"), field(prf, "environmentClasses"), false);
  p.BindingPath = admit::NonEmptyPathText(admit::Member(proofs, "bindingPath"), field(prf, "bindingPath"));

  auto matchersAt = in.find("commandMatchers");
  // Looked up by hand for the same reason as mutableMember: the matchers must be mutable so that
  // their argv lists can be moved.
  if (matchersAt == in.end() || !matchersAt->second.IsList()) {
    errors::Fail("%s must be an array", {"repo profile commandMatchers"});
  }
  json::List& matchers = matchersAt->second.AsList();
  p.CommandMatchers.reserve(matchers.size());
  for (size_t i = 0; i < matchers.size(); ++i) p.CommandMatchers.push_back(parseCommandMatcher(matchers[i], i));
  // Runs once all matchers are admitted, so a bad field is reported before a bad order. The >=
  // catches disorder and repeats together: a, b, b stops at i = 2. With no matcher or one, the
  // loop doesn't run and the list passes.
  for (size_t i = 1; i < p.CommandMatchers.size(); ++i) {
    if (p.CommandMatchers[i - 1].ID >= p.CommandMatchers[i].ID) {
      errors::Fail("%s must be sorted and unique", {"repo profile commandMatchers.id"});
    }
  }
  p.NonClaims = sortedTextList(admit::Member(in, "nonClaims"), "repo profile nonClaims", false);
  return p;
}

// Reads the document as const, so the facts are built without altering it, unlike the profile.
facts admitFacts(const json::Value& raw) {
  const json::Object& in = objectOrFail(raw, "repo profile facts must be an object");
  admit::KnownKeys(in,
                   {"commandEnvironmentPairs", "docsPolicyGeneratedArtifacts", "packageScripts", "rootPackageName",
                    "rootScripts", "trackedFiles"},
                   "repo profile facts");
  facts f;
  const json::List& pairs =
      listOrFail(admit::Member(in, "commandEnvironmentPairs"), "repo profile facts.commandEnvironmentPairs");
  // Pairs keep their given order, and neither they nor their environment classes are tested here
  // for sorting or repeats.
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string context = errors::Format("repo profile commandEnvironmentPairs #%d", {i + 1});
    if (!pairs[i].IsObject()) errors::Fail("%s must be an object", {context});
    const json::Object& pair = pairs[i].AsObject();
    admit::KnownKeys(pair, {"command", "environmentClasses"}, context);
    commandEnvironmentPair p;
    p.Command = admit::DisplayOnlyCommandText(admit::Member(pair, "command"), spaced(context, "command"));
    p.EnvironmentClasses =
        admit::TextArray(admit::Member(pair, "environmentClasses"), spaced(context, "environmentClasses"), true);
    f.CommandEnvironmentPairs.push_back(std::move(p));
  }
  // The label differs from the one used for the profile's documents, which tells a reader of the
  // error which of the two lists is at fault.
  f.DocsPolicyGenerated = generatedArtifacts(
      listOrFail(admit::Member(in, "docsPolicyGeneratedArtifacts"), "repo profile facts.docsPolicyGeneratedArtifacts"),
      "docs policy generated artifact #%d");
  const json::List& scripts = listOrFail(admit::Member(in, "packageScripts"), "repo profile facts.packageScripts");
  // Entries stay in input order, and a packageName that occurs twice gives two entries.
  for (size_t i = 0; i < scripts.size(); ++i) {
    const std::string context = errors::Format("repo profile packageScripts #%d", {i + 1});
    if (!scripts[i].IsObject()) errors::Fail("%s must be an object", {context});
    const json::Object& entry = scripts[i].AsObject();
    admit::KnownKeys(entry, {"packageName", "scripts"}, context);
    packageScripts s;
    s.PackageName = admit::NonEmptyText(admit::Member(entry, "packageName"), spaced(context, "packageName"));
    s.Scripts = admit::TextArray(admit::Member(entry, "scripts"), spaced(context, "scripts"), true);
    f.PackageScripts.push_back(std::move(s));
  }
  // These two lists may arrive in any order and leave ascending without repeats, so code that
  // receives the facts can count on that order.
  f.RootScripts = sortUniqueStringArray(admit::Member(in, "rootScripts"), "repo profile facts.rootScripts");
  f.TrackedFiles = sortedUniquePaths(admit::Member(in, "trackedFiles"), "repo profile facts.trackedFiles");
  f.RootPackageName = admit::NonEmptyText(admit::Member(in, "rootPackageName"), "repo profile facts.rootPackageName");
  return f;
}

// Admits the environment policy before the package name pattern, so a fault in the former is the
// one reported when both are wrong.
policy admitPolicy(const json::Value& raw) {
  const json::Object& in = objectOrFail(raw, "repo profile policy must be an object");
  admit::KnownKeys(in, {"environmentPolicy", "packageNamePattern"}, "repo profile policy");
  const json::Object& env =
      objectOrFail(admit::Member(in, "environmentPolicy"), "repo profile policy.environmentPolicy must be an object");
  admit::KnownKeys(env, {"environmentClassPolicies", "liveGithubRequiredClasses", "localSecretRequiredClasses"},
                   "repo profile policy.environmentPolicy");
  policy p;
  // An alias into `p`: what is stored through `e` is already part of the returned policy.
  environmentPolicy& e = p.EnvironmentPolicy;
  e.LiveGithubRequiredClasses = admit::TextArray(admit::Member(env, "liveGithubRequiredClasses"),
                                                 "repo profile environmentPolicy.liveGithubRequiredClasses", true);
  e.LocalSecretRequiredClasses = admit::TextArray(admit::Member(env, "localSecretRequiredClasses"),
                                                  "repo profile environmentPolicy.localSecretRequiredClasses", true);
  const json::Value& classPolicies = admit::Member(env, "environmentClassPolicies");
  // Null means that no class policies were given and leaves HasClassPolicies as it was. An empty
  // list is different: it passes both loops and sets the flag, so "given but empty" stays distinct
  // from "not given".
  if (!classPolicies.IsNull()) {
    const json::List& list = listOrFail(classPolicies, "repo profile environmentPolicy.environmentClassPolicies");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string context = errors::Format("repo profile environmentClassPolicies #%d", {i + 1});
      if (!list[i].IsObject()) errors::Fail("%s must be an object", {context});
      const json::Object& item = list[i].AsObject();
      admit::KnownKeys(item, {"credentialClass", "environmentClass", "networkPolicy"}, context);
      environmentClassPolicy c;
      c.EnvironmentClass =
          admit::NonEmptyText(admit::Member(item, "environmentClass"), spaced(context, "environmentClass"));
      c.NetworkPolicy = vocabulary(admit::Member(item, "networkPolicy"), spaced(context, "networkPolicy"),
                                   kNetworkPolicies, context + " has unsupported networkPolicy");
      c.CredentialClass = vocabulary(admit::Member(item, "credentialClass"), spaced(context, "credentialClass"),
                                     kCredentialClasses, context + " has unsupported credentialClass");
      e.ClassPolicies.push_back(std::move(c));
    }
    // The same strict ascending rule as for matcher ids, applied to environmentClass alone: two
    // policies for one class fail even if their other fields differ.
    for (size_t i = 1; i < e.ClassPolicies.size(); ++i) {
      if (e.ClassPolicies[i - 1].EnvironmentClass >= e.ClassPolicies[i].EnvironmentClass) {
        errors::Fail("%s must be sorted and unique",
                     {"repo profile environmentPolicy.environmentClassPolicies.environmentClass"});
      }
    }
    e.HasClassPolicies = true;
  }
  const json::Value& pattern = admit::Member(in, "packageNamePattern");
  // Null is accepted as "no pattern", in contrast to a matcher's allowed lists, where null is
  // refused. A given pattern is admitted merely as non-empty text; nothing here tries it as a
  // pattern.
  if (!pattern.IsNull()) {
    p.HasPackageNamePattern = true;
    p.PackageNamePattern = admit::NonEmptyText(pattern, "repo profile policy.packageNamePattern");
  }
  return p;
}

}  // namespace

// Takes the document as an rvalue because admitting the profile moves lists out of it; the caller
// shouldn't read it afterwards.
input admitInput(json::Value&& raw) {
  if (!raw.IsObject()) throw errors::Error("repo profile must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, {"facts", "policy", "profile", "schemaVersion"}, "repo profile input");
  // The version may be left out, but a key that is present goes through the check against 1,
  // whatever its value.
  if (in.contains("schemaVersion")) admit::SchemaVersion(in, 1, "repo profile input");
  input out;
  // admitProfile needs a mutable value to refer to. Passing this default one for a missing profile
  // leads to the same "repo profile must be an object" error as a profile of the wrong type.
  json::Value absent;
  // From here to the end of the function this name hides the type `profile`.
  auto profile = in.find("profile");
  out.Profile = admitProfile(profile == in.end() ? absent : profile->second);
  out.Facts = admitFacts(admit::Member(in, "facts"));
  out.Policy = admitPolicy(admit::Member(in, "policy"));
  return out;
}

}  // namespace corvane::repoprofileadmission
