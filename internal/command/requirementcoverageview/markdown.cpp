// The Markdown document of a coverage view record. Every record text passes
// through the Markdown kit, so no value can change the document's structure.
#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/markdownfmt/markdownfmt.h"

namespace corvane::requirementcoverageview {
namespace {

namespace md = ::corvane::markdownfmt;

// Find gives a null result for an absent key, which is passed straight on, so how a missing field
// prints is decided by stringValue and not here.
std::string mdText(const json::Value& row, std::string_view key) { return md::Text(stringValue(row.Find(key))); }
// Serves ids and paths, which are shown as code rather than as prose; the span is built by the
// kit, never by adding backticks here.
std::string mdCode(const json::Value& row, std::string_view key) { return md::CodeSpan(stringValue(row.Find(key))); }
// An empty list goes through CodeListOrNone too, so a bullet built with this helper needs no
// separate branch for having no entries.
std::string mdCodeList(const json::Value& row, std::string_view key) {
  return md::CodeListOrNone(stringArray(row.Find(key)));
}

}  // namespace

// Collects the document as single lines through add and joins them at the end. Passing maxBytes
// ends the call with an error, so a caller never gets a shortened document. The printed counts are
// read from the record's count fields and are not recomputed from the rows below them.
std::string markdown(const json::Value& record, int64_t maxBytes) {
  std::vector<std::string> lines;
  // Each line and the line feed after it: the document's bytes once written.
  // A row repeats lists it shares with others (a group's premises in each of
  // its members), so the document is refused as soon as it passes the bound
  // rather than made whole first.
  int64_t bytes = 0;
  // Every line has to enter through this lambda, because a direct push to lines would escape the
  // byte count. With maxBytes 10, a line of 8 bytes brings the count to 9, an empty line after it
  // to exactly 10, which still passes, and any further line fails.
  auto add = [&](std::string line) {
    bytes += static_cast<int64_t>(line.size()) + 1;
    if (bytes > maxBytes) errors::Fail(outputTooLargeMessage);
    lines.push_back(std::move(line));
  };
  auto count = [&](std::string_view label, std::string_view key) {
    add(std::string(label) + std::to_string(intValue(record.Find(key))));
  };
  add("# Requirement Coverage View: " + mdText(record, "viewInputId"));
  add("");
  add("Authority: " + mdText(record, "authority"));
  add("State: " + mdText(record, "state"));
  add("Completeness: " + mdText(record, "completenessDeclaration"));
  count("Requirements: ", "requirementCoverageCount");
  count("Owner invariants: ", "ownerInvariantCoverageCount");
  count("Commands: ", "commandCoverageCount");
  count("Failures: ", "failureCount");
  count("Warnings: ", "warningCount");
  add("");
  add("## Requirements");
  add("");
  for (const auto& row : anyArray(record.Find("requirementCoverage"))) {
    add("### " + mdText(row, "requirementId"));
    add("");
    add(mdText(row, "invariant"));
    add("");
    // Premises get one bullet each, so a row with no premises prints nothing here, unlike the code
    // lists below, whose bullets are always written.
    for (const auto& premise : stringArray(row.Find("sharedPremises"))) add("- Shared premise: " + md::Text(premise));
    add("- Owner: " + mdText(row, "ownerId"));
    add("- Coverage: " + mdText(row, "coverageState"));
    add("- Evidence class: " + mdText(row, "evidenceClass"));
    // By the key lists in output.cpp, proofState and witnessRefs belong to structured rows. For a
    // compact row the lookup finds no member, yet the bullet is still added.
    add("- Proof state: " + mdText(row, "proofState"));
    add("- Tests: " + mdCodeList(row, "testIds"));
    add("- Commands: " + mdCodeList(row, "commandIds"));
    add("- Witnesses: " + mdCodeList(row, "witnessRefs"));
    add("- Witness selectors: " + mdCodeList(row, "witnessSelectors"));
    add("- Source-local non-claim refs: " + mdCodeList(row, "nonClaimRefs"));
    add("- External non-claim refs: " + mdCodeList(row, "externalNonClaimRefs"));
    // This blank line ends the bullet list. Without it Markdown would read the label that follows
    // as a continuation of the last bullet.
    add("");
    add("Non-claims:");
    add("");
    for (const auto& nc : stringArray(row.Find("nonClaims"))) add("- " + md::Text(nc));
    add("");
  }
  // Section headings are written even when their row lists are empty, so the outline of the
  // document does not depend on the data.
  add("## Owner Invariants");
  add("");
  for (const auto& row : anyArray(record.Find("ownerInvariantCoverage"))) {
    add("### " + mdText(row, "ownerInvariantId"));
    add("");
    add(mdText(row, "summary"));
    add("");
    add("- Owner: " + mdText(row, "ownerId"));
    add("- Coverage: " + mdText(row, "coverageState"));
    add("- Evidence class: " + mdText(row, "evidenceClass"));
    add("- Tests: " + mdCodeList(row, "testIds"));
    add("- Source: " + mdCode(row, "sourcePath"));
    add("");
  }
  add("## Command Coverage");
  add("");
  for (const auto& row : anyArray(record.Find("commandCoverage")))
    add("- " + mdCode(row, "commandId") + ": " + mdText(row, "coverageState") +
        "; tests: " + mdCodeList(row, "testIds"));
  add("");
  add("## Dead Zones");
  add("");
  for (const auto& row : anyArray(record.Find("deadZones")))
    add("- " + mdText(row, "deadZoneKind") + ": " + mdCode(row, "path") + " owned by " + mdText(row, "ownerId"));
  // Opens with a blank line because the bullet lists before it end without one. Sections written
  // through this lambda therefore must not be preceded by an extra add of an empty line.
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
    add("- " + mdCode(row, "nonClaimId") + ": " + mdText(row, "statement"));
  textSection("## View Non-Claims", "nonClaims");
  // The last entry is empty so that the joined text ends with a line feed: the lines "a" and ""
  // become "a" followed by one feed.
  add("");
  std::string out;
  // The count includes a feed for the last line that the join leaves out, so the reserved size is
  // one byte more than the text needs and the string does not grow while it is filled.
  out.reserve(static_cast<size_t>(bytes));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace corvane::requirementcoverageview
