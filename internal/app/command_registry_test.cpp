/*
 * Pins the agreement between the descriptor rows and the map of generic builders, then the
 * adapters that turn an entry point's result into a report::Output. The registry tests compare
 * names in both directions, dispatch by command name, and give damaged copies of the map to the
 * consistency check. The adapter tests pass small lambdas through the wrappers and look at value,
 * exit code and the checked flag. Errors are compared by their full text through one shared
 * helper, so rewording a message breaks these tests.
 */
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/command_descriptors.h"
#include "internal/app/command_registry.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/report/report.h"

namespace corvane::app {
namespace {

// Turns a throw or a normal return into a string, so both outcomes can go through EXPECT_EQ. Only
// errors::Error is caught; another exception type escapes and fails the calling test.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "<no error>";
}

report::Output echo(const json::Value& input) { return {input, 0}; }

TEST(Registry, BuiltInEntriesAreExactlyTheGenericRows) {
  std::set<std::string> generic;
  for (const auto& d : commandDescriptors()) {
    if (d.runner == commandRunner::generic_input) generic.insert(d.name);
  }
  std::set<std::string> registered;
  for (const auto& [name, builder] : genericCommandBuilders()) {
    registered.insert(std::string(name));
    EXPECT_TRUE(builder) << name;
  }
  // Two empty sets are equal, so without this line the comparison below could pass with nothing
  // registered.
  EXPECT_FALSE(registered.empty());
  EXPECT_EQ(registered, generic);
}

TEST(Registry, BuildOutputDispatchesByCommandId) {
  report::Output self = buildOutput("self-check", json::Value(json::List{}));
  EXPECT_EQ(self.exitCode, 0);
  // ASSERT rather than EXPECT: Find is dereferenced next, so the test must stop here when the
  // value is not an object.
  ASSERT_TRUE(self.value.IsObject());
  EXPECT_EQ(*self.value.Find("reportId"), json::Value(std::string(report::kSelfCheckID)));

  struct Case {
    std::string name;
    std::string message;
  };
  // "status" has a descriptor row, but its runner is project_status, so a row alone is not enough
  // for buildOutput. The empty name leaves nothing after the colon and space.
  const std::vector<Case> cases = {
      {"status", "unsupported generic command: status"},
      {"change plan", "unsupported generic command: change plan"},
      {"", "unsupported generic command: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messageOf([&] { buildOutput(c.name, json::Value()); }), c.message) << c.name;
  }
}

TEST(Registry, BuiltPackagesReplaceTheirPlaceholders) {
  // A null document is refused by each package's own admission, never by a placeholder.
  for (const char* name : {"adoption-checklist", "capability-map-admission", "evidence-graph", "impact", "proof-slice",
                           "requirement-bindings", "scaffold-profile-plan", "witness-plan"}) {
    std::string message = messageOf([&] { buildOutput(name, json::Value()); });
    EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("not built yet"))) << name;
    // A builder that accepted null would yield "<no error>", which also lacks the placeholder text
    // and would satisfy the check above on its own.
    EXPECT_NE(message, "<no error>") << name;
  }
}

TEST(Registry, CheckStopsOnEveryMismatch) {
  const commandTable& table = builtInCommandTable();
  struct Case {
    std::string label;
    std::function<void(genericCommandBuilderMap&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"generic row without builder", [](auto& m) { m.erase("adoption-checklist"); },
       "generic command has no builder: adoption-checklist"},
      {"builder for another runner kind", [](auto& m) { m["adopt-plan"] = echo; },
       "non-generic command has an unreachable generic builder: adopt-plan"},
      {"builder without a row", [](auto& m) { m["no-such-command"] = echo; },
       "generic builder has no generic command descriptor: no-such-command"},
      {"nil builder", [](auto& m) { m["witness-plan"] = nullptr; }, "generic command has a nil builder: witness-plan"},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps one case's damage out of the next, so each message has a single
    // cause.
    genericCommandBuilderMap m = builtInGenericCommandBuilders();
    c.change(m);
    EXPECT_EQ(messageOf([&] { mustGenericCommandBuilders(m, table.descriptors, table.byName); }), c.message) << c.label;
  }
  // An index entry of another runner kind that the rows do not list still fails.
  commandDescriptor planning = *table.byName.at("impact");
  planning.runner = commandRunner::planning;
  commandDescriptorIndex index = table.byName;
  // The index holds a pointer to the local descriptor, so planning must outlive the check below.
  index["impact"] = &planning;
  genericCommandBuilderMap m = builtInGenericCommandBuilders();
  // With no rows, the index alone decides. The other builders still find generic entries there, so
  // impact is the one reported.
  std::vector<commandDescriptor> rows;
  EXPECT_EQ(messageOf([&] { mustGenericCommandBuilders(m, rows, index); }),
            "generic builder has no generic command descriptor: impact");
}

// Same shape as a std::pair of record and code but with other member names; reportOutput is given
// both below, so it cannot rely on those names.
struct recordAndCode {
  report::Record record;
  int exitCode;
};

TEST(Adapters, PassTheEntryPointsExitCode) {
  report::Record failed;
  failed.SchemaVersion = 1;
  failed.State = report::RecordState::failed;
  genericCommandBuilder rep = reportOutput([&](const json::Value&) { return recordAndCode{failed, 1}; });
  report::Output r = rep(json::Value());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.value, failed.JSONValue());

  // A passed record keeps whatever code its entry point chose.
  report::Record passed;
  passed.State = report::RecordState::passed;
  EXPECT_EQ(reportOutput([&](const json::Value&) { return std::pair{passed, 3}; })(json::Value()).exitCode, 3);

  json::Object plan;
  plan["planState"] = "blocked";
  report::Output w = outputWithExit([&](const json::Value&) { return std::pair{plan, 1}; })(json::Value());
  EXPECT_EQ(w.exitCode, 1);
  EXPECT_EQ(w.value, json::Value(plan));

  // The value says "failed" and the exit code is still 0: this adapter does not read the state.
  json::Object problems;
  problems["state"] = "failed";
  report::Output z = zeroExitOutput([&](const json::Value&) { return problems; })(json::Value());
  EXPECT_EQ(z.exitCode, 0);
  EXPECT_EQ(z.value, json::Value(problems));
  EXPECT_EQ(zeroExitOutput([](const json::Value& in) { return in; })(json::Value("x")).value, json::Value("x"));
  // The checked flag separates the two zero-exit adapters: false here, true after
  // sizedZeroExitOutput.
  EXPECT_FALSE(z.checked);
  report::Output sized = sizedZeroExitOutput([](const json::Value& in) { return in; })(json::Value("x"));
  EXPECT_EQ(sized.value, json::Value("x"));
  EXPECT_EQ(sized.exitCode, 0);
  EXPECT_TRUE(sized.checked);
}

TEST(Adapters, LetTheEntryPointsErrorThrough) {
  // The return types are spelled out because a body that only throws would deduce void, leaving
  // the adapter no result type to work with.
  auto failing = [](const json::Value&) -> recordAndCode { throw errors::Error("input must be an object"); };
  EXPECT_EQ(messageOf([&] { reportOutput(failing)(json::Value()); }), "input must be an object");
  auto failingPair = [](const json::Value&) -> std::pair<json::Object, int> { throw errors::Error("bad plan"); };
  EXPECT_EQ(messageOf([&] { outputWithExit(failingPair)(json::Value()); }), "bad plan");
  auto failingValue = [](const json::Value&) -> json::Value { throw errors::Error("bad diff"); };
  EXPECT_EQ(messageOf([&] { zeroExitOutput(failingValue)(json::Value()); }), "bad diff");
}

}  // namespace
}  // namespace corvane::app
