// Admission of a direct inventory document: the wrapper, the structural
// check, then every entry, falsifier, oracle and quality finding in order.
#include <algorithm>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keytable/keytable.h"
#include "internal/kernel/lazycontext/lazycontext.h"

namespace corvane::testevidenceinventory {

namespace {

using admit::Member;
using errors::Format;

// The error labels of one entry's fields ("test evidence inventory <testId>
// selector"). An entry is admitted first without labels, which builds no label
// text; only when that run throws is it admitted again with them, to throw the
// exact message. The admitters are pure and a label shows only in their
// messages, so the second run fails at the same check as the first.
struct entryLabels {
  bool on = false;
  std::string_view testID;

  // Returns `format` ("test evidence inventory %s ...") applied to the test id.
  std::string operator()(std::string_view format) const { return on ? Format(format, {testID}) : std::string(); }
  // Returns the label of quality finding `index` (from 0) followed by `suffix`.
  std::string finding(size_t index, std::string_view suffix = {}) const {
    if (!on) return std::string();
    std::string out =
        Format("test evidence inventory %s qualityFinding #%d", {testID, static_cast<int64_t>(index + 1)});
    out += suffix;
    return out;
  }
};

constexpr std::array<std::string_view, 13> entryKeys = {
    "commandRefs",     "evidenceClass",   "falsifier", "nonClaims",  "oracle", "ownerId",    "ownerInvariantRefs",
    "qualityFindings", "requirementRefs", "selector",  "sourcePath", "testId", "witnessRefs"};
constexpr std::array<std::string_view, 6> falsifierKeys = {"dominanceGroup",
                                                           "falsifierId",
                                                           "negativeCaseId",
                                                           "supersedes",
                                                           "supersessionDeclarationRef",
                                                           "wrongImplementationClassId"};
constexpr std::array<std::string_view, 4> oracleKeys = {"assertionSummary", "expectedPublicOutcome", "oracleId",
                                                        "oracleKind"};

// Returns the members of `object` under the table `Keys`; throws KnownKeys'
// error under `context` for a key outside it.
template <const auto& Keys>
keytable::Members<Keys> knownMembers(const json::Object& object, std::string_view context) {
  keytable::Members<Keys> members(object);
  if (!members.AllKnown()) admit::KnownKeys(object, Keys, context);
  return members;
}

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

// Returns sortedRuleIDs' list. Rule ids already strictly ascending, the usual
// list, are returned as they are after one rule id test each, which is what
// sortedRuleIDs returns for them (a rule id is canonical non-empty text); any
// other list goes to sortedRuleIDs, which throws its exact error.
std::vector<std::string> ruleIDList(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (raw.IsList() && (allowEmpty || !raw.AsList().empty()) && admit::IsAscendingRuleIDs(raw.AsList())) {
    std::vector<std::string> ids;
    ids.reserve(raw.AsList().size());
    for (const json::Value& item : raw.AsList()) ids.push_back(item.AsString());
    return ids;
  }
  return sortedRuleIDs(raw, context, allowEmpty);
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

std::optional<Falsifier> admitFalsifier(const json::Value& raw, std::string_view testID, const entryLabels& label) {
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsObject()) errors::Fail("test evidence inventory %s falsifier must be an object or null", {testID});
  const auto o = knownMembers<falsifierKeys>(raw.AsObject(), "test evidence inventory falsifier");
  Falsifier f;
  f.FalsifierID = admit::RuleID(o["falsifierId"], label("test evidence inventory %s falsifierId"));
  f.NegativeCaseID = admit::RuleID(o["negativeCaseId"], label("test evidence inventory %s negativeCaseId"));
  f.WrongImplementationClassID =
      admit::RuleID(o["wrongImplementationClassId"], label("test evidence inventory %s wrongImplementationClassId"));
  f.DominanceGroup = admit::RuleID(o["dominanceGroup"], label("test evidence inventory %s dominanceGroup"));
  f.Supersedes = ruleIDList(o["supersedes"], label("test evidence inventory %s supersedes"), true);
  f.SupersessionDeclarationRef =
      optionalRuleID(o["supersessionDeclarationRef"], label("test evidence inventory %s supersessionDeclarationRef"));
  return f;
}

std::optional<Oracle> admitOracle(const json::Value& raw, std::string_view testID, const entryLabels& label) {
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsObject()) errors::Fail("test evidence inventory %s oracle must be an object or null", {testID});
  const auto o = knownMembers<oracleKeys>(raw.AsObject(), "test evidence inventory oracle");
  Oracle oracle;
  oracle.OracleID = admit::RuleID(o["oracleId"], label("test evidence inventory %s oracleId"));
  oracle.OracleKind = admit::RuleID(o["oracleKind"], label("test evidence inventory %s oracleKind"));
  oracle.AssertionSummary = optionalText(o["assertionSummary"], label("test evidence inventory %s assertionSummary"));
  oracle.ExpectedPublicOutcome =
      optionalText(o["expectedPublicOutcome"], label("test evidence inventory %s expectedPublicOutcome"));
  return oracle;
}

QualityFinding admitQualityFinding(const json::Value& raw, size_t index, const entryLabels& label) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {label.finding(index)});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"class", "evidenceRefs", "findingId", "nonClaims", "ownerReviewState", "severity"},
                   label.finding(index));
  QualityFinding f;
  f.FindingID = admit::RuleID(Member(o, "findingId"), label.finding(index, " findingId"));
  f.Class = admit::Enum(Member(o, "class"), qualityFindingClassSet, label.finding(index, " class"));
  f.Severity = admit::Enum(Member(o, "severity"), qualityFindingSeveritySet, label.finding(index, " severity"));
  f.OwnerReviewState = admit::Enum(Member(o, "ownerReviewState"), qualityFindingReviewStateSet,
                                   label.finding(index, " ownerReviewState"));
  f.EvidenceRefs = ruleIDList(Member(o, "evidenceRefs"), label.finding(index, " evidenceRefs"), false);
  f.NonClaims = sortedText(Member(o, "nonClaims"), label.finding(index, " nonClaims"), false);
  return f;
}

std::vector<QualityFinding> admitQualityFindings(const json::Value& raw, std::string_view testID,
                                                 const entryLabels& label) {
  if (raw.IsNull()) return {};
  if (!raw.IsList()) errors::Fail("test evidence inventory %s qualityFindings must be an array", {testID});
  std::vector<QualityFinding> findings;
  const json::List& items = raw.AsList();
  findings.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) findings.push_back(admitQualityFinding(items[i], i, label));
  std::sort(findings.begin(), findings.end(),
            [](const QualityFinding& a, const QualityFinding& b) { return a.FindingID < b.FindingID; });
  std::vector<std::string> ids;
  ids.reserve(findings.size());
  for (const QualityFinding& f : findings) ids.push_back(f.FindingID);
  admit::PreserveSortedText(ids, label("test evidence inventory %s qualityFindingIds"), true);
  return findings;
}

Entry admitEntryFields(const json::Value& raw, bool labelled) {
  if (!raw.IsObject()) errors::Fail("test evidence inventory entry must be an object");
  const auto o = knownMembers<entryKeys>(raw.AsObject(), "test evidence inventory entry");
  Entry e;
  e.TestID = admit::RuleID(o["testId"], "test evidence inventory testId");
  const std::string& id = e.TestID;
  const entryLabels label{labelled, id};
  const std::string selectorContext = label("test evidence inventory %s selector");
  e.Selector = admit::DisplayOnlyCommandText(o["selector"], selectorContext);
  const std::string pathContext = label("test evidence inventory %s sourcePath");
  e.SourcePath = admit::SafeRepoRelativePath(admit::NonEmptyText(o["sourcePath"], pathContext), pathContext);
  admit::StructuredSelectorSourcePath(e.Selector, e.SourcePath, selectorContext);
  e.OwnerID = admit::RuleID(o["ownerId"], label("test evidence inventory %s ownerId"));
  e.EvidenceClass =
      admit::Enum(o["evidenceClass"], evidenceClassSet, label("test evidence inventory %s evidenceClass"));
  e.RequirementRefs = ruleIDList(o["requirementRefs"], label("test evidence inventory %s requirementRefs"), true);
  e.OwnerInvariantRefs =
      ruleIDList(o["ownerInvariantRefs"], label("test evidence inventory %s ownerInvariantRefs"), true);
  e.CommandRefs = ruleIDList(o["commandRefs"], label("test evidence inventory %s commandRefs"), true);
  e.WitnessRefs = sortedWitnessRefs(o["witnessRefs"], label("test evidence inventory %s witnessRefs"));
  e.Falsifier = admitFalsifier(o["falsifier"], id, label);
  e.Oracle = admitOracle(o["oracle"], id, label);
  e.NonClaims = sortedText(o["nonClaims"], label("test evidence inventory %s nonClaims"), true);
  e.QualityFindings = admitQualityFindings(o["qualityFindings"], id, label);
  return e;
}

// Admits an entry without its field labels and, only when that fails, again
// with them (see entryLabels): the success path formats no label.
Entry admitEntry(const json::Value& raw) {
  return lazycontext::QuietThenLabelled([&] { return admitEntryFields(raw, false); },
                                        [&] { return admitEntryFields(raw, true); });
}

std::vector<Entry> entries(const json::Value& raw) {
  if (!raw.IsList()) errors::Fail("test evidence inventory entries must be an array");
  std::vector<Entry> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) out.push_back(admitEntry(item));
  // Entries already in order are left where they are: sorting moves every one.
  // Equal test ids fail below whatever their order.
  const auto byTestID = [](const Entry& a, const Entry& b) { return a.TestID < b.TestID; };
  if (!std::is_sorted(out.begin(), out.end(), byTestID)) std::sort(out.begin(), out.end(), byTestID);
  // Test ids and falsifier ids are rule ids, which PreserveSortedText finds
  // canonical, so it fails exactly when an id repeats; it runs only then, to
  // throw its message.
  const auto repeats = [](std::vector<std::string_view> ids) {
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
  };
  std::vector<std::string_view> testIDs, falsifiers;
  testIDs.reserve(out.size());
  for (const Entry& e : out) {
    testIDs.push_back(e.TestID);
    if (e.Falsifier) falsifiers.push_back(e.Falsifier->FalsifierID);
  }
  if (repeats(std::move(testIDs))) admit::PreserveSortedText(entryIDs(out), "test evidence inventory testIds", true);
  if (repeats(std::move(falsifiers))) {
    admit::PreserveSortedText(falsifierIDs(out), "test evidence inventory falsifierIds", true);
  }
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
