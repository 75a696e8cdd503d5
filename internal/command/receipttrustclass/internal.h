// Admitted form of a receipt trust-class input, shared by the package's
// admission and evaluation files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::receipttrustclass {

struct trustClass {
  std::vector<std::string> AllowedProducerAdmissionLevels;
  std::vector<std::string> AllowedReceiptStatuses;
  std::vector<std::string> NonClaims;
  int64_t Rank = 0;
  bool RequiresArtifactRefs = false;
  bool RequiresProvenanceRef = false;
  std::string TrustClassID;
};

struct proofClass {
  std::vector<std::string> AllowedEnvironmentClasses;
  std::vector<std::string> AllowedReceiptKinds;
  std::string MinimumTrustClassID;
  std::vector<std::string> NonClaims;
  std::string Owner;
  std::string ProofClassID;
  std::string Rationale;
  std::string RiskClass;
};

struct obligationReceipt {
  std::vector<std::string> ArtifactRefs;
  std::string EnvironmentClass;
  json::List EvidenceRefs;  // admitted paths, ascending
  std::vector<std::string> NonClaims;
  std::string ObligationID;
  std::string ProducerAdmissionClass;
  std::string ProofClassID;
  std::string ProofRouteRef;
  std::optional<std::string> ProvenanceRef;
  std::string ReceiptID;
  std::string ReceiptKind;
  std::string ReceiptStatus;
  std::string RequirementID;
  std::string TrustClassID;
};

struct admittedInput {
  json::List NonClaims;                               // admitted: trimmed, ascending and unique
  std::vector<obligationReceipt> ObligationReceipts;  // ascending by obligation id
  std::string PolicyID;
  std::vector<proofClass> ProofClasses;  // ascending by proof class id
  std::vector<trustClass> TrustClasses;  // ascending by trust class id
};

// Returns the admitted input; throws the first admission error.
admittedInput admitInput(const json::Value& raw);
// The same, the input's non-claims and each receipt's evidence refs moved out
// of `raw` rather than copied.
admittedInput admitInput(json::Value& raw);

// Returns the record of `sorted` (ascending by `key`) whose key is `id`, or nullptr.
template <typename T>
const T* findByID(const std::vector<T>& sorted, std::string T::*key, const std::string& id) {
  size_t lo = 0, hi = sorted.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (sorted[mid].*key < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < sorted.size() && sorted[lo].*key == id ? &sorted[lo] : nullptr;
}

}  // namespace corvane::receipttrustclass
