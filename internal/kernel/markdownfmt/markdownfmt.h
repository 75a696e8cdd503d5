// Escaping of caller text for the Markdown renderings of the views.
//
// `Text` makes one line of running text that Markdown shows literally, `CodeSpan`
// one inline code span whose fence no backtick of the value can close, and
// `CodeListOrNone` a comma-separated list of code spans. All three also turn
// "&", "<" and ">" into entities, so no caller text becomes raw HTML.
//
//   out += "- " + markdownfmt::Text(requirement.title) + " ";
//   out += markdownfmt::CodeSpan(requirement.id) + "\n";
//   out += "Witnesses: " + markdownfmt::CodeListOrNone(witnessIds) + "\n";
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::markdownfmt {

// Returns `value` as one line of running text: white-space runs collapsed to one
// space and trimmed, HTML entities for & < >, and Markdown punctuation backslashed.
std::string Text(std::string_view value);

// Returns `value` as one inline code span: a fence one backtick longer than the
// longest backtick run in the value, around the value with & < > as entities.
std::string CodeSpan(std::string_view value);

// Returns "none" for an empty list, otherwise the `CodeSpan` of each value in
// order, joined with ", ".
std::string CodeListOrNone(const std::vector<std::string>& values);

}  // namespace corvane::markdownfmt
