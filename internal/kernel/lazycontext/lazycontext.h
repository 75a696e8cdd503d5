// Running a check whose context only names a value in its failure message,
// without writing that context for the many values that pass: at project scale
// the contexts of passing values were most of an admitter's allocations.
//
//   const lazycontext::Label row("compact requirement proof binding row #");
//   const lazycontext::Label third = row.Number(3);
//   std::string id = lazycontext::Labelled(third.Member("requirement_id"),
//                                          [&](std::string_view c) { return admit::RuleID(raw, c); });
//   std::string same = lazycontext::QuietThenLabelled([&] { return admit::RuleID(raw, ""); },
//                                                     [&] { return admit::RuleID(raw, third.str()); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/kernel/errors/errors.h"

namespace corvane::lazycontext {

// Returns quiet() when it succeeds, and labelled() otherwise: for a check made
// first without the texts that name values in its messages, and again with
// them only to throw the exact failure. The two must check the same things in
// the same order and give the same result.
template <typename Quiet, typename Labelled>
auto QuietThenLabelled(const Quiet& quiet, const Labelled& labelled) {
  try {
    return quiet();
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  return labelled();
}

// Returns check(context()) for a check that gives the same result, and fails at
// the same point, under any context: it runs first under an empty context and,
// only when that throws errors::Error, once more under context(), so that a
// failure carries the exact message.
template <typename Check, typename Context>
auto WithContext(const Check& check, const Context& context) {
  return QuietThenLabelled([&] { return check(std::string_view()); },
                           [&] {
                             const std::string text = context();
                             return check(std::string_view(text));
                           });
}

// The context of a checked value, written out only when asked for: a root
// text, then pieces each made from the label before (a member key after a
// blank, a list index in brackets, a number, a verbatim text). Making a label
// copies no text and allocates nothing. A label refers to the label it was
// made from and to the texts it was given, so it must not outlive them: pass a
// made label as an argument, or keep each one made from in a variable of its own.
class Label {
 public:
  explicit Label(std::string_view root) : text_(root) {}

  // Returns this label followed by a blank and `key`: "<label> key".
  Label Member(std::string_view key) const { return Label(this, piece::member, key, 0); }
  // Returns this label followed by `index` in brackets: "<label>[index]".
  Label Item(size_t index) const { return Label(this, piece::item, {}, index); }
  // Returns this label followed by the decimal digits of `n`.
  Label Number(uint64_t n) const { return Label(this, piece::number, {}, n); }
  // Returns this label followed by `text` as it is.
  Label Append(std::string_view text) const { return Label(this, piece::text, text, 0); }

  // Returns the context as messages write it.
  std::string str() const {
    std::string out;
    appendTo(out);
    return out;
  }

 private:
  enum class piece { text, member, item, number };
  Label(const Label* parent, piece kind, std::string_view text, uint64_t n)
      : parent_(parent), kind_(kind), text_(text), n_(n) {}
  void appendTo(std::string& out) const {
    if (parent_) parent_->appendTo(out);
    switch (kind_) {
      case piece::text:
        out += text_;
        break;
      case piece::member:
        out += ' ';
        out += text_;
        break;
      case piece::item:
        out += '[';
        out += std::to_string(n_);
        out += ']';
        break;
      case piece::number:
        out += std::to_string(n_);
        break;
    }
  }

  const Label* parent_ = nullptr;
  piece kind_ = piece::text;
  std::string_view text_;
  uint64_t n_ = 0;
};

// Returns check(label.str()) as WithContext does: the label's text is written
// only when check, run first under an empty context, throws errors::Error.
template <typename Check>
auto Labelled(const Label& label, const Check& check) {
  return WithContext(check, [&] { return label.str(); });
}

}  // namespace corvane::lazycontext
