/*
 * Checks JSON values against declared shapes and compares each outcome with an exact expected
 * text. Two helpers turn a thrown error into its message and acceptance into an empty string, so
 * that both outcomes compare as strings. A table of rejected values goes through Admit, Check and
 * CheckGenerated, which must agree except on native integers, and a later test judges 2048 sets of
 * members by plain look-up. Malformed declarations run in child processes, because they end the
 * process instead of throwing.
 */
#include "internal/kernel/jsonshape/jsonshape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "internal/kernel/errors/errors.h"

namespace corvane::jsonshape {
namespace {

using json::Value;

// Takes the number as text, so that cases can tell 1, 1.0 and 01 apart and can hold values beyond
// int64.
Value num(const char* text) { return Value::Number(text); }
Value obj(std::initializer_list<std::pair<const std::string, Value>> members) { return Value(json::Object(members)); }
Value list(std::initializer_list<Value> items) { return Value(json::List(items)); }

// Returns the message of the error that Admit throws, or an empty string when the value is
// admitted. Only errors::Error is caught; another exception leaves the helper and fails the
// running test.
std::string admitError(const Shape& shape, const Value& v) {
  try {
    shape.Admit(v, "doc");
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

// Does the same through CheckGenerated, which also takes native int64 values where a number or
// integer is declared.
std::string checkError(const Shape& shape, const Value& v) {
  try {
    shape.CheckGenerated(v, "doc");
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

TEST(JSONShape, AdmissionErrors) {
  // zeta is declared before alpha, so the row with an empty object tells byte order from
  // declaration order: it expects doc.alpha as the first missing member.
  const Shape twoRequired = Object(
      {RequiredProperty("zeta", String()), RequiredProperty("alpha", String()), OptionalProperty("opt", String())});
  const Shape tagged = DiscriminatedUnion(
      "kind", {Object({RequiredProperty("kind", StringLiteral("a")), RequiredProperty("x", Number())}),
               Object({RequiredProperty("kind", StringLiteral("b"))})});
  // In the nested row elements 0 and 1 are valid and element 2 lacks environmentClass, so the path
  // must carry the member, the index 2 and the inner member.
  const Shape vocabulary = Object({OptionalProperty(
      "environmentClassPolicies",
      Array(Object({RequiredProperty("environmentClass", String()), OptionalProperty("note", String())}), 0))});

  struct Case {
    std::string name;
    Shape shape;
    Value input;
    std::string want;
  };
  // Some rows break two rules at once to fix which is reported: zeta with extra lacks alpha, yet
  // the unsupported field wins. For integers, -1, 1.5 and 2^63 get the message with the minimum,
  // while a text of 21 characters, one more than the longest int64 (-9223372036854775808), gets
  // the shorter message. In the ambiguous union "a" fits both String() and the enum, and two
  // matches fail just as none does.
  const Case cases[] = {
      {"not an object", twoRequired, list({}), "doc must be an object"},
      {"unknown member wins over missing", twoRequired, obj({{"zeta", "z"}, {"extra", "x"}}),
       "doc contains an unsupported field"},
      {"first missing by byte order", twoRequired, obj({}), "doc.alpha is required"},
      {"null member not nullable", twoRequired, obj({{"alpha", nullptr}, {"zeta", "z"}}), "doc.alpha must be a string"},
      {"nested path outermost first", vocabulary,
       obj({{"environmentClassPolicies",
             list({obj({{"environmentClass", "a"}}), obj({{"environmentClass", "b"}}), obj({{"note", "n"}})})}}),
       "doc.environmentClassPolicies[2].environmentClass is required"},
      {"array empty", Array(String(), 1), list({}), "doc must be non-empty"},
      {"array too short", Array(String(), 2), list({"a"}), "doc must contain at least 2 items"},
      {"array too long", BoundedArray(String(), 0, 3), list({"a", "b", "c", "d"}), "doc must contain at most 3 items"},
      {"array element", Array(String(), 0), list({"a", num("1")}), "doc[1] must be a string"},
      {"tuple length before elements", Tuple({Number(), Number()}), list({"a", "b", "c"}),
       "doc must contain exactly 2 items"},
      {"tuple element", Tuple({Number(), String()}), list({num("1"), num("2")}), "doc[1] must be a string"},
      {"enum", Enum({"b", "a"}), Value("A"), "doc must be a declared enum value"},
      {"number", Number(), Value("1"), "doc must be a JSON number"},
      {"native integer is no caller number", Number(), Value(int64_t{3}), "doc must be a JSON number"},
      {"literal 1.0", IntegerLiteral(1), num("1.0"), "doc must be canonical integer 1"},
      {"literal 01", IntegerLiteral(1), num("01"), "doc must be canonical integer 1"},
      {"literal other", IntegerLiteral(1), num("2"), "doc must be canonical integer 1"},
      {"minimum below", IntegerMinimum(0), num("-1"), "doc must be a canonical int64 integer at least 0"},
      {"minimum not integer", IntegerMinimum(0), num("1.5"), "doc must be a canonical int64 integer at least 0"},
      {"minimum overflow", IntegerMinimum(0), num("9223372036854775808"),
       "doc must be a canonical int64 integer at least 0"},
      {"minimum 21 characters", IntegerMinimum(0), num("100000000000000000000"),
       "doc must be a canonical JSON integer"},
      {"minimum text", IntegerMinimum(0), Value("1"), "doc must be a canonical JSON integer"},
      {"decimal text from number", DecimalIntegerString(), num("42"), "doc must be canonical decimal int64 text"},
      {"decimal text leading zero", DecimalIntegerString(), Value("042"), "doc must be canonical decimal int64 text"},
      {"decimal text negative zero", DecimalIntegerString(), Value("-0"), "doc must be canonical decimal int64 text"},
      {"boolean", Boolean(), Value("true"), "doc must be a boolean"},
      {"boolean literal", BooleanLiteral(true), Value(false), "doc must be the declared boolean literal"},
      {"text literal given number", StringLiteral("v1"), num("1"), "doc must be the declared text literal"},
      {"suffix", StringSuffix(".json"), Value("a.jsonl"), "doc must have the declared text suffix"},
      {"grammar whole text", StringGrammar("[a-z]+"), Value("abc1"), "doc must match the declared text grammar"},
      {"grammar alternation anchored", StringGrammar("a|ab"), Value("abc"), "doc must match the declared text grammar"},
      {"map bound", StringMap(2), obj({{"a", "1"}, {"b", "2"}, {"c", "3"}}), "doc must contain at most 2 properties"},
      {"map value", StringMap(2), obj({{"a", num("1")}}), "doc map values must be strings"},
      {"map not object", StringMap(2), list({}), "doc must be an object"},
      {"null shape", Null(), Value(false), "doc must be null"},
      {"tag missing", tagged, obj({{"x", num("1")}}), "doc.kind must be a declared discriminator value"},
      {"tag undeclared", tagged, obj({{"kind", "c"}}), "doc.kind must be a declared discriminator value"},
      {"tag not text", tagged, obj({{"kind", num("1")}}), "doc.kind must be a declared discriminator value"},
      {"branch violation", tagged, obj({{"kind", "a"}}), "doc.x is required"},
      {"union not object", tagged, Value("a"), "doc must be an object"},
      {"plain union ambiguous", OneOf({String(), Enum({"a"})}), Value("a"),
       "doc must match exactly one structural alternative"},
      {"plain union none", OneOf({String(), Number()}), Value(true),
       "doc must match exactly one structural alternative"},
      {"exactly one none",
       ExactlyOne(Object({OptionalProperty("a", String()), OptionalProperty("b", String())}), {"a", "b"}), obj({}),
       "doc must contain exactly one of the declared alternative fields"},
      {"exactly one null counts",
       ExactlyOne(Object({OptionalProperty("a", Nullable(String())), OptionalProperty("b", String())}), {"a", "b"}),
       obj({{"a", nullptr}, {"b", "x"}}), "doc must contain exactly one of the declared alternative fields"},
      {"invalid declaration", Shape(), Value("x"), "doc has an invalid JSON shape declaration"},
      {"empty object", Object({}), obj({{"a", "b"}}), "doc contains an unsupported field"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(admitError(c.shape, c.input), c.want) << c.name;
    // Check judges a caller value exactly as Admit does.
    std::string checked;
    try {
      c.shape.Check(c.input, "doc");
    } catch (const errors::Error& e) {
      checked = e.message();
    }
    EXPECT_EQ(checked, c.want) << c.name;
    // The generated-value check applies the same rules to values without native integers.
    if (c.name != "native integer is no caller number") {
      // The skipped row holds a native int64, which Number() accepts in CheckGenerated, so the
      // error it wants would not appear here.
      EXPECT_EQ(checkError(c.shape, c.input), c.want) << c.name;
    }
  }
  // Nothing separates the context from the first segment; one blank precedes the rule.
  try {
    vocabulary.Admit(obj({{"environmentClassPolicies", list({obj({})})}}), "witness vocabulary");
    // Reached only if Admit returns; without it a wrongly accepted value would skip the handler
    // and the test would pass.
    ADD_FAILURE();
  } catch (const errors::Error& e) {
    EXPECT_EQ(e.message(), "witness vocabulary.environmentClassPolicies[0].environmentClass is required");
  }
  EXPECT_EQ(admitError(vocabulary, Value("x")), "doc must be an object");
}

TEST(JSONShape, MembersMeetTheirPropertiesByName) {
  // Every set of members drawn from names around, between and equal to the
  // declared ones (prefixes, upper case, a non-ASCII byte) is judged as a plain
  // look-up of each name would judge it.
  const Shape shape = Object({RequiredProperty("d", Number()), OptionalProperty("bb", String()),
                              RequiredProperty("b", String()), OptionalProperty("ba", String())});
  const std::vector<std::string> declared = {"b", "ba", "bb", "d"};
  // A name's position is its bit in mask: b is bit 3 (8), ba bit 4 (16), bb bit 5 (32) and d bit 8
  // (256). Eleven names make 2048 sets.
  const std::vector<std::string> names = {"", "B", "a", "b", "ba", "bb", "bc", "c", "d", "e", "\xc3\xa9"};
  for (unsigned mask = 0; mask < (1u << names.size()); ++mask) {
    json::Object members;
    for (size_t i = 0; i < names.size(); ++i) {
      // d gets a number unless mask is divisible by 3; the other members are the text x. Mask 264
      // (b and d) is divisible by 3, so d has the wrong type; mask 280 (b, ba and d) leaves
      // remainder 1, so the set is admitted.
      if (mask & (1u << i)) members[names[i]] = names[i] == "d" && mask % 3 != 0 ? num("1") : Value("x");
    }
    std::string want;
    for (const auto& [name, value] : members) {
      if (std::find(declared.begin(), declared.end(), name) == declared.end())
        want = "doc contains an unsupported field";
    }
    // These steps run in order of precedence, each only while want is still empty: an unsupported
    // field beats a missing member, a missing b beats a missing d, and a wrong type comes last.
    if (want.empty() && !members.contains("b")) want = "doc.b is required";
    if (want.empty() && !members.contains("d")) want = "doc.d is required";
    // With want still empty, d is known to be present, so at() cannot throw. The other declared
    // members hold text, which their shapes accept, so d alone can have the wrong type.
    if (want.empty() && !members.at("d").IsNumber()) want = "doc.d must be a JSON number";
    EXPECT_EQ(admitError(shape, Value(members)), want) << mask;
    EXPECT_EQ(checkError(shape, Value(members)), want) << mask;
    if (want.empty()) {
      EXPECT_EQ(shape.Admit(Value(members), "doc"), Value(members)) << mask;
    }
  }
}

TEST(JSONShape, AdmittedCopy) {
  const Shape shape = Object({
      RequiredProperty("name", String()),
      OptionalProperty("note", Nullable(String())),
      OptionalProperty("absent", String()),
      RequiredProperty("items", Array(OneOf({DecimalIntegerString(), Tuple({Number(), Boolean()})}), 0)),
      RequiredProperty("n", IntegerMinimum(-5)),
      RequiredProperty("tags", StringMap(5)),
  });
  // n equals its minimum of -5, so the bound is inclusive. In items, "42" fits only the decimal
  // text and [1.5, true] only the tuple, so each element has exactly one match in the union.
  Value input = obj({{"name", "x"},
                     {"note", nullptr},
                     {"items", list({Value("42"), list({num("1.5"), Value(true)})})},
                     {"n", num("-5")},
                     {"tags", obj({{"k", "v"}})}});
  Value got = shape.Admit(input, "doc");
  EXPECT_EQ(got, input);
  // A null member and an absent one stay distinct in the result: note is found and holds null,
  // while the look-up of absent yields a null pointer. ASSERT stops the test before the next line
  // could dereference a null pointer.
  ASSERT_NE(got.Find("note"), nullptr);
  EXPECT_TRUE(got.Find("note")->IsNull());
  EXPECT_EQ(got.Find("absent"), nullptr);

  EXPECT_TRUE(Nullable(Object({RequiredProperty("a", String())})).Admit(Value(), "doc").IsNull());
  EXPECT_EQ(DecimalIntegerString().Admit(Value("-9223372036854775808"), "doc"), Value("-9223372036854775808"));
  EXPECT_EQ(IntegerLiteral(1).Admit(num("1"), "doc"), num("1"));
}

TEST(JSONShape, CheckGeneratedAcceptsNativeIntegers) {
  EXPECT_NO_THROW(IntegerLiteral(3).CheckGenerated(Value(int64_t{3}), "out"));
  EXPECT_NO_THROW(Number().CheckGenerated(Value(int64_t{-3}), "out"));
  EXPECT_NO_THROW(IntegerMinimum(0).CheckGenerated(Value(int64_t{0}), "out"));
  // A native integer still has to meet the shape's own limit: -1 is below the minimum of 0.
  EXPECT_EQ(checkError(IntegerMinimum(0), Value(int64_t{-1})), "doc must be a canonical int64 integer at least 0");
  EXPECT_EQ(checkError(Array(IntegerLiteral(2), 0), list({Value(int64_t{2}), Value(int64_t{3})})),
            "doc[1] must be canonical integer 2");
  // Native integers stay integers where text is declared.
  EXPECT_EQ(checkError(String(), Value(int64_t{1})), "doc must be a string");
  EXPECT_EQ(checkError(StringMap(3), obj({{"a", Value(int64_t{1})}})), "doc map values must be strings");
}

TEST(JSONShape, PropertyAndElement) {
  const Shape item = Object({RequiredProperty("id", String())});
  const Shape doc = Object({RequiredProperty("items", Array(item, 0)), OptionalProperty("pair", Tuple({item, item}))});
  auto items = doc.Property("items");
  ASSERT_TRUE(items.has_value());
  auto element = items->Element();
  ASSERT_TRUE(element.has_value());
  // A shape taken out of a larger one knows nothing of where it stood: the path starts at the
  // context given here, so the error is doc.id and not doc.items[0].id.
  EXPECT_EQ(admitError(*element, obj({})), "doc.id is required");
  EXPECT_TRUE(doc.Property("pair").has_value());
  // A tuple has a shape for each position and hence no single element shape, so Element() gives
  // nothing, as it does below for an object.
  EXPECT_FALSE(doc.Property("pair")->Element().has_value());
  EXPECT_FALSE(doc.Property("missing").has_value());
  EXPECT_FALSE(doc.Element().has_value());
  EXPECT_FALSE(String().Property("id").has_value());
}

TEST(JSONShape, DerivedShapesLeaveTheirArgumentUnchanged) {
  const Shape base = Object({OptionalProperty("a", String()), OptionalProperty("b", String())});
  const Shape one = ExactlyOne(base, {"b", "a"});
  const Shape nullable = Nullable(base);
  // base still admits an object without a or b, which one would reject, and still refuses null,
  // which nullable would admit. A derived shape must therefore change a copy of the node.
  EXPECT_EQ(admitError(base, obj({})), "");
  EXPECT_EQ(admitError(base, Value()), "doc must be an object");
  EXPECT_EQ(admitError(one, obj({{"a", "x"}})), "");
  EXPECT_EQ(admitError(NonNullable(nullable), Value()), "doc must be an object");
}

TEST(JSONShapeDeathTest, DeclarationFaults) {
  struct Case {
    std::string name;
    // Kept as a callable so that building the table declares nothing malformed; the fault has to
    // happen in the child process that EXPECT_EXIT starts.
    std::function<void()> declare;
    std::string message;
  };
  const Shape object =
      Object({OptionalProperty("a", String()), RequiredProperty("r", String()), OptionalProperty("b", String())});
  const Shape tagA = Object({RequiredProperty("kind", StringLiteral("a"))});
  const Case cases[] = {
      {"object empty name", [] { Object({RequiredProperty("", String())}); }, "invalid JSON object shape declaration"},
      {"object duplicate",
       [] {
         Object({RequiredProperty("a", String()), OptionalProperty("a", Number())});
       },
       "invalid JSON object shape declaration"},
      {"object no shape", [] { Object({RequiredProperty("a", Shape())}); }, "invalid JSON object shape declaration"},
      {"enum empty", [] { Enum({}); }, "empty JSON enum shape declaration"},
      {"grammar empty", [] { StringGrammar(""); }, "JSON string grammar must be non-empty"},
      {"grammar bad", [] { StringGrammar("(a"); }, "invalid JSON string grammar declaration"},
      {"sum one", [] { OneOf({String()}); }, "JSON sum requires at least two alternatives"},
      {"sum missing",
       [] {
         OneOf({String(), Shape()});
       },
       "invalid JSON sum alternative"},
      {"tag empty",
       [=] {
         // tagA twice would also be a duplicate literal, but the empty tag is tested before the
         // alternatives are walked, so its message wins.
         DiscriminatedUnion("", {tagA, tagA});
       },
       "JSON discriminator must name a property"},
      {"tag not object",
       [=] {
         DiscriminatedUnion("kind", {tagA, String()});
       },
       "JSON tagged alternatives must be non-null objects"},
      {"tag nullable object",
       [=] {
         // The same object made nullable is refused: a null value would carry no kind by which to
         // choose a branch.
         DiscriminatedUnion("kind", {tagA, Nullable(tagA)});
       },
       "JSON tagged alternatives must be non-null objects"},
      {"tag optional",
       [=] {
         DiscriminatedUnion("kind", {tagA, Object({OptionalProperty("kind", StringLiteral("b"))})});
       },
       "JSON discriminator must be a required non-null string literal"},
      {"tag not literal",
       [=] {
         DiscriminatedUnion("kind", {tagA, Object({RequiredProperty("kind", String())})});
       },
       "JSON discriminator must be a required non-null string literal"},
      {"tag duplicate",
       [=] {
         DiscriminatedUnion("kind", {tagA, tagA});
       },
       "JSON discriminator literals must be unique"},
      {"tag absent",
       [=] {
         DiscriminatedUnion("kind", {tagA, Object({RequiredProperty("x", String())})});
       },
       "JSON alternative has no discriminator"},
      {"exactly one not object",
       [] {
         ExactlyOne(String(), {"a", "b"});
       },
       "invalid exactly-one JSON shape declaration"},
      {"exactly one few names", [=] { ExactlyOne(object, {"a"}); }, "invalid exactly-one JSON shape declaration"},
      {"exactly one twice",
       [=] {
         // The inner call is valid and gives the shape its rule; the outer call is refused because
         // that shape already has one.
         ExactlyOne(ExactlyOne(object, {"a", "b"}), {"a", "b"});
       },
       "invalid exactly-one JSON shape declaration"},
      {"exactly one duplicate",
       [=] {
         // Sorting turns the names into a, b, b, so the repeat is met as a neighbour at index 2.
         ExactlyOne(object, {"b", "a", "b"});
       },
       "duplicate exactly-one JSON shape key"},
      {"exactly one required",
       [=] {
         ExactlyOne(object, {"a", "r"});
       },
       "exactly-one JSON shape key must name an optional property"},
      {"exactly one unknown",
       [=] {
         ExactlyOne(object, {"a", "z"});
       },
       "exactly-one JSON shape key must name an optional property"},
      {"array no element", [] { Array(Shape(), 0); }, "invalid JSON array shape declaration"},
      {"array bounds", [] { BoundedArray(String(), 2, 1); }, "invalid JSON array shape bounds"},
      {"tuple missing",
       [] {
         Tuple({String(), Shape()});
       },
       "invalid JSON tuple shape declaration"},
      {"nullable missing", [] { Nullable(Shape()); }, "invalid nullable JSON shape declaration"},
      {"non-null missing", [] { NonNullable(Shape()); }, "invalid non-null JSON shape declaration"},
      {"non-null of null", [] { NonNullable(Null()); }, "invalid non-null JSON shape declaration"},
  };
  for (const auto& c : cases) {
    // The child must exit with status 2, and the anchors make the message and one newline the
    // whole of its error output, so a stray log line fails the case. The message serves as a
    // regular expression, so one with special characters would need escaping.
    EXPECT_EXIT(c.declare(), testing::ExitedWithCode(2), "^" + c.message + "\n$") << c.name;
  }
}

}  // namespace
}  // namespace corvane::jsonshape
