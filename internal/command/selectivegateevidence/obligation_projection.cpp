// The obligation-decision input projected from selective gate evidence, the
// caller's command routes and the optional currentness and trust verdicts.
#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/command/receiptcurrentnessscope/receiptcurrentnessscope.h"
#include "internal/command/receipttrustclass/receipttrustclass.h"
#include "internal/command/selectivegateevidence/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"
#include "internal/kernel/report/report.h"

namespace corvane::selectivegateevidence {
namespace {

using admit::Member;

// Package tables, filled once at start-up and only read afterwards.
const std::set<std::string> obligationClassSet = proofvocab::ObligationClassSet();

constexpr std::string_view kLabel = "selective evidence obligation projection";
constexpr std::string_view kProjectionInputKeys[] = {"commandRoutes",
                                                     "decisionId",
                                                     "evidence",
                                                     "nonClaims",
                                                     "receiptCurrentnessScopeAdmission",
                                                     "receiptTrustClassAdmission",
                                                     "schemaVersion"};
constexpr std::string_view kRouteKeys[] = {"command",         "commandId",     "evidenceRefs", "nonClaims",
                                           "obligationClass", "obligationId",  "owner",        "proofRouteRef",
                                           "reason",          "requirementId", "sourcePath"};

constexpr std::array<std::string_view, 9> fixedNonClaims = {
    "Selective evidence obligation projection consumes caller-provided receipt currentness-scope diagnostics only "
    "when supplied.",
    "Selective evidence obligation projection consumes caller-provided receipt trust-class diagnostics only when "
    "supplied.",
    "Selective evidence obligation projection does not approve merge, release, rollout, or production readiness.",
    "Selective evidence obligation projection does not authenticate producers.",
    "Selective evidence obligation projection does not compute receipt freshness.",
    "Selective evidence obligation projection does not execute commands.",
    "Selective evidence obligation projection does not infer changed scope or live availability.",
    "Selective evidence obligation projection does not own proof-class risk policy or receipt trust policy.",
    "Selective evidence obligation projection maps only command-scoped selective evidence facts.",
};

std::string label(std::string_view field) { return std::string(kLabel) + " " + std::string(field); }

struct route {
  CommandKey Key;
  std::string ObligationID;
  std::string RequirementID;
  std::string ProofRouteRef;
  std::string ObligationClass;
  std::string Owner;
  std::string Reason;
  json::List EvidenceRefs;  // ascending, unique
  std::vector<std::string> NonClaims;
};

// A route's refs as sortedPathsFromAny admits them (every item path text
// first, then each a safe path; at least one; sorted; no repeat), with the
// same checks in the same order, kept as the document's own list moved out
// of `o`: a route of millions of refs costs no second copy of them.
json::List takeRouteRefs(json::Object& o, std::string_view context) {
  const json::Value& raw = Member(o, "evidenceRefs");
  if (raw.IsList()) {
    for (const json::Value& item : raw.AsList()) admit::NonEmptyPathText(item, context);
  }
  constexpr auto safePathText = [](const json::Value& item, std::string_view c) {
    std::string text = admit::NonEmptyPathText(item, c);
    admit::SafeRepoRelativePath(text, c);
    return text;
  };
  return admit::TakeTextList(o, "evidenceRefs", context,
                             {.item = safePathText, .allowEmpty = false, .order = admit::ListOrder::sortedUnique});
}

json::List routeRefs(const json::Object& o, std::string_view context) {
  return admit::StringSliceToAny(sortedPathsFromAny(Member(o, "evidenceRefs"), context, false));
}
json::List routeRefs(json::Object& o, std::string_view context) { return takeRouteRefs(o, context); }

// Obj is json::Object (owned: the route's refs are moved out of it) or const json::Object.
template <class Obj>
route admitRoute(Obj& o) {
  admit::KnownKeys(o, kRouteKeys, label("command route"));
  route r;
  r.Key.ID = admit::RuleID(Member(o, "commandId"), label("commandId"));
  r.Key.Command = admit::DisplayOnlyCommandText(Member(o, "command"), label("command"));
  r.Key.SourcePath = nullableSourcePath(Member(o, "sourcePath"), label("sourcePath"));
  r.ObligationID = admit::RuleID(Member(o, "obligationId"), label("obligationId"));
  r.RequirementID = admit::RuleID(Member(o, "requirementId"), label("requirementId"));
  r.ProofRouteRef = admit::RuleID(Member(o, "proofRouteRef"), label("proofRouteRef"));
  r.ObligationClass = admit::Enum(Member(o, "obligationClass"), obligationClassSet, label("obligationClass"));
  r.Owner = admit::NonEmptyText(Member(o, "owner"), label("owner"));
  r.Reason = admit::NonEmptyText(Member(o, "reason"), label("reason"));
  r.EvidenceRefs = routeRefs(o, label("evidenceRefs"));
  r.NonClaims = admit::NormalizeSortedTextArray(Member(o, "nonClaims"), label("nonClaims"), false);
  return r;
}

// Evidence failures that belong to no single planned command, one line each,
// sorted.
std::vector<std::string> unsupportedProjectionFailures(const evidenceInput& in, const Result& judged) {
  std::vector<std::string> lines;
  for (const std::string& f : in.PreexistingFailures) lines.push_back("preexisting failure: " + f);
  for (const std::string& f : in.Plan.Failures) lines.push_back("plan failure: " + f);
  if (in.Plan.PlanState == "fail_closed") lines.push_back("plan state is fail_closed");
  for (const ReceiptSummary& r : judged.UnexpectedReceipts)
    lines.push_back("unexpected receipt: " + ReadableKey(r.Key));
  for (const std::string& f : judged.ProducerAdmissionFailures) lines.push_back("producer admission failure: " + f);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The part of a currentness verdict the projection uses.
struct currentnessProjectionDiagnostic {
  std::vector<std::string> DecisionStates;
  json::List EvidenceRefs;
  std::vector<std::vector<std::string>> CurrentnessCheckRefs;
  std::vector<std::vector<std::string>> ScopeCheckRefs;
};

// The part of a trust verdict the projection uses.
struct trustProjectionDiagnostic {
  std::vector<std::string> DecisionStates;
  json::List EvidenceRefs;
  std::vector<std::string> ArtifactRefs;
  std::optional<std::string> ProvenanceRef;
};

struct routeTables {
  std::map<CommandKey, route> ByKey;
  std::map<std::string, const route*, std::less<>> ByObligation;
  receiptGroups Groups;
};

// The one receipt of the route's command; fails the binding unless there is
// exactly one.
const ReceiptSummary& exactlyOneReceiptForRoute(const routeTables& t, const route& r, std::string_view what) {
  auto it = t.Groups.find(r.Key);
  if (it == t.Groups.end() || it->second.size() != 1) {
    errors::Fail("%s %s is not anchorable to exactly one selective receipt: %s", {kLabel, what, r.ObligationID});
  }
  return it->second.front();
}

// The route a verdict names, checked against the verdict's requirement, proof
// route and receipt id; returns the route and its one receipt.
template <typename Diagnostic>
std::pair<const route*, const ReceiptSummary*> bindDiagnostic(const routeTables& t, const Diagnostic& d,
                                                              std::string_view kind) {
  auto it = t.ByObligation.find(d.ObligationID);
  if (it == t.ByObligation.end()) {
    errors::Fail("%s receipt %s diagnostic is unscoped: %s", {kLabel, kind, d.ObligationID});
  }
  const route& r = *it->second;
  const std::string what = "receipt " + std::string(kind) + " diagnostic";
  const ReceiptSummary& receipt = exactlyOneReceiptForRoute(t, r, what);
  // validateDiagnosticRouteBinding
  const std::string field = "receipt " + std::string(kind);
  if (d.RequirementID != r.RequirementID) {
    errors::Fail("%s %s requirementId mismatch for obligation: %s", {kLabel, field, r.ObligationID});
  }
  if (d.ProofRouteRef != r.ProofRouteRef) {
    errors::Fail("%s %s proofRouteRef mismatch for obligation: %s", {kLabel, field, r.ObligationID});
  }
  if (!receipt.ProducerReceiptID) {
    errors::Fail("%s %s requires producerReceiptId for obligation: %s", {kLabel, what, r.ObligationID});
  }
  if (*receipt.ProducerReceiptID != d.ReceiptID) {
    errors::Fail("%s %s receiptId mismatch for obligation: %s", {kLabel, field, r.ObligationID});
  }
  return {&r, &receipt};
}

// Every route with exactly one receipt must have taken a verdict.
template <typename Bound>
void missingDiagnosticObligationIDs(const routeTables& t, const Bound& bound, std::string_view kind) {
  std::vector<std::string> missing;
  for (const auto& [key, r] : t.ByKey) {
    auto group = t.Groups.find(key);
    if (group != t.Groups.end() && group->second.size() == 1 && !bound.contains(r.ObligationID)) {
      missing.push_back(r.ObligationID);
    }
  }
  if (missing.empty()) return;
  std::sort(missing.begin(), missing.end());
  std::string joined;
  for (const std::string& id : missing) joined += (joined.empty() ? "" : ", ") + id;
  errors::Fail("%s missing receipt %s diagnostics for obligations: %s", {kLabel, kind, joined});
}

// Doc is json::Value (an owned document, released once admitted) or const
// json::Value&.
template <class Doc>
std::map<std::string, currentnessProjectionDiagnostic> currentnessDiagnosticsByObligation(Doc&& raw,
                                                                                          const routeTables& t) {
  std::map<std::string, currentnessProjectionDiagnostic> bound;
  if (raw.IsNull()) return bound;
  receiptcurrentnessscope::Projection p = receiptcurrentnessscope::ProjectionDiagnostics(std::forward<Doc>(raw));
  p.Record = {};
  // Each verdict's lists are moved into its binding, not copied.
  for (receiptcurrentnessscope::ProjectionDiagnostic& d : p.Diagnostics) {
    auto [r, receipt] = bindDiagnostic(t, d, "currentness-scope");
    bound[r->ObligationID] =
        currentnessProjectionDiagnostic{std::move(d.DecisionCandidateStates), std::move(d.EvidenceRefs),
                                        std::move(d.CurrentnessCheckRefs), std::move(d.ScopeCheckRefs)};
  }
  missingDiagnosticObligationIDs(t, bound, "currentness-scope");
  return bound;
}

// The first field in which a trust verdict disagrees with the selective
// receipt and its producer receipt, or empty when they agree.
std::string_view validateTrustReceiptBinding(const receipttrustclass::ProjectionDiagnostic& d,
                                             const ReceiptSummary& receipt,
                                             const receiptproduceradmission::ReceiptProjection& producer) {
  if (d.ReceiptKind != producer.ReceiptKind) return "receiptKind";
  if (d.EnvironmentClass != producer.EnvironmentClass) return "environmentClass";
  if (d.ProducerAdmissionClass != producer.ProducerAdmissionClass) return "producerAdmissionClass";
  if (d.ReceiptStatus != producer.Status) return "receiptStatus";
  if (d.ArtifactRefs != receipt.ArtifactRefs || d.ArtifactRefs != producer.ArtifactRefs) return "artifactRefs";
  if (d.ProvenanceRef != producer.ProvenanceRef) return "provenanceRef";
  return {};
}

// Doc as for currentnessDiagnosticsByObligation.
template <class Doc>
std::map<std::string, trustProjectionDiagnostic> trustDiagnosticsByObligation(
    Doc&& raw, const routeTables& t,
    const std::map<std::string, const receiptproduceradmission::ReceiptProjection*, std::less<>>& producers) {
  std::map<std::string, trustProjectionDiagnostic> bound;
  if (raw.IsNull()) return bound;
  receipttrustclass::Projection p = receipttrustclass::ProjectionDiagnostics(std::forward<Doc>(raw));
  p.Record = {};
  // Each verdict's lists are moved into its binding once checked, not copied.
  for (receipttrustclass::ProjectionDiagnostic& d : p.Diagnostics) {
    auto [r, receipt] = bindDiagnostic(t, d, "trust-class");
    if (receipt->Status != d.ReceiptStatus) {
      errors::Fail("%s receipt trust-class receiptStatus mismatch for obligation: %s", {kLabel, r->ObligationID});
    }
    auto producer = producers.find(d.ReceiptID);
    if (producer == producers.end()) {
      errors::Fail("%s receipt trust-class requires admitted producer receipt for obligation: %s",
                   {kLabel, r->ObligationID});
    }
    if (std::string_view field = validateTrustReceiptBinding(d, *receipt, *producer->second); !field.empty()) {
      errors::Fail("%s receipt trust-class %s mismatch for obligation: %s", {kLabel, field, r->ObligationID});
    }
    // The verdict's artifact refs equal its receipt's, which the obligation
    // lists already: they go here, not into the binding.
    std::vector<std::string>().swap(d.ArtifactRefs);
    bound[r->ObligationID] = trustProjectionDiagnostic{
        std::move(d.DecisionCandidateStates), std::move(d.EvidenceRefs), {}, std::move(d.ProvenanceRef)};
  }
  missingDiagnosticObligationIDs(t, bound, "trust-class");
  return bound;
}

std::string_view receiptState(const std::vector<ReceiptSummary>* group) {
  if (group == nullptr || group->empty()) return "missing_receipt";
  if (group->size() > 1) return "invalid_receipt";
  const std::string& status = group->front().Status;
  if (status == "failed") return "failed";
  if (status == "blocked") return "blocked_missing_precondition";
  if (status == "not_run") return "missing_receipt";
  return "satisfied";
}

// Deduplicated and ordered by precedence, most severe first.
std::vector<std::string> decisionStates(std::vector<std::string> states) {
  std::sort(states.begin(), states.end(), [](const std::string& a, const std::string& b) {
    return proofvocab::ObligationDecisionStateRank(a) < proofvocab::ObligationDecisionStateRank(b);
  });
  states.erase(std::unique(states.begin(), states.end()), states.end());
  return states;
}

// The obligations of the projection, in plan order; throws the first failure.
// Obj is json::Object (owned: the routes and verdict inputs are moved out of
// it and let go once admitted) or const json::Object.
// Evidence is evidenceInput (owned: its receipts are moved into their groups)
// or const evidenceInput.
template <class Obj, class Evidence>
json::List projectObligations(Obj& o, Evidence& evidence);

}  // namespace

json::Value ProjectObligationDecision(json::Value input) {
  if (!input.IsObject()) errors::Fail("%s input must be an object", {kLabel});
  json::Object& o = input.AsObject();
  admit::KnownKeys(o, kProjectionInputKeys, label("input"));
  admit::SchemaVersion(o, 1, kLabel);
  std::string decisionID = admit::RuleID(Member(o, "decisionId"), label("decisionId"));
  json::List obligations;
  {
    // The evidence document is admitted out of the input (nothing after reads
    // it there) and freed once admitted.
    json::Value evidenceDoc;
    if (auto it = input.AsObject().find("evidence"); it != input.AsObject().end()) evidenceDoc = std::move(it->second);
    evidenceInput evidence = admitEvidenceInput(std::move(evidenceDoc));
    evidenceDoc = json::Value();
    // The evidence's own non-claims are admitted (their refusals stand) but
    // not projected: the evidence report that would list them is not written.
    evidence.NonClaims = {};
    obligations = projectObligations(o, evidence);
  }
  // The caller's texts are admitted where they lie (as NormalizeSortedTextArray
  // admits them) and moved out of the document into the list, which the fixed
  // texts then join; the rest of the document goes first.
  json::List caller = admit::TakeTextList(input.AsObject(), "nonClaims", label("nonClaims"),
                                          {.allowEmpty = false, .order = admit::ListOrder::sortedUnique});
  input = json::Value();
  // Each member moved in once: an initializer list would copy every list.
  return json::OrderedObject(4)
      .Add("decisionId", std::move(decisionID))
      .Add("nonClaims", report::SortedNonClaimValues(fixedNonClaims, std::move(caller), true))
      .Add("obligations", std::move(obligations))
      .Add("schemaVersion", 1)
      .Done();
}

json::Value projectEvidence(const json::Object& o, const std::string& decisionID, const evidenceInput& evidence) {
  json::List obligations = projectObligations(o, evidence);
  const std::vector<std::string> caller =
      admit::NormalizeSortedTextArray(Member(o, "nonClaims"), label("nonClaims"), false);
  return json::OrderedObject(4)
      .Add("decisionId", decisionID)
      .Add("nonClaims", mergedNonClaims(fixedNonClaims, caller))
      .Add("obligations", std::move(obligations))
      .Add("schemaVersion", 1)
      .Done();
}

namespace {

// A member of the input: read in place from a read-only input, moved out of an
// owned one (a missing member is null either way).
const json::Value& projectionMember(const json::Object& o, std::string_view key) { return Member(o, key); }
json::Value projectionMember(json::Object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? json::Value() : std::move(it->second);
}

// Moves the texts of `from` to the end of `to` and releases the storage of `from`.
void appendMoved(json::List& to, std::vector<std::string>& from) {
  for (std::string& text : from) to.emplace_back(std::move(text));
  std::vector<std::string>().swap(from);
}
void appendMoved(json::List& to, json::List& from) {
  for (json::Value& text : from) to.push_back(std::move(text));
  from = json::List();
}

// Returns `items` ascending and each once, every path first checked in turn
// by SafeRepoRelativePath under `context`.
json::List uniqueSortedPathValues(json::List items, std::string_view context) {
  for (const json::Value& item : items) admit::SafeRepoRelativePath(item.AsString(), context);
  auto text = [](const json::Value& v) -> const std::string& { return v.AsString(); };
  std::sort(items.begin(), items.end(), [&](const json::Value& a, const json::Value& b) { return text(a) < text(b); });
  items.erase(std::unique(items.begin(), items.end(),
                          [&](const json::Value& a, const json::Value& b) { return text(a) == text(b); }),
              items.end());
  return items;
}

// Returns the texts of `a` and `b`, each ascending and unique, as one ascending
// list of unique texts, each moved once; both are released.
json::List mergedUniqueTexts(json::List&& a, json::List&& b) {
  json::List out;
  out.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].AsString() < b[j].AsString())) {
      out.push_back(std::move(a[i++]));
    } else if (i == a.size() || b[j].AsString() < a[i].AsString()) {
      out.push_back(std::move(b[j++]));
    } else {
      out.push_back(std::move(a[i++]));
      ++j;
    }
  }
  a = json::List();
  b = json::List();
  return out;
}

// The receipts grouped by command as groupReceipts groups them, moved out of
// `receipts` (a receipt's artifact refs are held once).
receiptGroups groupedReceipts(const std::vector<ReceiptSummary>& receipts) { return groupReceipts(receipts); }
receiptGroups groupedReceipts(std::vector<ReceiptSummary>& receipts) {
  receiptGroups groups;
  for (ReceiptSummary& r : receipts) groups[r.Key].push_back(std::move(r));
  for (auto& [key, group] : groups) std::stable_sort(group.begin(), group.end(), receiptBefore);
  std::vector<ReceiptSummary>().swap(receipts);
  return groups;
}

template <class Obj, class Evidence>
json::List projectObligations(Obj& o, Evidence& evidence) {
  Result judged = buildEvidence(evidence);
  if (std::vector<std::string> unscoped = unsupportedProjectionFailures(evidence, judged); !unscoped.empty()) {
    std::string joined;
    for (const std::string& line : unscoped) joined += (joined.empty() ? "" : "; ") + line;
    errors::Fail("%s requires explicit obligation decisions for unscoped failures: %s", {kLabel, joined});
  }

  std::set<CommandKey> planned;
  for (const json::Object* c : evidence.Plan.RequiredCommands) planned.insert(plannedKey(*c));
  routeTables t;
  // An owned input's routes go once admitted: their storage is free for what
  // is made next.
  auto&& routesRaw = projectionMember(o, "commandRoutes");
  arrayOfRecords(routesRaw, label("commandRoutes"));
  for (auto& item : routesRaw.AsList()) {
    route r = admitRoute(item.AsObject());
    if (!planned.contains(r.Key)) {
      errors::Fail("%s route does not match a planned command: %s", {kLabel, ReadableKey(r.Key)});
    }
    if (t.ByKey.contains(r.Key)) errors::Fail("%s command route keys must be sorted and unique", {kLabel});
    if (t.ByObligation.contains(r.ObligationID)) errors::Fail("%s obligationId values must be unique", {kLabel});
    const CommandKey key = r.Key;
    const route& kept = t.ByKey.emplace(key, std::move(r)).first->second;
    t.ByObligation.emplace(kept.ObligationID, &kept);
  }
  if constexpr (!std::is_const_v<Obj>) routesRaw = json::Value();

  t.Groups = groupedReceipts(evidence.Receipts);
  auto currentness = currentnessDiagnosticsByObligation(projectionMember(o, "receiptCurrentnessScopeAdmission"), t);
  std::map<std::string, const receiptproduceradmission::ReceiptProjection*, std::less<>> producers;
  for (const auto& p : judged.ProducerReceipts) producers.emplace(p.ReceiptID, &p);
  auto trust = trustDiagnosticsByObligation(projectionMember(o, "receiptTrustClassAdmission"), t, producers);
  // Nothing after reads the producer receipts' refs.
  producers.clear();
  for (auto& p : judged.ProducerReceipts) std::vector<std::string>().swap(p.ArtifactRefs);

  json::List obligations;
  obligations.reserve(evidence.Plan.RequiredCommands.size());
  for (const json::Object* commandRecord : evidence.Plan.RequiredCommands) {
    const json::Object& command = *commandRecord;
    const CommandKey key = plannedKey(command);
    auto found = t.ByKey.find(key);
    if (found == t.ByKey.end()) errors::Fail("%s missing route for command: %s", {kLabel, ReadableKey(key)});
    // The planned keys are unique, so each route, and each verdict bound to
    // it, is read here once: its lists are moved into the obligation.
    route& r = found->second;
    auto groupAt = t.Groups.find(key);
    std::vector<ReceiptSummary>* group = groupAt == t.Groups.end() ? nullptr : &groupAt->second;

    auto c = currentness.find(r.ObligationID);
    auto tr = trust.find(r.ObligationID);
    // The route's own refs ascend and are unique already: the others are
    // gathered apart, sized once, and the two lists merged as the record's
    // list is made, so a route or verdict of millions of refs is never held
    // twice over as a list grows.
    size_t extraCount = 0;
    if (group != nullptr) {
      for (const ReceiptSummary& receipt : *group) extraCount += 1 + receipt.ArtifactRefs.size();
    }
    if (c != currentness.end()) {
      extraCount += c->second.EvidenceRefs.size();
      for (const auto& list : c->second.CurrentnessCheckRefs) extraCount += list.size();
      for (const auto& list : c->second.ScopeCheckRefs) extraCount += list.size();
    }
    if (tr != trust.end()) {
      extraCount +=
          tr->second.EvidenceRefs.size() + tr->second.ArtifactRefs.size() + (tr->second.ProvenanceRef ? 1 : 0);
    }
    json::List extra;
    extra.reserve(extraCount);
    if (group != nullptr) {
      // Each group is read here once: its refs are moved into the list.
      for (ReceiptSummary& receipt : *group) {
        extra.emplace_back(receipt.EvidenceRef);
        for (std::string& ref : receipt.ArtifactRefs) extra.emplace_back(std::move(ref));
        std::vector<std::string>().swap(receipt.ArtifactRefs);
      }
    }
    std::vector<std::string> states{std::string(receiptState(group))};
    if (c != currentness.end()) {
      appendMoved(extra, c->second.EvidenceRefs);
      for (auto& list : c->second.CurrentnessCheckRefs) appendMoved(extra, list);
      for (auto& list : c->second.ScopeCheckRefs) appendMoved(extra, list);
      states.insert(states.end(), c->second.DecisionStates.begin(), c->second.DecisionStates.end());
    } else {
      states.push_back("unknown_scope");
    }
    if (tr != trust.end()) {
      appendMoved(extra, tr->second.EvidenceRefs);
      appendMoved(extra, tr->second.ArtifactRefs);
      if (tr->second.ProvenanceRef) extra.emplace_back(std::move(*tr->second.ProvenanceRef));
      states.insert(states.end(), tr->second.DecisionStates.begin(), tr->second.DecisionStates.end());
    } else {
      states.push_back("invalid_producer");
    }
    // Checked in the order they are listed: the route's, then the others.
    const std::string refsContext = errors::Format("%s %s evidenceRefs", {kLabel, r.ObligationID});
    for (const json::Value& ref : r.EvidenceRefs) admit::SafeRepoRelativePath(ref.AsString(), refsContext);
    extra = uniqueSortedPathValues(std::move(extra), refsContext);
    json::List refs = mergedUniqueTexts(std::move(r.EvidenceRefs), std::move(extra));
    // Each member moved in once: an initializer list would copy every list.
    obligations.push_back(json::OrderedObject(9)
                              .Add("candidateStates", admit::StringSliceToAny(decisionStates(std::move(states))))
                              .Add("evidenceRefs", std::move(refs))
                              .Add("nonClaims", admit::StringSliceToAny(std::move(r.NonClaims)))
                              .Add("obligationClass", r.ObligationClass)
                              .Add("obligationId", r.ObligationID)
                              .Add("owner", r.Owner)
                              .Add("proofRouteRef", r.ProofRouteRef)
                              .Add("reason", r.Reason)
                              .Add("requirementId", r.RequirementID)
                              .Done());
  }

  return obligations;
}

}  // namespace

}  // namespace corvane::selectivegateevidence
