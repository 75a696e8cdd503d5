// The checks of an admitted repository profile against the facts, and the
// "tessal.repo-profile-structural" report.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/command/repoprofileadmission/internal.h"
#include "internal/command/repoprofileadmission/repoprofileadmission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/report/report.h"

namespace corvane::repoprofileadmission {
namespace {

const std::vector<std::string>& boundaryNonClaims() {
  static const std::vector<std::string>& claims = *new std::vector<std::string>{
      "Repo-profile structural admission does not read repository state.",
      "Repo-profile structural admission does not execute native witnesses.",
      "Repo-profile structural admission does not prove command pass evidence.",
  };
  return claims;
}

using failureList = std::vector<std::string>;

// The prefixes of the failures that name one environment class each.
constexpr std::string_view missingClassPrefix = "repo profile is missing proof environment class ";
constexpr std::string_view unusedClassPrefix = "repo profile declares unused proof environment class ";

// The verified input. The failures that name one environment class each (one
// per declared class at most) are formed from the admitted lists when the
// report is written, never held as texts.
struct admissionResult {
  input In;  // only the profile's environment classes are kept past the checks
  int64_t CommandMatcherCount = 0;
  int64_t DistinctWitnessCommandCount = 0;
  int64_t EnvironmentClassCount = 0;
  int64_t GeneratedArtifactCount = 0;
  failureList Failures;                   // the others, sorted and unique
  std::vector<std::string_view> Missing;  // used classes not declared, sorted and unique, into In
  std::vector<bool> DeclaredUsed;         // by declared class: some pair uses it
  int64_t UnusedCount = 0;                // declared classes not used
  json::List NonClaims;

  bool passed() const { return Failures.empty() && Missing.empty() && UnusedCount == 0; }
};

void sortedUniqueFailures(failureList& failures) {
  std::sort(failures.begin(), failures.end());
  failures.erase(std::unique(failures.begin(), failures.end()), failures.end());
}

// Admits `path` as a repository path; on an error records its text and returns false.
bool safePathOrFailure(const std::string& path, std::string_view context, failureList& failures) {
  try {
    admit::SafeRepoRelativePath(path, context);
    return true;
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    failures.push_back(e.message());
    return false;
  }
}

// Both lists are admitted sorted and unique: as sets they are equal exactly
// when they are equal as lists, and neither is copied to be compared.
bool sameStringSet(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }

// Compiles a path pattern; records the compile error and returns none on failure.
std::optional<pathpattern::Pattern> compileOrFailure(std::string_view glob, std::string_view context,
                                                     failureList& failures) {
  try {
    return pathpattern::Compile(glob, context);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    failures.push_back(e.message());
    return std::nullopt;
  }
}

// `tracked` is sorted bytewise, as admission leaves it.
void checkProfilePaths(const profile& p, const std::vector<std::string>& tracked, failureList& failures) {
  auto isTracked = [&](const std::string& path) { return std::binary_search(tracked.begin(), tracked.end(), path); };
  // The report lists each failure text once: a text that every one of many
  // paths gives is recorded once here rather than held once per path.
  const auto once = [&](std::string text) {
    if (failures.empty() || failures.back() != text) failures.push_back(std::move(text));
  };
  bool untracked = false;
  const auto check = [&](const std::string& path) {
    failureList pathFailures;
    if (safePathOrFailure(path, "repo profile path", pathFailures) && !isTracked(path)) untracked = true;
    for (std::string& text : pathFailures) once(std::move(text));
  };
  for (const std::string* path : {&p.PolicyPath, &p.RouterPath, &p.BindingPath}) check(*path);
  for (const generatedArtifact& a : p.GeneratedArtifacts) {
    check(a.Path);
    check(a.Generator);
    for (const std::string& s : a.SourceOfTruth) check(s);
  }
  if (untracked) failures.push_back("repo profile path entry must exist in tracked files");
  bool retiredTracked = false;
  for (const std::string& path : p.RetiredProofLikePaths) {
    failureList pathFailures;
    if (safePathOrFailure(path, "repo profile retired proof-like path", pathFailures) && isTracked(path)) {
      retiredTracked = true;
    }
    for (std::string& text : pathFailures) once(std::move(text));
  }
  if (retiredTracked) failures.push_back("repo profile retired proof-like path must not exist in tracked files");
}

// The fewest globs matched together in one set. Compiled patterns and their set
// index take tens to hundreds of bytes per glob, so the distinct globs meet the
// tracked files in sets held one at a time: memory follows one batch, and the
// files are walked once per set. There are kGlobBatches sets, or up to
// kMaxGlobBatches where the files' bytes are few beside the globs: those walks
// then cost less than the globs themselves, and each smaller set leaves room.
// (A walk costs what the files' bytes cost the matcher: by their count alone,
// one long path would be walked four times as often.)
constexpr size_t kMinGlobBatch = 4096;
constexpr size_t kGlobBatches = 8;
constexpr size_t kMaxGlobBatches = 32;

// Every distinct glob text is compiled and matched once, so the cost follows the
// globs and the files rather than their product. Each label's globs are admitted
// sorted and unique, so the distinct texts come in order from a merge of the
// labels' lists, each with the labels that hold it: nothing is kept per glob
// beyond the batch being matched. A label whose globs include one that matches
// no file records its failure once.
// A label's globs where they are admitted: the texts of a decoded list or of
// strings of their own.
class globTexts {
 public:
  explicit globTexts(const json::List& values) : values_(&values) {}
  explicit globTexts(const std::vector<std::string>& texts) : texts_(&texts) {}
  size_t size() const { return values_ ? values_->size() : texts_->size(); }
  bool empty() const { return size() == 0; }
  std::string_view operator[](size_t i) const { return values_ ? (*values_)[i].AsString() : (*texts_)[i]; }

 private:
  const json::List* values_ = nullptr;
  const std::vector<std::string>* texts_ = nullptr;
};

void checkGlobs(const profile& p, const std::vector<std::string>& tracked, failureList& failures) {
  std::vector<std::pair<std::string, globTexts>> entries = {
      {"requirement spec glob", globTexts(p.SpecGlobs)},
      {"proof-like path glob", globTexts(p.ProofLikePaths)},
  };
  for (const commandMatcher& m : p.CommandMatchers) {
    if (m.HasAllowedTestGlobs) {
      entries.emplace_back(errors::Format("command matcher %s test path glob", {m.ID}),
                           globTexts(m.AllowedTestPathGlobs));
    }
  }
  size_t total = 0;
  for (const auto& entry : entries) total += entry.second.size();
  size_t trackedBytes = 0;
  for (const std::string& path : tracked) trackedBytes += path.size();
  const size_t batches = std::clamp(total / std::max<size_t>(trackedBytes, 1), kGlobBatches, kMaxGlobBatches);
  const size_t batchSize = std::max(kMinGlobBatch, (total + batches - 1) / batches);

  std::vector<bool> unmatched(entries.size(), false);  // by label
  std::vector<pathpattern::Pattern> batch;
  std::vector<uint32_t> labelsOf;  // the labels of the batch's globs, glob after glob
  std::vector<size_t> labelsEnd;   // for each glob of the batch, the end of its labels in labelsOf
  batch.reserve(std::min(total, batchSize));
  auto matchBatch = [&] {
    const std::vector<bool> hit = pathpattern::PatternSet(std::move(batch)).MatchedByAny(tracked);
    size_t from = 0;
    for (size_t i = 0; i < hit.size(); ++i) {
      if (!hit[i]) {
        for (size_t k = from; k < labelsEnd[i]; ++k) unmatched[labelsOf[k]] = true;
      }
      from = labelsEnd[i];
    }
    batch = {};
    batch.reserve(std::min(total, batchSize));
    labelsOf.clear();
    labelsEnd.clear();
  };

  // The next glob of each label, smallest text first.
  using cursor = std::pair<std::string_view, uint32_t>;  // text, label
  std::priority_queue<cursor, std::vector<cursor>, std::greater<>> next;
  std::vector<size_t> at(entries.size(), 0);
  for (size_t e = 0; e < entries.size(); ++e) {
    if (!entries[e].second.empty()) next.emplace(entries[e].second[0], static_cast<uint32_t>(e));
  }
  std::vector<uint32_t> holders;  // the labels of the glob at hand
  while (!next.empty()) {
    const std::string_view glob = next.top().first;
    holders.clear();
    while (!next.empty() && next.top().first == glob) {
      const uint32_t e = next.top().second;
      next.pop();
      holders.push_back(e);
      const globTexts& globs = entries[e].second;
      if (++at[e] < globs.size()) next.emplace(globs[at[e]], e);
    }
    // Whether a glob compiles depends on its text alone; the message of a
    // failure names each label it stands under.
    std::optional<pathpattern::Pattern> pattern;
    for (const uint32_t e : holders) {
      pattern = compileOrFailure(glob, entries[e].first, failures);
      if (pattern) break;
    }
    if (!pattern) continue;
    batch.push_back(std::move(*pattern));
    labelsOf.insert(labelsOf.end(), holders.begin(), holders.end());
    labelsEnd.push_back(labelsOf.size());
    if (batch.size() == batchSize) matchBatch();
  }
  if (!batch.empty()) matchBatch();
  for (size_t e = 0; e < entries.size(); ++e) {
    if (unmatched[e]) failures.push_back(entries[e].first + " matches no tracked files");
  }
}

void checkGeneratedArtifacts(const profile& p, const facts& f, failureList& failures) {
  std::map<std::string_view, const generatedArtifact*> docs;
  for (const generatedArtifact& a : f.DocsPolicyGenerated) docs[a.Path] = &a;
  for (const generatedArtifact& a : p.GeneratedArtifacts) {
    auto found = docs.find(a.Path);
    if (found == docs.end()) {
      failures.push_back("generated artifact entry must be mirrored in docs policy");
      continue;
    }
    if (found->second->Generator != a.Generator) {
      failures.push_back("generated artifact entry generator must match docs policy");
    }
    if (!sameStringSet(found->second->SourceOfTruth, a.SourceOfTruth)) {
      failures.push_back("generated artifact entry sourceOfTruth must match docs policy");
    }
  }
}

void validateMatchers(const std::vector<commandMatcher>& matchers, failureList& failures) {
  for (const commandMatcher& m : matchers) {
    const bool wantsArgv = m.Kind == matcherKind::exactArgv;
    const bool wantsScripts = m.Kind == matcherKind::bunRepoScript || m.Kind == matcherKind::bunWorkspacePackageScript;
    const bool wantsGlobs = m.Kind == matcherKind::pythonPytestContract;
    const std::array<std::tuple<std::string_view, bool, bool>, 3> lists = {{
        {"allowedArgv", wantsArgv, m.HasAllowedArgv},
        {"allowedScripts", wantsScripts, m.HasAllowedScripts},
        {"allowedTestPathGlobs", wantsGlobs, m.HasAllowedTestGlobs},
    }};
    for (const auto& [key, required, declared] : lists) {
      if (required && !declared) failures.push_back(errors::Format("command matcher %s must declare %s", {m.ID, key}));
      if (!required && declared) {
        failures.push_back(errors::Format("command matcher %s must not declare %s", {m.ID, key}));
      }
    }
    const std::string entryContext = errors::Format("command matcher %s allowedTestPathGlobs entry", {m.ID});
    for (const std::string& glob : m.AllowedTestPathGlobs) compileOrFailure(glob, entryContext, failures);
    if (m.HasAllowedArgv && std::any_of(m.AllowedArgv.begin(), m.AllowedArgv.end(),
                                        [](const json::Value& t) { return isNonLiteralArgvToken(t.AsString()); })) {
      failures.push_back(
          errors::Format("command matcher %s allowedArgv must contain literal argv tokens only", {m.ID}));
    }
  }
}

// Marks the declared classes some pair uses, lists the used classes the
// profile does not declare, and counts the declared ones no pair uses. A
// class a pair repeats costs nothing beyond its lookup.
void validateEnvironmentDeclarations(admissionResult& result) {
  const std::vector<std::string>& declared = result.In.Profile.EnvironmentClasses;
  result.DeclaredUsed.assign(declared.size(), false);
  for (const commandEnvironmentPair& pair : result.In.Facts.CommandEnvironmentPairs) {
    for (const std::string& c : pair.EnvironmentClasses) {
      // Admission keeps the declared classes sorted and unique.
      auto it = std::lower_bound(declared.begin(), declared.end(), c);
      if (it != declared.end() && *it == c) {
        result.DeclaredUsed[static_cast<size_t>(it - declared.begin())] = true;
      } else if (result.Missing.empty() || result.Missing.back() != c) {
        result.Missing.push_back(c);  // a run of one class is listed once
      }
    }
  }
  std::sort(result.Missing.begin(), result.Missing.end());
  result.Missing.erase(std::unique(result.Missing.begin(), result.Missing.end()), result.Missing.end());
  result.UnusedCount = static_cast<int64_t>(std::count(result.DeclaredUsed.begin(), result.DeclaredUsed.end(), false));
}

failureList verifyCommandAdmission(const input& in) {
  commandMatchContext context;
  context.EnvironmentPolicy = &in.Policy.EnvironmentPolicy;
  for (const packageScripts& s : in.Facts.PackageScripts) {
    context.PackageScripts[s.PackageName] = textSet::of(s.Scripts);
  }
  context.RootScripts = textSet::of(in.Facts.RootScripts);
  context.TrackedFiles = textSet::of(in.Facts.TrackedFiles);
  context.compileTestPathGlobs(in.Profile.CommandMatchers);
  std::unique_ptr<RE2> packagePattern;
  if (in.Policy.HasPackageNamePattern) {
    RE2::Options options;
    options.set_log_errors(false);
    packagePattern = std::make_unique<RE2>(in.Policy.PackageNamePattern, options);
    if (!packagePattern->ok()) throw errors::Error(packagePattern->error());
    context.PackageNamePattern = packagePattern.get();
  }
  failureList failures;
  validateMatchers(in.Profile.CommandMatchers, failures);
  const matcherIndex matchers(in.Profile.CommandMatchers, context);
  for (const commandEnvironmentPair& pair : in.Facts.CommandEnvironmentPairs) {
    if (!matchers.acceptsAny(pair)) {
      failures.push_back(
          errors::Format("repo profile command matchers admit no witness command/environment pair: %s [%s]",
                         {pair.Command, errors::JoinText(pair.EnvironmentClasses, ", ")}));
    }
  }
  sortedUniqueFailures(failures);
  return failures;
}

// Returns the boundary non-claims and the caller's, sorted and each once. The
// caller's are admitted already (trimmed, checked, sorted and unique), so they
// are merged as they are, moved into the values; their list then goes.
json::List mergedNonClaims(std::vector<std::string>&& caller) {
  const std::vector<std::string_view> own(boundaryNonClaims().begin(), boundaryNonClaims().end());
  return report::SortedNonClaimValues(own, std::move(caller), true);
}

admissionResult verify(json::Value raw) {
  admissionResult result;
  result.In = admitInput(std::move(raw));
  // The admitted input holds every text the checks read: the document goes first.
  raw = json::Value();
  const input& in = result.In;
  const profile& p = in.Profile;
  const facts& f = in.Facts;
  failureList failures;
  if (f.RootPackageName != p.RootPackageName) {
    failures.push_back("repo profile rootPackageName must match package.json name");
  }
  checkProfilePaths(p, f.TrackedFiles, failures);
  {
    RE2::Options options;
    options.set_log_errors(false);
    RE2 idPattern(p.IDPattern, options);
    if (!idPattern.ok()) {
      failures.push_back("repo profile requirements.idPattern is not a valid regex: " + idPattern.error());
    }
  }
  checkGlobs(p, f.TrackedFiles, failures);
  checkGeneratedArtifacts(p, f, failures);
  failureList commandFailures = verifyCommandAdmission(in);
  failures.insert(failures.end(), std::make_move_iterator(commandFailures.begin()),
                  std::make_move_iterator(commandFailures.end()));
  failureList().swap(commandFailures);
  validateEnvironmentDeclarations(result);

  result.NonClaims = mergedNonClaims(std::move(result.In.Profile.NonClaims));
  result.CommandMatcherCount = static_cast<int64_t>(p.CommandMatchers.size());
  std::vector<std::string_view> commands;
  commands.reserve(f.CommandEnvironmentPairs.size());
  for (const commandEnvironmentPair& pair : f.CommandEnvironmentPairs) commands.push_back(pair.Command);
  std::sort(commands.begin(), commands.end());
  result.DistinctWitnessCommandCount =
      static_cast<int64_t>(std::unique(commands.begin(), commands.end()) - commands.begin());
  std::vector<std::string_view>().swap(commands);
  result.EnvironmentClassCount = static_cast<int64_t>(p.EnvironmentClasses.size());
  result.GeneratedArtifactCount = static_cast<int64_t>(p.GeneratedArtifacts.size());
  sortedUniqueFailures(failures);
  result.Failures = std::move(failures);

  // What the report still reads is the profile's classes and the texts the
  // missing list views; the rest goes before the report is made.
  input& kept = result.In;
  kept.Facts.DocsPolicyGenerated = {};
  kept.Facts.PackageScripts = {};
  kept.Facts.RootScripts = {};
  kept.Facts.TrackedFiles = {};
  std::vector<std::string> classes = std::move(kept.Profile.EnvironmentClasses);
  kept.Profile = {};
  kept.Profile.EnvironmentClasses = std::move(classes);
  kept.Policy = {};
  return result;
}

// The failures in bytewise order, each once: the held ones merged with the
// two runs of class failures, which are in order as their classes are.
report::FailureSource failuresOf(const admissionResult& result) {
  return [&result](const std::function<void(std::string_view)>& failure) {
    const std::vector<std::string>& declared = result.In.Profile.EnvironmentClasses;
    size_t held = 0;
    size_t missing = 0;
    size_t unused = 0;  // the next declared class that no pair uses, or declared.size()
    const auto skipUsed = [&] {
      while (unused < declared.size() && result.DeclaredUsed[unused]) ++unused;
    };
    skipUsed();
    std::string missingText;
    std::string unusedText;
    const auto formMissing = [&] {
      if (missing < result.Missing.size()) missingText.assign(missingClassPrefix).append(result.Missing[missing]);
    };
    const auto formUnused = [&] {
      if (unused < declared.size()) unusedText.assign(unusedClassPrefix).append(declared[unused]);
    };
    formMissing();
    formUnused();
    std::string last;
    bool any = false;
    for (;;) {
      const std::string* next = nullptr;
      int from = -1;
      if (held < result.Failures.size()) {
        next = &result.Failures[held];
        from = 0;
      }
      if (missing < result.Missing.size() && (next == nullptr || missingText < *next)) {
        next = &missingText;
        from = 1;
      }
      if (unused < declared.size() && (next == nullptr || unusedText < *next)) {
        next = &unusedText;
        from = 2;
      }
      if (next == nullptr) break;
      if (!any || *next != last) {
        failure(*next);
        last = *next;
        any = true;
      }
      if (from == 0) {
        ++held;
      } else if (from == 1) {
        ++missing;
        formMissing();
      } else {
        ++unused;
        skipUsed();
        formUnused();
      }
    }
  };
}

// Returns the report with its own rule when it passed and no rule otherwise:
// the failed rules are failuresOf(result), which must outlive the record.
report::Record buildReport(admissionResult& result) {
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = ReportKind;
  r.ReportID = ReportKind;
  r.State = report::PassedOrFailed(result.passed());
  r.Summary = json::Object::FromMembers({
      {"commandMatcherCount", json::Value(result.CommandMatcherCount)},
      {"distinctWitnessCommandCount", json::Value(result.DistinctWitnessCommandCount)},
      {"environmentClassCount", json::Value(result.EnvironmentClassCount)},
      {"generatedArtifactCount", json::Value(result.GeneratedArtifactCount)},
  });
  if (result.passed()) {
    r.RuleResults.push_back(
        {"tessal.repo-profile-structural.accepted", "passed", "repo profile structural admission passed", {}});
  }
  r.NonClaims = std::move(result.NonClaims);
  return r;
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  admissionResult result = verify(std::move(input));
  report::Record record = buildReport(result);
  if (!result.passed()) record.RuleResults = report::NumberedFailureRules(ReportKind, failuresOf(result));
  const int exitCode = result.passed() ? 0 : 1;
  return {std::move(record), exitCode};
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  admissionResult result = verify(std::move(input));
  report::WriteRecordWithFailures(buildReport(result), ReportKind, failuresOf(result), layout, write);
  return result.passed() ? 0 : 1;
}

}  // namespace corvane::repoprofileadmission
