#include <string>

#include <gtest/gtest.h>

#include "internal/app/command_contract_generated.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::app {
namespace {

// The contract identities are written into the table as constants. Each must
// still be the digest of its definition text, so that a summary line changed
// without rerunning the generator (or a digest edited by hand) fails here.
TEST(GeneratedContractMetadata, EveryDigestIsTheDigestOfItsDefinitionText) {
  const generatedCommandContractMetadataMap& table = generatedCommandContractMetadataByName();
  ASSERT_FALSE(table.empty());
  for (const auto& [name, m] : table) {
    if (m.InputSchemaSummary.empty()) {
      EXPECT_EQ(m.InputContractSHA256, "") << name;
    } else {
      std::string definition = name + " input contract\n";
      for (const std::string& line : m.InputSchemaSummary) definition += line + "\n";
      EXPECT_EQ(m.InputContractSHA256, digest::SHA256TextRef(definition)) << name << " input contract";
    }
    const std::string output = name == "help" ? "" : digest::SHA256TextRef(name + " output contract\n");
    EXPECT_EQ(m.OutputContractSHA256, output) << name << " output contract";
  }
}

TEST(GeneratedContractMetadata, LookupFindsExactlyTheCommandIds) {
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {"adopt-materialize-apply", true},    // first entry
      {"workspace-shard-partition", true},  // last entry
      {"change-workflow-plan", true},
      {"change", false},  // a route token, not an id
      {"", false},
      {"aaa", false},  // before the first entry
      {"zzz", false},  // after the last entry
      {"help ", false},
  };
  for (const Case& c : cases) {
    std::optional<generatedCommandContractMetadata> m = generatedCommandContractMetadataFor(c.name);
    EXPECT_EQ(m.has_value(), c.found) << c.name;
    if (m) {
      EXPECT_EQ(*m, generatedCommandContractMetadataByName().at(c.name)) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::app
