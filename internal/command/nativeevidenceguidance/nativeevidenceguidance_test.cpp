/*
 * Pins the published guidance and cookbook to exact values, so that an unnoticed edit of a text
 * fails a test. The JSON form is checked for shape and order, the text form by its byte count, and
 * the reference by its full digest, which also covers the questions that the text form leaves out.
 * The cookbook is rendered with two launchers and the results are compared with each other, so no
 * second copy of the whole text is needed.
 */
#include "internal/command/nativeevidenceguidance/nativeevidenceguidance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::nativeevidenceguidance {
namespace {

TEST(Guidance, DocumentHoldsTheTwentyTwoSlotsInOrder) {
  json::Value doc = Build().JSONValue();
  const json::Object& o = doc.AsObject();
  EXPECT_EQ(o.size(), 4u);
  EXPECT_EQ(o.at("schemaVersion"), json::Value(1));
  EXPECT_EQ(o.at("guidanceId"), json::Value("tessal.native-evidence-guidance.v1"));
  EXPECT_EQ(o.at("nonClaims").AsList().size(), 1u);
  const json::List& slots = o.at("slots").AsList();
  ASSERT_EQ(slots.size(), 22u);
  std::map<std::string, int> classes;
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(slots[i].AsObject().size(), 6u);
    EXPECT_EQ(slots[i].AsObject().at("order"), json::Value(static_cast<int64_t>(i + 1)));
    ++classes[slots[i].AsObject().at("applicabilityClass").AsString()];
  }
  EXPECT_EQ(slots.front().AsObject().at("slotId"), json::Value("semantic_owner"));
  EXPECT_EQ(slots.back().AsObject().at("slotId"), json::Value("non_claims"));
  // The counts add up to the 22 slots: 15 + 1 + 1 + 4 + 1. Comparing the whole map also catches a
  // class that is not listed here.
  EXPECT_EQ(classes, (std::map<std::string, int>{{"always", 15},
                                                 {"declared_input_channels", 1},
                                                 {"environment_or_network_access", 1},
                                                 {"external_process", 4},
                                                 {"mutable_artifacts", 1}}));
}

TEST(Guidance, EveryTextIsPrintableASCII) {
  std::string bytes = stablejson::Marshal(Build().JSONValue());
  // The newline is the one control character let through. Reading the bytes as unsigned makes a
  // failing one print as a number from 0 to 255.
  for (unsigned char c : bytes) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

TEST(Guidance, TextProjectionHasFortyFiveLinesOf5712Bytes) {
  std::vector<TextLine> lines = TextProjection();
  // An assertion, so that a wrong count ends the test before the fixed indexes up to 44 are read.
  ASSERT_EQ(lines.size(), 45u);
  EXPECT_EQ(lines[0].Label, "semantic_owner");
  EXPECT_EQ(lines[0].Value,
            "applicability: always; decision: Select exactly one stable semantic owner and one change authority.");
  EXPECT_EQ(lines[1].Label, "completion");
  EXPECT_EQ(lines[44].Label, "non-claim");
  std::string text;
  // A colon, a space and a newline add three bytes to each line, so 135 of the 5712 bytes are
  // separators.
  for (const TextLine& l : lines) text += l.Label + ": " + l.Value + "\n";
  // The byte count checks the transcription of every decision, completion
  // criterion and the non-claim.
  EXPECT_EQ(text.size(), 5712u);
  EXPECT_LE(static_cast<int64_t>(text.size()), MaximumTextBytes);
}

TEST(Guidance, ReferenceIsStableAndNamesTheDocument) {
  // Each call builds and digests the guidance anew, so equal results show that nothing in it
  // varies between calls.
  Reference a = GuidanceReference();
  Reference b = GuidanceReference();
  EXPECT_EQ(a.ContentSHA256, b.ContentSHA256);
  EXPECT_EQ(a.CommandID, "native-evidence-guidance");
  EXPECT_EQ(a.SlotCount, 22);
  // Any change to a slot text, the non-claim or the canonical writer moves it.
  EXPECT_EQ(a.ContentSHA256, "sha256:eb9506ac296e59d5959bb843f45f9ec51480b44b038079b3143e121fdc4c92f5");
  json::Object o = a.JSONValue().AsObject();
  EXPECT_EQ(o.size(), 4u);
  EXPECT_EQ(o.at("slotCount"), json::Value(22));
}

TEST(Cookbook, ReplacesEveryPlaceholderWithTheLauncherPrefix) {
  std::string plain = TraceabilityGuide(cliexec::Renderer());
  cliexec::Renderer npm = cliexec::AdmitLauncherProfile("npm_offline", "");
  std::string viaNpm = TraceabilityGuide(npm);
  EXPECT_THAT(plain, testing::StartsWith("Native traceability cookbook:\n"));
  EXPECT_THAT(plain, testing::HasSubstr("Repository-specific adapter template (implement under consumer authority):"));
  EXPECT_EQ(plain.back(), '\n');
  EXPECT_EQ(plain.find("{{cli}}"), std::string::npos);
  size_t count = 0;
  // The space at the end of the searched text asks for something to follow the prefix on its line,
  // and ++at steps past a hit so that it is not counted twice. The expected ten is also the factor
  // in TraceabilityGuide's reserve.
  for (size_t at = 0; (at = viaNpm.find("npm exec --offline -- corvane ", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 10u);
  // Replacing the prefixes back gives the same text.
  std::string back = viaNpm;
  // Each round shortens one long prefix to "corvane", which does not contain the searched text, so
  // the loop runs out of hits. Equality with the plain text then shows that the launcher changes
  // nothing but the prefix.
  for (size_t at; (at = back.find("npm exec --offline -- corvane")) != std::string::npos;) {
    back.replace(at, std::string("npm exec --offline -- corvane").size(), "corvane");
  }
  EXPECT_EQ(back, plain);
  for (const char* line :
       {"corvane adopt materialize plan --help", "corvane change plan --help",
        "corvane requirement-bindings --input <packet> --input-pointer /requirementProofBinding/record",
        "corvane evidence-graph --input <packet> --input-pointer /requirementProofBinding/record"}) {
    EXPECT_THAT(plain, testing::HasSubstr(line));
  }
}

}  // namespace
}  // namespace corvane::nativeevidenceguidance
