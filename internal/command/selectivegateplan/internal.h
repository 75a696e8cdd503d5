// Package-internal: the admitted planner input, the list admitters shared by
// the input and the plan re-admission, and the edge assessment.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/agentenvelope/agentenvelope.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/pathpattern/pathpattern.h"

namespace corvane::selectivegateplan {

struct command {
  std::string Command;
  std::optional<std::string> CommandOwnership;
  std::string ID;
  std::string Reason;
  std::optional<std::string> SourcePath;
};

struct scanObligation {
  std::string Command;
  std::string CommandID;
  std::string CommandOwnership;
  std::string Mode;
  std::string Reason;
  bool Required = true;
};

struct pathTriggeredCommand {
  command Command;
  std::vector<pathpattern::Pattern> PathPatterns;
};

struct fallbackCoverage {
  command Command;
  std::vector<std::string> EdgeClasses;
  std::string Reason;
};

struct unknownEdge {
  std::string EdgeClass;
  std::string EdgeID;
  std::string Path;
  std::string Reason;
};

struct unknownEdgeAssessment {
  unknownEdge Edge;
  std::string CoverageState;
  std::vector<std::string> FallbackCommandIDs;
};

struct generatedArtifactRule {
  std::string Command;
  std::string Generator;
  std::string Path;
  std::vector<pathpattern::Pattern> SourceOfTruthPatterns;
};

struct artifactIntegrityPolicy {
  std::string Command;
  pathpattern::Pattern PathPattern;
  std::string Policy;
};

struct witnessObligation {
  std::vector<std::string> Commands;
  std::string Path;
  std::vector<std::string> RequirementIDs;
};

struct input {
  std::vector<pathpattern::Pattern> ArchiveOrBinaryPathPatterns;
  std::vector<artifactIntegrityPolicy> ArtifactIntegrityPolicies;
  std::deque<command> BaseCommands;  // a deque, so a spent input frees them as they are taken
  std::vector<std::string> ChangedPaths;
  std::string DependencyCommand;
  std::vector<std::string> DependencyPaths;
  std::vector<fallbackCoverage> FallbackCoverage;
  std::optional<command> FullWorkspaceCommand;
  std::vector<generatedArtifactRule> GeneratedArtifactRules;
  std::vector<std::string> IgnoredProofLikePaths;
  json::List NonClaims;  // the caller's, sorted and unique; the planner's own are merged in as the plan is made
  std::vector<command> PackageCommands;
  std::vector<pathTriggeredCommand> PathTriggeredCommands;
  std::vector<std::string> PreexistingFailures;
  std::vector<std::string> PrivatePathPrefixes;
  std::vector<pathpattern::Pattern> ProofLikePathPatterns;
  std::string PublicAPICommand;
  bool PublicAPITouched = false;
  std::string RequirementImpactCommand;
  bool RequirementImpactTouched = false;
  scanObligation ScanObligation;
  std::vector<witnessObligation> TouchedRequirementWitnesses;
  std::vector<unknownEdge> UnknownEdges;
};

// Returns the admitted planner input. Throws the first violation.
input admitInput(const json::Value& raw);
// admitInput in two steps, so that the caller's non-claims can be moved out
// of the document: the first admits all but NonClaims, leaving them empty;
// the second, admitInput's last check, admits the caller's non-claims of a
// document the first admitted, moving their texts out of it. The merge's own
// checks are left out: texts admitted so pass them.
input admitInputExceptNonClaims(const json::Value& raw);
json::List takeCallerNonClaims(json::Value& raw);

inline constexpr std::string_view nonClaimsContext = "selective gate nonClaims";

// The largest plan Build returns, in bytes of its pretty canonical text (final
// line feed included); a larger one is refused before it is built.
inline constexpr size_t maxPlanOutputBytes = 25165824;

// The fallback entries that list each edge class, in their given order, and
// their ids sorted. Edges of one class share one list, so assessing many edges
// never copies it. Refers into the entries it was made of.
class fallbacksByClass {
 public:
  explicit fallbacksByClass(const std::vector<fallbackCoverage>& fallbacks);

  // Returns the entries listing `edgeClass`, in the order given; empty when none does.
  const std::vector<const fallbackCoverage*>& entries(std::string_view edgeClass) const;

  // Returns the sorted command ids of those entries.
  const std::vector<std::string>& ids(std::string_view edgeClass) const;

 private:
  struct covering {
    std::vector<const fallbackCoverage*> entries;
    std::vector<std::string> ids;
  };
  const covering& of(std::string_view edgeClass) const;
  std::map<std::string, covering, std::less<>> byClass_;
};

// The coverage of one unknown edge: covered when `FallbackCommandIDs` (a list
// held by the fallbacksByClass it came from) is non-empty.
struct edgeAssessment {
  const unknownEdge* Edge;
  const std::vector<std::string>* FallbackCommandIDs;
  bool covered() const { return !FallbackCommandIDs->empty(); }
};

// One assessment per edge, in edge order; appends a failure per uncovered edge.
std::vector<edgeAssessment> assessUnknownEdges(const std::vector<unknownEdge>& edges, const fallbacksByClass& fallbacks,
                                               std::vector<std::string>& failures);

// A plan short of the fallback ids of its covered edges, the one part of it
// that can be the product of two input lists (edges times the fallback entries
// of their class): its size is worked out before that part is built. Refers
// into the admitted input it was drafted from.
struct planDraft {
  fallbacksByClass covering;          // a node-based map: moving the draft keeps what `edges` points at
  json::Value plan;                   // all 16 keys; every unknownEdges record has an empty fallbackCommandIds
  std::vector<edgeAssessment> edges;  // one per unknownEdges record, in order
};

// Returns the draft of the plan of an admitted input. Never fails. Given
// `spent` (the same input, which the caller keeps beside the draft), the rules
// it has no more use for are released as soon as they are applied, before the
// plan's records are made.
planDraft draftPlan(const input& in, input* spent = nullptr);

// Returns the plan of an admitted input, however large. Never fails.
json::Value buildPlan(const input& in);

// Returns the number of bytes of the finished plan's pretty canonical text.
// Throws as the canonical writer does.
size_t prettyPlanSize(const planDraft& draft);

// Returns the plan: the draft with the fallback ids of each edge filled in.
json::Value finishPlan(planDraft draft);

// The list admitters ("%s" in their messages is the context).
std::vector<std::string> textArray(const json::Value& raw, std::string_view context, bool allowEmpty);
std::vector<std::string> sortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty);
// The same texts, checked in the same order with the same messages, as a list
// of values made without a vector of them first.
json::List sortedTextList(const json::Value& raw, std::string_view context, bool allowEmpty);
// The same, the texts moved out of `raw` as they stand, with room reserved for
// `room` values more (texts merged in later then move none of these).
json::List sortedTextList(json::Value&& raw, std::string_view context, bool allowEmpty, size_t room = 0);
std::vector<std::string> sortedDisplayCommandArray(const json::Value& raw, std::string_view context, bool allowEmpty);
std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context, bool allowEmpty);
std::vector<pathpattern::Pattern> compiledPatterns(const json::Value& raw, std::string_view context, bool allowEmpty);
std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context);
std::vector<std::string> sortedEdgeClasses(const json::Value& raw, std::string_view context);
std::string safePath(const json::Value& raw, std::string_view context);
std::vector<std::string> sortedPrefixes(const json::Value& raw);

// Throws unless ownership, command id and reason of a scan obligation agree.
void validateScanObligation(std::string_view ownership, std::string_view commandID, std::string_view reason,
                            std::string_view context);

// The closed vocabularies of the scan obligation.
inline constexpr std::string_view kCommandOwnerships[] = {"caller_owned_external", "tessal_secret_scan",
                                                          "tessal_text_policy"};
inline constexpr std::string_view kScanReasons[] = {"external_secret_scan", "secret_scan", "text_policy"};

// The plan's own non-claims.
const std::vector<std::string>& selectiveGatePlanNonClaims();

// Returns the JSON record of a command: command, id, reason and the optional
// commandOwnership and sourcePath.
json::Value commandValue(const command& c);
// The same, moving the command's texts into it.
json::Value commandValue(command&& c);

// Returns what AgentEnvelope hands to agentenvelope::Build for `plan`.
agentenvelope::Input envelopeInput(const json::Value& plan);

}  // namespace corvane::selectivegateplan
