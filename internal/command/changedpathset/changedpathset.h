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
//   json::Value env = changedpathset::AgentEnvelope(r);      // --agent-envelope
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::changedpathset {

// One named group of raw changed paths, in the caller's order.
struct SourceInput {
  std::vector<std::string> Paths;
  std::string SourceID;
};

// One reported path: its diagnostic-safe form, the reason and its source.
struct Diagnostic {
  std::string Path;
  std::string Reason;
  std::string SourceID;
};

struct SourceSummary {
  int64_t AdmittedPathCount = 0;
  int64_t DuplicateAdmittedPathCount = 0;
  int64_t DuplicateInputPathCount = 0;
  int64_t InputPathCount = 0;
  int64_t InvalidPathCount = 0;
  std::string SourceID;
};

struct Result {
  std::vector<std::string> ChangedPaths;  // unique, ascending by bytes
  std::string ChangedPathSetHash;         // "sha256:" and 64 hexadecimal digits
  std::vector<Diagnostic> DuplicatePaths;
  int ExitCode = 0;                   // 1 exactly when Failures is non-empty
  std::vector<std::string> Failures;  // ascending by bytes
  std::vector<Diagnostic> InvalidPaths;
  report::Record Report;                       // without its diagnostics: JSONValue adds them from the fields here
  std::vector<SourceSummary> SourceSummaries;  // ascending by source id

  // Returns the written result: the report record's object, its diagnostics
  // (changedPathSetHash, duplicatePaths, invalidPaths, sourceSummaries) filled
  // in, with the six keys changedPathSetHash, changedPaths, duplicatePaths,
  // failures, invalidPaths and sourceSummaries added.
  json::Value JSONValue() const&;
  // Returns the same, moving the result's texts and lists into it but for the
  // changed paths, which the value refers to: it is valid while the result is.
  json::Value JSONValue() &&;
};

// Returns the changed-path set of `input`, whatever its state. Throws the first
// admission error of the document; no partial result is made then.
Result Build(const json::Value& input);
// The same for an input the build may take apart: it is dropped before the
// changed paths are copied out of it.
Result Build(json::Value&& input);

// Returns the bounded agent guidance envelope of a built set: references into the
// written report by JSON pointer, next steps and omission counts. Never fails.
json::Value AgentEnvelope(const Result& result);

}  // namespace corvane::changedpathset
