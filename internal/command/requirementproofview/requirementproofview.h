// The requirement proof view: a presentation-only lookup of which native test
// witnesses and commands are bound to which requirements.
//
// Structured input (a requirement proof binding document) gives the view
// "tessal.requirement-proof-view" of the graph or of the selection's slice;
// compact input (a compact proof contract) gives the view
// "tessal.compact-requirement-proof-view", which marks the bindings whose
// environment classes the caller's local environment does not provide. Each
// view comes as its JSON record, as Markdown or as one self-contained HTML page.
//
//   requirementproofview::Options options{.Scope = "graph"};
//   json::Value record = requirementproofview::BuildJSON(raw, options);  // throws on bad input
//   std::string page = requirementproofview::BuildHTML(raw, options);
//   requirementproofview::WriteJSON(raw, options, "pretty", sink);  // the record's bytes, streamed
//
// The view never runs a witness or a command. Nothing here keeps state: any
// number of threads may call the entry points at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::requirementproofview {

inline constexpr const char* structuredViewKind = "tessal.requirement-proof-view";
inline constexpr const char* compactViewKind = "tessal.compact-requirement-proof-view";

struct Options {
  std::string Scope;                                 // "graph" or "slice"; "" means "slice" (structured input)
  std::vector<std::string> LocalEnvironmentClasses;  // compact input; empty: the empty local policy
};

// Returns true when `raw` is an object holding any of the eight member names
// of a compact proof contract (whatever their values).
bool IsCompact(const json::Value& raw);

// Returns a new list of the allowed scopes: "graph", "slice".
std::vector<std::string> ScopeChoices();

// Returns the view record of `raw`. Throws the scope, admission or failed-input
// error.
json::Value BuildJSON(const json::Value& raw, const Options& options);

// Writes the canonical bytes of BuildJSON(raw, options) in `layout` ("pretty"
// or "compact"), final line feed included, to `write` in pieces as the record
// is made; the record is never held whole. Throws as BuildJSON, or
// "unsupported JSON layout: %s", before the first piece.
void WriteJSON(const json::Value& raw, const Options& options, std::string_view layout,
               const std::function<void(std::string_view)>& write);
// As WriteJSON, taking the document, which is released once it is admitted,
// before the view is made.
void WriteJSON(json::Value&& raw, const Options& options, std::string_view layout,
               const std::function<void(std::string_view)>& write);

// Returns the view's Markdown followed by one line feed. Throws as BuildJSON.
std::string BuildMarkdown(const json::Value& raw, const Options& options);

// Writes the bytes of BuildMarkdown to `write` in pieces as they are made.
// Throws as BuildJSON, before the first piece.
void WriteMarkdown(const json::Value& raw, const Options& options, const std::function<void(std::string_view)>& write);

// Returns the view's self-contained HTML page. Throws as BuildJSON.
std::string BuildHTML(const json::Value& raw, const Options& options);

// Writes the bytes of BuildHTML to `write` in pieces as the page is made.
// Throws as BuildJSON, before the first piece.
void WriteHTML(const json::Value& raw, const Options& options, const std::function<void(std::string_view)>& write);
// As WriteHTML, taking the document, which is released once it is admitted,
// before the page is made.
void WriteHTML(json::Value&& raw, const Options& options, const std::function<void(std::string_view)>& write);

// The view record and its page, for the requirement browser.
struct BrowserDocument {
  json::Value Record;
  std::string HTML;
};

// Returns the record and its page from one build. Throws as BuildJSON.
BrowserDocument BuildBrowserDocument(const json::Value& raw, const Options& options);

}  // namespace corvane::requirementproofview
