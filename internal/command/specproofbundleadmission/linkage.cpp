// The linkage of the admitted pieces (binding commands against scheduler
// commands, environments scenario by scenario, receipts against the plan, the
// bindings and the producer admission) and the bundle's report.

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/specproofbundleadmission/internal.h"
#include "internal/command/specproofbundleadmission/specproofbundleadmission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::specproofbundleadmission {
namespace {

constexpr std::array<std::string_view, 6> kBoundaryNonClaims = {
    "Spec proof bundle admission does not approve merge, release, rollout, or production readiness.",
    "Spec proof bundle admission does not authenticate receipt producers.",
    "Spec proof bundle admission does not compute receipt freshness.",
    "Spec proof bundle admission does not execute native witnesses.",
    "Spec proof bundle admission does not read repository files or generated views.",
    "Spec proof bundle admission validates linkage only over caller-provided inputs and reports.",
};

// The string items of a list, sorted bytewise; anything but a list gives none.
std::vector<std::string> stringArrayFromAny(const json::Value& raw) {
  std::vector<std::string> out;
  if (!raw.IsList()) return out;
  for (const json::Value& item : raw.AsList()) {
    if (item.IsString()) out.push_back(item.AsString());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A graph id: its trimmed text, or the empty id when it is not non-empty text.
std::string idOf(const json::Value& raw) {
  if (!raw.IsString()) return "";
  return std::string(admit::TrimWhiteSpace(raw.AsString()));
}

int64_t intValue(const json::Value& raw) {
  if (raw.IsInteger()) return raw.AsInteger();
  if (raw.IsNumber()) {
    const std::string text(raw.AsNumber());
    try {
      size_t used = 0;
      const long long n = std::stoll(text, &used, 10);
      return used == text.size() ? n : 0;
    } catch (const std::logic_error&) {  // not a number, or out of range
      return 0;
    }
  }
  return 0;
}

template <typename F>
void forEachScenario(const json::Value& graph, F visit) {
  if (!graph.IsObject()) return;
  const json::Value& requirements = admit::Member(graph.AsObject(), "requirements");
  if (!requirements.IsList()) return;
  for (const json::Value& requirement : requirements.AsList()) {
    if (!requirement.IsObject()) continue;
    visit(requirement.AsObject(), nullptr);
    const json::Value& scenarios = admit::Member(requirement.AsObject(), "scenarios");
    if (!scenarios.IsList()) continue;
    for (const json::Value& scenario : scenarios.AsList()) {
      if (scenario.IsObject()) visit(requirement.AsObject(), &scenario.AsObject());
    }
  }
}

bool contains(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

int64_t graphCommandCount(const json::Value& graph) {
  std::set<std::string> ids;
  forEachScenario(graph, [&](const json::Object&, const json::Object* scenario) {
    if (scenario == nullptr) return;
    for (std::string& id : stringArrayFromAny(admit::Member(*scenario, "commandIds"))) ids.insert(std::move(id));
  });
  return static_cast<int64_t>(ids.size());
}

std::vector<std::string> linkageFailures(const admittedBundle& b) {
  std::vector<std::string> failures;
  std::map<std::string, const std::vector<std::string>*, std::less<>> scheduler;
  for (const auto& command : b.Scheduler.Commands) scheduler[command.ID] = &command.EnvironmentClasses;

  std::set<std::string, std::less<>> bindingCommands;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> targets;
  std::string requirementID;
  forEachScenario(b.BindingGraph, [&](const json::Object& requirement, const json::Object* scenario) {
    if (scenario == nullptr) {
      requirementID = idOf(admit::Member(requirement, "requirementId"));
      targets[requirementID].clear();
      return;
    }
    const std::string scenarioID = idOf(admit::Member(*scenario, "scenarioId"));
    targets.try_emplace(scenarioID);
    const std::vector<std::string> environments = stringArrayFromAny(admit::Member(*scenario, "environmentClasses"));
    std::set<std::string> covered;
    for (const std::string& command : stringArrayFromAny(admit::Member(*scenario, "commandIds"))) {
      bindingCommands.insert(command);
      targets[requirementID].insert(command);
      targets[scenarioID].insert(command);
      auto found = scheduler.find(command);
      if (found == scheduler.end()) {
        failures.push_back("binding command lacks witness-plan command: " + command);
        continue;
      }
      for (const std::string& environment : *found->second) {
        covered.insert(environment);
        if (!contains(environments, environment)) {
          failures.push_back(errors::Format("binding scenario %s omits witness-plan command %s environment %s",
                                            {scenarioID, command, environment}));
        }
      }
    }
    for (const std::string& environment : environments) {
      if (covered.count(environment) == 0) {
        failures.push_back(
            errors::Format("binding scenario %s declares environment %s not present on any witness-plan command",
                           {scenarioID, environment}));
      }
    }
  });
  for (const auto& [id, environments] : scheduler) {
    if (bindingCommands.count(id) == 0)
      failures.push_back("witness-plan command is not referenced by requirement bindings: " + id);
  }

  if (!b.ReceiptAdmission) {
    if (!b.MergeRequiredReceiptIDs.empty())
      failures.push_back("mergeRequiredReceiptIds require an attached receiptAdmission report");
    return failures;
  }
  const auto& receipts = b.ReceiptAdmission->Receipts;
  std::map<std::string_view, const proofreceiptadmission::ReceiptProjection*> byID;
  for (const auto& r : receipts) byID.emplace(r.ReceiptID, &r);
  for (const std::string& id : b.MergeRequiredReceiptIDs) {
    auto found = byID.find(id);
    if (found == byID.end()) {
      failures.push_back("merge-required receipt is missing from receiptAdmission: " + id);
      continue;
    }
    if (found->second->Status != "passed") failures.push_back("merge-required receipt must pass: " + id);
    if (found->second->ProducerAdmissionClass != "merge_satisfying") {
      failures.push_back("merge-required receipt must use merge_satisfying producer admission: " + id);
    }
  }
  for (const auto& r : receipts) {
    const std::string& id = r.ReceiptID;
    if (r.ProofPlanID != b.Scheduler.SchedulerPlanID) {
      failures.push_back("receipt " + id + " proofPlanId does not match witness scheduler plan");
    }
    if (bindingCommands.count(r.ReceiptKind) == 0) {
      failures.push_back("receipt " + id + " receiptKind must match a requirement binding command id");
    }
    auto command = scheduler.find(r.ReceiptKind);
    if (command != scheduler.end() && !contains(*command->second, r.EnvironmentClass)) {
      failures.push_back("receipt " + id + " environmentClass must match its witness-plan command");
    }
    for (const std::string& selector : r.WitnessSelectors) {
      auto target = targets.find(selector);
      if (target == targets.end()) {
        failures.push_back("receipt " + id + " witness selector is not a requirement or scenario id: " + selector);
      } else if (target->second.count(r.ReceiptKind) == 0) {
        failures.push_back(errors::Format("receipt %s receiptKind %s does not cover witness selector %s",
                                          {id, r.ReceiptKind, selector}));
      }
    }
  }
  const bool anyMergeSatisfying = std::any_of(
      receipts.begin(), receipts.end(), [](const auto& r) { return r.ProducerAdmissionClass == "merge_satisfying"; });
  if (!b.ProducerAdmission) {
    if (anyMergeSatisfying)
      failures.push_back("merge_satisfying receipts require an attached receiptProducerAdmission report");
    return failures;
  }
  std::map<std::string_view, const receiptproduceradmission::ReceiptProjection*> producerRows;
  for (const auto& p : b.ProducerAdmission->ProducerReceipts) producerRows.emplace(p.ReceiptID, &p);
  for (const auto& r : receipts) {
    if (r.ProducerAdmissionClass != "merge_satisfying") continue;
    auto found = producerRows.find(r.ReceiptID);
    if (found == producerRows.end()) {
      failures.push_back("merge_satisfying receipt lacks producer admission row: " + r.ReceiptID);
      continue;
    }
    const receiptproduceradmission::ReceiptProjection& p = *found->second;
    const std::array<std::pair<std::string_view, bool>, 4> differences = {{
        {"producerId", p.ProducerID != r.ProducerID},
        {"receiptKind", p.ReceiptKind != r.ReceiptKind},
        {"environmentClass", p.EnvironmentClass != r.EnvironmentClass},
        {"status", p.Status != r.Status},
    }};
    for (const auto& [field, differs] : differences) {
      if (differs) {
        failures.push_back(errors::Format("merge_satisfying receipt %s does not match producer admission row: %s",
                                          {field, r.ReceiptID}));
      }
    }
    if (!p.SatisfiesMergeObligation) {
      failures.push_back("merge_satisfying receipt producer admission row is not merge-obligation satisfying: " +
                         r.ReceiptID);
    }
  }
  return failures;
}

std::pair<report::Record, int> Build(json::Value input) {
  admittedBundle b = admitBundle(input);
  // The bundle holds its own copies of what it read: the document is let go
  // before the report is built.
  input = json::Value();
  std::vector<std::string> failures;
  if (b.BindingState != report::RecordState::passed)
    failures.push_back("requirement bindings report must pass before bundle admission");
  if (b.SchedulerState != report::RecordState::passed || b.SchedulerExitCode != 0) {
    failures.push_back("witness scheduler plan report must pass before bundle admission");
  }
  if (b.ProducerAdmission && b.ProducerAdmission->State != "passed") {
    failures.push_back("receipt producer admission report must pass before bundle admission");
  }
  if (b.ReceiptAdmission && b.ReceiptAdmission->State != "passed") {
    failures.push_back("receipt admission report must pass before bundle admission");
  }
  std::vector<std::string> linkage = linkageFailures(b);
  failures.insert(failures.end(), linkage.begin(), linkage.end());
  std::sort(failures.begin(), failures.end());
  failures.erase(std::unique(failures.begin(), failures.end()), failures.end());

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = ReportKind;
  r.ReportID = b.BundleID;
  r.State = report::PassedOrFailed(failures.empty());
  const json::Object* graph = b.BindingGraph.IsObject() ? &b.BindingGraph.AsObject() : nullptr;
  auto graphCount = [&](std::string_view key) { return graph ? intValue(admit::Member(*graph, key)) : int64_t{0}; };
  r.Summary = json::Object{
      {"bindingCommandCount", json::Value(graphCommandCount(b.BindingGraph))},
      {"bindingCount", json::Value(graphCount("bindingCount"))},
      {"failureCount", json::Value(static_cast<int64_t>(failures.size()))},
      {"mergeRequiredReceiptCount", json::Value(static_cast<int64_t>(b.MergeRequiredReceiptIDs.size()))},
      {"receiptCount",
       json::Value(static_cast<int64_t>(b.ReceiptAdmission ? b.ReceiptAdmission->ReceiptObjects.size() : 0))},
      {"receiptProducerAttached", json::Value(b.ProducerAdmission.has_value())},
      {"requirementCount", json::Value(graphCount("requirementCount"))},
      {"witnessCommandCount", json::Value(static_cast<int64_t>(b.Scheduler.Commands.size()))},
  };
  json::Object states{
      {"requirementBindingState", json::Value(report::StateText(b.BindingState))},
      {"witnessSchedulerState", json::Value(report::StateText(b.SchedulerState))},
      {"receiptAdmissionState", json::Value(b.ReceiptAdmission ? b.ReceiptAdmission->State : "not_attached")},
      {"receiptProducerAdmissionState", json::Value(b.ProducerAdmission ? b.ProducerAdmission->State : "not_attached")},
  };
  r.Diagnostics.push_back({"bundleReports", json::Value(std::move(states))});
  r.Diagnostics.push_back({"failures", admit::StringSliceToAny(failures)});
  r.RuleResults = report::NumberedRuleResults(ReportKind,
                                              {"tessal.spec-proof-bundle-admission.accepted",
                                               "passed",
                                               "spec proof bundle is internally linked and child reports are admitted",
                                               {}},
                                              failures);
  // The caller's non-claims were admitted sorted; they join the boundary's in
  // one pass and are let go.
  r.NonClaims = report::SortedNonClaims(kBoundaryNonClaims, b.NonClaims);
  b.NonClaims = std::vector<std::string>();
  const int exitCode = failures.empty() ? 0 : 1;
  return {std::move(r), exitCode};
}

}  // namespace corvane::specproofbundleadmission
