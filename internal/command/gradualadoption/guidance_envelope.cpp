// The guidance as an agent guidance envelope: command and context references,
// the action plan with a rationale per phase, blocked preconditions, the route
// and clarification questions, declared bounds and the source report identity.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/adoptionmode/adoptionmode.h"
#include "internal/kernel/agentenvelope/agentenvelope.h"

namespace corvane::gradualadoption {
namespace {

using texts = std::vector<std::string>;
using views = std::vector<std::string_view>;
using records = agentenvelope::Records;

// The fixed texts the envelope's records repeat, one copy each: a record holds
// a reference to its word rather than a text of its own.
json::Value fixedText(std::string_view text) {
  static const json::Vocabulary* const words = new json::Vocabulary({
      "Advisory candidate semantic boundary requiring owner admission.",
      "Blocked preconditions are caller-owned and are not resolved by tessal.",
      "Caller-owned evidence artifact route.",
      "Caller-owned native witness command reported for agent routing.",
      "Caller-owned requirement-to-witness binding route.",
      "Caller-owned specification route.",
      "Caller-reported missing proof binding obligation.",
      "Candidate boundary guidance is advisory until the consuming repository owner admits it in stable "
      "requirements and proof bindings.",
      "Context refs route agent loading only and do not prove freshness or correctness.",
      "Rule refs route caller-owned inspection only and do not prove remediation.",
      "Source report failure rule requiring caller-owned inspection.",
      "Source report warning rule requiring caller-owned inspection.",
      "Tessal reports this command but does not execute it or prove it passed.",
      "candidate-boundary",
      "candidate_boundary",
      "evidence",
      "path",
      "proof_binding",
      "rule",
      "rule_reference",
      "spec_source",
      kOwner,
  });
  return words->Word(text);
}

// Views of the texts of the list under `key`; entries that are not texts are
// skipped. The views live as long as `payload`.
views textViewsFromMap(const json::Object& payload, std::string_view key) {
  const json::Value& v = admit::Member(payload, key);
  views out;
  if (!v.IsList()) return out;
  out.reserve(v.AsList().size());
  for (const json::Value& item : v.AsList()) {
    if (item.IsString()) out.emplace_back(item.AsString());
  }
  return out;
}

// The list of texts under `key` of a payload whose lists hold texts only; an
// empty list when there is none.
const json::List& textListFromMap(const json::Object& payload, std::string_view key) {
  static const json::List empty;
  const json::Value& v = admit::Member(payload, key);
  return v.IsList() ? v.AsList() : empty;
}

// The texts of the list under `key`; entries that are not texts are skipped.
texts stringArrayFromMap(const json::Object& payload, std::string_view key) {
  const json::Value& v = admit::Member(payload, key);
  return v.IsList() ? admit::AnySliceToString(v.AsList()) : texts();
}

const json::List& anyArrayFromMap(const json::Object& payload, std::string_view key) {
  static const json::List empty;
  const json::Value& v = admit::Member(payload, key);
  return v.IsList() ? v.AsList() : empty;
}

std::string localID(std::string_view format, size_t position) { return errors::Format(format, {position}); }

// Returns `prefix` followed by `position` written with at least three digits,
// as the format "%s%03d" writes it.
std::string numberedID(std::string_view prefix, size_t position) {
  std::string digits = std::to_string(position);
  std::string out(prefix);
  if (digits.size() < 3) out.append(3 - digits.size(), '0');
  out += digits;
  return out;
}

// Returns the position that numberedID(prefix, position) writes as `id`, if it
// is one: `id` is `prefix` followed by at least three digits, without a leading
// zero past three, standing for a position from 1 on.
std::optional<size_t> numberedPosition(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = id.substr(prefix.size());
  if (digits.size() < 3 || digits.size() > 18 || (digits.size() > 3 && digits.front() == '0')) return std::nullopt;
  size_t position = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    position = position * 10 + static_cast<size_t>(c - '0');
  }
  if (position == 0) return std::nullopt;
  return position;
}

// The index below `count` whose numbered id (from 1 on) under `prefix` is `id`.
std::optional<size_t> numberedIndex(std::string_view id, std::string_view prefix, size_t count) {
  std::optional<size_t> position = numberedPosition(id, prefix);
  if (!position || *position > count) return std::nullopt;
  return *position - 1;
}

// One group of context references: one per text of `refs` (or per candidate
// boundary), numbered from 1 within the group, in the envelope's order of groups.
struct contextGroup {
  const json::List* refs = nullptr;        // texts only, as the guidance writes its lists
  const json::List* candidates = nullptr;  // the candidate boundaries, for their group
  std::string prefix;                      // the refId up to its number
  std::string_view kind, nonClaim, role, purpose;
  size_t start = 0;  // the position of the group's first reference among all
  size_t size() const { return (candidates != nullptr ? candidates : refs)->size(); }
};

// The context references of the guidance, made on demand: a guidance can route
// millions of paths while the envelope keeps a few dozen of them.
class contextRefs {
 public:
  void addPaths(const json::List& paths, std::string_view prefix, std::string_view role, std::string_view purpose) {
    add({&paths, nullptr, groupPrefix(prefix), "path",
         "Context refs route agent loading only and do not prove freshness or correctness.", role, purpose});
  }
  void addRules(const json::List& ruleIDs, std::string_view prefix, std::string_view purpose) {
    add({&ruleIDs, nullptr, groupPrefix(prefix), "rule",
         "Rule refs route caller-owned inspection only and do not prove remediation.", "rule_reference", purpose});
  }
  void addCandidates(const json::List& candidates) {
    add({nullptr, &candidates, groupPrefix("candidate-boundary"), "candidate-boundary",
         "Candidate boundary guidance is advisory until the consuming repository owner admits it in stable "
         "requirements and proof bindings.",
         "candidate_boundary", "Advisory candidate semantic boundary requiring owner admission."});
  }

  size_t size() const { return groups_.empty() ? 0 : groups_.back().start + groups_.back().size(); }

  std::string id(size_t index) const {
    const contextGroup& g = groupOf(index);
    return numberedID(g.prefix, index - g.start + 1);
  }

  // The index whose id is `id`, if any.
  std::optional<size_t> find(std::string_view id) const {
    for (const contextGroup& g : groups_) {
      if (std::optional<size_t> i = numberedIndex(id, g.prefix, g.size())) return g.start + *i;
    }
    return std::nullopt;
  }

  json::Object make(size_t index) const {
    const contextGroup& g = groupOf(index);
    const size_t i = index - g.start;
    json::Object o;
    o.reserve(7);
    o.try_emplace("kind", fixedText(g.kind));
    o.try_emplace("nonClaim", fixedText(g.nonClaim));
    o.try_emplace("owner", fixedText(kOwner));
    o.try_emplace("purpose", fixedText(g.purpose));
    o.try_emplace("ref", g.candidates != nullptr ? admit::Member((*g.candidates)[i], "boundaryId") : (*g.refs)[i]);
    o.try_emplace("refId", json::Value(numberedID(g.prefix, i + 1)));
    o.try_emplace("role", fixedText(g.role));
    return o;
  }

 private:
  static std::string groupPrefix(std::string_view prefix) {
    return "tessal.agent.context." + std::string(prefix) + ".";
  }
  void add(contextGroup group) {
    group.start = size();
    if (group.size() > 0) groups_.push_back(std::move(group));
  }
  const contextGroup& groupOf(size_t index) const {
    auto it = std::upper_bound(groups_.begin(), groups_.end(), index,
                               [](size_t i, const contextGroup& g) { return i < g.start; });
    return *(it - 1);
  }
  std::vector<contextGroup> groups_;
};

// The route step's evidenceRefs read where they are: the owner route's three
// path lists, each sorted and unique, merged as they are read, each text once
// in ascending order. Build reads a made list in passes from its start, so the
// merge keeps its place and starts again only for an index before it: no
// pointer is held per path.
class mergedRouteRefs {
 public:
  mergedRouteRefs(const json::List& a, const json::List& b, const json::List& c) : lists_{&a, &b, &c} {
    forEachMergedUnique(a, b, c, [this](const std::string&) { ++size_; });
  }
  size_t size() const { return size_; }
  // Returns the text at `index`, below size().
  const std::string& at(size_t index) {
    if (index < index_) {
      positions_ = {};
      index_ = 0;
    }
    for (; index_ < index; ++index_) {
      const std::string* text = least();
      for (size_t l = 0; l < lists_.size(); ++l) {
        if (const std::string* h = head(l); h != nullptr && *h == *text) ++positions_[l];
      }
    }
    return *least();
  }

 private:
  const std::string* head(size_t list) const {
    const json::List& items = *lists_[list];
    return positions_[list] < items.size() ? &items[positions_[list]].AsString() : nullptr;
  }
  const std::string* least() const {
    const std::string* out = nullptr;
    for (size_t l = 0; l < lists_.size(); ++l) {
      if (const std::string* h = head(l); h != nullptr && (out == nullptr || *h < *out)) out = h;
    }
    return out;
  }

  std::array<const json::List*, 3> lists_;
  std::array<size_t, 3> positions_{};
  size_t index_ = 0;  // the index of the text the positions stand at
  size_t size_ = 0;
};

json::Object clarification(std::string_view askWhen, bool blocking, texts evidenceRefs, std::string_view answerKind,
                           std::string_view nonClaim, std::string question, std::string questionID) {
  return json::Object{
      {"askWhen", json::Value(askWhen)},
      {"blocking", json::Value(blocking)},
      {"evidenceRefs", admit::StringSliceToAny(evidenceRefs)},
      {"expectedAnswerKind", json::Value(answerKind)},
      {"nonClaim", json::Value(nonClaim)},
      {"owner", json::Value(kOwner)},
      {"question", json::Value(std::move(question))},
      {"questionId", json::Value(std::move(questionID))},
  };
}

// One question per rule id without a proof binding, per blocked precondition
// and per owner question of each candidate boundary, in that order.
records guidanceClarifications(const json::Object& payload) {
  records out;
  const json::Value& mode = admit::Member(payload, "guidanceMode");
  const bool enforcing = mode.IsString() && adoptionmode::IsEnforcing(mode.AsString());
  texts missing = stringArrayFromMap(payload, "proofBindingsMissing");
  for (size_t i = 0; i < missing.size(); ++i) {
    out.push_back(clarification("A requirement or source failure has no caller-owned proof binding route.", enforcing,
                                {missing[i]}, "missing_witness",
                                "The question does not create or approve a proof binding.",
                                errors::Format("Which caller-owned witness should bind %s?", {missing[i]}),
                                localID("tessal.agent.clarify.missing-proof-binding.%03d", i + 1)));
  }
  texts blocked = stringArrayFromMap(payload, "blockedPreconditions");
  for (size_t i = 0; i < blocked.size(); ++i) {
    out.push_back(clarification(
        "A caller-owned external precondition blocks reliable proof routing.", true, {blocked[i]},
        "blocked_external_input", "The question does not prove that the external precondition is satisfied.",
        errors::Format("What caller-owned evidence resolves this blocked precondition: %s?", {blocked[i]}),
        localID("tessal.agent.clarify.blocked-precondition.%03d", i + 1)));
  }
  const json::List& candidates = anyArrayFromMap(payload, "candidateBoundaries");
  for (size_t c = 0; c < candidates.size(); ++c) {
    if (!candidates[c].IsObject()) continue;
    const json::Object& candidate = candidates[c].AsObject();
    texts questions = stringArrayFromMap(candidate, "ownerQuestions");
    texts affected = stringArrayFromMap(candidate, "affectedPaths");
    const json::Value& boundaryID = admit::Member(candidate, "boundaryId");
    for (size_t q = 0; q < questions.size(); ++q) {
      texts evidence;
      if (boundaryID.IsString()) evidence.push_back(boundaryID.AsString());
      evidence.insert(evidence.end(), affected.begin(), affected.end());
      out.push_back(clarification(
          "A candidate boundary is advisory and cannot be promoted without owner review.", true, std::move(evidence),
          "owner_boundary_decision", "The question does not admit candidate boundaries as repository semantics.",
          questions[q], errors::Format("tessal.agent.clarify.candidate-boundary.%03d.%03d", {c + 1, q + 1})));
    }
  }
  return out;
}

// A route question whose evidence refs are the `count` texts that `ref` makes.
agentenvelope::MadeListRecord routeQuestion(std::string_view id, std::string_view question, size_t count,
                                            std::function<std::string(size_t)> ref, std::string_view nonClaim) {
  agentenvelope::MadeListRecord q;
  q.Record.reserve(3);
  q.Record.try_emplace("nonClaim", json::Value(nonClaim));
  q.Record.try_emplace("question", json::Value(question));
  q.Record.try_emplace("questionId", json::Value(id));
  q.EvidenceRefs = agentenvelope::MadeTexts{count, std::move(ref)};
  return q;
}

// Returns whether every item of `list` is a text.
bool allTexts(const json::List& list) {
  return std::all_of(list.begin(), list.end(), [](const json::Value& item) { return item.IsString(); });
}

// Returns a made list of the texts of `list`, every item of which is a text; the
// texts are read where they are, as long as `list` lives.
agentenvelope::MadeTexts madeTextsOf(const json::List& list) {
  return {list.size(), [&list](size_t i) { return list[i].AsString(); }};
}

json::Value guidanceEnvelope(GuidanceResult& result) {
  const json::Object& payload = result.Guidance();
  agentenvelope::Input in;

  // Command references, made on demand from the guidance's commands, which are
  // texts, each once (admission refuses a repeated command).
  const json::List& commands = textListFromMap(payload, "commands");
  static constexpr std::string_view commandPrefix = "tessal.agent.command.";
  const auto commandRefID = [](size_t i) { return numberedID(commandPrefix, i + 1); };
  in.MadeCommands.Count = commands.size();
  in.MadeCommands.ID = commandRefID;
  in.MadeCommands.Find = [count = commands.size()](std::string_view id) {
    return numberedIndex(id, commandPrefix, count);
  };
  in.MadeCommands.Make = [&commands, &commandRefID](size_t i) {
    json::Object o;
    o.reserve(5);
    o.try_emplace("command", commands[i]);
    o.try_emplace("commandId", json::Value(commandRefID(i)));
    o.try_emplace("nonClaim", fixedText("Tessal reports this command but does not execute it or prove it passed."));
    o.try_emplace("owner", fixedText(kOwner));
    o.try_emplace("purpose", fixedText("Caller-owned native witness command reported for agent routing."));
    return o;
  };
  // The lookup from command text to its position, the commands' views sorted, the
  // first of equal texts first; built only for a step that names commands of its
  // own (the verify step of a guidance with shared step lists names the
  // guidance's commands, in their order).
  std::vector<std::pair<std::string_view, size_t>> commandAt;
  bool commandAtBuilt = false;
  // The command id of a command text, or the text itself for a command that
  // is not a command reference.
  const auto commandIDOf = [&](std::string_view command) -> std::string {
    if (!commandAtBuilt) {
      commandAt.reserve(commands.size());
      for (size_t i = 0; i < commands.size(); ++i) commandAt.emplace_back(commands[i].AsString(), i);
      std::sort(commandAt.begin(), commandAt.end());
      commandAtBuilt = true;
    }
    auto it = std::lower_bound(commandAt.begin(), commandAt.end(), command,
                               [](const auto& entry, std::string_view key) { return entry.first < key; });
    if (it == commandAt.end() || it->first != command) return std::string(command);
    return commandRefID(it->second);
  };

  // Context references, numbered per group, made on demand.
  const json::Value& route = admit::Member(payload, "ownerRoute");
  const json::Object emptyRoute;
  const json::Object& owner = route.IsObject() ? route.AsObject() : emptyRoute;
  contextRefs contexts;
  contexts.addPaths(textListFromMap(owner, "evidencePaths"), "evidence", "evidence",
                    "Caller-owned evidence artifact route.");
  contexts.addPaths(textListFromMap(owner, "proofBindingPaths"), "proof-binding", "proof_binding",
                    "Caller-owned requirement-to-witness binding route.");
  contexts.addPaths(textListFromMap(owner, "specPaths"), "spec", "spec_source", "Caller-owned specification route.");
  contexts.addRules(textListFromMap(payload, "sourceFailedRuleIds"), "source-failure",
                    "Source report failure rule requiring caller-owned inspection.");
  contexts.addRules(textListFromMap(payload, "sourceWarningRuleIds"), "source-warning",
                    "Source report warning rule requiring caller-owned inspection.");
  contexts.addRules(textListFromMap(payload, "proofBindingsMissing"), "missing-proof-binding",
                    "Caller-reported missing proof binding obligation.");
  contexts.addCandidates(anyArrayFromMap(payload, "candidateBoundaries"));
  in.MadeContextRefs.Count = contexts.size();
  in.MadeContextRefs.ID = [&contexts](size_t i) { return contexts.id(i); };
  in.MadeContextRefs.Make = [&contexts](size_t i) { return contexts.make(i); };
  in.MadeContextRefs.Find = [&contexts](std::string_view id) { return contexts.find(id); };

  // The route step's evidenceRefs, where the guidance left them to be read in
  // the owner route.
  mergedRouteRefs routeRefs(textListFromMap(owner, "specPaths"), textListFromMap(owner, "proofBindingPaths"),
                            textListFromMap(owner, "evidencePaths"));

  // The action plan, each action with the rationale of its phase. Its reference
  // lists, which name every route and command, are made on demand.
  const json::List& actions = anyArrayFromMap(payload, "agentActionPlan");
  const bool madeLists = std::all_of(actions.begin(), actions.end(), [](const json::Value& action) {
    if (!action.IsObject()) return true;
    const json::Value& refs = admit::Member(action, "evidenceRefs");
    return refs.IsList() && allTexts(refs.AsList()) && allTexts(anyArrayFromMap(action.AsObject(), "commands"));
  });
  for (const json::Value& action : actions) {
    if (!action.IsObject()) continue;
    const json::Object& a = action.AsObject();
    const json::Value& phase = admit::Member(a, "phase");
    const std::string_view phaseText = phase.IsString() ? std::string_view(phase.AsString()) : "";
    json::Object item;
    for (std::string_view key : {"instruction", "nonClaims", "owner", "phase", "stepId"}) {
      item[key] = admit::Member(a, key);
    }
    item["rationale"] = envelopeActionRationale(phaseText);
    const bool sharedRoute = result.SharedStepLists && phaseText == "route";
    const bool sharedVerify = result.SharedStepLists && phaseText == "verify";
    const json::List& commandTexts = sharedVerify ? commands : anyArrayFromMap(a, "commands");
    agentenvelope::MadeTexts evidence =
        sharedRoute ? agentenvelope::MadeTexts{routeRefs.size(), [&routeRefs](size_t i) { return routeRefs.at(i); }}
        : madeLists ? madeTextsOf(admit::Member(a, "evidenceRefs").AsList())
                    : agentenvelope::MadeTexts{};
    if (madeLists) {
      agentenvelope::MadeListRecord made;
      made.Record = std::move(item);
      made.EvidenceRefs = std::move(evidence);
      // The verify step's commands are the guidance's, each once, in their order.
      made.CommandIDs = sharedVerify
                            ? agentenvelope::MadeTexts{commands.size(), commandRefID}
                            : agentenvelope::MadeTexts{commandTexts.size(), [&commandTexts, &commandIDOf](size_t i) {
                                                         return commandIDOf(commandTexts[i].AsString());
                                                       }};
      in.MadeActionPlan.push_back(std::move(made));
      continue;
    }
    json::List ids;
    for (const json::Value& command : commandTexts) {
      if (command.IsString()) ids.emplace_back(commandIDOf(command.AsString()));
    }
    item["commandIds"] = std::move(ids);
    if (sharedRoute) {
      json::List refs;
      refs.reserve(routeRefs.size());
      for (size_t i = 0; i < routeRefs.size(); ++i) refs.emplace_back(routeRefs.at(i));
      item["evidenceRefs"] = std::move(refs);
    } else {
      item["evidenceRefs"] = admit::Member(a, "evidenceRefs");
    }
    in.ActionPlan.push_back(std::move(item));
  }
  const size_t actionCount = in.ActionPlan.size() + in.MadeActionPlan.size();

  const views blocked = textViewsFromMap(payload, "blockedPreconditions");
  in.BlockedPreconditions.reserve(blocked.size());
  for (size_t i = 0; i < blocked.size(); ++i) {
    json::Object o;
    o.reserve(5);
    o.try_emplace("description", json::Value(blocked[i]));
    o.try_emplace("evidenceRefs", json::List{json::Value(blocked[i])});
    o.try_emplace("nonClaim", fixedText("Blocked preconditions are caller-owned and are not resolved by tessal."));
    o.try_emplace("owner", fixedText(kOwner));
    o.try_emplace("preconditionId", json::Value(localID("tessal.agent.blocked-precondition.%03d", i + 1)));
    in.BlockedPreconditions.push_back(std::move(o));
  }

  const std::string& reportID = result.Record.ReportID;
  in.EnvelopeID = reportID + ".agent-envelope";
  in.SourceReport = json::Object{{"artifactRef", json::Value()},
                                 {"reportId", json::Value(reportID)},
                                 {"reportKind", json::Value(result.Record.ReportKind)},
                                 {"stableHash", json::Value()},
                                 {"state", json::Value(report::StateText(result.Record.State))}};
  in.Bounds = json::Object{
      {"escalation", json::Value("Caller must run a wider caller-owned proof plan when these refs do not cover the "
                                 "changed repository scope.")},
      {"fanout", json::Value("bounded")},
      {"maxActionItems", json::Value(static_cast<int64_t>(actionCount))},
      {"maxCommandRefs", json::Value(static_cast<int64_t>(commands.size()))},
      {"maxContextRefs", json::Value(static_cast<int64_t>(contexts.size()))},
      {"maxOmittedItems", json::Value(int64_t{0})},
      {"maxReceiptRefs", json::Value(int64_t{0})},
      {"maxTokenBudget", json::Value()},
      {"nonClaim", json::Value("Bounds cover generated envelope item counts only; they do not prove tokenizer-specific "
                               "budget or proof completeness.")},
      {"omittedCount", json::Value(int64_t{0})},
  };
  // Every route question names every context reference (or command reference),
  // made on demand.
  const auto contextID = [&contexts](size_t i) { return contexts.id(i); };
  in.MadeRouteQuestions.reserve(3);
  in.MadeRouteQuestions.push_back(
      routeQuestion("tessal.agent.question.what-changed", "what changed", contexts.size(), contextID,
                    "This question routes context only; it does not decide repository truth."));
  in.MadeRouteQuestions.push_back(
      commands.empty()
          ? routeQuestion("tessal.agent.question.what-proves-it", "what proves it", contexts.size(), contextID,
                          "Command references are planned caller-owned witnesses, not pass evidence.")
          : routeQuestion("tessal.agent.question.what-proves-it", "what proves it", commands.size(), commandRefID,
                          "Command references are planned caller-owned witnesses, not pass evidence."));
  in.MadeRouteQuestions.push_back(routeQuestion("tessal.agent.question.who-owns-it", "who owns it", contexts.size(),
                                                contextID, "Ownership remains in the consuming repository."));
  in.ClarificationQuestion = guidanceClarifications(payload);
  // The non-claims, which a caller may give by the million, are handed over to
  // the envelope: the guidance does not read them again.
  json::Object& guidance = result.Record.Diagnostics.front().Value.AsObject();
  if (auto it = guidance.find("nonClaims"); it != guidance.end() && it->second.IsList()) {
    json::List& claims = it->second.AsList();
    claims.erase(
        std::remove_if(claims.begin(), claims.end(), [](const json::Value& claim) { return !claim.IsString(); }),
        claims.end());
    in.NonClaimValues = std::move(claims);
    claims = json::List();
  }
  return agentenvelope::Build(std::move(in));
}

}  // namespace

std::string_view envelopeActionRationale(std::string_view phase) {
  if (phase == "route") return "Agents must load only caller-owned routes before changing repository proof surfaces.";
  if (phase == "bind") return "Requirement and witness bindings must stay synchronized under caller-owned authority.";
  if (phase == "verify") return "Native witnesses are planned here but must be executed outside tessal.";
  if (phase == "modernize-boundary") {
    return "Candidate boundaries remain advisory until the consuming repository owner admits stable requirements and "
           "proof bindings.";
  }
  return "Promotion is caller-owned and requires resolved routes, bindings, witnesses, and blockers.";
}

report::Output BuildGuidanceEnvelope(json::Value raw, const GuidanceOptions& options) {
  return agentenvelope::OrInvalidInput([&] {
    // The envelope reads the action plan's shared lists where they are.
    GuidanceResult result = buildGuidance(std::move(raw), options, true);
    return report::Output{guidanceEnvelope(result), result.ExitCode};
  });
}

report::Output BuildGuidanceEnvelopeFromContractEnvelope(json::Value raw, const GuidanceOptions& options) {
  return agentenvelope::OrInvalidInput(
      [&] { return BuildGuidanceEnvelope(guidanceInputTakingContractEnvelope(std::move(raw), options), {}); });
}

}  // namespace corvane::gradualadoption
