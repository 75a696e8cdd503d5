#include "internal/kernel/secretjson/secretjson.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/errors/errortest.h"

namespace corvane::secretjson {
namespace {

using json::Value;

const std::string rootError = "secret-shaped JSON scan rootPath must be stable path label text";
const std::string urlWithCredentials = "https://user:pw@example.com";
const std::string secretValue = "token=abc123";

Value obj(std::initializer_list<std::pair<const std::string, Value>> members) { return Value(json::Object(members)); }

std::string errorOf(const Value& v, std::string_view root) {
  return errors::MessageOf([&] { Scan(v, root); });
}

std::vector<std::string> labels(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.path + " " + std::string(KindText(f.kind)));
  return out;
}

TEST(Scan, RootLabel) {
  struct Case {
    std::string root;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"doc", true},
      {"doc.items[0]:x-y", true},
      {"rawOperatorEvidence[3]", true},
      {"a" + std::string(79, 'b'), true},
      {"a" + std::string(80, 'b'), false},
      {"", false},
      {"  \u00a0", false},
      {"1doc", false},
      {"doc items", false},
      {"doc/items", false},
      {"token:abc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(Value(), c.root), c.ok ? "" : rootError) << c.root;
  }
  const auto found = Scan(obj({{"a", Value(secretValue)}}), "  coverage_output \t");
  EXPECT_THAT(labels(found), testing::ElementsAre("coverage_output.a secret_shaped_value"));
}

TEST(Scan, LabelsAndKinds) {
  struct Case {
    std::string name;
    Value value;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"scalars only", Value(json::List{Value(), Value(true), Value::Number("1"), Value(int64_t{2})}), {}},
      {"empty object", Value(json::Object{}), {}},
      {"empty list", Value(json::List{}), {}},
      {"url in a list",
       obj({{"links", Value(json::List{Value("a"), Value("b"), Value(urlWithCredentials)})}}),
       {"doc.links[2] url_credentials"}},
      {"secret key at position 3 hides its text",
       obj({{"a", Value()}, {"b", Value()}, {"c", Value()}, {"password=x", obj({{"inner", Value(secretValue)}})}}),
       {"doc.{key:3} secret_shaped_key", "doc.{key:3}.value.inner secret_shaped_value"}},
      {"url key", obj({{urlWithCredentials, Value("ok")}}), {"doc.{key:0} url_credentials_key"}},
      {"both tests on one value",
       Value("password=x " + urlWithCredentials),
       {"doc secret_shaped_value", "doc url_credentials"}},
      {"labels sort by bytes",
       obj({{"a", Value(json::List(11, Value(secretValue)))}}),
       {"doc.a[0] secret_shaped_value", "doc.a[10] secret_shaped_value", "doc.a[1] secret_shaped_value",
        "doc.a[2] secret_shaped_value", "doc.a[3] secret_shaped_value", "doc.a[4] secret_shaped_value",
        "doc.a[5] secret_shaped_value", "doc.a[6] secret_shaped_value", "doc.a[7] secret_shaped_value",
        "doc.a[8] secret_shaped_value", "doc.a[9] secret_shaped_value"}},
      {"equal labels merge",
       obj({{"a.b", Value(secretValue)}, {"a", obj({{"b", Value(secretValue)}})}}),
       {"doc.a.b secret_shaped_value"}},
      {"key with U+0085 passes the key test", obj({{"a\u0085", Value("x")}}), {}},
      {"number text is not inspected", obj({{"n", Value::Number("123")}}), {}},
      {"AWS access key id value", obj({{"id", Value("AKIAIOSFODNN7EXAMPLE")}}), {"doc.id secret_shaped_value"}},
      {"AWS secret access key as a key",
       obj({{"aws_secret_access_key=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", Value("x")}}),
       {"doc.{key:0} secret_shaped_key"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(labels(Scan(c.value, "doc")), c.want) << c.name;
  }
}

TEST(Scan, BadKeysFailWithTheirSortedPosition) {
  EXPECT_EQ(errorOf(obj({{"", Value()}, {"a", Value()}}), "doc"), "doc.{key:0} object key must be non-empty text");
  EXPECT_EQ(errorOf(obj({{"a", Value()}, {"b\tc", Value()}}), "doc"), "doc.{key:1} object key must be non-empty text");
  EXPECT_EQ(errorOf(obj({{"x", obj({{"a", Value(secretValue)}, {"z\x7f", Value()}})}}), "doc"),
            "doc.x.{key:1} object key must be non-empty text");
  EXPECT_EQ(errorOf(obj({{"a\xff", Value()}}), "doc"), "");
}

}  // namespace
}  // namespace corvane::secretjson
