// The native evidence guidance: 22 design questions ("slots") that a consuming
// repository answers before one of its native tests can serve as a witness.
//
// The program never answers the questions itself; it publishes them as a
// plain JSON document, as labelled text lines, and by a content-addressed
// reference that adoption plans cite instead of copying the table. The help
// of `native-evidence-guidance` also carries a longer traceability cookbook.
//
//   nativeevidenceguidance::Guidance g = nativeevidenceguidance::Build();
//   json::Value doc = g.JSONValue();
//   nativeevidenceguidance::Reference ref = nativeevidenceguidance::GuidanceReference();
//   std::string help = nativeevidenceguidance::TraceabilityGuide(renderer);
//
// The table is built into the program and validated on every Build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/kernel/cliexec/cliexec.h"
#include "internal/kernel/json/json.h"

namespace corvane::nativeevidenceguidance {

inline constexpr int64_t SchemaVersion = 1;
inline constexpr int64_t SlotCount = 22;
inline constexpr int64_t MaximumTextBytes = 16384;
inline constexpr int64_t MaximumTextLines = 48;
inline constexpr std::string_view GuidanceID = "tessal.native-evidence-guidance.v1";
inline constexpr std::string_view CommandID = "native-evidence-guidance";

struct Slot {
  int64_t Order = 0;
  std::string SlotID;
  std::string ApplicabilityClass;
  std::string Question;
  std::string RequiredConsumerDecision;
  std::string CompletionCriterion;
  bool operator==(const Slot&) const = default;
};

struct Guidance {
  int64_t SchemaVersion = 0;
  std::string GuidanceID;
  std::vector<Slot> Slots;
  std::vector<std::string> NonClaims;

  // Returns {guidanceId, nonClaims, schemaVersion, slots}, slots in order.
  // Never fails.
  json::Value JSONValue() const;
};

// The content-addressed citation of the guidance.
struct Reference {
  std::string CommandID;
  std::string ContentSHA256;
  std::string GuidanceID;
  int64_t SlotCount = 0;

  // Returns {commandId, contentSha256, guidanceId, slotCount}.
  // Never fails.
  json::Value JSONValue() const;
};

struct TextLine {
  std::string Label;
  std::string Value;
};

// Returns the validated guidance (fresh copies). Throws "native evidence
// guidance table is invalid" on a table fault.
Guidance Build();

// Returns the reference whose digest names the guidance's canonical JSON.
// Throws Build's error or "digest native evidence guidance".
Reference GuidanceReference();

// Returns 45 lines: two per slot (id, completion) and the non-claim.
// Throws Build's error.
std::vector<TextLine> TextProjection();

// Returns the traceability cookbook of the command's help, every command line
// spelled with the launcher prefix of `renderer`; ends with a newline.
std::string TraceabilityGuide(const cliexec::Renderer& renderer);

}  // namespace corvane::nativeevidenceguidance
