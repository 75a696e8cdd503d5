// Strict, fail-fast admission of the capability map into the typed `input`.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "internal/command/capabilitymapadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::capabilitymapadmission {
namespace {

using admit::Member;

constexpr std::string_view kInputKeys[] = {
    "authority",  "capabilities",         "mapId",           "nonClaims",     "proofScope",
    "repository", "requiredVerification", "scenarioAnchors", "schemaVersion", "trustMode"};
constexpr std::string_view kRepositoryKeys[] = {"nonClaims", "primaryLanguages", "repositoryId"};
constexpr std::string_view kProofScopeKeys[] = {"baseRef", "dirtyState", "headRef", "nonClaims", "scopeId"};
constexpr std::string_view kCapabilityKeys[] = {"capabilityId",   "nonClaims",   "ownerId", "riskClasses",
                                                "scenarioShapes", "sourcePaths", "summary"};
constexpr std::string_view kShapeKeys[] = {"candidateRequirementId", "nonClaims",  "ownerQuestions",
                                           "requiredEvidence",       "scenarioId", "summary"};
constexpr std::string_view kAnchorKeys[] = {
    "commandRefs", "falsificationWitness", "nonClaims", "positiveWitness", "scenarioId",
    "selector",    "sourcePath",           "status"};
constexpr std::string_view kCommandKeys[] = {"command", "commandId", "environmentClass", "nonClaims", "reason"};

constexpr std::string_view kAuthorityValues[] = {"caller_owned_observation"};
constexpr std::string_view kModeValues[] = {"audit_from_code", "code_baseline"};
constexpr std::string_view kAnchorStatusValues[] = {"admitted", "candidate", "missing", "retired"};
constexpr std::string_view kDirtyStateValues[] = {"clean", "dirty_excluded", "dirty_included", "unknown"};

constexpr size_t kMaxNonClaims = 12;
constexpr size_t kMaxNonClaimRunes = 240;

// Code points of well-formed UTF-8 text: every byte that does not continue a sequence.
size_t runeCount(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string boundedText(const json::Value& raw, std::string_view context, size_t maxRunes) {
  std::string text = admit::NonEmptyText(raw, context);
  if (runeCount(text) > maxRunes) errors::Fail("%s must contain at most %d runes", {context, maxRunes});
  return text;
}

bool admitOptionalBool(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return false;
  if (!raw.IsBool()) errors::Fail("%s must be boolean", {context});
  return raw.AsBool();
}

std::optional<std::string> admitOptionalRuleID(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  return admit::RuleID(raw, context);
}

std::vector<std::string> admitOptionalSortedText(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (raw.IsNull()) return {};
  std::vector<std::string> out = admit::PreserveSortedTextArray(raw, context, allowEmpty);
  if (out.size() > maxTextItems) errors::Fail("%s must contain at most %d entries", {context, maxTextItems});
  return out;
}

std::vector<std::string> admitOptionalSortedRuleIDs(const json::Value& raw, std::string_view context, bool allowEmpty) {
  std::vector<std::string> out = admitOptionalSortedText(raw, context, allowEmpty);
  for (const std::string& id : out) admit::RuleID(json::Value(id), context);
  return out;
}

std::vector<std::string> admitOptionalNonClaims(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out = admitOptionalSortedText(raw, context, true);
  if (out.size() > kMaxNonClaims) errors::Fail("%s must contain at most 12 entries", {context});
  for (size_t i = 0; i < out.size(); ++i) {
    if (runeCount(out[i]) > kMaxNonClaimRunes) errors::Fail("%s[%d] must contain at most 240 runes", {context, i});
  }
  return out;
}

const json::Object& objectOrFail(const json::Value& raw, std::string_view context) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {context});
  return raw.AsObject();
}

repository admitRepository(const json::Value& raw) {
  const json::Object& in = objectOrFail(raw, "capability map repository");
  admit::KnownKeys(in, kRepositoryKeys, "capability map repository");
  repository out;
  out.RepositoryID = admit::RuleID(Member(in, "repositoryId"), "capability map repositoryId");
  out.PrimaryLanguages =
      admitOptionalSortedRuleIDs(Member(in, "primaryLanguages"), "capability map primaryLanguages", true);
  out.NonClaims = admitOptionalNonClaims(Member(in, "nonClaims"), "capability map repository nonClaims");
  return out;
}

proofScope admitProofScope(const json::Value& raw) {
  const json::Object& in = objectOrFail(raw, "capability map proofScope");
  admit::KnownKeys(in, kProofScopeKeys, "capability map proofScope");
  proofScope out;
  out.ScopeID = admit::RuleID(Member(in, "scopeId"), "capability map proofScope.scopeId");
  out.DirtyState = admit::Enum(Member(in, "dirtyState"), kDirtyStateValues, "capability map proofScope.dirtyState");
  out.BaseRef = admit::NullableText(Member(in, "baseRef"), "capability map proofScope.baseRef");
  out.HeadRef = admit::NullableText(Member(in, "headRef"), "capability map proofScope.headRef");
  out.NonClaims = admitOptionalNonClaims(Member(in, "nonClaims"), "capability map proofScope nonClaims");
  return out;
}

scenarioShape admitScenarioShape(const json::Value& raw, const std::string& ctx) {
  const json::Object& in = objectOrFail(raw, ctx);
  admit::KnownKeys(in, kShapeKeys, ctx);
  scenarioShape out;
  out.ScenarioID = admit::RuleID(Member(in, "scenarioId"), ctx + ".scenarioId");
  out.Summary = boundedText(Member(in, "summary"), ctx + ".summary", maxSummaryRunes);
  out.CandidateRequirementID =
      admitOptionalRuleID(Member(in, "candidateRequirementId"), ctx + ".candidateRequirementId");
  out.RequiredEvidence = admitOptionalSortedRuleIDs(Member(in, "requiredEvidence"), ctx + ".requiredEvidence", true);
  for (const std::string& kind : out.RequiredEvidence) {
    if (witnessKindFor(kind).empty()) errors::Fail("%s.requiredEvidence %s is unsupported", {ctx, kind});
  }
  out.OwnerQuestions = admitOptionalSortedText(Member(in, "ownerQuestions"), ctx + ".ownerQuestions", true);
  if (out.OwnerQuestions.size() > maxQuestionsPerScenario) {
    errors::Fail("%s.ownerQuestions must contain at most %d entries", {ctx, maxQuestionsPerScenario});
  }
  for (size_t i = 0; i < out.OwnerQuestions.size(); ++i) {
    if (runeCount(out.OwnerQuestions[i]) > maxQuestionRunes) {
      errors::Fail("%s.ownerQuestions[%d] must contain at most %d runes", {ctx, i, maxQuestionRunes});
    }
  }
  out.NonClaims = admitOptionalNonClaims(Member(in, "nonClaims"), ctx + ".nonClaims");
  return out;
}

std::vector<scenarioShape> admitScenarioShapes(const json::Value& raw, const std::string& capabilityCtx) {
  if (!raw.IsList() || raw.AsList().empty())
    errors::Fail("%s.scenarioShapes must be a non-empty array", {capabilityCtx});
  const json::List& items = raw.AsList();
  if (items.size() > maxScenarioShapesPerCapability) {
    errors::Fail("%s.scenarioShapes must contain at most %d entries", {capabilityCtx, maxScenarioShapesPerCapability});
  }
  std::vector<scenarioShape> out;
  std::set<std::string, std::less<>> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    out.push_back(admitScenarioShape(items[i], errors::Format("%s.scenarioShapes[%d]", {capabilityCtx, i})));
    if (!seen.insert(out.back().ScenarioID).second) {
      errors::Fail("%s.scenarioShapes scenarioId values must be unique", {capabilityCtx});
    }
  }
  std::sort(out.begin(), out.end(),
            [](const scenarioShape& a, const scenarioShape& b) { return a.ScenarioID < b.ScenarioID; });
  return out;
}

capability admitCapability(const json::Value& raw, size_t index) {
  const std::string ctx = errors::Format("capability map capabilities[%d]", {index});
  const json::Object& in = objectOrFail(raw, ctx);
  admit::KnownKeys(in, kCapabilityKeys, ctx);
  capability out;
  out.CapabilityID = admit::RuleID(Member(in, "capabilityId"), ctx + ".capabilityId");
  out.OwnerID = admit::RuleID(Member(in, "ownerId"), ctx + ".ownerId");
  out.Summary = boundedText(Member(in, "summary"), ctx + ".summary", maxSummaryRunes);
  out.SourcePaths = admit::PreserveSortedPathArray(Member(in, "sourcePaths"), ctx + ".sourcePaths", false);
  out.RiskClasses = admitOptionalSortedRuleIDs(Member(in, "riskClasses"), ctx + ".riskClasses", true);
  out.ScenarioShapes = admitScenarioShapes(Member(in, "scenarioShapes"), ctx);
  out.NonClaims = admitOptionalNonClaims(Member(in, "nonClaims"), ctx + ".nonClaims");
  return out;
}

std::vector<capability> admitCapabilities(const json::Value& raw) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("capability map capabilities must be a non-empty array");
  const json::List& items = raw.AsList();
  if (items.size() > maxCapabilities) {
    errors::Fail("capability map capabilities must contain at most %d entries", {maxCapabilities});
  }
  std::vector<capability> out;
  std::set<std::string, std::less<>> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    out.push_back(admitCapability(items[i], i));
    if (!seen.insert(out.back().CapabilityID).second) errors::Fail("capability map capabilityId values must be unique");
  }
  std::sort(out.begin(), out.end(),
            [](const capability& a, const capability& b) { return a.CapabilityID < b.CapabilityID; });
  return out;
}

std::string anchorSortKey(const scenarioAnchor& a) {
  std::string key = a.ScenarioID;
  key.push_back('\0');
  key += a.SourcePath;
  key.push_back('\0');
  key += a.Selector;
  return key;
}

scenarioAnchor admitScenarioAnchor(const json::Value& raw, size_t index) {
  const std::string ctx = errors::Format("capability map scenarioAnchors[%d]", {index});
  const json::Object& in = objectOrFail(raw, ctx);
  admit::KnownKeys(in, kAnchorKeys, ctx);
  scenarioAnchor out;
  out.ScenarioID = admit::RuleID(Member(in, "scenarioId"), ctx + ".scenarioId");
  out.Selector = admit::SelectorText(Member(in, "selector"), ctx + ".selector");
  if (out.Selector.find("::") == std::string::npos) errors::Fail("%s.selector must use source::selector form", {ctx});
  out.SourcePath = admit::RepoPathText(Member(in, "sourcePath"), ctx + ".sourcePath");
  admit::StructuredSelectorSourcePath(out.Selector, out.SourcePath, ctx + ".selector");
  out.Status = admit::Enum(Member(in, "status"), kAnchorStatusValues, ctx + ".status");
  out.CommandRefs = admitOptionalSortedRuleIDs(Member(in, "commandRefs"), ctx + ".commandRefs", true);
  out.PositiveWitness = admitOptionalBool(Member(in, "positiveWitness"), ctx + ".positiveWitness");
  out.FalsificationWitness = admitOptionalBool(Member(in, "falsificationWitness"), ctx + ".falsificationWitness");
  out.NonClaims = admitOptionalNonClaims(Member(in, "nonClaims"), ctx + ".nonClaims");
  return out;
}

std::vector<scenarioAnchor> admitScenarioAnchors(const json::Value& raw) {
  if (raw.IsNull()) return {};
  if (!raw.IsList()) errors::Fail("capability map scenarioAnchors must be an array");
  const json::List& items = raw.AsList();
  if (items.size() > maxScenarioAnchors) {
    errors::Fail("capability map scenarioAnchors must contain at most %d entries", {maxScenarioAnchors});
  }
  std::vector<std::pair<std::string, scenarioAnchor>> keyed;
  keyed.reserve(items.size());
  std::set<std::string, std::less<>> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    scenarioAnchor a = admitScenarioAnchor(items[i], i);
    std::string key = anchorSortKey(a);
    if (!seen.insert(key).second) {
      errors::Fail("capability map scenarioAnchors must be unique by scenarioId, sourcePath, and selector");
    }
    keyed.emplace_back(std::move(key), std::move(a));
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<scenarioAnchor> out;
  out.reserve(keyed.size());
  for (auto& [key, a] : keyed) out.push_back(std::move(a));
  return out;
}

verificationCommand admitVerificationCommand(const json::Value& raw, size_t index) {
  const std::string ctx = errors::Format("capability map requiredVerification[%d]", {index});
  const json::Object& in = objectOrFail(raw, ctx);
  admit::KnownKeys(in, kCommandKeys, ctx);
  verificationCommand out;
  out.CommandID = admit::RuleID(Member(in, "commandId"), ctx + ".commandId");
  out.Command = admit::DisplayOnlyCommandText(Member(in, "command"), ctx + ".command");
  if (runeCount(out.Command) > maxCommandRunes) {
    errors::Fail("%s.command must contain at most %d runes", {ctx, maxCommandRunes});
  }
  out.EnvironmentClass = admit::RuleID(Member(in, "environmentClass"), ctx + ".environmentClass");
  out.Reason = boundedText(Member(in, "reason"), ctx + ".reason", maxSummaryRunes);
  out.NonClaims = admitOptionalNonClaims(Member(in, "nonClaims"), ctx + ".nonClaims");
  return out;
}

std::vector<verificationCommand> admitRequiredVerification(const json::Value& raw) {
  if (raw.IsNull()) return {};
  if (!raw.IsList()) errors::Fail("capability map requiredVerification must be an array");
  const json::List& items = raw.AsList();
  if (items.size() > maxRequiredVerificationCommands) {
    errors::Fail("capability map requiredVerification must contain at most %d entries",
                 {maxRequiredVerificationCommands});
  }
  std::vector<verificationCommand> out;
  std::set<std::string, std::less<>> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    out.push_back(admitVerificationCommand(items[i], i));
    if (!seen.insert(out.back().CommandID).second) {
      errors::Fail("capability map requiredVerification commandId values must be unique");
    }
  }
  std::sort(out.begin(), out.end(),
            [](const verificationCommand& a, const verificationCommand& b) { return a.CommandID < b.CommandID; });
  return out;
}

}  // namespace

std::string_view witnessKindFor(std::string_view evidenceKind) {
  if (evidenceKind == "negative_test") return "falsification";
  if (evidenceKind == "positive_test") return "positive";
  return {};
}

input admitInput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("capability map input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "capability map input");
  admit::SchemaVersion(in, 1, "capability map");
  input out;
  out.MapID = admit::RuleID(Member(in, "mapId"), "capability map mapId");
  out.Authority = admit::Enum(Member(in, "authority"), kAuthorityValues, "capability map authority");
  out.TrustMode = admit::Enum(Member(in, "trustMode"), kModeValues, "capability map trustMode");
  out.Repository = admitRepository(Member(in, "repository"));
  out.ProofScope = admitProofScope(Member(in, "proofScope"));
  out.Capabilities = admitCapabilities(Member(in, "capabilities"));
  out.ScenarioAnchors = admitScenarioAnchors(Member(in, "scenarioAnchors"));
  out.RequiredVerification = admitRequiredVerification(Member(in, "requiredVerification"));
  out.NonClaims = admitOptionalNonClaims(Member(in, "nonClaims"), "capability map nonClaims");
  return out;
}

}  // namespace corvane::capabilitymapadmission
