// Running a check whose context only names a value in its failure message,
// without writing that context for the many values that pass: at project scale
// the contexts of passing values were most of an admitter's allocations.
//
//   std::string id = lazycontext::WithContext([&](std::string_view c) { return admit::RuleID(raw, c); },
//                                             [&] { return parent + " id"; });
//   Entry e = lazycontext::QuietThenLabelled([&] { return admitEntry(raw, false); },
//                                            [&] { return admitEntry(raw, true); });
#pragma once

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
  } catch (const errors::Error&) {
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

}  // namespace corvane::lazycontext
