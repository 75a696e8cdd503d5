// The linkage of the admitted pieces (binding commands against scheduler
// commands, environments scenario by scenario, receipts against the plan, the
// bindings and the producer admission) and the bundle's report.

#include <algorithm>
#include <array>
#include <map>
#include <queue>
#include <set>
#include <span>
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

// Decides whether the admitted pieces of a bundle fit together and writes the verdict as a report.
// Build and Write both go through judge, which admits the input, lets link collect the mismatches
// in a failureSet, adds a failure for each piece that did not pass, then sorts and counts.
// recordOf makes the report around those failures; Build fills them in as held texts, while Write
// has them formed as they are written. The failure texts are mostly views into the bundle, so the
// bundle must stay in place and unchanged until the last one is given out.
constexpr std::array<std::string_view, 6> kBoundaryNonClaims = {
    "Spec proof bundle admission does not approve merge, release, rollout, or production readiness.",
    "Spec proof bundle admission does not authenticate receipt producers.",
    "Spec proof bundle admission does not compute receipt freshness.",
    "Spec proof bundle admission does not execute native witnesses.",
    "Spec proof bundle admission does not read repository files or generated views.",
    "Spec proof bundle admission validates linkage only over caller-provided inputs and reports.",
};

// Names both the diagnostic that recordOf leaves null and the one Write asks the record writer to
// fill, so the two must stay the same.
constexpr std::string_view kFailuresKey = "failures";

const report::RuleResult kAccepted{"tessal.spec-proof-bundle-admission.accepted",
                                   "passed",
                                   "spec proof bundle is internally linked and child reports are admitted",
                                   {}};

// The string items of a list as views, sorted bytewise; anything but a list
// gives none. The graph's own lists come sorted and are only checked.
std::vector<std::string_view> stringViewsFromAny(const json::Value& raw) {
  std::vector<std::string_view> out;
  if (!raw.IsList()) return out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    // Items that are not strings are skipped without an error, so an index into the result need
    // not be an index into the JSON list.
    if (item.IsString()) out.push_back(item.AsString());
  }
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string_view> sortedViews(const std::vector<std::string>& texts) {
  std::vector<std::string_view> out(texts.begin(), texts.end());
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  return out;
}

// A graph id: its trimmed text, or the empty id when it is not non-empty text.
std::string_view idOf(const json::Value& raw) {
  if (!raw.IsString()) return "";
  return admit::TrimWhiteSpace(raw.AsString());
}

// Gives 0 for whatever is not a whole number that fits. The used length rejects text that only
// starts with digits: for "1e3" stoll stops after one character, 1 is not 3, and the result is 0
// rather than 1.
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
    // The requirement is visited on its own, with a null scenario, before its scenarios. link
    // relies on this order to know which requirement the following scenarios belong to, and it
    // also makes a requirement without scenarios known.
    visit(requirement.AsObject(), nullptr);
    const json::Value& scenarios = admit::Member(requirement.AsObject(), "scenarios");
    if (!scenarios.IsList()) continue;
    for (const json::Value& scenario : scenarios.AsList()) {
      if (scenario.IsObject()) visit(requirement.AsObject(), &scenario.AsObject());
    }
  }
}

// A linear search for lists whose order is not vouched for; containsSorted needs ascending input
// and may miss items without it.
template <typename Text>
bool contains(const std::vector<Text>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

template <typename Text>
bool containsSorted(const std::vector<Text>& sorted, std::string_view item) {
  return std::binary_search(sorted.begin(), sorted.end(), item);
}

// Returns the distinct items of sorted lists, sorted: one list is its own
// union and is returned where it lies, else the union is made in `storage`.
const std::vector<std::string_view>& sortedUnion(const std::vector<const std::vector<std::string_view>*>& lists,
                                                 std::vector<std::string_view>& storage) {
  // With [a, b] and [b, c] the union [a, b, c] is made in storage, which must come in empty. With
  // [a, b] and an empty list, the first list itself is returned, so it must outlive the result
  // just as storage must. A single list that repeats an item, such as [a, a], still goes through
  // storage to lose the repeat.
  size_t nonEmpty = 0;
  const std::vector<std::string_view>* only = nullptr;
  for (const auto* list : lists) {
    if (!list->empty()) {
      ++nonEmpty;
      only = list;
    }
  }
  if (nonEmpty == 1 && std::adjacent_find(only->begin(), only->end()) == only->end()) return *only;
  size_t total = 0;
  for (const auto* list : lists) total += list->size();
  storage.reserve(total);
  for (const auto* list : lists) storage.insert(storage.end(), list->begin(), list->end());
  std::sort(storage.begin(), storage.end());
  storage.erase(std::unique(storage.begin(), storage.end()), storage.end());
  return storage;
}

}  // namespace

size_t failureSet::addList(std::vector<std::string_view> items) {
  lists_.push_back(std::move(items));
  return lists_.size() - 1;
}

void failureSet::addRun(head pieces, std::string_view tail, size_t list, std::vector<uint32_t> picked) {
  addRunOver({std::move(pieces), tail, &lists_[list], nullptr, std::move(picked)});
}

void failureSet::addRun(head pieces, std::string_view tail, const std::vector<std::string>& items,
                        std::vector<uint32_t> picked) {
  addRunOver({std::move(pieces), tail, nullptr, &items, std::move(picked)});
}

void failureSet::addRunOver(run r) {
  // Empty runs are dropped, so forEach can start a cursor at position 0 of every run without
  // testing.
  if (r.picked.empty()) return;
  // With a tail, an item that begins another may sort after it: the texts
  // decide.
  if (!r.tail.empty()) {
    // With the tail " not present", the items "a" and "a b" give "a not present" and "a b not
    // present". The second sorts first, as 'b' comes before 'n', although "a" comes before "a b"
    // in the list. The leading pieces are the same for the whole run and need no comparing.
    auto less = [&](uint32_t x, uint32_t y) {
      const std::array<std::string_view, 2> a{r.item(x), r.tail}, b{r.item(y), r.tail};
      return report::CompareJoined(a, b) < 0;
    };
    if (!std::is_sorted(r.picked.begin(), r.picked.end(), less)) std::sort(r.picked.begin(), r.picked.end(), less);
  }
  runs_.push_back(std::move(r));
}

void failureSet::finish() {
  std::sort(texts_.begin(), texts_.end());
  texts_.erase(std::unique(texts_.begin(), texts_.end()), texts_.end());
}

// A merge of sorted sequences: each run's texts ascend with its list, and the
// texts held whole are one more sequence. The queue holds one cursor per
// sequence, so only one text is formed at a time.
void failureSet::forEach(const std::function<void(std::string_view)>& emit) const {
  // A cursor is the next unread text of one sequence. It holds positions only, so moving it about
  // in the queue copies no text.
  struct cursor {
    size_t sequence;  // a run's index, or runs_.size() for texts_
    size_t at;
  };
  const size_t textsIndex = runs_.size();
  // Two scratch buffers, because a comparison needs the pieces of both cursors at once and
  // piecesOf returns a view of the buffer it is given.
  std::vector<std::string_view> a, b;
  auto piecesOf = [&](const cursor& c, std::vector<std::string_view>& out) -> std::span<const std::string_view> {
    out.clear();
    if (c.sequence == textsIndex) {
      out.push_back(texts_[c.at]);
    } else {
      const run& r = runs_[c.sequence];
      out.assign(r.pieces.begin(), r.pieces.end());
      out.push_back(r.item(r.picked[c.at]));
      out.push_back(r.tail);
    }
    return out;
  };
  // priority_queue keeps its largest element on top, so the order is reversed to bring up the
  // smallest text.
  auto later = [&](const cursor& x, const cursor& y) {
    return report::CompareJoined(piecesOf(x, a), piecesOf(y, b)) > 0;
  };
  std::vector<cursor> start;
  start.reserve(runs_.size() + 1);
  for (size_t k = 0; k < runs_.size(); ++k) start.push_back({k, 0});
  if (!texts_.empty()) start.push_back({textsIndex, 0});
  std::priority_queue<cursor, std::vector<cursor>, decltype(later)> queue(later, std::move(start));
  std::string last, text;
  std::vector<std::string_view> pieces;
  bool any = false;
  while (!queue.empty()) {
    cursor c = queue.top();
    queue.pop();
    text.clear();
    for (std::string_view piece : piecesOf(c, pieces)) text.append(piece);
    // Texts come out ascending, so equal ones from different runs follow each other and a
    // comparison with the last one given out is enough. The flag lets a first text through even if
    // it is empty, as last is empty then too.
    if (!any || text != last) {
      // The view is valid only during the call, since the buffer is reused for the next text. A
      // caller that keeps the text must copy it, as linkageFailures and Build do.
      emit(text);
      last.swap(text);
      any = true;
    }
    const size_t end = c.sequence == textsIndex ? texts_.size() : runs_[c.sequence].picked.size();
    if (++c.at < end) queue.push(c);
  }
}

size_t failureSet::count() const {
  // Runs the whole merge, since equal texts from different runs are only found there. It forms
  // each text in turn and keeps none, which is costly for large sets, so judge stores the result.
  size_t n = 0;
  forEach([&](std::string_view) { ++n; });
  return n;
}

int64_t graphCommandCount(const json::Value& graph) {
  std::vector<std::vector<std::string_view>> lists;
  forEachScenario(graph, [&](const json::Object&, const json::Object* scenario) {
    if (scenario != nullptr) lists.push_back(stringViewsFromAny(admit::Member(*scenario, "commandIds")));
  });
  // Pointers are taken only after the last list is in: growing the vector while visiting would
  // have moved the lists and left earlier pointers dangling.
  std::vector<const std::vector<std::string_view>*> pointers;
  for (const auto& list : lists) pointers.push_back(&list);
  std::vector<std::string_view> storage;
  return static_cast<int64_t>(sortedUnion(pointers, storage).size());
}

// The texts of one item each (a scenario's environments and commands, a
// command's environments, a receipt's selectors) are runs over the item lists;
// the lists are views of the graph, the plan and the receipts.
linkage link(const admittedBundle& b) {
  linkage out;
  failureSet& failures = out.Failures;
  // Keys and values point into the bundle's scheduler plan. Being ordered, the map also gives the
  // unreferenced commands below in id order.
  std::map<std::string_view, const std::vector<std::string>*> scheduler;
  for (const auto& command : b.Scheduler.Commands) scheduler[command.ID] = &command.EnvironmentClasses;
  std::map<std::string_view, size_t> schedulerLists;  // a command's environments as a list, once it is needed
  auto schedulerList = [&](std::string_view id, const std::vector<std::string>& environments) {
    // Several scenarios may name the same command; its environments are turned into a list on the
    // first use, and later runs share that list by its id.
    auto [it, added] = schedulerLists.try_emplace(id, 0);
    if (added) it->second = failures.addList(sortedViews(environments));
    return it->second;
  };

  // Scenario lists by the requirement or scenario id they are reached from.
  std::map<std::string_view, std::vector<size_t>> targets;
  std::vector<size_t> commandLists;
  std::string_view requirementID;
  forEachScenario(b.BindingGraph, [&](const json::Object& requirement, const json::Object* scenario) {
    if (scenario == nullptr) {
      requirementID = idOf(admit::Member(requirement, "requirementId"));
      // Enters the id even if no scenario follows. A receipt selector naming such a requirement is
      // then reported as not covered, not as an unknown id.
      targets[requirementID].clear();
      return;
    }
    const std::string_view scenarioID = idOf(admit::Member(*scenario, "scenarioId"));
    const size_t environments = failures.addList(stringViewsFromAny(admit::Member(*scenario, "environmentClasses")));
    const size_t commands = failures.addList(stringViewsFromAny(admit::Member(*scenario, "commandIds")));
    commandLists.push_back(commands);
    targets.try_emplace(scenarioID);
    // The same command list is reachable from both ids. If requirement r has scenario s1 with
    // [build] and s2 with [test], r leads to both lists, s1 to the first and s2 to the second.
    targets[requirementID].push_back(commands);
    targets[scenarioID].push_back(commands);
    std::set<std::string_view> covered;
    const std::vector<std::string_view>& commandIDs = failures.list(commands);
    // Room for every command at once: grown by doubling, the list of a
    // scenario whose every command lacks one would hold twice its size.
    std::vector<uint32_t> lacking;
    lacking.reserve(commandIDs.size());
    // Compares environments in both directions. If the scenario declares [ci, local] and its one
    // command runs in [ci, staging], the command's staging is omitted by the scenario, and local
    // is left uncovered, as no command adds it to the covered set. A command missing from the plan
    // adds nothing to that set, so its scenario may also get declared-environment failures.
    for (size_t i = 0; i < commandIDs.size(); ++i) {
      const std::string_view command = commandIDs[i];
      auto found = scheduler.find(command);
      if (found == scheduler.end()) {
        lacking.push_back(static_cast<uint32_t>(i));
        continue;
      }
      const size_t planned = schedulerList(found->first, *found->second);
      const std::vector<std::string_view>& planEnvironments = failures.list(planned);
      std::vector<uint32_t> omitted;
      for (size_t j = 0; j < planEnvironments.size(); ++j) {
        covered.insert(planEnvironments[j]);
        if (!containsSorted(failures.list(environments), planEnvironments[j]))
          omitted.push_back(static_cast<uint32_t>(j));
      }
      failures.addRun({"binding scenario ", scenarioID, " omits witness-plan command ", found->first, " environment "},
                      "", planned, std::move(omitted));
    }
    if (lacking.size() < lacking.capacity()) lacking.shrink_to_fit();
    failures.addRun({"binding command lacks witness-plan command: "}, "", commands, std::move(lacking));
    std::vector<uint32_t> uncovered;
    const std::vector<std::string_view>& declared = failures.list(environments);
    for (size_t i = 0; i < declared.size(); ++i) {
      if (covered.count(declared[i]) == 0) uncovered.push_back(static_cast<uint32_t>(i));
    }
    failures.addRun({"binding scenario ", scenarioID, " declares environment "},
                    " not present on any witness-plan command", environments, std::move(uncovered));
  });
  // These pointers, and the union that may be one of the lists itself, stay valid while selector
  // lists are added further down, because a deque does not move its elements when it grows at the
  // end.
  std::vector<const std::vector<std::string_view>*> commandPointers;
  commandPointers.reserve(commandLists.size());
  for (size_t id : commandLists) commandPointers.push_back(&failures.list(id));
  std::vector<std::string_view> unionStorage;
  const std::vector<std::string_view>& bindingCommands = sortedUnion(commandPointers, unionStorage);
  out.BindingCommandCount = static_cast<int64_t>(bindingCommands.size());
  // The reverse of the lacking-command check: each planned command must be named by at least one
  // scenario, whichever requirement it is under.
  for (const auto& [id, environments] : scheduler) {
    if (!containsSorted(bindingCommands, id))
      failures.add("witness-plan command is not referenced by requirement bindings: " + std::string(id));
  }

  // Without a receipt child there is nothing to compare with the plan or the producer rows, so the
  // remaining checks end here. Required receipt ids then give one failure for the whole list
  // instead of one for each id.
  if (!b.ReceiptAdmission) {
    if (!b.MergeRequiredReceiptIDs.empty())
      failures.add("mergeRequiredReceiptIds require an attached receiptAdmission report");
    return out;
  }
  const auto& receipts = b.ReceiptAdmission->Receipts;
  std::map<std::string_view, const proofreceiptadmission::ReceiptProjection*> byID;
  // emplace keeps the first row if an id is repeated, and the rows stay in the bundle.
  for (const auto& r : receipts) byID.emplace(r.ReceiptID, &r);
  for (const std::string& id : b.MergeRequiredReceiptIDs) {
    auto found = byID.find(id);
    if (found == byID.end()) {
      failures.add("merge-required receipt is missing from receiptAdmission: " + id);
      // A missing receipt has no status or class to judge. One that exists may give both failures
      // below, as the two checks do not depend on each other.
      continue;
    }
    if (found->second->Status != "passed") failures.add("merge-required receipt must pass: " + id);
    if (found->second->ProducerAdmissionClass != "merge_satisfying") {
      failures.add("merge-required receipt must use merge_satisfying producer admission: " + id);
    }
  }
  for (const auto& r : receipts) {
    const std::string& id = r.ReceiptID;
    if (r.ProofPlanID != b.Scheduler.SchedulerPlanID) {
      failures.add("receipt " + id + " proofPlanId does not match witness scheduler plan");
    }
    if (!containsSorted(bindingCommands, r.ReceiptKind)) {
      failures.add("receipt " + id + " receiptKind must match a requirement binding command id");
    }
    // A kind without a planned command is passed over here, as its failure is already recorded:
    // either no binding names the kind, or the binding that does lacks its witness-plan command.
    auto command = scheduler.find(r.ReceiptKind);
    if (command != scheduler.end() && !contains(*command->second, r.EnvironmentClass)) {
      failures.add("receipt " + id + " environmentClass must match its witness-plan command");
    }
    // Admitted selectors ascend, and are read where they lie; a list that
    // does not is viewed sorted.
    auto selectorRuns = [&](const auto& selectorList, const auto& items) {
      std::vector<uint32_t> unknown, uncovered;
      // An unknown selector leads to no command lists, so it is reported once and not also as
      // uncovered. A known one is covered when at least one of its lists holds the receipt's kind:
      // if r has scenarios with [build] and [test], a receipt of kind test covers r and the second
      // scenario, but not the first.
      for (size_t i = 0; i < selectorList.size(); ++i) {
        auto target = targets.find(std::string_view(selectorList[i]));
        if (target == targets.end()) {
          unknown.push_back(static_cast<uint32_t>(i));
          continue;
        }
        const bool covers = std::any_of(target->second.begin(), target->second.end(), [&](size_t list) {
          return containsSorted(failures.list(list), r.ReceiptKind);
        });
        if (!covers) uncovered.push_back(static_cast<uint32_t>(i));
      }
      failures.addRun({"receipt ", id, " witness selector is not a requirement or scenario id: "}, "", items,
                      std::move(unknown));
      failures.addRun({"receipt ", id, " receiptKind ", r.ReceiptKind, " does not cover witness selector "}, "", items,
                      std::move(uncovered));
    };
    // The run without a tail is never sorted again, so its items must ascend already or forEach
    // would merge out of order and miss repeats.
    if (std::is_sorted(r.WitnessSelectors.begin(), r.WitnessSelectors.end())) {
      selectorRuns(r.WitnessSelectors, r.WitnessSelectors);
    } else {
      const size_t selectors = failures.addList(sortedViews(r.WitnessSelectors));
      selectorRuns(failures.list(selectors), selectors);
    }
  }
  const bool anyMergeSatisfying = std::any_of(
      receipts.begin(), receipts.end(), [](const auto& r) { return r.ProducerAdmissionClass == "merge_satisfying"; });
  if (!b.ProducerAdmission) {
    if (anyMergeSatisfying)
      failures.add("merge_satisfying receipts require an attached receiptProducerAdmission report");
    return out;
  }
  std::map<std::string_view, const receiptproduceradmission::ReceiptProjection*> producerRows;
  for (const auto& p : b.ProducerAdmission->ProducerReceipts) producerRows.emplace(p.ReceiptID, &p);
  for (const auto& r : receipts) {
    // Receipts of other classes are not held to a producer row, even when a producer child is
    // attached.
    if (r.ProducerAdmissionClass != "merge_satisfying") continue;
    auto found = producerRows.find(r.ReceiptID);
    if (found == producerRows.end()) {
      failures.add("merge_satisfying receipt lacks producer admission row: " + r.ReceiptID);
      continue;
    }
    const receiptproduceradmission::ReceiptProjection& p = *found->second;
    // Each differing field gives its own failure. If only the producer and the status differ, two
    // texts are added, one with producerId and one with status, both ending in the receipt id.
    const std::array<std::pair<std::string_view, bool>, 4> differences = {{
        {"producerId", p.ProducerID != r.ProducerID},
        {"receiptKind", p.ReceiptKind != r.ReceiptKind},
        {"environmentClass", p.EnvironmentClass != r.EnvironmentClass},
        {"status", p.Status != r.Status},
    }};
    for (const auto& [field, differs] : differences) {
      if (differs) {
        failures.add(errors::Format("merge_satisfying receipt %s does not match producer admission row: %s",
                                    {field, r.ReceiptID}));
      }
    }
    // Checked apart from the fields, so a row that matches in all four can still be refused.
    if (!p.SatisfiesMergeObligation) {
      failures.add("merge_satisfying receipt producer admission row is not merge-obligation satisfying: " +
                   r.ReceiptID);
    }
  }
  return out;
}

std::vector<std::string> linkageFailures(const admittedBundle& b) {
  linkage l = link(b);
  // finish must come before forEach, which takes the whole texts as one sorted sequence. The
  // result owns its texts and does not depend on the bundle.
  l.Failures.finish();
  std::vector<std::string> texts;
  l.Failures.forEach([&](std::string_view text) { texts.emplace_back(text); });
  return texts;
}

namespace {

// The bundle and its failures, once its document is let go.
struct judged {
  admittedBundle bundle;
  linkage links;
  size_t failureCount = 0;
};

// The bundle holds its own copies of what it read, and the linkage views the
// bundle: the document is let go before the failures are found.
void judge(json::Value& input, judged& out) {
  out.bundle = admitBundle(input);
  input = json::Value();
  const admittedBundle& b = out.bundle;
  // The bundle is already in its final place when it is linked, so the views in links stay good as
  // long as the caller's judged object does. Assigning the returned linkage takes over the deque's
  // elements where they lie, which keeps the runs' pointers to them valid.
  out.links = link(b);
  failureSet& failures = out.links.Failures;
  if (b.BindingState != report::RecordState::passed)
    failures.add("requirement bindings report must pass before bundle admission");
  if (b.SchedulerState != report::RecordState::passed || b.SchedulerExitCode != 0) {
    failures.add("witness scheduler plan report must pass before bundle admission");
  }
  // A child recorded as "failed" with exit code 1 passes admission when its owner gives the same
  // result again. This is where it makes the bundle fail.
  if (b.ProducerAdmission && b.ProducerAdmission->State != "passed") {
    failures.add("receipt producer admission report must pass before bundle admission");
  }
  if (b.ReceiptAdmission && b.ReceiptAdmission->State != "passed") {
    failures.add("receipt admission report must pass before bundle admission");
  }
  // All failures must be in by now: a text added afterwards would be unsorted and missing from the
  // count.
  failures.finish();
  out.failureCount = failures.count();
}

// The report but its failures: the "failures" diagnostic is null and the rule
// results are the accepted rule when there is no failure, else none.
report::Record recordOf(judged& j) {
  const admittedBundle& b = j.bundle;
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = ReportKind;
  r.ReportID = b.BundleID;
  r.State = report::PassedOrFailed(j.failureCount == 0);
  const json::Object* graph = b.BindingGraph.IsObject() ? &b.BindingGraph.AsObject() : nullptr;
  // A graph that is not an object gives 0 for both of its counts, so the report can still be made.
  auto graphCount = [&](std::string_view key) { return graph ? intValue(admit::Member(*graph, key)) : int64_t{0}; };
  r.Summary = json::Object{
      {"bindingCommandCount", json::Value(j.links.BindingCommandCount)},
      {"bindingCount", json::Value(graphCount("bindingCount"))},
      {"failureCount", json::Value(static_cast<int64_t>(j.failureCount))},
      {"mergeRequiredReceiptCount", json::Value(static_cast<int64_t>(b.MergeRequiredReceiptIDs.size()))},
      {"receiptCount", json::Value(static_cast<int64_t>(b.ReceiptAdmission ? b.ReceiptAdmission->ReceiptCount : 0))},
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
  // Must stay the second diagnostic, as Build fills it in by position.
  r.Diagnostics.push_back({std::string(kFailuresKey), json::Value()});
  r.RuleResults = report::NumberedRuleResults(ReportKind, kAccepted, std::vector<std::string>());
  if (j.failureCount > 0) r.RuleResults.clear();
  // The caller's non-claims were admitted sorted; they join the boundary's in
  // one pass and are let go.
  r.NonClaims = report::SortedNonClaims(kBoundaryNonClaims, b.NonClaims);
  // recordOf can therefore be used once for a judged bundle: a second report would lack the
  // caller's non-claims. The failures do not view them, so they can still be listed afterwards.
  j.bundle.NonClaims = std::vector<std::string>();
  return r;
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  judged j;
  judge(input, j);
  report::Record r = recordOf(j);
  std::vector<std::string> failures;
  failures.reserve(j.failureCount);
  j.links.Failures.forEach([&](std::string_view text) { failures.emplace_back(text); });
  // The diagnostic is filled before the next line moves the texts into the rule results.
  r.Diagnostics[1].Value = admit::StringSliceToAny(failures);
  // With no failure, the accepted rule that recordOf has set is left in place.
  if (!failures.empty()) r.RuleResults = report::NumberedRuleResults(ReportKind, kAccepted, std::move(failures));
  const int exitCode = j.failureCount == 0 ? 0 : 1;
  return {std::move(r), exitCode};
}

// One failure per item of a scenario or a receipt: each text is formed where
// it is written, in the failures list and in its rule, and never held.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  judged j;
  judge(input, j);
  // The record carries a null in place of the failures, and the writer calls back for the texts.
  // forEach changes nothing in the set, so it can be run again after the count, and j outlives the
  // call that views it.
  report::WriteRecordWithFailuresListed(
      recordOf(j), ReportKind, kFailuresKey,
      [&](const std::function<void(std::string_view)>& failure) { j.links.Failures.forEach(failure); }, layout, write);
  return j.failureCount == 0 ? 0 : 1;
}

}  // namespace corvane::specproofbundleadmission
