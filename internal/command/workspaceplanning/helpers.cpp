// The input helpers shared by the changed-package plan and the shard partition.
#include <algorithm>

#include "internal/command/workspaceplanning/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::workspaceplanning {

std::vector<std::string_view> sortedRepoPaths(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  std::vector<std::string_view> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsString()) errors::Fail("%s must be a string array", {context});
    out.push_back(item.AsString());
  }
  for (std::string_view path : out) admit::SafeRepoRelativePath(path, context);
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

std::vector<std::string> stringArrayFromAny(const json::Value* raw) {
  if (raw == nullptr || !raw->IsList()) return {};
  return admit::AnySliceToString(raw->AsList());
}

}  // namespace corvane::workspaceplanning
