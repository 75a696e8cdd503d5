// The witness-plan catalogue derived from a bindings document's witness
// commands, with the most conservative policy every command can carry.
#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "internal/command/requirementbinding/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::requirementbinding {
namespace {

using errors::Fail;

// Splits at runs of Unicode white space; leading and trailing runs give no field.
std::vector<std::string> whiteSpaceFields(std::string_view text) {
  std::vector<std::string> fields;
  std::string current;
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(text.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Moves i past one code point and sets c negative for ill-formed bytes. Those bytes then count
    // as ordinary text and are copied unchanged from start to i.
    U8_NEXT(text.data(), i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // Only a non-empty field is stored, so a run of spaces adds nothing: "go  test " gives "go"
      // and "test". The clear is needed because a moved-from string has no specified content.
      if (!current.empty()) fields.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(start, i - start));
    }
  }
  // Text that does not end in white space still has its last field pending here.
  if (!current.empty()) fields.push_back(std::move(current));
  return fields;
}

// Splits at white space alone and knows no shell syntax, which is why text with quotes or
// backslashes is refused first. Otherwise "run 'a b'" would give the three arguments "run", "'a"
// and "b'".
std::vector<std::string> displayCommandArgv(const std::string& command) {
  std::string text = admit::DisplayOnlyCommandText(json::Value(command), "binding-derived display command");
  if (text.find_first_of("'\"\\") != std::string::npos) {
    Fail("display command contains quoting or escaping; provide an explicit witness-plan command catalog");
  }
  std::vector<std::string> fields = whiteSpaceFields(text);
  for (const std::string& f : fields) {
    // The message leaves the token out, so a secret-like value is not repeated in the error.
    if (admit::ContainsSecretLikeValue(f)) Fail("display command contains unsafe argv token");
  }
  return fields;
}

// Admitted vocabulary lists are ascending, so membership is a binary search.
bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::binary_search(list.begin(), list.end(), s);
}

// Only checks and changes nothing. Every environment class of the command must admit the fixed
// values that conservativeRecord writes: network "none", credentials "none" and cache "disabled".
// A command without classes passes.
void conservativeWitnessPolicy(const WitnessCommand& command, const witnesscommand::Vocabulary& vocabulary) {
  for (const std::string& cls : command.EnvironmentClasses) {
    const auto& policies = vocabulary.EnvironmentClassPolicies;  // ascending by class
    auto policy = std::lower_bound(
        policies.begin(), policies.end(), cls,
        [](const witnesscommand::EnvironmentClassPolicy& p, const std::string& c) { return p.EnvironmentClass < c; });
    // The search gives the first policy not below the class, so a different name there means the
    // class is absent. With policies for "ci" and "local", looking up "dev" lands on "local" and
    // fails.
    if (policy == policies.end() || policy->EnvironmentClass != cls) {
      Fail("environment class %s must declare a policy", {cls});
    }
    if (!contains(policy->NetworkPolicies, "none")) {
      Fail("environment class %s must admit networkPolicy none for binding-derived projection", {cls});
    }
    if (!contains(policy->CredentialClasses, "none")) {
      Fail("environment class %s must admit credentialClass none for binding-derived projection", {cls});
    }
    if (!contains(policy->CachePolicies, "disabled")) {
      Fail("environment class %s must admit cachePolicy disabled for binding-derived projection", {cls});
    }
  }
}

// Run this only after the policy check and the parallel group check, since it writes their results
// in without testing them again. From the command itself it takes only the id and the classes.
json::Value conservativeRecord(const WitnessCommand& command, std::vector<std::string> argv,
                               const witnesscommand::Vocabulary& vocabulary) {
  json::Object environment;
  environment.emplace("allowlist", json::List{});
  environment.emplace("classes", admit::StringSliceToAny(command.EnvironmentClasses));
  environment.emplace("inherit", "none");
  json::Object exitCodes;
  exitCodes.emplace("kind", "zero");
  exitCodes.emplace("successCodes", json::List{numberValue(0)});

  json::Object record;
  record.emplace("argv", admit::StringSliceToAny(argv));
  record.emplace("cachePolicy", "disabled");
  record.emplace("credentialClass", "none");
  record.emplace("cwd", ".");
  record.emplace("environment", std::move(environment));
  record.emplace("exitCodePolicy", std::move(exitCodes));
  record.emplace("expectedArtifacts", json::List{});
  record.emplace("id", command.CommandID);
  record.emplace("networkPolicy", "none");
  // Calling front() on an empty list would be undefined; projectCommands has already made sure
  // there is exactly one group.
  record.emplace("parallelGroup", vocabulary.ParallelGroups.front());
  record.emplace("schemaVersion", numberValue(1));
  // The bound is the vocabulary's maximum, the same for every command.
  record.emplace("timeoutMs", numberValue(vocabulary.MaxTimeoutMs));
  return json::Value(std::move(record));
}

}  // namespace

namespace {

// Admits the bindings document and throws its failures, all of them joined.
Input admittedForProjection(const json::Value& bindingInput) {
  std::vector<std::string> failures;
  // Admission adds its failures to the list instead of stopping at the first, and the semantic
  // checks run even when it found some, so one error can report both kinds.
  Input input = admitInput(bindingInput, failures);
  std::vector<std::string> semantic = semanticFailures(input);
  failures.insert(failures.end(), semantic.begin(), semantic.end());
  // Sorting makes the message independent of the order of the checks, and a failure found by both
  // passes appears once.
  failures = sortedUnique(std::move(failures));
  if (!failures.empty()) {
    Fail("cannot project witness-plan input from failed requirement proof bindings: %s",
         {errors::JoinText(failures, "; ")});
  }
  return input;
}

// Hands each witness command's conservative record to `take`, in command order.
template <typename Take>
void projectCommands(const Input& input, const witnesscommand::Vocabulary& vocabulary, Take&& take) {
  // The first command that fails ends the loop with an error, but records of earlier commands have
  // already been handed to take.
  for (const WitnessCommand& command : input.WitnessCommands) {
    std::vector<std::string> argv;
    try {
      argv = displayCommandArgv(command.Command);
    } catch (const errors::Error& e) {
      // The wrapped error names the command, which the inner message does not.
      throw errors::Error::Wrap("witness command " + command.CommandID + " cannot be projected to argv: %w", e);
    }
    // Tested inside the loop, so a document without witness commands passes whatever number of
    // groups the vocabulary has.
    if (vocabulary.ParallelGroups.size() != 1) {
      Fail(
          "binding-derived witness-plan projection requires exactly one parallelGroup; provide an explicit "
          "witness-plan command catalog");
    }
    try {
      conservativeWitnessPolicy(command, vocabulary);
    } catch (const errors::Error& e) {
      throw errors::Error::Wrap("witness command " + command.CommandID + " policy projection failed: %w", e);
    }
    take(conservativeRecord(command, std::move(argv), vocabulary));
  }
}

}  // namespace

// Collects the records in a list, so a failure in any command returns nothing. The bindings are
// admitted before the vocabulary, so their error is the one reported when both are bad.
json::Value BuildWitnessPlanInput(const json::Value& bindingInput, const json::Value& vocabulary) {
  Input input = admittedForProjection(bindingInput);
  witnesscommand::VocabularySnapshot snapshot = witnesscommand::AdmitVocabularySnapshot(vocabulary);
  json::List commands;
  projectCommands(input, snapshot.Vocab, [&](json::Value&& record) { commands.push_back(std::move(record)); });
  json::Object out;
  out.emplace("commands", std::move(commands));
  // The snapshot may be moved out only now, because the projection above still reads the
  // vocabulary beside it.
  out.emplace("vocabulary", std::move(snapshot.Snapshot));
  return json::Value(std::move(out));
}

// Hands over records one by one instead of building a list. A later command can still fail, so the
// callback must be ready to discard what it has received. The vocabulary reference it gets ends
// with this call.
void ProjectWitnessPlanCommands(json::Value&& bindingInput, const json::Value& vocabulary,
                                const std::function<void(json::Value&&, const witnesscommand::Vocabulary&)>& take) {
  Input input = admittedForProjection(bindingInput);
  // Drops the caller's document before any record is built, so the two need not be in memory
  // together. This relies on the admitted input holding no reference into the document.
  bindingInput = json::Value();
  const witnesscommand::Vocabulary vocab = witnesscommand::AdmitVocabulary(vocabulary);
  projectCommands(input, vocab, [&](json::Value&& record) { take(std::move(record), vocab); });
}

}  // namespace corvane::requirementbinding
