// Classification honesty of a readiness backlog close-out.
//
// The caller hands in backlog Markdown text whose tables list work rows
// (status, row id, owner scope, completion condition), the classification it
// declares for selected rows, the close-out (frontier) row policy and phrase
// rules that describe overclaims. `Build` checks that the declared
// classifications agree with the backlog, that every readiness-section row is
// classified or out of scope, that the close-out row carries its required
// wording, and that no backlog sentence states an overclaim, in the
// "tessal.readiness-closeout" report. Nothing is run or read from disk.
//
//   auto [record, exitCode] = readinesscloseout::Build(input);  // throws
//   int code = readinesscloseout::Write(std::move(input), "pretty", sink);  // the same bytes, streamed
//   std::string text = readinesscloseout::DecodeCharacterReferences("a &amp;lt; b");  // "a &lt; b"
//
// An inadmissible input throws one `errors::Error` whose message starts with the
// field's context ("readiness closeout frontier.openStatus must be stable status text").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::readinesscloseout {

inline constexpr std::string_view ReportKind = "tessal.readiness-closeout";

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error.
// The document is taken by value and released once admitted. The rules before
// the last refer to the last rule's environment preconditions: write or
// convert the record by moving it, or keep it while a copy of it is used.
std::pair<report::Record, int> Build(json::Value input);

// Writes the canonical bytes of Build's record in `layout` ("pretty" or
// "compact"), final line feed included, to `write` as they are made, and
// returns its exit code. Each rule's environment preconditions are written
// from the one admitted list. Throws as Build does, before the first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns `text` with each character reference ("&name;", "&#NN;", "&#xHH;")
// decoded once as HTML5 decodes references in text; unknown names, and names
// without the closing ";", stay as written.
std::string DecodeCharacterReferences(std::string_view text);

// Returns the phrase form of `text`: its lower-case words of a-z and 0-9, each
// surrounded by one blank (" ready for review "), or "" when it has none.
std::string NormalizeForPhraseScan(std::string_view text);

// Returns the phrase segments of backlog text, in order: pieces between table
// bars and newlines, references decoded once, cut at "." and ";", in phrase form.
std::vector<std::string> NormalizedSegments(std::string_view text);

// One table line of the backlog recognised as a row.
struct BacklogRow {
  std::string CompletionCondition;
  int64_t LineNumber = 0;  // from 1, in the trimmed backlog text
  std::string OwnerScope;
  std::string RowID;
  std::string Section;  // the nearest "### " heading above, or ""
  std::string Status;
};

struct ParsedRows {
  std::vector<std::string> DuplicateFailures;  // sorted
  std::vector<BacklogRow> Rows;                // one per row id, sorted by row id
};

// Returns the backlog rows of Markdown text: table lines "| status | row id |
// owner | condition |" whose status and row id have the stable forms.
ParsedRows ParseRows(std::string_view text);

}  // namespace corvane::readinesscloseout
