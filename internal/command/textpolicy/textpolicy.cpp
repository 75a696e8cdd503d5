// Admission of the text policy document, the per-file checks and the report.
#include "internal/command/textpolicy/textpolicy.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/secretscan/secretscan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::textpolicy {
namespace {

// Top-level keys handed to admit::KnownKeys before Evaluate reads any member, so a member that
// Evaluate starts to read belongs in this list too. The same holds for kPolicyKeys and
// admitPolicy.
constexpr std::string_view kInputKeys[] = {"files", "nonClaims", "policy", "reportId", "schemaVersion"};
constexpr std::string_view kPolicyKeys[] = {"allowTab", "asciiOnly", "binarySuffixes", "rejectTrailingWhitespace",
                                            "requireFinalNewline"};
// Two sentences, not three: the last two literals have no comma between them and join into one.
// With a single caller sentence the report therefore carries three.
constexpr std::string_view kFixedNonClaims[] = {
    "Text policy checks caller-provided file inventory only.",
    "Text policy does not discover git state, read repository files, own repository-specific documentation "
    "topology, decide proof freshness, approve merge, release, or rollout."};

// Suffixes and file names are lower-cased in ASCII only: a policy suffix is
// bytes to compare, not language text.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes outside A to Z pass unchanged, including those of multi-byte UTF-8 characters, so the
    // result has the same length as the input.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The order of the checks decides which message a caller with several mistakes sees, since the
// first failure throws. A missing flag is refused, not defaulted to the false in Policy: without
// requireFinalNewline the error is "text policy requireFinalNewline must be boolean".
Policy admitPolicy(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("text policy policy must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object, kPolicyKeys, "text policy policy");
  Policy p;
  p.AllowTab = admit::Bool(admit::Member(object, "allowTab"), "text policy allowTab");
  p.AsciiOnly = admit::Bool(admit::Member(object, "asciiOnly"), "text policy asciiOnly");
  p.RejectTrailingWhitespace =
      admit::Bool(admit::Member(object, "rejectTrailingWhitespace"), "text policy rejectTrailingWhitespace");
  p.RequireFinalNewline = admit::Bool(admit::Member(object, "requireFinalNewline"), "text policy requireFinalNewline");
  // The caller's order is required to be sorted and unique already; [".b",".a"] is refused.
  // IsBinaryCandidate depends on that order for its binary search.
  p.BinarySuffixes =
      admit::PreserveSortedTextArray(admit::Member(object, "binarySuffixes"), "text policy binarySuffixes", true);
  for (const std::string& s : p.BinarySuffixes) {
    // The empty test has to come first because s[0] is read next. Suffixes with an upper-case
    // letter are refused because they are compared with a lower-cased one and could not match; one
    // with a slash could not match either, as the path is cut at its last slash.
    if (s.empty() || s[0] != '.' || s != asciiLower(s) || s.find('/') != std::string::npos ||
        s.find('\\') != std::string::npos) {
      errors::Fail("text policy binarySuffixes must be lowercase file suffixes");
    }
  }
  return p;
}

}  // namespace

// The suffixes must be in ascending byte order, or the binary search can miss an entry. For
// "docs/Logo.PNG" the segment is "Logo.PNG", the suffix ".PNG", and the value looked up ".png".
bool IsBinaryCandidate(std::string_view path, const std::vector<std::string>& suffixes) {
  const size_t slash = path.rfind('/');
  // Cutting at the slash before looking for the dot keeps directory names out: "a.b/README" has no
  // suffix. A name such as ".gitignore" is a suffix as a whole.
  std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string suffix = asciiLower(segment.substr(dot));
  return std::binary_search(suffixes.begin(), suffixes.end(), suffix);
}

// Failures are appended and existing entries stay, so one vector can collect a whole inventory. A
// file adds at most two: a missing final newline, plus either one character or one whitespace
// failure.
bool VerifyFile(const Policy& policy, std::string_view path, std::string_view bytes,
                std::vector<std::string>& failures) {
  const std::string p(path);
  // Has to run first, as the scalar loop below steps through the bytes on the assumption that they
  // are well formed.
  if (!unicodepolicy::ValidScalarString(bytes)) {
    failures.push_back(p + ": not valid UTF-8");
    return false;
  }
  // An empty file passes, and the emptiness test also guards back(). There is no return here, so
  // the other checks still run on the same file.
  if (policy.RequireFinalNewline && !bytes.empty() && bytes.back() != '\n') {
    failures.push_back(p + ": missing final newline");
  }
  if (policy.AsciiOnly) {
    int64_t line = 1;
    int64_t column = 1;
    for (size_t i = 0; i < bytes.size();) {
      const unicodepolicy::Scalar scalar = unicodepolicy::NextScalar(bytes, i);  // valid: checked above
      const int32_t cp = scalar.value;
      i += scalar.size;
      if (cp == '\n') {
        ++line;
        column = 1;
        continue;
      }
      // Besides characters above 0x7E this turns away control characters: "abcde\r\n" fails at 1:6
      // with U+000D. An allowed tab advances the column by one, like any other character.
      if ((cp == '\t' && policy.AllowTab) || (cp >= 0x20 && cp <= 0x7E)) {
        ++column;
        continue;
      }
      // Only the first offending character is reported, and the file's line
      // checks end with it.
      char hex[16];
      // Pads to four digits but does not cut longer values: 0xD gives 000D and 0x1F600 gives
      // 1F600.
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
      failures.push_back(errors::Format("%s:%d:%d: non-ASCII U+", {p, line, column}) + hex);
      return true;
    }
  }
  if (policy.RejectTrailingWhitespace) {
    int64_t line = 1;
    size_t start = 0;
    while (true) {
      const size_t end = bytes.find('\n', start);
      const size_t stop = end == std::string_view::npos ? bytes.size() : end;
      if (stop > start && (bytes[stop - 1] == ' ' || bytes[stop - 1] == '\t')) {
        failures.push_back(errors::Format("%s:%d: trailing whitespace", {p, line}));
        break;
      }
      // A last line without a newline has been checked by now. After a final newline, start equals
      // the size and the extra empty line adds nothing.
      if (end == std::string_view::npos) break;
      start = end + 1;
      ++line;
    }
  }
  return true;
}

Result Evaluate(json::Value raw) {
  if (!raw.IsObject()) errors::Fail("text policy input must be an object");
  // Use this only until raw is emptied below; whatever the report needs must be copied out before
  // then.
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object, kInputKeys, "text policy input");
  admit::SchemaVersion(object, 1, "text policy input");
  const std::string reportID = admit::RuleID(admit::Member(object, "reportId"), "text policy reportId");
  Policy policy = admitPolicy(admit::Member(object, "policy"));
  const std::vector<secretscan::FileRecord> files =
      secretscan::AdmitFiles(admit::Member(object, "files"), "text policy");
  const std::vector<std::string> callerNonClaims =
      admit::NormalizeSortedTextArray(admit::Member(object, "nonClaims"), "text policy nonClaims", true);
  // Admitted: the document goes before the report is built, which reads only
  // the copies above.
  raw = json::Value();

  Result result;
  std::string bytes;
  for (const secretscan::FileRecord& file : files) {
    // The order of the branches matters. The suffix is tested first, so a missing "c.PNG" counts
    // as a binary skip and not as a missing one, and ContentBase64 is tested before it is
    // dereferenced.
    if (IsBinaryCandidate(file.Path, policy.BinarySuffixes)) {
      ++result.BinarySkippedCount;
    } else if (file.State == "missing") {
      ++result.MissingSkippedCount;
    } else if (!file.ContentBase64) {
      result.Failures.push_back(file.Path + ": present text file is missing contentBase64");
    } else if (!secretscan::DecodeStandardBase64(*file.ContentBase64, bytes)) {
      result.Failures.push_back(file.Path + ": contentBase64 is not valid base64");
    } else if (VerifyFile(policy, file.Path, bytes, result.Failures)) {
      // Counts files with valid UTF-8, even when they broke the policy, so a file can be both
      // counted here and listed in Failures.
      ++result.CheckedCount;
    }
  }
  // Makes the report independent of the order of the files. The exit code, the state and the rule
  // result all follow from whether this list is empty.
  std::sort(result.Failures.begin(), result.Failures.end());
  const bool failed = !result.Failures.empty();
  result.ExitCode = failed ? 1 : 0;

  report::Record& r = result.Report;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(ReportKind);
  r.ReportID = reportID;
  r.State = report::PassedOrFailed(!failed);
  const auto failureCount = static_cast<int64_t>(result.Failures.size());
  // Built member by member: an initializer list would copy the suffixes once
  // for each object it is nested in.
  json::Object admitted;
  admitted["allowTab"] = policy.AllowTab;
  admitted["asciiOnly"] = policy.AsciiOnly;
  // Empties the policy's suffix list, which is possible only because the loop over the files has
  // finished with it.
  admitted["binarySuffixes"] = admit::StringSliceToAny(std::move(policy.BinarySuffixes));
  admitted["rejectTrailingWhitespace"] = policy.RejectTrailingWhitespace;
  admitted["requireFinalNewline"] = policy.RequireFinalNewline;
  r.Summary["admittedPolicy"] = json::Value(std::move(admitted));
  r.Summary["binarySkippedFileCount"] = result.BinarySkippedCount;
  r.Summary["checkedTextFileCount"] = result.CheckedCount;
  r.Summary["failureCount"] = failureCount;
  r.Summary["inputFileCount"] = static_cast<int64_t>(files.size());
  r.Summary["missingSkippedFileCount"] = result.MissingSkippedCount;
  // Copied, not moved, because the caller of Evaluate also receives result.Failures.
  r.Diagnostics.push_back({"failures", json::Value(admit::StringSliceToAny(result.Failures))});
  r.RuleResults.push_back({"tessal.text-policy.admitted-policy",
                           std::string(report::StateText(r.State)),
                           failed ? "Caller-provided text files violate the admitted text policy."
                                  : "Caller-provided text files satisfy the admitted text policy.",
                           {{"failureCount", failureCount}}});
  // Sorted together; a caller sentence equal to a fixed one is listed twice.
  r.NonClaims = report::SortedNonClaims(kFixedNonClaims, callerNonClaims);
  return result;
}

std::pair<report::Record, int> Build(json::Value input) {
  Result r = Evaluate(std::move(input));
  return {std::move(r.Report), r.ExitCode};
}

}  // namespace corvane::textpolicy
