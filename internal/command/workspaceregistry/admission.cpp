// Strict admission of the workspace registry document: closed key sets, trimmed
// texts, sorted and unique name lists, single-line script commands.
#include <algorithm>

#include "internal/command/workspaceregistry/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::workspaceregistry {
namespace {

// Passes no list options, so the order and duplicate settings that sortedTextArray asks for are
// not requested here. admitInput uses it for nonClaims, which the report repeats in the order
// held.
std::vector<std::string> textArray(const json::Value& raw, std::string_view context) {
  return admit::TextList(raw, context);
}

// The rules look names up in these lists with std::binary_search and std::lower_bound, so the
// result has to ascend bytewise. Uniqueness matters too: with a required name listed twice,
// missingScriptTable would find only the first position and count the second as missing for a
// package that has the script.
std::vector<std::string> sortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return admit::TextList(raw, context,
                         {.allowEmpty = allowEmpty,
                          .empty = "%s must not be empty",
                          .order = admit::ListOrder::sortedUnique,
                          .duplicate = "%s must be unique: %s"});
}

std::vector<std::string> optionalSortedTextArray(const json::Value& raw, std::string_view context) {
  // Null and an empty list give the same result, which suits lists where no names means nothing is
  // required. A field where the two differ must test for null itself, as admittedRootScriptNames
  // does.
  if (raw.IsNull()) return {};
  return sortedTextArray(raw, context, true);
}

std::vector<std::string> nonEmptyTextArray(const json::Value& raw, std::string_view context) {
  return sortedTextArray(raw, context, false);
}

std::string packageScriptText(const json::Value& raw, std::string_view context) {
  std::string text = admit::NonEmptyText(raw, context);
  // The explicit length 3 keeps the NUL in the searched set. Built from the literal alone, the
  // view would end before it, and a command holding a NUL would pass.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    errors::Fail("%s must be single-line package script text", {context});
  }
  return text;
}

// Sorts records by name in the case-insensitive order and refuses a repeated name.
template <typename Record>
void sortUniqueByName(std::vector<Record>& records, std::string_view message, std::string_view context) {
  // jsLocaleLess puts names with equal lower case forms in byte order, so only identical names tie
  // and they end up adjacent: "b", "a", "A" becomes "A", "a", "b". This is not byte order ("a"
  // comes before "B" here), so the sorted records can't be searched with containsSorted.
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return jsLocaleLess(a.Name, b.Name); });
  for (size_t i = 1; i < records.size(); ++i) {
    // The comparison is exact, so "Build" and "build" are two different names and both stay.
    if (records[i].Name == records[i - 1].Name) {
      // An empty context selects the message form with a single placeholder. This relies on Fail
      // not returning, or the two-argument call below would run as well.
      if (context.empty()) errors::Fail(message, {records[i].Name});
      errors::Fail(message, {context, records[i].Name});
    }
  }
}

std::vector<scriptEntry> admittedScripts(const json::Value& raw, std::string_view context) {
  // Null has no shortcut here, unlike in scriptExpectations, so a null scripts value is refused
  // while an empty list is accepted.
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<scriptEntry> out;
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("%s must be an object", {context});
    admit::KnownKeys(item.AsObject(), {"command", "name"}, context);
    scriptEntry entry;
    // The command is checked before the name, so an entry with both wrong reports the command.
    entry.Command = packageScriptText(admit::Member(item, "command"), std::string(context) + " command");
    entry.Name = admit::NonEmptyText(admit::Member(item, "name"), std::string(context) + " name");
    out.push_back(std::move(entry));
  }
  sortUniqueByName(out, "%s name must be unique: %s", context);
  return out;
}

std::vector<scriptExpectation> scriptExpectations(const json::Value& raw) {
  constexpr std::string_view context = "exact root script";
  if (raw.IsNull()) return {};
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<scriptExpectation> out;
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("%s must be an object", {context});
    admit::KnownKeys(item.AsObject(), {"command", "name"}, context);
    scriptExpectation expectation;
    expectation.Name = admit::NonEmptyText(admit::Member(item, "name"), std::string(context) + " name");
    // Without a command, rootScriptPolicyRule only requires that the script exists; with one, the
    // text must match exactly or the script is reported as drifted. Testing for the key sends a
    // command that is present but null to the text check instead of treating it as absent.
    if (item.AsObject().contains("command")) {
      expectation.Command = packageScriptText(admit::Member(item, "command"), std::string(context) + " command");
    }
    out.push_back(std::move(expectation));
  }
  sortUniqueByName(out, "%s name must be unique: %s", context);
  return out;
}

std::vector<dependencyRef> dependencyRefs(const json::Value& raw) {
  if (raw.IsNull()) return {};
  if (!raw.IsList()) errors::Fail("workspace dependency refs must be an array");
  std::vector<dependencyRef> out;
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("workspace dependency ref must be an object");
    admit::KnownKeys(item.AsObject(), {"field", "name", "version"}, "workspace dependency ref");
    dependencyRef ref;
    ref.Field = admit::NonEmptyText(admit::Member(item, "field"), "workspace dependency field");
    ref.Name = admit::NonEmptyText(admit::Member(item, "name"), "workspace dependency name");
    ref.Version = admit::NonEmptyText(admit::Member(item, "version"), "workspace dependency version");
    out.push_back(std::move(ref));
  }
  // Refs keep their input order and may repeat, as when one package is listed under two fields.
  // The dependencies rule follows this order, and its failureList drops a repeated failure text.
  return out;
}

rootFacts admitRoot(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("workspace registry root must be an object");
  admit::KnownKeys(raw.AsObject(), {"dependencyRefs", "name", "scripts"}, "workspace registry root");
  rootFacts root;
  // An absent name is admitted, because it matters only when a lockfile policy is given:
  // lockfilePolicyRule then reports it as a failure.
  if (raw.AsObject().contains("name"))
    root.Name = admit::NonEmptyText(admit::Member(raw, "name"), "workspace root name");
  root.DependencyRefs = dependencyRefs(admit::Member(raw, "dependencyRefs"));
  root.Scripts = admittedScripts(admit::Member(raw, "scripts"), "root script");
  return root;
}

std::string packageDirName(const json::Value& raw, std::string_view packageName) {
  std::string dir = admit::NonEmptyText(raw, errors::Format("workspace package %s dirName", {packageName}));
  // lockfilePolicyRule writes this name straight after "packages/", so it has to be a single
  // segment: "core.v2" passes, while "a/b", "a\b" and ".." are refused. Two packages sharing a
  // dirName are not refused here but reported by knownPackageFactsRule.
  if (dir.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || dir == "." || dir == "..") {
    errors::Fail("workspace package %s dirName must be one path segment", {packageName});
  }
  return dir;
}

std::vector<packageFacts> admitPackages(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("workspace packages must be an array");
  std::vector<packageFacts> out;
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) errors::Fail("workspace package facts must be an object");
    admit::KnownKeys(item.AsObject(), {"dependencyRefs", "dirName", "name", "scripts"}, "workspace package facts");
    packageFacts p;
    // The name is admitted first because the dirName and script messages below include it.
    p.Name = admit::NonEmptyText(admit::Member(item, "name"), "workspace package name");
    p.DirName = packageDirName(admit::Member(item, "dirName"), p.Name);
    p.DependencyRefs = dependencyRefs(admit::Member(item, "dependencyRefs"));
    p.Scripts = admittedScripts(admit::Member(item, "scripts"), p.Name + " script");
    out.push_back(std::move(p));
  }
  sortUniqueByName(out, "workspace package name must be unique: %s", "");
  return out;
}

scriptPolicy admitScriptPolicy(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("workspace registry scriptPolicy must be an object");
  admit::KnownKeys(raw.AsObject(),
                   {"admittedRootScriptNames", "exactRootScripts", "requiredPackageScriptNames",
                    "requiredRootScriptNames", "selfTargetOptionNames", "targetNamePrefixes", "targetOptionNames"},
                   "workspace registry scriptPolicy");
  scriptPolicy policy;
  // Null and an empty list differ here. Null leaves the field unset and the rule skips the check;
  // an empty list is kept, and each root script is then reported as unexpected.
  if (const json::Value& admitted = admit::Member(raw, "admittedRootScriptNames"); !admitted.IsNull()) {
    policy.AdmittedRootScriptNames = sortedTextArray(admitted, "admitted root script name", true);
  }
  policy.ExactRootScripts = scriptExpectations(admit::Member(raw, "exactRootScripts"));
  policy.RequiredPackageScripts =
      optionalSortedTextArray(admit::Member(raw, "requiredPackageScriptNames"), "required package script name");
  policy.RequiredRootScriptNames =
      optionalSortedTextArray(admit::Member(raw, "requiredRootScriptNames"), "required root script name");
  // These last three lists must have entries. With no option names or no prefixes,
  // internalOptionTargets would select nothing, and the script-targets rule would pass without
  // examining a target.
  policy.SelfTargetOptionNames =
      nonEmptyTextArray(admit::Member(raw, "selfTargetOptionNames"), "workspace script self target option");
  policy.TargetNamePrefixes =
      nonEmptyTextArray(admit::Member(raw, "targetNamePrefixes"), "workspace script target name prefix");
  policy.TargetOptionNames =
      nonEmptyTextArray(admit::Member(raw, "targetOptionNames"), "workspace script target option");
  return policy;
}

std::optional<dependencyPolicy> admitDependencyPolicy(const json::Value& raw) {
  // No policy is a valid choice: the dependencies rule then reports "skipped" rather than
  // "passed".
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsObject()) errors::Fail("workspace registry dependencyPolicy must be an object");
  admit::KnownKeys(raw.AsObject(), {"internalDependencyLabel", "internalNamePrefixes", "workspaceVersion"},
                   "workspace registry dependencyPolicy");
  dependencyPolicy policy;
  // The label only changes failure wording: "internal" gives "has non-workspace internal
  // dependency", and no label gives "has non-workspace dependency".
  if (raw.AsObject().contains("internalDependencyLabel")) {
    policy.InternalDependencyLabel =
        admit::NonEmptyText(admit::Member(raw, "internalDependencyLabel"), "workspace internal dependency label");
  }
  policy.InternalNamePrefixes =
      nonEmptyTextArray(admit::Member(raw, "internalNamePrefixes"), "workspace internal name prefix");
  // Compared for equality with the version of each ref whose name has an internal prefix, so with
  // "workspace:*" here a ref at "workspace:^" is a failure.
  policy.WorkspaceVersion = admit::NonEmptyText(admit::Member(raw, "workspaceVersion"), "workspace dependency version");
  return policy;
}

std::optional<lockfilePolicy> admitLockfilePolicy(const json::Value& raw) {
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsObject()) errors::Fail("workspace registry lockfilePolicy must be an object");
  admit::KnownKeys(raw.AsObject(), {"expectedSnippets", "lockfileText"}, "workspace registry lockfilePolicy");
  lockfilePolicy policy;
  // Snippets are optional, and their order is kept because failures refer to them by position.
  if (const json::Value& snippets = admit::Member(raw, "expectedSnippets"); !snippets.IsNull()) {
    if (!snippets.IsList()) errors::Fail("workspace lockfile expected snippets must be an array");
    for (const json::Value& item : snippets.AsList()) {
      if (!item.IsObject()) errors::Fail("workspace lockfile expected snippet must be an object");
      admit::KnownKeys(item.AsObject(), {"failureMessage", "snippet"}, "workspace lockfile expected snippet");
      expectedSnippet s;
      s.FailureMessage = admit::NonEmptyText(admit::Member(item, "failureMessage"),
                                             "workspace lockfile expected snippet failure message");
      // An empty snippet would occur in any lockfile and so test nothing.
      s.Snippet = admit::NonEmptyText(admit::Member(item, "snippet"), "workspace lockfile expected snippet");
      policy.ExpectedSnippets.push_back(std::move(s));
    }
  }
  policy.LockfileText = admit::NonEmptyText(admit::Member(raw, "lockfileText"), "workspace lockfile text");
  return policy;
}

}  // namespace

// Checks run in the order written, which decides the message thrown when several parts are wrong.
// Only the form of each part is checked here; disagreements between parts, such as a known package
// without facts, are left to the rules and become report failures instead of errors.
registryInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("workspace registry admission input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in,
                   {"dependencyPolicy", "knownPackageNames", "lockfilePolicy", "nonClaims", "packages", "root",
                    "schemaVersion", "scriptPolicy"},
                   "workspace registry admission input");
  admit::SchemaVersion(in, 1, "workspace registry admission input");
  registryInput out;
  out.KnownPackageName = nonEmptyTextArray(admit::Member(in, "knownPackageNames"), "known package name");
  out.Root = admitRoot(admit::Member(in, "root"));
  out.Packages = admitPackages(admit::Member(in, "packages"));
  out.ScriptPolicy = admitScriptPolicy(admit::Member(in, "scriptPolicy"));
  out.DependencyPolicy = admitDependencyPolicy(admit::Member(in, "dependencyPolicy"));
  out.LockfilePolicy = admitLockfilePolicy(admit::Member(in, "lockfilePolicy"));
  // Only an absent key leaves the list empty; a null value still goes through the list check.
  if (in.contains("nonClaims"))
    out.NonClaims = textArray(admit::Member(in, "nonClaims"), "workspace registry nonClaims");
  return out;
}

}  // namespace corvane::workspaceregistry
