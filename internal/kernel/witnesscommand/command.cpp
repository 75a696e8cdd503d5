// Admission and canonical form of witness command records.
#include <algorithm>
#include <type_traits>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"
#include "internal/kernel/witnesscommand/internal.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnesscommand {
namespace {

using errors::Fail;

constexpr std::string_view kCommandKeys[] = {"schemaVersion", "id",
                                             "cwd",           "argv",
                                             "environment",   "timeoutMs",
                                             "networkPolicy", "credentialClass",
                                             "cachePolicy",   "expectedArtifacts",
                                             "parallelGroup", "exitCodePolicy"};

json::Value number(int64_t n) { return json::Value::Number(std::to_string(n)); }

template <size_t N>
bool inTable(const std::array<std::string_view, N>& t, std::string_view s) {
  return std::find(t.begin(), t.end(), s) != t.end();
}

std::string witnessID(const json::Value& raw) {
  constexpr std::string_view context = "witness command id";
  if (!raw.IsString() || raw.AsString().empty()) Fail("%s must be non-empty text", {context});
  const std::string& id = raw.AsString();
  if (admit::ContainsSecretLikeValue(id)) Fail("%s must not contain secret-like values", {context});
  auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  bool ok = lowerOrDigit(id.front());
  for (char c : id) {
    ok = ok && (lowerOrDigit(c) || c == '-' || c == '.' || c == '_' || c == ':');
  }
  if (!ok) Fail("witness command id must be lowercase stable identifier text");
  return id;
}

std::string witnessCwd(const json::Value& raw) {
  if (!raw.IsString() || raw.AsString().empty()) Fail("%s must be non-empty text", {"witness command cwd"});
  if (raw.AsString() == ".") return ".";
  return admit::SafeRepoRelativePath(raw.AsString(), "witness cwd");
}

std::string dropTrailingDotsAndSpaces(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> witnessArgv(const json::Value& raw) {
  constexpr std::string_view context = "witness argv";
  if (!raw.IsList()) Fail("%s must be a string array", {context});
  std::vector<std::string> argv;
  argv.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    if (!plainText(item)) Fail("%s must be a string array", {context});
    argv.push_back(item.AsString());
  }
  if (argv.empty()) Fail("witness argv must be non-empty");
  const std::string name = NormalizedExecutableName(argv.front());
  if (inTable(shellExecutables, name)) Fail("witness argv must not use shell executables");
  if (inTable(commandDispatchWrappers, name)) Fail("witness argv must not use command dispatch wrappers");
  return argv;
}

bool validEnvName(const std::string& name) {
  auto upperOrUnderscore = [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !upperOrUnderscore(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return upperOrUnderscore(c) || (c >= '0' && c <= '9'); });
}

// The vocabulary is a Vocabulary or a VocabularyView; both name the same lists.
template <typename AnyVocabulary>
EnvironmentPolicy witnessEnvironment(const json::Value& raw, const AnyVocabulary& vocabulary) {
  if (!raw.IsObject()) Fail("witness environment must be an object");
  admit::KnownKeys(raw.AsObject(), {"allowlist", "classes", "inherit"}, "witness environment");
  EnvironmentPolicy env;
  env.Inherit = enumValue(admit::Member(raw, "inherit"), table(inheritanceModes), "witness environment inherit");
  env.Allowlist = sortedUniqueStringArray(admit::Member(raw, "allowlist"), "witness environment allowlist", true);
  env.Classes = sortedUniqueSubsetArray(admit::Member(raw, "classes"), "witness environment classes", false,
                                        vocabulary.EnvironmentClasses);
  if (env.Inherit == "none" && !env.Allowlist.empty()) {
    Fail("witness environment with inherit=none must declare an empty allowlist");
  }
  if (env.Inherit == "allowlist" && env.Allowlist.empty()) {
    Fail("witness environment with inherit=allowlist must declare allowed variables");
  }
  if (!std::all_of(env.Allowlist.begin(), env.Allowlist.end(), validEnvName)) {
    Fail("witness environment allowlist must contain environment variable names");
  }
  return env;
}

int64_t witnessTimeout(const json::Value& raw, int64_t maxTimeoutMs) {
  int64_t n = 0;
  if (!parseInteger(raw, n) || n < 1 || n > maxTimeoutMs) {
    Fail("witness timeoutMs must be an integer between 1 and %d", {maxTimeoutMs});
  }
  return n;
}

template <typename AnyVocabulary>
std::vector<ExpectedArtifact> witnessExpectedArtifacts(const json::Value& raw, const AnyVocabulary& vocabulary) {
  if (!raw.IsList()) Fail("witness expectedArtifacts must be an array");
  std::vector<ExpectedArtifact> out;
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string context = errors::Format("witness expectedArtifacts[%d]", {i});
    if (!items[i].IsObject()) Fail("%s must be an object", {context});
    admit::KnownKeys(items[i].AsObject(), {"kind", "path", "required"}, context);
    ExpectedArtifact a;
    const std::string pathContext = context + ".path";
    const json::Value& path = admit::Member(items[i], "path");
    if (!path.IsString() || path.AsString().empty()) Fail("%s must be non-empty text", {pathContext});
    a.Path = admit::SafeRepoRelativePath(path.AsString(), pathContext);
    a.Kind = vocabularyValue(admit::Member(items[i], "kind"), vocabulary.ArtifactKinds, context + ".kind");
    const json::Value& required = admit::Member(items[i], "required");
    if (!required.IsBool()) Fail("%s must be boolean", {context + ".required"});
    a.Required = required.AsBool();
    out.push_back(std::move(a));
  }
  auto key = [](const ExpectedArtifact& a) {
    std::string k = a.Path;
    k.push_back('\0');
    k.append(a.Kind);
    return k;
  };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  for (size_t i = 1; i < out.size(); ++i) {
    if (key(out[i - 1]) == key(out[i])) Fail("%s must be sorted and unique", {"witness expectedArtifacts"});
  }
  return out;
}

std::vector<int64_t> successExitCodes(const json::Value& raw) {
  constexpr std::string_view context = "witness exitCodePolicy successCodes";
  if (!raw.IsList() || raw.AsList().empty()) {
    Fail("%s must be non-empty integer exit codes between 0 and 255", {context});
  }
  std::vector<int64_t> codes;
  for (const json::Value& item : raw.AsList()) {
    int64_t n = 0;
    if (!parseInteger(item, n) || n < 0 || n > 255) {
      Fail("%s must be non-empty integer exit codes between 0 and 255", {context});
    }
    codes.push_back(n);
  }
  for (size_t i = 1; i < codes.size(); ++i) {
    if (codes[i - 1] >= codes[i]) Fail("%s must be sorted and unique", {context});
  }
  return codes;
}

ExitCodePolicy witnessExitCodePolicy(const json::Value& raw) {
  if (!raw.IsObject()) Fail("witness exitCodePolicy must be an object");
  admit::KnownKeys(raw.AsObject(), {"kind", "successCodes"}, "witness exitCodePolicy");
  ExitCodePolicy p;
  p.Kind = enumValue(admit::Member(raw, "kind"), table(exitCodePolicyKinds), "witness exitCodePolicy kind");
  p.SuccessCodes = successExitCodes(admit::Member(raw, "successCodes"));
  if (p.Kind == "zero" && p.SuccessCodes != std::vector<int64_t>{0}) {
    Fail("witness exitCodePolicy zero must declare successCodes [0]");
  }
  return p;
}

// Admitted vocabulary lists are ascending, so membership is a binary search.
bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::binary_search(list.begin(), list.end(), s);
}

void assertEnvironmentClassPolicies(const Command& c, const std::vector<EnvironmentClassPolicy>& policies) {
  for (const std::string& cls : c.Environment.Classes) {
    const EnvironmentClassPolicy* policy = findPolicy(policies, cls);
    if (policy == nullptr) {
      Fail("witness environment class %s must declare an environmentClassPolicy", {cls});
    }
    if (!contains(policy->NetworkPolicies, c.NetworkPolicy)) {
      Fail("witness environment class %s does not admit networkPolicy", {cls});
    }
    if (!contains(policy->CredentialClasses, c.CredentialClass)) {
      Fail("witness environment class %s does not admit credentialClass", {cls});
    }
    if (!contains(policy->CachePolicies, c.CachePolicy)) {
      Fail("witness environment class %s does not admit cachePolicy", {cls});
    }
  }
}

}  // namespace

std::string NormalizedExecutableName(std::string_view executable) {
  std::string s(executable);
  std::replace(s.begin(), s.end(), '\\', '/');
  // The last path element, as POSIX basename reads it.
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.empty()) {
    s.push_back('.');
  } else if (s != "/") {
    size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
  }
  s = dropTrailingDotsAndSpaces(unicodepolicy::FullLowerCase(s));
  for (;;) {
    std::string before = s;
    for (std::string_view suffix : executableSuffixes) {
      if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) {
        s.resize(s.size() - suffix.size());
      }
    }
    s = dropTrailingDotsAndSpaces(std::move(s));
    if (s == before) return s;
  }
}

namespace {

template <typename AnyVocabulary>
Command admitWith(const json::Value& raw, const AnyVocabulary& vocabulary) {
  if (!raw.IsObject()) Fail("witness command must be an object");
  admit::KnownKeys(raw.AsObject(), kCommandKeys, "witness command");
  admit::SchemaVersion(raw.AsObject(), 1, "witness command", admit::VersionForm::numberText);
  Command c;
  c.ID = witnessID(admit::Member(raw, "id"));
  c.Cwd = witnessCwd(admit::Member(raw, "cwd"));
  c.Argv = witnessArgv(admit::Member(raw, "argv"));
  c.Environment = witnessEnvironment(admit::Member(raw, "environment"), vocabulary);
  c.TimeoutMs = witnessTimeout(admit::Member(raw, "timeoutMs"), vocabulary.MaxTimeoutMs);
  c.NetworkPolicy = enumValue(admit::Member(raw, "networkPolicy"), table(networkPolicies), "witness networkPolicy");
  c.CredentialClass =
      vocabularyValue(admit::Member(raw, "credentialClass"), vocabulary.CredentialClasses, "witness credentialClass");
  c.CachePolicy = enumValue(admit::Member(raw, "cachePolicy"), table(cachePolicies), "witness cachePolicy");
  c.ExpectedArtifacts = witnessExpectedArtifacts(admit::Member(raw, "expectedArtifacts"), vocabulary);
  c.ParallelGroup =
      vocabularyValue(admit::Member(raw, "parallelGroup"), vocabulary.ParallelGroups, "witness parallelGroup");
  c.ExitCodePolicy = witnessExitCodePolicy(admit::Member(raw, "exitCodePolicy"));
  assertEnvironmentClassPolicies(c, vocabulary.EnvironmentClassPolicies);
  if (SortedTexts(vocabulary.NonCacheableCredentialClasses).Contains(c.CredentialClass) &&
      c.CachePolicy != "disabled") {
    Fail("witness command with non-cacheable credentials must disable cache");
  }
  return c;
}

}  // namespace

Command AdmitWithVocabulary(const json::Value& raw, const Vocabulary& vocabulary) { return admitWith(raw, vocabulary); }

Command AdmitWithVocabulary(const json::Value& raw, const VocabularyView& vocabulary) {
  return admitWith(raw, vocabulary);
}

namespace {

// Returns the record's object, its texts copied from a const record or moved
// out of one given as an rvalue (whose text values then take the blocks its
// document's texts left free, not new memory).
template <typename C>
json::Value commandValue(C&& c) {
  constexpr bool take = !std::is_lvalue_reference_v<C>;
  const auto text = [](auto& s) {
    if constexpr (take) {
      return json::Value(std::move(s));
    } else {
      return json::Value(s);
    }
  };
  const auto texts = [](auto& list) {
    if constexpr (take) {
      return admit::StringSliceToAny(std::move(list));
    } else {
      return admit::StringSliceToAny(list);
    }
  };
  json::List codes;
  for (int64_t code : c.ExitCodePolicy.SuccessCodes) codes.push_back(number(code));
  json::List artifacts;
  artifacts.reserve(c.ExpectedArtifacts.size());
  for (auto& a : c.ExpectedArtifacts) {
    json::Object o;
    o.emplace("kind", text(a.Kind));
    o.emplace("path", text(a.Path));
    o.emplace("required", a.Required);
    artifacts.emplace_back(std::move(o));
  }
  json::Object out;
  out.emplace("argv", texts(c.Argv));
  out.emplace("cachePolicy", text(c.CachePolicy));
  out.emplace("credentialClass", text(c.CredentialClass));
  out.emplace("cwd", text(c.Cwd));
  json::Object environment;
  environment.emplace("allowlist", texts(c.Environment.Allowlist));
  environment.emplace("classes", texts(c.Environment.Classes));
  environment.emplace("inherit", text(c.Environment.Inherit));
  out.emplace("environment", std::move(environment));
  json::Object exitCodes;
  exitCodes.emplace("kind", text(c.ExitCodePolicy.Kind));
  exitCodes.emplace("successCodes", std::move(codes));
  out.emplace("exitCodePolicy", std::move(exitCodes));
  out.emplace("expectedArtifacts", std::move(artifacts));
  out.emplace("id", text(c.ID));
  out.emplace("networkPolicy", text(c.NetworkPolicy));
  out.emplace("parallelGroup", text(c.ParallelGroup));
  out.emplace("schemaVersion", number(1));
  out.emplace("timeoutMs", number(c.TimeoutMs));
  return json::Value(std::move(out));
}

}  // namespace

json::Value Command::JSONValue() const& { return commandValue(*this); }

json::Value Command::JSONValue() && { return commandValue(std::move(*this)); }

}  // namespace corvane::witnesscommand
