/*
 * Checks the usage lines, the help pages and the family catalogue, largely by comparing exact
 * text. Descriptors are taken from the built-in command table by id, so a change to a row can
 * change what these tests see. Texts that depend on the launcher are rendered under named
 * profiles, where the empty name gives plain corvane commands. One test sets the extra help fields
 * on cloned rows to show that each section follows from its field, and the catalogue tests compare
 * the families with the table in both directions.
 */
#include "internal/app/command_help.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "internal/app/command_family_catalog.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

// Gives the test a descriptor of its own, which it may change, as ExtrasFollowTheRow does when it
// clears the help fields.
commandDescriptor row(std::string_view id) { return findCommandDescriptor(id).value(); }

cliexec::Renderer profile(std::string_view name, std::string_view python = "") {
  return cliexec::AdmitLauncherProfile(name, python);
}

TEST(UsageLineTest, FormsOfFlags) {
  struct Case {
    std::string command, line;
  };
  // Each case takes another path: status has value lists and a required placeholder,
  // conformance-profile has fixed optional forms and a closing group, and self-check has only its
  // input. The single bracket in the help line cannot come from the flag loop, so it has to be the
  // descriptor's own usage line.
  const Case cases[] = {
      {"status", "corvane status [--color <auto|never>] [--format <json|text>] --repo-root <path>"},
      {"conformance-profile",
       "corvane conformance-profile --input <path|-> [--format <mode>] [--input-pointer <pointer>] (--list | "
       "--profile <value> | --verify)"},
      {"help", "corvane help [<command route>|-h|--help]"},
      {"self-check", "corvane self-check --input <path|->"},
  };
  for (const auto& c : cases) EXPECT_EQ(commandUsageLine(row(c.command)), c.line) << c.command;

  // A required flag with choices is bare and lists them in table order; the
  // help repeats them as copyable commands in the same order.
  const commandDescriptor preset = row("stack-preset");
  const std::vector<std::string>& ids = *preset.choicesFor("--preset");
  // Pins the number of presets, so an empty or shortened list cannot let the comparison below pass
  // on less text.
  ASSERT_EQ(ids.size(), 6u);
  std::string line = "corvane stack-preset --preset <", commands = "Copyable preset commands:\n";
  for (size_t i = 0; i < ids.size(); ++i) {
    // The bar goes before every value except the first, so two values a and b would give a|b.
    line += (i ? "|" : "") + ids[i];
    commands += "  corvane stack-preset --preset " + ids[i] + "\n";
  }
  EXPECT_EQ(commandUsageLine(preset), line + ">");
  // The extra line feed asks for the blank line that ends the section, so an additional command
  // after the last expected one makes this fail.
  EXPECT_NE(commandUsageWithRenderer(preset, profile("")).find(commands + "\n"), std::string::npos);
}

TEST(UsageLineTest, InstalledLineFollowsTheLauncher) {
  const commandDescriptor status = row("status");
  const std::string tail = " status [--color <auto|never>] [--format <json|text>] --repo-root <path>";
  EXPECT_EQ(installedCommandUsageLineWithRenderer(status, profile("")), "corvane" + tail);
  EXPECT_EQ(installedCommandUsageLineWithRenderer(status, profile("npm_offline")),
            "npm exec --offline -- corvane" + tail);
  // The space in the interpreter path makes the quotes necessary. They enclose the path alone, not
  // the arguments after it.
  EXPECT_EQ(installedCommandUsageLineWithRenderer(status, profile("python_module", "/opt/py 3/bin/python")),
            "'/opt/py 3/bin/python' -m corvane" + tail);
  EXPECT_EQ(commandUsageLine(status), "corvane" + tail);
}

TEST(TopLevelUsageTest, EveryCommandOnceInTableOrder) {
  const std::string usage = usageWithRenderer(profile("npm_offline"));
  // Each search starts behind the previous match, so a command listed before its turn in the table
  // order is not found.
  size_t at = 0;
  for (const commandDescriptor& d : commandDescriptors()) {
    // The indent and both line feeds demand a whole line. Without them a usage line that is the
    // beginning of a longer one would match there.
    size_t found = usage.find("\n  " + commandUsageLine(d) + "\n", at);
    ASSERT_NE(found, std::string::npos) << d.name;
    // Moves just past the first line feed of the match, not past its end, because the line feed
    // that closes this line also opens the next one.
    at = found + 1;
  }
  // The discovery command carries the launcher prefix, while the usage lines searched for above
  // keep the plain name under the same profile.
  EXPECT_NE(usage.find("Discover command families:\n  npm exec --offline -- corvane help families\n"),
            std::string::npos);
  EXPECT_EQ(usage.find("Command ID:"), std::string::npos);
  EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandHelpTest, SectionsByCommand) {
  struct Case {
    std::string command;
    std::vector<std::string> contains;
    std::vector<std::string> absent;
  };
  // Several of the expected parts run across a section border, such as the last help route
  // followed by a blank line and "Command ID:". They therefore fix the order of the sections and
  // the spacing between them as well as the words.
  const Case cases[] = {
      {"help",
       {"Installed help routes:\n  corvane help families\n  corvane help family <family-id>\n\nCommand ID:",
        "Allowed flags:\n  --help\n  -h\n"},
       {"Flag constraints:"}},
      {"conformance-profile",
       {"Flag constraints:\n  Exactly one of: --list, --profile, --verify\n  --format markdown requires: --profile\n"
        "  May be specified once: --format\n\nInput schema summary:\n  schemaVersion=2\n"},
       {}},
      {"requirement-source-view",
       {"CLI authoring continuation:\n  corvane adopt materialize plan --help\n  The connected request template "
        "contains this command's input at /requirementSources/0.\n  Read its prerequisites and non-claims before "
        "adapting the synthetic values.\n  Use only the source record for rendering; no materialization plan or "
        "apply is required.\n\nPublic contract:"},
       {}},
      {"requirement-source-admission",
       {"Optional human first-input example (CLI guidance is available below):\n  Path: "
        "node_modules/@quillfen/corvane/README.md\n",
        "input at /requirementSources/0.\n  Read its prerequisites and non-claims before adapting the synthetic "
        "values.\n\nPublic contract:"},
       {"Use only the source record"}},
      {"stack-preset", {"After owner review and native witness design:\n"}, {}},
      {"capability-map-admission",
       {"\n\nCapability input guide:\n", "Audit example:\n", "Baseline example:\n",
        "an exhaustive nested schema.\n\nAfter owner review and native witness design:\n"},
       {}},
      {"adoption-workflow-plan",
       {"Derived projections:\n  --agent-envelope emits an agent-facing projection over admitted input.\n  "
        "--contract-envelope admits the command's aggregate contract envelope when provided.\n"},
       {}},
  };
  for (const auto& c : cases) {
    const std::string help = commandUsageWithRenderer(row(c.command), profile(""));
    for (const auto& part : c.contains) EXPECT_NE(help.find(part), std::string::npos) << c.command << ": " << part;
    for (const auto& part : c.absent) EXPECT_EQ(help.find(part), std::string::npos) << c.command << ": " << part;
    // Three line feeds in a row mean two blank lines, which appear when a section or an embedded
    // guide ends with one line feed too many.
    EXPECT_EQ(help.find("\n\n\n"), std::string::npos) << c.command;
    // Fails if a digest is written into the help. The placeholder <sha256-ref> has no colon and
    // does not match.
    EXPECT_EQ(help.find("sha256:"), std::string::npos) << c.command;
  }
}

// Calls the renderer it is given, so the guide case also shows that the help passes its own
// launcher on. It ends with one line feed, as the help expects of a guide.
std::string fixedGuide(const cliexec::Renderer& renderer) {
  return "Fixture guide:\n  " + renderer.DisplayCommand({"self-check"}) + "\n";
}

// The help writes a command's extra sections from its row alone: set on a
// plain row, each appears there in its place; cleared, it is gone.
TEST(CommandHelpTest, ExtrasFollowTheRow) {
  const commandDescriptor plain = row("self-check");
  // The row must start without extras, or a section could be present before its field is set.
  ASSERT_EQ(plain.help, commandHelpExtras{});
  struct Case {
    std::string name;
    std::function<void(commandHelpExtras&)> set;
    std::string section;
  };
  const Case cases[] = {
      {"usage line", [](commandHelpExtras& h) { h.usageLine = "corvane self-check [x]"; },
       "Usage:\n  corvane self-check [x]\n\nInstalled invocation:\n  npm exec --offline -- corvane self-check [x]\n"},
      {"help routes", [](commandHelpExtras& h) { h.helpRoutes = true; },
       "\nInstalled help routes:\n  npm exec --offline -- corvane help families\n"},
      {"first input", [](commandHelpExtras& h) { h.firstInputExample = true; },
       "\nOptional human first-input example (CLI guidance is available below):\n"},
      {"guide", [](commandHelpExtras& h) { h.inputGuide = &fixedGuide; },
       "\n\nFixture guide:\n  npm exec --offline -- corvane self-check\n\nPublic contract:"},
      {"continuation",
       [](commandHelpExtras& h) {
         // Both fields are set together because the note is printed only in the section that the
         // pointer switches on.
         h.continuationPointer = "/fixture/0";
         h.continuationNote = "One more line.";
       },
       "\nCLI authoring continuation:\n  npm exec --offline -- corvane adopt materialize plan --help\n  The "
       "connected request template contains this command's input at /fixture/0.\n  Read its prerequisites and "
       "non-claims before adapting the synthetic values.\n  One more line.\n\nPublic contract:"},
      {"owner review", [](commandHelpExtras& h) { h.ownerReviewNext = true; },
       "\nAfter owner review and native witness design:\n"},
  };
  const cliexec::Renderer npm = profile("npm_offline");
  const std::string before = commandUsageWithRenderer(plain, npm);
  for (const auto& c : cases) {
    // Every case starts from a new clone, so extras do not add up from case to case and the text
    // in before remains the right baseline.
    commandDescriptor d = plain.clone();
    c.set(d.help);
    const std::string help = commandUsageWithRenderer(d, npm);
    // Absent before and present after: together the two checks tie the section to the one setter
    // that ran.
    EXPECT_EQ(before.find(c.section), std::string::npos) << c.name;
    EXPECT_NE(help.find(c.section), std::string::npos) << c.name << "\n" << help;
  }

  // The preset commands come from the flag's value list, spelled with the route.
  commandDescriptor preset = row("stack-preset");
  EXPECT_NE(commandUsageWithRenderer(preset, npm)
                .find("Copyable preset commands:\n  npm exec --offline -- "
                      "corvane stack-preset --preset "),
            std::string::npos);
  // Clearing the extras leaves the flag's value list in place, so this shows that the title in the
  // help fields, not the list, brings out the preset commands.
  preset.help = {};
  const std::string cleared = commandUsageWithRenderer(preset, npm);
  for (std::string_view gone : {"Copyable preset commands:", "Optional human first-input", "After owner review"}) {
    EXPECT_EQ(cleared.find(gone), std::string::npos) << gone;
  }
}

TEST(FamilyCatalogTest, EveryCommandInExactlyOneFamily) {
  const commandFamilyCatalog catalog = generatedCommandFamilyCatalog();
  ASSERT_EQ(catalog.Families.size(), 21u);
  std::map<std::string, int> seen;
  std::string previous;
  for (const auto& family : catalog.Families) {
    // The comparison is strict, so it rejects a repeated id as well as a wrong order. As previous
    // starts empty, the first id cannot be empty either.
    EXPECT_LT(previous, family.ID);
    previous = family.ID;
    EXPECT_TRUE(std::is_sorted(family.Commands.begin(), family.Commands.end())) << family.ID;
    for (const auto& id : family.Commands) ++seen[id];
  }
  // Looking up a command that no family lists inserts a zero, so it is reported as 0 instead of 1.
  // One listed twice shows 2.
  for (const commandDescriptor& d : commandDescriptors()) EXPECT_EQ(seen[d.name], 1) << d.name;
  // After the loop above every table command is a key of seen. Equal sizes therefore mean that the
  // catalogue names no command the table lacks.
  EXPECT_EQ(seen.size(), commandDescriptors().size());
}

TEST(FamilyCatalogTest, Texts) {
  const std::string all = commandFamiliesUsageWithRenderer(profile(""));
  // One heading line and three lines for each of the 21 families: 1 + 21 * 3 = 64. Adding a family
  // changes this number and the count in the test above.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 64);
  // Cuts the text before the first command line, which leaves the heading and the first family's
  // id, label and purpose.
  EXPECT_EQ(all.substr(0, all.find("\n    corvane")),
            "Command families:\n  adoption-lifecycle\tAdoption lifecycle\n    Select and assess repository adoption "
            "stages.");
  const std::string cli = commandFamilyUsageWithRenderer("cli-metadata-and-conformance", profile("npm_offline"));
  // The doubled word is intended: the command listed here is help itself, and the line shows how
  // to ask for its help.
  EXPECT_NE(cli.find("\n  help\n    npm exec --offline -- corvane help help\n"), std::string::npos);
  // Wrong case, a trailing space and the empty text must all be refused, so the id is matched
  // exactly, without folding or trimming.
  for (std::string_view bad : {"Adoption-Lifecycle", "adoption-lifecycle ", ""}) {
    try {
      commandFamilyUsageWithRenderer(bad, profile(""));
      ADD_FAILURE() << bad;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), "unsupported command family");
    }
  }
}

}  // namespace
}  // namespace corvane::app
