// Project status: which of five states an adopted repository is in, the issue
// codes that explain it and the one non-executable action to take next.
//
// Inspect opens the repository transaction's inspection lease, reads the routing
// manifest "tessal/project.v1.json" and every file it routes twice within byte
// limits, checks that nothing changed meanwhile (repeating the whole look once
// when something did) and classifies what it saw. The status record
// ("tessal.project-status") and the next-action packet
// ("tessal.project-next-action") are admitted again by their own output admission
// before anything leaves the package, so a state, its issue codes and its action
// never disagree.
//
//   repositorytransaction::Context ctx;
//   projectstatus::Status status = projectstatus::Inspect(ctx, "/path/to/repo");
//   projectstatus::Next next = projectstatus::NextFromStatus(status);
//   std::string text = projectstatus::RenderText(projectstatus::NextText(next));
//
// Failures are thrown as errors::Error. Nothing here writes a file or runs a
// command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/adoptionmaterialization/adoptionmaterialization.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/repositorytransaction/repositorytransaction.h"

namespace corvane::projectstatus {

inline constexpr int64_t SchemaVersion = 1;
inline constexpr int64_t MaximumOutputBytes = 32768;
inline constexpr int MaximumIssueCodes = 16;
inline constexpr int MaximumTextLines = 16;
inline constexpr int64_t MaximumTextBytes = 4096;
// The largest file an inspection reads, and the read budget of one pass.
inline constexpr int64_t MaximumFileBytes = 1048576;
inline constexpr int64_t MaximumAggregateBytes = 8388608;

enum class ProjectState { uninitialized, recovery_required, blocked, stale, verification_required };

// Returns the state's text ("verification_required", ...).
std::string_view ProjectStateText(ProjectState state);

// The one next step, guidance only: at most the route of a command for the
// caller to run, never a command line.
struct NextAction {
  std::string ActionClass;
  std::string ActionID;  // "tessal.project-status.action." + ActionClass
  std::vector<std::string> CommandRoute;
  std::string ContextRef;  // empty or a digest reference
  bool Executable = false;
  std::string RequiredDecision;
  bool operator==(const NextAction&) const = default;

  // Returns the six-key action object.
  json::Value JSONValue() const;
};

struct Status {
  std::vector<std::string> IssueCodes;  // sorted, unique
  std::string ManifestID;
  projectstatus::NextAction NextAction;
  std::string ProjectID;
  projectstatus::ProjectState ProjectState = ProjectState::uninitialized;
  std::string SnapshotID;
  std::string StatusID;
  bool operator==(const Status&) const = default;

  // Returns the status record without "statusId": what the id is the digest of.
  json::Value identityValue() const;
  // Returns the status record, kind "tessal.project-status".
  json::Value JSONValue() const;
};

struct Next {
  NextAction Action;
  std::vector<std::string> IssueCodes;
  std::string PacketID;
  projectstatus::ProjectState ProjectState = ProjectState::uninitialized;
  std::string SnapshotID;
  std::string StatusRef;  // the StatusID of the status it came from
  bool operator==(const Next&) const = default;

  // Returns the packet without "packetId".
  json::Value identityValue() const;
  // Returns the packet, kind "tessal.project-next-action".
  json::Value JSONValue() const;
};

// What one inspection hands out: the manifest digest as read, the admitted
// project (only when its cross-record closure was admitted) and the status.
struct Inspection {
  std::string ManifestContentDigest;
  std::shared_ptr<const adoptionmaterialization::Project> Project;
  projectstatus::Status Status;
};

// Returns the status of the adopted repository at `root`. Throws the lease's
// errors ("repository transaction is busy" while a writer runs), "project status
// repository changed during both bounded inspection attempts", and the rest of
// the inspection's failures.
Status Inspect(const repositorytransaction::Context& ctx, std::string_view root);

// Returns the same inspection with the manifest digest and the admitted project.
Inspection InspectProject(const repositorytransaction::Context& ctx, std::string_view root);

// Returns the next-action packet of an admitted status; a status that fails its
// output admission is refused with that admission's error.
Next NextFromStatus(const Status& status);

// Returns the status admitted from its JSON record; throws the first violation.
Status AdmitStatusOutput(const json::Value& raw);
// Returns the packet admitted from its JSON form; throws the first violation.
Next AdmitNextOutput(const json::Value& raw);

// One line of the text form: "Label: value", or the label alone for an empty value.
struct TextLine {
  std::string Label;
  std::string Value;
  bool operator==(const TextLine&) const = default;
};

// Returns the text lines of an admitted status or packet (admitted again first).
std::vector<TextLine> StatusText(const Status& status);
std::vector<TextLine> NextText(const Next& next);

// Returns the lines joined by line feeds with a final one; throws for no lines,
// more than 16, a line break inside a line, or more than 4096 bytes.
std::string RenderText(const std::vector<TextLine>& lines);

}  // namespace corvane::projectstatus
