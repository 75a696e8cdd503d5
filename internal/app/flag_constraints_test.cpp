/*
 * Checks the classifier and both validators against the real descriptor rows, looked up by command
 * id, rather than made-up ones. The expected texts therefore depend on those rows as well as on
 * the checks: changing a command's flags, choices or groups can fail a case here. The two table
 * tests turn a thrown error into its message and use an empty string for "nothing thrown", so
 * accepted and refused arguments share one table.
 */
#include "internal/app/flag_constraints.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

// EXPECT_TRUE does not stop the test, so an unknown id must not reach the dereference; an empty
// descriptor is returned and the id is printed with the failure.
commandDescriptor row(std::string_view id) {
  std::optional<commandDescriptor> d = findCommandDescriptor(id);
  EXPECT_TRUE(d.has_value()) << id;
  return d ? *d : commandDescriptor{};
}

// Classifies and validates with the same row, as the validator requires, and returns the message
// of the first violation or "" when there is none.
std::string violation(std::string_view id, const std::vector<std::string>& args) {
  commandDescriptor d = row(id);
  try {
    validateFlagConstraints(d, classifyDescriptorArguments(d, args));
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

TEST(ClassifyTest, ValuesAreTakenWhateverTheyLookLike) {
  commandDescriptor d = row("requirement-coverage-view");
  // --format takes "--input" as its value, which leaves doc.json as a stray argument. -h is
  // accepted without the descriptor, and --agent-envelope takes no value.
  descriptorArguments a = classifyDescriptorArguments(d, {"--format", "--input", "doc.json", "-h", "--agent-envelope"});
  EXPECT_EQ(a.valuesOf("--format"), std::vector<std::string>{"--input"});
  EXPECT_FALSE(a.has("--input"));
  EXPECT_TRUE(a.unexpected);  // doc.json
  EXPECT_TRUE(a.has("-h"));
  EXPECT_EQ(a.count("--agent-envelope"), 1);
  EXPECT_TRUE(a.valuesOf("--agent-envelope").empty());

  // A value flag given last is present without a value.
  descriptorArguments last = classifyDescriptorArguments(row("status"), {"--repo-root"});
  // The missing value is not the classifier's to report: the flag counts as present, its value
  // list stays empty and `unexpected` stays false.
  EXPECT_TRUE(last.has("--repo-root"));
  EXPECT_TRUE(last.valuesOf("--repo-root").empty());
  EXPECT_FALSE(last.unexpected);
}

TEST(FlagConstraintsTest, FirstViolationInFixedOrder) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string error;
  };
  // Several rows come in pairs around one rule. conformance-profile fails with none of its group
  // (n is 0) and with two (n is 2), with the same message. For status, --color fails both without
  // --format and with json, and passes with text. The repeated --format row uses two permitted
  // values, so only the count of 2 can be at fault. In the last row --format swallows --input; its
  // choices list, if it had one, would be reported before the missing input.
  const Case cases[] = {
      // single occurrence comes before every other check
      {"status", {"--format", "json", "--format", "text"}, "--format may be specified only once"},
      {"status", {"--repo-root", ".", "--format", "yaml"}, "--format requires one of: json, text"},
      {"requirement-source-admission", {}, "requirement-source-admission requires --input <path|->"},
      {"adopt-plan", {"--format", "json"}, "adopt plan requires --mode"},
      {"status", {"--repo-root"}, ""},
      {"conformance-profile",
       {"--input", "x"},
       "conformance-profile requires exactly one of [--list --profile --verify]"},
      {"conformance-profile",
       {"--list", "--verify", "--input", "x"},
       "conformance-profile requires exactly one of [--list --profile --verify]"},
      {"requirement-browser-server",
       {"--input", "x", "--view", "proof", "--empty-local-environment-policy", "--local-environment-class", "c"},
       "requirement-browser-server permits at most one of [--empty-local-environment-policy "
       "--local-environment-class]"},
      {"agent-route",
       {"--input", "x", "--agent-envelope-mode", "full"},
       "agent-route --agent-envelope-mode requires --agent-envelope"},
      {"status", {"--color", "auto", "--repo-root", "."}, "status --color requires --format text"},
      {"status", {"--color", "auto", "--repo-root", ".", "--format", "json"}, "status --color requires --format text"},
      {"status", {"--color", "auto", "--repo-root", ".", "--format", "text"}, ""},
      {"requirement-browser-server",
       {"--view", "source", "--scope", "graph", "--input", "x"},
       "requirement-browser-server --scope requires --view proof"},
      {"view",
       {"--repo-root", ".", "--session-mode", "one-shot-question", "--serve"},
       "view --session-mode one-shot-question requires --open"},
      {"conformance-profile",
       {"--input", "x", "--format", "markdown", "--list"},
       "conformance-profile --format markdown requires --profile"},
      {"requirement-browser-server",
       {"--input", "x", "--session-mode", "browse", "--serve", "--view", "proof"},
       "requirement-browser-server --session-mode browse requires --view workspace"},
      // unexpected arguments are the runner's to refuse
      {"status", {"--repo-root", ".", "extra"}, ""},
      {"requirement-coverage-view",
       {"--format", "--input", "doc.json"},
       "requirement-coverage-view requires --input <path|->"},
  };
  for (const auto& c : cases) {
    // A mismatch does not end the loop, so one run shows each failing row, labelled with its
    // command and arguments.
    EXPECT_EQ(violation(c.command, c.args), c.error) << c.command << " " << testing::PrintToString(c.args);
  }
}

TEST(JSONLayoutUseTest, OnlyForJSONOutput) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    bool explicitLayout;
    std::string error;
  };
  // The first two rows differ only in explicitLayout: without it the function returns at once,
  // even for a command with no JSON output. The status rows show that text is refused while json
  // and no --format at all are accepted.
  const Case cases[] = {
      {"help", {}, false, ""},
      {"help", {}, true, "--json-layout is valid only for JSON command output"},
      {"status", {"--repo-root", ".", "--format", "text"}, true, "--json-layout is valid only with --format json"},
      {"status", {"--repo-root", ".", "--format", "json"}, true, ""},
      {"status", {"--repo-root", "."}, true, ""},
      {"view", {"--repo-root", ".", "--serve"}, true, "--json-layout is invalid when view serves a browser session"},
      {"requirement-browser-server",
       {"--input", "x", "--serve"},
       true,
       "--json-layout is invalid when requirement-browser-server serves a browser session"},
  };
  for (const auto& c : cases) {
    commandDescriptor d = row(c.command);
    std::string got;
    try {
      // validateFlagConstraints is not called, so a row needs only the arguments that matter to
      // the layout check.
      validateJSONLayoutUse(d, classifyDescriptorArguments(d, c.args), c.explicitLayout);
    } catch (const errors::Error& e) {
      got = e.message();
    }
    EXPECT_EQ(got, c.error) << c.command;
  }
}

}  // namespace
}  // namespace corvane::app
