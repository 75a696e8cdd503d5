/*
 * Turns a command descriptor into its one-line usage and its full help page. The usage line is
 * either the descriptor's own text or is put together from route tokens, flags and exactly-one-of
 * groups, with small lookup tables supplying the placeholders. The help page shows that line
 * twice, with the plain program name and with the launcher prefix, then appends sections in a
 * fixed order, some only when the descriptor has content for them. A builder local to each call
 * collects the page and puts one blank line between sections, so nothing is shared between calls.
 */
#include "internal/app/command_help.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "internal/app/command_family_catalog.h"
#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

// Flags found here are left out of the flag loop in commandUsageLine, which writes their groups at
// the end of the line. Members of at-most-one groups are not looked up and keep their own
// segments.
bool inExactlyOneGroup(const commandDescriptor& d, std::string_view flag) {
  for (const auto& group : d.exactlyOneOfFlagGroups) {
    if (contains(group, flag)) return true;
  }
  return false;
}

// Flags whose segment keeps its square brackets, placeholder included, even
// when the flag is required.
std::string_view alwaysOptionalForm(std::string_view flag) {
  // Each form is a whole segment, because flagSegment returns it unchanged. A flag with a value
  // list in its descriptor does not get this far: status prints [--format <json|text>], while
  // conformance-profile, without such a list, prints [--format <mode>].
  static constexpr std::pair<std::string_view, std::string_view> kForms[] = {
      {"--port", "[--port <port>]"},
      {"--host", "[--host 127.0.0.1|::1]"},
      {"--scope", "[--scope <scope>]"},
      {"--format", "[--format <mode>]"},
      {"--output", "[--output <path>]"},
      {"--session-mode", "[--session-mode browse|one-shot-question]"},
      {"--input-pointer", "[--input-pointer <pointer>]"},
      {"--checked-scope", "[--checked-scope <scope>]"},
      {"--touched-rule-id", "[--touched-rule-id <id>]"},
      {"--local-environment-class", "[--local-environment-class <id>]"},
      {"--session-timeout-seconds", "[--session-timeout-seconds <1..7200>]"},
  };
  for (const auto& [f, form] : kForms) {
    if (f == flag) return form;
  }
  return "";
}

// The placeholder of a flag written bare when required, in brackets otherwise.
std::string_view valuePlaceholder(std::string_view flag) {
  // Only the placeholder is kept, since the brackets depend on the descriptor: --repo-root gives
  // --repo-root <path> where it is required and [--repo-root <path>] where it is not.
  static constexpr std::pair<std::string_view, std::string_view> kPlaceholders[] = {
      {"--view", "<value>"},
      {"--pilot", "<value>"},
      {"--preset", "<value>"},
      {"--profile", "<value>"},
      {"--language", "<value>"},
      {"--projection", "<value>"},
      {"--mode", "<mode>"},
      {"--guidance-mode", "<mode>"},
      {"--repo-root", "<path>"},
      {"--transaction", "<sha256-ref>"},
      {"--expect-transaction", "<sha256-ref>"},
      {"--expect-desired-state", "<sha256-ref>"},
  };
  for (const auto& [f, placeholder] : kPlaceholders) {
    if (f == flag) return placeholder;
  }
  return "";
}

std::string optionalUnless(bool required, std::string segment) { return required ? segment : "[" + segment + "]"; }

// Tries the sources from the most specific to the least: the descriptor's value list, the fixed
// optional forms, the placeholder table, then the flag alone in brackets. Changing the order would
// hide a command's real values behind a general placeholder.
std::string flagSegment(const commandDescriptor& d, std::string_view flagText) {
  const std::string flag(flagText);
  const bool required = contains(d.requiredFlags, flag);
  // An empty list counts as no list, so the line never shows an empty choice. With the values auto
  // and never, an optional --color becomes [--color <auto|never>].
  if (const descriptorTextList* choices = d.choicesFor(flag); choices != nullptr && !choices->empty()) {
    return optionalUnless(required, flag + " <" + errors::JoinText(*choices, "|") + ">");
  }
  if (std::string_view form = alwaysOptionalForm(flag); !form.empty()) return std::string(form);
  if (std::string_view placeholder = valuePlaceholder(flag); !placeholder.empty()) {
    return optionalUnless(required, flag + " " + std::string(placeholder));
  }
  return "[" + flag + "]";
}

// The tables above are not used for group members, whose parentheses already show that one must be
// chosen. A flag that takes a value needs its own case here, or it appears in the group without a
// placeholder.
std::string groupMember(std::string_view flag) {
  if (flag == "--profile") return "--profile <value>";
  if (flag == "--local-environment-class") return "--local-environment-class <id>";
  return std::string(flag);
}

// "--flag requires: a, b, --other value": the needs of one requirement.
template <typename R>
std::string requirementList(const R& req) {
  // Works on a copy, so the flag and value pairs can follow the plain flags without changing the
  // descriptor.
  std::vector<std::string> items = req.RequiredFlags;
  for (const auto& need : req.RequiredFlagValues) items.push_back(need.Flag + " " + need.Value);
  return errors::JoinText(items, ", ");
}

// Collects the page as headings with indented lines below them. A heading writes the blank line
// that separates it from earlier text, so each section must end with exactly one line feed. Text
// added with raw gets no indent or line feed, which leaves that rule to the caller.
class textBuilder {
 public:
  void heading(std::string_view text) {
    if (!out_.empty()) out_ += '\n';
    out_ += text;
    out_ += '\n';
  }
  void body(std::string_view text) {
    out_ += "  ";
    out_ += text;
    out_ += '\n';
  }
  void raw(std::string_view text) { out_ += text; }
  // Moves the text out, so this has to be the last call on a builder.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

// A usage line set in the descriptor replaces the assembled one completely. Otherwise the order is
// program name, route, --input, the remaining flags in descriptor order, then the exactly-one-of
// groups.
std::string commandUsageLine(const commandDescriptor& d) {
  if (!d.help.usageLine.empty()) return std::string(d.help.usageLine);
  std::vector<std::string> segments = {"corvane"};
  segments.insert(segments.end(), d.routeTokens.begin(), d.routeTokens.end());
  // The input mode alone decides whether --input is shown, which is why the loop below skips that
  // flag even if the descriptor also lists it as allowed.
  if (d.input == commandInputMode::required) segments.emplace_back("--input <path|->");
  for (const auto& flag : d.allowedFlags) {
    if (flag == "--input" || inExactlyOneGroup(d, flag)) continue;
    segments.push_back(flagSegment(d, flag));
  }
  for (const auto& group : d.exactlyOneOfFlagGroups) {
    std::vector<std::string> members;
    for (const auto& flag : group) members.push_back(groupMember(flag));
    segments.push_back("(" + errors::JoinText(members, " | ") + ")");
  }
  return errors::JoinText(segments, " ");
}

std::string installedCommandUsageLineWithRenderer(const commandDescriptor& d, const cliexec::Renderer& renderer) {
  std::string line = commandUsageLine(d);
  constexpr std::string_view kName = "corvane";
  // Only the leading name is exchanged, and a line that begins otherwise is returned unchanged.
  // Without arguments the renderer gives the bare prefix, so under npm_offline "corvane status"
  // becomes "npm exec --offline -- corvane status".
  if (line.compare(0, kName.size(), kName) == 0) line = renderer.DisplayCommand({}) + line.substr(kName.size());
  return line;
}

// The order of the sections is part of the result: the tests search for text that runs from the
// end of one section into the heading of the next.
std::string commandUsageWithRenderer(const commandDescriptor& d, const cliexec::Renderer& renderer) {
  textBuilder t;
  t.heading("Usage:");
  t.body(commandUsageLine(d));
  t.heading("Installed invocation:");
  t.body(installedCommandUsageLineWithRenderer(d, renderer));
  if (d.help.helpRoutes) {
    t.heading("Installed help routes:");
    const std::string prefix = renderer.DisplayCommand({});
    for (const auto& form : generatedCommandFamilyCatalog().HelpForms) t.body(prefix + " " + form);
  }
  t.heading("Command ID:");
  t.body(d.name);
  t.heading("Route:");
  t.body(commandroute::Text(d.routeTokens));
  t.heading("Input:");
  t.body(d.input == commandInputMode::required
             ? "Requires explicit caller-owned JSON input through --input <path|->; stdin is only read when "
               "--input - is selected."
             : "Does not accept caller JSON input and never reads stdin.");
  t.heading("Output modes:");
  t.body(errors::JoinText(d.outputModes, ", "));
  t.heading("Scope class:");
  t.body(commandScopeClassName(d.scopeClass));
  t.heading("Allowed flags:");
  for (const auto& flag : d.allowedFlags) t.body(flag);
  if (!d.help.copyableChoicesTitle.empty()) {
    t.heading(d.help.copyableChoicesTitle);
    if (const descriptorTextList* values = d.choicesFor(d.help.copyableChoicesFlag)) {
      std::vector<std::string> args(d.routeTokens.begin(), d.routeTokens.end());
      args.emplace_back(d.help.copyableChoicesFlag);
      // Reserves the last argument, which the loop overwrites for each value. The vector then
      // reads, for example, stack-preset, --preset and the current preset.
      args.emplace_back();
      for (std::string_view value : *values) {
        args.back() = value;
        t.body(renderer.DisplayCommand(args));
      }
    }
  }
  if (d.help.firstInputExample) {
    t.heading("Optional human first-input example (CLI guidance is available below):");
    t.body("Path: node_modules/@quillfen/corvane/README.md");
  }
  // The heading is written only if one of the five lists has an entry, so a command without
  // constraints shows no bare heading. A new kind of constraint has to be added to this condition
  // as well as to the loops.
  if (!d.exactlyOneOfFlagGroups.empty() || !d.atMostOneOfFlagGroups.empty() || !d.flagPresenceRequirements.empty() ||
      !d.flagValueRequirements.empty() || !d.singleOccurrenceFlags.empty()) {
    t.heading("Flag constraints:");
    for (const auto& group : d.exactlyOneOfFlagGroups) t.body("Exactly one of: " + errors::JoinText(group, ", "));
    for (const auto& group : d.atMostOneOfFlagGroups) t.body("At most one of: " + errors::JoinText(group, ", "));
    for (const auto& req : d.flagPresenceRequirements) t.body(req.Flag + " requires: " + requirementList(req));
    for (const auto& req : d.flagValueRequirements) {
      t.body(req.Flag + " " + req.Value + " requires: " + requirementList(req));
    }
    for (const auto& flag : d.singleOccurrenceFlags) t.body("May be specified once: " + std::string(flag));
  }
  if (!d.inputSchemaSummary.empty()) {
    t.heading("Input schema summary:");
    for (const auto& line : d.inputSchemaSummary) t.body(line);
  }
  if (d.agentEnvelope || d.contractEnvelope) {
    t.heading("Derived projections:");
    if (d.agentEnvelope) t.body("--agent-envelope emits an agent-facing projection over admitted input.");
    if (d.contractEnvelope) {
      t.body("--contract-envelope admits the command's aggregate contract envelope when provided.");
    }
  }
  if (std::string guide = commandInputGuide(d, renderer); !guide.empty()) {
    // The guide keeps its own headings and indentation; only its final line
    // feed gives way to the section separator.
    t.raw("\n");
    // Using body here would indent only the guide's first line and add a second line feed, leaving
    // two blank lines before the next heading.
    t.raw(guide);
  }
  // The pointer switches the whole section on. The note is read only inside it, so a note without
  // a pointer prints nothing.
  if (!d.help.continuationPointer.empty()) {
    t.heading("CLI authoring continuation:");
    t.body(renderer.DisplayCommand({"adopt", "materialize", "plan", "--help"}));
    t.body("The connected request template contains this command's input at " +
           std::string(d.help.continuationPointer) + ".");
    t.body("Read its prerequisites and non-claims before adapting the synthetic values.");
    if (!d.help.continuationNote.empty()) t.body(d.help.continuationNote);
  }
  if (d.help.ownerReviewNext) {
    t.heading("After owner review and native witness design:");
    t.body(renderer.DisplayCommand({"adopt", "materialize", "plan", "--help"}));
    t.body("This guide connects requirements, scenarios, test routes and write planning.");
    t.body("Do not promote candidates or infer execution from admission success.");
  }
  t.heading("Public contract:");
  t.body(
      "CLI command routing, root JSON shapes, output modes, exit codes, and flags are owned by "
      "tessal/cli-contract.v2.json.");
  t.body("Nested field semantics remain owned by native command admission.");
  return t.take();
}

}  // namespace corvane::app
