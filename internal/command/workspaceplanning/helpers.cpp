// The input helpers shared by the changed-package plan and the shard partition.
#include <algorithm>

#include "internal/command/workspaceplanning/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::workspaceplanning {

// Turns JSON lists and package records into sorted C++ texts, throwing with the caller's context
// when an item does not fit. The list readers check that every item is text before looking at any
// content, so a wrong type is reported ahead of a bad value. dependencyNodeInput builds on the two
// non-empty text readers and picks one by whether repeats matter.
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
  // Replaces each text by its trimmed form before the sort; sorting first would order by leading
  // spaces that are then removed.
  for (std::string& text : out) text = admit::NonEmptyText(json::Value(text), context);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sortedDistinctNonEmptyText(const json::Value& raw, std::string_view context) {
  // sortedNonEmptyText's checks, in its order, made on the document's texts.
  if (!raw.IsList()) errors::Fail("%s must be a string array", {context});
  const json::List& items = raw.AsList();
  for (const json::Value& item : items) {
    if (!item.IsString()) errors::Fail("%s must be a string array", {context});
  }
  bool sorted = true;
  // Counts changes between neighbours, which equals the number of distinct texts only when the
  // list is sorted: a, a, b gives 2, while b, a, b gives 3. The count is therefore used only on
  // the sorted path.
  size_t distinct = 0;
  std::string_view previous;
  for (size_t i = 0; i < items.size(); ++i) {
    // Called for its check alone; the text itself is taken as a view on the next line, so this
    // pass keeps no copies.
    admit::NonEmptyText(items[i], context);
    const std::string_view text = admit::TrimWhiteSpace(items[i].AsString());
    if (i > 0 && text < previous) sorted = false;
    if (i == 0 || text != previous) ++distinct;
    previous = text;
  }
  std::vector<std::string> out;
  if (sorted) {
    // Given in order (as a caller writes them): each distinct text is copied
    // once, and a list of one name repeated millions of times costs one text.
    out.reserve(distinct);
    for (const json::Value& item : items) {
      const std::string_view text = admit::TrimWhiteSpace(item.AsString());
      // Comparing with the last kept text is enough, because equal texts are neighbours in a
      // sorted list.
      if (out.empty() || out.back() != text) out.emplace_back(text);
    }
    return out;
  }
  out.reserve(items.size());
  for (const json::Value& item : items) out.emplace_back(admit::TrimWhiteSpace(item.AsString()));
  std::sort(out.begin(), out.end());
  // unique drops only adjacent repeats, so it has to follow the sort.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The name is admitted before the dependencies, so its error comes first. Both readers return
// sorted names; the flag decides only whether repeats survive.
dependencyNode dependencyNodeInput(const json::Value& record, std::string_view context, bool distinctDependencies) {
  dependencyNode node;
  node.Name = admit::NonEmptyText(admit::Member(record, "name"), std::string(context) + " name");
  const json::Value& dependencies = admit::Member(record, "workspaceDependencies");
  const std::string dependenciesContext = std::string(context) + " workspaceDependencies";
  node.WorkspaceDependencies = distinctDependencies ? sortedDistinctNonEmptyText(dependencies, dependenciesContext)
                                                    : sortedNonEmptyText(dependencies, dependenciesContext);
  return node;
}

// Never throws over the shape of the input: null or a non-list counts as 0, so it can run on a
// value not yet admitted.
size_t textItemCount(const json::Value* raw) {
  if (raw == nullptr || !raw->IsList()) return 0;
  const json::List& items = raw->AsList();
  return static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [](const json::Value& v) { return v.IsString(); }));
}

}  // namespace corvane::workspaceplanning
