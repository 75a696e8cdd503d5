// Shape constructors. A malformed declaration is a programming error of the
// declaring package: it stops the process with a fixed message.
#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "internal/kernel/jsonshape/node.h"

namespace corvane::jsonshape {
namespace {

// Flushes before std::_Exit, which runs no destructors or exit handlers and need not flush
// streams. Since it does not return, code after a failed check can rely on the condition, for
// example dereference a node just tested for null.
[[noreturn]] void declarationFault(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(2);
}

Shape make(node n) { return shapeAccess::make(std::make_shared<const node>(std::move(n))); }

node ofKind(uint8_t k) {
  node n;
  n.kind = k;
  return n;
}

const node* nodeOf(const Shape& s) { return shapeAccess::get(s); }

}  // namespace

Property RequiredProperty(std::string name, Shape shape) { return Property{std::move(name), std::move(shape), false}; }

Property OptionalProperty(std::string name, Shape shape) { return Property{std::move(name), std::move(shape), true}; }

Shape String() { return make(ofKind(stringKind)); }

Shape Enum(std::vector<std::string> members) {
  // An empty enumValues means any text is allowed, so an empty list let through here would declare
  // the opposite of an enum without members.
  if (members.empty()) declarationFault("empty JSON enum shape declaration");
  std::sort(members.begin(), members.end());
  // std::unique drops only neighbouring repeats, so the sort must come first: b, a, b becomes a,
  // b, b and then a, b.
  members.erase(std::unique(members.begin(), members.end()), members.end());
  node n = ofKind(stringKind);
  n.enumValues = std::move(members);
  return make(std::move(n));
}

Shape Number() { return make(ofKind(numberKind)); }

Shape IntegerLiteral(int64_t value) {
  node n = ofKind(integerLiteralKind);
  n.integer = value;
  return make(std::move(n));
}

Shape IntegerMinimum(int64_t minimum) {
  node n = ofKind(integerMinimumKind);
  n.integer = minimum;
  return make(std::move(n));
}

Shape Boolean() { return make(ofKind(booleanKind)); }

Shape BooleanLiteral(bool value) {
  node n = ofKind(booleanKind);
  // Boolean() leaves this optional unset, which keeps BooleanLiteral(false) distinct from a shape
  // that takes either value.
  n.boolean = value;
  return make(std::move(n));
}

Shape StringLiteral(std::string literal) {
  node n = ofKind(stringLiteralKind);
  n.text = std::move(literal);
  return make(std::move(n));
}

Shape StringSuffix(std::string suffix) {
  node n = ofKind(stringSuffixKind);
  n.text = std::move(suffix);
  return make(std::move(n));
}

Shape StringGrammar(std::string body) {
  if (body.empty()) declarationFault("JSON string grammar must be non-empty");
  RE2::Options options;  // Perl-style syntax, leftmost-first matching
  // Keeps RE2 from logging a bad pattern, so that the fixed message is the only output of the
  // fault.
  options.set_log_errors(false);
  // The group makes both anchors apply to the whole body. Without it "a|ab" would read as \Aa or
  // ab\z, and a search in "abc" would succeed on the first alternative.
  auto grammar = std::make_shared<const RE2>("\\A(?:" + body + ")\\z", options);
  if (!grammar->ok()) declarationFault("invalid JSON string grammar declaration");
  node n = ofKind(stringGrammarKind);
  n.text = std::move(body);
  n.grammar = std::move(grammar);
  return make(std::move(n));
}

Shape DecimalIntegerString() { return make(ofKind(decimalIntegerKind)); }

Shape StringMap(int64_t maxMembers) {
  node n = ofKind(stringMapKind);
  n.maxItems = maxMembers;
  return make(std::move(n));
}

Shape Null() { return make(ofKind(nullKind)); }

Shape Array(Shape element, int64_t minItems) {
  if (!element.valid()) declarationFault("invalid JSON array shape declaration");
  node n = ofKind(arrayKind);
  n.element = std::move(element);
  n.minItems = minItems;
  n.maxItems = -1;
  return make(std::move(n));
}

Shape BoundedArray(Shape element, int64_t minItems, int64_t maxItems) {
  // Array checks the element first, so a missing element is reported ahead of bad bounds. Its node
  // is const, so the upper bound is set on a copy. Equal bounds are allowed and fix the exact
  // length.
  Shape base = Array(std::move(element), minItems);
  if (maxItems < minItems) declarationFault("invalid JSON array shape bounds");
  node n = *nodeOf(base);
  n.maxItems = maxItems;
  return make(std::move(n));
}

Shape Tuple(std::vector<Shape> elements) {
  for (const Shape& e : elements) {
    if (!e.valid()) declarationFault("invalid JSON tuple shape declaration");
  }
  node n = ofKind(tupleKind);
  n.tuple = std::move(elements);
  return make(std::move(n));
}

Shape Object(std::vector<Property> properties) {
  // The order by name serves twice: it brings duplicates together for the comparison with the
  // previous entry below, and Shape::Property searches the result by bisection.
  std::stable_sort(properties.begin(), properties.end(),
                   [](const Property& a, const Property& b) { return a.name < b.name; });
  for (size_t i = 0; i < properties.size(); ++i) {
    const Property& p = properties[i];
    if (p.name.empty() || !p.shape.valid() || (i > 0 && p.name == properties[i - 1].name)) {
      declarationFault("invalid JSON object shape declaration");
    }
  }
  node n = ofKind(objectKind);
  n.properties = std::move(properties);
  return make(std::move(n));
}

Shape ExactlyOne(const Shape& object, std::vector<std::string> names) {
  const node* base = nodeOf(object);
  if (base == nullptr || base->kind != objectKind || !base->exactlyOne.empty() || names.size() < 2) {
    declarationFault("invalid exactly-one JSON shape declaration");
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0 && names[i] == names[i - 1]) declarationFault("duplicate exactly-one JSON shape key");
    auto it = std::find_if(base->properties.begin(), base->properties.end(),
                           [&](const Property& p) { return p.name == names[i]; });
    // A required name would be present in every valid object and so leave no choice among the
    // names.
    if (it == base->properties.end() || !it->optional) {
      declarationFault("exactly-one JSON shape key must name an optional property");
    }
  }
  // The copy keeps the properties and the nullable flag, so a nullable object stays nullable under
  // the new rule.
  node n = *base;
  n.exactlyOne = std::move(names);
  return make(std::move(n));
}

Shape OneOf(std::vector<Shape> alternatives) {
  if (alternatives.size() < 2) declarationFault("JSON sum requires at least two alternatives");
  for (const Shape& a : alternatives) {
    if (!a.valid()) declarationFault("invalid JSON sum alternative");
  }
  node n = ofKind(oneOfKind);
  n.alternatives = std::move(alternatives);
  return make(std::move(n));
}

Shape DiscriminatedUnion(std::string tag, std::vector<Shape> alternatives) {
  // OneOf has already refused fewer than two alternatives and shapes without a node, so the loop
  // can dereference each one. The kind stays oneOfKind; a non-empty discriminator is what marks
  // the tagged form.
  node n = *nodeOf(OneOf(std::move(alternatives)));
  if (tag.empty()) declarationFault("JSON discriminator must name a property");
  for (const Shape& alternative : n.alternatives) {
    const node* a = nodeOf(alternative);
    if (a->kind != objectKind || a->nullable) declarationFault("JSON tagged alternatives must be non-null objects");
    bool found = false;
    for (const Property& p : a->properties) {
      if (p.name != tag) continue;
      found = true;
      const node* t = nodeOf(p.shape);
      if (p.optional || t->nullable || t->kind != stringLiteralKind) {
        declarationFault("JSON discriminator must be a required non-null string literal");
      }
      // emplace does not replace an existing entry and returns false in second, which reveals a
      // literal that an earlier alternative already uses.
      if (!n.branches.emplace(t->text, alternative).second) {
        declarationFault("JSON discriminator literals must be unique");
      }
    }
    if (!found) declarationFault("JSON alternative has no discriminator");
  }
  // Moved only after the loop, which compares tag with each property name.
  n.discriminator = std::move(tag);
  return make(std::move(n));
}

Shape Nullable(const Shape& shape) {
  const node* base = nodeOf(shape);
  if (base == nullptr) declarationFault("invalid nullable JSON shape declaration");
  node n = *base;
  n.nullable = true;
  return make(std::move(n));
}

Shape NonNullable(const Shape& shape) {
  const node* base = nodeOf(shape);
  // A shape of nullKind is refused because taking null away from it would leave no value to
  // accept.
  if (base == nullptr || base->kind == nullKind) declarationFault("invalid non-null JSON shape declaration");
  node n = *base;
  n.nullable = false;
  return make(std::move(n));
}

std::optional<Shape> Shape::Property(std::string_view name) const {
  const node* n = node_.get();
  if (n == nullptr || n->kind != objectKind) return std::nullopt;
  // lower_bound yields the first name not less than the key, which may be a different one: with a
  // and c declared, b lands on c. The equality test after it is therefore needed.
  auto it = std::lower_bound(n->properties.begin(), n->properties.end(), name,
                             [](const jsonshape::Property& p, std::string_view key) { return p.name < key; });
  if (it == n->properties.end() || it->name != name) return std::nullopt;
  return it->shape;
}

std::optional<Shape> Shape::Element() const {
  const node* n = node_.get();
  // Tuples give nothing here either, since their shapes are held by position and not in element.
  if (n == nullptr || n->kind != arrayKind) return std::nullopt;
  return n->element;
}

}  // namespace corvane::jsonshape
