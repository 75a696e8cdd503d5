// Native witness commands, declared and planned but never run.
//
// A witness vocabulary is the caller's closed list of environment classes,
// credential classes, artifact kinds and parallel groups, with what network,
// credential and cache policies each environment class permits and the
// largest timeout a command may declare. A witness command record declares
// one native test command at the level of its argument vector; it is admitted
// against a vocabulary, and admission keeps shells and dispatch wrappers out
// of the first argument. A plan puts admitted records into one deterministic
// order and groups their ids by parallel group.
//
//   witnesscommand::Vocabulary vocab = witnesscommand::AdmitVocabulary(rawVocab);  // throws
//   std::vector<witnesscommand::Command> commands;
//   for (const json::Value& raw : rawCommands) commands.push_back(witnesscommand::AdmitWithVocabulary(raw, vocab));
//   json::Value plan = witnesscommand::PlanCommands(commands).JSONValue();
//
// Nothing here resolves an executable, reads the process environment or looks
// at the file system. Failures are thrown as errors::Error with the message
// of the first violation; the messages name neither a record's position nor its id.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::witnesscommand {

// The timeout ceiling of a vocabulary that declares none (one hour).
inline constexpr int64_t defaultMaxTimeoutMs = 3600000;

// Closed tables, in their listed order (messages list them so).
inline constexpr std::array<std::string_view, 3> networkPolicies = {"external", "loopback", "none"};
inline constexpr std::array<std::string_view, 3> cachePolicies = {"disabled", "read-only", "write-local"};
inline constexpr std::array<std::string_view, 2> inheritanceModes = {"allowlist", "none"};
inline constexpr std::array<std::string_view, 2> exitCodePolicyKinds = {"listed", "zero"};
// First arguments that would hand the command line to an interpreter of
// shell syntax, and the wrappers that dispatch to another program.
inline constexpr std::array<std::string_view, 15> shellExecutables = {
    "ash", "bash", "busybox",    "command", "csh", "cmd",  "dash", "fish",
    "ksh", "mksh", "powershell", "pwsh",    "sh",  "tcsh", "zsh"};
inline constexpr std::array<std::string_view, 1> commandDispatchWrappers = {"env"};
// Executable suffixes, stripped in this order.
inline constexpr std::array<std::string_view, 4> executableSuffixes = {".exe", ".cmd", ".bat", ".com"};

struct EnvironmentClassPolicy {
  std::vector<std::string> CachePolicies;
  std::vector<std::string> CredentialClasses;
  std::string EnvironmentClass;
  std::vector<std::string> NetworkPolicies;
};

struct Vocabulary {
  std::vector<std::string> ArtifactKinds;
  std::vector<std::string> CredentialClasses;
  std::vector<std::string> EnvironmentClasses;
  std::vector<EnvironmentClassPolicy> EnvironmentClassPolicies;  // ascending by class
  int64_t MaxTimeoutMs = defaultMaxTimeoutMs;
  std::vector<std::string> NonCacheableCredentialClasses;
  std::vector<std::string> ParallelGroups;
};

struct VocabularySnapshot {
  json::Value Snapshot;  // the structurally admitted copy of the input object
  Vocabulary Vocab;
};

// Returns the structurally admitted copy of a vocabulary document and the
// admitted vocabulary. Throws the first violation ("witness vocabulary ...").
VocabularySnapshot AdmitVocabularySnapshot(const json::Value& raw);

// Returns the admitted vocabulary of AdmitVocabularySnapshot, without the
// snapshot. Throws its errors.
Vocabulary AdmitVocabulary(const json::Value& raw);

// Returns AdmitVocabulary's vocabulary, read from `raw` itself once its shape
// is checked: the shape is closed and its admitted copy equals the value, so
// the copy is not made and a large vocabulary is held once. Throws its errors.
Vocabulary CheckedVocabulary(const json::Value& raw);

// An ascending list of texts read where it lies: an admitted list of texts,
// or a checked list of a document's text values. It holds a view, so the list
// must outlive it.
class SortedTexts {
 public:
  SortedTexts() = default;  // empty
  SortedTexts(const std::vector<std::string>& texts) : texts_(texts.data()), size_(texts.size()) {}
  explicit SortedTexts(const json::List& values) : values_(values.data()), size_(values.size()) {}

  size_t size() const { return size_; }
  // Returns the i-th text.
  std::string_view operator[](size_t i) const { return texts_ ? std::string_view(texts_[i]) : values_[i].AsString(); }
  // Returns whether the list holds `text` (a binary search).
  bool Contains(std::string_view text) const;

 private:
  const std::string* texts_ = nullptr;
  const json::Value* values_ = nullptr;
  size_t size_ = 0;
};

// A vocabulary whose lists of texts stay in the checked document: a large
// vocabulary is then held once, as the document's own lists. Its policies are
// admitted copies as in Vocabulary.
struct VocabularyView {
  SortedTexts ArtifactKinds;
  SortedTexts CredentialClasses;
  SortedTexts EnvironmentClasses;
  std::vector<EnvironmentClassPolicy> EnvironmentClassPolicies;  // ascending by class
  int64_t MaxTimeoutMs = defaultMaxTimeoutMs;
  SortedTexts NonCacheableCredentialClasses;
  SortedTexts ParallelGroups;
};

// Returns CheckedVocabulary's vocabulary as views into `raw`, which must
// outlive it and every use of it. Throws CheckedVocabulary's errors in its order.
VocabularyView CheckedVocabularyView(const json::Value& raw);

struct EnvironmentPolicy {
  std::vector<std::string> Allowlist;
  std::vector<std::string> Classes;
  std::string Inherit;
};

struct ExitCodePolicy {
  std::string Kind;
  std::vector<int64_t> SuccessCodes;
};

struct ExpectedArtifact {
  std::string Kind;
  std::string Path;
  bool Required = false;
};

struct Command {
  std::vector<std::string> Argv;
  std::string CachePolicy;
  std::string CredentialClass;
  std::string Cwd;
  EnvironmentPolicy Environment;
  witnesscommand::ExitCodePolicy ExitCodePolicy;
  std::vector<ExpectedArtifact> ExpectedArtifacts;  // ascending by path, then kind
  std::string ID;
  std::string NetworkPolicy;
  std::string ParallelGroup;
  int64_t TimeoutMs = 0;

  // Returns the canonical JSON object of the record: all twelve keys, numbers
  // as number text. Never fails. The rvalue form moves the record's texts.
  json::Value JSONValue() const&;
  json::Value JSONValue() &&;
};

// Returns the admitted record of a decoded witness command document. Throws
// the first violation ("witness argv must not use shell executables", ...).
Command AdmitWithVocabulary(const json::Value& raw, const Vocabulary& vocabulary);
// The same, against a vocabulary read in place.
Command AdmitWithVocabulary(const json::Value& raw, const VocabularyView& vocabulary);

// Returns the name under which the first argv entry is checked against the
// shell and dispatch-wrapper tables ("C:\\Tools\\BASH.EXE" gives "bash").
std::string NormalizedExecutableName(std::string_view executable);

struct PlanGroup {
  std::vector<std::string> CommandIDs;
  std::string ParallelGroup;
};

struct Plan {
  std::vector<Command> Commands;          // ascending by id
  std::vector<PlanGroup> ParallelGroups;  // ascending by group name

  // Returns {"commands": [...], "parallelGroups": [...]}. Never fails. The
  // rvalue form moves the plan's texts into the value.
  json::Value JSONValue() const&;
  json::Value JSONValue() &&;
};

// Returns the plan of the commands; the input is not changed. Throws
// "witness command ids must be sorted and unique" when an id repeats.
Plan PlanCommands(const std::vector<Command>& commands);
// The same, taking the commands over instead of copying them.
Plan PlanCommands(std::vector<Command>&& commands);

// Returns the parallel groups of PlanCommands' plan of the commands, without
// the plan's copy of the commands. Throws as PlanCommands.
std::vector<PlanGroup> PlanParallelGroups(const std::vector<Command>& commands);

}  // namespace corvane::witnesscommand
