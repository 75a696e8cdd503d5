#include "internal/kernel/packedtext/packedtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::packedtext {
namespace {

// Empty texts, one-byte texts and a longer one keep their bounds whichever
// comes first, and Strings() copies them in order.
TEST(TextList, KeepsEachTextsBoundsIncludingEmptyOnes) {
  const std::vector<std::string> texts = {"", "a", "", "bc", std::string(40, 'x'), ""};
  TextList list;
  list.reserve(texts.size(), 43);
  for (const std::string& t : texts) list.push_back(t);
  ASSERT_EQ(list.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(list[i], texts[i]) << i;
  EXPECT_EQ(list.Strings(), texts);
  EXPECT_TRUE(TextList().empty());
}

}  // namespace
}  // namespace corvane::packedtext
