// Admitted form of a receipt producer admission input, shared by the
// package's admission and evaluation files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::receiptproduceradmission {

struct producer {
  std::string AdmissionLevel;
  std::vector<std::string> EnvironmentClasses;
  std::vector<std::string> EvidenceRefs;
  std::string NonClaim;
  std::string Owner;
  std::string ProducerID;
  std::vector<std::string> ReceiptKinds;
};

struct receipt {
  std::vector<std::string> ArtifactRefs;
  std::string EnvironmentClass;
  std::string EvidenceRef;
  std::string NonClaim;
  std::string ProducerID;
  std::optional<std::string> ProvenanceRef;
  std::string ReceiptID;
  std::string ReceiptKind;
  bool SatisfiesMergeObligation = false;
  std::string Status;
  std::string SubjectRef;
};

struct admittedInput {
  std::vector<std::string> EnvironmentClasses;
  std::vector<std::string> NonClaims;
  std::string PolicyID;
  std::vector<producer> Producers;  // ascending by ProducerID
  std::vector<std::string> ReceiptKinds;
  std::vector<receipt> Receipts;  // ascending by ReceiptID
};

// Returns the admitted input; throws the first admission error.
admittedInput admitInput(const json::Value& raw);

// Returns true when the sorted unique list holds `text`.
bool sortedContains(const std::vector<std::string>& sorted, const std::string& text);

}  // namespace corvane::receiptproduceradmission
