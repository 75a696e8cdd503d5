// Re-admission of the proof projection of each requirement row: scenarios,
// declared witness routes with their content-addressed ids recomputed, and the
// row lists that are unions of the scenarios' lists.
//
// The check reads the record where it lies: an admitted text or list is a view
// of the record's own value (only a text an admitter rewrites, such as a digest
// reference written with blanks around it, is kept aside), the context that
// names a value in a message is written out only when one of its checks fails,
// and an admission the same text had just before is not run again. On a
// 5000-module project the view's CPU time falls from 2.4 to 2.0 seconds: this
// check took 0.57 seconds there, 0.20 now, most of that the recomputed ids.
#include <algorithm>
#include <array>
#include <forward_list>
#include <tuple>
#include <utility>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keytable/keytable.h"
#include "internal/kernel/lazycontext/lazycontext.h"
#include "internal/kernel/scenarioidentity/scenarioidentity.h"

namespace corvane::requirementcoverageview {
namespace {

namespace cpc = ::corvane::compactproofcontract;

// An admitted list of texts: the record's own list of text values, or the list
// an admitter returned in place of one it rewrote.
class admittedTexts {
 public:
  admittedTexts() = default;
  explicit admittedTexts(const json::List* raw) : raw_(raw) {}
  explicit admittedTexts(const std::vector<std::string>* owned) : owned_(owned) {}
  size_t size() const { return raw_ ? raw_->size() : owned_ ? owned_->size() : 0; }
  std::string_view operator[](size_t i) const {
    return raw_ ? std::string_view((*raw_)[i].AsString()) : std::string_view((*owned_)[i]);
  }
  void appendTo(std::vector<std::string_view>& out) const {
    for (size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  }

 private:
  const json::List* raw_ = nullptr;
  const std::vector<std::string>* owned_ = nullptr;
};

int compare3(std::string_view a, std::string_view b) { return a < b ? -1 : (b < a ? 1 : 0); }
int compare3(int64_t a, int64_t b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Bytewise lexicographic order of two lists, as std::vector<std::string> orders them.
int compareLists(const admittedTexts& a, const admittedTexts& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (int c = compare3(a[i], b[i])) return c;
  return compare3(static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
}

// Returns whether `held` is the sorted unique list of `texts` (which it sorts).
bool equalsSortedUnique(const admittedTexts& held, std::vector<std::string_view>& texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  if (texts.size() != held.size()) return false;
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i] != held[i]) return false;
  return true;
}

// The facts of one admitted route, viewed where they are held.
struct routeFacts {
  std::string_view BindingRecordID;
  admittedTexts EnvironmentClasses;
  std::string_view RequirementID;
  int64_t ResolutionOrder = 0;
  std::string_view Role;
  std::string_view ScenarioID;
  std::string_view Selector;
  std::string_view SurfaceID;
  admittedTexts VerifyCommands;
  std::string_view WitnessRouteID;
};

routeFacts factsOf(const declaredWitnessRoute& r) {
  return {r.BindingRecordID,
          admittedTexts(&r.EnvironmentClasses),
          r.RequirementID,
          r.ResolutionOrder,
          r.Role,
          r.ScenarioID,
          r.Selector,
          r.SurfaceID,
          admittedTexts(&r.VerifyCommands),
          r.WitnessRouteID};
}

int compareFacts(const routeFacts& a, const routeFacts& b) {
  // Each fact is compared only while the ones before are equal.
  if (int c = compare3(a.WitnessRouteID, b.WitnessRouteID)) return c;
  if (int c = compare3(a.BindingRecordID, b.BindingRecordID)) return c;
  if (int c = compare3(a.RequirementID, b.RequirementID)) return c;
  if (int c = compare3(a.SurfaceID, b.SurfaceID)) return c;
  if (int c = compare3(a.ScenarioID, b.ScenarioID)) return c;
  if (int c = compare3(a.Role, b.Role)) return c;
  if (int c = compare3(a.Selector, b.Selector)) return c;
  if (int c = compare3(a.ResolutionOrder, b.ResolutionOrder)) return c;
  if (int c = compareLists(a.EnvironmentClasses, b.EnvironmentClasses)) return c;
  return compareLists(a.VerifyCommands, b.VerifyCommands);
}

// Returns whether two lists of facts are equal as sorted lists; they are
// ordered where they lie, through pointers.
bool equalSortedFacts(std::vector<const routeFacts*> a, std::vector<const routeFacts*> b) {
  if (a.size() != b.size()) return false;
  auto less = [](const routeFacts* x, const routeFacts* y) { return compareFacts(*x, *y) < 0; };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  for (size_t i = 0; i < a.size(); ++i)
    if (compareFacts(*a[i], *b[i]) != 0) return false;
  return true;
}

// A route as admitted: its value in the record and its facts.
struct admittedRoute {
  const json::Value* raw;
  routeFacts facts;
};

struct admittedScenario {
  std::string_view bindingRecordID;
  admittedTexts bindingVerifyCommands;
  admittedTexts commandIDs;
  admittedTexts environmentClasses;
  admittedTexts requiredEnvironmentClasses;
  std::string_view requirementID;
  std::string_view scenarioID;
  std::string_view surfaceID;
  admittedTexts verifyCommands;
  std::string_view witnessID;
  // The scenario's routes: routes[firstRoute, firstRoute + routeCount) of the check.
  size_t firstRoute = 0;
  size_t routeCount = 0;
};

// The members of a route, in ascending key order as objects hold them.
constexpr std::array<std::string_view, 10> routeKeys = {
    "bindingRecordId", "environmentClasses", "requirementId", "resolutionOrderIndex", "role",
    "scenarioId",      "selector",           "surfaceId",     "verifyCommands",       "witnessRouteId"};
// The members of a scenario that the check reads, in ascending key order.
constexpr std::array<std::string_view, 13> scenarioKeys = {"bindingRecordId",    "bindingVerifyCommands",
                                                           "commandIds",         "declaredWitnessRoutes",
                                                           "environmentClasses", "requiredEnvironmentClasses",
                                                           "requirementId",      "scenarioId",
                                                           "surfaceId",          "verifyCommands",
                                                           "witnessId",          "witnessKind",
                                                           "witnessPath"};

// The check of one requirement row's proof projection. It holds what its
// admitters returned in place of rewritten texts, and the last text each
// repeated admission and the binding record id computation took: the routes of
// a scenario repeat its ids and its identity, and an admitter or digest given
// the same text gives the same result.
class proofCheck {
 public:
  explicit proofCheck(std::string_view mode) : compact_(mode == "compact") {}
  // With `leftOut`, the row's environment classes are those, its own list left empty.
  void check(const json::Value& row, const std::vector<const tei::Entry*>& entries, const lazycontext::Label& context,
             const std::vector<std::string>* leftOut);

 private:
  std::string_view keep(std::string text) {
    texts_.push_front(std::move(text));
    return texts_.front();
  }
  admittedTexts keep(std::vector<std::string> texts) {
    lists_.push_front(std::move(texts));
    return admittedTexts(&lists_.front());
  }

  std::string_view sha256Ref(const json::Value& raw, const lazycontext::Label& l);
  admittedTexts ruleIDs(const json::Value& raw, const lazycontext::Label& l);
  // As above for a list left out of the row: checked as the row's own would be.
  admittedTexts ruleIDs(const std::vector<std::string>& texts, const lazycontext::Label& l);
  admittedTexts commands(const json::Value& raw, const lazycontext::Label& l);
  std::pair<std::string_view, std::string_view> scenarioID(const json::Value& raw, const lazycontext::Label& l);
  bool bindingRecordIDMatches(std::string_view requirementID, std::string_view scenarioID, std::string_view surfaceID,
                              std::string_view held);
  routeFacts route(const json::Value& item, const lazycontext::Label& c, const routeFacts* previous,
                   const lazycontext::Label& list);
  size_t routes(const json::Value& raw, const lazycontext::Label& context, std::vector<admittedRoute>& out,
                const std::vector<admittedRoute>* known);
  void scenarioClosure(const admittedScenario& s, const lazycontext::Label& c) const;
  // Returns whether `held` is the sorted union of one list of the row's scenarios.
  bool isScenarioUnion(const admittedTexts& held, admittedTexts admittedScenario::*list);
  // Returns whether `held` is the sorted union of `own` and one list of the
  // routes of scenario `s`.
  bool isRouteUnion(const admittedTexts& held, const admittedTexts& own, const admittedScenario& s,
                    admittedTexts routeFacts::*list);
  void scenarios(const json::Value& raw, std::string_view parent, const lazycontext::Label& context);

  bool compact_;
  std::vector<admittedScenario> scenarios_;
  std::vector<admittedRoute> scenarioRoutes_;  // the routes of all scenarios, in order
  std::vector<std::string_view> gathered_;     // the texts of one union check
  std::forward_list<std::string> texts_;
  std::forward_list<std::vector<std::string>> lists_;
  // The last texts admitted as a requirement id, a surface id, a binding
  // record id and a command.
  std::string_view lastRequirementID_, lastSurfaceID_, lastBindingRecordID_, lastCommand_;
  // The last compact scenario id admitted: its text, and its surface id.
  std::string_view scopedText_, scopedSurface_;
  // The last binding identity whose record id was computed, and that id.
  std::string_view boundRequirement_, boundScenario_, boundSurface_;
  std::string boundRecordID_;
};

std::string_view proofCheck::sha256Ref(const json::Value& raw, const lazycontext::Label& l) {
  if (raw.IsString() && admit::IsSHA256Ref(raw.AsString())) return raw.AsString();
  return keep(admit::SHA256Ref(raw, l.str()));
}

// Returns RuleID's text, which is the value's own when it is admitted.
std::string_view ruleID(const json::Value& raw, const lazycontext::Label& l) {
  if (!raw.IsString() || !admit::IsRuleID(raw.AsString())) admit::RuleID(raw, l.str());
  return raw.AsString();
}

void requireRuleID(std::string_view text, const lazycontext::Label& l) {
  if (!admit::IsRuleID(text)) admit::RuleID(json::Value(text), l.str());
}

// Returns `admitted()`, the text an admitter returns for `raw`, unless `raw` is
// `last`, the text the same admitter returned at the same place before: the
// routes of a scenario repeat its ids, and an admitter given a text it returned
// returns it again.
template <typename Admit>
std::string_view repeated(const json::Value& raw, std::string_view& last, const Admit& admitted) {
  if (!last.empty() && raw.IsString() && raw.AsString() == last) return raw.AsString();
  last = admitted();
  return last;
}

// admitProjectedRuleIDs returns a list of ascending rule ids as it is.
admittedTexts proofCheck::ruleIDs(const json::Value& raw, const lazycontext::Label& l) {
  if (raw.IsList() && admit::IsAscendingRuleIDs(raw.AsList())) return admittedTexts(&raw.AsList());
  return keep(admitProjectedRuleIDs(raw, l.str()));
}

admittedTexts proofCheck::ruleIDs(const std::vector<std::string>& texts, const lazycontext::Label& l) {
  bool ascending = true;
  for (size_t i = 0; i < texts.size() && ascending; ++i)
    ascending = admit::IsRuleID(texts[i]) && (i == 0 || texts[i - 1] < texts[i]);
  if (ascending) return admittedTexts(&texts);
  // Refused as the row's own list would be.
  return keep(admitProjectedRuleIDs(json::Value(admit::StringSliceToAny(texts)), l.str()));
}

}  // namespace

bool isPlainCommandList(const json::List& items, std::string_view& lastCommand) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsString()) return false;
    const std::string& text = items[i].AsString();
    if (i > 0 && !(items[i - 1].AsString() < text)) return false;
    if (!lastCommand.empty() && text == lastCommand) continue;
    try {
      if (admit::DisplayOnlyCommandText(items[i], {}) != text) return false;
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      return false;
    }
    lastCommand = text;
  }
  return true;
}

std::vector<std::string> admitProjectedCommands(const json::Value& raw, const std::string& context) {
  std::vector<std::string> commands = admit::PreserveSortedTextArray(raw, context, true);
  for (size_t i = 0; i < commands.size(); ++i)
    admit::DisplayOnlyCommandText(json::Value(commands[i]), itemContext(context, i));
  return commands;
}

namespace {

admittedTexts proofCheck::commands(const json::Value& raw, const lazycontext::Label& l) {
  // Kept beside admitProjectedCommands: reading the list in place saves a fifth of the proof check.
  if (raw.IsList() && isPlainCommandList(raw.AsList(), lastCommand_)) return admittedTexts(&raw.AsList());
  return keep(admitProjectedCommands(raw, l.str()));
}

// Returns the scenario id and, in compact mode, its surface id.
std::pair<std::string_view, std::string_view> proofCheck::scenarioID(const json::Value& raw,
                                                                     const lazycontext::Label& l) {
  if (!compact_) return {ruleID(raw, l), ""};
  if (raw.IsString() && !scopedText_.empty() && raw.AsString() == scopedText_) return {scopedText_, scopedSurface_};
  lazycontext::Labelled(l, [&](std::string_view c) {
    const std::string trimmed = admit::NonEmptyText(raw, c);
    if (!raw.IsString() || raw.AsString() != trimmed) errors::Fail("%s must be canonical non-empty text", {c});
    scenarioidentity::AdmitScoped(trimmed, c);
  });
  // An admitted scoped id is its own text; its surface id is the part before "::".
  const std::string& id = raw.AsString();
  scopedText_ = id;
  scopedSurface_ = std::string_view(id).substr(0, id.find("::"));
  return {scopedText_, scopedSurface_};
}

bool proofCheck::bindingRecordIDMatches(std::string_view requirementID, std::string_view scenarioID,
                                        std::string_view surfaceID, std::string_view held) {
  if (boundRecordID_.empty() || requirementID != boundRequirement_ || scenarioID != boundScenario_ ||
      surfaceID != boundSurface_) {
    boundRecordID_ =
        cpc::BindingRecordID({std::string(requirementID), std::string(scenarioID), std::string(surfaceID)});
    boundRequirement_ = requirementID;
    boundScenario_ = scenarioID;
    boundSurface_ = surfaceID;
  }
  return boundRecordID_ == held;
}

// Admits one route; `previous`, when given, is the route its own id must follow.
routeFacts proofCheck::route(const json::Value& item, const lazycontext::Label& c, const routeFacts* previous,
                             const lazycontext::Label& list) {
  if (!item.IsObject()) errors::Fail("%s must be an object", {c.str()});
  const keytable::Members<routeKeys> m(item.AsObject());
  if (!m.AllKnown()) admit::KnownKeys(item.AsObject(), routeKeys, c.str());
  routeFacts r;
  r.BindingRecordID = repeated(m["bindingRecordId"], lastBindingRecordID_,
                               [&] { return sha256Ref(m["bindingRecordId"], c.Member("bindingRecordId")); });
  r.RequirementID = repeated(m["requirementId"], lastRequirementID_,
                             [&] { return ruleID(m["requirementId"], c.Member("requirementId")); });
  r.SurfaceID = repeated(m["surfaceId"], lastSurfaceID_, [&] { return ruleID(m["surfaceId"], c.Member("surfaceId")); });
  std::string_view surface;
  std::tie(r.ScenarioID, surface) = scenarioID(m["scenarioId"], c.Member("scenarioId"));
  if (surface != r.SurfaceID) errors::Fail("%s scenarioId must be scoped to surfaceId", {c.str()});
  if (!bindingRecordIDMatches(r.RequirementID, r.ScenarioID, r.SurfaceID, r.BindingRecordID))
    errors::Fail("%s bindingRecordId does not match its requirement, surface, and scenario identity", {c.str()});
  const json::Value& role = m["role"];
  if (!role.IsString() || (role.AsString() != "falsification" && role.AsString() != "positive"))
    admit::Enum(role, {"falsification", "positive"}, c.Member("role").str());
  r.Role = role.AsString();
  // An admitted selector is returned as it is. Computing the route id admits
  // the selector with the record id and role before the digest, so only when it
  // fails is the selector admitted on its own, for its labelled message.
  r.Selector = textView(&m["selector"]);
  std::string computedID;
  try {
    computedID = cpc::WitnessRouteID(r.BindingRecordID, r.Role, r.Selector);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    lazycontext::Labelled(c.Member("selector"),
                          [&](std::string_view ctx) { cpc::AdmitWitnessSelector(r.Selector, ctx); });
  }
  const std::string_view routeID = sha256Ref(m["witnessRouteId"], c.Member("witnessRouteId"));
  if (computedID.empty()) computedID = cpc::WitnessRouteID(r.BindingRecordID, r.Role, r.Selector);
  if (computedID != routeID)
    errors::Fail("%s witnessRouteId does not match its binding, role, and selector identity", {c.str()});
  if (previous && !(routeID > previous->WitnessRouteID))
    errors::Fail("%s must be sorted and unique by witnessRouteId", {list.str()});
  r.WitnessRouteID = routeID;
  r.EnvironmentClasses = ruleIDs(m["environmentClasses"], c.Member("environmentClasses"));
  r.VerifyCommands = commands(m["verifyCommands"], c.Member("verifyCommands"));
  const json::Value& order = m["resolutionOrderIndex"];
  r.ResolutionOrder = lazycontext::Labelled(c.Member("resolutionOrderIndex"), [&](std::string_view ctx) {
    return cpc::AdmitProjectedResolutionOrderIndex(order, ctx);
  });
  return r;
}

// Admits a list of routes in order onto `out`. A route equal to one of `known`,
// when given, would admit to the same facts, so those are taken instead of
// admitting it again. Returns how many routes were taken so.
size_t proofCheck::routes(const json::Value& raw, const lazycontext::Label& context, std::vector<admittedRoute>& out,
                          const std::vector<admittedRoute>* known) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context.str()});
  const size_t first = out.size();
  size_t reused = 0;
  for (size_t i = 0; i < raw.AsList().size(); ++i) {
    const json::Value& item = raw.AsList()[i];
    const routeFacts* previous = out.size() > first ? &out.back().facts : nullptr;
    const routeFacts* same = nullptr;
    const json::Value* id = known ? item.Find("witnessRouteId") : nullptr;
    if (id && id->IsString())
      for (const admittedRoute& k : *known)
        if (k.facts.WitnessRouteID == id->AsString() && *k.raw == item) {
          same = &k.facts;
          break;
        }
    if (!same) {
      routeFacts r = route(item, context.Item(i), previous, context);
      out.push_back({&item, r});
      continue;
    }
    if (previous && !(same->WitnessRouteID > previous->WitnessRouteID))
      errors::Fail("%s must be sorted and unique by witnessRouteId", {context.str()});
    out.push_back({&item, *same});
    ++reused;
  }
  return reused;
}

void proofCheck::scenarioClosure(const admittedScenario& s, const lazycontext::Label& c) const {
  if (s.routeCount != 2) errors::Fail("%s must retain exactly positive and falsification witness routes", {c.str()});
  const routeFacts& a = scenarioRoutes_[s.firstRoute].facts;
  const routeFacts& b = scenarioRoutes_[s.firstRoute + 1].facts;
  for (const routeFacts* r : {&a, &b})
    if (r->BindingRecordID != s.bindingRecordID || r->RequirementID != s.requirementID || r->SurfaceID != s.surfaceID ||
        r->ScenarioID != s.scenarioID)
      errors::Fail("%s declared witness route identity does not match its scenario", {c.str()});
  if (a.Role == b.Role) errors::Fail("%s must retain one positive and one falsification witness route", {c.str()});
}

void proofCheck::scenarios(const json::Value& raw, std::string_view parent, const lazycontext::Label& context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context.str()});
  scenarios_.reserve(raw.AsList().size());
  if (compact_) scenarioRoutes_.reserve(2 * raw.AsList().size());
  for (size_t i = 0; i < raw.AsList().size(); ++i) {
    const json::Value& item = raw.AsList()[i];
    const lazycontext::Label c = context.Item(i);
    if (!item.IsObject()) errors::Fail("%s must be an object", {c.str()});
    const keytable::Members<scenarioKeys> m(item.AsObject());
    admittedScenario s;
    s.environmentClasses = ruleIDs(m["environmentClasses"], c.Member("environmentClasses"));
    s.verifyCommands = commands(m["verifyCommands"], c.Member("verifyCommands"));
    std::string_view surface;
    std::tie(s.scenarioID, surface) = scenarioID(m["scenarioId"], c.Member("scenarioId"));
    if (compact_) {
      // A compact scenario is one binding of the contract, which holds one binding per scenario.
      if (i > 0 && !(s.scenarioID > scenarios_.back().scenarioID))
        errors::Fail("%s must be sorted and unique by scenarioId", {context.str()});
      s.bindingVerifyCommands = commands(m["bindingVerifyCommands"], c.Member("bindingVerifyCommands"));
      s.requiredEnvironmentClasses = ruleIDs(m["requiredEnvironmentClasses"], c.Member("requiredEnvironmentClasses"));
      s.requirementID = repeated(m["requirementId"], lastRequirementID_,
                                 [&] { return ruleID(m["requirementId"], c.Member("requirementId")); });
      if (s.requirementID != parent) errors::Fail("%s requirementId must match its parent requirement row", {c.str()});
      s.surfaceID =
          repeated(m["surfaceId"], lastSurfaceID_, [&] { return ruleID(m["surfaceId"], c.Member("surfaceId")); });
      if (s.surfaceID != surface) errors::Fail("%s scenarioId must be scoped to surfaceId", {c.str()});
      s.bindingRecordID = repeated(m["bindingRecordId"], lastBindingRecordID_,
                                   [&] { return sha256Ref(m["bindingRecordId"], c.Member("bindingRecordId")); });
      if (!bindingRecordIDMatches(s.requirementID, s.scenarioID, s.surfaceID, s.bindingRecordID))
        errors::Fail("%s bindingRecordId does not match its requirement, surface, and scenario identity", {c.str()});
      s.firstRoute = scenarioRoutes_.size();
      routes(m["declaredWitnessRoutes"], c.Member("declaredWitnessRoutes"), scenarioRoutes_, nullptr);
      s.routeCount = scenarioRoutes_.size() - s.firstRoute;
      scenarioClosure(s, c);
      if (!isRouteUnion(s.environmentClasses, s.requiredEnvironmentClasses, s, &routeFacts::EnvironmentClasses))
        errors::Fail("%s environmentClasses are not derived from requiredEnvironmentClasses and declaredWitnessRoutes",
                     {c.str()});
      if (!isRouteUnion(s.verifyCommands, s.bindingVerifyCommands, s, &routeFacts::VerifyCommands))
        errors::Fail("%s verifyCommands are not derived from bindingVerifyCommands and declaredWitnessRoutes",
                     {c.str()});
    } else {
      // A structured scenario is one binding, and a scenario proven by several
      // witnesses has one binding for each: the evidence graph orders them by
      // scenario id, then witness id.
      s.witnessID = textView(&m["witnessId"]);
      if (i > 0 &&
          !(std::tie(s.scenarioID, s.witnessID) > std::tie(scenarios_.back().scenarioID, scenarios_.back().witnessID)))
        errors::Fail("%s must be sorted and unique by scenarioId and witnessId", {context.str()});
      s.commandIDs = ruleIDs(m["commandIds"], c.Member("commandIds"));
      const std::string_view kind = textView(&m["witnessKind"]), path = textView(&m["witnessPath"]);
      if (s.verifyCommands.size() != 0)
        errors::Fail("%s structured scenario must not project compact verify commands", {c.str()});
      requireRuleID(s.witnessID, c.Member("witnessId"));
      requireRuleID(kind, c.Member("witnessKind"));
      lazycontext::Labelled(c.Member("witnessPath"),
                            [&](std::string_view ctx) { admit::SafeRepoRelativePath(path, ctx); });
    }
    scenarios_.push_back(s);
  }
}

bool proofCheck::isRouteUnion(const admittedTexts& held, const admittedTexts& own, const admittedScenario& s,
                              admittedTexts routeFacts::*list) {
  gathered_.clear();
  own.appendTo(gathered_);
  for (size_t j = s.firstRoute; j < s.firstRoute + s.routeCount; ++j)
    (scenarioRoutes_[j].facts.*list).appendTo(gathered_);
  return equalsSortedUnique(held, gathered_);
}

bool proofCheck::isScenarioUnion(const admittedTexts& held, admittedTexts admittedScenario::*list) {
  // The longest scenario list, where it ascends without repeats and holds
  // every item of the others, is their sorted union: compared where it lies
  // rather than gathered and sorted (a binding of many classes).
  size_t longest = 0;
  for (size_t i = 1; i < scenarios_.size(); ++i)
    if ((scenarios_[i].*list).size() > (scenarios_[longest].*list).size()) longest = i;
  if (!scenarios_.empty()) {
    const admittedTexts& all = scenarios_[longest].*list;
    bool covers = true;
    for (size_t i = 1; covers && i < all.size(); ++i) covers = all[i - 1] < all[i];
    const auto holds = [&](std::string_view text) {
      size_t low = 0, high = all.size();
      while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (all[mid] < text)
          low = mid + 1;
        else
          high = mid;
      }
      return low < all.size() && all[low] == text;
    };
    for (size_t s = 0; covers && s < scenarios_.size(); ++s) {
      const admittedTexts& other = scenarios_[s].*list;
      for (size_t i = 0; covers && s != longest && i < other.size(); ++i) covers = holds(other[i]);
    }
    if (covers) {
      if (all.size() != held.size()) return false;
      for (size_t i = 0; i < all.size(); ++i)
        if (all[i] != held[i]) return false;
      return true;
    }
  }
  gathered_.clear();
  for (const auto& s : scenarios_) (s.*list).appendTo(gathered_);
  return equalsSortedUnique(held, gathered_);
}

void proofCheck::check(const json::Value& row, const std::vector<const tei::Entry*>& entries,
                       const lazycontext::Label& context, const std::vector<std::string>* leftOut) {
  const std::string_view parent = textView(row.Find("requirementId"));
  const json::Value* proofState = nullptr;
  if (!compact_) {
    proofState = &admit::Member(row, "proofState");
    if (!proofState->IsString()) errors::Fail("%s structured proofState must be a string", {context.str()});
    const std::string& state = proofState->AsString();
    if (!state.empty() && state != "explicitly_deferred" && state != "not_bound" && state != "witness_backed")
      admit::Enum(*proofState, {"explicitly_deferred", "not_bound", "witness_backed"},
                  context.Member("proofState").str());
  }
  scenarios(admit::Member(row, "scenarios"), compact_ ? parent : "", context.Member("scenarios"));
  if (!wireCountEquals(admit::Member(row, "scenarioCount"), static_cast<int64_t>(scenarios_.size())))
    errors::Fail("%s scenarioCount does not match scenarios", {context.str()});
  if (!compact_ && (proofState->AsString() == "witness_backed") != !scenarios_.empty())
    errors::Fail("%s proofState and scenarios are inconsistent", {context.str()});
  const admittedTexts commandIDs = ruleIDs(admit::Member(row, "commandIds"), context.Member("commandIds"));
  const admittedTexts classes =
      leftOut ? ruleIDs(*leftOut, context.Member("environmentClasses"))
              : ruleIDs(admit::Member(row, "environmentClasses"), context.Member("environmentClasses"));
  const admittedTexts verify = commands(admit::Member(row, "verifyCommands"), context.Member("verifyCommands"));
  if (compact_) {
    // The row's routes are its scenarios' routes: each equal to one the
    // scenarios admitted takes that admission, so no route is admitted twice.
    std::vector<admittedRoute> rowRoutes;
    rowRoutes.reserve(scenarioRoutes_.size());
    const size_t reused = routes(admit::Member(row, "declaredWitnessRoutes"), context.Member("declaredWitnessRoutes"),
                                 rowRoutes, &scenarioRoutes_);
    if (!isScenarioUnion(classes, &admittedScenario::environmentClasses))
      errors::Fail("%s environmentClasses are not derived from scenarios", {context.str()});
    if (!isScenarioUnion(verify, &admittedScenario::verifyCommands))
      errors::Fail("%s verifyCommands are not derived from scenarios", {context.str()});
    // Row routes that were all taken from scenario routes, as many as there
    // are, are exactly those routes: each was found by its id, and the ids
    // ascend strictly, so no scenario route was taken twice. Any other list is
    // compared as sorted facts.
    if (reused != rowRoutes.size() || rowRoutes.size() != scenarioRoutes_.size()) {
      std::vector<const routeFacts*> held, want;
      held.reserve(rowRoutes.size());
      want.reserve(scenarioRoutes_.size());
      for (const auto& r : rowRoutes) held.push_back(&r.facts);
      for (const auto& r : scenarioRoutes_) want.push_back(&r.facts);
      if (!equalSortedFacts(std::move(held), std::move(want)))
        errors::Fail("%s declaredWitnessRoutes are not the exact scenario route union", {context.str()});
    }
    gathered_.clear();
    if (!scenarios_.empty())
      for (const tei::Entry* e : entries)
        gathered_.insert(gathered_.end(), e->CommandRefs.begin(), e->CommandRefs.end());
    if (!equalsSortedUnique(commandIDs, gathered_))
      errors::Fail("%s commandIds are not derived from projected tests", {context.str()});
    return;
  }
  const admittedTexts witnesses = ruleIDs(admit::Member(row, "witnessRefs"), context.Member("witnessRefs"));
  if (!isScenarioUnion(classes, &admittedScenario::environmentClasses))
    errors::Fail("%s environmentClasses are not derived from scenarios", {context.str()});
  if (!isScenarioUnion(commandIDs, &admittedScenario::commandIDs))
    errors::Fail("%s commandIds are not derived from scenarios", {context.str()});
  gathered_.clear();
  for (const auto& s : scenarios_) gathered_.push_back(s.witnessID);
  if (!equalsSortedUnique(witnesses, gathered_))
    errors::Fail("%s witnessRefs are not derived from scenarios", {context.str()});
  if (verify.size() != 0) errors::Fail("%s structured proof must not project compact verifyCommands", {context.str()});
}

}  // namespace

int compareRouteFacts(const declaredWitnessRoute& a, const declaredWitnessRoute& b) {
  return compareFacts(factsOf(a), factsOf(b));
}

bool equalCanonicalRouteFacts(const std::vector<declaredWitnessRoute>& a, const std::vector<declaredWitnessRoute>& b) {
  if (a.size() != b.size()) return false;
  std::vector<routeFacts> fa, fb;
  std::vector<const routeFacts*> pa, pb;
  for (const auto& r : a) fa.push_back(factsOf(r));
  for (const auto& r : b) fb.push_back(factsOf(r));
  for (const auto& f : fa) pa.push_back(&f);
  for (const auto& f : fb) pb.push_back(&f);
  return equalSortedFacts(std::move(pa), std::move(pb));
}

void admitRequirementProofProjection(const json::Value& row, std::string_view mode,
                                     const std::vector<const tei::Entry*>& entries, const std::string& context,
                                     const std::vector<std::string>* classes) {
  proofCheck(mode).check(row, entries, lazycontext::Label(context), classes);
}

}  // namespace corvane::requirementcoverageview
