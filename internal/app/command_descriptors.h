// The command table: one `commandDescriptor` per command, everything the front
// door knows about a command before it runs it (route, input mode, runner kind,
// scope class, flag rules, value lists, output modes, envelope support) and the
// extra sections of its help (input guide, cookbook, continuation hints).
//
// The built-in table is built once, on first use, and checked row by row; a
// fault of the built-in table is a programming error reported by throwing
// errors::Error with the message naming the fault (the process entry turns it
// into a start-up stop). Afterwards every table is read-only; lookups by name
// hand out deep copies made by `clone`.
//
//   const commandTable& table = builtInCommandTable();      // throws on a table fault
//   for (const commandDescriptor& d : commandDescriptors()) usage(d);
//   if (std::optional<commandDescriptor> d = findCommandDescriptor("status")) ...
//
// Rows are declared with the constructor `command` and its options:
//
//   command("status", commandInputMode::none, {"--color", "--format", "--repo-root"},
//           {"json", "text"}, withRunner(commandRunner::project_status),
//           withScopeClass(commandScopeClass::explicit_filesystem_scan),
//           withRequiredFlags("--repo-root"),
//           withFlagPresenceAndRequiredValue("--color", "--format", "text"));
//
// Building a row copies no text: its lists view the string literals of the
// row (through one block of views per row) and the compiled-in metadata, and
// its flag choices view the generated value lists. A row's lists own copies
// only where construction had to change them, or where a caller changes them;
// `clone` hands out lists that own their texts.
//
// Absent and empty lists. An absent list is simply empty. Where a descriptor is serialised
// (`invocationContractFields`), the rules of `clone` decide between null and
// []: see that function.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/app/command_contract_generated.h"
#include "internal/kernel/json/json.h"

namespace corvane::cliexec {
class Renderer;
}  // namespace corvane::cliexec

namespace corvane::report {
struct Output;
}  // namespace corvane::report

namespace corvane::app {

// "required": the command reads one JSON document through --input <path|->;
// "none": it reads no input document.
enum class commandInputMode : unsigned char { required, none };

// The runner kinds; exactly these 28 exist. The runner table (runners.h) maps
// each to its runner.
enum class commandRunner : unsigned char {
  adoption_contract_envelope,
  adoption_doctor,
  adoption_front_door,
  adoption_materialization,
  adoption_workflow,
  agent_integration,
  agent_integration_lifecycle,
  agent_route,
  agent_workflow,
  conformance_profile,
  contract_envelope,
  generic_input,
  gradual_adoption_bootstrap,
  gradual_adoption_guidance,
  help,
  json_report_cli_adapter_source,
  pilot_admission,
  planning,
  project_status,
  project_structure,
  project_view,
  requirement_browser_server,
  requirement_context_compose,
  requirement_proof_resolver,
  requirement_view,
  stack_preset,
  test_evidence_inventory,
  typescript_public_api_surfaces,
};

// The class of sources a command reads or changes; exactly these four exist.
enum class commandScopeClass : unsigned char {
  built_in_package_catalog,
  explicit_caller_input,
  explicit_filesystem_scan,
  explicit_filesystem_mutation,
};

// The 28 runner kinds and the 4 scope classes, in ascending name order.
extern const std::array<commandRunner, 28> knownCommandRunners;
extern const std::array<commandScopeClass, 4> knownCommandScopeClasses;

// Returns "required" or "none".
std::string_view commandInputModeName(commandInputMode mode);
// Returns the runner kind's name ("generic_input"), or "" for a value that is
// not one of the 28 known kinds.
std::string_view commandRunnerName(commandRunner runner);
// Returns the scope class's name ("explicit_caller_input"), or "" for a value
// that is not one of the four known classes.
std::string_view commandScopeClassName(commandScopeClass scope);

// Returns true when `runner` is one of `knownCommandRunners`.
bool isKnownCommandRunner(commandRunner runner);
// Returns true when `scope` is one of `knownCommandScopeClasses`.
bool isKnownCommandScopeClass(commandScopeClass scope);

// Returns built_in_package_catalog for "none" and explicit_caller_input for
// any other input mode.
commandScopeClass defaultCommandScopeClass(commandInputMode mode);

struct requiredFlagValue {
  std::string Flag;
  std::string Value;
  bool operator==(const requiredFlagValue&) const = default;
};

// Whenever `Flag` is given, every flag of RequiredFlags must be given too and
// every pair of RequiredFlagValues must have been given with its value.
struct flagPresenceRequirement {
  std::string Flag;
  std::vector<requiredFlagValue> RequiredFlagValues;
  std::vector<std::string> RequiredFlags;
  bool operator==(const flagPresenceRequirement&) const = default;
};

// The same needs, applied whenever `Flag` has been given the value `Value`.
struct flagValueRequirement {
  std::string Flag;
  std::vector<requiredFlagValue> RequiredFlagValues;
  std::vector<std::string> RequiredFlags;
  std::string Value;
  bool operator==(const flagValueRequirement&) const = default;
};

// Returns a text the help of a command embeds (an input guide, a cookbook),
// every command line spelled for the launcher; ends with one line feed.
using helpTextFunc = std::string (*)(const cliexec::Renderer& renderer);

// The entry of a generic_input command: decoded input value in, which it may
// consume; result value and exit code out; failure thrown as errors::Error. The
// adapters of command_registry.h fit a command package's entry point to it.
using genericBuilderFunc = report::Output (*)(json::Value&& input);

// The writer of a generic_input command whose result goes out as it is made
// from the command's own records, in the layout given ("pretty" or "compact"),
// instead of being built whole as a value first. It returns the exit code the
// command's builder gives, and throws for any refusal the builder gives, with
// the same message. A writer may refuse after some pieces are written (one that
// checks what it wrote, or admits records as it writes them): the runner holds
// every piece through writeWhole and drops them on a refusal, so nothing of a
// refused result reaches the output. The decoded input is handed over, so a
// writer may release it once admitted.
using genericStreamFunc = int (*)(json::Value&& input, std::string_view layout,
                                  const std::function<void(std::string_view)>& write);

// Fits a streaming writer that returns nothing, a command that always exits 0,
// to genericStreamFunc; a writer that takes the input by value is given it.
template <auto Write>
int zeroExitStream(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  Write(std::move(input), layout, write);
  return 0;
}

// Fits a streaming writer that returns the exit code and only reads its input
// to genericStreamFunc.
template <auto Write>
int readingStream(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  return Write(input, layout, write);
}

// The sections a command's help shows beyond those every command has, in the
// order the help writes them. Compiled-in texts and a plain function: the
// extras of a row own no memory.
struct commandHelpExtras {
  std::string_view usageLine;             // replaces the usage line derived from the flags
  bool helpRoutes = false;                // "Installed help routes:", one line per help form
  std::string_view copyableChoicesTitle;  // a heading, then one copyable command per value
  std::string_view copyableChoicesFlag;   // ... of this flag
  bool firstInputExample = false;         // "Optional human first-input example ..."
  helpTextFunc inputGuide = nullptr;      // the guide of the command's package
  std::string_view continuationPointer;   // "CLI authoring continuation:" at this template pointer
  std::string_view continuationNote;      // one more line of that section
  bool ownerReviewNext = false;           // "After owner review and native witness design:"

  bool operator==(const commandHelpExtras&) const = default;
};

struct commandDescriptor {
  std::string name;                // the command id, key of the by-name index
  descriptorTextList routeTokens;  // what the user types, from the metadata
  commandInputMode input = commandInputMode::required;
  commandRunner runner = commandRunner::generic_input;
  commandScopeClass scopeClass = commandScopeClass::explicit_caller_input;
  descriptorTextList allowedFlags;  // with leading dashes
  descriptorTextList requiredFlags;
  std::vector<descriptorTextList> exactlyOneOfFlagGroups;
  std::vector<descriptorTextList> atMostOneOfFlagGroups;
  std::vector<flagPresenceRequirement> flagPresenceRequirements;
  std::vector<flagValueRequirement> flagValueRequirements;
  descriptorTextList singleOccurrenceFlags;
  std::optional<flagChoiceList> flagValueChoices;  // present on every constructed row
  descriptorTextList inputSchemaSummary;           // from the metadata, compiled-in text
  descriptorTextList outputModes;                  // "json", "text", "markdown", ...
  bool agentEnvelope = false;
  bool contractEnvelope = false;
  commandHelpExtras help;                // not part of the invocation contract
  genericBuilderFunc builder = nullptr;  // set on the generic_input rows only
  genericStreamFunc stream = nullptr;    // a generic_input row that also writes as it makes

  // Returns a deep copy: every list is a fresh list of its own (the input
  // schema summary keeps viewing the compiled-in text, which never changes);
  // an empty routeTokens, allowedFlags, requiredFlags, singleOccurrenceFlags,
  // inputSchemaSummary or outputModes stands for an absent list.
  commandDescriptor clone() const;

  // Returns true when `flag` is, byte for byte, one of allowedFlags.
  bool allowsFlag(std::string_view flag) const { return allowedFlags.contains(flag); }

  // Returns the value list of `flag`, or nullptr when the flag has none.
  const descriptorTextList* choicesFor(std::string_view flag) const;

  bool operator==(const commandDescriptor&) const = default;
};

// The option constructors below return plain function objects, each applied in
// place to the descriptor under construction, so that building a row allocates
// nothing for its options.

// A text given in the program's source (a string literal), which lives as
// long as the process; `command` views such texts instead of copying them.
struct compiledText {
  std::string_view text;
  template <std::size_t N>
  consteval compiledText(const char (&literal)[N]) : text(literal, N - 1) {}
};

namespace detail {
// The views of one row's lists, in one block shared by those lists.
class viewBlock {
 public:
  explicit viewBlock(std::size_t capacity)
      : block_(capacity == 0 ? nullptr : std::make_shared<std::string_view[]>(capacity)) {}
  // Returns a list viewing copies of the n views, placed in the block.
  template <typename It>
  descriptorTextList take(It first, std::size_t n) {
    if (n == 0) return descriptorTextList();
    std::string_view* at = block_.get() + used_;
    for (std::size_t i = 0; i < n; ++i, ++first) at[i] = textOf(*first);
    used_ += n;
    return descriptorTextList(at, n, block_);
  }

 private:
  static std::string_view textOf(std::string_view t) { return t; }
  static std::string_view textOf(const compiledText& t) { return t.text; }
  std::shared_ptr<std::string_view[]> block_;
  std::size_t used_ = 0;
};

enum class listOption : unsigned char { required, exactlyOne, atMostOne, choices, singleOccurrence };

// A list option of compiled-in texts. Applied by `command` it views the texts
// from the row's block; applied as a plain function object it copies them.
template <listOption K, std::size_t N>
struct textsOption {
  std::string_view flag;  // the enumerated flag (choices only)
  std::array<std::string_view, N> texts;
  static constexpr std::size_t viewCount = N;

  void operator()(commandDescriptor& d) const {
    apply(d, descriptorTextList(std::vector<std::string>(texts.begin(), texts.end())));
  }
  void operator()(commandDescriptor& d, viewBlock& block) const { apply(d, block.take(texts.begin(), N)); }

 private:
  void apply(commandDescriptor& d, descriptorTextList list) const {
    if constexpr (K == listOption::required) {
      d.requiredFlags = std::move(list);
    } else if constexpr (K == listOption::exactlyOne) {
      d.exactlyOneOfFlagGroups.push_back(std::move(list));
    } else if constexpr (K == listOption::atMostOne) {
      d.atMostOneOfFlagGroups.push_back(std::move(list));
    } else if constexpr (K == listOption::choices) {
      if (!d.flagValueChoices) d.flagValueChoices.emplace();
      d.flagValueChoices->set(flag, std::move(list));
    } else {
      if (d.singleOccurrenceFlags.empty()) {
        d.singleOccurrenceFlags = std::move(list);
      } else {
        for (std::string_view t : list) d.singleOccurrenceFlags.push_back(t);
      }
    }
  }
};

template <typename O>
constexpr std::size_t viewCountOf() {
  if constexpr (requires { O::viewCount; }) {
    return O::viewCount;
  } else {
    return 0;
  }
}

// Applies one option of `command`: a list option from the row's block, any
// other option on its own copy (an option may move its captures out).
template <typename O>
void applyOption(commandDescriptor& d, viewBlock& block, O&& option) {
  if constexpr (requires { option(d, block); }) {
    option(d, block);
  } else {
    std::decay_t<O>(std::forward<O>(option))(d);
  }
}

template <typename T>
concept literalText = std::is_array_v<std::remove_reference_t<T>>;

template <listOption K, typename... T>
textsOption<K, sizeof...(T)> textsOf(std::string_view flag, T&&... texts) {
  return textsOption<K, sizeof...(T)>{flag, {std::string_view(texts)...}};
}
}  // namespace detail

// Option constructors; each returns one option. The variadic list options
// take string literals, which `command` views in place; the *List spellings
// take owned lists.
inline auto withRunner(commandRunner runner) {
  return [runner](commandDescriptor& d) { d.runner = runner; };
}
inline auto withScopeClass(commandScopeClass scope) {
  return [scope](commandDescriptor& d) { d.scopeClass = scope; };
}
inline auto withAgentEnvelope() {
  return [](commandDescriptor& d) { d.agentEnvelope = true; };
}
inline auto withContractEnvelope() {
  return [](commandDescriptor& d) { d.contractEnvelope = true; };
}
// Options of the help extras; the texts are string literals, viewed in place.
inline auto withHelpUsageLine(compiledText line) {
  return [line = line.text](commandDescriptor& d) { d.help.usageLine = line; };
}
inline auto withHelpRoutes() {
  return [](commandDescriptor& d) { d.help.helpRoutes = true; };
}
inline auto withCopyableChoices(compiledText title, compiledText flag) {
  return [title = title.text, flag = flag.text](commandDescriptor& d) {
    d.help.copyableChoicesTitle = title;
    d.help.copyableChoicesFlag = flag;
  };
}
inline auto withFirstInputExample() {
  return [](commandDescriptor& d) { d.help.firstInputExample = true; };
}
inline auto withInputGuide(helpTextFunc guide) {
  return [guide](commandDescriptor& d) { d.help.inputGuide = guide; };
}
inline auto withContinuation(compiledText pointer) {
  return [pointer = pointer.text](commandDescriptor& d) { d.help.continuationPointer = pointer; };
}
inline auto withContinuation(compiledText pointer, compiledText note) {
  return [pointer = pointer.text, note = note.text](commandDescriptor& d) {
    d.help.continuationPointer = pointer;
    d.help.continuationNote = note;
  };
}
// The builder of a generic_input row, the registry's one link to its package.
inline auto withBuilder(genericBuilderFunc builder) {
  return [builder](commandDescriptor& d) { d.builder = builder; };
}
// The streaming writer of a generic_input row (see genericStreamFunc).
inline auto withStreamingWriter(genericStreamFunc stream) {
  return [stream](commandDescriptor& d) { d.stream = stream; };
}
inline auto withOwnerReviewNext() {
  return [](commandDescriptor& d) { d.help.ownerReviewNext = true; };
}

inline auto withFlagPresenceRequirementList(std::string flag, std::vector<std::string> requiredFlags) {
  return [flag = std::move(flag), requiredFlags = std::move(requiredFlags)](commandDescriptor& d) mutable {
    d.flagPresenceRequirements.push_back(flagPresenceRequirement{std::move(flag), {}, std::move(requiredFlags)});
  };
}
inline auto withFlagPresenceAndRequiredValueList(std::string flag, std::string requiredFlag, std::string requiredValue,
                                                 std::vector<std::string> requiredFlags) {
  return [flag = std::move(flag), pair = requiredFlagValue{std::move(requiredFlag), std::move(requiredValue)},
          requiredFlags = std::move(requiredFlags)](commandDescriptor& d) mutable {
    d.flagPresenceRequirements.push_back(
        flagPresenceRequirement{std::move(flag), {std::move(pair)}, std::move(requiredFlags)});
  };
}
inline auto withFlagValueRequirementList(std::string flag, std::string value, std::vector<std::string> requiredFlags) {
  return [flag = std::move(flag), value = std::move(value),
          requiredFlags = std::move(requiredFlags)](commandDescriptor& d) mutable {
    d.flagValueRequirements.push_back(
        flagValueRequirement{std::move(flag), {}, std::move(requiredFlags), std::move(value)});
  };
}
inline auto withFlagValueAndRequiredValueList(std::string flag, std::string value, std::string requiredFlag,
                                              std::string requiredValue, std::vector<std::string> requiredFlags) {
  return [flag = std::move(flag), value = std::move(value),
          pair = requiredFlagValue{std::move(requiredFlag), std::move(requiredValue)},
          requiredFlags = std::move(requiredFlags)](commandDescriptor& d) mutable {
    d.flagValueRequirements.push_back(
        flagValueRequirement{std::move(flag), {std::move(pair)}, std::move(requiredFlags), std::move(value)});
  };
}
namespace detail {
// Returns the texts as a list, each built once in place.
template <typename... T>
std::vector<std::string> stringList(T&&... texts) {
  std::vector<std::string> out;
  out.reserve(sizeof...(texts));
  (out.emplace_back(std::forward<T>(texts)), ...);
  return out;
}
std::vector<std::string> stringList(std::initializer_list<std::string_view> texts);
}  // namespace detail

// Variadic spellings of the list options, over string literals:
// withRequiredFlags("--a", "--b").
// Replaces requiredFlags with the flags.
template <detail::literalText... F>
auto withRequiredFlags(F&&... flags) {
  return detail::textsOf<detail::listOption::required>({}, flags...);
}
// Appends the flags as one group to exactlyOneOfFlagGroups.
template <detail::literalText... F>
auto withExactlyOneOfFlags(F&&... flags) {
  return detail::textsOf<detail::listOption::exactlyOne>({}, flags...);
}
// Appends the flags as one group to atMostOneOfFlagGroups.
template <detail::literalText... F>
auto withAtMostOneOfFlags(F&&... flags) {
  return detail::textsOf<detail::listOption::atMostOne>({}, flags...);
}
// Sets the flag's value list (creating flagValueChoices when absent).
template <detail::literalText L, detail::literalText... V>
auto withFlagChoices(L&& flag, V&&... values) {
  return detail::textsOf<detail::listOption::choices>(flag, values...);
}
// Appends a presence requirement with required flags and no required values.
template <typename... F>
auto withFlagPresenceRequirement(std::string flag, F&&... requiredFlags) {
  return withFlagPresenceRequirementList(std::move(flag), detail::stringList(std::forward<F>(requiredFlags)...));
}
// Appends a presence requirement with one required (flag, value) pair.
template <typename... F>
auto withFlagPresenceAndRequiredValue(std::string flag, std::string requiredFlag, std::string requiredValue,
                                      F&&... requiredFlags) {
  return withFlagPresenceAndRequiredValueList(std::move(flag), std::move(requiredFlag), std::move(requiredValue),
                                              detail::stringList(std::forward<F>(requiredFlags)...));
}
// Appends a value requirement with required flags and no required values.
template <typename... F>
auto withFlagValueRequirement(std::string flag, std::string value, F&&... requiredFlags) {
  return withFlagValueRequirementList(std::move(flag), std::move(value),
                                      detail::stringList(std::forward<F>(requiredFlags)...));
}
// Appends a value requirement with one required (flag, value) pair.
template <typename... F>
auto withFlagValueAndRequiredValue(std::string flag, std::string value, std::string requiredFlag,
                                   std::string requiredValue, F&&... requiredFlags) {
  return withFlagValueAndRequiredValueList(std::move(flag), std::move(value), std::move(requiredFlag),
                                           std::move(requiredValue),
                                           detail::stringList(std::forward<F>(requiredFlags)...));
}
// Appends the flags, in the order given, to singleOccurrenceFlags.
template <detail::literalText... F>
auto withSingleOccurrenceFlags(F&&... flags) {
  return detail::textsOf<detail::listOption::singleOccurrence>({}, flags...);
}

namespace detail {
// The two halves of `command` around the options: the defaults, and the
// "--format" rule with the merge of the generated metadata (which throws).
commandDescriptor startCommand(std::string_view name, commandInputMode input, descriptorTextList allowedFlags,
                               descriptorTextList outputModes);
void finishCommand(commandDescriptor& d);
}  // namespace detail

// Returns the finished descriptor of command `name`: defaults, the options in
// order, "--format" made single-occurrence when allowed, then the route, input
// schema summary and flag choices merged from the generated metadata. The
// flags and output modes are string literals: the row views them, with every
// list option's texts, from one block of views. Throws errors::Error "command
// descriptor is missing generated contract metadata: <id>" or "explicit and
// generated flag choices disagree: <id> <flag>".
template <typename... O>
commandDescriptor command(std::string_view name, commandInputMode input,
                          std::initializer_list<compiledText> allowedFlags,
                          std::initializer_list<compiledText> outputModes, O&&... options) {
  detail::viewBlock block(allowedFlags.size() + outputModes.size() +
                          (detail::viewCountOf<std::decay_t<O>>() + ... + 0));
  commandDescriptor d = detail::startCommand(name, input, block.take(allowedFlags.begin(), allowedFlags.size()),
                                             block.take(outputModes.begin(), outputModes.size()));
  (detail::applyOption(d, block, std::forward<O>(options)), ...);
  detail::finishCommand(d);
  return d;
}

// The input modes of the rows, short for the row tables.
inline constexpr commandInputMode kRequired = commandInputMode::required;
inline constexpr commandInputMode kNone = commandInputMode::none;

// The row option of the commands whose "--color" needs "--format text".
inline auto colorNeedsTextFormat() { return withFlagPresenceAndRequiredValue("--color", "--format", "text"); }

// Returns the row of a command that reads one JSON document ("--input",
// "--input-pointer") and writes JSON, with the given options.
template <typename... O>
commandDescriptor plainRow(std::string_view name, O&&... options) {
  return command(name, kRequired, {"--input", "--input-pointer"}, {"json"}, std::forward<O>(options)...);
}

// Returns whether `list` holds `item`.
template <typename List>
bool contains(const List& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Returns `values` sorted in ascending byte order without duplicates.
std::vector<std::string> sortedUniqueStrings(const std::vector<std::string>& values);

// Shape predicates of the row checks.
// True when every element is non-empty and strictly greater than the one before.
bool isSortedUnique(const descriptorTextList& values);
bool isSortedUnique(const std::vector<std::string>& values);
bool isSortedUnique(std::initializer_list<std::string_view> values);
// True when every Flag is non-empty and strictly greater than the previous Flag.
bool isSortedUniqueFlagPresenceRequirements(const std::vector<flagPresenceRequirement>& requirements);
// True when Flag and Value are non-empty and (Flag, NUL, Value) keys strictly ascend.
bool isSortedUniqueFlagValueRequirements(const std::vector<flagValueRequirement>& requirements);
// True when every pair is non-empty and the pairs strictly ascend by (Flag, Value).
bool isSortedUniqueRequiredFlagValues(const std::vector<requiredFlagValue>& values);

// True when `tokens` is a valid command route: one to four tokens, each a
// commandroute::ValidToken (the rule of commandroute::Valid).
bool isValidCommandRoute(const descriptorTextList& tokens);

// True when the descriptor supports --agent-envelope / --contract-envelope.
bool supportsAgentEnvelope(const commandDescriptor& descriptor);
bool supportsContractEnvelope(const commandDescriptor& descriptor);

// Command id to its checked row, in ascending id order. The index refers to
// the rows it was built from (keys and values point into them) and is valid as
// long as they are; the rows never change once indexed. Hand out `clone`
// copies, never the rows.
class commandDescriptorIndex {
 public:
  using value_type = std::pair<std::string_view, const commandDescriptor*>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Returns the entry of `name`, or end().
  const_iterator find(std::string_view name) const;
  // Returns the row of `name`; throws std::out_of_range when there is none.
  const commandDescriptor* at(std::string_view name) const;
  // Adds the entry unless `name` has one; returns whether it was added.
  bool emplace(std::string_view name, const commandDescriptor* row);
  // Returns the row slot of `name`, added empty when absent (the key must
  // outlive the index).
  const commandDescriptor*& operator[](std::string_view name);
  void reserve(std::size_t n) { entries_.reserve(n); }

 private:
  std::vector<value_type> entries_;
};

// Returns the by-name index of `rows` after checking every row in table order.
// Throws errors::Error with the first broken rule's message ("duplicate command
// descriptor: <id>", "required flag is not allowed: <id> <flag>", ...).
commandDescriptorIndex buildCommandDescriptorIndex(const std::vector<commandDescriptor>& rows);

// Returns the ids of the rows for which `predicate` holds, in ascending byte order.
std::vector<std::string> commandNamesMatching(const std::vector<commandDescriptor>& rows,
                                              const std::function<bool(const commandDescriptor&)>& predicate);

// A checked command table: the rows in table order, the two derived envelope
// lists and the by-name index into the rows. Movable, not copyable (the index
// points into the rows).
struct commandTable {
  std::vector<commandDescriptor> descriptors;
  std::vector<std::string> agentEnvelopeCommands;
  std::vector<std::string> contractEnvelopeCommands;
  commandDescriptorIndex byName;

  commandTable() = default;
  commandTable(commandTable&&) = default;
  commandTable& operator=(commandTable&&) = default;
  commandTable(const commandTable&) = delete;
  commandTable& operator=(const commandTable&) = delete;
};

// Returns the table of `rows`: derives the envelope lists, then builds and
// checks the index. Throws errors::Error on the first broken rule.
commandTable buildCommandTable(std::vector<commandDescriptor> rows);

// Returns the built-in rows, constructed in table order. Throws
// errors::Error when a row has no or disagreeing generated metadata.
std::vector<commandDescriptor> builtInCommandRows();

// Returns the built-in table, built and checked on first use. Throws
// errors::Error with the fault's message when the built-in table is faulty.
const commandTable& builtInCommandTable();

// Accessors of the built-in table (each builds it on first use, see above).
// Returns the built-in rows in table order.
const std::vector<commandDescriptor>& commandDescriptors();
// Returns the by-name index (command id to its checked row, read-only).
const commandDescriptorIndex& commandDescriptorByName();
// Returns a deep copy of the row of command id `name`, or nullopt.
std::optional<commandDescriptor> findCommandDescriptor(std::string_view name);
// Returns the sorted ids of the rows that support --agent-envelope (15).
const std::vector<std::string>& agentEnvelopeCommands();
// Returns the sorted ids of the rows that support --contract-envelope (5).
const std::vector<std::string>& contractEnvelopeCommands();
// Returns the single-occurrence flags of the requirement browser:
// "--session-mode", "--session-timeout-seconds".
const std::vector<std::string>& requirementBrowserSingleOccurrenceFlags();

// Returns the descriptor's members of the integration invocation contract:
// command, route, input, allowedFlags, requiredFlags, exactlyOneOfFlags,
// atMostOneOfFlags, flagPresenceRequirements, flagValueRequirements,
// singleOccurrenceFlags, flagChoices, outputModes, scopeClass, agentEnvelope and
// contractEnvelope, written from `clone`: an absent list is null, a present
// empty one []; requirement records as {flag, requiredFlagValues (left out when
// empty), requiredFlags, value}. The caller adds the two contract digests.
json::Object invocationContractFields(const commandDescriptor& descriptor);

}  // namespace corvane::app
