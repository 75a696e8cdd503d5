// The Markdown document of a coverage view record. Every record text passes
// through the Markdown kit, so no value can change the document's structure.
#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/markdownfmt/markdownfmt.h"

namespace corvane::requirementcoverageview {
namespace {

namespace md = ::corvane::markdownfmt;

std::string T(const json::Value& row, std::string_view key) { return md::Text(stringValue(row.Find(key))); }
std::string C(const json::Value& row, std::string_view key) { return md::CodeSpan(stringValue(row.Find(key))); }
std::string L(const json::Value& row, std::string_view key) { return md::CodeListOrNone(stringArray(row.Find(key))); }

}  // namespace

std::string markdown(const json::Value& record) {
  std::vector<std::string> lines;
  auto add = [&](std::string line) { lines.push_back(std::move(line)); };
  auto count = [&](std::string_view label, std::string_view key) {
    add(std::string(label) + std::to_string(intValue(record.Find(key))));
  };
  add("# Requirement Coverage View: " + T(record, "viewInputId"));
  add("");
  add("Authority: " + T(record, "authority"));
  add("State: " + T(record, "state"));
  add("Completeness: " + T(record, "completenessDeclaration"));
  count("Requirements: ", "requirementCoverageCount");
  count("Owner invariants: ", "ownerInvariantCoverageCount");
  count("Commands: ", "commandCoverageCount");
  count("Failures: ", "failureCount");
  count("Warnings: ", "warningCount");
  add("");
  add("## Requirements");
  add("");
  for (const auto& row : anyArray(record.Find("requirementCoverage"))) {
    add("### " + T(row, "requirementId"));
    add("");
    add(T(row, "invariant"));
    add("");
    for (const auto& premise : stringArray(row.Find("sharedPremises"))) add("- Shared premise: " + md::Text(premise));
    add("- Owner: " + T(row, "ownerId"));
    add("- Coverage: " + T(row, "coverageState"));
    add("- Evidence class: " + T(row, "evidenceClass"));
    add("- Proof state: " + T(row, "proofState"));
    add("- Tests: " + L(row, "testIds"));
    add("- Commands: " + L(row, "commandIds"));
    add("- Witnesses: " + L(row, "witnessRefs"));
    add("- Witness selectors: " + L(row, "witnessSelectors"));
    add("- Source-local non-claim refs: " + L(row, "nonClaimRefs"));
    add("- External non-claim refs: " + L(row, "externalNonClaimRefs"));
    add("");
    add("Non-claims:");
    add("");
    for (const auto& nc : stringArray(row.Find("nonClaims"))) add("- " + md::Text(nc));
    add("");
  }
  add("## Owner Invariants");
  add("");
  for (const auto& row : anyArray(record.Find("ownerInvariantCoverage"))) {
    add("### " + T(row, "ownerInvariantId"));
    add("");
    add(T(row, "summary"));
    add("");
    add("- Owner: " + T(row, "ownerId"));
    add("- Coverage: " + T(row, "coverageState"));
    add("- Evidence class: " + T(row, "evidenceClass"));
    add("- Tests: " + L(row, "testIds"));
    add("- Source: " + C(row, "sourcePath"));
    add("");
  }
  add("## Command Coverage");
  add("");
  for (const auto& row : anyArray(record.Find("commandCoverage")))
    add("- " + C(row, "commandId") + ": " + T(row, "coverageState") + "; tests: " + L(row, "testIds"));
  add("");
  add("## Dead Zones");
  add("");
  for (const auto& row : anyArray(record.Find("deadZones")))
    add("- " + T(row, "deadZoneKind") + ": " + C(row, "path") + " owned by " + T(row, "ownerId"));
  auto textSection = [&](std::string_view heading, std::string_view key) {
    add("");
    add(std::string(heading));
    add("");
    for (const auto& t : stringArray(record.Find(key))) add("- " + md::Text(t));
  };
  textSection("## Failures", "failures");
  textSection("## Warnings", "warnings");
  add("");
  add("## Source-Local Non-Claim Definitions");
  add("");
  for (const auto& row : anyArray(record.Find("nonClaimDefinitions")))
    add("- " + C(row, "nonClaimId") + ": " + T(row, "statement"));
  textSection("## View Non-Claims", "nonClaims");
  add("");
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace corvane::requirementcoverageview
