// Agent integration: the skill file an AI coding agent tool loads from a
// repository, its freshness check, and its install, update and removal together
// with a baseline record through the repository write transaction.
//
//   agentintegration::Document doc = agentintegration::Source("claude", capabilities);
//   agentintegration::CheckResult check = agentintegration::Check(ctx, root, doc);
//   agentintegration::LifecyclePlan plan = agentintegration::PlanLifecycle(ctx, root, doc, "install");
//   agentintegration::LifecycleReceipt r = agentintegration::ApplyLifecycle(
//       ctx, root, doc, "install", plan.transaction->TransactionID, plan.transaction->DesiredStateID);
//
// Errors are thrown as errors::Error; states that are answers (stale, blocked,
// recovery required) are results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/repositorytransaction/repositorytransaction.h"

namespace corvane::agentintegration {

inline constexpr int64_t MaximumMetadataBytes = 512;
inline constexpr int64_t MaximumBodyBytes = 4096;

// Returns the tool names in table order: "claude", "codex".
std::vector<std::string> Tools();
// Returns the seven command ids the skill document names, in their fixed order.
std::vector<std::string> ConsumedCommands();

// One consumed command with the digest of its invocation contract.
struct Capability {
  std::string Command;
  std::vector<std::string> Route;
  std::string ContractDigest;
};

// The generated skill document of one tool.
struct Document {
  std::string Tool;
  std::string Path;
  std::string content;
  std::string Identity;
  std::string ContentDigest;
  std::string CapabilityDigest;
  int64_t MetadataBytes = 0;
  int64_t BodyBytes = 0;

  // Returns the whole document: front matter and rendered body.
  const std::string& Content() const { return content; }
  // Returns the source record, kind "tessal.integration-source.v1".
  json::Value JSONValue() const;
};

// Returns the document of `tool` for the consumed capabilities, in their order.
Document Source(std::string_view tool, const std::vector<Capability>& capabilities);

// Whether the installed skill file is the generated document.
struct CheckResult {
  agentintegration::Document document;
  std::string state;  // "current", "stale", "missing" or "invalid"

  const std::string& State() const { return state; }
  // Returns the check record, kind "tessal.integration-check.v1".
  json::Value JSONValue() const;
  // Returns the four-line text form.
  std::string Text() const;
};

// Returns the state of the document's skill file below `root`, read twice under
// the inspection lease; throws "integration check operation failed: ..." errors.
CheckResult Check(const repositorytransaction::Context& ctx, std::string_view root, const Document& document);

// A planned install, update or removal of a skill file and its baseline.
struct LifecyclePlan {
  agentintegration::Document document;
  std::string operation;  // "install", "update" or "remove"
  std::string state;      // "ready", "blocked" or "recovery_required"
  std::string failure;
  std::string recoveryTransactionID;
  std::optional<repositorytransaction::Plan> transaction;  // only when "ready"

  json::Value JSONValue() const;
  std::string Text() const;
};

// The outcome of an apply or recover.
struct LifecycleReceipt {
  std::string tool;
  std::string operation;
  std::string state;
  std::string failure;
  std::string expectedTransactionID;
  std::string expectedDesiredStateID;
  std::optional<repositorytransaction::Result> result;

  json::Value JSONValue() const;
  std::string Text() const;
};

// Returns the plan of `operation` for the document below `root`; writes nothing.
LifecyclePlan PlanLifecycle(const repositorytransaction::Context& ctx, std::string_view root, const Document& document,
                            std::string_view operation);
// Returns the receipt of applying the re-derived plan when both ids match.
LifecycleReceipt ApplyLifecycle(const repositorytransaction::Context& ctx, std::string_view root,
                                const Document& document, std::string_view operation,
                                std::string_view expectedTransactionID, std::string_view expectedDesiredStateID);
// Returns the receipt of resuming or rolling back the pending transaction.
LifecycleReceipt RecoverLifecycle(const repositorytransaction::Context& ctx, std::string_view root,
                                  std::string_view transactionID, std::string_view action);

}  // namespace corvane::agentintegration
