// Declarative shapes of JSON documents, used both to admit caller JSON and to
// check the documents the program builds itself.
//
// A package declares the structure of a document once, as a constant `Shape`
// built at start-up, and uses it two ways: `Admit` checks a decoded caller
// value and returns a fresh copy holding only what the shape declares;
// `CheckGenerated` runs the same checks over a value the program built (its
// native integers accepted as integers) and builds nothing. The first violation
// throws one errors::Error reading: the context, the path to the offending value
// (".member" and "[index]" segments, outermost first, nothing before the first
// segment), one blank and the rule:
//
//   static const jsonshape::Shape kInput = jsonshape::Object({
//       jsonshape::RequiredProperty("schemaVersion", jsonshape::IntegerLiteral(1)),
//       jsonshape::OptionalProperty("items", jsonshape::Array(jsonshape::String(), 0)),
//   });
//   json::Value admitted = kInput.Admit(raw, "witness vocabulary");
//   // throws e.g. "witness vocabulary.items[2] must be a string"
//
// Shapes are immutable and share their nodes; copy them freely and use them
// from any thread. A malformed declaration is a programming error: the
// constructor writes its fixed message to standard error and stops the
// process with exit status 2.
//
// Semantic rules (uniqueness, sorting, cross references, secret-like text) are
// not part of a shape; admitters apply them after structural admission.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::jsonshape {

struct Property;
struct node;

class Shape {
 public:
  // A shape without a node: an invalid declaration that refuses every value
  // with "has an invalid JSON shape declaration".
  Shape() = default;

  // Returns the admitted copy of `raw` (only declared members, null kept where
  // a nullable shape allows it). Throws errors::Error on the first violation.
  json::Value Admit(const json::Value& raw, std::string_view context) const;

  // Returns normally when Admit would accept the caller value `raw`; throws
  // what Admit throws otherwise. Builds nothing.
  void Check(const json::Value& raw, std::string_view context) const;

  // Returns normally when the program-built `value` conforms; throws
  // errors::Error with the same message form as Admit otherwise.
  void CheckGenerated(const json::Value& value, std::string_view context) const;

  // Returns the shape of the member `name` of an object shape (optional or
  // not); nullopt for any other shape or an undeclared name.
  std::optional<Shape> Property(std::string_view name) const;

  // Returns the element shape of an array shape (Array, BoundedArray);
  // nullopt for any other shape, tuples included.
  std::optional<Shape> Element() const;

  // Returns true when the shape holds a node (every constructor's result does).
  bool valid() const { return node_ != nullptr; }

 private:
  friend struct shapeAccess;
  std::shared_ptr<const node> node_;
};

// One member of an object shape. Made by RequiredProperty and OptionalProperty.
struct Property {
  std::string name;
  Shape shape;
  bool optional = false;
};

// Returns a required, respectively optional, object member.
Property RequiredProperty(std::string name, Shape shape);
Property OptionalProperty(std::string name, Shape shape);

// Returns a shape accepting any text.
Shape String();
// Returns a shape accepting text equal to one of `members` (kept sorted
// bytewise); an empty set is a declaration fault.
Shape Enum(std::vector<std::string> members);
// Returns a shape accepting any JSON number text.
Shape Number();
// Returns a shape accepting a canonical integer equal to `value`.
Shape IntegerLiteral(int64_t value);
// Returns a shape accepting a canonical signed 64-bit integer >= `minimum`.
Shape IntegerMinimum(int64_t minimum);
// Returns a shape accepting any boolean.
Shape Boolean();
// Returns a shape accepting only the boolean `value`.
Shape BooleanLiteral(bool value);
// Returns a shape accepting exactly the text `literal`.
Shape StringLiteral(std::string literal);
// Returns a shape accepting text that ends with `suffix`.
Shape StringSuffix(std::string suffix);
// Returns a shape accepting text that the RE2 grammar `body` matches as a
// whole (compiled once here, anchored at both ends).
Shape StringGrammar(std::string body);
// Returns a shape accepting text that spells a canonical signed 64-bit integer.
Shape DecimalIntegerString();
// Returns a shape accepting an object of text values with at most
// `maxMembers` members (any member names).
Shape StringMap(int64_t maxMembers);
// Returns a shape accepting only null.
Shape Null();
// Returns a shape accepting a list of at least `minItems` elements, each
// matching `element`.
Shape Array(Shape element, int64_t minItems);
// Returns Array(element, minItems) that also refuses more than `maxItems`.
Shape BoundedArray(Shape element, int64_t minItems, int64_t maxItems);
// Returns a shape accepting a list of exactly elements.size() items, item i
// matching elements[i].
Shape Tuple(std::vector<Shape> elements);
// Returns a closed object shape with exactly the given members (kept sorted
// bytewise by name).
Shape Object(std::vector<Property> properties);
// Returns a copy of the object shape `object` in which exactly one of the
// optional members `names` must be present.
Shape ExactlyOne(const Shape& object, std::vector<std::string> names);
// Returns a shape accepting a value that exactly one alternative accepts.
Shape OneOf(std::vector<Shape> alternatives);
// Returns a union of object shapes selected by the string-literal member
// `tag` of each alternative.
Shape DiscriminatedUnion(std::string tag, std::vector<Shape> alternatives);
// Returns a copy of `shape` that also accepts null.
Shape Nullable(const Shape& shape);
// Returns a copy of `shape` that does not accept null (other than a Null shape).
Shape NonNullable(const Shape& shape);

}  // namespace corvane::jsonshape
