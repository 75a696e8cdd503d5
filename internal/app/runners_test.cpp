#include "internal/app/runners.h"
#include "internal/kernel/errors/errortest.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

const char* kContractList =
    "adoption-workflow-plan, gradual-adoption, gradual-adoption-bootstrap, gradual-adoption-guidance, "
    "pilot-admission";
const char* kAgentList =
    "adoption-contract-envelope, adoption-doctor, adoption-workflow-plan, agent-route, change-workflow-plan, "
    "changed-path-set, gradual-adoption-bootstrap, gradual-adoption-guidance, obligation-decision, "
    "requirement-coverage-view, scaffold-project-structure, selective-gate-evidence, selective-gate-plan, "
    "workspace-changed-package-plan, workspace-shard-partition";

TEST(EnvelopeArgsTest, Refusals) {
  agentEnvelopeBuilders doctor;  // no contract envelope, no materialization
  agentEnvelopeBuilders contract;
  contract.supportsContractEnvelope = true;
  agentEnvelopeBuilders bootstrap = contract;
  bootstrap.supportsMaterializationFile = true;
  struct Case {
    std::string command;
    const agentEnvelopeBuilders* builders;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"adoption-doctor",
       &doctor,
       {"--input", "d", "--contract-envelope"},
       std::string("--contract-envelope is valid only for ") + kContractList},
      {"adoption-doctor",
       &doctor,
       {"--input", "d", "--materialization-manifest"},
       "--materialization-manifest is valid only for gradual-adoption-bootstrap"},
      {"adoption-doctor",
       &doctor,
       {"--input", "d", "--checked-scope", "bogus"},
       "--guidance-mode, --checked-scope, and --touched-rule-id are valid only for gradual-adoption-guidance"},
      {"gradual-adoption-guidance",
       &contract,
       {"--input", "d", "--checked-scope"},
       "--checked-scope requires none, touched, or all"},
      {"gradual-adoption-guidance",
       &contract,
       {"--input", "d", "--checked-scope", "some"},
       "--checked-scope requires none, touched, or all"},
      {"gradual-adoption-guidance",
       &contract,
       {"--input", "d", "--guidance-mode"},
       "--guidance-mode requires observe, warn, enforce-touched, or enforce-all"},
      {"gradual-adoption-guidance",
       &contract,
       {"--input", "d", "--touched-rule-id", ""},
       "--touched-rule-id requires a rule id"},
      {"gradual-adoption-guidance",
       &contract,
       {"--input", "d", "--guidance-mode", "warn"},
       "guidance override flags require --contract-envelope"},
      {"gradual-adoption-guidance",
       &contract,
       {"--input", "d", "--contract-envelope", "--guidance-mode", "warn", "--checked-scope", "all", "--touched-rule-id",
        "r.one", "--touched-rule-id", "r.two"},
       ""},
      {"adoption-doctor", &doctor, {"--input", "a", "--input", "b"}, "adoption-doctor requires --input <path|->"},
      {"adoption-doctor", &doctor, {"--input", "d", "extra"}, "unsupported argument for adoption-doctor: extra"},
      {"adoption-doctor", &doctor, {"--agent-envelope"}, "adoption-doctor requires --input <path|->"},
      {"adoption-workflow-plan",
       &contract,
       {"--contract-envelope", "--input", "e", "--input-pointer", "/x"},
       "--contract-envelope and --input-pointer are mutually exclusive"},
      {"adoption-workflow-plan", &contract, {"--contract-envelope", "--input", "e", "--input-pointer", ""}, ""},
      {"gradual-adoption-bootstrap",
       &bootstrap,
       {"--input", "e", "--agent-envelope", "--materialization-manifest"},
       "--agent-envelope and --materialization-manifest are mutually exclusive"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { parseEnvelopeCommandArgs(c.command, c.args, *c.builders); }), c.error)
        << c.command << " " << testing::PrintToString(c.args);
  }
  envelopeCommandArgs a =
      parseEnvelopeCommandArgs("gradual-adoption-guidance",
                               {"--input", "d", "--contract-envelope", "--checked-scope", "none", "--checked-scope",
                                "all", "--touched-rule-id", "r.one", "--touched-rule-id", "r.two"},
                               contract);
  EXPECT_EQ(a.checkedScope, "all");
  EXPECT_EQ(a.touchedRuleIDs, (std::vector<std::string>{"r.one", "r.two"}));
}

// A builder that records which of the four was chosen and what it received.
buildJSONFunc recorder(std::string name, std::string& chosen, json::Value& received, int code = 0) {
  return [name, &chosen, &received, code](const json::Value& input) {
    chosen = name;
    received = input;
    return report::Output{json::Value(json::Object{{"built", json::Value(name)}}), code};
  };
}

TEST(EnvelopeRunnerTest, BuilderFollowsTheFlags) {
  std::string chosen;
  json::Value received;
  agentEnvelopeBuilders b;
  b.build = recorder("build", chosen, received);
  b.buildEnvelope = recorder("envelope", chosen, received, 1);
  b.buildFromContract = recorder("from-contract", chosen, received);
  b.buildEnvelopeFromContract = recorder("envelope-from-contract", chosen, received);
  b.supportsContractEnvelope = true;
  struct Case {
    std::vector<std::string> args;
    std::string chosen;
    int code;
  };
  const Case cases[] = {
      {{"--input", "-"}, "build", 0},
      {{"--input", "-", "--agent-envelope"}, "envelope", 1},
      {{"--contract-envelope", "--input", "-"}, "from-contract", 0},
      {{"--agent-envelope", "--contract-envelope", "--input", "-"}, "envelope-from-contract", 0},
  };
  for (const auto& c : cases) {
    admission::MemorySource in("{\"a\": [1]}");
    BufferWriter out, err;
    EXPECT_EQ(runAgentEnvelopeCommand("adoption-workflow-plan", c.args, in, out, err, b), c.code);
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(out.str(), "{\n  \"built\": \"" + c.chosen + "\"\n}\n");
    EXPECT_EQ(err.str(), "");
  }
  admission::MemorySource in("{\"a\": [1]}");
  BufferWriter out, err;
  EXPECT_EQ(
      runAgentEnvelopeCommand("adoption-workflow-plan", {"--input", "-", "--input-pointer", "/a"}, in, out, err, b), 0);
  EXPECT_EQ(received, json::Value(json::List{json::Value::Number("1")}));
}

TEST(ContractEnvelopeRunnerTest, AgentEnvelopeRefusedBeforeReading) {
  std::string chosen;
  json::Value received;
  admission::MemorySource in("not json");
  BufferWriter out, err;
  EXPECT_EQ(runContractEnvelopeCommand("gradual-adoption", {"--input", "-", "--agent-envelope"}, in, out, err,
                                       recorder("plain", chosen, received), recorder("contract", chosen, received)),
            1);
  EXPECT_EQ(err.str(), std::string("--agent-envelope is valid only for ") + kAgentList + "\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(chosen, "");

  admission::MemorySource doc("{}");
  BufferWriter out2, err2;
  EXPECT_EQ(runContractEnvelopeCommand("gradual-adoption", {"--input", "-", "--contract-envelope"}, doc, out2, err2,
                                       recorder("plain", chosen, received), recorder("contract", chosen, received)),
            0);
  EXPECT_EQ(chosen, "contract");
}

TEST(PlanningArgsTest, Refusals) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"selective-gate-obligation-decision-input",
       {"--input", "d", "--agent-envelope"},
       "unsupported argument for selective-gate-obligation-decision-input: --agent-envelope"},
      {"changed-path-set",
       {"--input", "d", "--agent-envelope-mode", "brief"},
       "unsupported argument for changed-path-set: --agent-envelope-mode"},
      {"agent-route",
       {"--input", "d", "--agent-envelope", "--agent-envelope-mode"},
       "--agent-envelope-mode requires brief or full"},
      {"agent-route",
       {"--input", "d", "--agent-envelope-mode", "brief", "--agent-envelope-mode", "full"},
       "--agent-envelope-mode requires brief or full"},
      {"agent-route",
       {"--input", "d", "--agent-envelope-mode", "full"},
       "--agent-envelope-mode requires --agent-envelope"},
      {"agent-route", {"--input", "d", "--agent-envelope-mode", "full", "--agent-envelope"}, ""},
      {"obligation-decision",
       {"--input", "d", "--input-pointer", "/plan", "--input-pointer", "/x"},
       "--input-pointer requires a JSON pointer"},
      {"changed-path-set", {"--input", ""}, "changed-path-set requires --input <path|->"},
      {"workspace-shard-partition", {"--input", "-", "--input-pointer", ""}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { parsePlanningArgs(c.command, c.args); }), c.error)
        << c.command << " " << testing::PrintToString(c.args);
  }
}

TEST(ConformanceProfileArgsTest, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string exactlyOne = "conformance-profile requires exactly one of --verify, --list, or --profile <id>";
  const Case cases[] = {
      {{"--input", "d"}, exactlyOne},
      {{"--input", "d", "--verify", "--list"}, exactlyOne},
      {{"--input", "d", "--verify", "--profile", "p"}, exactlyOne},
      {{"--verify"}, "--input is required"},
      {{"--input", "d", "--verify", "--format", "markdown"}, "--format markdown is valid only with --profile <id>"},
      {{"--input", "d", "--profile", "p", "--format", "markdown"}, ""},
      {{"--input", "a", "--input", "b", "--verify"}, "--input requires a path"},
      {{"--verify", "--input"}, "--input requires a path"},
      {{"--input", "", "--verify"}, "--input requires a path"},
      {{"--input", "d", "--profile", ""}, "--profile requires an id"},
      {{"--input", "d", "--profile", "a", "--profile", "a"}, "--profile requires an id"},
      {{"--input", "d", "--list", "--input-pointer", ""}, ""},
      {{"--input", "d", "--list", "--input-pointer"}, "--input-pointer requires a JSON pointer"},
      {{"--input", "d", "--list", "--format", "text"}, "--format must be json or markdown"},
      {{"--input", "d", "--list", "--format", "json", "--format", "json"}, "--format must be json or markdown"},
      {{"--input", "d", "--list", "--list"}, "--list may be provided at most once"},
      {{"--input", "d", "--verify", "--verify"}, "--verify may be provided at most once"},
      {{"--input", "d", "--list", "--color"}, "unsupported argument: --color"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { parseConformanceProfileArgs(c.args); }), c.error)
        << testing::PrintToString(c.args);
  }
  conformanceProfileArgs whole = parseConformanceProfileArgs({"--input", "-", "--input-pointer", "", "--verify"});
  EXPECT_EQ(whole.inputPointer, "");
  EXPECT_TRUE(whole.verify);
}

TEST(JSONReportCLIAdapterSourceArgsTest, Refusals) {
  const std::string languageRequired = "json-report-cli-adapter-source requires --language typescript";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--language", "typescript"}, ""},
      {{"--format", "json", "--language", "typescript"}, ""},
      {{"--format", "text", "--format", "json", "--language", "typescript"}, ""},
      {{}, languageRequired},
      {{"--language"}, languageRequired},
      {{"--language", ""}, languageRequired},
      {{"--language", "typescript", "--language", "typescript"}, languageRequired},
      {{"--language", "TypeScript"}, "--language must be typescript"},
      {{"--language", "ts", "--format", "text"}, "--language must be typescript"},
      {{"--language", "typescript", "--format", "text"}, "--format must be json"},
      {{"--format", "--language", "typescript"}, "unsupported argument for json-report-cli-adapter-source: typescript"},
      {{"--language", "typescript", "--format"}, "--format requires json"},
      {{"--language", "typescript", "--format", ""}, "--format requires json"},
      {{"--language", "typescript", "--input", "-"}, "--input is not valid for json-report-cli-adapter-source"},
      {{"--input-pointer", "/x"}, "--input-pointer is not valid for json-report-cli-adapter-source"},
      {{"extra"}, "unsupported argument for json-report-cli-adapter-source: extra"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { parseJSONReportCLIAdapterSourceArgs(c.args); }), c.error)
        << testing::PrintToString(c.args);
  }
}

TEST(DispatchTest, ViewRunnerReceivesTheClassification) {
  descriptorArguments seen;
  bool called = false;
  projectViewRunner view = [&](const descriptorArguments& a, Writer& out, Writer&) {
    called = true;
    seen = a;
    out.Write("viewed\n");
    return 3;
  };
  admission::MemorySource in("");
  BufferWriter out, err;
  int code = runWithProjectView({"view", "--repo-root", ".", "stray"}, in, out, err, cliexec::Renderer{},
                                PresentationCapabilities{}, view);
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(called);
  EXPECT_TRUE(seen.unexpected);
  EXPECT_EQ(seen.valuesOf("--repo-root"), std::vector<std::string>{"."});
  EXPECT_EQ(out.str(), "viewed\n");
}

TEST(DispatchTest, RefusalsWriteOneLineAndNothingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string stderrLine;
  };
  const Case cases[] = {
      {{"--json-layout", "compact"}, "--json-layout is valid only for JSON command output"},
      {{"--json-layout", "compact", "status", "--help"}, "--json-layout is valid only for JSON command output"},
      {{"adopt", "plan", "--help", "--repo-root", "."}, "adopt plan help accepts no additional arguments"},
      {{"status", "--repo-root", "--help"}, "inspect repository root"},
      {{"adopt"}, "unsupported command: adopt"},
      {{"help", "adopt", "plan", "x"}, "unsupported help target: adopt plan x"},
      {{"help", "--help", "x"}, "help supports only --help or -h"},
      {{"help", "--json-layout"}, "help supports only --help or -h"},
      {{"--json-layout", "pretty", "help"}, "--json-layout is valid only for JSON command output"},
      {{"help", "family", "a", "b"}, "help family accepts exactly one family id"},
  };
  for (const auto& c : cases) {
    admission::MemorySource in("");
    BufferWriter out, err;
    EXPECT_EQ(RunWithRendererAndCapabilities(c.args, in, out, err, cliexec::Renderer{}, {}), 1)
        << testing::PrintToString(c.args);
    EXPECT_EQ(err.str(), c.stderrLine + "\n") << testing::PrintToString(c.args);
    EXPECT_EQ(out.str(), "") << testing::PrintToString(c.args);
  }
}

// change plan text: labels in bold cyan only for --color auto on a terminal
// without NO_COLOR; the plan is written with exit code 0 whatever it says.
TEST(DispatchTest, ChangePlanTextColor) {
  const std::string snapshot =
      R"({"schemaVersion":1,"completedStageIds":[],"checkpoint":{"state":"not_started"},"contextRefs":[],)"
      R"("governingAuthorityRefId":null,"requiredContextRefIds":[]})";
  struct Case {
    std::string color;
    PresentationCapabilities caps;
    std::string firstLines;
  };
  const Case cases[] = {
      {"auto", {true, false}, "\x1b[1;36mChange workflow plan\x1b[0m\n\x1b[1;36mOutput\x1b[0m: next_action\n"},
      {"auto", {true, true}, "Change workflow plan\nOutput: next_action\n"},
      {"auto", {false, false}, "Change workflow plan\nOutput: next_action\n"},
      {"never", {true, false}, "Change workflow plan\nOutput: next_action\n"},
  };
  for (const auto& c : cases) {
    admission::MemorySource in(snapshot);
    BufferWriter out, err;
    EXPECT_EQ(RunWithRendererAndCapabilities({"change", "plan", "--input", "-", "--format", "text", "--color", c.color},
                                             in, out, err, cliexec::Renderer{}, c.caps),
              0);
    EXPECT_TRUE(out.str().starts_with(c.firstLines)) << out.str();
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace corvane::app
