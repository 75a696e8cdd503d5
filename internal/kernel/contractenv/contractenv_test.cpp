#include "internal/kernel/contractenv/contractenv.h"
#include "internal/kernel/errors/errortest.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/kernel/errors/errors.h"

namespace corvane::contractenv {
namespace {

using json::List;
using json::Value;

constexpr std::string_view kSchema = "tessal.gradual-adoption-profile.v1";

TEST(Object, FormChecks) {
  struct Case {
    std::string name;
    Value raw;
    std::vector<std::string_view> allowed;
    std::string wantError;
  };
  const Case cases[] = {
      {"accepted", json::Object{{"schema", kSchema}, {"input", json::Object{}}}, {"input", "guidance"}, ""},
      {"not an object", List{}, {"input"}, "gradual adoption contract envelope must be an object"},
      {"null", Value(), {}, "gradual adoption contract envelope must be an object"},
      {"unsupported section reported before schema drift",
       json::Object{{"schema", "other"}, {"extra", 1}, {"input", 1}},
       {"input"},
       "gradual adoption contract envelope has unsupported field(s): extra"},
      {"no member test without allowed keys", json::Object{{"schema", kSchema}, {"anything", 1}}, {}, ""},
      {"schema missing", json::Object{{"input", 1}}, {"input"}, "gradual adoption contract envelope schema drift"},
      {"schema not text", json::Object{{"schema", 1}}, {}, "gradual adoption contract envelope schema drift"},
      {"schema case differs",
       json::Object{{"schema", "Tessal.gradual-adoption-profile.v1"}},
       {},
       "gradual adoption contract envelope schema drift"},
      {"schema trailing space",
       json::Object{{"schema", std::string(kSchema) + " "}},
       {},
       "gradual adoption contract envelope schema drift"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errors::MessageOf([&] { Object(c.raw, kSchema, "gradual adoption", c.allowed); }), c.wantError) << c.name;
  }
}

TEST(Fields, FormChecks) {
  const json::Object record{
      {"obj", json::Object{{"a", 1}}},
      {"nul", nullptr},
      {"list", List{"x"}},
      {"text", "value"},
      {"empty", ""},
      {"texts", List{"b", "a", "b"}},
      {"none", List{}},
      {"withEmpty", List{"a", ""}},
      {"withNumber", List{"a", 1}},
  };
  const std::string ctx = "input proofBinding";
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string wantError;
  };
  const Case cases[] = {
      {"object", [&] { ObjectField(record, "obj", ctx); }, ""},
      {"object null", [&] { ObjectField(record, "nul", ctx); }, "input proofBinding must declare object nul"},
      {"object list", [&] { ObjectField(record, "list", ctx); }, "input proofBinding must declare object list"},
      {"object missing", [&] { ObjectField(record, "gone", ctx); }, "input proofBinding must declare object gone"},
      {"string", [&] { StringField(record, "text", ctx); }, ""},
      {"string empty", [&] { StringField(record, "empty", ctx); }, "input proofBinding must declare string empty"},
      {"string list", [&] { StringField(record, "list", ctx); }, "input proofBinding must declare string list"},
      {"strings", [&] { StringArrayField(record, "texts", ctx); }, ""},
      {"strings empty list", [&] { StringArrayField(record, "none", ctx); }, ""},
      {"strings empty item", [&] { StringArrayField(record, "withEmpty", ctx); },
       "input proofBinding must declare string array withEmpty"},
      {"strings number item", [&] { StringArrayField(record, "withNumber", ctx); },
       "input proofBinding must declare string array withNumber"},
      {"strings not a list", [&] { StringArrayField(record, "text", ctx); },
       "input proofBinding must declare string array text"},
  };
  for (const auto& c : cases) EXPECT_EQ(errors::MessageOf(c.call), c.wantError) << c.name;

  EXPECT_EQ(StringField(record, "text", ctx), "value");
  EXPECT_EQ(StringArrayField(record, "texts", ctx), (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_TRUE(StringArrayField(record, "none", ctx).empty());
}

TEST(Copies, ChangingAResultLeavesTheInputAlone) {
  const Value raw =
      json::Object{{"schema", kSchema}, {"input", json::Object{{"nested", json::Object{{"list", List{"a"}}}}}}};
  const Value before = raw;
  json::Object env = Object(raw, kSchema, "g", {"input"});
  env["input"].AsObject()["nested"].AsObject()["list"].AsList().push_back("b");
  env["schema"] = "changed";
  json::Object section = ObjectField(raw.AsObject(), "input", "g");
  section["nested"].AsObject().clear();
  EXPECT_EQ(raw, before);
  EXPECT_EQ(ObjectField(raw.AsObject(), "input", "g"), raw.AsObject().at("input").AsObject());
}

// The views check exactly what the copying readers check and hand back the
// input's own objects.
TEST(Views, SameChecksNoCopy) {
  const Value raw = json::Object{{"schema", kSchema}, {"input", json::Object{{"a", 1}}}, {"text", "x"}};
  EXPECT_EQ(&ObjectView(raw, kSchema, "g", {"input", "text"}), &raw.AsObject());
  EXPECT_EQ(&ObjectFieldView(raw.AsObject(), "input", "g"), &raw.AsObject().at("input"));
  const std::pair<Value, std::vector<std::string_view>> envelopes[] = {
      {List{}, {"input"}}, {json::Object{{"schema", "other"}}, {}}, {raw, {"input"}}};
  for (const auto& [envelope, allowed] : envelopes) {
    EXPECT_EQ(errors::MessageOf([&] { ObjectView(envelope, kSchema, "g", allowed); }),
              errors::MessageOf([&] { Object(envelope, kSchema, "g", allowed); }));
  }
  for (std::string_view field : {"input", "text", "gone"}) {
    EXPECT_EQ(errors::MessageOf([&] { ObjectFieldView(raw.AsObject(), field, "g"); }),
              errors::MessageOf([&] { ObjectField(raw.AsObject(), field, "g"); }));
  }
}

}  // namespace
}  // namespace corvane::contractenv
