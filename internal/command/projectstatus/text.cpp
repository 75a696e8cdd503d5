// The short labelled text of `status` and `next`.
#include "internal/command/projectstatus/internal.h"

#include "internal/kernel/errors/errors.h"

namespace corvane::projectstatus {
namespace {

// Matches CR as well as LF, since either one inside a label or value would break the
// one-line-per-entry layout. Empty text passes.
bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// The lines are built from the result of AdmitStatusOutput over the status's JSON form, not from
// the argument itself, so new lines should read from s. The heading has an empty value, which
// RenderText prints without a colon.
std::vector<TextLine> StatusText(const Status& given) {
  const Status s = AdmitStatusOutput(given.JSONValue());
  std::vector<TextLine> lines = {
      {"Project status", ""},
      {"State", std::string(ProjectStateText(s.ProjectState))},
      {"snapshot", s.SnapshotID},
      {"Next", s.NextAction.ActionClass},
  };
  // The line is left out when there are no codes, so the text is four or five lines long.
  if (!s.IssueCodes.empty()) lines.push_back({"Issues", errors::JoinText(s.IssueCodes, ", ")});
  return lines;
}

// Follows the same path as StatusText, through AdmitNextOutput. The Executable line is a fixed
// "false" and does not depend on the input.
std::vector<TextLine> NextText(const Next& given) {
  const Next n = AdmitNextOutput(given.JSONValue());
  std::vector<TextLine> lines = {
      {"Project next action", ""},
      {"State", std::string(ProjectStateText(n.ProjectState))},
      {"Action", n.Action.ActionClass},
      {"Executable", "false"},
  };
  // Route parts are joined with spaces so they read as one command line, while issue codes are
  // joined with commas.
  if (!n.Action.CommandRoute.empty()) lines.push_back({"Route", errors::JoinText(n.Action.CommandRoute, " ")});
  if (!n.Action.ContextRef.empty()) lines.push_back({"Context", n.Action.ContextRef});
  if (!n.Action.RequiredDecision.empty()) lines.push_back({"Decision", n.Action.RequiredDecision});
  if (!n.IssueCodes.empty()) lines.push_back({"Issues", errors::JoinText(n.IssueCodes, ", ")});
  return lines;
}

std::string RenderText(const std::vector<TextLine>& lines) {
  // Zero lines fail here too, under the same message as too many.
  if (lines.empty() || lines.size() > static_cast<size_t>(MaximumTextLines)) {
    errors::Fail("project status text exceeds its line limit");
  }
  std::string out;
  for (const TextLine& line : lines) {
    // A label is mandatory but a value may be empty: {"State", "x"} becomes "State: x", and
    // {"Project status", ""} becomes just "Project status".
    if (line.Label.empty() || holdsLineBreak(line.Label) || holdsLineBreak(line.Value)) {
      errors::Fail("project status text coordinate is invalid");
    }
    out += line.Label;
    if (!line.Value.empty()) out += ": " + line.Value;
    out += '\n';
  }
  // The size is taken after the loop, so it includes labels, separators and the newline that ends
  // each line.
  if (out.size() > static_cast<size_t>(MaximumTextBytes)) errors::Fail("project status text exceeds its byte limit");
  return out;
}

}  // namespace corvane::projectstatus
