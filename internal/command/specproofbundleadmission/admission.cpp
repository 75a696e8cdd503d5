// The bundle's input: its own fields, the re-runs of the requirement bindings
// and the witness scheduler plan, and the recorded child reports, each rebuilt
// into its owner's input, re-validated and compared with what the owner
// produces now.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/proofreceiptadmission/proofreceiptadmission.h"
#include "internal/command/receiptproduceradmission/receiptproduceradmission.h"
#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/specproofbundleadmission/internal.h"
#include "internal/command/witnessschedulerplan/witnessschedulerplan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::specproofbundleadmission {
namespace {

// Turns the raw bundle document into an admittedBundle, or throws at the first thing it refuses.
// admitBundle checks the bundle's own keys and fields, runs the requirement binding and witness
// scheduler owners again, then hands each attached child report to optionalChild. That function
// checks the child's shape and moves its lists into validateChildWithOwner, which runs the owner
// and demands the same state, exit code and report. The document is consumed on the way, so a part
// must be checked and measured before it is moved out. A failed but faithfully recorded result is
// admitted here; judge turns it into a failure later.
constexpr std::string_view kReceiptLabel = "receipt admission";
constexpr std::string_view kReceiptKind = "tessal.proof-receipt-admission";
constexpr std::string_view kProducerLabel = "receipt producer admission";
constexpr std::string_view kProducerKind = "tessal.receipt-producer-admission";

std::string withSuffix(std::string_view a, std::string_view b) {
  std::string out(a);
  out.append(b);
  return out;
}

// Accepts the ids in any order and returns them ascending, but refuses repeats: ["b", "a"] gives
// ["a", "b"], while ["a", "b", "a"] throws. An empty list passes only with allowEmpty.
std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  const json::List& list = raw.AsList();
  if (list.empty() && !allowEmpty) errors::Fail("%s must be non-empty", {context});
  std::vector<std::string> ids;
  ids.reserve(list.size());
  for (const json::Value& item : list) ids.push_back(admit::RuleID(item, context));
  // The sort must come first: adjacent_find sees only neighbouring repeats.
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) errors::Fail("%s must be sorted and unique", {context});
  return ids;
}

std::vector<std::string> sortedText(const json::Value& raw, std::string_view context) {
  return admit::TextList(raw, context, {.order = admit::ListOrder::sorted});
}

// A JSON number may be held as its text or as an integer, so both forms are tried. Anything that
// is neither 0 nor 1 in its form throws.
int binaryExitCode(const json::Value& raw, std::string_view context) {
  if (raw.IsNumber() && (raw.AsNumber() == "0" || raw.AsNumber() == "1")) return raw.AsNumber() == "1" ? 1 : 0;
  if (raw.IsInteger() && (raw.AsInteger() == 0 || raw.AsInteger() == 1)) return static_cast<int>(raw.AsInteger());
  errors::Fail("%s must be 0 or 1", {context});
}

// Compares the canonical writings of the two values rather than the values themselves. A value
// that cannot be written counts as different, but the error goes through
// errors::PassEnvironmentFailure first, so that what it passes on is not mistaken for a mismatch.
bool sameStableJSON(const json::Value& left, const json::Value& right) {
  try {
    return stablejson::MarshalLayout(left, stablejson::kLayoutPretty) ==
           stablejson::MarshalLayout(right, stablejson::kLayoutPretty);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return false;
  }
}

// An empty list passes, as a child may have no receipts or no producers.
bool allObjects(const json::List& items) {
  return std::all_of(items.begin(), items.end(), [](const json::Value& v) { return v.IsObject(); });
}

// The lists of a child that its owner is given, moved out of the document.
struct childLists {
  json::List receipts;
  json::List nonClaims;
  json::List producers;
};

// Rebuilds the owner's input from the child, runs the owner and compares its
// state, exit code and whole report with the recorded ones.
void validateChildWithOwner(childReport& child, childLists&& lists, const json::Value& recordedReport,
                            std::string_view label, std::string_view kind, const std::string& reportID) {
  json::Object input;
  // The owner's input is put together from the child's lists and the recorded report's id. The id
  // goes in as receiptSetId for a receipt child and as policyId for a producer child, so the
  // owner's new report can carry the same reportId as the recorded one.
  input["schemaVersion"] = json::Value::Number("1");
  input["receipts"] = std::move(lists.receipts);
  input["nonClaims"] = std::move(lists.nonClaims);
  report::RecordState ownerState = report::RecordState::failed;
  json::Value ownerReport;
  int ownerExit = 0;
  try {
    if (kind == kReceiptKind) {
      input["receiptSetId"] = json::Value(reportID);
      proofreceiptadmission::Result r = proofreceiptadmission::Evaluate(json::Value(std::move(input)));
      child.Receipts = std::move(r.Projection.Receipts);
      // State is read before the next line gives the record away to JSONValue.
      ownerState = r.Record.State;
      ownerReport = std::move(r.Record).JSONValue();
      ownerExit = r.ExitCode;
    } else if (kind == kProducerKind) {
      input["policyId"] = json::Value(reportID);
      input["receiptKinds"] = admit::StringSliceToAny(child.ReceiptKinds);
      input["environmentClasses"] = admit::StringSliceToAny(child.EnvironmentClasses);
      input["producers"] = std::move(lists.producers);
      receiptproduceradmission::Judgement owner(json::Value(std::move(input)));
      child.ProducerReceipts = std::move(owner.TakeProjection().Receipts);
      ownerState = owner.State();
      ownerReport = owner.Report();
      ownerExit = owner.ExitCode();
    } else {
      errors::Fail("spec proof bundle %s has unsupported child report kind: %s", {label, kind});
    }
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    // The unsupported-kind error above is thrown inside this same try block. It is rethrown as it
    // is, since no owner ran, and only real owner errors get the owner validator wording.
    if (kind != kReceiptKind && kind != kProducerKind) throw;
    errors::Fail("spec proof bundle %s is not admitted by owner validator: %w", {label, e});
  }
  // The child's state is the text it states, any non-empty text: it matches
  // only the owner's state written as text.
  if (report::StateText(ownerState) != child.State || ownerExit != child.ExitCode) {
    errors::Fail("spec proof bundle %s does not match owner validator result", {label});
  }
  // The state and exit code can agree while the body does not, for example when a count in the
  // recorded summary was edited. The whole report is therefore compared as well.
  if (!sameStableJSON(ownerReport, recordedReport)) {
    errors::Fail("spec proof bundle %s report body does not match owner validator result", {label});
  }
}

// The child's lists go to its owner as they are, moved out of `raw`, which
// nothing reads again.
std::optional<childReport> optionalChild(json::Value& raw, std::string_view label, std::string_view kind) {
  // Null means that no child is attached, which is no error here. Whether the bundle needs the
  // child is decided by link.
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsObject() || admit::Member(raw.AsObject(), "report").IsNull()) {
    errors::Fail("spec proof bundle %s must be a %s report", {label, label});
  }
  const json::Object& in = raw.AsObject();
  const std::string context = withSuffix("spec proof bundle ", label);
  const bool producer = kind == kProducerKind;
  if (producer) {
    admit::KnownKeys(
        in,
        {"environmentClasses", "exitCode", "failures", "nonClaims", "producers", "receiptKinds", "receipts", "report"},
        context);
  } else {
    admit::KnownKeys(in, {"exitCode", "failures", "nonClaims", "producers", "receipts", "report"}, context);
  }
  // The key is known to exist, as a null or absent report was refused above. The reference stays
  // usable until the owner comparison, because only the sibling lists are moved out of the child
  // later.
  const json::Value& reportValue = in.at("report");
  if (!reportValue.IsObject()) errors::Fail("spec proof bundle %s.report must be an object", {label});
  const json::Object& rep = reportValue.AsObject();
  admit::KnownKeys(
      rep, {"diagnostics", "nonClaims", "reportId", "reportKind", "ruleResults", "schemaVersion", "state", "summary"},
      withSuffix(context, ".report"));
  admit::SchemaVersion(rep, 1, errors::Format("spec proof bundle %s.report", {label}));
  // The kind is fixed by the bundle key the child came from, so a receipt report placed under the
  // producer key is refused before any owner runs.
  const json::Value& reportKind = admit::Member(rep, "reportKind");
  if (!reportKind.IsString() || reportKind.AsString() != kind) {
    errors::Fail("spec proof bundle %s.reportKind must be %s", {label, kind});
  }
  const std::string reportID = admit::RuleID(admit::Member(rep, "reportId"), withSuffix(context, ".reportId"));
  const json::Value& nonClaims = admit::Member(in, "nonClaims");
  if (!nonClaims.IsList()) errors::Fail("spec proof bundle %s nonClaims must be an array", {label});
  childReport child;
  child.State = admit::NonEmptyText(admit::Member(rep, "state"), withSuffix(context, ".state"));
  const json::Value& receipts = admit::Member(in, "receipts");
  const json::Value& producers = admit::Member(in, "producers");
  const json::Value& failures = admit::Member(in, "failures");
  // All three must be arrays, even when they have nothing to hold: a receipt child still states
  // "producers": [].
  if (!receipts.IsList() || !producers.IsList() || !failures.IsList()) {
    errors::Fail("spec proof bundle %s must include producer, receipt, and failure arrays", {label});
  }
  child.ExitCode = binaryExitCode(admit::Member(in, "exitCode"), withSuffix(context, ".exitCode"));
  // The state and exit code must tell the same story: "passed" goes with 0 and no failures, and
  // any other state goes with 1. So "passed" with 1 and "failed" with 0 are both refused before
  // the owner is run.
  if (child.State == "passed") {
    if (child.ExitCode != 0) errors::Fail("spec proof bundle %s records passed with non-zero exitCode", {label});
    if (!failures.AsList().empty()) errors::Fail("spec proof bundle %s records passed with failures", {label});
  } else if (child.ExitCode == 0) {
    errors::Fail("spec proof bundle %s records %s with zero exitCode", {label, child.State});
  }
  if (!allObjects(receipts.AsList())) errors::Fail("spec proof bundle %s receipts must be objects", {label});
  if (!allObjects(producers.AsList())) errors::Fail("spec proof bundle %s producers must be objects", {label});
  if (producer) {
    child.ReceiptKinds = sortedRuleIDs(admit::Member(in, "receiptKinds"), withSuffix(context, ".receiptKinds"), true);
    child.EnvironmentClasses =
        sortedRuleIDs(admit::Member(in, "environmentClasses"), withSuffix(context, ".environmentClasses"), true);
  }
  // Counted before the lists are moved out below, as a moved-from list no longer tells its size.
  child.ReceiptCount = receipts.AsList().size();
  json::Object& own = raw.AsObject();
  childLists lists;
  // The results of find are used without a test against end: all three members were already
  // checked to be lists, which an absent key would have failed. From here on the child's document
  // has lost these lists.
  lists.receipts = std::move(own.find("receipts")->second.AsList());
  lists.nonClaims = std::move(own.find("nonClaims")->second.AsList());
  lists.producers = std::move(own.find("producers")->second.AsList());
  validateChildWithOwner(child, std::move(lists), reportValue, label, kind, reportID);
  return child;
}

}  // namespace

admittedBundle admitBundle(json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("spec proof bundle admission input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in,
                   {"bundleId", "mergeRequiredReceiptIds", "nonClaims", "receiptAdmission", "receiptProducerAdmission",
                    "requirementBindings", "schemaVersion", "witnessPlan"},
                   "spec proof bundle admission input");
  admit::SchemaVersion(in, 1, "spec proof bundle admission");
  admittedBundle b;
  b.BundleID = admit::RuleID(admit::Member(in, "bundleId"), "spec proof bundle admission bundleId");
  b.MergeRequiredReceiptIDs = sortedRuleIDs(admit::Member(in, "mergeRequiredReceiptIds"),
                                            "spec proof bundle admission mergeRequiredReceiptIds", true);
  b.NonClaims = sortedText(admit::Member(in, "nonClaims"), "spec proof bundle admission nonClaims");
  {
    // Only the state and the graph are kept: the bindings' report and their
    // proof slice, as large as the graph, are never made.
    // The bindings document is moved out of the bundle's and released once
    // admitted, before the graph is built.
    json::Value bindingsInput;
    // Without the key, bindingsInput stays null and BuildCheckedGraph is given that null to judge.
    if (auto found = raw.AsObject().find("requirementBindings"); found != raw.AsObject().end()) {
      bindingsInput = std::move(found->second);
    }
    // Bindings that do not pass do not stop the admission. Their state is kept next to the graph,
    // and judge adds the failure, so the linkage failures are reported along with it.
    requirementbinding::CheckedGraph bindings = requirementbinding::BuildCheckedGraph(std::move(bindingsInput));
    b.BindingState = report::PassedOrFailed(bindings.Passed);
    b.BindingGraph = std::move(bindings.Graph);
  }
  witnessschedulerplan::Verdict scheduler = witnessschedulerplan::Judge(admit::Member(in, "witnessPlan"));
  b.SchedulerState = scheduler.State;
  b.SchedulerExitCode = scheduler.ExitCode;
  b.Scheduler = std::move(scheduler.Plan);
  // An absent key is treated like an explicit null. The named local is needed because
  // optionalChild takes a reference it may change, and it can die here because the result is
  // returned by value.
  auto child = [&](std::string_view key, std::string_view label, std::string_view kind) {
    json::Value none;
    auto found = raw.AsObject().find(key);
    return optionalChild(found != raw.AsObject().end() ? found->second : none, label, kind);
  };
  // The producer child comes first, so when both children are refused its error is the one thrown.
  b.ProducerAdmission = child("receiptProducerAdmission", kProducerLabel, kProducerKind);
  b.ReceiptAdmission = child("receiptAdmission", kReceiptLabel, kReceiptKind);
  return b;
}

}  // namespace corvane::specproofbundleadmission
