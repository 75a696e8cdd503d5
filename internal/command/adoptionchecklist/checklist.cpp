// Admission and judgement of an adoption checklist.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/command/adoptionchecklist/adoptionchecklist.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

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
  std::vector<std::string> RequiredItemIDs;
  std::string Scenario;
};

void requireSortedUnique(std::vector<std::string>& items, std::string_view context) {
  std::sort(items.begin(), items.end());
  if (std::adjacent_find(items.begin(), items.end()) != items.end()) {
    errors::Fail("%s must be sorted and unique", {context});
  }
}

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

std::vector<std::string> ruleIDArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedArray(raw, context, allowEmpty, admit::RuleID);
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

admittedInput admitInput(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("adoption checklist input must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(
      o, {"checklistId", "items", "nextCommandRefs", "nonClaims", "requiredItemIds", "scenario", "schemaVersion"},
      "adoption checklist input");
  admit::SchemaVersion(o, 1, "adoption checklist");
  admittedInput in;
  in.ChecklistID = admit::RuleID(Member(o, "checklistId"), "adoption checklist checklistId");
  in.Items = admitItems(Member(o, "items"));
  in.RequiredItemIDs = ruleIDArray(Member(o, "requiredItemIds"), "adoption checklist requiredItemIds", false);
  in.NextCommandRefs = textArray(Member(o, "nextCommandRefs"), "adoption checklist nextCommandRefs", true);
  in.NonClaims = textArray(Member(o, "nonClaims"), "adoption checklist nonClaims", false);
  in.NonClaims.insert(in.NonClaims.end(), std::begin(builtInNonClaims), std::end(builtInNonClaims));
  requireSortedUnique(in.NonClaims, "adoption checklist nonClaims");
  in.Scenario = admit::Enum(Member(o, "scenario"), scenarios, "adoption checklist scenario");
  return in;
}

json::List texts(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

}  // namespace

std::pair<report::Record, int> Build(const json::Value& input) {
  admittedInput in = admitInput(input);
  const std::set<std::string> required(in.RequiredItemIDs.begin(), in.RequiredItemIDs.end());
  std::set<std::string> declared;
  for (const itemInput& item : in.Items) declared.insert(item.ItemID);

  std::vector<std::string> failures;
  for (const std::string& id : in.RequiredItemIDs) {
    if (declared.count(id) == 0) {
      failures.push_back(errors::Format("required item %s must reference a declared checklist item", {id}));
    }
  }
  std::vector<std::string> missing, blocked, notApplicable;
  int64_t satisfied = 0;
  for (const itemInput& item : in.Items) {
    if (required.count(item.ItemID) == 0) continue;
    if (item.Status == "missing") missing.push_back(item.ItemID);
    if (item.Status == "blocked") blocked.push_back(item.ItemID);
    if (item.Status == "not_applicable") notApplicable.push_back(item.ItemID);
    if (item.Status == "satisfied") ++satisfied;
  }
  for (const std::string& id : missing) failures.push_back(errors::Format("required item %s is missing", {id}));
  for (const std::string& id : blocked) failures.push_back(errors::Format("required item %s is blocked", {id}));
  for (const std::string& id : notApplicable) {
    failures.push_back(errors::Format("required item %s is not applicable", {id}));
  }
  const bool passed = failures.empty();

  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = "tessal.adoption-checklist";
  r.ReportID = in.ChecklistID;
  r.State = report::PassedOrFailed(passed);
  r.Summary["blockedRequiredCount"] = static_cast<int64_t>(blocked.size());
  r.Summary["itemCount"] = static_cast<int64_t>(in.Items.size());
  r.Summary["missingRequiredCount"] = static_cast<int64_t>(missing.size());
  r.Summary["notApplicableRequiredCount"] = static_cast<int64_t>(notApplicable.size());
  r.Summary["requiredItemCount"] = static_cast<int64_t>(in.RequiredItemIDs.size());
  r.Summary["satisfiedRequiredCount"] = satisfied;
  r.Summary["scenario"] = in.Scenario;

  json::List items;
  for (const itemInput& item : in.Items) {
    json::Object o;
    o["blocker"] = item.Blocker ? json::Value(*item.Blocker) : json::Value();
    o["commandRefs"] = texts(item.CommandRefs);
    o["evidenceRefs"] = texts(item.EvidenceRefs);
    o["itemId"] = item.ItemID;
    o["label"] = item.Label;
    o["nonClaims"] = texts(item.NonClaims);
    o["owner"] = item.Owner;
    o["required"] = required.count(item.ItemID) != 0;
    o["status"] = item.Status;
    items.emplace_back(std::move(o));
  }
  json::Object checklist;
  checklist["blockedRequiredItemIds"] = texts(blocked);
  checklist["missingRequiredItemIds"] = texts(missing);
  checklist["notApplicableRequiredItemIds"] = texts(notApplicable);
  checklist["checklistId"] = in.ChecklistID;
  checklist["checklistKind"] = "tessal.adoption-checklist";
  checklist["items"] = std::move(items);
  checklist["nextCommandRefs"] = texts(in.NextCommandRefs);
  checklist["nonClaims"] = texts(in.NonClaims);
  checklist["requiredItemIds"] = texts(in.RequiredItemIDs);
  checklist["scenario"] = in.Scenario;
  checklist["schemaVersion"] = int64_t{1};
  checklist["state"] = passed ? "passed" : "blocked";
  r.Diagnostics.push_back({"checklist", json::Value(std::move(checklist))});

  r.RuleResults = report::NumberedRuleResults("tessal.adoption-checklist",
                                              {"tessal.adoption-checklist.required-items-satisfied",
                                               "passed",
                                               "all required adoption checklist items are satisfied",
                                               {}},
                                              failures);
  r.NonClaims = texts(in.NonClaims);
  return {std::move(r), passed ? 0 : 1};
}

}  // namespace corvane::adoptionchecklist
