// Structural admission of a value against a shape. The walk is depth first
// and stops at the first violation; its path is collected innermost first on
// the way back out and reversed when the error text is assembled.
#include <re2/re2.h>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/jsonshape/node.h"

namespace corvane::jsonshape {
namespace {

enum class admissionMode : uint8_t {
  callerSnapshot = 0,       // caller values; builds the admitted copy when asked
  generatedValueCheck = 1,  // builds nothing, accepts native integers
};

struct violation {
  std::string message;
  std::vector<std::string> path;  // innermost first

  // Adds one segment while the failure travels outwards. It works on an rvalue and returns a
  // reference to the same object, so the caller must move the result into its own return value at
  // once, as the return statements here do.
  violation&& at(std::string segment) && {
    path.push_back(std::move(segment));
    return std::move(*this);
  }
};

using result = std::optional<violation>;

violation invalid(std::string message) { return violation{std::move(message), {}}; }

std::string indexSegment(size_t i) { return "[" + std::to_string(i) + "]"; }
std::string memberSegment(std::string_view name) { return "." + std::string(name); }

// For a bad third element of the member "items" the path holds "[2]" and then ".items"; read
// backwards it gives ".items[2]". With an empty path the message follows the context after one
// blank.
errors::Error contextual(std::string_view context, const violation& v) {
  std::string text(context);
  for (auto it = v.path.rbegin(); it != v.path.rend(); ++it) text += *it;
  text += ' ';
  text += v.message;
  return errors::Error(std::move(text));
}

// The value of canonical integer number text, or nothing.
std::optional<int64_t> canonicalInteger(const json::Value& v) {
  if (!v.IsNumber()) return std::nullopt;
  try {
    return admit::CanonicalInteger(v, "JSON integer");
  } catch (const errors::Error& caught) {
    // The caught error goes through this call first; only if it returns does the failure count as
    // "not a canonical integer".
    errors::PassEnvironmentFailure(caught);
    return std::nullopt;
  }
}

result admitValue(const Shape& shape, const json::Value& raw, admissionMode mode, json::Value* out);

result admitObject(const node& n, const json::Value& v, admissionMode mode, json::Value* out) {
  if (!v.IsObject()) return invalid("must be an object");
  const json::Object& members = v.AsObject();
  // The members and the properties both come in ascending bytewise name
  // order, so one walk along both finds each member's property.
  const std::vector<Property>& props = n.properties;
  // `k` never moves back, which is sound only while both sequences are sorted alike. With
  // properties a, c and e, member "c" skips a and matches; member "d" then stops at e and is
  // refused. Skipped properties are not judged here, so an unsupported field is reported before a
  // missing required one.
  size_t k = 0;
  for (const auto& [name, value] : members) {
    while (k < props.size() && std::string_view(props[k].name) < std::string_view(name)) ++k;
    if (k == props.size() || props[k].name != name) return invalid("contains an unsupported field");
    ++k;
  }
  if (!n.exactlyOne.empty()) {
    int present = 0;
    // Presence is counted by name alone, so an alternative whose value is null counts as present.
    for (const std::string& name : n.exactlyOne) present += members.contains(name) ? 1 : 0;
    if (present != 1) return invalid("must contain exactly one of the declared alternative fields");
  }
  json::Object copy;
  // Every member names a property (checked above), so the next member in
  // order is the only one that may match the next property.
  auto it = members.begin();
  for (const Property& p : props) {
    if (it == members.end() || it->first != p.name) {
      if (p.optional) continue;
      return invalid("is required").at(memberSegment(p.name));
    }
    const auto member = it++;
    json::Value admitted;
    // A null `out` is passed down as null, so a pure check builds no copies at any depth. Here and
    // in the other admit functions `out` is written only on success.
    if (result r = admitValue(p.shape, member->second, mode, out ? &admitted : nullptr)) {
      return std::move(*r).at(memberSegment(p.name));
    }
    if (out) copy.emplace(p.name, std::move(admitted));
  }
  if (out) *out = json::Value(std::move(copy));
  return std::nullopt;
}

// Admits each item against shapeAt(i), a failure gaining the segment "[i]".
template <typename ShapeAt>
result admitElements(ShapeAt shapeAt, const json::List& items, admissionMode mode, json::Value* out) {
  json::List copy;
  if (out) copy.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    json::Value admitted;
    if (result r = admitValue(shapeAt(i), items[i], mode, out ? &admitted : nullptr)) {
      return std::move(*r).at(indexSegment(i));
    }
    if (out) copy.push_back(std::move(admitted));
  }
  if (out) *out = json::Value(std::move(copy));
  return std::nullopt;
}

result admitArray(const node& n, const json::Value& v, admissionMode mode, json::Value* out) {
  if (!v.IsList()) return invalid("must be an array");
  const json::List& items = v.AsList();
  int64_t count = static_cast<int64_t>(items.size());
  // A negative maxItems means no upper limit. Both counts are checked before any element is
  // visited, so a list of the wrong length is refused without a path to an element.
  if (n.maxItems >= 0 && count > n.maxItems) {
    return invalid(errors::Format("must contain at most %d items", {n.maxItems}));
  }
  if (count < n.minItems) {
    if (n.minItems == 1) return invalid("must be non-empty");
    return invalid(errors::Format("must contain at least %d items", {n.minItems}));
  }
  return admitElements([&](size_t) -> const Shape& { return n.element; }, items, mode, out);
}

result admitTuple(const node& n, const json::Value& v, admissionMode mode, json::Value* out) {
  if (!v.IsList()) return invalid("must be an array");
  const json::List& items = v.AsList();
  // The length must match before the walk, because the lambda below indexes n.tuple with the
  // position of the item.
  if (items.size() != n.tuple.size()) {
    return invalid(errors::Format("must contain exactly %d items", {n.tuple.size()}));
  }
  return admitElements([&](size_t i) -> const Shape& { return n.tuple[i]; }, items, mode, out);
}

result admitStringMap(const node& n, const json::Value& v, json::Value* out) {
  if (!v.IsObject()) return invalid("must be an object");
  const json::Object& members = v.AsObject();
  if (n.maxItems >= 0 && static_cast<int64_t>(members.size()) > n.maxItems) {
    return invalid(errors::Format("must contain at most %d properties", {n.maxItems}));
  }
  for (const auto& [name, value] : members) {
    if (!value.IsString()) return invalid("map values must be strings");
  }
  // Every member is known to be text by now, so the value is taken as a whole, with no walk to
  // rebuild it.
  if (out) *out = v;
  return std::nullopt;
}

result admitUnion(const node& n, const json::Value& v, admissionMode mode, json::Value* out) {
  if (!n.discriminator.empty()) {
    if (!v.IsObject()) return invalid("must be an object");
    // A missing tag, a tag that is not text and an undeclared tag all end in the same refusal,
    // placed at the tag's path. Once a branch is found its own violations are returned, which says
    // more than the single message of the untagged union below.
    const json::Value* tag = v.Find(n.discriminator);
    auto branch = tag && tag->IsString() ? n.branches.find(tag->AsString()) : n.branches.end();
    if (branch == n.branches.end()) {
      return invalid("must be a declared discriminator value").at(memberSegment(n.discriminator));
    }
    return admitValue(branch->second, v, mode, out);
  }
  // Every alternative is tried, also after a match, so that a value two
  // alternatives accept is refused as ambiguous.
  int matches = 0;
  json::Value chosen;
  for (const Shape& alternative : n.alternatives) {
    json::Value admitted;
    // An empty result means the alternative accepted the value. The violations of the others are
    // dropped, since none of them alone explains the refusal. Only the first match is kept; a
    // second raises the count to 2 and the value is refused below.
    if (!admitValue(alternative, v, mode, out ? &admitted : nullptr)) {
      if (++matches == 1 && out) chosen = std::move(admitted);
    }
  }
  if (matches != 1) return invalid("must match exactly one structural alternative");
  if (out) *out = std::move(chosen);
  return std::nullopt;
}

// The sizes are compared first: for a text shorter than the suffix the unsigned subtraction would
// wrap and substr would throw.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Checks one value against one node and recurses through the object, element and union functions.
// Null is settled before the kind is looked at, so a nullable shape of any kind accepts it without
// applying its other rules.
result admitValue(const Shape& shape, const json::Value& raw, admissionMode mode, json::Value* out) {
  const node* np = shapeAccess::get(shape);
  if (np == nullptr) return invalid("has an invalid JSON shape declaration");
  const node& n = *np;
  if (raw.IsNull() && n.nullable) {
    if (out) *out = json::Value();
    return std::nullopt;
  }
  // The program's own integers stand for the number text of their decimal form.
  json::Value converted;
  const json::Value* vp = &raw;
  if (mode == admissionMode::generatedValueCheck && raw.IsInteger()) {
    // A native 7 becomes the number text "7", so the cases below need only one form of number.
    // `converted` is declared outside this block because `vp`, and through it `v`, refers to it
    // until the function returns.
    converted = json::Value::Number(std::to_string(raw.AsInteger()));
    vp = &converted;
  }
  const json::Value& v = *vp;
  auto keep = [&]() -> result {
    if (out) *out = v;
    return std::nullopt;
  };

  switch (n.kind) {
    case objectKind:
      return admitObject(n, v, mode, out);
    case arrayKind:
      return admitArray(n, v, mode, out);
    case stringKind:
      if (!v.IsString()) return invalid("must be a string");
      if (!n.enumValues.empty()) {
        bool declared = false;
        for (const std::string& e : n.enumValues) declared = declared || e == v.AsString();
        if (!declared) return invalid("must be a declared enum value");
      }
      return keep();
    case numberKind:
      if (!v.IsNumber()) return invalid("must be a JSON number");
      return keep();
    case integerLiteralKind: {
      std::optional<int64_t> i = canonicalInteger(v);
      if (!i || *i != n.integer) return invalid(errors::Format("must be canonical integer %d", {n.integer}));
      return keep();
    }
    case integerMinimumKind: {
      // The longest int64 text, -9223372036854775808, has 20 characters, so the limit turns away
      // no valid value. Longer text gets this message; shorter text that is not canonical or lies
      // below the minimum gets the next one.
      if (!v.IsNumber() || v.AsNumber().size() > 20) return invalid("must be a canonical JSON integer");
      std::optional<int64_t> i = canonicalInteger(v);
      if (!i || *i < n.integer) {
        return invalid(errors::Format("must be a canonical int64 integer at least %d", {n.integer}));
      }
      return keep();
    }
    case tupleKind:
      return admitTuple(n, v, mode, out);
    case booleanKind:
      if (!v.IsBool()) return invalid("must be a boolean");
      if (n.boolean && *n.boolean != v.AsBool()) return invalid("must be the declared boolean literal");
      return keep();
    case stringLiteralKind:
      if (!v.IsString() || v.AsString() != n.text) return invalid("must be the declared text literal");
      return keep();
    case stringSuffixKind:
      if (!v.IsString() || !endsWith(v.AsString(), n.text)) return invalid("must have the declared text suffix");
      return keep();
    case stringGrammarKind:
      // PartialMatch accepts a match anywhere in the text, so matching the whole text depends on
      // the anchors compiled into the grammar. Without them, text that merely contains a match
      // would pass.
      if (!v.IsString() || !RE2::PartialMatch(v.AsString(), *n.grammar)) {
        return invalid("must match the declared text grammar");
      }
      return keep();
    case decimalIntegerKind:
      // The text is wrapped as a number so that the same canonical test decides for both forms.
      // The length is checked first, and the admitted value stays the original text.
      if (!v.IsString() || v.AsString().size() > 20 || !canonicalInteger(json::Value::Number(v.AsString()))) {
        return invalid("must be canonical decimal int64 text");
      }
      return keep();
    case stringMapKind:
      return admitStringMap(n, v, out);
    case oneOfKind:
      return admitUnion(n, v, mode, out);
    case nullKind:
      if (!v.IsNull()) return invalid("must be null");
      return keep();
    default:
      return invalid("has an invalid JSON shape kind");
  }
}

}  // namespace

json::Value Shape::Admit(const json::Value& raw, std::string_view context) const {
  json::Value admitted;
  // The copy is returned only when the whole walk succeeded; a violation throws and `admitted` is
  // discarded.
  if (result r = admitValue(*this, raw, admissionMode::callerSnapshot, &admitted)) throw contextual(context, *r);
  return admitted;
}

void Shape::Check(const json::Value& raw, std::string_view context) const {
  if (result r = admitValue(*this, raw, admissionMode::callerSnapshot, nullptr)) throw contextual(context, *r);
}

void Shape::CheckGenerated(const json::Value& value, std::string_view context) const {
  // Differs from Check only in the mode, which lets native integers pass as number text at every
  // level the walk reaches through admitValue.
  if (result r = admitValue(*this, value, admissionMode::generatedValueCheck, nullptr)) {
    throw contextual(context, *r);
  }
}

}  // namespace corvane::jsonshape
