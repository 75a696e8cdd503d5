// The labelled text form of a plan.
#include "internal/command/adoptionplan/internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::adoptionplan {
namespace {

// Checks the line count before building anything, then each line as it is added, and the size
// last, over the finished text with its separators and line feeds. A text that fails a check is
// not returned in part.
std::string renderTextWithinLimits(const std::vector<TextLine>& lines, int64_t maxBytes, int64_t maxLines) {
  if (static_cast<int64_t>(lines.size()) > maxLines) throw errors::Error("adoption plan text exceeds line limit");
  std::string out;
  for (const TextLine& l : lines) {
    // Label and value must stay on one line, or a value could look like further labelled lines. An
    // empty label is refused, while an empty value is allowed and prints the label alone.
    if (l.Label.empty() || l.Label.find_first_of("\r\n") != std::string::npos ||
        l.Value.find_first_of("\r\n") != std::string::npos) {
      throw errors::Error("adoption plan text coordinate is invalid");
    }
    out += l.Label;
    if (!l.Value.empty()) out += ": " + l.Value;
    out += '\n';
  }
  if (static_cast<int64_t>(out.size()) > maxBytes) throw errors::Error("adoption plan text exceeds byte limit");
  return out;
}

}  // namespace

// Admits the plan again before reading it, so a Plan changed after Build throws here instead of
// being shown. The lines come from the admitted result and not from the argument.
std::vector<TextLine> TextProjection(const Plan& plan) {
  Plan p = AdmitOutput(plan.JSONValue());
  std::vector<TextLine> lines;
  lines.push_back({"Adoption plan", ""});
  lines.push_back({"Plan ID", p.PlanID});
  lines.push_back({"Inventory ID", p.Inventory.InventoryID});
  lines.push_back({"Mode", p.Intent});
  lines.push_back({"Capability map trust mode", p.TrustDeclaration.CapabilityMapTrustMode.value_or("not-applicable")});
  lines.push_back({"State", "authoring_required"});
  lines.push_back(
      {"Inventory", errors::Format("%d recognized, %d omitted, %d opaque",
                                   {p.Inventory.Entries.size(), p.Inventory.Omissions.OmittedRecognized.size(),
                                    p.Inventory.Omissions.UnrecognizedCount})});
  lines.push_back({"Stack hint", p.StackHint ? p.StackHint->PresetID : "none"});
  lines.push_back({"Authority", "candidate-only; consuming repository owner"});
  // Uses the task's own number, giving "Next 1", "Next 2" and so on.
  for (const Task& t : p.Packet.Tasks) lines.push_back({errors::Format("Next %d", {t.Order}), t.Instruction});
  lines.push_back({"Evidence template", p.Packet.GuidanceReference.CommandID});
  for (const std::string& c : boundaryNonClaims()) lines.push_back({"Non-claim", c});
  for (const std::string& c : repositoryinventory::NonClaims()) lines.push_back({"Inventory non-claim", c});
  // Nine heading lines, the tasks, one template line and the two non-claim lists add up here.
  // RenderText checks the count again because it accepts lines from any caller.
  if (static_cast<int64_t>(lines.size()) > MaximumTextLines)
    throw errors::Error("adoption plan text exceeds line limit");
  return lines;
}

std::string RenderText(const std::vector<TextLine>& lines) {
  return renderTextWithinLimits(lines, MaximumTextBytes, MaximumTextLines);
}

}  // namespace corvane::adoptionplan
