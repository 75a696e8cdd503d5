// The secret scan of a caller-supplied file inventory, and the file record that
// the text policy admits in the same form.
//
// Each file of the inventory is given by its repository-relative path, its state
// ("present" or "missing") and, when present, its bytes in standard base64. `Build`
// scans every present file line by line with the shared secret-like value test,
// sets aside the findings the caller suppressed (path, line and class must all
// agree) and returns the "tessal.secret-scan" report. Findings name the path, the
// line and the class only: no content or matched text ever reaches the report.
// `Write` gives the same report's bytes as they are made, holding each finding
// as a line number rather than as a value.
//
//   auto [record, exitCode] = secretscan::Build(input);   // throws the first admission error
//   int code = secretscan::Write(std::move(input), "pretty", sink);  // the same bytes, streamed
//   std::vector<secretscan::FileRecord> files = secretscan::AdmitFiles(raw, "text policy");
//   std::string bytes;
//   if (!secretscan::DecodeStandardBase64(text, bytes)) ...
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::secretscan {

inline constexpr std::string_view ReportKind = "tessal.secret-scan";

// One file of an inventory. A missing file never carries content; a present one
// may lack it only in an inventory whose command reports that itself.
struct FileRecord {
  std::string Path;
  std::string State;  // "present" or "missing"
  std::optional<std::string> ContentBase64;
};

// Returns the file records of `raw` in input order. Every message begins with
// `prefix` ("secret scan", "text policy"): "<prefix> files must be an array",
// "<prefix> files[%d] must be an object", ...; the paths must be canonical,
// sorted bytewise and unique ("<prefix> file paths must be sorted and unique").
std::vector<FileRecord> AdmitFiles(const json::Value& raw, std::string_view prefix);

// Decodes standard base64 with "=" padding required; carriage returns and line
// feeds in the text are skipped and unused trailing bits are not examined.
// Returns false (leaving `out` unspecified) for any other text.
bool DecodeStandardBase64(std::string_view text, std::string& out);

// Returns the report and its exit code (0 when "passed", 1 when "failed");
// throws the first admission error or content error.
std::pair<report::Record, int> Build(const json::Value& input);

// Writes the canonical bytes of Build's record in `layout` ("pretty" or
// "compact") to `write` in pieces, and returns Build's exit code. The input is
// released once admitted. Throws Build's errors, or "unsupported JSON layout:
// %s", before the first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

}  // namespace corvane::secretscan
