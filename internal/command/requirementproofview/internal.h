// Internal declarations shared by the files of the proof view package.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/requirementbinding/requirementbinding.h"
#include "internal/command/requirementproofview/requirementproofview.h"
#include "internal/kernel/browserdoc/browserdoc.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementproofview {

// The four view non-claims that both kinds of view carry.
const std::vector<std::string>& defaultNonClaims();

// Value readers that never fail: "", 0 or an empty list for a missing or
// mistyped value; stringArray keeps only the string items.
std::string stringValue(const json::Value& record, std::string_view key);
int64_t intValue(const json::Value& record, std::string_view key);
const json::List& anyArray(const json::Value& record, std::string_view key);
std::vector<std::string> stringArray(const json::Value& record, std::string_view key);
std::vector<std::string> stringArray(const json::Value* list);

// Returns the texts sorted bytewise without repeats.
std::vector<std::string> sortedUnique(std::vector<std::string> texts);

// Returns one hierarchy item per distinct value of `key`, by value, with the
// detail "%d requirement(s)" and a link to the card group prefix+value when
// the prefix is not empty.
std::vector<browserdoc::HierarchyItem> countHierarchy(const json::List& records, std::string_view key,
                                                      std::string_view prefix);
std::vector<browserdoc::HierarchyItem> hierarchyFromCounts(const std::map<std::string, int64_t>& counts,
                                                           std::string_view prefix);

// Returns "none" or the texts through markdownfmt::Text joined with ", ".
std::string plainListOrNone(const std::vector<std::string>& texts);

// A union of the scenarios' sorted, unique lists: the one scenario's own list
// where there is one (a list of millions is then never copied), else the
// merged list held here.
struct scenarioUnion {
  const std::vector<std::string>* Shared = nullptr;
  std::vector<std::string> Owned;
  const std::vector<std::string>& operator*() const { return Shared != nullptr ? *Shared : Owned; }
};

// One requirement the structured view shows: its admitted record, its
// bindings (the scenarios) and the unions over them, sorted and unique.
struct structuredRequirement {
  const requirementbinding::Requirement* Source;
  std::span<const requirementbinding::Binding> Scenarios;
  scenarioUnion CommandIDs;
  scenarioUnion EnvironmentClasses;
  std::vector<std::string> WitnessPaths;
};

// The structured view read straight from the admitted input, before it
// becomes a record or a page. Requirements point into Input.
struct structuredModel {
  requirementbinding::Input Input;
  std::string Scope;
  std::vector<structuredRequirement> Requirements;  // the scope's, by requirement id
  int64_t Omitted = 0;
  size_t CommandCount = 0;             // distinct command ids of the shown requirements
  std::vector<std::string> NonClaims;  // the view's and the input's, sorted, unique
};

// Returns the model of a passing structured input. Throws the scope error,
// the admission error or the failed-input error. With `owned` (the document
// `raw` is, which the caller gives up), the document is released once it is
// admitted: the model holds its own copies.
structuredModel structuredInput(const json::Value& raw, const Options& options, json::Value* owned = nullptr);
json::Value structuredRecord(const structuredModel& model);
std::string html(const structuredModel& model);
// The page document of html(model); it makes its table rows from `model`,
// which must outlive it.
browserdoc::Document htmlPage(const structuredModel& model);

json::Value structuredView(const json::Value& raw, const Options& options);
std::string markdown(const json::Value& view);

json::Value compactView(const json::Value& raw, const Options& options);
std::string compactMarkdown(const json::Value& view);

// A view record whose one long list is made an element at a time, so that it
// can be written without holding the list: Head is the record with that list
// (the member ListKey) empty, and Element(i) returns its element i of Count.
struct streamedView {
  bool Compact = false;
  json::Value Head;
  std::string ListKey;
  size_t Count = 0;
  std::function<json::Value(size_t)> Element;
};

// Returns the record the view stands for: its head with the list member
// holding every element.
json::Value builtView(const streamedView& view);

// Call `use` with the view of a structured or of a compact input, made from
// the admitted input; the view lives only during the call. Throw as
// structuredView and compactView, before `use` is called.
void withStructuredView(const json::Value& raw, const Options& options,
                        const std::function<void(const streamedView&)>& use, json::Value* owned = nullptr);
// With `owned` (the document `raw` is, which the caller gives up), the
// compact view releases the document once it is admitted.
void withCompactView(const json::Value& raw, const Options& options,
                     const std::function<void(const streamedView&)>& use, json::Value* owned = nullptr);

// The lines of a view's Markdown, section by section: the heading of a view
// record whose list holds `count` elements, one requirement or binding (an
// element of the list), and the view's closing non-claims.
void markdownHead(const json::Value& view, size_t count, std::vector<std::string>& lines);
void markdownRequirement(const json::Value& requirement, std::vector<std::string>& lines);
void compactMarkdownHead(const json::Value& view, size_t count, std::vector<std::string>& lines);
void compactMarkdownBinding(const json::Value& binding, std::vector<std::string>& lines);
void markdownFooter(const json::Value& view, std::vector<std::string>& lines);
// Return the compact view's page, write it in pieces, and return the view's
// record and page, each made from the admitted contract; the page's rows are
// made as it is written. Throw as compactView, before the first piece.
std::string compactHTML(const json::Value& raw, const Options& options);
void writeCompactHTML(const json::Value& raw, const Options& options,
                      const std::function<void(std::string_view)>& write, json::Value* owned = nullptr);
BrowserDocument compactBrowserDocument(const json::Value& raw, const Options& options);

// Appends `more` to `out`, in order.
inline void append(std::vector<std::string>& out, const std::vector<std::string>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace corvane::requirementproofview
