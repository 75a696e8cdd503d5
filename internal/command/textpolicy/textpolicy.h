// The text policy check of a caller-supplied file inventory.
//
// The caller states the policy in the same document: valid UTF-8 always, and
// optionally a final newline, printable ASCII only (with or without tabs) and no
// trailing whitespace; files whose lower-cased suffix the policy lists as binary
// are skipped. Everything about a file's content (missing content, bad base64,
// bad UTF-8, a policy breach) is a failure text in the "tessal.text-policy"
// report, never an error; only an inadmissible document throws.
//
//   textpolicy::Result r = textpolicy::Evaluate(input);   // throws the first admission error
//   auto [record, exitCode] = textpolicy::Build(input);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::textpolicy {

inline constexpr std::string_view ReportKind = "tessal.text-policy";

struct Policy {
  bool AllowTab = false;
  bool AsciiOnly = false;
  std::vector<std::string> BinarySuffixes;  // lower-case, each beginning with ".", sorted, unique
  bool RejectTrailingWhitespace = false;
  bool RequireFinalNewline = false;
};

struct Result {
  int64_t BinarySkippedCount = 0;
  int64_t CheckedCount = 0;
  int ExitCode = 0;
  std::vector<std::string> Failures;  // sorted bytewise
  int64_t MissingSkippedCount = 0;
  report::Record Report;
};

// Returns the evaluation of an admitted document; throws the first admission
// error. The document is taken, and released once admitted.
Result Evaluate(json::Value input);

// Returns Evaluate's report and exit code (0 when "passed", 1 when "failed").
std::pair<report::Record, int> Build(json::Value input);

// Returns true when the last segment of `path` has a suffix (from its last "."
// on) whose ASCII lower-case form is one of `suffixes`.
bool IsBinaryCandidate(std::string_view path, const std::vector<std::string>& suffixes);

// Appends the failures of one file's decoded bytes under `policy`; returns true
// when the bytes are valid UTF-8 (the file then counts as checked).
bool VerifyFile(const Policy& policy, std::string_view path, std::string_view bytes,
                std::vector<std::string>& failures);

}  // namespace corvane::textpolicy
