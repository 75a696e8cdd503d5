// The requirement source view: one admitted requirement source document
// re-presented as a flat, presentation-only record ("tessal.requirement-source-view",
// schema version 2), as Markdown or as one self-contained HTML page.
//
//   json::Value record = requirementsourceview::BuildJSON(doc);  // throws on bad input
//   std::string text = requirementsourceview::BuildMarkdown(doc);
//   requirementsourceview::WriteMarkdown(std::move(doc), write);
//   auto [record2, page] = requirementsourceview::BuildBrowserDocument(doc);
//   requirementsourceview::WriteJSON(std::move(doc), stablejson::kLayoutPretty, write);
//
// A document that the requirement source admission refuses throws the
// admission's error; one whose admission failed its lifecycle policy throws
// "cannot build requirement source view from failed requirement source
// admission". The view owns no requirement meaning and proves nothing.
//
// Nothing here keeps mutable state: any number of threads may call the entry
// points at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/kernel/json/json.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementsourceview {

inline constexpr const char* ViewKind = "tessal.requirement-source-view";

// Returns the view record of the requirement source document `raw`. Each
// entry point also takes a document the caller gives up, released once its
// source is read, before the view is built.
json::Value BuildJSON(const json::Value& raw);
json::Value BuildJSON(json::Value&& raw);

// Writes the view record's canonical bytes in `layout` (final line feed
// included) to `write` as they are made, from a document the caller gives up:
// the bytes MarshalLayout gives BuildJSON's record. The record is never held
// whole; each part is held to the record's shape before it is written, so a
// throw may follow some pieces: write into a result held until it is whole.
// Throws as BuildJSON, and "unsupported JSON layout: %s".
void WriteJSON(json::Value&& raw, stablejson::Layout layout, const std::function<void(std::string_view)>& write);

// Returns the view's Markdown followed by one line feed (the text ends with an
// empty line). Throws as BuildJSON.
std::string BuildMarkdown(const json::Value& raw);
std::string BuildMarkdown(json::Value&& raw);

// Writes BuildMarkdown's text to `write` in pieces as it is made, from a
// document the caller gives up; the requirements are made and rendered one
// at a time. A throw may follow some pieces: write into a result held until
// it is whole. Throws as BuildJSON.
void WriteMarkdown(json::Value&& raw, const std::function<void(std::string_view)>& write);

// Returns the view's self-contained HTML page. Throws as BuildJSON.
std::string BuildHTML(const json::Value& raw);
std::string BuildHTML(json::Value&& raw);

// The view record and its page, for the requirement browser.
struct BrowserDocument {
  json::Value Record;
  std::string HTML;
};

// Returns the record and the page BuildHTML gives, from one build. Throws as
// BuildJSON.
BrowserDocument BuildBrowserDocument(const json::Value& raw);

}  // namespace corvane::requirementsourceview
