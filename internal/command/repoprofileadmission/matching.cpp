// Whether one command matcher admits one witness command in its environment
// classes: the environment test, then the command shape of the matcher's kind.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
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
  static const RE2& re = *new RE2(R"(^bun run --filter (\S+) ([a-z0-9:-]+)$)");
  return re;
}
const RE2& rootScriptPattern() {
  static const RE2& re = *new RE2(R"(^bun run ([a-z0-9:-]+)$)");
  return re;
}
const RE2& selftestScriptPattern() {
  static const RE2& re = *new RE2(R"(^bun (scripts(?:/[a-z0-9-]+)*/[a-z0-9-]+\.selftest\.ts)$)");
  return re;
}
const RE2& pytestPattern() {
  static const RE2& re = *new RE2(R"(^python3 -m pytest (.+) -q$)");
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

bool acceptsPytest(const commandMatcher& matcher, std::string_view paths, const commandMatchContext& context) {
  std::vector<std::string_view> items;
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
    } catch (const errors::Error&) {
      return false;
    }
    if (context.TrackedFiles.count(item) == 0) return false;
    auto globs = context.TestPathGlobs.find(&matcher);
    if (globs == context.TestPathGlobs.end() ||
        std::none_of(globs->second.begin(), globs->second.end(),
                     [&](const pathpattern::Pattern& glob) { return glob.MatchAdmitted(item); })) {
      return false;
    }
  }
  return true;
}

}  // namespace

void commandMatchContext::compileTestPathGlobs(const std::vector<commandMatcher>& matchers) {
  for (const commandMatcher& m : matchers) {
    std::vector<pathpattern::Pattern>& globs = TestPathGlobs[&m];
    for (const std::string& glob : m.AllowedTestPathGlobs) {
      try {
        globs.push_back(pathpattern::Compile(glob, "path pattern"));
      } catch (const errors::Error&) {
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
  const std::set<std::string, std::less<>> distinct(classes.begin(), classes.end());
  if (policy.HasClassPolicies) {
    std::string_view network = "none";
    std::string_view credential = "none";
    bool first = true;
    for (const std::string& c : distinct) {
      std::string_view n = "none";
      std::string_view k = "none";
      for (const environmentClassPolicy& p : policy.ClassPolicies) {
        if (p.EnvironmentClass == c) {
          n = p.NetworkPolicy;
          k = p.CredentialClass;
          break;
        }
      }
      if (first) {
        network = n;
        credential = k;
        first = false;
      } else if (n != network || k != credential) {
        return false;
      }
    }
    return matcher.NetworkPolicy == network && matcher.CredentialClass == credential;
  }
  const bool live = intersects(distinct, policy.LiveGithubRequiredClasses);
  const bool local = intersects(distinct, policy.LocalSecretRequiredClasses);
  if (live && local) return false;
  if (live) return matcher.NetworkPolicy == "external" && matcher.CredentialClass == "live-github";
  if (local) return matcher.NetworkPolicy == "loopback" && matcher.CredentialClass == "local-secret";
  return matcher.NetworkPolicy == "none" && matcher.CredentialClass == "none";
}

bool matcherAcceptsCommand(const commandMatcher& matcher, const commandEnvironmentPair& pair,
                           const commandMatchContext& context) {
  if (!matcherPolicyMatchesEnvironment(matcher, pair.EnvironmentClasses, *context.EnvironmentPolicy)) return false;
  const std::string& command = pair.Command;
  switch (matcher.Kind) {
    case matcherKind::exactArgv: {
      std::vector<std::string> argv;
      return strictCommandStringToArgv(command, argv) && argv == matcher.AllowedArgv;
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

}  // namespace corvane::repoprofileadmission
