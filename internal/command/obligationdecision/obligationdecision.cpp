// Admission of the obligation-decision input, the decision of every obligation
// and the report.
#include "internal/command/obligationdecision/obligationdecision.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::obligationdecision {
namespace {

// Package tables, filled once at start-up and only read afterwards.
const std::vector<std::string> decisionStates = proofvocab::ObligationDecisionStates();
const std::set<std::string> decisionStateSet = proofvocab::ObligationDecisionStateSet();
const std::set<std::string> decisionClasses = proofvocab::ObligationClassSet();
const std::set<std::string, std::less<>> satisfiableBlockingStates = {"not_applicable", "satisfied"};

constexpr std::array<std::string_view, 6> boundaryNonClaims = {
    "Obligation decision reports do not approve merge, release, rollout, or production readiness.",
    "Obligation decision reports do not authenticate producers.",
    "Obligation decision reports do not compute receipt freshness.",
    "Obligation decision reports do not execute proofs.",
    "Obligation decision reports do not infer changed scope or live availability.",
    "Obligation decision reports do not own requirement meaning or proof-route adequacy.",
};

constexpr std::string_view kInputKeys[] = {"decisionId", "nonClaims", "obligations", "schemaVersion"};
constexpr std::string_view kObligationKeys[] = {"candidateStates", "evidenceRefs", "nonClaims",
                                                "obligationClass", "obligationId", "owner",
                                                "proofRouteRef",   "reason",       "requirementId"};

// Evidence paths are trimmed before the path check, so that the stored text is
// exactly the text that was checked (" ../x" must not pass as "../x").
// The paths trimmed, checked and sorted where they lie: a list of short paths
// costs one text each, not three.
std::vector<std::string> sortedPaths(std::vector<std::string> items, std::string_view context) {
  for (std::string& item : items) item = admit::SafeRepoRelativePath(admit::TrimWhiteSpace(item), context);
  return admit::NormalizeSortedPaths(std::move(items), context, false);
}

void preserveSortedUnique(const std::vector<std::string>& items, std::string_view context, bool allowEmpty) {
  if (items.empty() && !allowEmpty) errors::Fail("%s must not be empty", {context});
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i - 1] >= items[i]) errors::Fail("%s must be sorted and unique", {context});
  }
}

std::vector<std::string> candidateStates(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().empty())
    errors::Fail("%s must be a non-empty array", {"obligation decision candidateStates"});
  std::vector<std::string> states;
  for (const json::Value& item : raw.AsList()) {
    states.push_back(admit::Enum(item, decisionStateSet, "obligation decision candidate state"));
  }
  std::stable_sort(states.begin(), states.end(), [](const std::string& a, const std::string& b) {
    return proofvocab::ObligationDecisionStateRank(a) < proofvocab::ObligationDecisionStateRank(b);
  });
  if (std::adjacent_find(states.begin(), states.end()) != states.end()) {
    errors::Fail("%s must be sorted and unique", {"obligation decision candidate states"});
  }
  return states;
}

Decision admitObligation(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {"obligation decision obligation"});
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kObligationKeys, "obligation decision obligation");
  Decision d;
  d.ObligationID = admit::RuleID(admit::Member(in, "obligationId"), "obligation decision obligationId");
  d.RequirementID = admit::RuleID(admit::Member(in, "requirementId"), "obligation decision requirementId");
  d.ProofRouteRef = admit::RuleID(admit::Member(in, "proofRouteRef"), "obligation decision proofRouteRef");
  d.ObligationClass =
      admit::Enum(admit::Member(in, "obligationClass"), decisionClasses, "obligation decision obligationClass");
  d.CandidateStates = candidateStates(admit::Member(in, "candidateStates"));
  d.EvidenceRefs =
      sortedPaths(admit::StringArray(admit::Member(in, "evidenceRefs"), "obligation decision evidenceRefs", false),
                  "obligation decision evidenceRefs");
  d.Owner = admit::NonEmptyText(admit::Member(in, "owner"), "obligation decision owner");
  d.Reason = admit::NonEmptyText(admit::Member(in, "reason"), "obligation decision reason");
  constexpr std::string_view nonClaimsContext = "obligation decision obligation nonClaims";
  d.NonClaims = admit::TrimmedSortedText(admit::StringArray(admit::Member(in, "nonClaims"), nonClaimsContext, false),
                                         nonClaimsContext, false);
  return d;
}

struct admittedInput {
  std::string DecisionID;
  std::vector<std::string> CallerNonClaims;  // as the document gives them, until merged
  json::List NonClaims;                      // the boundary's and the caller's, trimmed and sorted
  std::vector<Decision> Obligations;
};

constexpr std::string_view nonClaimsContext = "obligation decision nonClaims";

// Merges the caller's texts, trimmed and sorted where they lie, with the
// boundary's into the report's list. Called right after admitInput, whose last
// check it is: split from it so that the document can go first.
void mergeNonClaims(admittedInput& in) {
  in.NonClaims =
      admit::TrimmedSortedTextListAfter(boundaryNonClaims, std::move(in.CallerNonClaims), nonClaimsContext, false);
}

admittedInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {"obligation decision input"});
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "obligation decision input");
  admit::SchemaVersion(in, 1, "obligation decision");
  admittedInput out;
  out.DecisionID = admit::RuleID(admit::Member(in, "decisionId"), "obligation decision decisionId");

  const json::Value& obligations = admit::Member(in, "obligations");
  if (!obligations.IsList() || obligations.AsList().empty()) {
    errors::Fail("%s must be a non-empty array", {"obligation decision obligations"});
  }
  out.Obligations.reserve(obligations.AsList().size());
  for (const json::Value& item : obligations.AsList()) out.Obligations.push_back(admitObligation(item));
  std::stable_sort(out.Obligations.begin(), out.Obligations.end(),
                   [](const Decision& a, const Decision& b) { return a.ObligationID < b.ObligationID; });
  std::vector<std::string> ids;
  ids.reserve(out.Obligations.size());
  for (const Decision& d : out.Obligations) ids.push_back(d.ObligationID);
  preserveSortedUnique(ids, "obligation decision obligation ids", false);

  out.CallerNonClaims = admit::StringArray(admit::Member(in, "nonClaims"), nonClaimsContext, false);
  return out;
}

void decide(Decision& d) {
  d.DecisionState = d.CandidateStates.front();
  d.DecisionRank = static_cast<int64_t>(proofvocab::ObligationDecisionStateRank(d.DecisionState));
  d.BlocksProofSatisfaction = d.ObligationClass == "blocking" && !satisfiableBlockingStates.contains(d.DecisionState);
}

json::Value texts(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

// The decision states and obligation classes, which every decision repeats,
// one copy each, shared by the values that show them.
const json::Vocabulary& decisionWords() {
  static const json::Vocabulary* words = [] {
    std::vector<std::string_view> all(decisionStates.begin(), decisionStates.end());
    all.insert(all.end(), decisionClasses.begin(), decisionClasses.end());
    return new json::Vocabulary(all);
  }();
  return *words;
}

json::Value words(const std::vector<std::string>& items) {
  json::List out;
  out.reserve(items.size());
  for (const std::string& item : items) out.push_back(decisionWords().Word(item));
  return out;
}

// Returns a list of the texts, moved out of `items` when `take` is set.
json::Value textsOf(std::vector<std::string>& items, bool take) {
  if (!take) return texts(items);
  json::List out;
  out.reserve(items.size());
  for (std::string& item : items) out.emplace_back(std::move(item));
  return out;
}

// Calls the sink with each member of a decision's record, in key order; with
// `whole` unset, only those its rule result's diagnostic holds. The value and
// the written report both take their members from here.
template <typename D, typename Sink>
void decisionMembers(Sink& s, D& d, bool whole) {
  s.Boolean("blocksProofSatisfaction", d.BlocksProofSatisfaction);
  s.Words("candidateStates", d.CandidateStates);
  s.Integer("decisionRank", d.DecisionRank);
  s.Word("decisionState", d.DecisionState);
  if (whole) {
    s.Texts("evidenceRefs", d.EvidenceRefs);
    s.Texts("nonClaims", d.NonClaims);
  }
  s.Word("obligationClass", d.ObligationClass);
  if (whole) {
    s.Text("obligationId", d.ObligationID);
    s.Text("owner", d.Owner);
  }
  s.Text("proofRouteRef", d.ProofRouteRef);
  if (whole) s.Text("reason", d.Reason);
  s.Text("requirementId", d.RequirementID);
}

// Builds the members as a value: words are the vocabulary's shared values;
// with `Take`, the texts of a decision given as non-const are moved in.
struct valueMembers {
  json::OrderedObject Object;
  bool Take = false;
  void Boolean(std::string_view key, bool b) { Object.Add(key, b); }
  void Integer(std::string_view key, int64_t n) { Object.Add(key, n); }
  void Word(std::string_view key, const std::string& w) { Object.Add(key, decisionWords().Word(w)); }
  void Words(std::string_view key, const std::vector<std::string>& w) { Object.Add(key, words(w)); }
  void Text(std::string_view key, const std::string& t) { Object.Add(key, t); }
  void Text(std::string_view key, std::string& t) {
    Object.Add(key, Take ? json::Value(std::move(t)) : json::Value(t));
  }
  void Texts(std::string_view key, const std::vector<std::string>& t) { Object.Add(key, texts(t)); }
  void Texts(std::string_view key, std::vector<std::string>& t) { Object.Add(key, textsOf(t, Take)); }
};

// Writes the members to an emitter.
template <stablejson::Emitter E>
struct emittedMembers {
  E& Out;
  void Boolean(std::string_view key, bool b) {
    Out.Key(key);
    Out.Boolean(b);
  }
  void Integer(std::string_view key, int64_t n) {
    Out.Key(key);
    Out.Integer(n);
  }
  void Word(std::string_view key, const std::string& w) { Text(key, w); }
  void Words(std::string_view key, const std::vector<std::string>& w) { Texts(key, w); }
  void Text(std::string_view key, const std::string& t) {
    Out.Key(key);
    Out.Text(t);
  }
  void Texts(std::string_view key, const std::vector<std::string>& t) {
    Out.Key(key);
    stablejson::EmitTexts(Out, t);
  }
};

// Returns the decision's record; with `take`, its texts are moved into it and
// the decision is read no more.
json::Value decisionJSON(Decision& d, bool take) {
  valueMembers members{json::OrderedObject(12), take};
  decisionMembers(members, d, true);
  return members.Object.Done();
}

std::string_view ruleStatus(const Decision& d) {
  if (d.BlocksProofSatisfaction) return "failed";
  const std::string& s = d.DecisionState;
  if (s == "satisfied" || s == "not_applicable") return "passed";
  if (s == "advisory_skipped" || s == "deferred_admitted" || s == "unavailable_live") return "skipped";
  return "warning";
}

std::string ruleID(const Decision& d) { return "tessal.obligation-decision." + d.ObligationID; }

std::string ruleMessage(const Decision& d) {
  return errors::Format(d.BlocksProofSatisfaction ? "blocking obligation %s selected %s" : "obligation %s selected %s",
                        {d.ObligationID, d.DecisionState});
}

report::RuleResult decisionRuleResult(const Decision& d) {
  report::RuleResult r;
  r.RuleID = ruleID(d);
  r.Status = std::string(ruleStatus(d));
  r.Message = ruleMessage(d);
  valueMembers members{json::OrderedObject(7)};
  decisionMembers(members, d, false);
  r.Diagnostics.push_back({"decision", members.Object.Done()});
  return r;
}

// The report's summary and the ids of the blocking obligations left
// unsatisfied, for decided obligations.
struct tally {
  json::Object Summary;
  std::vector<std::string> BlockingUnsatisfiedObligationIDs;
};

tally tallied(const std::vector<Decision>& decisions) {
  tally out;
  json::Object stateCounts;
  for (const std::string& state : decisionStates) stateCounts[state] = int64_t{0};
  int64_t advisory = 0, blocking = 0, deferred = 0;
  for (const Decision& d : decisions) {
    if (d.BlocksProofSatisfaction) out.BlockingUnsatisfiedObligationIDs.push_back(d.ObligationID);
    if (d.ObligationClass == "advisory") ++advisory;
    if (d.ObligationClass == "blocking") ++blocking;
    if (d.ObligationClass == "deferred") ++deferred;
    json::Value& stateCount = stateCounts[d.DecisionState];
    stateCount = stateCount.AsInteger() + 1;
  }
  out.Summary =
      json::Object{{"advisoryObligationCount", advisory},
                   {"blockingObligationCount", blocking},
                   {"blockingUnsatisfiedCount", static_cast<int64_t>(out.BlockingUnsatisfiedObligationIDs.size())},
                   {"deferredObligationCount", deferred},
                   {"obligationCount", static_cast<int64_t>(decisions.size())},
                   {"stateCounts", std::move(stateCounts)}};
  return out;
}

// Returns the decisions and the report; without `keepDecisions` the texts of
// each decision move into the report and Decisions is left empty, so a caller
// that writes the report alone does not hold every text twice.
Result build(admittedInput in, bool keepDecisions) {
  Result result;
  result.Decisions = std::move(in.Obligations);
  const size_t count = result.Decisions.size();
  for (Decision& d : result.Decisions) decide(d);
  tally t = tallied(result.Decisions);
  result.BlockingUnsatisfiedObligationIDs = std::move(t.BlockingUnsatisfiedObligationIDs);
  json::List decisions;
  decisions.reserve(count);
  report::Record& r = result.Report;
  r.RuleResults.reserve(count);
  for (Decision& d : result.Decisions) {
    r.RuleResults.push_back(decisionRuleResult(d));
    decisions.push_back(decisionJSON(d, !keepDecisions));
  }
  if (!keepDecisions) result.Decisions = {};
  result.ExitCode = result.BlockingUnsatisfiedObligationIDs.empty() ? 0 : 1;

  r.SchemaVersion = 1;
  r.ReportKind = "tessal.obligation-decision";
  r.ReportID = in.DecisionID;
  r.State = report::PassedOrFailed(result.ExitCode == 0);
  r.Summary = std::move(t.Summary);
  r.Diagnostics.push_back({"blockingUnsatisfiedObligationIds", texts(result.BlockingUnsatisfiedObligationIDs)});
  r.Diagnostics.push_back({"decisions", std::move(decisions)});
  r.NonClaims = std::move(in.NonClaims);
  return result;
}

// Emits the decision's record as decisionJSON makes it.
template <stablejson::Emitter E>
void emitDecision(E& e, const Decision& d) {
  e.BeginObject();
  emittedMembers<E> members{e};
  decisionMembers(members, d, true);
  e.EndObject();
}

// Emits the decision's rule result as decisionRuleResult makes it.
template <stablejson::Emitter E>
void emitDecisionRule(E& e, const Decision& d) {
  e.BeginObject();
  e.Key("diagnostics");
  e.BeginList();
  e.BeginObject();
  e.Key("key");
  e.Text("decision");
  e.Key("value");
  e.BeginObject();
  emittedMembers<E> members{e};
  decisionMembers(members, d, false);
  e.EndObject();
  e.EndObject();
  e.EndList();
  e.Key("message");
  e.Text(ruleMessage(d));
  e.Key("ruleId");
  e.Text(ruleID(d));
  e.Key("status");
  e.Text(ruleStatus(d));
  e.EndObject();
}

}  // namespace

int WriteReport(json::Value input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  admittedInput in = admitInput(input);
  input = json::Value();
  mergeNonClaims(in);
  for (Decision& d : in.Obligations) decide(d);
  tally t = tallied(in.Obligations);
  const int exitCode = t.BlockingUnsatisfiedObligationIDs.empty() ? 0 : 1;
  // The record without its rules and with its decisions left null: both are
  // emitted from the decisions as they are written.
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = "tessal.obligation-decision";
  r.ReportID = std::move(in.DecisionID);
  r.State = report::PassedOrFailed(exitCode == 0);
  r.Summary = std::move(t.Summary);
  r.Diagnostics.push_back({"blockingUnsatisfiedObligationIds", texts(t.BlockingUnsatisfiedObligationIDs)});
  r.Diagnostics.push_back({"decisions", json::Value()});
  r.NonClaims = std::move(in.NonClaims);
  const std::vector<Decision>& decisions = in.Obligations;
  const auto held = [&](auto& e, const report::Diagnostic& d, const report::RuleResult* rule) {
    if (rule != nullptr || d.Key != "decisions") return false;
    e.BeginList();
    for (const Decision& decision : decisions) emitDecision(e, decision);
    e.EndList();
    return true;
  };
  const auto rules = [&](auto& e) {
    for (const Decision& decision : decisions) emitDecisionRule(e, decision);
  };
  stablejson::IsPretty(layout);
  stablejson::CheckEmitter checks;
  report::detail::emitRecordWith(checks, std::as_const(r), held, rules);
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  report::detail::emitRecordWith(e, std::as_const(r), held, rules);
  e.Finish();
  return exitCode;
}

Result Build(const json::Value& input) {
  admittedInput in = admitInput(input);
  mergeNonClaims(in);
  return build(std::move(in), true);
}

std::pair<report::Record, int> BuildReport(json::Value input) {
  admittedInput in = admitInput(input);
  input = json::Value();
  mergeNonClaims(in);
  Result result = build(std::move(in), false);
  return {std::move(result.Report), result.ExitCode};
}

}  // namespace corvane::obligationdecision
