// The `external-consumer` command: judges caller-owned evidence of a tarball
// pilot of the program's own npm package: an outside consumer installed the
// packed tarball in a temporary location, ran a binary smoke probe and the
// installed tool's witness plan, and recorded its lockfile facts. The command
// recomputes the expected tarball name, witness plan, digests and nested
// release-authority report and writes the report "tessal.external-consumer".
// Nothing is read, fetched or run.
//
//   auto [record, exitCode] = externalconsumer::Build(input);  // throws on admission
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::externalconsumer {

inline constexpr std::string_view kReportKind = "tessal.external-consumer";
inline constexpr std::string_view kPackageName = "@quillfen/corvane";
inline constexpr std::string_view kSourceRepository = "quillfen/corvane";
inline constexpr std::string_view kSourceArtifactNamePrefix = "corvane-npm-package-";
inline constexpr std::string_view kPackageManagerLockfile = "go.mod";

// The files a packed tarball must hold, in the order they are checked.
inline constexpr std::array<std::string_view, 12> requiredPackedFiles = {
    "AGENTS.md",
    "CONTRIBUTING.md",
    "LICENSE",
    "NON_CLAIMS.md",
    "README.md",
    "SECURITY.md",
    "dist/corvane",
    "package.json",
    "tessal/cli-contract.v2.json",
    "tessal/receipt-producer-policy.json",
    "tessal/requirement-bindings.json",
    "tessal/witness-plan.json",
};

// The source and workspace files a packed tarball must not hold, in order.
inline constexpr std::array<std::string_view, 6> forbiddenPackedFiles = {
    "bun.lock", "dist/cli.js", "dist/index.js", "src/index.ts", "test/public-api.test.ts", "tsconfig.json",
};

// Returns the report record and the exit code (0 for "passed", 1 for
// "failed"). Throws errors::Error with the first admission error.
// The document is taken by value: its non-claims move into the report.
std::pair<report::Record, int> Build(json::Value input);

}  // namespace corvane::externalconsumer
