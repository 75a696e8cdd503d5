// The members of an object whose keys come from a closed table, found in one
// walk over the table and the object's keys (both ascend bytewise) in place of
// one search of the object per member and one search of the table per key, as
// admit::Member and admit::KnownKeys make them. For admitters that read most
// members of many records of one kind.
//
//   constexpr std::array<std::string_view, 3> keys = {"id", "kind", "name"};
//   const keytable::Members<keys> m(object);
//   if (!m.AllKnown()) admit::KnownKeys(object, keys, context);  // throws its message
//   const json::Value& id = m["id"];  // a name outside the table does not compile
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "internal/kernel/json/json.h"

namespace corvane::keytable {

template <const auto& Keys>
class Members {
  static_assert(std::is_sorted(Keys.begin(), Keys.end()), "the key table must ascend bytewise");

 public:
  // One of the table's keys, checked when compiled.
  struct Key {
    consteval Key(const char* name) : Index(indexOf(name)) {}  // NOLINT: implicit by design
    size_t Index;
  };

  explicit Members(const json::Object& object) {
    size_t k = 0;
    for (const auto& [name, value] : object) {
      while (k < Keys.size() && Keys[k] < name) ++k;
      if (k < Keys.size() && Keys[k] == name) {
        values_[k] = &value;
      } else {
        allKnown_ = false;
      }
    }
  }

  // Returns whether every key of the object is in the table.
  bool AllKnown() const { return allKnown_; }

  // Returns the member `key`, or a null value when the object has none (as
  // admit::Member reads a missing member).
  const json::Value& operator[](Key key) const {
    static const json::Value null;
    return values_[key.Index] != nullptr ? *values_[key.Index] : null;
  }

 private:
  static consteval size_t indexOf(std::string_view name) {
    for (size_t i = 0; i < Keys.size(); ++i)
      if (Keys[i] == name) return i;
    throw "not a key of the table";
  }

  std::array<const json::Value*, Keys.size()> values_{};
  bool allKnown_ = true;
};

}  // namespace corvane::keytable
