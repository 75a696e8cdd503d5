// The input helpers shared by the changed-package plan and the shard partition.
#include <algorithm>

#include "internal/command/workspaceplanning/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::workspaceplanning {

std::vector<std::string> sortedRepoPathTexts(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsString()) errors::Fail("%s must be a string array", {context});
  }
  std::vector<std::string> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) out.push_back(admit::SafeRepoRelativePath(item.AsString(), context));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sortedNonEmptyText(const json::Value& raw, std::string_view context) {
  std::vector<std::string> out = admit::StringArray(raw, context);
  for (std::string& text : out) text = admit::NonEmptyText(json::Value(text), context);
  std::sort(out.begin(), out.end());
  return out;
}

dependencyNode dependencyNodeInput(const json::Value& record, std::string_view context) {
  dependencyNode node;
  node.Name = admit::NonEmptyText(admit::Member(record, "name"), std::string(context) + " name");
  node.WorkspaceDependencies = sortedNonEmptyText(admit::Member(record, "workspaceDependencies"),
                                                  std::string(context) + " workspaceDependencies");
  return node;
}

size_t textItemCount(const json::Value* raw) {
  if (raw == nullptr || !raw->IsList()) return 0;
  const json::List& items = raw->AsList();
  return static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [](const json::Value& v) { return v.IsString(); }));
}

}  // namespace corvane::workspaceplanning
