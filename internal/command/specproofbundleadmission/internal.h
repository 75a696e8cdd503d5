// The admitted pieces of a bundle that the linkage checks read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"
#include "internal/command/receiptproduceradmission/receiptproduceradmission.h"
#include "internal/command/witnessschedulerplan/witnessschedulerplan.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::specproofbundleadmission {

// One attached child report, admitted and re-validated with its owner. What
// the owner was given to compare is not kept: only its projections and the
// number of receipts.
struct childReport {
  std::vector<std::string> EnvironmentClasses;
  int ExitCode = 0;
  std::vector<receiptproduceradmission::ReceiptProjection> ProducerReceipts;
  std::vector<proofreceiptadmission::ReceiptProjection> Receipts;
  std::vector<std::string> ReceiptKinds;
  size_t ReceiptCount = 0;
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

// Admits the bundle and re-runs every owner; throws the first error. The
// requirement bindings are moved out of `raw` and released once admitted.
admittedBundle admitBundle(json::Value& raw);

// The failure texts of a bundle: texts held whole, and runs of texts that
// differ in one item of a sorted list (an environment, a command, a selector),
// each formed only where it is compared or given out, as one scenario or
// receipt may name millions of items. Views the texts it is given, which must
// outlive it.
class failureSet {
 public:
  // The fixed pieces before and after the item of each text of a run.
  using head = std::vector<std::string_view>;

  void add(std::string text) { texts_.push_back(std::move(text)); }
  // Returns the id of a list of items for runs, given ascending.
  size_t addList(std::vector<std::string_view> items);
  const std::vector<std::string_view>& list(size_t id) const { return lists_[id]; }
  // Adds the texts `pieces`, items[i], `tail` for each i of `picked`
  // (ascending) of the list `list`.
  void addRun(head pieces, std::string_view tail, size_t list, std::vector<uint32_t> picked);
  // The same over texts given ascending and viewed where they lie, so that a
  // sorted admitted list is not copied into views first.
  void addRun(head pieces, std::string_view tail, const std::vector<std::string>& items, std::vector<uint32_t> picked);
  // Sorts the texts held whole; call once before forEach.
  void finish();
  // Calls `emit` with each distinct text in bytewise order.
  void forEach(const std::function<void(std::string_view)>& emit) const;
  // Returns the number of distinct texts.
  size_t count() const;

 private:
  // A run's items are either a list of views held here or texts held by the
  // caller: exactly one of the two is set.
  struct run {
    head pieces;
    std::string_view tail;
    const std::vector<std::string_view>* views;
    const std::vector<std::string>* texts;
    std::vector<uint32_t> picked;
    std::string_view item(uint32_t index) const { return views ? (*views)[index] : (*texts)[index]; }
  };
  void addRunOver(run r);
  std::vector<std::string> texts_;
  std::deque<std::vector<std::string_view>> lists_;  // a deque: list(id) stays valid as lists are added
  std::vector<run> runs_;
};

// The linkage of the admitted pieces: its failures and the number of distinct
// command ids over every scenario of the graph.
struct linkage {
  failureSet Failures;
  int64_t BindingCommandCount = 0;
};

// Returns the linkage of the admitted pieces. Views the bundle.
linkage link(const admittedBundle& bundle);

// Returns the linkage failures of the admitted pieces, sorted, each once.
std::vector<std::string> linkageFailures(const admittedBundle& bundle);

// Returns the number of distinct command ids over every scenario of the graph.
int64_t graphCommandCount(const json::Value& graph);

}  // namespace corvane::specproofbundleadmission
