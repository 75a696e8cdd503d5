// The admitted pieces of a bundle that the linkage checks read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"
#include "internal/command/receiptproduceradmission/receiptproduceradmission.h"
#include "internal/command/witnessschedulerplan/witnessschedulerplan.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::specproofbundleadmission {

// One attached child report, admitted and re-validated with its owner.
struct childReport {
  std::vector<std::string> EnvironmentClasses;
  int ExitCode = 0;
  json::List Failures;
  json::List NonClaims;
  std::vector<receiptproduceradmission::ReceiptProjection> ProducerReceipts;
  std::vector<proofreceiptadmission::ReceiptProjection> Receipts;
  json::List Producers;
  std::vector<std::string> ReceiptKinds;
  json::Value Report;
  json::List ReceiptObjects;
  std::string State;
};

struct admittedBundle {
  std::string BundleID;
  std::vector<std::string> MergeRequiredReceiptIDs;  // sorted
  std::vector<std::string> NonClaims;                // sorted, no repeats
  report::RecordState BindingState = report::RecordState::failed;
  json::Value BindingGraph;
  report::RecordState SchedulerState = report::RecordState::failed;
  int SchedulerExitCode = 0;
  witnessschedulerplan::Projection Scheduler;
  std::optional<childReport> ProducerAdmission;
  std::optional<childReport> ReceiptAdmission;
};

// Admits the bundle and re-runs every owner; throws the first error.
admittedBundle admitBundle(const json::Value& raw);

// Returns the linkage failures of the admitted pieces (unsorted, repeats kept).
std::vector<std::string> linkageFailures(const admittedBundle& bundle);

// Returns the number of distinct command ids over every scenario of the graph.
int64_t graphCommandCount(const json::Value& graph);

}  // namespace corvane::specproofbundleadmission
