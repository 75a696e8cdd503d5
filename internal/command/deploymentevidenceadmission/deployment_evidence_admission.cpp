// Admission of the input and the policy, the walk over the evidence record, the
// secret-shaped and forbidden value scans, and the report.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/deploymentevidenceadmission/deploymentevidenceadmission.h"
#include "internal/command/deploymentevidenceadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/secretjson/secretjson.h"

namespace corvane::deploymentevidenceadmission {
namespace {

constexpr std::string_view kInputKeys[] = {"admissionId",         "evidence",     "nonClaims", "policy",
                                           "rawOperatorEvidence", "schemaVersion"};
constexpr std::string_view kPolicyKeys[] = {"expectedDeploymentClaim",
                                            "expectedEvidenceSchema",
                                            "expectedProofScope",
                                            "forbiddenValueIndicators",
                                            "localRefIndicators",
                                            "requireDigestPinnedImageRefs",
                                            "requireLowercaseSourceCommits",
                                            "requiredFactIds",
                                            "requiredFactKinds",
                                            "requiredNonClaims",
                                            "temporaryEndpointHostSuffixes"};
constexpr std::string_view kRawEvidenceKeys[] = {"evidenceRef", "payload"};
constexpr std::string_view kEvidenceKeys[] = {"deploymentClaim", "evidenceId", "facts",
                                              "nonClaims",       "proofScope", "schema"};
constexpr std::string_view kFactKeys[] = {"factId", "imageRefs", "kind", "metadata", "refs", "sourceCommits", "urls"};

constexpr std::string_view kBoundaryNonClaims[] = {
    "Deployment evidence admission reports do not authenticate evidence refs or producer identity.",
    "Deployment evidence admission reports do not decide consumer environment, credential, endpoint, or merge "
    "policy.",
    "Deployment evidence admission reports do not define consumer deployment topology or required fact vocabulary.",
    "Deployment evidence admission reports do not execute deployment, rollback, endpoint, or publication checks.",
    "Deployment evidence admission reports do not prove selected harness quality, rollout approval, or production "
    "readiness.",
    "Deployment evidence admission reports do not read files or repositories.",
};

struct rawOperatorEvidence {
  std::string EvidenceRef;
  json::Value Payload;
};

struct input {
  std::string AdmissionID;
  const json::Value* Evidence = nullptr;  // an object borrowed from the decoded input; none when null
  std::vector<rawOperatorEvidence> RawOperatorEvidence;
  policy Policy;
  json::List NonClaims;  // the document's own values, taken out of it
};

void uniqueSorted(std::vector<std::string>& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

const json::Object& objectValue(const json::Value& raw, std::string_view label) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {label});
  return raw.AsObject();
}

bool boolValue(const json::Value& raw, std::string_view label) {
  if (!raw.IsBool()) errors::Fail("%s must be boolean", {label});
  return raw.AsBool();
}

std::vector<std::string> sortedText(const json::Value& raw, std::string_view label, bool allowEmpty) {
  return admit::TextList(raw, label, {.allowEmpty = allowEmpty, .order = admit::ListOrder::sorted});
}

std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view label, bool allowEmpty) {
  std::vector<std::string> items = sortedText(raw, label, allowEmpty);
  for (const std::string& item : items) admit::RuleID(json::Value(item), label);
  return items;
}

policy admitPolicy(const json::Value& raw) {
  constexpr std::string_view label = "deployment evidence admission policy";
  const json::Object& in = objectValue(raw, label);
  admit::KnownKeys(in, kPolicyKeys, label);
  auto at = [&](std::string_view key) -> const json::Value& { return admit::Member(in, key); };
  policy p;
  p.RequiredFactIDs = sortedRuleIDs(at("requiredFactIds"), "deployment evidence requiredFactIds", true);
  p.RequiredFactKinds = sortedRuleIDs(at("requiredFactKinds"), "deployment evidence requiredFactKinds", true);
  if (p.RequiredFactIDs.empty() && p.RequiredFactKinds.empty()) {
    errors::Fail("deployment evidence policy must declare requiredFactIds or requiredFactKinds");
  }
  p.ExpectedEvidenceSchema =
      admit::NonEmptyText(at("expectedEvidenceSchema"), "deployment evidence expectedEvidenceSchema");
  p.ExpectedProofScope = admit::NonEmptyText(at("expectedProofScope"), "deployment evidence expectedProofScope");
  p.ExpectedDeploymentClaim =
      admit::NonEmptyText(at("expectedDeploymentClaim"), "deployment evidence expectedDeploymentClaim");
  p.RequiredNonClaims = sortedText(at("requiredNonClaims"), "deployment evidence requiredNonClaims", false);
  // The indicators serve only to build the sets: each is lowered where it lies.
  std::vector<std::string> lowered =
      sortedText(at("localRefIndicators"), "deployment evidence localRefIndicators", false);
  // Indicators written as hosts already (the usual case) give one set for both:
  // the list of hosts is made only from the first indicator whose host differs,
  // with the equal hosts before it copied from the indicators.
  std::vector<std::string> hosts;
  bool hostsDiffer = false;
  for (size_t i = 0; i < lowered.size(); ++i) {
    std::string& indicator = lowered[i];
    std::string host = NormalizeLocalHostIndicator(indicator);
    if (host.empty()) errors::Fail("deployment evidence localRefIndicators must not normalize to empty");
    indicator = lowerText(indicator);
    host = lowerText(host);
    if (!hostsDiffer && host == indicator) continue;
    if (!hostsDiffer) {
      hostsDiffer = true;
      hosts.reserve(lowered.size());
      hosts.assign(lowered.begin(), lowered.begin() + static_cast<std::ptrdiff_t>(i));
    }
    hosts.push_back(std::move(host));
  }
  p.HostIndicatorsAreRefIndicators = !hostsDiffer;
  p.LocalRefIndicatorSet = substringset::Set(lowered);
  if (!p.HostIndicatorsAreRefIndicators) p.LocalHostIndicatorSet = substringset::Set(hosts);
  hosts = {};
  p.ForbiddenValueIndicators =
      sortedText(at("forbiddenValueIndicators"), "deployment evidence forbiddenValueIndicators", true);
  lowered = {};
  lowered.reserve(p.ForbiddenValueIndicators.size());
  for (const std::string& indicator : p.ForbiddenValueIndicators) lowered.push_back(lowerText(indicator));
  p.ForbiddenValueIndicatorSet = substringset::Set(lowered);
  std::vector<std::string> suffixes =
      sortedText(at("temporaryEndpointHostSuffixes"), "deployment evidence temporaryEndpointHostSuffixes", true);
  for (std::string& suffix : suffixes) {
    std::string_view text = suffix;
    if (text.starts_with('.')) text.remove_prefix(1);
    std::optional<std::string> host = CanonicalEndpointHost(text);
    if (!host) errors::Fail("deployment evidence temporaryEndpointHostSuffixes must contain valid DNS hosts");
    suffix = std::move(*host);
  }
  std::sort(suffixes.begin(), suffixes.end());
  if (std::adjacent_find(suffixes.begin(), suffixes.end()) != suffixes.end()) {
    errors::Fail("deployment evidence temporaryEndpointHostSuffixes must be unique after DNS normalization");
  }
  p.TemporaryEndpointHostSuffixes = std::move(suffixes);
  p.RequireDigestPinnedImageRefs =
      boolValue(at("requireDigestPinnedImageRefs"), "deployment evidence requireDigestPinnedImageRefs");
  p.RequireLowercaseSourceCommits =
      boolValue(at("requireLowercaseSourceCommits"), "deployment evidence requireLowercaseSourceCommits");
  return p;
}

std::vector<rawOperatorEvidence> rawOperatorEvidenceArray(const json::Object& in) {
  std::vector<rawOperatorEvidence> out;
  auto member = in.find("rawOperatorEvidence");
  if (member == in.end() || member->second.IsNull()) return out;
  if (!member->second.IsList()) errors::Fail("deployment evidence rawOperatorEvidence must be an array when present");
  const json::List& items = member->second.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string label = errors::Format("deployment evidence rawOperatorEvidence[%d]", {i});
    const json::Object& item = objectValue(items[i], label);
    admit::KnownKeys(item, kRawEvidenceKeys, label);
    rawOperatorEvidence r;
    r.EvidenceRef = admit::NonEmptyText(admit::Member(item, "evidenceRef"), label + ".evidenceRef");
    auto payload = item.find("payload");
    if (payload == item.end()) errors::Fail("%s.payload is required", {label});
    r.Payload = payload->second;
    out.push_back(std::move(r));
  }
  return out;
}

input admitInput(json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("deployment evidence admission input must be an object");
  json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, "deployment evidence admission input");
  admit::SchemaVersion(in, 1, "deployment evidence admission");
  input out;
  out.AdmissionID = admit::RuleID(admit::Member(in, "admissionId"), "deployment evidence admissionId");
  auto evidence = in.find("evidence");
  if (evidence == in.end()) errors::Fail("deployment evidence admission evidence must be an object");
  if (!evidence->second.IsNull()) {
    objectValue(evidence->second, "deployment evidence admission evidence");
    out.Evidence = &evidence->second;
  }
  out.RawOperatorEvidence = rawOperatorEvidenceArray(in);
  out.Policy = admitPolicy(admit::Member(in, "policy"));
  // Taken out of the document, which the evidence still views: setting a
  // member's value moves no other member.
  out.NonClaims = admit::TakeTextList(in, "nonClaims", "deployment evidence admission nonClaims",
                                      {.allowEmpty = false, .order = admit::ListOrder::sorted});
  return out;
}

std::string secretFindingMessage(const secretjson::Finding& f) {
  switch (f.kind) {
    case secretjson::Kind::URLCredentials:
      return f.path + " must not contain URL credentials";
    case secretjson::Kind::SecretShapedKey:
      return f.path + " must not contain secret-shaped key material";
    case secretjson::Kind::URLCredentialsKey:
      return f.path + " must not contain URL credentials in key material";
    case secretjson::Kind::SecretShapedValue:
      break;
  }
  return f.path + " must not contain secret-shaped material";
}

void scanSecretShapedJSON(const json::Value& value, std::string_view rootLabel, messages& m) {
  for (const secretjson::Finding& f : secretjson::Scan(value, rootLabel)) m.Failures.push_back(secretFindingMessage(f));
}

// Object members are labelled as the secret scan labels them, so that a key that
// is itself secret-shaped never appears in a message.
void scanForbiddenValueIndicators(const json::Value& value, const std::string& label, const policy& p,
                                  std::vector<size_t>& found, messages& m) {
  if (value.IsString()) {
    found.clear();
    p.ForbiddenValueIndicatorSet.AllPresent(lowerText(value.AsString()), found);
    std::vector<std::string> hits;
    for (size_t i : found) hits.push_back(p.ForbiddenValueIndicators[i]);
    if (hits.empty()) return;
    std::sort(hits.begin(), hits.end());
    std::string joined;
    for (const std::string& h : hits) joined += (joined.empty() ? "" : ", ") + h;
    m.Failures.push_back(
        errors::Format("%s must not contain caller-forbidden value indicator(s): %s", {label, joined}));
  } else if (value.IsList()) {
    const json::List& items = value.AsList();
    for (size_t i = 0; i < items.size(); ++i) {
      scanForbiddenValueIndicators(items[i], errors::Format("%s[%d]", {label, i}), p, found, m);
    }
  } else if (value.IsObject()) {
    size_t position = 0;
    for (const auto& [key, member] : value.AsObject()) {
      const bool secretKey = admit::ContainsSecretTokenLikeValue(key) || admit::ContainsURLCredentialValue(key);
      const std::string memberLabel =
          secretKey ? errors::Format("%s.{key:%d}.value", {label, position}) : label + "." + key;
      scanForbiddenValueIndicators(member, memberLabel, p, found, m);
      ++position;
    }
  }
}

void validateCoreFields(const json::Object& evidence, const policy& p, messages& m) {
  struct expected {
    std::string_view key;
    const std::string& value;
  };
  const expected fields[] = {{"schema", p.ExpectedEvidenceSchema},
                             {"proofScope", p.ExpectedProofScope},
                             {"deploymentClaim", p.ExpectedDeploymentClaim}};
  for (const expected& f : fields) {
    std::string text;
    if (stringField(evidence, f.key, "evidence", m, text) && text != f.value) {
      m.Failures.push_back("evidence." + std::string(f.key) + " must be " + f.value);
    }
  }
  std::vector<std::string> nonClaims;
  if (!evidence.contains("nonClaims")) {
    m.BlockedReasons.push_back("evidence.nonClaims must be a non-empty string array");
  } else {
    try {
      nonClaims = admit::TextArray(admit::Member(evidence, "nonClaims"), "evidence.nonClaims", false);
      uniqueSorted(nonClaims);
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
      m.BlockedReasons.push_back(e.message());
    }
  }
  for (const std::string& required : p.RequiredNonClaims) {
    if (!std::binary_search(nonClaims.begin(), nonClaims.end(), required)) {
      m.BlockedReasons.push_back("evidence.nonClaims must include: " + required);
    }
  }
}

struct keptFact {
  const json::Object* Object;
  size_t Position;
};

std::vector<keptFact> factsField(const json::Object& evidence, messages& m) {
  std::vector<keptFact> kept;
  const json::Value& facts = admit::Member(evidence, "facts");
  if (!facts.IsList() || facts.AsList().empty()) {
    m.BlockedReasons.push_back("evidence.facts must be a non-empty array");
    return kept;
  }
  const json::List& items = facts.AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string label = errors::Format("evidence.facts[%d]", {i});
    if (!items[i].IsObject()) {
      m.BlockedReasons.push_back(label + " must be an object");
      continue;
    }
    validateExactKeys(items[i].AsObject(), kFactKeys, label, m);
    kept.push_back(keptFact{&items[i].AsObject(), i});
  }
  return kept;
}

std::vector<std::string> optionalStringArrayField(const json::Object& fact, std::string_view key,
                                                  std::string_view label, messages& m) {
  if (!fact.contains(key)) return {};
  try {
    std::vector<std::string> items =
        admit::TextArray(admit::Member(fact, key), std::string(label) + "." + std::string(key), false);
    uniqueSorted(items);
    return items;
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    m.BlockedReasons.push_back(e.message());
    return {};
  }
}

void validateUnique(std::vector<std::string> values, std::string_view label, messages& m) {
  std::sort(values.begin(), values.end());
  std::vector<std::string> repeated;
  for (size_t i = 1; i < values.size(); ++i) {
    if (values[i] == values[i - 1] && (repeated.empty() || repeated.back() != values[i])) repeated.push_back(values[i]);
  }
  if (repeated.empty()) return;
  std::string joined;
  for (const std::string& r : repeated) joined += (joined.empty() ? "" : ", ") + r;
  m.Failures.push_back(errors::Format("%s must be unique; duplicate value(s): %s", {label, joined}));
}

size_t validateFacts(const std::vector<keptFact>& facts, const policy& p, messages& m) {
  std::vector<std::string> ids;
  std::set<std::string> kinds;
  size_t endpointCount = 0;
  for (const keptFact& fact : facts) {
    const json::Object& f = *fact.Object;
    const std::string label = errors::Format("evidence.facts[%d]", {fact.Position});
    std::string text;
    if (ruleIDField(f, "factId", label, m, text)) ids.push_back(text);
    if (ruleIDField(f, "kind", label, m, text)) kinds.insert(text);
    const std::vector<std::string> refs = optionalStringArrayField(f, "refs", label, m);
    const std::vector<std::string> imageRefs = optionalStringArrayField(f, "imageRefs", label, m);
    const std::vector<std::string> sourceCommits = optionalStringArrayField(f, "sourceCommits", label, m);
    const std::vector<keptEndpoint> endpoints = optionalEndpointArrayField(f, label, m);
    if (refs.empty() && endpoints.empty() && imageRefs.empty() && sourceCommits.empty()) {
      m.BlockedReasons.push_back(label + " must include at least one refs, urls, imageRefs, or sourceCommits entry");
    }
    for (size_t k = 0; k < refs.size(); ++k) {
      requireNonLocalRef(refs[k], errors::Format("%s.refs[%d]", {label, k}), p, m);
    }
    for (size_t k = 0; k < imageRefs.size(); ++k) {
      validateImageRef(imageRefs[k], errors::Format("%s.imageRefs[%d]", {label, k}), p, m);
    }
    for (size_t k = 0; k < sourceCommits.size(); ++k) {
      validateSourceCommit(sourceCommits[k], errors::Format("%s.sourceCommits[%d]", {label, k}), p, m);
    }
    for (const keptEndpoint& endpoint : endpoints) {
      validateEndpoint(*endpoint.Object, errors::Format("%s.urls[%d]", {label, endpoint.Position}), p, m);
    }
    if (auto metadata = f.find("metadata"); metadata != f.end() && !metadata->second.IsObject()) {
      m.BlockedReasons.push_back(label + ".metadata must be an object when present");
    }
    endpointCount += endpoints.size();
  }
  validateUnique(ids, "evidence facts factId", m);
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : p.RequiredFactIDs) {
    if (!std::binary_search(ids.begin(), ids.end(), id)) {
      m.BlockedReasons.push_back("evidence.facts must include factId: " + id);
    }
  }
  for (const std::string& kind : p.RequiredFactKinds) {
    if (!kinds.contains(kind)) m.BlockedReasons.push_back("evidence.facts must include kind: " + kind);
  }
  return endpointCount;
}

std::vector<report::RuleResult> deploymentEvidenceRuleResults(report::RecordState state, const messages& m) {
  const std::string prefix(ReportKind);
  const std::string text(report::StateText(state));
  return {
      {prefix + ".result",
       state == report::RecordState::passed ? "passed" : "failed",
       "deployment evidence admission state is " + text,
       {{"state", text}}},
      {prefix + ".safety",
       m.Failures.empty() ? "passed" : "failed",
       m.Failures.empty() ? "deployment evidence safety checks passed" : errors::JoinText(m.Failures, "; "),
       {{"failures", admit::StringSliceToAny(m.Failures)}}},
      {prefix + ".shape",
       m.BlockedReasons.empty() ? "passed" : "failed",
       m.BlockedReasons.empty() ? "deployment evidence shape is complete" : errors::JoinText(m.BlockedReasons, "; "),
       {{"blockedReasons", admit::StringSliceToAny(m.BlockedReasons)}}},
  };
}

}  // namespace

std::pair<report::Record, int> Build(json::Value raw) {
  input in = admitInput(raw);
  const policy& p = in.Policy;
  messages m;
  json::Value evidenceID;  // null unless read
  size_t factCount = 0;
  size_t endpointCount = 0;
  if (in.Evidence) {
    const json::Value& evidenceValue = *in.Evidence;
    const json::Object& evidence = evidenceValue.AsObject();
    scanSecretShapedJSON(evidenceValue, "evidence", m);
    std::vector<size_t> found;
    if (!p.ForbiddenValueIndicators.empty()) scanForbiddenValueIndicators(evidenceValue, "evidence", p, found, m);
    std::string id;
    if (stringField(evidence, "evidenceId", "evidence", m, id)) evidenceID = json::Value(id);
    validateExactKeys(evidence, kEvidenceKeys, "evidence", m);
    validateCoreFields(evidence, p, m);
    const std::vector<keptFact> facts = factsField(evidence, m);
    endpointCount = validateFacts(facts, p, m);
    factCount = facts.size();
  } else {
    m.BlockedReasons.push_back("deployment evidence is required");
  }
  for (size_t i = 0; i < in.RawOperatorEvidence.size(); ++i) {
    const rawOperatorEvidence& r = in.RawOperatorEvidence[i];
    const json::Value item(json::Object{{"evidenceRef", r.EvidenceRef}, {"payload", r.Payload}});
    scanSecretShapedJSON(item, errors::Format("rawOperatorEvidence[%d]", {i}), m);
  }
  uniqueSorted(m.BlockedReasons);
  uniqueSorted(m.Failures);
  const report::RecordState state = !m.Failures.empty()         ? report::RecordState::failed
                                    : !m.BlockedReasons.empty() ? report::RecordState::blocked
                                                                : report::RecordState::passed;

  report::Record out;
  out.SchemaVersion = 1;
  out.ReportKind = std::string(ReportKind);
  out.ReportID = in.AdmissionID;
  out.State = state;
  out.Summary = json::Object{{"blockedReasonCount", static_cast<int64_t>(m.BlockedReasons.size())},
                             {"endpointCount", static_cast<int64_t>(endpointCount)},
                             {"evidenceId", std::move(evidenceID)},
                             {"factCount", static_cast<int64_t>(factCount)},
                             {"failureCount", static_cast<int64_t>(m.Failures.size())},
                             {"requiredFactIdCount", static_cast<int64_t>(p.RequiredFactIDs.size())},
                             {"requiredFactKindCount", static_cast<int64_t>(p.RequiredFactKinds.size())}};
  out.RuleResults = deploymentEvidenceRuleResults(state, m);
  // Moved in one by one: an initializer list would copy every diagnostic.
  out.Diagnostics.reserve(2);
  out.Diagnostics.push_back({"blockedReasons", admit::StringSliceToAny(std::move(m.BlockedReasons))});
  out.Diagnostics.push_back({"failures", admit::StringSliceToAny(std::move(m.Failures))});
  out.NonClaims = report::SortedNonClaimValues(kBoundaryNonClaims, std::move(in.NonClaims), false);
  return {std::move(out), state == report::RecordState::passed ? 0 : 1};
}

}  // namespace corvane::deploymentevidenceadmission
