// A deterministic five-phase plan for migrating proof owners to new targets.
//
// The caller declares its old proof owners (local scripts, manifests, documents,
// tests, ...), the targets that take their place, the parity evidence it holds,
// the owners it wants to retire or keep, and the follow-up commands of each
// phase. `Build` returns the "tessal.migration-plan" object: phase by phase the
// caller-owned actions with their evidence and command ids, and the blockers
// that stand before any retirement. Nothing is edited, deleted, run or judged.
//
//   auto [plan, exitCode] = migrationplan::Build(input);  // throws
//   // exitCode is 1 when plan["planState"] is "blocked", else 0.
//   int code = migrationplan::Write(input, "compact", sink);  // the same bytes, streamed
//
// An inadmissible input throws one `errors::Error` whose message starts with the
// field's context ("migration plan source owner ids must be sorted and unique").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/kernel/json/json.h"

namespace corvane::migrationplan {

inline constexpr std::string_view PlanKind = "tessal.migration-plan";

// Returns the plan object and its exit code (1 when it has a blocker, else 0);
// throws the first admission error.
std::pair<json::Object, int> Build(const json::Value& input);

// Writes the bytes of Build's plan in `layout` ("pretty" or "compact"), final
// line feed included, to `write` in pieces as they are made, and returns the
// same exit code. Throws Build's errors, and "unsupported JSON layout: %s",
// before the first piece.
int Write(const json::Value& input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns `reason` with every run of characters outside a-z and 0-9 replaced by
// one "-" and the hyphens at both ends removed ("Owners" gives "-wners").
std::string BlockerReasonSlug(std::string_view reason);

}  // namespace corvane::migrationplan
