// Admitted form of a receipt producer admission input and its judgement,
// shared by the package's admission and evaluation files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::receiptproduceradmission {

// The vocabulary lists are views into the admitted document, which outlives
// them: a list filled with short ids costs a view an item, not a string beside
// the document's own.
struct producer {
  std::string AdmissionLevel;
  std::vector<std::string_view> EnvironmentClasses;
  std::vector<std::string> EvidenceRefs;
  std::string NonClaim;
  std::string Owner;
  std::string ProducerID;
  std::vector<std::string_view> ReceiptKinds;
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
  std::vector<std::string_view> EnvironmentClasses;
  std::vector<std::string> NonClaims;
  std::string PolicyID;
  std::vector<producer> Producers;  // ascending by ProducerID
  std::vector<std::string_view> ReceiptKinds;
  std::vector<receipt> Receipts;  // ascending by ReceiptID
};

// Returns the admitted input, whose vocabulary lists view `raw`; throws the
// first admission error.
admittedInput admitInput(const json::Value& raw);

// Returns true when the sorted unique list holds `text`.
bool sortedContains(const std::vector<std::string_view>& sorted, std::string_view text);

// What a failure says, in the order its texts sort: the coverage failures
// first (environment classes before receipt kinds), then a receipt's, whose
// texts begin with its id, in the order of their wording.
enum class failureKind : uint8_t {
  uncoveredEnvironmentClass,  // Index: of the environment class
  uncoveredReceiptKind,       // Index: of the receipt kind
  unknownProducer,            // Index: of the receipt, from here on
  advisoryProducer,
  statusNotPassed,
  noProvenance,
  environmentClassNotAdmitted,
  receiptKindNotAdmitted,
};

// One failure of the report, its text made only when it is written: a policy
// of millions of uncovered ids holds eight bytes for each.
struct failure {
  failureKind Kind;
  uint32_t Index;
};

// The admitted input with its document and failures.
struct judged {
  json::Value Document;  // the document the views read, when the judgement owns it
  admittedInput In;
  std::vector<failure> Failures;  // ascending by text
  int64_t AdvisoryProducers = 0;
  int64_t MergeProducers = 0;
  int64_t MergeReceipts = 0;
};

// Fills `j.Failures` and the counts from `j.In`. Never fails.
void judge(judged& j);

// Returns the text of `f`.
std::string failureText(const judged& j, failure f);

}  // namespace corvane::receiptproduceradmission
