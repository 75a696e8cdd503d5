// Admission of a direct inventory document: the wrapper, the structural
// check, then every entry, falsifier, oracle and quality finding in order.
#include <algorithm>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::testevidenceinventory {

namespace {

using admit::Member;
using errors::Format;

std::string ctxOf(std::string_view format, std::string_view testID) { return Format(format, {testID}); }

std::string joined(std::string_view context, std::string_view suffix) {
  std::string out(context);
  out += suffix;
  return out;
}

std::string literal(const json::Value& raw, std::string_view expected, std::string_view context) {
  if (!raw.IsString() || raw.AsString() != expected) errors::Fail("%s must be %s", {context, expected});
  return raw.AsString();
}

std::string optionalText(const json::Value& raw, std::string_view context) {
  if (!raw.IsString()) errors::Fail("%s must be text", {context});
  if (admit::ContainsSecretLikeValue(raw.AsString())) errors::Fail("%s must not contain secret-like values", {context});
  return std::string(admit::TrimWhiteSpace(raw.AsString()));
}

std::string optionalRuleID(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return "";
  return admit::RuleID(raw, context);
}

std::vector<std::string> sortedWitnessRefs(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> refs;
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsString()) errors::Fail("%s must contain text references", {context});
    if (hasPrefix(item.AsString(), "sha256:")) {
      refs.push_back(admit::SHA256Ref(item, context));
    } else {
      refs.push_back(admit::RuleID(item, context));
    }
  }
  return admit::PreserveSortedText(refs, context, true);
}

std::vector<std::string> withoutOwnerDefaultNonClaims(const std::vector<std::string>& items) {
  std::vector<std::string> kept;
  for (const std::string& item : items) {
    if (std::find(defaultNonClaims.begin(), defaultNonClaims.end(), item) == defaultNonClaims.end()) {
      kept.push_back(item);
    }
  }
  return kept;
}

std::optional<Falsifier> admitFalsifier(const json::Value& raw, std::string_view testID) {
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsObject()) errors::Fail("test evidence inventory %s falsifier must be an object or null", {testID});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"dominanceGroup", "falsifierId", "negativeCaseId", "supersedes", "supersessionDeclarationRef",
                    "wrongImplementationClassId"},
                   "test evidence inventory falsifier");
  Falsifier f;
  f.FalsifierID = admit::RuleID(Member(o, "falsifierId"), ctxOf("test evidence inventory %s falsifierId", testID));
  f.NegativeCaseID =
      admit::RuleID(Member(o, "negativeCaseId"), ctxOf("test evidence inventory %s negativeCaseId", testID));
  f.WrongImplementationClassID = admit::RuleID(Member(o, "wrongImplementationClassId"),
                                               ctxOf("test evidence inventory %s wrongImplementationClassId", testID));
  f.DominanceGroup =
      admit::RuleID(Member(o, "dominanceGroup"), ctxOf("test evidence inventory %s dominanceGroup", testID));
  f.Supersedes = sortedRuleIDs(Member(o, "supersedes"), ctxOf("test evidence inventory %s supersedes", testID), true);
  f.SupersessionDeclarationRef = optionalRuleID(Member(o, "supersessionDeclarationRef"),
                                                ctxOf("test evidence inventory %s supersessionDeclarationRef", testID));
  return f;
}

std::optional<Oracle> admitOracle(const json::Value& raw, std::string_view testID) {
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsObject()) errors::Fail("test evidence inventory %s oracle must be an object or null", {testID});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"assertionSummary", "expectedPublicOutcome", "oracleId", "oracleKind"},
                   "test evidence inventory oracle");
  Oracle oracle;
  oracle.OracleID = admit::RuleID(Member(o, "oracleId"), ctxOf("test evidence inventory %s oracleId", testID));
  oracle.OracleKind = admit::RuleID(Member(o, "oracleKind"), ctxOf("test evidence inventory %s oracleKind", testID));
  oracle.AssertionSummary =
      optionalText(Member(o, "assertionSummary"), ctxOf("test evidence inventory %s assertionSummary", testID));
  oracle.ExpectedPublicOutcome = optionalText(Member(o, "expectedPublicOutcome"),
                                              ctxOf("test evidence inventory %s expectedPublicOutcome", testID));
  return oracle;
}

QualityFinding admitQualityFinding(const json::Value& raw, std::string_view testID, size_t index) {
  const std::string label =
      Format("test evidence inventory %s qualityFinding #%d", {testID, static_cast<int64_t>(index + 1)});
  if (!raw.IsObject()) errors::Fail("%s must be an object", {label});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"class", "evidenceRefs", "findingId", "nonClaims", "ownerReviewState", "severity"}, label);
  QualityFinding f;
  f.FindingID = admit::RuleID(Member(o, "findingId"), joined(label, " findingId"));
  f.Class = admit::Enum(Member(o, "class"), qualityFindingClassSet, joined(label, " class"));
  f.Severity = admit::Enum(Member(o, "severity"), qualityFindingSeveritySet, joined(label, " severity"));
  f.OwnerReviewState =
      admit::Enum(Member(o, "ownerReviewState"), qualityFindingReviewStateSet, joined(label, " ownerReviewState"));
  f.EvidenceRefs = sortedRuleIDs(Member(o, "evidenceRefs"), joined(label, " evidenceRefs"), false);
  f.NonClaims = sortedText(Member(o, "nonClaims"), joined(label, " nonClaims"), false);
  return f;
}

std::vector<QualityFinding> admitQualityFindings(const json::Value& raw, std::string_view testID) {
  if (raw.IsNull()) return {};
  if (!raw.IsList()) errors::Fail("test evidence inventory %s qualityFindings must be an array", {testID});
  std::vector<QualityFinding> findings;
  const json::List& items = raw.AsList();
  for (size_t i = 0; i < items.size(); ++i) findings.push_back(admitQualityFinding(items[i], testID, i));
  std::sort(findings.begin(), findings.end(),
            [](const QualityFinding& a, const QualityFinding& b) { return a.FindingID < b.FindingID; });
  std::vector<std::string> ids;
  for (const QualityFinding& f : findings) ids.push_back(f.FindingID);
  admit::PreserveSortedText(ids, ctxOf("test evidence inventory %s qualityFindingIds", testID), true);
  return findings;
}

constexpr std::string_view entryKeys[] = {
    "commandRefs",     "evidenceClass",   "falsifier", "nonClaims",  "oracle", "ownerId",    "ownerInvariantRefs",
    "qualityFindings", "requirementRefs", "selector",  "sourcePath", "testId", "witnessRefs"};

Entry admitEntry(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("test evidence inventory entry must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, entryKeys, "test evidence inventory entry");
  Entry e;
  e.TestID = admit::RuleID(Member(o, "testId"), "test evidence inventory testId");
  const std::string& id = e.TestID;
  const std::string selectorContext = ctxOf("test evidence inventory %s selector", id);
  e.Selector = admit::DisplayOnlyCommandText(Member(o, "selector"), selectorContext);
  const std::string pathContext = ctxOf("test evidence inventory %s sourcePath", id);
  e.SourcePath = admit::SafeRepoRelativePath(admit::NonEmptyText(Member(o, "sourcePath"), pathContext), pathContext);
  admit::StructuredSelectorSourcePath(e.Selector, e.SourcePath, selectorContext);
  e.OwnerID = admit::RuleID(Member(o, "ownerId"), ctxOf("test evidence inventory %s ownerId", id));
  e.EvidenceClass =
      admit::Enum(Member(o, "evidenceClass"), evidenceClassSet, ctxOf("test evidence inventory %s evidenceClass", id));
  e.RequirementRefs =
      sortedRuleIDs(Member(o, "requirementRefs"), ctxOf("test evidence inventory %s requirementRefs", id), true);
  e.OwnerInvariantRefs =
      sortedRuleIDs(Member(o, "ownerInvariantRefs"), ctxOf("test evidence inventory %s ownerInvariantRefs", id), true);
  e.CommandRefs = sortedRuleIDs(Member(o, "commandRefs"), ctxOf("test evidence inventory %s commandRefs", id), true);
  e.WitnessRefs = sortedWitnessRefs(Member(o, "witnessRefs"), ctxOf("test evidence inventory %s witnessRefs", id));
  e.Falsifier = admitFalsifier(Member(o, "falsifier"), id);
  e.Oracle = admitOracle(Member(o, "oracle"), id);
  e.NonClaims = sortedText(Member(o, "nonClaims"), ctxOf("test evidence inventory %s nonClaims", id), true);
  e.QualityFindings = admitQualityFindings(Member(o, "qualityFindings"), id);
  return e;
}

std::vector<Entry> entries(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("test evidence inventory entries must be an array");
  std::vector<Entry> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) out.push_back(admitEntry(item));
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.TestID < b.TestID; });
  admit::PreserveSortedText(entryIDs(out), "test evidence inventory testIds", true);
  admit::PreserveSortedText(falsifierIDs(out), "test evidence inventory falsifierIds", true);
  return out;
}

}  // namespace

const json::Value& unwrapInventory(const json::Value& document, std::string_view context) {
  const json::Object& object = document.AsObject();
  if (object.find("schema") == object.end()) return document;
  admit::KnownKeys(object, {"inventory", "schema"}, context);
  const json::Value& schema = Member(object, "schema");
  if (!schema.IsString() || schema.AsString() != inventoryWrapperSchema) {
    errors::Fail("%s schema must be %s", {context, inventoryWrapperSchema});
  }
  const json::Value& inventory = Member(object, "inventory");
  if (!inventory.IsObject()) errors::Fail("%s inventory must be an object", {context});
  return inventory;
}

Inventory admitDirectInventory(const json::Value& document, std::string_view context) {
  DirectInventoryShape().Check(document, context);
  const json::Object& o = document.AsObject();
  admit::SchemaVersion(o, 1, context, admit::VersionForm::numberText);
  Inventory inv;
  inv.Authority = literal(Member(o, "authority"), directAuthority, joined(context, " authority"));
  inv.InventoryID = admit::RuleID(Member(o, "inventoryId"), joined(context, " inventoryId"));
  inv.Entries = entries(Member(o, "entries"));
  inv.NonClaims =
      withoutOwnerDefaultNonClaims(sortedText(Member(o, "nonClaims"), joined(context, " nonClaims"), false));
  inv.OwnerID = optionalRuleID(Member(o, "ownerId"), joined(context, " ownerId"));
  inv.SourceID = optionalRuleID(Member(o, "sourceId"), joined(context, " sourceId"));
  return inv;
}

Inventory admitInventory(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("test evidence inventory input must be an object");
  const json::Value& document = unwrapInventory(raw, inputContext);
  const json::Value& authority = Member(document, "authority");
  if (!authority.IsString()) {
    errors::Fail("test evidence inventory authority must be %s or %s", {directAuthority, sourceSetAuthority});
  }
  if (authority.AsString() == sourceSetAuthority) return admitSourceSetInventory(document.AsObject());
  return admitDirectInventory(document, inputContext);
}

}  // namespace corvane::testevidenceinventory
