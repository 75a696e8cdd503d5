#include "internal/kernel/markdownfmt/markdownfmt.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>

#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::markdownfmt {
namespace {

// Appends `value` with "&", "<" and ">" turned into entities; nothing else changes.
void appendEntities(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

// The characters that Markdown may read as markup in running text.
bool needsBackslash(char c) {
  constexpr std::string_view kPunctuation = "!#()*+-.[\\]_`{|}";
  return kPunctuation.find(c) != std::string_view::npos;
}

// Returns the pieces of `value` between runs of Unicode white space, joined by one
// space. Undecodable bytes are not white space and stay as they are.
std::string collapseWhiteSpace(std::string_view value) {
  std::string out;
  bool pendingSpace = false;
  for (size_t i = 0; i < value.size();) {
    unicodepolicy::Scalar sc = unicodepolicy::NextScalar(value, i);
    if (sc.valid && u_isUWhiteSpace(sc.value)) {
      pendingSpace = !out.empty();
    } else {
      if (pendingSpace) out += ' ';
      pendingSpace = false;
      out.append(value.substr(i, sc.size));
    }
    i += sc.size;
  }
  return out;
}

}  // namespace

std::string Text(std::string_view value) {
  std::string entities;
  appendEntities(entities, collapseWhiteSpace(value));
  std::string out;
  out.reserve(entities.size());
  for (char c : entities) {
    if (needsBackslash(c)) out += '\\';
    out += c;
  }
  return out;
}

std::string CodeSpan(std::string_view value) {
  size_t longest = 0, run = 0;
  for (char c : value) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string fence(longest + 1, '`');
  std::string out = fence;
  appendEntities(out, value);
  out += fence;
  return out;
}

std::string CodeListOrNone(const std::vector<std::string>& values) {
  if (values.empty()) return "none";
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += CodeSpan(values[i]);
  }
  return out;
}

}  // namespace corvane::markdownfmt
