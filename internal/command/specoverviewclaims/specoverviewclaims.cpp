// The spec-overview-claims command: admission of the claim boundary document,
// the path and citation checks, and the report.
#include "internal/command/specoverviewclaims/specoverviewclaims.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::specoverviewclaims {
namespace {

enum class claimKind { durableClaim, exampleOrRationale, quotedOrCode, sectionHeading };

struct claimKindRow {
  claimKind kind;
  std::string_view text;
};

// The claim kinds in their fixed order (also byte order); only the first is normative.
constexpr claimKindRow claimKinds[] = {
    {claimKind::durableClaim, "durable_claim"},
    {claimKind::exampleOrRationale, "example_or_rationale"},
    {claimKind::quotedOrCode, "quoted_or_code"},
    {claimKind::sectionHeading, "section_heading"},
};

constexpr const char* kBoundaryRule = "tessal.spec-overview-claims.boundary";
constexpr const char* kCitationsRule = "tessal.spec-overview-claims.citations";
constexpr const char* kBoundaryMessage =
    "spec overview claim boundaries are validated from caller-provided extraction facts";
constexpr const char* kCitationsMessage =
    "durable overview claims must cite known requirement ids and non-durable claims must remain non-normative";

constexpr const char* boundaryNonClaims[] = {
    "Spec overview claim boundary reports do not approve merge, release, rollout, or production readiness.",
    "Spec overview claim boundary reports do not own requirement meaning.",
    "Spec overview claim boundary reports do not prove extractor completeness.",
    "Spec overview claim boundary reports do not read Markdown files.",
    "Spec overview claim boundary reports do not validate requirement source records.",
};

constexpr std::string_view boundaryKeys[] = {"boundaryId",   "claims",         "extractionRefs",   "nonClaims",
                                             "overviewPath", "requirementIds", "requirementsPath", "schemaVersion",
                                             "sourceId",     "specPackagePath"};
constexpr std::string_view claimKeys[] = {"citedRequirementIds",  "claimId",    "claimKind",  "detectedMarkers",
                                          "dispositionRationale", "lineDigest", "lineNumber", "nonClaims"};

struct claim {
  std::vector<std::string> CitedRequirementIDs;
  std::string ClaimID;
  claimKind ClaimKind = claimKind::durableClaim;
  std::vector<std::string> DetectedMarkers;
  std::string DispositionRationale;
  std::string LineDigest;
  int64_t LineNumber = 0;
  std::vector<std::string> NonClaims;
};

struct boundary {
  std::string BoundaryID;
  std::vector<claim> Claims;  // sorted by claim id
  std::vector<std::string> ExtractionRefs;
  std::vector<std::string> NonClaims;
  std::string OverviewPath;
  std::vector<std::string> RequirementIDs;
  std::string RequirementsPath;
  std::string SourceID;
  std::string SpecPackagePath;
};

std::string admitRequirementID(const json::Value& raw, std::string_view context) {
  std::string id = admit::RuleID(raw, context);
  if (!id.starts_with("REQ-")) errors::Fail("%s must start with REQ-", {context});
  return id;
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Returns the text when it matches ^sha256:[a-f0-9]{64}$.
std::string digest(const json::Value& raw, std::string_view context) {
  bool ok = raw.IsString() && raw.AsString().size() == 71 && raw.AsString().starts_with("sha256:") &&
            std::all_of(raw.AsString().begin() + 7, raw.AsString().end(), isLowerHex);
  if (!ok) errors::Fail("%s must be sha256:<64 lowercase hex>", {context});
  return raw.AsString();
}

claimKind enumKind(const json::Value& raw, std::string_view context) {
  if (raw.IsString())
    for (const claimKindRow& row : claimKinds)
      if (row.text == raw.AsString()) return row.kind;
  std::string members;
  for (const claimKindRow& row : claimKinds) members += (members.empty() ? "" : ", ") + std::string(row.text);
  errors::Fail("%s must be one of: %s", {context, members});
}

std::vector<std::string> sortedList(const json::Value& raw, std::string_view context, bool allowEmpty,
                                    const char* notAList,
                                    std::string (*element)(const json::Value&, std::string_view)) {
  return admit::TextList(raw, context,
                         {.notList = notAList,
                          .item = element,
                          .allowEmpty = allowEmpty,
                          .order = admit::ListOrder::givenSortedUnique,
                          .duplicate = "%s must be sorted and unique"});
}

std::vector<std::string> sortedText(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedList(raw, context, allowEmpty, "%s must be a sorted unique string array", admit::NonEmptyText);
}

std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedList(raw, context, allowEmpty, "%s must be a sorted unique path array", admit::RepoPathText);
}

std::vector<std::string> sortedRequirementIDs(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedList(raw, context, allowEmpty, "%s must be a sorted unique requirement-id array", admitRequirementID);
}

const json::List& arrayOfRecords(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (!raw.IsList() || (raw.AsList().empty() && !allowEmpty)) errors::Fail("%s must be an array", {context});
  const json::List& list = raw.AsList();
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i].IsObject()) errors::Fail("%s[%d] must be an object", {context, static_cast<int64_t>(i)});
  return list;
}

claim admitClaim(const json::Object& in) {
  admit::KnownKeys(in, claimKeys, "spec overview claim record");
  claim c;
  c.ClaimID = admit::RuleID(admit::Member(in, "claimId"), "spec overview claim claimId");
  auto context = [&](std::string_view key) { return "spec overview claim " + c.ClaimID + " " + std::string(key); };
  c.LineNumber = admit::PositiveInteger(admit::Member(in, "lineNumber"), context("lineNumber"));
  c.LineDigest = digest(admit::Member(in, "lineDigest"), context("lineDigest"));
  c.ClaimKind = enumKind(admit::Member(in, "claimKind"), context("claimKind"));
  c.DetectedMarkers = sortedText(admit::Member(in, "detectedMarkers"), context("detectedMarkers"), false);
  c.CitedRequirementIDs =
      sortedRequirementIDs(admit::Member(in, "citedRequirementIds"), context("citedRequirementIds"), true);
  c.DispositionRationale =
      admit::NonEmptyText(admit::Member(in, "dispositionRationale"), context("dispositionRationale"));
  c.NonClaims = sortedText(admit::Member(in, "nonClaims"), context("nonClaims"), false);
  return c;
}

std::vector<claim> claimArray(const json::Value& raw) {
  std::vector<claim> claims;
  for (const json::Value& record : arrayOfRecords(raw, "spec overview claim records", true))
    claims.push_back(admitClaim(record.AsObject()));
  std::sort(claims.begin(), claims.end(), [](const claim& a, const claim& b) { return a.ClaimID < b.ClaimID; });
  for (size_t i = 1; i < claims.size(); ++i)
    if (claims[i - 1].ClaimID == claims[i].ClaimID)
      errors::Fail("%s must be sorted and unique", {"spec overview claim ids"});
  return claims;
}

boundary admitBoundary(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("spec overview claim boundary input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, boundaryKeys, "spec overview claim boundary input");
  admit::SchemaVersion(in, 1, "spec overview claim boundary");
  boundary b;
  b.Claims = claimArray(admit::Member(in, "claims"));
  b.BoundaryID = admit::RuleID(admit::Member(in, "boundaryId"), "spec overview claim boundaryId");
  b.SourceID = admit::RuleID(admit::Member(in, "sourceId"), "spec overview claim sourceId");
  b.SpecPackagePath = admit::RepoPathText(admit::Member(in, "specPackagePath"), "spec overview claim specPackagePath");
  b.OverviewPath = admit::RepoPathText(admit::Member(in, "overviewPath"), "spec overview claim overviewPath");
  b.RequirementsPath =
      admit::RepoPathText(admit::Member(in, "requirementsPath"), "spec overview claim requirementsPath");
  b.RequirementIDs =
      sortedRequirementIDs(admit::Member(in, "requirementIds"), "spec overview claim requirementIds", false);
  b.ExtractionRefs = sortedPaths(admit::Member(in, "extractionRefs"), "spec overview claim extractionRefs", false);
  b.NonClaims = sortedText(admit::Member(in, "nonClaims"), "spec overview claim nonClaims", false);
  return b;
}

std::vector<std::string> claimFailures(const std::set<std::string, std::less<>>& requirementIDs, const claim& c) {
  std::vector<std::string> failures;
  const bool durable = c.ClaimKind == claimKind::durableClaim;
  if (durable && c.CitedRequirementIDs.empty())
    failures.push_back(errors::Format("durable overview claim must cite at least one requirement id: %s", {c.ClaimID}));
  for (const std::string& id : c.CitedRequirementIDs)
    if (!requirementIDs.contains(id))
      failures.push_back(errors::Format("overview claim cites unknown requirement id %s: %s", {id, c.ClaimID}));
  if (!durable && !c.CitedRequirementIDs.empty())
    failures.push_back(
        errors::Format("non-durable overview claim must not carry requirement citations: %s", {c.ClaimID}));
  return failures;
}

std::vector<report::Diagnostic> failureDiagnostics(const std::vector<std::string>& failures) {
  std::vector<report::Diagnostic> out;
  for (size_t i = 0; i < failures.size(); ++i)
    out.push_back({errors::Format("failure.%03d", {static_cast<int64_t>(i + 1)}), json::Value(failures[i])});
  return out;
}

// Returns the citations rule's diagnostics: the failures of `failures` (all of
// them, sorted) that are not path failures, which are the citation failures in
// their sorted order, each referring to the text in `failures`. The record is
// kept and dropped whole, so the texts live as long as the references.
std::vector<report::Diagnostic> citationDiagnostics(const json::List& failures,
                                                    const std::vector<std::string>& pathFailures) {
  std::vector<report::Diagnostic> out;
  out.reserve(failures.size() - std::min(failures.size(), pathFailures.size()));
  for (const json::Value& f : failures) {
    const std::string& text = f.AsString();
    if (std::find(pathFailures.begin(), pathFailures.end(), text) != pathFailures.end()) continue;
    out.push_back({errors::Format("failure.%03d", {static_cast<int64_t>(out.size() + 1)}), json::Value::Shared(text)});
  }
  return out;
}

}  // namespace

std::pair<report::Record, int> Build(json::Value input) {
  boundary b = admitBoundary(input);
  // The boundary holds its own copies: the document is let go before the
  // report is built.
  input = json::Value();

  std::vector<std::string> pathFailures;
  if (b.OverviewPath != b.SpecPackagePath + "/overview.md")
    pathFailures.push_back("overviewPath must equal specPackagePath/overview.md");
  if (b.RequirementsPath != b.SpecPackagePath + "/requirements.v2.json")
    pathFailures.push_back("requirementsPath must equal specPackagePath/requirements.v2.json");
  std::sort(pathFailures.begin(), pathFailures.end());

  const std::set<std::string, std::less<>> requirementIDs(b.RequirementIDs.begin(), b.RequirementIDs.end());
  std::vector<std::string> citationFailures;
  int64_t durable = 0, cited = 0;
  for (const claim& c : b.Claims) {
    if (c.ClaimKind == claimKind::durableClaim) {
      ++durable;
      if (!c.CitedRequirementIDs.empty()) ++cited;
    }
    for (std::string& f : claimFailures(requirementIDs, c)) citationFailures.push_back(std::move(f));
  }
  std::sort(citationFailures.begin(), citationFailures.end());

  // The failures are the path failures and the citation failures, sorted: the
  // citation failures move in, and the citations rule refers to their texts.
  std::vector<std::string> failures = pathFailures;
  failures.reserve(pathFailures.size() + citationFailures.size());
  for (std::string& f : citationFailures) failures.push_back(std::move(f));
  citationFailures = std::vector<std::string>();
  std::sort(failures.begin(), failures.end());
  const bool failed = !failures.empty();
  const int64_t failureCount = static_cast<int64_t>(failures.size());
  json::List failureTexts;
  failureTexts.reserve(failures.size());
  for (std::string& f : failures) failureTexts.emplace_back(std::move(f));
  failures = std::vector<std::string>();

  const int64_t claims = static_cast<int64_t>(b.Claims.size());
  report::Record r;
  r.SchemaVersion = outputSchemaVersion;
  r.ReportKind = ReportKind;
  r.ReportID = b.BoundaryID;
  r.State = report::PassedOrFailed(!failed);
  r.Summary["citedDurableClaimCount"] = json::Value(cited);
  r.Summary["claimCount"] = json::Value(claims);
  r.Summary["durableClaimCount"] = json::Value(durable);
  r.Summary["extractionRefCount"] = json::Value(static_cast<int64_t>(b.ExtractionRefs.size()));
  r.Summary["failureCount"] = json::Value(failureCount);
  r.Summary["nonNormativeClaimCount"] = json::Value(claims - durable);
  r.Summary["requirementIdCount"] = json::Value(static_cast<int64_t>(b.RequirementIDs.size()));
  r.Summary["uncitedDurableClaimCount"] = json::Value(durable - cited);
  r.Diagnostics.push_back({"failures", json::Value(std::move(failureTexts))});
  json::Object overview;
  overview["overviewPath"] = json::Value(b.OverviewPath);
  overview["requirementsPath"] = json::Value(b.RequirementsPath);
  overview["specPackagePath"] = json::Value(b.SpecPackagePath);
  r.Diagnostics.push_back({"overview", json::Value(std::move(overview))});
  std::vector<report::Diagnostic> citations = citationDiagnostics(r.Diagnostics[0].Value.AsList(), pathFailures);
  const bool citationsFailed = !citations.empty();
  r.RuleResults.reserve(2);
  r.RuleResults.push_back(
      {kBoundaryRule, pathFailures.empty() ? "passed" : "failed", kBoundaryMessage, failureDiagnostics(pathFailures)});
  r.RuleResults.push_back(
      {kCitationsRule, citationsFailed ? "failed" : "passed", kCitationsMessage, std::move(citations)});
  // The caller's non-claims were admitted sorted; they join the boundary's in
  // one pass and are let go.
  const std::vector<std::string_view> own(std::begin(boundaryNonClaims), std::end(boundaryNonClaims));
  r.NonClaims = report::SortedNonClaims(own, b.NonClaims);
  b.NonClaims = std::vector<std::string>();
  return {std::move(r), failed ? 1 : 0};
}

}  // namespace corvane::specoverviewclaims
