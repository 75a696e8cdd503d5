// Admission and judgement of an adoption checklist.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/command/adoptionchecklist/adoptionchecklist.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/report/report.h"

namespace corvane::adoptionchecklist {
namespace {

using admit::Member;

constexpr std::string_view builtInNonClaims[] = {
    "Adoption checklist reports do not authenticate evidence or receipts.",
    "Adoption checklist reports do not discover repository state.",
    "Adoption checklist reports do not execute commands.",
    "Adoption checklist reports do not own consumer repository policy.",
    "Adoption checklist reports do not prove freshness, merge readiness, release readiness, rollout readiness, or "
    "production readiness.",
};

constexpr std::string_view scenarios[] = {"existing_gradual_adoption", "legacy_proof_migration", "new_repository",
                                          "release_channel"};
constexpr std::string_view statuses[] = {"blocked", "missing", "not_applicable", "satisfied"};

struct itemInput {
  std::optional<std::string> Blocker;
  std::vector<std::string> CommandRefs;
  std::vector<std::string> EvidenceRefs;
  std::string ItemID;
  std::string Label;
  std::vector<std::string> NonClaims;
  std::string Owner;
  std::string Status;
};

struct admittedInput {
  std::string ChecklistID;
  std::vector<itemInput> Items;
  std::vector<std::string> NextCommandRefs;
  std::vector<std::string> NonClaims;
  // The document's own list of texts, moved out of it once admitted: a long
  // list of short ids is so held once, not beside a copy.
  json::List RequiredItemIDs;
  std::string Scenario;
};

std::vector<std::string> sortedArray(const json::Value& raw, std::string_view context, bool allowEmpty,
                                     std::string (*admitItem)(const json::Value&, std::string_view)) {
  return admit::TextList(raw, context,
                         {.item = admitItem,
                          .allowEmpty = allowEmpty,
                          .order = admit::ListOrder::sortedUnique,
                          .duplicate = "%s must be sorted and unique"});
}

std::vector<std::string> textArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedArray(raw, context, allowEmpty, admit::NonEmptyText);
}

std::vector<itemInput> admitItems(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().empty()) throw errors::Error("adoption checklist items must be a non-empty array");
  std::vector<itemInput> items;
  const json::List& list = raw.AsList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].IsObject()) errors::Fail("adoption checklist item %d must be an object", {i});
    const json::Object& o = list[i].AsObject();
    admit::KnownKeys(o, {"blocker", "commandRefs", "evidenceRefs", "itemId", "label", "nonClaims", "owner", "status"},
                     "adoption checklist item");
    itemInput item;
    item.Status = admit::Enum(Member(o, "status"), statuses, "adoption checklist item status");
    item.Blocker = admit::NullableText(Member(o, "blocker"), "adoption checklist item blocker");
    if (item.Status == "blocked" && !item.Blocker) {
      throw errors::Error("blocked adoption checklist items must declare blocker text");
    }
    if (item.Status != "blocked" && item.Blocker) {
      throw errors::Error("non-blocked adoption checklist items must not declare blocker text");
    }
    item.EvidenceRefs = textArray(Member(o, "evidenceRefs"), "adoption checklist item evidenceRefs", true);
    if (item.Status == "satisfied" && item.EvidenceRefs.empty()) {
      throw errors::Error("satisfied adoption checklist items must declare at least one evidence ref");
    }
    item.ItemID = admit::RuleID(Member(o, "itemId"), "adoption checklist itemId");
    item.Label = admit::NonEmptyText(Member(o, "label"), "adoption checklist item label");
    item.Owner = admit::NonEmptyText(Member(o, "owner"), "adoption checklist item owner");
    item.CommandRefs = textArray(Member(o, "commandRefs"), "adoption checklist item commandRefs", true);
    item.NonClaims = textArray(Member(o, "nonClaims"), "adoption checklist item nonClaims", false);
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const itemInput& a, const itemInput& b) { return a.ItemID < b.ItemID; });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i - 1].ItemID == items[i].ItemID) {
      throw errors::Error("adoption checklist item ids must be sorted and unique");
    }
  }
  return items;
}

admittedInput admitInput(json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("adoption checklist input must be an object");
  json::Object& o = raw.AsObject();
  admit::KnownKeys(
      o, {"checklistId", "items", "nextCommandRefs", "nonClaims", "requiredItemIds", "scenario", "schemaVersion"},
      "adoption checklist input");
  admit::SchemaVersion(o, 1, "adoption checklist");
  admittedInput in;
  in.ChecklistID = admit::RuleID(Member(o, "checklistId"), "adoption checklist checklistId");
  in.Items = admitItems(Member(o, "items"));
  in.RequiredItemIDs = admit::TakeTextList(o, "requiredItemIds", "adoption checklist requiredItemIds",
                                           {.item = admit::RuleID,
                                            .allowEmpty = false,
                                            .order = admit::ListOrder::sortedUnique,
                                            .duplicate = "%s must be sorted and unique"});
  in.NextCommandRefs = textArray(Member(o, "nextCommandRefs"), "adoption checklist nextCommandRefs", true);
  in.NonClaims = textArray(Member(o, "nonClaims"), "adoption checklist nonClaims", false);
  // The built-in non-claims join the caller's only in the report; one the
  // caller repeats is refused as a repeat within the list would be.
  for (std::string_view own : builtInNonClaims) {
    if (std::binary_search(in.NonClaims.begin(), in.NonClaims.end(), own, std::less<>())) {
      throw errors::Error("adoption checklist nonClaims must be sorted and unique");
    }
  }
  in.Scenario = admit::Enum(Member(o, "scenario"), scenarios, "adoption checklist scenario");
  return in;
}

// Moves the texts into a JSON list and frees their vector, so that a list is
// held once, either admitted or as output, while the next one is built.
json::List takeTexts(std::vector<std::string>& items) {
  json::List out = admit::StringSliceToAny(std::move(items));
  std::vector<std::string>().swap(items);
  return out;
}

// Returns the caller's non-claims (sorted, unique, none of them built in) and
// the built-in ones merged in order, the caller's moved in; frees `caller`.
json::List mergedNonClaims(std::vector<std::string>& caller) {
  return report::SortedNonClaimValues(builtInNonClaims, std::move(caller), true);
}

// Returns a list whose values refer to the texts of `texts`, which must outlive
// it: the checklist's non-claims repeat the record's, in the same output.
json::List sharedTexts(const json::List& texts) {
  json::List out;
  out.reserve(texts.size());
  for (const json::Value& text : texts) out.push_back(json::Value::Shared(text.AsString()));
  return out;
}

// How a required item stands: its failure, if any, is named by this.
enum class requiredState : uint8_t { undeclared, missing, blocked, notApplicable, satisfied };

// The admitted checklist with the state of each required item, by its place in
// RequiredItemIDs. Every failure names a required item, so the failures are
// formed from these two lists when they are written, never held as texts.
struct judged {
  admittedInput in;
  std::vector<requiredState> states;
  int64_t counts[5] = {};  // by requiredState
  bool passed() const { return counts[0] + counts[1] + counts[2] + counts[3] == 0; }
};

judged judge(json::Value input) {
  judged j;
  j.in = admitInput(input);
  // Everything the report uses has been copied out of the document.
  input = json::Value();
  // Both lists are sorted and unique: they are merged in one walk.
  const json::List& required = j.in.RequiredItemIDs;
  j.states.reserve(required.size());
  auto item = j.in.Items.begin();
  for (const json::Value& value : required) {
    const std::string& id = value.AsString();
    while (item != j.in.Items.end() && item->ItemID < id) ++item;
    requiredState state = requiredState::undeclared;
    if (item != j.in.Items.end() && item->ItemID == id) {
      if (item->Status == "missing") state = requiredState::missing;
      if (item->Status == "blocked") state = requiredState::blocked;
      if (item->Status == "not_applicable") state = requiredState::notApplicable;
      if (item->Status == "satisfied") state = requiredState::satisfied;
    }
    j.states.push_back(state);
    ++j.counts[static_cast<size_t>(state)];
  }
  return j;
}

// The failures in report order: undeclared required items, then the missing,
// the blocked and the not applicable ones, each in id order.
report::FailureSource failuresOf(const judged& j) {
  return [&j](const std::function<void(std::string_view)>& failure) {
    constexpr std::pair<requiredState, std::string_view> formats[] = {
        {requiredState::undeclared, "required item %s must reference a declared checklist item"},
        {requiredState::missing, "required item %s is missing"},
        {requiredState::blocked, "required item %s is blocked"},
        {requiredState::notApplicable, "required item %s is not applicable"},
    };
    for (const auto& [state, format] : formats) {
      if (j.counts[static_cast<size_t>(state)] == 0) continue;
      for (size_t i = 0; i < j.states.size(); ++i) {
        if (j.states[i] == state) failure(errors::Format(format, {j.in.RequiredItemIDs[i].AsString()}));
      }
    }
  };
}

// Returns the required ids in `state`, as values that refer to the admitted
// texts when `shared` (which must then outlive them), else as copies.
json::List requiredIdsIn(const judged& j, requiredState state, bool shared) {
  json::List out;
  out.reserve(static_cast<size_t>(j.counts[static_cast<size_t>(state)]));
  for (size_t i = 0; i < j.states.size(); ++i) {
    if (j.states[i] != state) continue;
    const std::string& id = j.in.RequiredItemIDs[i].AsString();
    out.push_back(shared ? json::Value::Shared(id) : json::Value(id));
  }
  return out;
}

// Returns the record with its own rule when the checklist passed and no rule
// otherwise: the failed rules are failuresOf(j). The required ids are written
// from j's texts when `shared`, so j must outlive the record then; otherwise
// they are moved into it.
report::Record recordOf(judged& j, bool shared) {
  admittedInput& in = j.in;
  const bool passed = j.passed();
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = "tessal.adoption-checklist";
  r.ReportID = in.ChecklistID;
  r.State = report::PassedOrFailed(passed);
  r.Summary["blockedRequiredCount"] = j.counts[static_cast<size_t>(requiredState::blocked)];
  r.Summary["itemCount"] = static_cast<int64_t>(in.Items.size());
  r.Summary["missingRequiredCount"] = j.counts[static_cast<size_t>(requiredState::missing)];
  r.Summary["notApplicableRequiredCount"] = j.counts[static_cast<size_t>(requiredState::notApplicable)];
  r.Summary["requiredItemCount"] = static_cast<int64_t>(in.RequiredItemIDs.size());
  r.Summary["satisfiedRequiredCount"] = j.counts[static_cast<size_t>(requiredState::satisfied)];
  r.Summary["scenario"] = in.Scenario;
  if (passed) {
    r.RuleResults.push_back({"tessal.adoption-checklist.required-items-satisfied",
                             "passed",
                             "all required adoption checklist items are satisfied",
                             {}});
  }

  // Whether an item is required: both lists are sorted and unique.
  std::vector<bool> isRequired;
  isRequired.reserve(in.Items.size());
  auto id = in.RequiredItemIDs.begin();
  for (const itemInput& item : in.Items) {
    while (id != in.RequiredItemIDs.end() && id->AsString() < item.ItemID) ++id;
    isRequired.push_back(id != in.RequiredItemIDs.end() && id->AsString() == item.ItemID);
  }
  json::List items;
  items.reserve(in.Items.size());
  for (size_t i = 0; i < in.Items.size(); ++i) {
    itemInput& item = in.Items[i];
    json::Object o;
    o.reserve(9);
    o["blocker"] = item.Blocker ? json::Value(std::move(*item.Blocker)) : json::Value();
    o["commandRefs"] = takeTexts(item.CommandRefs);
    o["evidenceRefs"] = takeTexts(item.EvidenceRefs);
    o["itemId"] = std::move(item.ItemID);
    o["label"] = std::move(item.Label);
    o["nonClaims"] = takeTexts(item.NonClaims);
    o["owner"] = std::move(item.Owner);
    o["required"] = static_cast<bool>(isRequired[i]);
    o["status"] = std::move(item.Status);
    items.emplace_back(std::move(o));
  }
  std::vector<itemInput>().swap(in.Items);
  std::vector<bool>().swap(isRequired);
  json::List nonClaims = mergedNonClaims(in.NonClaims);
  json::Object checklist;
  checklist["blockedRequiredItemIds"] = requiredIdsIn(j, requiredState::blocked, shared);
  checklist["missingRequiredItemIds"] = requiredIdsIn(j, requiredState::missing, shared);
  checklist["notApplicableRequiredItemIds"] = requiredIdsIn(j, requiredState::notApplicable, shared);
  checklist["checklistId"] = std::move(in.ChecklistID);
  checklist["checklistKind"] = "tessal.adoption-checklist";
  checklist["items"] = std::move(items);
  checklist["nextCommandRefs"] = takeTexts(in.NextCommandRefs);
  if (shared) {
    json::List required;
    required.reserve(in.RequiredItemIDs.size());
    for (const json::Value& text : in.RequiredItemIDs) required.push_back(json::Value::Shared(text.AsString()));
    checklist["requiredItemIds"] = std::move(required);
  } else {
    checklist["requiredItemIds"] = std::move(in.RequiredItemIDs);
  }
  checklist["scenario"] = std::move(in.Scenario);
  checklist["schemaVersion"] = int64_t{1};
  checklist["state"] = passed ? "passed" : "blocked";
  // The record's list holds the texts and the checklist's refers to them: a
  // record is written diagnostics first, so the texts are there while either is.
  checklist["nonClaims"] = sharedTexts(nonClaims);
  r.NonClaims = std::move(nonClaims);
  r.Diagnostics.push_back({"checklist", json::Value(std::move(checklist))});
  return r;
}

constexpr std::string_view reportKind = "tessal.adoption-checklist";

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  judged j = judge(std::move(input));
  // The failed rules first: the record then takes the required ids over.
  std::vector<report::RuleResult> failed = report::NumberedFailureRules(reportKind, failuresOf(j));
  report::Record r = recordOf(j, false);
  if (!failed.empty()) r.RuleResults = std::move(failed);
  return {std::move(r), j.passed() ? 0 : 1};
}

int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write) {
  judged j = judge(std::move(input));
  report::Record r = recordOf(j, true);
  report::WriteRecordWithFailures(std::move(r), reportKind, failuresOf(j), layout, write);
  return j.passed() ? 0 : 1;
}

}  // namespace corvane::adoptionchecklist
