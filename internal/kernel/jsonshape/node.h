// Private to the jsonshape package: the node behind a Shape.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/jsonshape/jsonshape.h"

namespace re2 {
class RE2;
}

namespace corvane::jsonshape {

enum kind : uint8_t {
  objectKind = 1,
  arrayKind = 2,
  stringKind = 3,
  numberKind = 4,
  integerLiteralKind = 5,
  integerMinimumKind = 6,
  tupleKind = 7,
  booleanKind = 8,
  stringLiteralKind = 9,
  stringSuffixKind = 10,
  stringGrammarKind = 11,
  decimalIntegerKind = 12,
  stringMapKind = 13,
  oneOfKind = 14,
  nullKind = 15,
};

// Each kind uses only some of the fields.
struct node {
  uint8_t kind = 0;
  bool nullable = false;
  std::vector<Property> properties;     // sorted bytewise by name, unique
  std::vector<std::string> exactlyOne;  // sorted; empty = no rule
  Shape element;
  int64_t minItems = 0;
  int64_t maxItems = -1;                // -1 = no bound
  std::vector<std::string> enumValues;  // sorted; empty = any text
  int64_t integer = 0;
  std::vector<Shape> tuple;
  std::string text;  // literal, suffix or grammar body
  std::shared_ptr<const re2::RE2> grammar;
  std::optional<bool> boolean;
  std::vector<Shape> alternatives;
  std::string discriminator;  // empty for a plain union
  std::map<std::string, Shape, std::less<>> branches;
};

struct shapeAccess {
  static const node* get(const Shape& s) { return s.node_.get(); }
  static Shape make(std::shared_ptr<const node> n) {
    Shape s;
    s.node_ = std::move(n);
    return s;
  }
};

}  // namespace corvane::jsonshape
