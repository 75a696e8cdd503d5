// The descriptor record, its constructor and options, the deep copy, the row
// checks with the by-name index, and the built-in command table.
#include "internal/app/command_descriptors.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

// Declared by the row files; each appends the rows of its command families.
void appendCliAgentProjectRows(std::vector<commandDescriptor>& rows);
void appendAdoptionRows(std::vector<commandDescriptor>& rows);
void appendRequirementRows(std::vector<commandDescriptor>& rows);
void appendProofReceiptRows(std::vector<commandDescriptor>& rows);
void appendSelectiveWorkspaceRows(std::vector<commandDescriptor>& rows);
void appendRepositoryReleaseRows(std::vector<commandDescriptor>& rows);

namespace {

// Indexed by the numeric value of commandRunner, so the names must stand in the enum's order. For
// example, generic_input has the value 11 and its name is the twelfth entry.
constexpr std::string_view kRunnerNames[] = {
    "adoption_contract_envelope",
    "adoption_doctor",
    "adoption_front_door",
    "adoption_materialization",
    "adoption_workflow",
    "agent_integration",
    "agent_integration_lifecycle",
    "agent_route",
    "agent_workflow",
    "conformance_profile",
    "contract_envelope",
    "generic_input",
    "gradual_adoption_bootstrap",
    "gradual_adoption_guidance",
    "help",
    "json_report_cli_adapter_source",
    "pilot_admission",
    "planning",
    "project_status",
    "project_structure",
    "project_view",
    "requirement_browser_server",
    "requirement_context_compose",
    "requirement_proof_resolver",
    "requirement_view",
    "stack_preset",
    "test_evidence_inventory",
    "typescript_public_api_surfaces",
};
// The two asserts tie the table to the enum by its length and by the value of the last enumerator.
// Swapping two names in the middle would still compile, so that order has to be kept by hand.
static_assert(std::size(kRunnerNames) == 28);
static_assert(static_cast<int>(commandRunner::typescript_public_api_surfaces) == 27);

// Also indexed by enum value, so it follows the enum's order, with scan before mutation, and not
// the name order of knownCommandScopeClasses.
constexpr std::string_view kScopeClassNames[] = {
    "built_in_package_catalog",
    "explicit_caller_input",
    "explicit_filesystem_scan",
    "explicit_filesystem_mutation",
};

// The table order is ascending by command id, except that this one row
// follows another. The usage listing shows the commands in this order.
constexpr struct {
  std::string_view row;
  std::string_view after;
} kOrderException = {"secret-scan", "selective-gate-plan"};

// Returns true when row `a` comes before row `b` in the table order: the
// exception's row sorts as if it were a name just after its predecessor.
bool beforeInTableOrder(std::string_view a, std::string_view b) {
  // Names compare as (name, 0) and the exception as (predecessor, 1). So "secret-scan" becomes
  // ("selective-gate-plan", 1): greater than ("selective-gate-plan", 0), yet less than any id that
  // sorts after "selective-gate-plan". Plain byte order would put it earlier, because 'c' is less
  // than 'l'.
  auto key = [](std::string_view name) {
    return name == kOrderException.row ? std::pair{kOrderException.after, 1} : std::pair{name, 0};
  };
  return key(a) < key(b);
}

// The text must bring its own trailing separator, since the command id is appended directly to it.
[[noreturn]] void failRow(std::string_view text, const commandDescriptor& d) {
  throw errors::Error(std::string(text) + d.name);
}

[[noreturn]] void failRowFlag(std::string_view text, const commandDescriptor& d, std::string_view flag) {
  std::string message(text);
  message += d.name;
  message += ' ';
  message += flag;
  throw errors::Error(std::move(message));
}

// Writes an empty list as [], unlike clonedTextListValue, which writes it as null. Choosing
// between the two decides how an empty list appears in the invocation contract.
template <typename List>
json::Value textListValue(const List& values) {
  json::List out;
  out.reserve(values.size());
  for (std::string_view v : values) out.emplace_back(std::string(v));
  return json::Value(std::move(out));
}

// An absent (empty) list is written null.
json::Value clonedTextListValue(const descriptorTextList& values) {
  if (values.empty()) return json::Value();
  return textListValue(values);
}

// No groups at all gives [], while an empty group inside the list would be written as null.
json::Value groupsValue(const std::vector<descriptorTextList>& groups) {
  json::List out;
  for (const auto& g : groups) out.push_back(clonedTextListValue(g));
  return json::Value(std::move(out));
}

// Leaves the key out altogether when there are no pairs, so a reader of the record must treat a
// missing requiredFlagValues as "none needed".
void writeRequiredFlagValues(json::Object& record, const std::vector<requiredFlagValue>& values) {
  if (values.empty()) return;
  json::List list;
  for (const requiredFlagValue& v : values) {
    json::Object pair;
    pair["flag"] = v.Flag;
    pair["value"] = v.Value;
    list.emplace_back(std::move(pair));
  }
  record["requiredFlagValues"] = json::Value(std::move(list));
}

}  // namespace

// Casting 0 to 27 yields every runner because the enumerators are contiguous from zero. The result
// is in ascending name order only because the enum is declared that way, so a new runner belongs
// at its alphabetical place in both the enum and kRunnerNames.
const std::array<commandRunner, 28> knownCommandRunners = [] {
  std::array<commandRunner, 28> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<commandRunner>(i);
  return all;
}();

// Spelled out by hand because the enum order differs from the name order here:
// "explicit_filesystem_mutation" sorts before "explicit_filesystem_scan".
const std::array<commandScopeClass, 4> knownCommandScopeClasses = {
    commandScopeClass::built_in_package_catalog,
    commandScopeClass::explicit_caller_input,
    commandScopeClass::explicit_filesystem_mutation,
    commandScopeClass::explicit_filesystem_scan,
};

std::string_view commandInputModeName(commandInputMode mode) {
  return mode == commandInputMode::none ? "none" : "required";
}

// The enum can hold any unsigned char value through a cast, so the index is checked against the
// table before use.
std::string_view commandRunnerName(commandRunner runner) {
  auto i = static_cast<std::size_t>(runner);
  return i < std::size(kRunnerNames) ? kRunnerNames[i] : std::string_view();
}

std::string_view commandScopeClassName(commandScopeClass scope) {
  auto i = static_cast<std::size_t>(scope);
  return i < std::size(kScopeClassNames) ? kScopeClassNames[i] : std::string_view();
}

bool isKnownCommandRunner(commandRunner runner) { return static_cast<std::size_t>(runner) < std::size(kRunnerNames); }

bool isKnownCommandScopeClass(commandScopeClass scope) {
  return static_cast<std::size_t>(scope) < std::size(kScopeClassNames);
}

commandScopeClass defaultCommandScopeClass(commandInputMode mode) {
  return mode == commandInputMode::none ? commandScopeClass::built_in_package_catalog
                                        : commandScopeClass::explicit_caller_input;
}

// Serves calls with a braced list, from which the variadic template of the same name cannot deduce
// its arguments.
std::vector<std::string> detail::stringList(std::initializer_list<std::string_view> texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (std::string_view t : texts) out.emplace_back(t);
  return out;
}

// ---- Record -------------------------------------------------------------

commandDescriptor commandDescriptor::clone() const {
  // Members are copied one by one, so a member added to commandDescriptor must be added here too;
  // otherwise copies would carry its default value and compare unequal to their source.
  commandDescriptor c;
  c.name = name;
  c.routeTokens = routeTokens.owningCopy();
  c.input = input;
  c.runner = runner;
  c.scopeClass = scopeClass;
  c.allowedFlags = allowedFlags.owningCopy();
  c.requiredFlags = requiredFlags.owningCopy();
  c.exactlyOneOfFlagGroups.reserve(exactlyOneOfFlagGroups.size());
  for (const auto& g : exactlyOneOfFlagGroups) c.exactlyOneOfFlagGroups.push_back(g.owningCopy());
  c.atMostOneOfFlagGroups.reserve(atMostOneOfFlagGroups.size());
  for (const auto& g : atMostOneOfFlagGroups) c.atMostOneOfFlagGroups.push_back(g.owningCopy());
  c.flagPresenceRequirements = flagPresenceRequirements;
  c.flagValueRequirements = flagValueRequirements;
  c.singleOccurrenceFlags = singleOccurrenceFlags.owningCopy();
  // An absent optional stays absent in the copy, which keeps "no choices recorded" distinct from
  // "an empty set of choices" when the descriptor is serialised.
  if (flagValueChoices) c.flagValueChoices = flagValueChoices->owningCopy();
  c.inputSchemaSummary = inputSchemaSummary;
  c.outputModes = outputModes.owningCopy();
  c.agentEnvelope = agentEnvelope;
  c.contractEnvelope = contractEnvelope;
  c.help = help;
  c.builder = builder;
  c.stream = stream;
  return c;
}

const descriptorTextList* commandDescriptor::choicesFor(std::string_view flag) const {
  // nullptr covers both cases: the descriptor has no choices at all, or it has some but none for
  // this flag.
  return flagValueChoices ? flagValueChoices->find(flag) : nullptr;
}

std::vector<std::string> sortedUniqueStrings(const std::vector<std::string>& values) {
  std::vector<std::string> out = values;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// ---- Constructor --------------------------------------------------------

commandDescriptor detail::startCommand(std::string_view name, commandInputMode input, descriptorTextList allowedFlags,
                                       descriptorTextList outputModes) {
  commandDescriptor d;
  d.name = std::string(name);
  d.input = input;
  // These are defaults that the options of `command` may override, since they run after this
  // function. The scope class follows from the input mode: a row with input mode none starts as
  // built_in_package_catalog, and withScopeClass replaces that.
  d.runner = commandRunner::generic_input;
  d.scopeClass = defaultCommandScopeClass(input);
  d.allowedFlags = std::move(allowedFlags);
  d.outputModes = std::move(outputModes);
  return d;
}

void detail::finishCommand(commandDescriptor& d) {
  // Runs after the options, so it sees the single-occurrence flags they set. With "--format"
  // allowed, {"--session-mode"} becomes {"--format", "--session-mode"}. When "--format" is not
  // allowed the list is left as given, and checkRow later rejects it if it is unsorted.
  if (d.allowsFlag("--format")) {
    // Appending "--format" and sorting without duplicates leaves a sorted,
    // duplicate-free list that already holds it as it is.
    descriptorTextList& flags = d.singleOccurrenceFlags;
    if (!isSortedUnique(flags) || !flags.contains("--format")) {
      flags.push_back("--format");
      flags.sortUnique();
    }
  }

  // The choices set by options are put aside first, because the lookup below writes the generated
  // choices into the same member.
  std::optional<flagChoiceList> explicitChoices = std::move(d.flagValueChoices);

  // A moved-from optional still holds a value, so emplace is what guarantees a fresh, empty list.
  // It also ensures that the dereference in the next call is valid and that a finished row has
  // flagValueChoices present, even when there are no choices.
  d.flagValueChoices.emplace();
  // The route and the schema summary are overwritten with the generated ones, whatever an option
  // may have put there. A command id without a table entry stops the construction here.
  if (!viewGeneratedContractFields(d.name, d.routeTokens, d.inputSchemaSummary, *d.flagValueChoices)) {
    throw errors::Error("command descriptor is missing generated contract metadata: " + d.name);
  }

  if (!explicitChoices) return;
  // With nothing generated, the explicit choices are taken over whole and there is nothing to
  // compare.
  if (d.flagValueChoices->empty()) {
    d.flagValueChoices = std::move(explicitChoices);
    return;
  }
  // Merges flag by flag. A flag found on both sides must have equal lists, a flag found only in
  // the options is added, and a flag found only in the metadata stays as it is. For example,
  // explicit {"json", "text"} against generated {"json"} for the same flag throws instead of
  // picking one.
  for (const flagChoice& choice : *explicitChoices) {
    if (const descriptorTextList* generated = d.flagValueChoices->find(choice.flag)) {
      if (!(*generated == choice.values)) failRowFlag("explicit and generated flag choices disagree: ", d, choice.flag);
      continue;
    }
    d.flagValueChoices->set(choice.flag, choice.values);
  }
}

// ---- Shape predicates ---------------------------------------------------

namespace {
// Shared by the three public overloads; it needs only size() and an indexable begin() whose
// elements convert to a string_view.
template <typename List>
bool sortedUnique(const List& values) {
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (std::string_view(values.begin()[i]).empty()) return false;
    // The strict comparison does two jobs: it rejects a descending pair and also an equal one, so
    // {"--a", "--a"} fails. An empty list passes, which lets optional lists stay empty.
    if (i > 0 && !(std::string_view(values.begin()[i - 1]) < std::string_view(values.begin()[i]))) return false;
  }
  return true;
}
}  // namespace

bool isSortedUnique(const descriptorTextList& values) { return sortedUnique(values); }
bool isSortedUnique(const std::vector<std::string>& values) { return sortedUnique(values); }
bool isSortedUnique(std::initializer_list<std::string_view> values) { return sortedUnique(values); }

bool isSortedUniqueFlagPresenceRequirements(const std::vector<flagPresenceRequirement>& requirements) {
  for (std::size_t i = 0; i < requirements.size(); ++i) {
    if (requirements[i].Flag.empty()) return false;
    // Only Flag is compared, so a flag can have at most one presence requirement; several needs of
    // one flag go into that single record.
    if (i > 0 && !(requirements[i - 1].Flag < requirements[i].Flag)) return false;
  }
  return true;
}

bool isSortedUniqueFlagValueRequirements(const std::vector<flagValueRequirement>& requirements) {
  // Compares the keys (Flag, NUL, Value) without building them.
  auto keyLess = [](const flagValueRequirement& a, const flagValueRequirement& b) {
    std::string_view af = a.Flag, bf = b.Flag;
    const std::size_t n = std::min(af.size(), bf.size());
    // Compares just the part both flags have in common. A difference there settles the order
    // without looking at the values.
    if (int c = af.substr(0, n).compare(bf.substr(0, n)); c != 0) return c < 0;
    // Equal length after an equal prefix means the same flag, so the value decides. One flag may
    // therefore have several requirements, such as ("--format", "json") followed by ("--format",
    // "text").
    if (af.size() == bf.size()) return a.Value < b.Value;
    // One flag is a prefix of the other: the NUL after the shorter flag meets
    // the next byte of the longer one.
    const unsigned char next = static_cast<unsigned char>(af.size() < bf.size() ? bf[n] : af[n]);
    // NUL is the lowest byte, so the shorter flag comes first: "--a" with value "z" sorts before
    // "--ab" with value "b", because NUL is less than 'b' at index 3.
    if (next != 0) return af.size() < bf.size();
    // Reached only when the longer flag has a NUL byte exactly where the shorter one ends. The
    // bytes after it then have to be compared with the shorter flag's value, so the full keys are
    // built.
    std::string ka = a.Flag + '\0' + a.Value, kb = b.Flag + '\0' + b.Value;
    return ka < kb;
  };
  for (std::size_t i = 0; i < requirements.size(); ++i) {
    const flagValueRequirement& r = requirements[i];
    if (r.Flag.empty() || r.Value.empty()) return false;
    if (i > 0 && !keyLess(requirements[i - 1], r)) return false;
  }
  return true;
}

bool isSortedUniqueRequiredFlagValues(const std::vector<requiredFlagValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].Flag.empty() || values[i].Value.empty()) return false;
    if (i == 0) continue;
    const requiredFlagValue& p = values[i - 1];
    if (values[i].Flag < p.Flag) return false;
    // The same flag may appear again with a greater value; the same pair twice is rejected because
    // the value comparison is strict.
    if (values[i].Flag == p.Flag && !(p.Value < values[i].Value)) return false;
  }
  return true;
}

bool supportsAgentEnvelope(const commandDescriptor& descriptor) { return descriptor.agentEnvelope; }

bool supportsContractEnvelope(const commandDescriptor& descriptor) { return descriptor.contractEnvelope; }

// ---- Row checks ---------------------------------------------------------

bool isValidCommandRoute(const descriptorTextList& tokens) {
  // The count has to be tested separately, because all_of is true for a list without tokens.
  if (tokens.size() < static_cast<std::size_t>(commandroute::MinimumTokens) ||
      tokens.size() > static_cast<std::size_t>(commandroute::MaximumTokens)) {
    return false;
  }
  return std::all_of(tokens.begin(), tokens.end(), commandroute::ValidToken);
}

namespace {

// Throws at the first broken rule, so the order of the checks decides which message a row with
// several faults gives. `index` holds only the rows checked before this one, which makes a
// repeated id fail at its second row.
void checkRow(const commandDescriptor& d, const commandDescriptorIndex& index) {
  // Comes first because the other messages identify the row by its name.
  if (d.name.empty()) throw errors::Error("command descriptor name is empty");
  if (!isValidCommandRoute(d.routeTokens)) failRow("invalid command descriptor route: ", d);
  if (index.find(d.name) != index.end()) failRow("duplicate command descriptor: ", d);
  if (!isKnownCommandRunner(d.runner)) failRow("unknown runner for command descriptor: ", d);
  if (!isKnownCommandScopeClass(d.scopeClass)) failRow("unknown scope class for command descriptor: ", d);
  if (d.allowedFlags.empty() || d.outputModes.empty()) failRow("incomplete command descriptor: ", d);
  // Each list is checked for shape before its members are checked against allowedFlags. An
  // unsorted list is therefore reported as such, even if it also names a flag that is not allowed.
  if (!isSortedUnique(d.allowedFlags) || !isSortedUnique(d.requiredFlags) || !isSortedUnique(d.singleOccurrenceFlags) ||
      !isSortedUnique(d.outputModes) || !isSortedUniqueFlagPresenceRequirements(d.flagPresenceRequirements) ||
      !isSortedUniqueFlagValueRequirements(d.flagValueRequirements)) {
    failRow("command descriptor lists must be sorted and unique: ", d);
  }
  for (std::string_view flag : d.requiredFlags) {
    if (!d.allowsFlag(flag)) failRowFlag("required flag is not allowed: ", d, flag);
  }
  for (const auto& group : d.exactlyOneOfFlagGroups) {
    // A group of one flag would express no choice between flags, so it is refused with the same
    // message as an unsorted group.
    if (group.size() < 2 || !isSortedUnique(group)) {
      failRow("exactly-one flag group must be sorted, unique, and contain at least two flags: ", d);
    }
    for (std::string_view flag : group) {
      if (!d.allowsFlag(flag)) failRowFlag("exactly-one flag is not allowed: ", d, flag);
    }
  }
  for (const auto& group : d.atMostOneOfFlagGroups) {
    if (group.size() < 2 || !isSortedUnique(group)) {
      failRow("at-most-one flag group must be sorted, unique, and contain at least two flags: ", d);
    }
    for (std::string_view flag : group) {
      if (!d.allowsFlag(flag)) failRowFlag("at-most-one flag is not allowed: ", d, flag);
    }
  }
  for (const flagPresenceRequirement& r : d.flagPresenceRequirements) {
    // The nested lists are checked here because the earlier check of the requirement list compares
    // only the Flag of each record. Empty nested lists pass.
    if (r.Flag.empty() || !d.allowsFlag(r.Flag) || !isSortedUnique(r.RequiredFlags) ||
        !isSortedUniqueRequiredFlagValues(r.RequiredFlagValues)) {
      failRow("invalid flag presence requirement: ", d);
    }
    for (const std::string& flag : r.RequiredFlags) {
      if (!d.allowsFlag(flag)) failRowFlag("presence-required flag is not allowed: ", d, flag);
    }
    // The required value itself is not compared with the choices of its flag; only the flag is
    // checked against allowedFlags.
    for (const requiredFlagValue& v : r.RequiredFlagValues) {
      if (!d.allowsFlag(v.Flag)) failRowFlag("presence-required flag is not allowed: ", d, v.Flag);
    }
  }
  for (const flagValueRequirement& r : d.flagValueRequirements) {
    if (r.Flag.empty() || r.Value.empty() || !d.allowsFlag(r.Flag) || !isSortedUnique(r.RequiredFlags) ||
        !isSortedUniqueRequiredFlagValues(r.RequiredFlagValues)) {
      failRow("invalid flag value requirement: ", d);
    }
    for (const std::string& flag : r.RequiredFlags) {
      if (!d.allowsFlag(flag)) failRowFlag("value-required flag is not allowed: ", d, flag);
    }
    for (const requiredFlagValue& v : r.RequiredFlagValues) {
      if (!d.allowsFlag(v.Flag)) failRowFlag("value-required flag is not allowed: ", d, v.Flag);
    }
  }
  if (d.flagValueChoices) {
    // Covers the merged result of finishCommand, so choices given through withFlagChoices are
    // checked here too, although the message speaks of generated ones.
    for (const flagChoice& c : *d.flagValueChoices) {
      if (!d.allowsFlag(c.flag) || !isSortedUnique(c.values))
        failRowFlag("invalid generated flag choices: ", d, c.flag);
    }
  }
  // The "--format" that finishCommand adds passes this check, since it is added only to rows that
  // allow it.
  for (std::string_view flag : d.singleOccurrenceFlags) {
    if (!d.allowsFlag(flag)) failRowFlag("single-occurrence flag is not allowed: ", d, flag);
  }
}

}  // namespace

namespace {
// Compares an entry with a bare name, so the binary searches need no dummy entry. It orders by key
// alone, and entries_ must stay sorted by that key.
bool entryLess(const commandDescriptorIndex::value_type& e, std::string_view name) { return e.first < name; }
}  // namespace

commandDescriptorIndex::const_iterator commandDescriptorIndex::find(std::string_view name) const {
  // lower_bound gives the first entry not less than `name`, which may be a different id, so the
  // key is compared before the entry counts as found.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name, entryLess);
  return it != entries_.end() && it->first == name ? it : entries_.end();
}

const commandDescriptor* commandDescriptorIndex::at(std::string_view name) const {
  auto it = find(name);
  // The exception is std::out_of_range and not errors::Error, so a handler for table faults does
  // not necessarily cover a failed lookup.
  if (it == end()) throw std::out_of_range("no command descriptor " + std::string(name));
  return it->second;
}

bool commandDescriptorIndex::emplace(std::string_view name, const commandDescriptor* row) {
  // Rows arrive nearly in id order, so most entries go to the end.
  if (entries_.empty() || entries_.back().first < name) {
    entries_.emplace_back(name, row);
    return true;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name, entryLess);
  if (it != entries_.end() && it->first == name) return false;
  // Stores a view of the name, so the text behind it must outlive the index. Inserting invalidates
  // iterators and slot references obtained earlier.
  entries_.emplace(it, name, row);
  return true;
}

const commandDescriptor*& commandDescriptorIndex::operator[](std::string_view name) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name, entryLess);
  // A new slot holds nullptr until the caller assigns it, and at() would return that null. The
  // returned reference is good only until the next insertion or reallocation.
  if (it == entries_.end() || it->first != name) it = entries_.emplace(it, name, nullptr);
  return it->second;
}

commandDescriptorIndex buildCommandDescriptorIndex(const std::vector<commandDescriptor>& rows) {
  commandDescriptorIndex index;
  // One reservation for all rows avoids regrowing the entries while they are added.
  index.reserve(rows.size());
  for (const commandDescriptor& d : rows) {
    // The check must come before emplace: once the row was in the index, it would be found as a
    // duplicate of itself. The result of emplace can be ignored because a repeated id has already
    // thrown.
    checkRow(d, index);
    // Stores the address of the row and a view of its name, so `rows` must not be resized,
    // reordered or destroyed while the index is in use.
    index.emplace(d.name, &d);
  }
  return index;
}

std::vector<std::string> commandNamesMatching(const std::vector<commandDescriptor>& rows,
                                              const std::function<bool(const commandDescriptor&)>& predicate) {
  std::vector<std::string> names;
  for (const commandDescriptor& d : rows) {
    if (predicate(d)) names.push_back(d.name);
  }
  // Sorting is still needed for rows in table order, because that order has one exception to
  // ascending ids.
  std::sort(names.begin(), names.end());
  return names;
}

commandTable buildCommandTable(std::vector<commandDescriptor> rows) {
  commandTable table;
  // The rows are moved into the table before the index is built, so that the index points at their
  // final place. Moving the table later hands over the vector's buffer without relocating the
  // rows, which keeps the pointers and name views valid.
  table.descriptors = std::move(rows);
  table.agentEnvelopeCommands = commandNamesMatching(table.descriptors, supportsAgentEnvelope);
  table.contractEnvelopeCommands = commandNamesMatching(table.descriptors, supportsContractEnvelope);
  // The envelope lists above are derived from rows not yet checked. If a check fails here, the
  // exception discards the whole table, so a caller never receives those lists.
  table.byName = buildCommandDescriptorIndex(table.descriptors);
  return table;
}

// ---- Built-in table -----------------------------------------------------

const std::vector<std::string>& requirementBrowserSingleOccurrenceFlags() {
  static const std::vector<std::string>& flags =
      *new std::vector<std::string>{"--session-mode", "--session-timeout-seconds"};
  return flags;
}

// Builds a new set of rows on each call; builtInCommandTable is what keeps one set for the
// process.
std::vector<commandDescriptor> builtInCommandRows() {
  std::vector<commandDescriptor> rows;
  appendCliAgentProjectRows(rows);
  appendAdoptionRows(rows);
  appendRequirementRows(rows);
  appendProofReceiptRows(rows);
  appendSelectiveWorkspaceRows(rows);
  appendRepositoryReleaseRows(rows);
  // The row files group rows by command family; the table keeps its fixed order.
  std::stable_sort(rows.begin(), rows.end(), [](const commandDescriptor& a, const commandDescriptor& b) {
    return beforeInTableOrder(a.name, b.name);
  });
  return rows;
}

const commandTable& builtInCommandTable() {
  // Built once and kept for the whole process; never destroyed, so exit costs nothing.
  static const commandTable& table = *new commandTable(buildCommandTable(builtInCommandRows()));
  return table;
}

const std::vector<commandDescriptor>& commandDescriptors() { return builtInCommandTable().descriptors; }

const commandDescriptorIndex& commandDescriptorByName() { return builtInCommandTable().byName; }

std::optional<commandDescriptor> findCommandDescriptor(std::string_view name) {
  const commandDescriptorIndex& index = commandDescriptorByName();
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  // Returns a clone, so a caller may change its descriptor without touching the shared row that
  // the index points to.
  return it->second->clone();
}

const std::vector<std::string>& agentEnvelopeCommands() { return builtInCommandTable().agentEnvelopeCommands; }

const std::vector<std::string>& contractEnvelopeCommands() { return builtInCommandTable().contractEnvelopeCommands; }

// ---- Invocation contract fields -----------------------------------------

json::Object invocationContractFields(const commandDescriptor& descriptor) {
  const commandDescriptor d = descriptor.clone();
  json::Object out;
  out["command"] = d.name;
  out["route"] = clonedTextListValue(d.routeTokens);
  out["input"] = commandInputModeName(d.input);
  out["allowedFlags"] = clonedTextListValue(d.allowedFlags);
  out["requiredFlags"] = clonedTextListValue(d.requiredFlags);
  out["exactlyOneOfFlags"] = groupsValue(d.exactlyOneOfFlagGroups);
  out["atMostOneOfFlags"] = groupsValue(d.atMostOneOfFlagGroups);
  // Starts as an empty list, so a command without such requirements gets [] here, whereas its
  // empty allowedFlags or requiredFlags would be null.
  json::List presence;
  for (const flagPresenceRequirement& r : d.flagPresenceRequirements) {
    json::Object record;
    record["flag"] = r.Flag;
    writeRequiredFlagValues(record, r.RequiredFlagValues);
    // Uses the writer that keeps empty lists. A row where "--color" needs "--format text" gives
    // flag "--color", requiredFlagValues with the one pair ("--format", "text"), and requiredFlags
    // [].
    record["requiredFlags"] = textListValue(r.RequiredFlags);
    presence.emplace_back(std::move(record));
  }
  out["flagPresenceRequirements"] = json::Value(std::move(presence));
  json::List valued;
  for (const flagValueRequirement& r : d.flagValueRequirements) {
    json::Object record;
    record["flag"] = r.Flag;
    writeRequiredFlagValues(record, r.RequiredFlagValues);
    record["requiredFlags"] = textListValue(r.RequiredFlags);
    record["value"] = r.Value;
    valued.emplace_back(std::move(record));
  }
  out["flagValueRequirements"] = json::Value(std::move(valued));
  out["singleOccurrenceFlags"] = clonedTextListValue(d.singleOccurrenceFlags);
  // Absent choices are written as null and present but empty ones as an empty object. Rows
  // finished by `command` take the first branch, because finishCommand leaves the optional filled.
  if (d.flagValueChoices) {
    json::Object choices;
    for (const flagChoice& c : *d.flagValueChoices) choices[std::string(c.flag)] = clonedTextListValue(c.values);
    out["flagChoices"] = json::Value(std::move(choices));
  } else {
    out["flagChoices"] = json::Value();
  }
  out["outputModes"] = clonedTextListValue(d.outputModes);
  out["scopeClass"] = commandScopeClassName(d.scopeClass);
  out["agentEnvelope"] = d.agentEnvelope;
  out["contractEnvelope"] = d.contractEnvelope;
  return out;
}

}  // namespace corvane::app
