// The derivations from a secret form's tree: its RE2 text, the pattern of the
// prefixes of its matches, its leading anchors and its direct matcher. Each
// knows every construct it reads and stops the program at any other, so a form
// written with something new fails when the forms are built, not on a text.

#include "internal/kernel/admit/secretforms.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>

namespace corvane::admit::internal {
namespace {

// Exits instead of returning, and the `noreturn` mark is what lets functions such as `classChar`,
// `written` and `build` end in a call to it with no value to return.
[[noreturn]] void formFault(const std::string& what) {
  std::fprintf(stderr, "invalid built-in secret form: %s\n", what.c_str());
  std::exit(2);
}

FormNode withParts(FormNode::Kind kind, std::vector<FormNode> parts) {
  FormNode n;
  n.kind = kind;
  n.parts = std::move(parts);
  return n;
}

// Folds A to Z alone, whatever the locale; bytes from 0x80 up come back unchanged.
char asciiLowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A class member as RE2 writes it inside brackets.
std::string classChar(char32_t c, bool first, bool last) {
  // The place in the class decides two spellings: a hyphen is plain text only at either end, where
  // it cannot read as a range, and a caret only after the first member, where it cannot read as
  // negation. Cases that break out of the switch reach the fault below.
  switch (c) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case 0x85:
      return "\\x85";
    case '-':
      if (first || last) return "-";
      break;
    case '\\':
    case ']':
    case '[':
      break;
    case '^':
      if (!first) return "^";
      break;
    default:
      if (c > ' ' && c < 0x7F) return std::string(1, static_cast<char>(c));
      if (c == ' ') return " ";
      break;
  }
  formFault("a class member with no spelling: " + std::to_string(static_cast<uint32_t>(c)));
}

bool knownCategory(std::string_view name) { return name == "Zs" || name == "Zl" || name == "Zp"; }

std::string classText(const FormNode& n) {
  // Written out, an empty class would be `[]`, and RE2 takes a `]` right after the opening bracket
  // as a member, so the class would swallow the text that follows it.
  if (n.items.empty()) formFault("an empty class");
  std::string out = n.negated ? "[^" : "[";
  for (size_t i = 0; i < n.items.size(); ++i) {
    const ClassItem& item = n.items[i];
    const bool first = i == 0;
    const bool last = i + 1 == n.items.size();
    // A category takes precedence: `low` and `high` are not read when it is set.
    if (!item.category.empty()) {
      if (!knownCategory(item.category)) formFault("an unknown category: " + std::string(item.category));
      out += "\\p{" + std::string(item.category) + "}";
    } else if (item.low == item.high) {
      out += classChar(item.low, first, last);
    } else {
      if (item.low > item.high) formFault("a reversed range");
      // The low end of a range is never last and the high end never first, so a hyphen or caret as
      // an endpoint is judged by the side of the class it really stands on.
      out += classChar(item.low, first, false) + "-" + classChar(item.high, false, last);
    }
  }
  return out + "]";
}

std::string literalText(std::string_view bytes) {
  if (bytes.empty()) formFault("an empty literal");
  std::string out;
  for (char c : bytes) {
    if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) {
      // The backslash goes in ahead of the byte, which is pushed below in either case. The casts
      // in the other branch matter where `char` is signed, since a byte from 0x80 up would be
      // negative there.
      out.push_back('\\');
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      formFault("a literal byte outside printable ASCII");
    }
    out.push_back(c);
  }
  return out;
}

// Whether a quantifier written after `n` applies to all of it.
bool quantifiable(const FormNode& n) {
  // A quantifier binds to the last atom alone: `ab+` repeats just the b, so a literal qualifies
  // only at one byte. A repeat does not qualify either, because a second quantifier changes the
  // meaning of the first: `a+?` is a lazy `a+`.
  switch (n.kind) {
    case FormNode::Kind::Class:
    case FormNode::Kind::Group:
    case FormNode::Kind::Caseless:
      return true;
    case FormNode::Kind::Literal:
      return n.text.size() == 1;
    default:
      return false;
  }
}

std::string quantifier(int least, int most) {
  // A negative `most` means no bound, so it is left out of the order check. Samples of the
  // results: (0, -1) gives `*`, (2, -1) gives `{2,}`, (3, 3) gives `{3}` and (2, 5) gives `{2,5}`.
  // `prefixes` and `build` call this for the check alone and drop the text.
  if (least < 0 || (most >= 0 && most < least) || most == 0) formFault("a repeat with no sound count");
  if (least == 0 && most < 0) return "*";
  if (least == 1 && most < 0) return "+";
  if (least == 0 && most == 1) return "?";
  if (most < 0) return "{" + std::to_string(least) + ",}";
  if (least == most) return "{" + std::to_string(least) + "}";
  return "{" + std::to_string(least) + "," + std::to_string(most) + "}";
}

// `grouped` says that the caller has set `n` apart, by parentheses or by being the whole pattern,
// so that a bare `|` cannot reach its neighbours. It holds for the direct child alone: a sequence
// inside a group passes false on, since `ab|cd` within a longer sequence would split all of it.
std::string written(const FormNode& n, bool grouped) {
  switch (n.kind) {
    case FormNode::Kind::Literal:
      return literalText(n.text);
    case FormNode::Kind::Class:
      return classText(n);
    case FormNode::Kind::Repeat:
      // `unit` would add the missing group, but here the tree must hold it, so that the text
      // written is exactly what the tree says.
      if (n.parts.size() != 1 || !quantifiable(n.parts[0])) formFault("a repeat of an ungrouped part");
      return written(n.parts[0], false) + quantifier(n.least, n.most);
    case FormNode::Kind::Sequence: {
      std::string out;
      for (const FormNode& part : n.parts) out += written(part, false);
      return out;
    }
    case FormNode::Kind::Alternation: {
      if (!grouped) formFault("an alternation outside a group");
      if (n.parts.empty()) formFault("an empty alternation");
      std::string out;
      for (size_t i = 0; i < n.parts.size(); ++i) {
        if (i > 0) out.push_back('|');
        out += written(n.parts[i], false);
      }
      return out;
    }
    case FormNode::Kind::Group:
      return "(?:" + written(n.parts.at(0), true) + ")";
    case FormNode::Kind::Caseless:
      return "(?i:" + written(n.parts.at(0), true) + ")";
    case FormNode::Kind::TextStart:
      return "^";
  }
  formFault("an unknown node");
}

// The prefixes of a match of `n`, the empty text included.
std::string prefixes(const FormNode& n);

// A node written so that a quantifier after it applies to all of it.
std::string unit(const FormNode& n) {
  // An alternation still has to come inside a Group node: `written` is told that it is not grouped
  // and stops the program before the parentheses could be added.
  const std::string text = written(n, false);
  return quantifiable(n) ? text : "(?:" + text + ")";
}

// A prefix of a sequence either ends inside the part at `from`, or takes that part whole and goes
// on into the rest. For the bytes a, b this gives `(?:(?:a)?|a(?:b)?)`. The shorter branch comes
// first, so the pattern gives the longest prefix only when it is run for the longest match.
std::string sequencePrefixes(const std::vector<FormNode>& parts, size_t from) {
  // Reached for an empty list alone, as the recursion ends at the last part, one line down.
  if (from == parts.size()) return "";
  if (from + 1 == parts.size()) return prefixes(parts[from]);
  return "(?:" + prefixes(parts[from]) + "|" + unit(parts[from]) + sequencePrefixes(parts, from + 1) + ")";
}

std::string prefixes(const FormNode& n) {
  switch (n.kind) {
    case FormNode::Kind::Literal: {
      // This also ends the recursion: `sequencePrefixes` calls back here for each byte, and a
      // literal of one byte split again would yield itself for ever.
      if (n.text.size() == 1) return "(?:" + literalText(n.text) + ")?";
      std::vector<FormNode> bytes;
      for (char c : n.text) bytes.push_back(Literal(std::string_view(&c, 1)));
      return "(?:" + sequencePrefixes(bytes, 0) + ")";
    }
    case FormNode::Kind::Class:
      return "(?:" + classText(n) + ")?";
    case FormNode::Kind::Sequence:
      return "(?:" + sequencePrefixes(n.parts, 0) + ")";
    case FormNode::Kind::Alternation: {
      std::string out = "(?:";
      for (size_t i = 0; i < n.parts.size(); ++i) {
        if (i > 0) out.push_back('|');
        out += prefixes(n.parts[i]);
      }
      return out + ")";
    }
    case FormNode::Kind::Group:
      return prefixes(n.parts.at(0));
    case FormNode::Kind::Caseless:
      // The flag holds for the prefixes too.
      return "(?i:" + prefixes(n.parts.at(0)) + ")";
    case FormNode::Kind::Repeat: {
      // Some whole repetitions, then a prefix of one more.
      const FormNode& x = n.parts.at(0);
      // Called for its check: past it `most` is never 0, so the count `most - 1` below cannot be
      // negative.
      quantifier(n.least, n.most);
      // `least` plays no part, because a text with too few repetitions is still a prefix of a
      // match. For x{2,4} this writes x{0,3} and then a prefix of one more x; for a single
      // optional x there is no whole repetition to write.
      const std::string whole = n.most < 0    ? unit(x) + "*"
                                : n.most == 1 ? std::string()
                                              : unit(x) + "{0," + std::to_string(n.most - 1) + "}";
      return "(?:" + whole + prefixes(x) + ")";
    }
    case FormNode::Kind::TextStart:
      break;
  }
  formFault("no prefixes of this node");
}

// The leading literals of a node: each text in lower case with whether it is
// the whole match of the node (`complete`); `known` false when the node does
// not begin with a few literals.
struct leadingSet {
  bool known = true;
  std::vector<std::pair<std::string, bool>> texts;
};

// The most texts a sequence may grow to; a step that would pass it is dropped and the texts
// gathered so far are closed.
constexpr size_t maxLeading = 16;
// Used twice: `leading` lets a sequence branch while some text is shorter than this, and
// `LeadingAnchors` refuses a text that ends up shorter.
constexpr size_t shortestAnchor = 3;

leadingSet leading(const FormNode& n) {
  // All texts are folded to lower case, so a caseless group needs no work of its own and reads
  // like a plain one.
  switch (n.kind) {
    case FormNode::Kind::Literal: {
      std::string lower;
      for (char c : n.text) lower.push_back(asciiLowerByte(c));
      return {true, {{lower, true}}};
    }
    case FormNode::Kind::Class: {
      if (n.negated) return {false, {}};
      std::string members;
      for (const ClassItem& item : n.items) {
        // Small classes alone are spelled out. The subtraction is unsigned, so a reversed range
        // wraps to a huge span and is turned away here too. `[0-9]` spans 9 and is refused.
        if (!item.category.empty() || item.high >= 0x80 || item.high - item.low > 8) return {false, {}};
        for (char32_t c = item.low; c <= item.high; ++c) {
          const char lower = asciiLowerByte(static_cast<char>(c));
          // Both cases of a letter fold to one member, so `[Gg]` counts as the single literal g
          // and a word from `AnyCase` grows without branching.
          if (members.find(lower) == std::string::npos) members.push_back(lower);
        }
      }
      if (members.size() > 5) return {false, {}};
      leadingSet out;
      for (char c : members) out.texts.push_back({std::string(1, c), true});
      return out;
    }
    case FormNode::Kind::Repeat: {
      // A part that may be absent promises nothing: the empty text, marked incomplete, leaves what
      // came before it as it is and stops its growth.
      if (n.least == 0) return {true, {{"", false}}};
      leadingSet out = leading(n.parts.at(0));
      // Just the first copy is used. Unless the part occurs exactly once, more copies may follow,
      // so its texts begin the match but are not the whole of it: `(?:ab){2}` gives ab,
      // incomplete.
      if (n.least != 1 || n.most != 1) {
        for (auto& t : out.texts) t.second = false;
      }
      return out;
    }
    case FormNode::Kind::Sequence: {
      // One empty, complete text is the neutral start: joined with the texts of the first part it
      // gives just those texts.
      leadingSet out{true, {{"", true}}};
      for (const FormNode& part : n.parts) {
        // Once no text is complete, later parts cannot lengthen any of them.
        const bool open = std::any_of(out.texts.begin(), out.texts.end(), [](const auto& t) { return t.second; });
        if (!open) break;
        const leadingSet next = leading(part);
        const bool shortOnes = std::any_of(out.texts.begin(), out.texts.end(),
                                           [](const auto& t) { return t.first.size() < shortestAnchor; });
        // Past three bytes a literal is extended only by one literal: a
        // branch there would only make more anchors.
        if (!next.known || (!shortOnes && next.texts.size() != 1)) {
          for (auto& t : out.texts) t.second = false;
          break;
        }
        leadingSet grown;
        // Each complete text is joined with each text of the next part: a, b before c, d become
        // ac, ad, bc, bd. Incomplete ones are carried over unchanged.
        for (const auto& [text, complete] : out.texts) {
          if (!complete) {
            grown.texts.push_back({text, false});
            continue;
          }
          for (const auto& [more, whole] : next.texts) grown.texts.push_back({text + more, whole});
        }
        // Three classes of three letters would make 3, 9, then 27 texts; the last step is dropped,
        // which leaves nine of two bytes, and `LeadingAnchors` then rejects the form for their
        // length.
        if (grown.texts.size() > maxLeading) {
          for (auto& t : out.texts) t.second = false;
          break;
        }
        out = std::move(grown);
      }
      return out;
    }
    case FormNode::Kind::Alternation: {
      leadingSet out;
      for (const FormNode& part : n.parts) {
        leadingSet one = leading(part);
        // One branch with no known beginning is enough to refuse the whole, since a match through
        // it would start with none of the anchors.
        if (!one.known) return {false, {}};
        out.texts.insert(out.texts.end(), one.texts.begin(), one.texts.end());
      }
      return out;
    }
    case FormNode::Kind::Group:
    case FormNode::Kind::Caseless:
      return leading(n.parts.at(0));
    case FormNode::Kind::TextStart:
      break;
  }
  return {false, {}};
}

}  // namespace

FormNode Literal(std::string_view bytes) {
  FormNode n;
  n.kind = FormNode::Kind::Literal;
  n.text = std::string(bytes);
  return n;
}

// The word is given in lower case: only a to z become classes, and any other byte stays a literal
// that matches as written.
FormNode AnyCase(std::string_view word) {
  std::vector<FormNode> parts;
  for (char c : word) {
    if (c >= 'a' && c <= 'z') {
      parts.push_back(Class({Char(static_cast<char32_t>(c - 'a' + 'A')), Char(static_cast<char32_t>(c))}));
    } else {
      parts.push_back(Literal(std::string_view(&c, 1)));
    }
  }
  return Sequence(std::move(parts));
}

FormNode Class(std::vector<ClassItem> items, bool negated) {
  FormNode n;
  n.kind = FormNode::Kind::Class;
  n.items = std::move(items);
  n.negated = negated;
  return n;
}

ClassItem Char(char32_t c) { return {c, c, {}}; }

ClassItem Range(char32_t low, char32_t high) { return {low, high, {}}; }

// The item keeps a view of `name`, not a copy, so the characters must outlive every tree that
// holds the item, as those of a string literal do.
ClassItem Category(std::string_view name) { return {0, 0, name}; }

std::vector<ClassItem> Chars(std::string_view chars) {
  std::vector<ClassItem> items;
  // Each byte becomes one code point. Without the cast a byte from 0x80 up would turn into a huge
  // code point where `char` is signed.
  for (char c : chars) items.push_back(Char(static_cast<unsigned char>(c)));
  return items;
}

// The counts are stored unchecked; `written`, `prefixes` and `build` check them through
// `quantifier` when they read the node.
FormNode Repeat(FormNode part, int least, int most) {
  FormNode n = withParts(FormNode::Kind::Repeat, {});
  // Moved in by push_back because the elements of a braced list can only be copied, which would
  // duplicate the whole subtree.
  n.parts.push_back(std::move(part));
  n.least = least;
  n.most = most;
  return n;
}

FormNode Sequence(std::vector<FormNode> parts) { return withParts(FormNode::Kind::Sequence, std::move(parts)); }

FormNode Alternation(std::vector<FormNode> parts) { return withParts(FormNode::Kind::Alternation, std::move(parts)); }

FormNode Group(FormNode part) {
  FormNode n = withParts(FormNode::Kind::Group, {});
  n.parts.push_back(std::move(part));
  return n;
}

FormNode Caseless(FormNode part) {
  FormNode n = withParts(FormNode::Kind::Caseless, {});
  n.parts.push_back(std::move(part));
  return n;
}

FormNode TextStart() {
  FormNode n;
  n.kind = FormNode::Kind::TextStart;
  return n;
}

// The whole form counts as grouped, so an alternation at the top is written bare, as in `a|b`;
// whoever places this text inside a larger pattern has to group it.
std::string PatternText(const FormNode& form) { return written(form, true); }

std::string PrefixPatternText(const FormNode& form) { return prefixes(form); }

std::vector<std::string> LeadingAnchors(const FormNode& form) {
  const leadingSet set = leading(form);
  // An empty list can come from a class or an alternation with no members, which `leading` does
  // not refuse itself.
  if (!set.known || set.texts.empty()) formFault("a form that begins with no literal: " + PatternText(form));
  std::vector<std::string> anchors;
  for (const auto& [text, complete] : set.texts) {
    if (text.size() < shortestAnchor) formFault("a form whose anchor is shorter than three bytes: " + text);
    // Branches that differ only in case fold to the same text, and it is kept once.
    if (std::find(anchors.begin(), anchors.end(), text) == anchors.end()) anchors.push_back(text);
  }
  return anchors;
}

// `build` numbers the positions and fills `follow_`, `byByte_` and `wide_`, so it has to run
// before anything else here. The rest turns these into a deterministic table by the subset
// construction. For the form ab that is three states (failed, a expected, b expected) and four
// byte classes (a, b, other ASCII, outside ASCII), so 12 entries.
DirectForm::DirectForm(const FormNode& form, Scope scope, const FormNode* runClass) : scope_(scope) {
  const fragment whole = build(form, false);
  // A match is recorded on the step that reads its last byte, so a match of no bytes would have no
  // entry to stand in.
  if (whole.nullable) formFault("a directly tested form that matches the empty text");
  first_ = whole.first;
  last_ = whole.last;
  // The bytes that no position tells apart step alike: one class each. The
  // bytes outside ASCII, which no position takes, are a class of their own.
  for (int c = 0; c < 256; ++c) {
    size_t k = 0;
    while (k < classBytes_.size() &&
           ((classBytes_[k] >= 0x80) != (c >= 0x80) || !(byByte_[classBytes_[k]] == byByte_[c]))) {
      ++k;
    }
    if (k == classBytes_.size()) classBytes_.push_back(static_cast<unsigned char>(c));
    // There are at most 256 classes, one for each byte, so the number fits in eight bits.
    classOf_[c] = static_cast<uint8_t>(k);
  }
  // The sets of live positions the form can be in, each a state, with the
  // state each class of bytes leads to: made once here, so that testing the
  // form reads one table entry a byte. State 0 is the failed form's.
  std::vector<positions> sets = {positions{}, first_};
  std::unordered_map<positions, uint32_t, positionsHash> index = {{positions{}, 0}, {first_, 1}};
  const size_t classes = classBytes_.size();
  std::vector<uint32_t> next;
  std::vector<uint8_t> flags;
  // `sets` grows while it is walked and serves as the list of work still to do. The walk starts at
  // 1, so row 0 keeps its zeros and the failed state leads only to itself.
  for (size_t state = 1; state < sets.size(); ++state) {
    const bool wideLive = sets[state].meets(wide_);
    for (size_t k = 0; k < classes; ++k) {
      bool matched = false;
      const positions after = step(sets[state], classBytes_[k], &matched);
      auto found = index.find(after);
      if (found == index.end()) {
        // The bound also keeps the entries sound: 4096 states of at most 256 classes give rows
        // below 2^20, clear of the flags in bits 29 to 31.
        if (sets.size() == maxStates) formFault("a directly tested form of more than 4096 states");
        found = index.emplace(after, static_cast<uint32_t>(sets.size())).first;
        sets.push_back(after);
      }
      // A state found just now needs its row too; the new entries start at zero.
      next.resize(sets.size() * classes);
      flags.resize(sets.size() * classes);
      next[state * classes + k] = found->second;
      flags[state * classes + k] =
          static_cast<uint8_t>((matched ? 1 : 0) | (wideLive && classBytes_[k] >= 0x80 ? 2 : 0));
    }
  }
  next.resize(sets.size() * classes);
  flags.resize(sets.size() * classes);
  steps_.resize(next.size());
  for (size_t e = 0; e < next.size(); ++e) {
    steps_[e] = static_cast<uint32_t>(next[e] * classes) | ((flags[e] & 1) != 0 ? matchedStep : 0) |
                ((flags[e] & 2) != 0 ? undecidedStep : 0);
  }
  loopsOverRun_.assign(sets.size(), false);
  if (runClass != nullptr) {
    uint64_t members[2] = {0, 0};
    // Bytes from 0x80 up stay 0 in `runBytes_`, so a run ends at the first of them; hence the
    // class has to lie wholly within ASCII.
    if (runClass->kind != FormNode::Kind::Class || runClass->negated) formFault("a run class that is not a class");
    for (const ClassItem& item : runClass->items) {
      if (addMembers(item, false, members)) formFault("a run class outside ASCII");
    }
    for (unsigned c = 0; c < 128; ++c) runBytes_[c] = static_cast<uint8_t>(members[c / 64] >> (c % 64) & 1);
    for (size_t state = 1; state < sets.size(); ++state) {
      const uint32_t row = static_cast<uint32_t>(state * classes);
      bool loops = true;
      for (unsigned c = 0; c < 128 && loops; ++c) {
        // Comparing the whole entry with the bare row also rules out a match or an undecided step.
        // This holds only while `loopingStep` is not yet set, so the marking has to come after all
        // states are tested.
        if ((members[c / 64] >> (c % 64) & 1) != 0) loops = steps_[row + classOf_[c]] == row;
      }
      loopsOverRun_[state] = loops;
    }
    // Each step into such a state says so.
    for (uint32_t& e : steps_) {
      // Clearing the flags and dividing by the number of classes turns a row back into its state
      // number.
      if (loopsOverRun_[(e & ~(matchedStep | undecidedStep)) / classes]) e |= loopingStep;
    }
  }
}

bool DirectForm::addMembers(const ClassItem& item, bool caseless, uint64_t (&bytes)[2]) const {
  auto set = [&](char32_t c) { bytes[c / 64] |= uint64_t{1} << (c % 64); };
  auto add = [&](char32_t c) {
    set(c);
    if (caseless && c >= 'a' && c <= 'z') set(c - 'a' + 'A');
    if (caseless && c >= 'A' && c <= 'Z') set(c - 'A' + 'a');
  };
  if (!item.category.empty()) {
    if (scope_ == Scope::ascii) formFault("a key form's category");
    // The ASCII members of the categories the forms are written with: of the
    // space separators the space, of the line and paragraph separators none.
    if (item.category == "Zs") {
      add(' ');
    } else if (item.category != "Zl" && item.category != "Zp") {
      formFault("a category with no known ASCII members: " + std::string(item.category));
    }
    return true;
  }
  if (item.low > item.high) formFault("a reversed range");
  if (item.high >= 0x80 && scope_ == Scope::ascii) formFault("a key form's class outside ASCII");
  // The cap keeps `c / 64` within the two words of `bytes`; an item wholly outside ASCII adds
  // nothing here and shows in the return value alone.
  for (char32_t c = item.low; c <= std::min<char32_t>(item.high, 0x7F); ++c) add(c);
  // Case folding reads U+017F as s and U+212A as k.
  auto folds = [&](char c) {
    const char32_t lower = static_cast<unsigned char>(c), upper = lower - 'a' + 'A';
    return (item.low <= lower && lower <= item.high) || (item.low <= upper && upper <= item.high);
  };
  // A caseless `[a-z]` holds s and k and so reports members outside ASCII, though its own range
  // ends at z.
  return item.high >= 0x80 || (caseless && (folds('s') || folds('k')));
}

size_t DirectForm::newPosition(const uint64_t (&bytes)[2], bool wide) {
  // The position's number is its index in `follow_`, and the emplace_back below keeps the two in
  // step.
  const size_t p = follow_.size();
  if (p == words * 64) formFault("a directly tested form of more than 512 positions");
  follow_.emplace_back();
  for (unsigned c = 0; c < 128; ++c) {
    // Stored by byte rather than by position, so that `step` finds every position that takes a
    // byte with one intersection.
    if (bytes[c / 64] >> (c % 64) & 1) byByte_[c].bits[p / 64] |= uint64_t{1} << (p % 64);
  }
  if (wide) wide_.bits[p / 64] |= uint64_t{1} << (p % 64);
  return p;
}

// Returns the positions that can begin and end a match of `n` and whether it can be empty, and
// records in `follow_` which may come next. Each call makes new positions, so a repeat has to call
// it once per copy; one fragment used twice would merge the copies and lose the count.
DirectForm::fragment DirectForm::build(const FormNode& n, bool caseless) {
  auto single = [](size_t p) {
    positions s;
    s.bits[p / 64] |= uint64_t{1} << (p % 64);
    return s;
  };
  // Every position of `f.last` may be followed by every one of `next`.
  auto link = [this](const positions& from, const positions& next) {
    for (size_t w = 0; w < words; ++w) {
      // `countr_zero` gives the index of the lowest set bit and `m &= m - 1` clears it, so the
      // loop runs once for each position in the set.
      for (uint64_t m = from.bits[w]; m != 0; m &= m - 1) follow_[w * 64 + std::countr_zero(m)].add(next);
    }
  };
  // Makes `f` the fragment of `f` followed by `g`.
  auto concatenate = [&link](fragment& f, const fragment& g) {
    // The link needs the old `f.last` and the next line the old `f.nullable`, so both come before
    // the updates.
    link(f.last, g.first);
    if (f.nullable) f.first.add(g.first);
    if (g.nullable) {
      f.last.add(g.last);
    } else {
      f.last = g.last;
    }
    f.nullable = f.nullable && g.nullable;
  };
  switch (n.kind) {
    case FormNode::Kind::Literal: {
      fragment f{true, {}, {}};
      for (char c : n.text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) formFault("a directly tested form's literal outside ASCII");
        uint64_t bytes[2] = {0, 0};
        const bool wide = addMembers(Char(b), caseless, bytes);
        const positions p = single(newPosition(bytes, wide));
        if (f.nullable) {
          f.first = p;
        } else {
          link(f.last, p);
        }
        f.last = p;
        f.nullable = false;
      }
      return f;
    }
    case FormNode::Kind::Class: {
      if (n.negated && scope_ == Scope::ascii) formFault("a key form's negated class");
      uint64_t bytes[2] = {0, 0};
      bool wide = false;
      // `addMembers` stands on the left so that it runs for every item; with `wide` first, the
      // items after the first wide one would be left out.
      for (const ClassItem& item : n.items) wide = addMembers(item, caseless, bytes) || wide;
      // The complement is taken after folding, so a caseless `[^a]` excludes both a and A.
      if (n.negated) {
        // Everything else, and every character outside ASCII but the few members there.
        bytes[0] = ~bytes[0];
        bytes[1] = ~bytes[1];
        wide = true;
      }
      const positions p = single(newPosition(bytes, wide));
      return {false, p, p};
    }
    case FormNode::Kind::Sequence: {
      fragment f{true, {}, {}};
      for (const FormNode& part : n.parts) concatenate(f, build(part, caseless));
      return f;
    }
    case FormNode::Kind::Alternation: {
      if (n.parts.empty()) formFault("an empty alternation");
      // Starts out not nullable, since it becomes so only through a branch that is; the branches
      // are joined side by side and never linked to each other.
      fragment f{false, {}, {}};
      for (const FormNode& part : n.parts) {
        const fragment g = build(part, caseless);
        f.nullable = f.nullable || g.nullable;
        f.first.add(g.first);
        f.last.add(g.last);
      }
      return f;
    }
    case FormNode::Kind::Group:
      return build(n.parts.at(0), caseless);
    case FormNode::Kind::Repeat: {
      quantifier(n.least, n.most);
      // x{n,m} is n copies of x, then m - n optional copies (or one copy
      // repeated any number of times when there is no bound).
      fragment f{true, {}, {}};
      auto append = [&](const fragment& g) { concatenate(f, g); };
      // Each copy takes positions of its own, so counts use up the limit of 512: a class repeated
      // 40 times takes 40.
      for (int k = 0; k < n.least; ++k) append(build(n.parts.at(0), caseless));
      if (n.most < 0) {
        fragment g = build(n.parts.at(0), caseless);
        // The loop back makes this one copy stand for any further number, and marking it nullable
        // allows none: x{2,} is two required copies and this one.
        link(g.last, g.first);
        g.nullable = true;
        append(g);
      } else {
        for (int k = n.least; k < n.most; ++k) {
          fragment g = build(n.parts.at(0), caseless);
          // Each extra copy may be skipped by itself: x{1,3} is one required copy and two nullable
          // ones.
          g.nullable = true;
          append(g);
        }
      }
      return f;
    }
    case FormNode::Kind::Caseless:
      if (scope_ == Scope::ascii) formFault("a caseless group in a key form");
      // The flag is passed down to everything below, and no node turns it off again.
      return build(n.parts.at(0), true);
    case FormNode::Kind::TextStart:
      formFault("the start of the text in a directly tested form");
  }
  formFault("an unknown node");
}

DirectForm::positions DirectForm::step(const positions& live, unsigned char c, bool* matched) const {
  positions next = live;
  // `live` holds the positions that may take the next byte, not those that took the last. Hence a
  // match is read from the ones that did take `c`, and the set returned is their followers; it can
  // be empty although a match has just ended.
  next.keep(byByte_[c]);
  *matched = next.meets(last_);
  positions after;
  for (size_t w = 0; w < words; ++w) {
    for (uint64_t m = next.bits[w]; m != 0; m &= m - 1) after.add(follow_[w * 64 + std::countr_zero(m)]);
  }
  return next.empty() ? next : after;
}

// A `runEnd` of 0 never moves the index forward.
DirectForm::Result DirectForm::Run(std::string_view text, size_t start) const { return Run(text, start, 0); }

// Stops at the first byte that ends a match, not at the longest match. For `ghp_[a-z]+`, "ghp_x"
// returns matched with 5, while "ghp!" fails at the fourth byte and returns a reach of 3. `runEnd`
// must not exceed `text.size()`, because the end test after a skip is one for equality.
DirectForm::Result DirectForm::Run(std::string_view text, size_t start, size_t runEnd) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // The row of state 1, the form before its first byte.
  uint32_t row = static_cast<uint32_t>(classBytes_.size());
  bool loops = loopsOverRun_[1];
  size_t i = start;
  for (; i < text.size(); ++i) {
    if (loops) {
      // Bound: every byte of the run class leads this state back to itself
      // with no match ending. Those of [i, runEnd) are known to be of it;
      // past that, a run of them is read eight bytes at a time, with no
      // chain of loads from one byte to the next.
      i = std::max(i, runEnd);
      while (i + 8 <= text.size() &&
             (runBytes_[p[i]] & runBytes_[p[i + 1]] & runBytes_[p[i + 2]] & runBytes_[p[i + 3]] & runBytes_[p[i + 4]] &
              runBytes_[p[i + 5]] & runBytes_[p[i + 6]] & runBytes_[p[i + 7]]) != 0) {
        i += 8;
      }
      while (i < text.size() && runBytes_[p[i]] != 0) ++i;
      // The text ended inside the run with the form still viable, so the reach is the end of the
      // text. Otherwise the byte at `i` is outside the run class and takes an ordinary step.
      if (i == text.size()) break;
    }
    const uint32_t step = steps_[row + classOf_[p[i]]];
    if ((step & matchedStep) != 0) return {true, i + 1};
    // Comes ahead of the test for the failed row, since such a step also leads to row 0 and would
    // otherwise pass for a decided failure.
    if ((step & undecidedStep) != 0) return {false, i, false};
    row = step & ~loopingStep;
    loops = (step & loopingStep) != 0;
    // Leaves before `i` advances, so the reach stops short of the byte that failed.
    if (row == 0) break;
  }
  return {false, i};
}

}  // namespace corvane::admit::internal
