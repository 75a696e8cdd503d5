// Admission of the obligation graph, the shape rules of each kind, and the
// report.
#include "internal/command/proofobligationalgebra/proofobligationalgebra.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <type_traits>

#include "internal/command/proofobligationalgebra/internal.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::proofobligationalgebra {
namespace {

constexpr std::array<std::string_view, 6> orderedObligationKinds = {"atomic",      "all_of",   "any_of",
                                                                    "conditional", "deferred", "waived_until"};
const std::set<std::string, std::less<>> routeBearingKinds = {"all_of", "any_of", "atomic", "conditional"};

constexpr std::array<std::string_view, 6> boundaryNonClaims = {
    "Proof obligation algebra reports do not approve merge, release, rollout, or production readiness.",
    "Proof obligation algebra reports do not authenticate producers or receipts.",
    "Proof obligation algebra reports do not compute freshness or proof satisfaction.",
    "Proof obligation algebra reports do not resolve delegation references or authorize cross-requirement edges.",
    "Proof obligation algebra reports do not execute witnesses or commands.",
    "Proof obligation algebra reports do not own requirement meaning, proof adequacy, or consumer policy.",
};

constexpr std::string_view kInputKeys[] = {"algebraId", "nonClaims", "obligations", "schemaVersion"};
constexpr std::string_view kObligationKeys[] = {
    "childObligationIds", "conditionRefs", "delegationRefs",    "evidenceRefs", "expiryRef",
    "nonClaims",          "obligationId",  "obligationKind",    "owner",        "proofRouteRefs",
    "rationale",          "requirementId", "reviewConditionRef"};

// Checks a rule-id list where it lies in the document: a list of texts, each
// a rule id, sorted and unique (it is not reordered). The checks and their
// messages are StringArray's, RuleID's and PreserveSortedText's, in that order.
const json::List& checkSortedRuleIDs(const json::Value& raw, std::string_view context) {
  for (const json::Value& item : admit::CheckStringArray(raw, context)) {
    if (!admit::IsRuleID(item.AsString())) admit::RuleID(item, context);
  }
  return admit::CheckPreservedSortedTextArray(raw, context, true);
}

std::vector<std::string> copiedTexts(const json::List& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const json::Value& item : items) out.push_back(item.AsString());
  return out;
}

// Rule-id lists must come sorted and unique; they are not reordered.
std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context) {
  return copiedTexts(checkSortedRuleIDs(raw, context));
}

// StringArray then TrimmedSortedText, with their checks in their order and
// their messages, over the member `key` taken out of `in`: a list of short
// texts is not copied out of the document.
json::List takeTrimmedSortedText(json::Object& in, std::string_view key, std::string_view context) {
  const auto member = in.find(key);
  json::Value missing;
  json::Value& raw = member != in.end() ? member->second : missing;
  if (admit::CheckStringArray(raw, context).empty()) errors::Fail("%s must not be empty", {context});
  return admit::TextListValues(raw, context, {.order = admit::ListOrder::sortedUnique});
}

obligationInput admitObligation(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {"proof obligation"});
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kObligationKeys, "proof obligation");
  obligationInput o;
  o.ObligationID = admit::RuleID(admit::Member(in, "obligationId"), "proof obligation obligationId");
  o.RequirementID = admit::RuleID(admit::Member(in, "requirementId"), "proof obligation requirementId");
  o.Owner = admit::NonEmptyText(admit::Member(in, "owner"), "proof obligation owner");
  o.ObligationKind =
      admit::Enum(admit::Member(in, "obligationKind"), orderedObligationKinds, "proof obligation obligationKind");
  o.ProofRouteRefs = sortedRuleIDs(admit::Member(in, "proofRouteRefs"), "proof obligation proofRouteRefs");
  // Copied once the edge limit holds (see obligationArray): a list past it
  // is refused holding no copy of its ids.
  o.ChildList = &checkSortedRuleIDs(admit::Member(in, "childObligationIds"), "proof obligation childObligationIds");
  o.ConditionRefs = sortedRuleIDs(admit::Member(in, "conditionRefs"), "proof obligation conditionRefs");
  o.DelegationRefs = sortedRuleIDs(admit::Member(in, "delegationRefs"), "proof obligation delegationRefs");
  o.EvidenceRefs =
      admit::NormalizeSortedPathArray(admit::Member(in, "evidenceRefs"), "proof obligation evidenceRefs", true);
  o.ExpiryRef = admit::NullableText(admit::Member(in, "expiryRef"), "proof obligation expiryRef");
  o.ReviewConditionRef =
      admit::NullableText(admit::Member(in, "reviewConditionRef"), "proof obligation reviewConditionRef");
  o.Rationale = admit::NonEmptyText(admit::Member(in, "rationale"), "proof obligation rationale");
  o.NonClaims = takeTrimmedSortedText(in, "nonClaims", "proof obligation nonClaims");
  return o;
}

// Returns the admitted obligations, sorted by id, their child ids copied into
// `children`.
std::vector<obligationInput> obligationArray(json::Value& raw, childIDTable& children) {
  if (!raw.IsList() || raw.AsList().empty())
    errors::Fail("%s must be a non-empty array", {"proof obligation algebra obligations"});
  if (raw.AsList().size() > maxObligationCount) {
    throw errors::Error(
        errors::Format("proof obligation algebra obligations exceed the %d-obligation limit", {maxObligationCount}));
  }
  std::vector<obligationInput> out;
  out.reserve(raw.AsList().size());
  for (json::Value& item : raw.AsList()) out.push_back(admitObligation(item));
  std::stable_sort(out.begin(), out.end(),
                   [](const obligationInput& a, const obligationInput& b) { return a.ObligationID < b.ObligationID; });
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const obligationInput& o : out) ids.push_back(o.ObligationID);
  admit::PreserveSortedText(ids, "proof obligation ids", false);
  size_t edges = 0;
  for (const obligationInput& o : out) edges += o.ChildList->size();
  if (edges > maxObligationEdgeCount) {
    throw errors::Error(
        errors::Format("proof obligation algebra edges exceed the %d-edge limit", {maxObligationEdgeCount}));
  }
  size_t bytes = 0;
  for (const obligationInput& o : out) {
    for (const json::Value& child : *o.ChildList) bytes += child.AsString().size();
  }
  children.reserve(edges, bytes);
  for (obligationInput& o : out) {
    o.ChildObligationIDs = {.Table = &children,
                            .First = static_cast<uint32_t>(children.size()),
                            .Count = static_cast<uint32_t>(o.ChildList->size())};
    for (const json::Value& child : *o.ChildList) children.push_back(child.AsString());
    o.ChildList = nullptr;
  }
  return out;
}

struct admittedInput {
  std::string AlgebraID;
  // Every obligation's child ids; held apart so that the obligations' views
  // stay valid as the record moves.
  std::unique_ptr<childIDTable> ChildIDs = std::make_unique<childIDTable>();
  std::vector<std::string> CallerNonClaims;  // as the document gives them, until merged
  json::List NonClaims;                      // the boundary's and the caller's, trimmed and sorted
  std::vector<obligationInput> Obligations;
};

constexpr std::string_view nonClaimsContext = "proof obligation algebra nonClaims";

// Returns the admitted input; the obligations' non-claims are taken out of `raw`.
admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {"proof obligation algebra input"});
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "proof obligation algebra input");
  admit::SchemaVersion(in, 1, "proof obligation algebra");
  admittedInput out;
  out.AlgebraID = admit::RuleID(admit::Member(in, "algebraId"), "proof obligation algebra algebraId");
  const auto obligations = in.find("obligations");
  json::Value missing;
  out.Obligations = obligationArray(obligations != in.end() ? obligations->second : missing, *out.ChildIDs);
  out.CallerNonClaims = admit::StringArray(admit::Member(in, "nonClaims"), nonClaimsContext, false);
  return out;
}

// The shape rules of one kind: which lists must be empty, non-empty or hold
// two entries, and which optional texts must be present or absent.
std::vector<std::string> kindFindings(const obligationInput& o) {
  std::vector<std::string> findings;
  const std::string& kind = o.ObligationKind;
  auto add = [&](std::string_view format) { findings.push_back(errors::Format(format, {kind})); };
  auto requireNonEmpty = [&](const auto& list, std::string_view format) {
    if (list.empty()) add(format);
  };
  auto requireEmpty = [&](const auto& list, std::string_view format) {
    if (!list.empty()) add(format);
  };
  auto requireMinimum = [&](const auto& list, size_t minimum, std::string_view format) {
    if (list.size() < minimum) add(format);
  };
  auto requireNull = [&](const std::optional<std::string>& text, std::string_view format) {
    if (text.has_value()) add(format);
  };
  auto requireNonNull = [&](const std::optional<std::string>& text, std::string_view format) {
    if (!text.has_value()) add(format);
  };
  if (kind == "atomic") {
    requireNonEmpty(o.ProofRouteRefs, "atomic obligations must declare proofRouteRefs");
    requireEmpty(o.ChildObligationIDs, "atomic obligations must not declare childObligationIds");
    requireEmpty(o.ConditionRefs, "atomic obligations must not declare conditionRefs");
    requireEmpty(o.DelegationRefs, "atomic obligations must not declare delegationRefs");
    requireNull(o.ExpiryRef, "atomic obligations must not declare expiryRef");
    requireNull(o.ReviewConditionRef, "atomic obligations must not declare reviewConditionRef");
  } else if (kind == "all_of" || kind == "any_of") {
    requireEmpty(o.ProofRouteRefs, "%s obligations must not declare proofRouteRefs");
    requireMinimum(o.ChildObligationIDs, 2, "%s obligations must declare at least two childObligationIds");
    requireEmpty(o.ConditionRefs, "%s obligations must not declare conditionRefs");
    requireEmpty(o.DelegationRefs, "%s obligations must not declare unresolved delegationRefs");
    requireNull(o.ExpiryRef, "%s obligations must not declare expiryRef");
    requireNull(o.ReviewConditionRef, "%s obligations must not declare reviewConditionRef");
  } else if (kind == "conditional") {
    requireEmpty(o.ProofRouteRefs, "conditional obligations must not declare proofRouteRefs");
    requireNonEmpty(o.ChildObligationIDs, "conditional obligations must declare childObligationIds");
    requireNonEmpty(o.ConditionRefs, "conditional obligations must declare conditionRefs");
    requireEmpty(o.DelegationRefs, "conditional obligations must not declare unresolved delegationRefs");
    requireNull(o.ExpiryRef, "conditional obligations must not declare expiryRef");
    requireNull(o.ReviewConditionRef, "conditional obligations must not declare reviewConditionRef");
  } else {  // deferred, waived_until
    requireEmpty(o.ProofRouteRefs, "%s obligations must not declare proofRouteRefs");
    requireEmpty(o.ChildObligationIDs, "%s obligations must not declare childObligationIds");
    requireEmpty(o.ConditionRefs, "%s obligations must not declare conditionRefs");
    requireEmpty(o.DelegationRefs, "%s obligations must not declare delegationRefs");
    requireNonEmpty(o.EvidenceRefs, "%s obligations must declare evidenceRefs");
    requireNonNull(o.ExpiryRef, "%s obligations must declare expiryRef");
    requireNonNull(o.ReviewConditionRef, "%s obligations must declare reviewConditionRef");
  }
  return findings;
}

struct obligation {
  const obligationInput* In = nullptr;
  std::optional<int64_t> GraphDepth;
  bool RouteBearing = false;
  // The findings of the kind's shape and of a cycle, sorted; the findings about
  // children, one or two a child, are formed as they are written (see
  // visitFindings), as each would hold a text of its own. FindingCount counts
  // both.
  std::vector<std::string> OwnFindings;
  size_t FindingCount = 0;
  std::vector<uint32_t> TransitiveChildObligationIDs;  // edges of the child id table
};

// Takes `o`'s transitive list out of `g`: each obligation is evaluated once.
obligation evaluate(const obligationInput& o, const obligationMap& byID, graphAnalysis& g) {
  obligation out;
  out.In = &o;
  std::vector<std::string> findings = kindFindings(o);
  out.RouteBearing = routeBearingKinds.contains(o.ObligationKind);
  size_t childFindings = 0;
  const childIDs& children = o.ChildObligationIDs;
  for (size_t i = 0; i < children.size(); ++i) {
    auto it = byID.find(children[i]);
    if (it == byID.end()) {
      ++childFindings;
      continue;
    }
    if (it->second->RequirementID != o.RequirementID) ++childFindings;
    if (out.RouteBearing && !routeBearingKinds.contains(it->second->ObligationKind)) ++childFindings;
  }
  const bool cycleAffected = g.cycleAffected.find(o.ObligationID)->second;
  if (g.blockedByCycle.find(o.ObligationID)->second) {
    findings.push_back(errors::Format("obligation graph cycle prevents analysis for %s", {o.ObligationID}));
  } else if (cycleAffected) {
    findings.push_back(
        errors::Format("obligation graph depth is undefined because %s reaches a cycle", {o.ObligationID}));
  }
  std::sort(findings.begin(), findings.end());
  out.FindingCount = findings.size() + childFindings;
  out.OwnFindings = std::move(findings);
  if (!cycleAffected) out.GraphDepth = g.depthByID.find(o.ObligationID)->second;
  out.TransitiveChildObligationIDs = std::move(g.transitiveByID.find(o.ObligationID)->second);
  return out;
}

// Calls `visit` with each structural finding of `ev` in bytewise order. The
// findings about children come in the order of the children: each reads
// "child obligation <id> " and then a text that does not depend on the id, and
// every byte a rule id may hold sorts after the space, so a child's findings
// sort before those of any later child; of one child's two, "crosses ..."
// sorts before "is ...". They are merged with the obligation's own findings,
// one formed at a time in one buffer.
template <typename Visit>
void visitFindings(const obligation& ev, const obligationMap& byID, Visit&& visit) {
  const obligationInput& o = *ev.In;
  const std::vector<std::string>& own = ev.OwnFindings;
  size_t nextOwn = 0;
  std::string finding;
  const auto emit = [&](std::string_view childID, std::string_view suffix, std::string_view kind = {},
                        std::string_view tail = {}) {
    finding.assign("child obligation ").append(childID).append(suffix).append(kind).append(tail);
    for (; nextOwn < own.size() && own[nextOwn] < finding; ++nextOwn) visit(std::string_view(own[nextOwn]));
    visit(std::string_view(finding));
  };
  const childIDs& children = o.ChildObligationIDs;
  for (size_t i = 0; i < children.size(); ++i) {
    const std::string_view child = children[i];
    auto it = byID.find(child);
    if (it == byID.end()) {
      emit(child, " is not declared");
      continue;
    }
    if (it->second->RequirementID != o.RequirementID) {
      emit(child, " crosses requirement scope without owner-admitted delegation authority");
    }
    if (ev.RouteBearing && !routeBearingKinds.contains(it->second->ObligationKind)) {
      emit(child, " is ", it->second->ObligationKind, " and cannot carry proof routes");
    }
  }
  for (; nextOwn < own.size(); ++nextOwn) visit(std::string_view(own[nextOwn]));
}

json::Value texts(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

template <stablejson::Emitter E>
void emitNullableText(E& e, const std::optional<std::string>& text) {
  if (text) {
    e.Text(*text);
  } else {
    e.Value(json::Value());
  }
}

// Emits the record of the evaluated obligation `ev` of `o`, reading both in
// place. The report lists it twice, in its diagnostics and in its rule.
template <stablejson::Emitter E>
void emitObligation(E& e, const obligation& ev, const obligationInput& o, const obligationMap& byID) {
  e.BeginObject();
  e.Key("childObligationIds");
  stablejson::EmitTexts(e, o.ChildObligationIDs);
  e.Key("conditionRefs");
  stablejson::EmitTexts(e, o.ConditionRefs);
  e.Key("delegationRefs");
  stablejson::EmitTexts(e, o.DelegationRefs);
  e.Key("evidenceRefs");
  stablejson::EmitTexts(e, o.EvidenceRefs);
  e.Key("expiryRef");
  emitNullableText(e, o.ExpiryRef);
  e.Key("graphDepth");
  if (ev.GraphDepth) {
    e.Integer(*ev.GraphDepth);
  } else {
    e.Value(json::Value());
  }
  e.Key("nonClaims");
  stablejson::EmitTexts(e, o.NonClaims);
  e.Key("obligationId");
  e.Text(o.ObligationID);
  e.Key("obligationKind");
  e.Text(o.ObligationKind);
  e.Key("owner");
  e.Text(o.Owner);
  e.Key("proofRouteRefs");
  stablejson::EmitTexts(e, o.ProofRouteRefs);
  e.Key("rationale");
  e.Text(o.Rationale);
  e.Key("requirementId");
  e.Text(o.RequirementID);
  e.Key("reviewConditionRef");
  emitNullableText(e, o.ReviewConditionRef);
  e.Key("routeBearing");
  e.Boolean(ev.RouteBearing);
  e.Key("structuralFindings");
  e.BeginList();
  visitFindings(ev, byID, [&](std::string_view finding) { e.Text(finding); });
  e.EndList();
  e.Key("transitiveChildObligationIds");
  e.BeginList();
  for (const uint32_t edge : ev.TransitiveChildObligationIDs) e.Text((*o.ChildObligationIDs.Table)[edge]);
  e.EndList();
  e.EndObject();
}

json::Value obligationJSON(const obligation& ev, const obligationInput& o, const obligationMap& byID) {
  stablejson::ValueEmitter e;
  emitObligation(e, ev, o, byID);
  return e.Done();
}

// The evaluated input: the admitted obligations and their analysis, in the
// same order.
struct evaluatedInput {
  admittedInput In;
  obligationMap ByID;
  std::vector<obligation> Evaluated;
};

evaluatedInput evaluateDocument(json::Value& input) {
  evaluatedInput out;
  admittedInput& in = out.In;
  in = admitInput(input);
  // The admitted record holds every text it needs, or the document's own
  // lists taken out of it: the document goes first.
  input = json::Value();
  // Admission's last check: the caller's texts, trimmed and sorted where they
  // lie, merged with the boundary's into the report's list.
  in.NonClaims =
      admit::TrimmedSortedTextListAfter(boundaryNonClaims, std::move(in.CallerNonClaims), nonClaimsContext, false);
  obligationMap& byID = out.ByID;
  for (const obligationInput& o : in.Obligations) byID.emplace(o.ObligationID, &o);
  graphAnalysis g = analyzeGraph(in.Obligations, byID);

  out.Evaluated.reserve(in.Obligations.size());
  for (const obligationInput& o : in.Obligations) out.Evaluated.push_back(evaluate(o, byID, g));
  return out;
}

// Returns the report with its exit code. With `streamed` the obligation records
// are left out, each diagnostic that lists them holding a null: the writer
// emits them from the evaluated input (see Write).
std::pair<report::Record, int> buildReport(evaluatedInput& input, bool streamed) {
  admittedInput& in = input.In;
  std::vector<obligation>& evaluated = input.Evaluated;

  std::vector<std::string> failed, roots, nonRouteBearing;
  json::Object kindCounts;
  for (std::string_view kind : orderedObligationKinds) kindCounts[kind] = int64_t{0};
  json::List obligations;
  obligations.reserve(streamed ? 0 : evaluated.size());
  // An obligation is a root unless some obligation names it as a child; the
  // obligations are sorted by id, so each child is looked up among them.
  std::vector<bool> isRoot(evaluated.size(), true);
  const auto byIDOrder = [](const obligationInput& o, std::string_view id) { return o.ObligationID < id; };
  for (const obligationInput& o : in.Obligations) {
    for (size_t c = 0; c < o.ChildObligationIDs.size(); ++c) {
      const std::string_view child = o.ChildObligationIDs[c];
      auto it = std::lower_bound(in.Obligations.begin(), in.Obligations.end(), child, byIDOrder);
      if (it != in.Obligations.end() && it->ObligationID == child) isRoot[it - in.Obligations.begin()] = false;
    }
  }
  report::Record r;
  for (size_t i = 0; i < evaluated.size(); ++i) {
    obligation& e = evaluated[i];
    const std::string& id = e.In->ObligationID;
    if (e.FindingCount > 0) failed.push_back(id);
    if (isRoot[i]) roots.push_back(id);
    if (!e.RouteBearing) nonRouteBearing.push_back(id);
    json::Value& count = kindCounts[e.In->ObligationKind];
    count = count.AsInteger() + 1;
    // evaluated[i] was made from in.Obligations[i].
    json::Value object = streamed ? json::Value() : obligationJSON(e, in.Obligations[i], input.ByID);
    report::RuleResult rule;
    rule.RuleID = "tessal.proof-obligation-algebra." + id;
    rule.Status = e.FindingCount > 0 ? "failed" : e.RouteBearing ? "passed" : "skipped";
    rule.Message = errors::Format(
        e.FindingCount == 0 ? "obligation %s has admitted %s shape" : "obligation %s has invalid %s shape",
        {id, e.In->ObligationKind});
    rule.Diagnostics.push_back({"obligation", object});
    r.RuleResults.push_back(std::move(rule));
    if (!streamed) obligations.push_back(std::move(object));
  }
  const int64_t count = static_cast<int64_t>(evaluated.size());
  const int64_t nonRouteCount = static_cast<int64_t>(nonRouteBearing.size());
  r.SchemaVersion = 1;
  r.ReportKind = "tessal.proof-obligation-algebra";
  r.ReportID = in.AlgebraID;
  r.State = report::PassedOrFailed(failed.empty());
  r.Summary = json::Object{{"crossRequirementDelegationCount", int64_t{0}},
                           {"failedObligationCount", static_cast<int64_t>(failed.size())},
                           {"kindCounts", std::move(kindCounts)},
                           {"nonRouteBearingObligationCount", nonRouteCount},
                           {"obligationCount", count},
                           {"routeBearingObligationCount", count - nonRouteCount},
                           {"rootObligationCount", static_cast<int64_t>(roots.size())}};
  r.Diagnostics.push_back({"failedObligationIds", texts(failed)});
  r.Diagnostics.push_back({"nonRouteBearingObligationIds", texts(nonRouteBearing)});
  r.Diagnostics.push_back({"obligations", streamed ? json::Value() : json::Value(std::move(obligations))});
  r.Diagnostics.push_back({"rootObligationIds", texts(roots)});
  r.NonClaims = std::move(in.NonClaims);
  const int exitCode = failed.empty() ? 0 : 1;
  return {std::move(r), exitCode};
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  evaluatedInput evaluated = evaluateDocument(input);
  return buildReport(evaluated, false);
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  int code = 0;
  {
    json::Value document = std::move(input);
    evaluatedInput evaluated = evaluateDocument(document);
    const auto [record, exitCode] = buildReport(evaluated, true);
    code = exitCode;
    // Every obligation record is emitted from the evaluated input, once in the
    // diagnostics' list and once in its rule (the rules are in obligation order).
    const auto held = [&](auto& e, const report::Diagnostic& d, const report::RuleResult* rule) {
      if (!d.Value.IsNull()) return false;
      if (rule == nullptr && d.Key == "obligations") {
        e.BeginList();
        for (size_t i = 0; i < evaluated.Evaluated.size(); ++i) {
          emitObligation(e, evaluated.Evaluated[i], evaluated.In.Obligations[i], evaluated.ByID);
        }
        e.EndList();
        return true;
      }
      if (rule != nullptr && d.Key == "obligation") {
        const size_t i = static_cast<size_t>(rule - record.RuleResults.data());
        emitObligation(e, evaluated.Evaluated[i], evaluated.In.Obligations[i], evaluated.ByID);
        return true;
      }
      return false;
    };
    report::WriteRecordHolding(record, layout, write, held);
  }
  // The evaluation's freed room goes back to the system before the caller
  // reads the held result back through a buffer of its own, which would
  // otherwise stand beside it: about 1.1 times the input off the peak at
  // 16382 children of one obligation.
  admission::ReturnFreeHeap();
  return code;
}

}  // namespace corvane::proofobligationalgebra
