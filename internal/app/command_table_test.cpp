#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/command_contract_generated.h"
#include "internal/app/command_descriptors.h"
#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "<no error>";
}

const commandDescriptor& row(const std::string& name) {
  const commandDescriptorIndex& index = commandDescriptorByName();
  auto it = index.find(name);
  if (it == index.end()) throw std::runtime_error("no row " + name);
  return *it->second;
}

Strings namesWhere(const std::function<bool(const commandDescriptor&)>& p) {
  return commandNamesMatching(commandDescriptors(), p);
}

// ---- The built-in table, checked against the statements about it that are
// independent of the row lines (counts, classes, derived lists). -----------

TEST(BuiltInTable, HasTheFixedOrderWithSecretScanAfterSelectiveGatePlan) {
  const auto& rows = commandDescriptors();
  ASSERT_FALSE(rows.empty());
  Strings names;
  for (const auto& d : rows) names.push_back(d.name);
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_EQ(at("secret-scan"), at("selective-gate-plan") + 1);
  EXPECT_EQ(at("self-check"), at("secret-scan") + 1);
  Strings others;
  for (const auto& n : names) {
    if (n != "secret-scan") others.push_back(n);
  }
  EXPECT_TRUE(std::is_sorted(others.begin(), others.end()));
  EXPECT_EQ(names.front(), "adopt-materialize-apply");
  EXPECT_EQ(names.back(), "workspace-shard-partition");
  EXPECT_EQ(commandDescriptorByName().size(), rows.size());
}

TEST(BuiltInTable, IndexHoldsACopyEqualToEveryRow) {
  for (const auto& d : commandDescriptors()) EXPECT_EQ(row(d.name), d) << d.name;
}

TEST(BuiltInTable, InputModesAndInputFlags) {
  Strings none = namesWhere([](const commandDescriptor& d) { return d.input == commandInputMode::none; });
  EXPECT_THAT(none, ElementsAre("adopt-materialize-recover", "adopt-plan", "help", "integration-apply",
                                "integration-check", "integration-plan", "integration-recover", "integration-source",
                                "json-report-cli-adapter-source", "native-evidence-guidance", "next",
                                "repository-inventory", "stack-preset", "status", "view"));
  for (const auto& d : commandDescriptors()) {
    if (d.input == commandInputMode::none) {
      EXPECT_FALSE(d.allowsFlag("--input")) << d.name;
      EXPECT_TRUE(d.inputSchemaSummary.empty()) << d.name;
      continue;
    }
    EXPECT_TRUE(d.allowsFlag("--input")) << d.name;
    EXPECT_FALSE(d.inputSchemaSummary.empty()) << d.name;
    bool noPointer = d.name == "adoption-contract-envelope" || d.name == "self-check";
    EXPECT_EQ(d.allowsFlag("--input-pointer"), !noPointer) << d.name;
  }
}

TEST(BuiltInTable, EveryRunnerKindServesARowAndOnlyGenericRowsNameABuilder) {
  std::map<std::string, int> counts;
  for (const auto& d : commandDescriptors()) {
    counts[std::string(commandRunnerName(d.runner))]++;
    EXPECT_EQ(d.builder != nullptr, d.runner == commandRunner::generic_input) << d.name;
  }
  EXPECT_EQ(counts.size(), knownCommandRunners.size());
  EXPECT_EQ(counts.count(""), 0u);
}

TEST(BuiltInTable, ScopeClassesAndRepositoryRoots) {
  auto withScope = [](commandScopeClass s) {
    return namesWhere([s](const commandDescriptor& d) { return d.scopeClass == s; });
  };
  EXPECT_THAT(withScope(commandScopeClass::built_in_package_catalog),
              ElementsAre("help", "integration-source", "json-report-cli-adapter-source", "native-evidence-guidance",
                          "stack-preset"));
  for (const std::string& name : withScope(commandScopeClass::explicit_caller_input)) {
    EXPECT_EQ(row(name).input, commandInputMode::required) << name;
  }
  EXPECT_THAT(withScope(commandScopeClass::explicit_filesystem_scan),
              ElementsAre("adopt-materialize-plan", "adopt-plan", "integration-check", "integration-plan", "next",
                          "repository-inventory", "requirement-context-compose", "status",
                          "typescript-public-api-surfaces", "view"));
  EXPECT_THAT(
      withScope(commandScopeClass::explicit_filesystem_mutation),
      ElementsAre("adopt-materialize-apply", "adopt-materialize-recover", "integration-apply", "integration-recover"));
  for (const auto& d : commandDescriptors()) {
    bool filesystem = d.scopeClass == commandScopeClass::explicit_filesystem_scan ||
                      d.scopeClass == commandScopeClass::explicit_filesystem_mutation;
    EXPECT_EQ(d.allowsFlag("--repo-root"), filesystem) << d.name;
    bool requiresRoot =
        std::find(d.requiredFlags.begin(), d.requiredFlags.end(), "--repo-root") != d.requiredFlags.end();
    EXPECT_EQ(requiresRoot, filesystem) << d.name;
  }
}

TEST(BuiltInTable, OutputModeCombinations) {
  std::map<Strings, Strings> byModes;
  for (const auto& d : commandDescriptors()) byModes[d.outputModes].push_back(d.name);
  EXPECT_EQ(byModes[Strings{"json"}].size(), 70u);
  EXPECT_EQ(byModes[(Strings{"json", "text"})].size(), 13u);
  EXPECT_THAT(byModes[(Strings{"html", "json", "markdown"})],
              ElementsAre("requirement-coverage-view", "requirement-proof-view", "requirement-source-view",
                          "requirement-spec-tree-view"));
  EXPECT_THAT(byModes[(Strings{"json", "server"})], ElementsAre("requirement-browser-server", "view"));
  EXPECT_THAT(byModes[(Strings{"json", "markdown"})], ElementsAre("conformance-profile"));
  EXPECT_THAT(byModes[Strings{"text"}], ElementsAre("help"));
  EXPECT_THAT(byModes[(Strings{"json", "normalized-inventory"})], ElementsAre("test-evidence-inventory"));
  EXPECT_EQ(byModes.size(), 7u);
}

TEST(BuiltInTable, DerivedEnvelopeListsMatchTheirFlags) {
  EXPECT_THAT(agentEnvelopeCommands(),
              ElementsAre("adoption-contract-envelope", "adoption-doctor", "adoption-workflow-plan", "agent-route",
                          "change-workflow-plan", "changed-path-set", "gradual-adoption-bootstrap",
                          "gradual-adoption-guidance", "obligation-decision", "requirement-coverage-view",
                          "scaffold-project-structure", "selective-gate-evidence", "selective-gate-plan",
                          "workspace-changed-package-plan", "workspace-shard-partition"));
  EXPECT_THAT(contractEnvelopeCommands(),
              ElementsAre("adoption-workflow-plan", "gradual-adoption", "gradual-adoption-bootstrap",
                          "gradual-adoption-guidance", "pilot-admission"));
  for (const auto& d : commandDescriptors()) {
    EXPECT_EQ(d.allowsFlag("--agent-envelope"), d.agentEnvelope) << d.name;
    EXPECT_EQ(d.allowsFlag("--contract-envelope"), d.contractEnvelope) << d.name;
  }
}

TEST(BuiltInTable, RecurringColorAndFormatFlags) {
  const Strings autoNever{"auto", "never"};
  const Strings jsonText{"json", "text"};
  const flagPresenceRequirement colorNeedsText{"--color", {{"--format", "text"}}, {}};
  Strings colorWithoutRule;
  int colorRows = 0, formatRows = 0, jsonTextFormats = 0;
  for (const auto& d : commandDescriptors()) {
    if (d.allowsFlag("--color")) {
      ++colorRows;
      ASSERT_NE(d.choicesFor("--color"), nullptr) << d.name;
      EXPECT_EQ(*d.choicesFor("--color"), autoNever) << d.name;
      auto& reqs = d.flagPresenceRequirements;
      if (std::find(reqs.begin(), reqs.end(), colorNeedsText) == reqs.end()) colorWithoutRule.push_back(d.name);
    }
    if (d.allowsFlag("--format")) {
      ++formatRows;
      EXPECT_TRUE(std::find(d.singleOccurrenceFlags.begin(), d.singleOccurrenceFlags.end(), "--format") !=
                  d.singleOccurrenceFlags.end())
          << d.name;
      if (const auto* f = d.choicesFor("--format")) {
        EXPECT_EQ(*f, jsonText) << d.name;
        ++jsonTextFormats;
      }
    }
  }
  EXPECT_EQ(colorRows, 11);
  EXPECT_THAT(colorWithoutRule, ElementsAre("change-workflow-plan", "native-evidence-guidance"));
  EXPECT_EQ(formatRows, 19);
  EXPECT_EQ(jsonTextFormats, 13);
}

TEST(BuiltInTable, MostConstrainedRowsHoldEveryRule) {
  const commandDescriptor& b = row("requirement-browser-server");
  EXPECT_EQ(b.singleOccurrenceFlags, requirementBrowserSingleOccurrenceFlags());
  EXPECT_THAT(b.singleOccurrenceFlags, ElementsAre("--session-mode", "--session-timeout-seconds"));
  EXPECT_THAT(b.requiredFlags, ElementsAre("--view"));
  ASSERT_TRUE(b.flagValueChoices);
  EXPECT_EQ(*b.flagValueChoices,
            (flagChoiceMap{{"--host", {"127.0.0.1", "::1"}},
                           {"--scope", {"graph", "slice"}},
                           {"--session-mode", {"browse", "one-shot-question"}},
                           {"--view", {"coverage", "proof", "source", "spec-tree", "workspace"}}}));
  EXPECT_THAT(b.atMostOneOfFlagGroups,
              ElementsAre(Strings{"--empty-local-environment-policy", "--local-environment-class"}));
  EXPECT_THAT(
      b.flagPresenceRequirements,
      ElementsAre(flagPresenceRequirement{"--empty-local-environment-policy", {{"--view", "proof"}}, {}},
                  flagPresenceRequirement{"--local-environment-class", {{"--view", "proof"}}, {}},
                  flagPresenceRequirement{"--open", {}, {"--serve"}},
                  flagPresenceRequirement{"--scope", {{"--view", "proof"}}, {}},
                  flagPresenceRequirement{"--session-timeout-seconds", {{"--session-mode", "one-shot-question"}}, {}}));
  EXPECT_THAT(
      b.flagValueRequirements,
      ElementsAre(flagValueRequirement{"--session-mode", {{"--view", "workspace"}}, {"--serve"}, "browse"},
                  flagValueRequirement{
                      "--session-mode", {{"--view", "workspace"}}, {"--open", "--serve"}, "one-shot-question"}));

  const commandDescriptor& v = row("view");
  EXPECT_EQ(v.singleOccurrenceFlags, v.allowedFlags);
  EXPECT_THAT(v.flagValueRequirements,
              ElementsAre(flagValueRequirement{"--session-mode", {}, {"--open", "--serve"}, "one-shot-question"}));

  const commandDescriptor& a = row("adopt-plan");
  EXPECT_EQ(*a.choicesFor("--stack"), *row("stack-preset").choicesFor("--preset"));
  EXPECT_THAT(*a.choicesFor("--mode"), ElementsAre("audit-from-code", "code-baseline", "fresh"));

  EXPECT_THAT(row("conformance-profile").exactlyOneOfFlagGroups,
              ElementsAre(Strings{"--list", "--profile", "--verify"}));
  EXPECT_THAT(row("requirement-proof-resolver").exactlyOneOfFlagGroups,
              ElementsAre(Strings{"--empty-local-environment-policy", "--local-environment-class"}));
  EXPECT_THAT(row("pilot-admission").flagValueRequirements,
              ElementsAre(flagValueRequirement{"--pilot", {}, {"--contract-envelope"}, "all"}));
  EXPECT_THAT(row("adoption-contract-envelope").requiredFlags, ElementsAre("--mode"));
  EXPECT_TRUE(row("adoption-contract-envelope").singleOccurrenceFlags.empty());
  EXPECT_THAT(row("repository-inventory").singleOccurrenceFlags, ElementsAre("--repo-root"));
  EXPECT_TRUE(row("typescript-public-api-surfaces").singleOccurrenceFlags.empty());
  EXPECT_THAT(row("help").allowedFlags, ElementsAre("--help", "-h"));
}

// ---- Generated metadata ---------------------------------------------------

TEST(GeneratedMetadata, OneRecordPerRowWithItsInvariants) {
  const auto& table = generatedCommandContractMetadataByName();
  ASSERT_EQ(table.size(), commandDescriptors().size());
  std::set<std::string> digests;
  int inputs = 0, outputs = 0;
  auto wellFormed = [](const std::string& s) {
    return s.size() == 71 && s.rfind("sha256:", 0) == 0 &&
           s.find_first_not_of("0123456789abcdef", 7) == std::string::npos;
  };
  for (const auto& d : commandDescriptors()) {
    auto it = table.find(d.name);
    ASSERT_NE(it, table.end()) << d.name;
    const generatedCommandContractMetadata& m = it->second;
    EXPECT_EQ(generatedCommandContractMetadataFor(d.name), m);
    bool required = d.input == commandInputMode::required;
    EXPECT_EQ(!m.InputContractSHA256.empty(), required) << d.name;
    EXPECT_EQ(!m.InputSchemaSummary.empty(), required) << d.name;
    EXPECT_EQ(m.OutputContractSHA256.empty(), d.name == "help") << d.name;
    for (const std::string* s : {&m.InputContractSHA256, &m.OutputContractSHA256}) {
      if (s->empty()) continue;
      EXPECT_TRUE(wellFormed(*s)) << d.name << " " << *s;
      EXPECT_TRUE(digests.insert(*s).second) << "digest shared: " << d.name;
    }
    inputs += !m.InputContractSHA256.empty();
    outputs += !m.OutputContractSHA256.empty();
    for (const auto& [flag, values] : m.FlagChoices) {
      ASSERT_NE(d.choicesFor(flag), nullptr) << d.name << " " << flag;
      EXPECT_EQ(*d.choicesFor(flag), values) << d.name << " " << flag;
    }
    EXPECT_EQ(d.routeTokens, m.RouteTokens);
    EXPECT_EQ(d.inputSchemaSummary, m.InputSchemaSummary);
  }
  EXPECT_EQ(inputs, 77);
  EXPECT_EQ(outputs, 91);
  EXPECT_FALSE(generatedCommandContractMetadataFor("change plan"));
  EXPECT_FALSE(generatedCommandContractMetadataFor(""));
}

TEST(GeneratedMetadata, RoutesAreUnambiguous) {
  int multi = 0;
  const auto& rows = commandDescriptors();
  for (const auto& d : rows) {
    EXPECT_TRUE(commandroute::Valid(d.routeTokens)) << d.name;
    if (d.routeTokens.size() > 1) {
      ++multi;
    } else {
      EXPECT_EQ(d.routeTokens[0], d.name);
    }
    for (const auto& e : rows) {
      if (&d == &e) continue;
      EXPECT_FALSE(d.routeTokens == e.routeTokens || commandroute::Prefix(d.routeTokens, e.routeTokens))
          << d.name << " / " << e.name;
    }
  }
  EXPECT_EQ(multi, 10);
  EXPECT_THAT(row("change-workflow-plan").routeTokens, ElementsAre("change", "plan"));
  EXPECT_THAT(row("adopt-materialize-recover").routeTokens, ElementsAre("adopt", "materialize", "recover"));
}

TEST(GeneratedMetadata, SummariesKeepTheirStoredLines) {
  struct Case {
    std::string name;
    size_t lines;
    size_t at;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"change-workflow-plan", 2, 1,
       "root-shape-only definition tessal.change-workflow-plan.input.v1.root-shape; nested fields, types, and "
       "cardinalities are non-claims"},
      {"change-workflow-plan", 2, 0, "schemaVersion=1"},
      {"spec-overview-claims", 3, 1,
       "root-shape-only definition tessal.spec-overview-claims.input.v1.root-shape; nested fields, types, and "
       "cardinalities are non-claims"},
      {"requirement-source-view", 2, 1,
       "structural JSON Schema definition tessal.requirement-source.input.v2.json-schema; canonicalization and "
       "semantic validity remain native admission obligations"},
      {"requirement-coverage-view", 2, 0, "schemaVersion=3"},
      {"impact", 2, 0, "schemaVersion=2"},
      {"typescript-public-api-surfaces", 17, 13, "maxSourceFileBytes=8388608"},
      {"requirement-browser-server", 8, 5, "--session-timeout-seconds is 1..7200 and requires one-shot-question"},
      {"agent-route", 11, 10,
       "root-shape-only definition tessal.agent-route.input.v2.root-shape; nested fields, types, and cardinalities "
       "are non-claims"},
      {"adopt-materialize-plan", 3, 2,
       "root-shape-only definition tessal.adoption-materialization.plan-input.v2.root-shape; nested fields, types, "
       "cardinalities, and cross-record closure remain native-owner claims"},
  };
  for (const auto& c : cases) {
    const Strings& s = row(c.name).inputSchemaSummary;
    ASSERT_EQ(s.size(), c.lines) << c.name;
    EXPECT_EQ(s[c.at], c.line) << c.name;
  }
  EXPECT_TRUE(row("status").inputSchemaSummary.empty());
}

// ---- Constructor ----------------------------------------------------------

TEST(Constructor, DefaultsAndFormatRule) {
  commandDescriptor plain = command("impact", commandInputMode::required, {"--input", "--input-pointer"}, {"json"});
  EXPECT_EQ(plain.runner, commandRunner::generic_input);
  EXPECT_EQ(plain.scopeClass, commandScopeClass::explicit_caller_input);
  ASSERT_TRUE(plain.flagValueChoices);  // a copy of the generated map, empty here
  EXPECT_TRUE(plain.flagValueChoices->empty());

  commandDescriptor none = command("help", commandInputMode::none, {"--help", "-h"}, {"text"});
  EXPECT_EQ(none.scopeClass, commandScopeClass::built_in_package_catalog);

  commandDescriptor format = command("status", commandInputMode::none, {"--color", "--format", "--repo-root"}, {"json"},
                                     withSingleOccurrenceFlags("--repo-root", "--format", "--color"));
  EXPECT_THAT(format.singleOccurrenceFlags, ElementsAre("--color", "--format", "--repo-root"));

  commandDescriptor order = command("requirement-browser-server", commandInputMode::required, {"--input"}, {"json"},
                                    withSingleOccurrenceFlags("--session-timeout-seconds", "--session-mode"));
  EXPECT_THAT(order.singleOccurrenceFlags, ElementsAre("--session-timeout-seconds", "--session-mode"));

  commandDescriptor replaced =
      command("impact", commandInputMode::required, {"--input"}, {"json"}, withRequiredFlags("--a"),
              withRequiredFlags("--input"), withFlagChoices("--x", "b"), withFlagChoices("--x", "a"));
  EXPECT_THAT(replaced.requiredFlags, ElementsAre("--input"));
  EXPECT_THAT(*replaced.choicesFor("--x"), ElementsAre("a"));
}

TEST(Constructor, MergesGeneratedChoicesAndRefusesDisagreement) {
  commandDescriptor same = command("status", commandInputMode::none, {"--color", "--format"}, {"json"},
                                   withFlagChoices("--color", "auto", "never"));
  EXPECT_THAT(*same.choicesFor("--color"), ElementsAre("auto", "never"));
  EXPECT_THAT(*same.choicesFor("--format"), ElementsAre("json", "text"));

  struct Case {
    std::function<void()> build;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[] {
         command("status", commandInputMode::none, {"--color"}, {"json"}, withFlagChoices("--color", "never", "auto"));
       },
       "explicit and generated flag choices disagree: status --color"},
      {[] {
         command("status", commandInputMode::none, {"--format"}, {"json"}, withFlagChoices("--format", "text", "json"));
       },
       "explicit and generated flag choices disagree: status --format"},
      {[] { command("status", commandInputMode::none, {"--format"}, {"json"}, withFlagChoices("--format", "json")); },
       "explicit and generated flag choices disagree: status --format"},
      {[] { command("no-such-command", commandInputMode::none, {"--a"}, {"json"}); },
       "command descriptor is missing generated contract metadata: no-such-command"},
      {[] { command("change plan", commandInputMode::required, {"--input"}, {"json"}); },
       "command descriptor is missing generated contract metadata: change plan"},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(c.build), c.message);
}

// ---- Deep copies and the serialised contract fields -----------------------

TEST(Clone, LookupsAreIndependentCopies) {
  std::optional<commandDescriptor> copy = findCommandDescriptor("status");
  ASSERT_TRUE(copy);
  copy->allowedFlags.push_back("--zzz");
  (*copy->flagValueChoices)["--color"].push_back("always");
  copy->flagPresenceRequirements.front().RequiredFlagValues.front().Value = "json";
  std::optional<commandDescriptor> again = findCommandDescriptor("status");
  EXPECT_EQ(*again, row("status"));
  EXPECT_THAT(again->allowedFlags, ElementsAre("--color", "--format", "--repo-root"));
  EXPECT_FALSE(findCommandDescriptor("change plan"));
}

TEST(Clone, ContractFieldsKeepAbsentAndEmptyApart) {
  json::Object help = invocationContractFields(row("help"));
  EXPECT_TRUE(help["requiredFlags"].IsNull());
  EXPECT_TRUE(help["singleOccurrenceFlags"].IsNull());
  EXPECT_EQ(help["exactlyOneOfFlags"], json::Value(json::List{}));
  EXPECT_EQ(help["flagPresenceRequirements"], json::Value(json::List{}));
  EXPECT_EQ(help["flagChoices"], json::Value(json::Object{}));
  EXPECT_EQ(help["input"], json::Value("none"));
  EXPECT_EQ(help["scopeClass"], json::Value("built_in_package_catalog"));
  EXPECT_EQ(help["route"], json::Value(json::List{"help"}));
  EXPECT_EQ(help.size(), 15u);

  json::Object status = invocationContractFields(row("status"));
  json::Object colorRule;
  colorRule["flag"] = "--color";
  json::Object pair;
  pair["flag"] = "--format";
  pair["value"] = "text";
  colorRule["requiredFlagValues"] = json::List{json::Value(pair)};
  colorRule["requiredFlags"] = json::List{};  // present though empty
  EXPECT_EQ(status["flagPresenceRequirements"], json::Value(json::List{json::Value(colorRule)}));
  EXPECT_EQ(status["requiredFlags"], json::Value(json::List{"--repo-root"}));

  json::Object agentRoute = invocationContractFields(row("agent-route"));
  const json::Value& rule = agentRoute["flagPresenceRequirements"].AsList().at(0);
  EXPECT_EQ(rule.Find("requiredFlagValues"), nullptr);  // left out when empty
  EXPECT_EQ(*rule.Find("requiredFlags"), json::Value(json::List{"--agent-envelope"}));

  commandDescriptor bare;
  bare.name = "x";
  EXPECT_TRUE(invocationContractFields(bare)["flagChoices"].IsNull());
}

// ---- Row checks -----------------------------------------------------------

commandDescriptor validRow(std::string name = "demo") {
  commandDescriptor d;
  d.name = std::move(name);
  d.routeTokens = {d.name};
  d.allowedFlags = {"--color", "--format", "--input", "--list", "--profile", "--verify"};
  d.outputModes = {"json"};
  d.flagValueChoices = flagChoiceMap{};
  return d;
}

TEST(RowChecks, EachBrokenRuleStopsWithItsMessage) {
  struct Case {
    std::string label;
    std::function<void(commandDescriptor&)> breakRow;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty id", [](auto& d) { d.name.clear(); }, "command descriptor name is empty"},
      {"no route", [](auto& d) { d.routeTokens.clear(); }, "invalid command descriptor route: demo"},
      {"upper-case route", [](auto& d) { d.routeTokens = {"Demo"}; }, "invalid command descriptor route: demo"},
      {"five tokens",
       [](auto& d) {
         d.routeTokens = {"a", "b", "c", "d", "e"};
       },
       "invalid command descriptor route: demo"},
      {"unknown runner", [](auto& d) { d.runner = static_cast<commandRunner>(28); },
       "unknown runner for command descriptor: demo"},
      {"unknown scope", [](auto& d) { d.scopeClass = static_cast<commandScopeClass>(4); },
       "unknown scope class for command descriptor: demo"},
      {"no flags", [](auto& d) { d.allowedFlags.clear(); }, "incomplete command descriptor: demo"},
      {"no output", [](auto& d) { d.outputModes.clear(); }, "incomplete command descriptor: demo"},
      {"unsorted allowed",
       [](auto& d) {
         d.allowedFlags = {"--input", "--format"};
       },
       "command descriptor lists must be sorted and unique: demo"},
      {"duplicate allowed",
       [](auto& d) {
         d.allowedFlags = {"--input", "--input"};
       },
       "command descriptor lists must be sorted and unique: demo"},
      {"empty flag",
       [](auto& d) {
         d.allowedFlags = {"", "--input"};
       },
       "command descriptor lists must be sorted and unique: demo"},
      {"unsorted outputs",
       [](auto& d) {
         d.outputModes = {"text", "json"};
       },
       "command descriptor lists must be sorted and unique: demo"},
      {"two presence rules on one flag",
       [](auto& d) {
         d.flagPresenceRequirements = {{"--color", {}, {"--format"}}, {"--color", {}, {"--input"}}};
       },
       "command descriptor lists must be sorted and unique: demo"},
      {"value rules out of order",
       [](auto& d) {
         d.flagValueRequirements = {{"--format", {}, {"--profile"}, "markdown"}, {"--format", {}, {"--list"}, "json"}};
       },
       "command descriptor lists must be sorted and unique: demo"},
      {"required not allowed",
       [](auto& d) {
         d.requiredFlags = {"--input", "--repo-root"};
       },
       "required flag is not allowed: demo --repo-root"},
      {"group of one", [](auto& d) { d.exactlyOneOfFlagGroups = {{"--list"}}; },
       "exactly-one flag group must be sorted, unique, and contain at least two flags: demo"},
      {"group unsorted",
       [](auto& d) {
         d.exactlyOneOfFlagGroups = {{"--verify", "--list"}};
       },
       "exactly-one flag group must be sorted, unique, and contain at least two flags: demo"},
      {"group flag not allowed",
       [](auto& d) {
         d.exactlyOneOfFlagGroups = {{"--list", "--scope"}};
       },
       "exactly-one flag is not allowed: demo --scope"},
      {"groups checked one by one",
       [](auto& d) {
         d.exactlyOneOfFlagGroups = {{"--list", "--scope"}, {"--verify"}};
       },
       "exactly-one flag is not allowed: demo --scope"},
      {"at-most group of one", [](auto& d) { d.atMostOneOfFlagGroups = {{"--list"}}; },
       "at-most-one flag group must be sorted, unique, and contain at least two flags: demo"},
      {"at-most flag not allowed",
       [](auto& d) {
         d.atMostOneOfFlagGroups = {{"--list", "--zz"}};
       },
       "at-most-one flag is not allowed: demo --zz"},
      {"presence on unknown flag",
       [](auto& d) {
         d.flagPresenceRequirements = {{"--open", {}, {}}};
       },
       "invalid flag presence requirement: demo"},
      {"presence pairs unsorted",
       [](auto& d) {
         d.flagPresenceRequirements = {{"--list", {{"--format", "text"}, {"--color", "never"}}, {}}};
       },
       "invalid flag presence requirement: demo"},
      {"presence pair with empty value",
       [](auto& d) {
         d.flagPresenceRequirements = {{"--list", {{"--format", ""}}, {}}};
       },
       "invalid flag presence requirement: demo"},
      {"presence needs unknown flag",
       [](auto& d) {
         d.flagPresenceRequirements = {{"--list", {}, {"--serve"}}};
       },
       "presence-required flag is not allowed: demo --serve"},
      {"presence needs unknown valued flag",
       [](auto& d) {
         d.flagPresenceRequirements = {{"--list", {{"--view", "proof"}}, {"--format"}}};
       },
       "presence-required flag is not allowed: demo --view"},
      {"value rule on unknown flag",
       [](auto& d) {
         d.flagValueRequirements = {{"--pilot", {}, {"--list"}, "all"}};
       },
       "invalid flag value requirement: demo"},
      {"value rule needs unknown flag",
       [](auto& d) {
         d.flagValueRequirements = {{"--format", {}, {"--open"}, "json"}};
       },
       "value-required flag is not allowed: demo --open"},
      {"value rule needs unknown valued flag",
       [](auto& d) {
         d.flagValueRequirements = {{"--format", {{"--view", "a"}}, {}, "json"}};
       },
       "value-required flag is not allowed: demo --view"},
      {"choices unsorted",
       [](auto& d) {
         (*d.flagValueChoices)["--format"] = {"text", "json"};
       },
       "invalid generated flag choices: demo --format"},
      {"choices on unknown flag", [](auto& d) { (*d.flagValueChoices)["--tool"] = {"claude"}; },
       "invalid generated flag choices: demo --tool"},
      {"once-only flag not allowed",
       [](auto& d) {
         d.singleOccurrenceFlags = {"--input", "--port"};
       },
       "single-occurrence flag is not allowed: demo --port"},
  };
  for (const auto& c : cases) {
    commandDescriptor d = validRow();
    c.breakRow(d);
    std::vector<commandDescriptor> rows{validRow("first"), d};
    EXPECT_EQ(messageOf([&] { buildCommandDescriptorIndex(rows); }), c.message) << c.label;
  }
}

TEST(RowChecks, AcceptsWhatTheRulesAllow) {
  commandDescriptor d = validRow();
  d.exactlyOneOfFlagGroups = {{"--list", "--profile", "--verify"}};
  d.flagPresenceRequirements = {{"--color", {{"--format", "text"}, {"--format", "zz"}}, {}}};
  d.flagValueRequirements = {{"--format", {}, {"--profile"}, "json"}, {"--format", {}, {"--profile"}, "markdown"}};
  (*d.flagValueChoices)["--format"] = {"json", "text"};
  (*d.flagValueChoices)["--list"] = {};  // an empty list passes the choice check
  std::vector<commandDescriptor> rows{d};
  commandDescriptorIndex index = buildCommandDescriptorIndex(rows);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(*index.at("demo"), d);

  std::vector<commandDescriptor> twice{validRow("a"), validRow("b"), validRow("a")};
  EXPECT_EQ(messageOf([&] { buildCommandDescriptorIndex(twice); }), "duplicate command descriptor: a");
}

TEST(RowChecks, TableBuildDerivesSortedEnvelopeLists) {
  commandDescriptor z = validRow("zeta");
  z.agentEnvelope = true;
  commandDescriptor a = validRow("alpha");
  a.agentEnvelope = true;
  a.contractEnvelope = true;
  commandTable t = buildCommandTable({z, validRow("mid"), a});
  EXPECT_THAT(t.agentEnvelopeCommands, ElementsAre("alpha", "zeta"));
  EXPECT_THAT(t.contractEnvelopeCommands, ElementsAre("alpha"));
  EXPECT_EQ(t.descriptors.front().name, "zeta");  // table order is kept
}

TEST(RowChecks, SortedPredicates) {
  EXPECT_TRUE(isSortedUnique({}));
  EXPECT_TRUE(isSortedUnique({"a", "b"}));
  EXPECT_FALSE(isSortedUnique({"b", "a"}));
  EXPECT_FALSE(isSortedUnique({""}));
  // Keys joined with NUL: "--a" "x" sorts before "--a-b" "a".
  EXPECT_TRUE(isSortedUniqueFlagValueRequirements({{"--a", {}, {}, "x"}, {"--a-b", {}, {}, "a"}}));
  EXPECT_FALSE(isSortedUniqueFlagValueRequirements({{"--a", {}, {}, "x"}, {"--a", {}, {}, "x"}}));
  EXPECT_TRUE(isSortedUniqueRequiredFlagValues({{"--a", "y"}, {"--b", "a"}}));
  EXPECT_FALSE(isSortedUniqueRequiredFlagValues({{"--a", "y"}, {"--a", "x"}}));
  EXPECT_THAT(sortedUniqueStrings({"b", "a", "b"}), ElementsAre("a", "b"));
}

}  // namespace
}  // namespace corvane::app
