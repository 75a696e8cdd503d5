#include "internal/kernel/pathpattern/pathpattern.h"

#include <re2/re2.h>

#include <utility>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::pathpattern {
namespace {

// Translates a glob into an anchored expression. Literal runs are quoted
// whole, so "?", "[", "{" and the like match themselves.
std::string globToRegexp(std::string_view glob) {
  std::string out = "^";
  std::string literal;
  auto flush = [&] {
    out += RE2::QuoteMeta(literal);
    literal.clear();
  };
  for (size_t i = 0; i < glob.size();) {
    if (glob.compare(i, 3, "**/") == 0) {
      flush();
      out += "(?:.*/)?";
      i += 3;
    } else if (glob.compare(i, 2, "**") == 0) {
      flush();
      out += ".*";
      i += 2;
    } else if (glob[i] == '*') {
      flush();
      out += "[^/]*";
      i += 1;
    } else {
      literal.push_back(glob[i]);
      i += 1;
    }
  }
  flush();
  out += "$";
  return out;
}

// Paths are matched byte for byte: in Latin-1 mode every byte is one
// character, so "[^/]*" also runs over bytes that are not valid UTF-8 and a
// literal non-ASCII name matches its own bytes.
RE2::Options globOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

}  // namespace

Pattern Compile(std::string_view pattern, std::string_view context) {
  Pattern p;
  p.source_ = admit::SafeRepoRelativePath(pattern, context);
  if (p.source_.find('*') == std::string::npos) {
    p.exactPrefix_ = p.source_;
  } else {
    p.regexp_ = std::make_shared<const RE2>(globToRegexp(p.source_), globOptions());
  }
  return p;
}

std::vector<Pattern> CompileAll(const std::vector<std::string>& patterns, std::string_view context) {
  std::vector<Pattern> out;
  out.reserve(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) {
    out.push_back(Compile(patterns[i], errors::Format("%s[%d]", {context, i})));
  }
  return out;
}

void Validate(std::string_view pattern, std::string_view context) { (void)Compile(pattern, context); }

bool Pattern::MatchAdmitted(std::string_view path) const {
  if (regexp_) return RE2::PartialMatch(path, *regexp_);
  if (path == exactPrefix_) return true;
  return path.size() > exactPrefix_.size() && path.substr(0, exactPrefix_.size()) == exactPrefix_ &&
         path[exactPrefix_.size()] == '/';
}

PatternSet::PatternSet(std::vector<Pattern> patterns) : patterns_(std::move(patterns)) {}

size_t PatternSet::FirstMatch(std::string_view path) const {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].MatchAdmitted(path)) return i;
  }
  return npos;
}

void PatternSet::AllMatches(std::string_view path, std::vector<size_t>& out) const {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].MatchAdmitted(path)) out.push_back(i);
  }
}

std::vector<bool> PatternSet::MatchedByAny(const std::vector<std::string>& paths) const {
  std::vector<bool> matched(patterns_.size(), false);
  for (size_t i = 0; i < patterns_.size(); ++i) {
    for (const std::string& path : paths) {
      if (patterns_[i].MatchAdmitted(path)) {
        matched[i] = true;
        break;
      }
    }
  }
  return matched;
}

bool Pattern::Match(std::string_view path) const {
  std::string admitted;
  try {
    admitted = admit::SafeRepoRelativePath(path, "path");
  } catch (const errors::Error&) {
    return false;
  }
  return MatchAdmitted(admitted);
}

bool Match(std::string_view pattern, std::string_view path) {
  Pattern compiled;
  try {
    compiled = Compile(pattern, "path pattern");
  } catch (const errors::Error&) {
    return false;
  }
  return compiled.Match(path);
}

bool MatchAny(const std::vector<std::string>& patterns, std::string_view path) {
  for (const std::string& p : patterns) {
    if (Match(p, path)) return true;
  }
  return false;
}

}  // namespace corvane::pathpattern
