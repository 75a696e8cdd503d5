// Whether one command matcher admits one witness command in its environment
// classes: the environment test, then the command shape of the matcher's kind.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/repoprofileadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/pathpattern/pathpattern.h"

namespace corvane::repoprofileadmission {
namespace {

constexpr std::array<std::string_view, 10> kShellControlTokens = {"&&", "&", "(", ")", ";", "<", ">", ">>", "|", "||"};

// The expressions are built on first use and never destroyed, so that they can
// be read from any thread after that.
const RE2& workspaceScriptPattern() {
  static const RE2& re = *new RE2(R"(^bun run --filter (\S+) ([a-z0-9:-]+)$)", RE2::Quiet);
  return re;
}
const RE2& rootScriptPattern() {
  static const RE2& re = *new RE2(R"(^bun run ([a-z0-9:-]+)$)", RE2::Quiet);
  return re;
}
const RE2& selftestScriptPattern() {
  static const RE2& re = *new RE2(R"(^bun (scripts(?:/[a-z0-9-]+)*/[a-z0-9-]+\.selftest\.ts)$)", RE2::Quiet);
  return re;
}
const RE2& pytestPattern() {
  static const RE2& re = *new RE2(R"(^python3 -m pytest (.+) -q$)", RE2::Quiet);
  return re;
}

bool isShellControlToken(std::string_view token) {
  return std::find(kShellControlTokens.begin(), kShellControlTokens.end(), token) != kShellControlTokens.end();
}

bool hasQuote(std::string_view text) { return text.find_first_of("\"'`\\") != std::string_view::npos; }

// RE2's \s: space, tab, line feed, form feed and carriage return.
bool isRE2Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool contains(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

bool intersects(const std::set<std::string, std::less<>>& classes, const std::vector<std::string>& list) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& c) { return classes.count(c) > 0; });
}

// Splits the paths of a pytest command at RE2's white space into `items`.
// Returns false when there is none, or when one is not a safe repository path
// or not tracked: then no matcher accepts the command, whatever its globs.
bool pytestItems(std::string_view paths, const commandMatchContext& context, std::vector<std::string_view>& items) {
  items.clear();
  size_t i = 0;
  while (i < paths.size()) {
    while (i < paths.size() && isRE2Space(paths[i])) ++i;
    size_t start = i;
    while (i < paths.size() && !isRE2Space(paths[i])) ++i;
    if (i > start) items.push_back(paths.substr(start, i - start));
  }
  if (items.empty()) return false;
  for (std::string_view item : items) {
    try {
      admit::SafeRepoRelativePath(item, "pytest path");
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      return false;
    }
    if (context.TrackedFiles.count(item) == 0) return false;
  }
  return true;
}

bool acceptsPytest(const commandMatcher& matcher, std::string_view paths, const commandMatchContext& context) {
  std::vector<std::string_view> items;
  if (!pytestItems(paths, context, items)) return false;
  auto globs = context.TestPathGlobs.find(&matcher);
  if (globs == context.TestPathGlobs.end()) return false;
  return std::all_of(items.begin(), items.end(), [&](std::string_view item) {
    return std::any_of(globs->second.begin(), globs->second.end(),
                       [&](const pathpattern::Pattern& glob) { return glob.MatchAdmitted(item); });
  });
}

// The network policy and credential class a matcher must carry to run a
// command in some environment classes.
struct environmentRequirement {
  std::string_view Network;
  std::string_view Credential;
};

// Returns what the classes require of a matcher, or nothing when no matcher can
// serve them all: class policies that disagree, or both a live and a local
// secret class.
std::optional<environmentRequirement> requiredEnvironment(const std::vector<std::string>& classes,
                                                          const environmentPolicy& policy) {
  const std::set<std::string, std::less<>> distinct(classes.begin(), classes.end());
  if (policy.HasClassPolicies) {
    // Admission keeps the class policies sorted and unique by class.
    const std::vector<environmentClassPolicy>& policies = policy.ClassPolicies;
    std::optional<environmentRequirement> required;
    for (const std::string& c : distinct) {
      environmentRequirement own{"none", "none"};
      auto found = std::lower_bound(
          policies.begin(), policies.end(), c,
          [](const environmentClassPolicy& p, const std::string& key) { return p.EnvironmentClass < key; });
      if (found != policies.end() && found->EnvironmentClass == c) own = {found->NetworkPolicy, found->CredentialClass};
      if (!required) {
        required = own;
      } else if (own.Network != required->Network || own.Credential != required->Credential) {
        return std::nullopt;
      }
    }
    return required.value_or(environmentRequirement{"none", "none"});
  }
  const bool live = intersects(distinct, policy.LiveGithubRequiredClasses);
  const bool local = intersects(distinct, policy.LocalSecretRequiredClasses);
  if (live && local) return std::nullopt;
  if (live) return environmentRequirement{"external", "live-github"};
  if (local) return environmentRequirement{"loopback", "local-secret"};
  return environmentRequirement{"none", "none"};
}

bool meets(const commandMatcher& matcher, const environmentRequirement& required) {
  return matcher.NetworkPolicy == required.Network && matcher.CredentialClass == required.Credential;
}

// The kinds of lookup key of a matcherIndex.
enum class keyKind : char { argv = 'a', repoScript = 'r', workspaceScript = 'w' };

// Returns the lookup key of a kind, an environment and the compared texts. The
// vocabularies of network policy and credential class hold no NUL, and each
// text is written after its length, so two different keys never share a text.
std::string lookupKey(keyKind kind, const environmentRequirement& env, const std::vector<std::string>& texts) {
  std::string key(1, static_cast<char>(kind));
  key.append(env.Network).push_back('\0');
  key.append(env.Credential).push_back('\0');
  for (const std::string& text : texts) {
    key.append(std::to_string(text.size())).push_back(':');
    key.append(text);
  }
  return key;
}

// The same over texts kept as the string values of a decoded list.
std::string lookupKey(keyKind kind, const environmentRequirement& env, const json::List& texts) {
  std::string key(1, static_cast<char>(kind));
  key.append(env.Network).push_back('\0');
  key.append(env.Credential).push_back('\0');
  for (const json::Value& text : texts) {
    key.append(std::to_string(text.AsString().size())).push_back(':');
    key.append(text.AsString());
  }
  return key;
}

// Returns whether `argv` holds the texts of `tokens`, one for one.
bool sameTokens(const std::vector<std::string>& argv, const json::List& tokens) {
  return std::equal(argv.begin(), argv.end(), tokens.begin(), tokens.end(),
                    [](const std::string& a, const json::Value& b) { return a == b.AsString(); });
}

std::string lookupKey(keyKind kind, const environmentRequirement& env, std::string_view text) {
  return lookupKey(kind, env, std::vector<std::string>{std::string(text)});
}

}  // namespace

textSet::textSet(std::vector<std::string_view> texts) : texts_(std::move(texts)) {
  // The admitted lists come sorted and unique already.
  if (!std::is_sorted(texts_.begin(), texts_.end())) std::sort(texts_.begin(), texts_.end());
  texts_.erase(std::unique(texts_.begin(), texts_.end()), texts_.end());
}

size_t textSet::count(std::string_view text) const {
  return std::binary_search(texts_.begin(), texts_.end(), text) ? 1 : 0;
}

void commandMatchContext::compileTestPathGlobs(const std::vector<commandMatcher>& matchers) {
  for (const commandMatcher& m : matchers) {
    std::vector<pathpattern::Pattern>& globs = TestPathGlobs[&m];
    for (const std::string& glob : m.AllowedTestPathGlobs) {
      try {
        globs.push_back(pathpattern::Compile(glob, "path pattern"));
      } catch (const errors::Error& caught) {
        errors::PassEnvironmentFailure(caught);
        // A glob that does not compile matches nothing; the declaration checks report it.
      }
    }
  }
}

bool strictCommandStringToArgv(std::string_view command, std::vector<std::string>& argv) {
  argv.clear();
  if (command.empty() || admit::TrimWhiteSpace(command) != command) return false;
  if (command.find_first_of("\t\r\n") != std::string_view::npos || hasQuote(command)) return false;
  size_t start = 0;
  while (true) {
    size_t space = command.find(' ', start);
    std::string_view token =
        command.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (token.empty() || isShellControlToken(token)) {
      argv.clear();
      return false;
    }
    argv.emplace_back(token);
    if (space == std::string_view::npos) return true;
    start = space + 1;
  }
}

bool isNonLiteralArgvToken(std::string_view token) {
  if (token.empty() || isShellControlToken(token) || hasQuote(token)) return true;
  return std::any_of(token.begin(), token.end(), [](char c) { return c == '\0' || isRE2Space(c); });
}

bool matcherPolicyMatchesEnvironment(const commandMatcher& matcher, const std::vector<std::string>& classes,
                                     const environmentPolicy& policy) {
  const std::optional<environmentRequirement> required = requiredEnvironment(classes, policy);
  return required && meets(matcher, *required);
}

bool matcherAcceptsCommand(const commandMatcher& matcher, const commandEnvironmentPair& pair,
                           const commandMatchContext& context) {
  if (!matcherPolicyMatchesEnvironment(matcher, pair.EnvironmentClasses, *context.EnvironmentPolicy)) return false;
  const std::string& command = pair.Command;
  switch (matcher.Kind) {
    case matcherKind::exactArgv: {
      std::vector<std::string> argv;
      return strictCommandStringToArgv(command, argv) && sameTokens(argv, matcher.AllowedArgv);
    }
    case matcherKind::bunRepoScript: {
      std::string name;
      if (RE2::FullMatch(command, rootScriptPattern(), &name)) {
        return context.RootScripts.count(name) > 0 && contains(matcher.AllowedScripts, name);
      }
      std::string path;
      if (RE2::FullMatch(command, selftestScriptPattern(), &path)) {
        return context.TrackedFiles.count(path) > 0 && contains(matcher.AllowedScripts, path);
      }
      return false;
    }
    case matcherKind::bunWorkspacePackageScript: {
      std::string package;
      std::string script;
      if (!RE2::FullMatch(command, workspaceScriptPattern(), &package, &script)) return false;
      if (context.PackageNamePattern != nullptr && !RE2::PartialMatch(package, *context.PackageNamePattern)) {
        return false;
      }
      auto found = context.PackageScripts.find(package);
      if (found == context.PackageScripts.end()) return false;
      return found->second.count(script) > 0 && contains(matcher.AllowedScripts, script);
    }
    case matcherKind::pythonPytestContract: {
      std::string paths;
      if (!RE2::FullMatch(command, pytestPattern(), &paths)) return false;
      return acceptsPytest(matcher, paths, context);
    }
  }
  return false;
}

matcherIndex::matcherIndex(const std::vector<commandMatcher>& matchers, const commandMatchContext& context)
    : matchers_(matchers), context_(context) {
  std::vector<pathpattern::Pattern> globs;
  for (size_t i = 0; i < matchers.size(); ++i) {
    const commandMatcher& m = matchers[i];
    const environmentRequirement env{m.NetworkPolicy, m.CredentialClass};
    switch (m.Kind) {
      case matcherKind::exactArgv:
        keys_.insert(lookupKey(keyKind::argv, env, m.AllowedArgv));
        break;
      case matcherKind::bunRepoScript:
        for (const std::string& script : m.AllowedScripts) keys_.insert(lookupKey(keyKind::repoScript, env, script));
        break;
      case matcherKind::bunWorkspacePackageScript:
        for (const std::string& script : m.AllowedScripts) {
          keys_.insert(lookupKey(keyKind::workspaceScript, env, script));
        }
        break;
      case matcherKind::pythonPytestContract:
        if (auto own = context.TestPathGlobs.find(&m); own != context.TestPathGlobs.end()) {
          globs.insert(globs.end(), own->second.begin(), own->second.end());
          pytestGlobOwners_.insert(pytestGlobOwners_.end(), own->second.size(), i);
        }
        break;
    }
  }
  pytestGlobs_ = pathpattern::PatternSet(std::move(globs));
}

bool matcherIndex::acceptsAny(const commandEnvironmentPair& pair) const {
  const std::optional<environmentRequirement> env =
      requiredEnvironment(pair.EnvironmentClasses, *context_.EnvironmentPolicy);
  if (!env) return false;
  const std::string& command = pair.Command;
  if (std::vector<std::string> argv;
      strictCommandStringToArgv(command, argv) && keys_.count(lookupKey(keyKind::argv, *env, argv)) > 0) {
    return true;
  }
  std::string name;
  if (RE2::FullMatch(command, rootScriptPattern(), &name)) {
    if (context_.RootScripts.count(name) > 0 && keys_.count(lookupKey(keyKind::repoScript, *env, name)) > 0) {
      return true;
    }
  } else if (RE2::FullMatch(command, selftestScriptPattern(), &name)) {
    if (context_.TrackedFiles.count(name) > 0 && keys_.count(lookupKey(keyKind::repoScript, *env, name)) > 0) {
      return true;
    }
  }
  std::string package;
  std::string script;
  if (RE2::FullMatch(command, workspaceScriptPattern(), &package, &script) &&
      (context_.PackageNamePattern == nullptr || RE2::PartialMatch(package, *context_.PackageNamePattern))) {
    auto found = context_.PackageScripts.find(package);
    if (found != context_.PackageScripts.end() && found->second.count(script) > 0 &&
        keys_.count(lookupKey(keyKind::workspaceScript, *env, script)) > 0) {
      return true;
    }
  }
  std::string paths;
  std::vector<std::string_view> items;
  if (!RE2::FullMatch(command, pytestPattern(), &paths) || !pytestItems(paths, context_, items)) return false;
  // The pytest matchers that meet the environment and whose globs cover every
  // item so far, ascending by place: each item keeps those whose globs match it.
  std::vector<size_t> candidates, owners, kept;
  std::vector<size_t> hits;
  for (size_t i = 0; i < items.size(); ++i) {
    hits.clear();
    pytestGlobs_.AllMatches(items[i], hits);
    owners.clear();
    for (size_t glob : hits) {
      const size_t owner = pytestGlobOwners_[glob];
      if ((owners.empty() || owners.back() != owner) && meets(matchers_[owner], *env)) owners.push_back(owner);
    }
    if (i == 0) {
      candidates.swap(owners);
    } else {
      kept.clear();
      std::set_intersection(candidates.begin(), candidates.end(), owners.begin(), owners.end(),
                            std::back_inserter(kept));
      candidates.swap(kept);
    }
    if (candidates.empty()) return false;
  }
  return true;
}

}  // namespace corvane::repoprofileadmission
