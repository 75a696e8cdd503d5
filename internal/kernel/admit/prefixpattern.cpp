// The pattern of every prefix of a pattern's matches, for the secret forms.
//
// The secret detector reads a text in several versions (without hidden scalars,
// after each round of escape decoding), and most of a version is copied from the
// one before. A form's match that starts in a copied stretch can only be new if
// it reaches a byte that changed, so the detector keeps, for each anchor, how far
// its form stays viable: the end of the longest prefix of a possible match, the
// longest match of this prefix pattern. The forms are written in a small part of
// RE2's syntax (literals, escapes, classes, groups with or without flags,
// alternation and the greedy quantifiers), which is parsed here; the parse is
// checked by writing the pattern back out, so a pattern outside that part stops
// the program at start-up.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/builtin_pattern.h"

namespace corvane::admit::internal {
namespace {

struct node {
  enum class kind { alternation, sequence, atom, group, repeat } what;
  std::string text;  // an atom's text, a group's opening ("(?:", "(?i:"), a repeat's quantifier
  int least = 0;     // for a repeat
  int most = 0;      // for a repeat; -1 for no bound
  std::vector<std::unique_ptr<node>> parts;
};

[[noreturn]] void fault(std::string_view pattern, const char* what) {
  std::fprintf(stderr, "invalid built-in secret pattern (%s): %.*s\n", what, static_cast<int>(pattern.size()),
               pattern.data());
  std::exit(2);
}

class parser {
 public:
  explicit parser(std::string_view pattern) : pattern_(pattern) {}

  std::unique_ptr<node> whole() {
    std::unique_ptr<node> n = alternation();
    if (at_ != pattern_.size()) fault(pattern_, "unbalanced group");
    return n;
  }

 private:
  std::unique_ptr<node> alternation() {
    auto alt = std::make_unique<node>();
    alt->what = node::kind::alternation;
    alt->parts.push_back(sequence());
    while (at_ < pattern_.size() && pattern_[at_] == '|') {
      ++at_;
      alt->parts.push_back(sequence());
    }
    return alt;
  }

  std::unique_ptr<node> sequence() {
    auto seq = std::make_unique<node>();
    seq->what = node::kind::sequence;
    while (at_ < pattern_.size() && pattern_[at_] != '|' && pattern_[at_] != ')') {
      seq->parts.push_back(quantified(item()));
    }
    return seq;
  }

  std::unique_ptr<node> item() {
    auto n = std::make_unique<node>();
    const size_t start = at_;
    const char c = pattern_[at_];
    if (c == '(') {
      for (std::string_view opening : {"(?:", "(?i:"}) {
        if (pattern_.substr(at_, opening.size()) == opening) {
          n->what = node::kind::group;
          n->text = std::string(opening);
          at_ += opening.size();
          n->parts.push_back(alternation());
          if (at_ >= pattern_.size() || pattern_[at_] != ')') fault(pattern_, "unclosed group");
          ++at_;
          return n;
        }
      }
      fault(pattern_, "capturing or unknown group");
    }
    if (c == '^' || c == '$' || c == '*' || c == '+' || c == '?' || c == '{') fault(pattern_, "assertion or stray");
    n->what = node::kind::atom;
    if (c == '[') {
      ++at_;
      if (at_ < pattern_.size() && pattern_[at_] == '^') ++at_;
      if (at_ < pattern_.size() && pattern_[at_] == ']') ++at_;
      while (at_ < pattern_.size() && pattern_[at_] != ']') at_ += pattern_[at_] == '\\' ? 2 : 1;
      if (at_ >= pattern_.size()) fault(pattern_, "unclosed class");
      ++at_;
    } else if (c == '\\') {
      if (at_ + 1 >= pattern_.size()) fault(pattern_, "trailing backslash");
      const char e = pattern_[at_ + 1];
      at_ += 2;
      if (e == 'x') {
        at_ += 2;
      } else if (e == 'p' || e == 'P') {
        const size_t close = pattern_.find('}', at_);
        if (close == std::string_view::npos) fault(pattern_, "unclosed property");
        at_ = close + 1;
      }
    } else {
      ++at_;
      // The continuation bytes of a character outside ASCII belong to it.
      while (at_ < pattern_.size() && (static_cast<unsigned char>(pattern_[at_]) & 0xC0) == 0x80) ++at_;
    }
    if (at_ > pattern_.size()) fault(pattern_, "truncated escape");
    n->text = std::string(pattern_.substr(start, at_ - start));
    return n;
  }

  std::unique_ptr<node> quantified(std::unique_ptr<node> n) {
    while (at_ < pattern_.size()) {
      const size_t start = at_;
      int least = 0;
      int most = -1;
      const char c = pattern_[at_];
      if (c == '*') {
        ++at_;
      } else if (c == '+') {
        least = 1;
        ++at_;
      } else if (c == '?') {
        most = 1;
        ++at_;
      } else if (c == '{') {
        const size_t close = pattern_.find('}', at_);
        if (close == std::string_view::npos) fault(pattern_, "unclosed count");
        const std::string counts(pattern_.substr(at_ + 1, close - at_ - 1));
        const size_t comma = counts.find(',');
        least = std::atoi(counts.substr(0, comma).c_str());
        if (comma == std::string::npos) {
          most = least;
        } else if (comma + 1 < counts.size()) {
          most = std::atoi(counts.substr(comma + 1).c_str());
        }
        at_ = close + 1;
      } else {
        break;
      }
      if (at_ < pattern_.size() && pattern_[at_] == '?') fault(pattern_, "lazy quantifier");
      auto r = std::make_unique<node>();
      r->what = node::kind::repeat;
      r->text = std::string(pattern_.substr(start, at_ - start));
      r->least = least;
      r->most = most;
      r->parts.push_back(std::move(n));
      n = std::move(r);
    }
    return n;
  }

  std::string_view pattern_;
  size_t at_ = 0;
};

// The pattern as it was written.
std::string written(const node& n) {
  std::string out;
  switch (n.what) {
    case node::kind::alternation:
      for (size_t i = 0; i < n.parts.size(); ++i) {
        if (i > 0) out.push_back('|');
        out += written(*n.parts[i]);
      }
      return out;
    case node::kind::sequence:
      for (const auto& part : n.parts) out += written(*part);
      return out;
    case node::kind::atom:
      return n.text;
    case node::kind::group:
      return n.text + written(*n.parts[0]) + ")";
    case node::kind::repeat:
      return written(*n.parts[0]) + n.text;
  }
  return out;
}

// A node written so that a quantifier after it applies to all of it.
std::string unit(const node& n) {
  if (n.what == node::kind::atom || n.what == node::kind::group) return written(n);
  return "(?:" + written(n) + ")";
}

std::string prefixes(const node& n);

// The prefixes of parts[from..] in order: a prefix of the first part, or the
// whole first part and a prefix of the rest.
std::string sequencePrefixes(const node& n, size_t from) {
  if (from == n.parts.size()) return "";
  if (from + 1 == n.parts.size()) return prefixes(*n.parts[from]);
  return "(?:" + prefixes(*n.parts[from]) + "|" + unit(*n.parts[from]) + sequencePrefixes(n, from + 1) + ")";
}

// The pattern of every prefix of a match of `n` (the empty text included).
std::string prefixes(const node& n) {
  switch (n.what) {
    case node::kind::alternation: {
      std::string out = "(?:";
      for (size_t i = 0; i < n.parts.size(); ++i) {
        if (i > 0) out.push_back('|');
        out += prefixes(*n.parts[i]);
      }
      return out + ")";
    }
    case node::kind::sequence:
      return "(?:" + sequencePrefixes(n, 0) + ")";
    case node::kind::atom:
      return "(?:" + n.text + ")?";
    case node::kind::group:
      // The flags of a group hold for its prefixes too.
      return n.text + prefixes(*n.parts[0]) + ")";
    case node::kind::repeat: {
      // Some whole repetitions, then a prefix of one more.
      const node& x = *n.parts[0];
      if (n.most == 0) return "(?:)";
      const std::string whole = n.most < 0    ? unit(x) + "*"
                                : n.most == 1 ? std::string()
                                              : unit(x) + "{0," + std::to_string(n.most - 1) + "}";
      return "(?:" + whole + prefixes(x) + ")";
    }
  }
  return "";
}

}  // namespace

std::string PrefixPattern(std::string_view pattern) {
  const std::unique_ptr<node> tree = parser(pattern).whole();
  if (written(*tree) != pattern) fault(pattern, "parse does not write the pattern back");
  return prefixes(*tree);
}

}  // namespace corvane::admit::internal
