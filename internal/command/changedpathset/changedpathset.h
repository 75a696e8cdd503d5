// The changed-path set: caller-supplied change sources turned into one sorted,
// deduplicated set of repository-relative paths with a stable set hash.
//
// The input document (schema version 1) names its report id, its sources (each
// a source id and raw path texts), preexisting failures and non-claims. `Build`
// admits the document, admits every path, reports invalid paths (which fail the
// set closed) and duplicates (warnings, merged), and hashes the sorted set.
// Nothing reads the file system or runs a version-control tool.
//
//   changedpathset::Result r = changedpathset::Build(doc);   // throws on bad input
//   json::Value out = r.JSONValue();                         // exit with r.ExitCode
//   r.Write("pretty", sink);                                 // the same bytes, streamed
//   json::Value env = changedpathset::AgentEnvelope(r);      // --agent-envelope
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/packedtext/packedtext.h"
#include "internal/kernel/report/report.h"

namespace corvane::changedpathset {

// One named group of raw changed paths, in the caller's order.
struct SourceInput {
  std::vector<std::string> Paths;
  std::string SourceID;
};

// The changed paths are held packed (packedtext::TextList): a list of short
// paths costs their bytes and four more each.
using TextList = packedtext::TextList;

// One reported path: its diagnostic-safe form, the reason and its source.
struct Diagnostic {
  std::string Path;
  std::string Reason;
  std::string SourceID;
};

// One reported path as a result holds it: its shown text, its reason and its
// source by number (see Result::Expand). Twelve bytes, where three texts were
// 96 and more: an input that lists every path twice has a diagnostic for each.
struct DiagnosticRef {
  uint32_t Path;    // with kShownPath set, ShownPaths[Path - kShownPath]; else ChangedPaths[Path]
  uint32_t Reason;  // Reasons[Reason]
  uint32_t Source;  // SourceSummaries[Source]
};
inline constexpr uint32_t kShownPath = uint32_t{1} << 31;

struct SourceSummary {
  int64_t AdmittedPathCount = 0;
  int64_t DuplicateAdmittedPathCount = 0;
  int64_t DuplicateInputPathCount = 0;
  int64_t InputPathCount = 0;
  int64_t InvalidPathCount = 0;
  std::string SourceID;
};

struct Result {
  TextList ChangedPaths;                       // unique, ascending by bytes
  std::string ChangedPathSetHash;              // "sha256:" and 64 hexadecimal digits
  std::vector<DiagnosticRef> DuplicatePaths;   // ascending by source, path, then reason
  int ExitCode = 0;                            // 1 exactly when Failures is non-empty
  std::vector<std::string> Failures;           // ascending by bytes
  std::vector<DiagnosticRef> InvalidPaths;     // ascending by source, path, then reason
  report::Record Report;                       // without its diagnostics: the writers add them from the fields here
  std::vector<SourceSummary> SourceSummaries;  // ascending by source id
  // The texts the diagnostics name but the changed paths do not hold: the shown
  // forms of refused texts, and of admitted ones a diagnostic shows otherwise.
  std::vector<std::string> ShownPaths;
  std::vector<std::string> Reasons;  // each reason once

  // Returns the texts of a diagnostic.
  std::string_view PathOf(const DiagnosticRef& d) const;
  std::string_view ReasonOf(const DiagnosticRef& d) const { return Reasons[d.Reason]; }
  std::string_view SourceOf(const DiagnosticRef& d) const { return SourceSummaries[d.Source].SourceID; }
  // Returns the diagnostics with their texts, in order.
  std::vector<Diagnostic> Expand(const std::vector<DiagnosticRef>& list) const;

  // Returns the written result: the report record's object, its diagnostics
  // (changedPathSetHash, duplicatePaths, invalidPaths, sourceSummaries) filled
  // in, with the six keys changedPathSetHash, changedPaths, duplicatePaths,
  // failures, invalidPaths and sourceSummaries added.
  json::Value JSONValue() const;
  // Writes the canonical bytes of JSONValue() in `layout` ("pretty" or
  // "compact"), final line feed included, to `write` in pieces as they are
  // made, without building the value. Throws "unsupported JSON layout: %s" or
  // as the writer does, possibly after some pieces: for a sink that holds the
  // pieces until the last.
  void Write(std::string_view layout, const std::function<void(std::string_view)>& write) const;
};

// Returns the changed-path set of `input`, whatever its state. Throws the first
// admission error of the document; no partial result is made then.
Result Build(const json::Value& input);
// The same for an input the build may take apart: it is dropped once its path
// texts are sorted, before the diagnostics and changed paths are made.
Result Build(json::Value&& input);

// Returns the bounded agent guidance envelope of a built set: references into the
// written report by JSON pointer, next steps and omission counts. Never fails.
json::Value AgentEnvelope(const Result& result);

}  // namespace corvane::changedpathset
