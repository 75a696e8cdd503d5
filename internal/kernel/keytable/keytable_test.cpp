#include "internal/kernel/keytable/keytable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::keytable {
namespace {

constexpr std::array<std::string_view, 4> keys = {"alpha", "beta", "delta", "gamma"};

TEST(Members, FindsEachMemberAndTellsUnknownKeys) {
  struct Case {
    std::vector<std::string> present;  // keys of the object, each with its own name as value
    bool allKnown;
  };
  const Case cases[] = {
      {{}, true},
      {{"alpha", "beta", "delta", "gamma"}, true},
      {{"beta", "gamma"}, true},
      {{"aardvark", "beta"}, false},           // before the first key of the table
      {{"alpha", "charlie", "delta"}, false},  // between two keys
      {{"gamma", "zeta"}, false},              // after the last key
  };
  for (const Case& c : cases) {
    json::Object object;
    for (const std::string& k : c.present) object[k] = k;
    const Members<keys> m(object);
    EXPECT_EQ(m.AllKnown(), c.allKnown) << c.present.size();
    auto expect = [&](const json::Value& got, std::string_view key) {
      const json::Value* want = object.contains(key) ? &object.at(key) : nullptr;
      if (want) {
        EXPECT_EQ(&got, want) << key;  // the object's own value, not a copy
      } else {
        EXPECT_TRUE(got.IsNull()) << key;
      }
    };
    expect(m["alpha"], "alpha");
    expect(m["beta"], "beta");
    expect(m["delta"], "delta");
    expect(m["gamma"], "gamma");
  }
}

}  // namespace
}  // namespace corvane::keytable
