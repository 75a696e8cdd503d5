#include "internal/kernel/json/json.h"

#include <gtest/gtest.h>

namespace corvane::json {
namespace {

TEST(Value, KindsAndConversions) {
  EXPECT_TRUE(Value().IsNull());
  EXPECT_TRUE(Value(nullptr).IsNull());
  EXPECT_TRUE(Value(true).IsBool());
  EXPECT_TRUE(Value("x").IsString());  // a literal is text, never a boolean
  EXPECT_TRUE(Value(3).IsInteger());
  EXPECT_TRUE(Value(size_t{3}).IsInteger());
  EXPECT_EQ(Value::Number("1.50").AsNumber(), "1.50");
  EXPECT_NE(Value::Number("1"), Value(1));  // number text and native integers stay apart
}

TEST(Value, ObjectKeysAreBytewiseOrdered) {
  Object o{{"a", 1}, {"B", 2}, {"a0", 3}, {"\xc3\xa9", 4}};
  std::vector<std::string> keys;
  for (const auto& [k, v] : o) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "a0", "\xc3\xa9"}));
  Value v(o);
  ASSERT_NE(v.Find("a0"), nullptr);
  EXPECT_EQ(v.Find("a0")->AsInteger(), 3);
  EXPECT_EQ(v.Find("zz"), nullptr);
  EXPECT_EQ(Value(List{}).Find("a"), nullptr);
}

}  // namespace
}  // namespace corvane::json
