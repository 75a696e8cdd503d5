// Conformance profiles: named selections of the proof surfaces of one proof
// route declaration, verified, listed and resolved.
//
// One caller-owned document carries everything: a policy (known and local
// environment classes, allowed blocking statuses, the expected manifest
// identity), a manifest of profiles pinned by that policy, the proof contract
// (the conformance projection of a compact requirement proof contract, whose
// content-addressed ids are recomputed on admission) and optionally the id of
// the profile to resolve. Verify commands are counted and listed, never run.
//
//   report::Record all = conformanceprofile::BuildVerification(doc).Record;
//   std::vector<std::string> ids = conformanceprofile::List(doc);
//   conformanceprofile::Result one = conformanceprofile::BuildProfile(doc, "core");
//   std::string md = conformanceprofile::Markdown(one.ProfileReport);
//
// Everything is a pure function of the document.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::conformanceprofile {

inline constexpr std::string_view reportKind = "tessal.conformance-profile";

// The resolution of one profile over the proof contract.
struct ProfileReport {
  int64_t BindingCount = 0;
  int64_t CommandCount = 0;
  std::string CommandExecutionState = "not_run";
  std::vector<std::string> EnvironmentClasses;
  std::vector<std::string> Failures;
  std::vector<std::string> NonClaims;
  int64_t OptionalSurfaceCount = 0;
  int64_t PreconditionedBindingCount = 0;
  std::string ProfileID;
  std::string ProfileResolutionState;
  std::string Purpose;
  int64_t RequirementCount = 0;
  int64_t RequiredSurfaceCount = 0;
  int64_t ScenarioCount = 0;
  int64_t SurfaceCount = 0;
  std::vector<std::string> Surfaces;
  std::vector<std::string> VerifyCommands;
  int64_t WitnessMappingCount = 0;

  // Returns the 19-key record of schema version 2. Never fails.
  json::Value JSONValue() const&;
  // The same, moving the report's lists into it instead of copying them.
  json::Value JSONValue() &&;
};

// One resolved profile: exit code 0 when its report record passed, else 1.
struct Result {
  int ExitCode = 1;
  conformanceprofile::ProfileReport ProfileReport;
  report::Record Report;
};

struct VerificationResult {
  std::vector<std::string> Failures;
  std::vector<std::string> NonClaims;
  int64_t ProfileCount = 0;
};

// The verification report and its exit code (0 only when it passed).
struct Verification {
  report::Record Record;
  int ExitCode = 1;
};

// Returns every profile's failures and the duplicate ids, without repeats and
// sorted; an input that cannot be admitted is one failure. Never throws.
// The document is taken by value and released once admitted.
VerificationResult Verify(json::Value raw);

// Returns the report "tessal.conformance-profile.all" of Verify. Never throws.
Verification BuildVerification(json::Value raw);

// Returns the manifest's profile ids sorted, repeats kept. Throws the
// admission failure. The document is taken by value.
std::vector<std::string> List(json::Value raw);

// Returns the resolution of `profileID` (the input's profileId when empty).
// Throws the admission failure, "unknown conformance profile %s" and
// "duplicate conformance profile %s".
// The document is taken by value and released once admitted.
Result BuildProfile(json::Value raw, std::string_view profileID);

// Returns BuildProfile's result without its report record (Report is left
// empty), for a caller that writes the profile report alone: the record holds
// a second copy of every list of the profile report. Throws as BuildProfile.
Result ResolveProfile(json::Value raw, std::string_view profileID);

// Writes ResolveProfile's profile report to `write` as the canonical bytes of
// ProfileReport::JSONValue in `layout` ("pretty" or "compact") and returns its
// exit code, reading its environment classes and verify commands from the
// admitted input in place of copies. Throws as BuildProfile, before any byte.
int WriteProfileReport(json::Value raw, std::string_view profileID, std::string_view layout,
                       const std::function<void(std::string_view)>& write);

// Returns the Markdown of a profile report, ending with two line feeds.
std::string Markdown(const ProfileReport& report);

}  // namespace corvane::conformanceprofile
