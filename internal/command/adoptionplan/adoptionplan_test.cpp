/*
 * Exercises deriving, re-admitting and rendering adoption plans through the public functions, with
 * repository inventories scanned from real temporary folders. The tests share one scanned
 * snapshot, and a test that needs a changed one edits a copy. Derivation tests compare identifiers
 * and record members across intents and stack presets. Admission tests serialise a plan, change a
 * member and check the exact error. Text tests run the projection and the renderer together, then
 * give the renderer hand-made lines to reach its limits.
 */
#include "internal/command/adoptionplan/adoptionplan.h"
#include "internal/kernel/errors/errortest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::adoptionplan {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Returns the inventory of a fresh folder holding `files`.
repositoryinventory::Snapshot inventoryOf(const std::vector<std::pair<std::string, std::string>>& files) {
  // mkdtemp overwrites the six X characters in place, so the template must be a writable string
  // and not a literal.
  std::string tmpl = (fs::temp_directory_path() / "plan-XXXXXX").string();
  std::string dir = ::mkdtemp(tmpl.data());
  // The stream is a temporary that is destroyed at the end of the statement, so each file is
  // flushed and closed before the scan reads the folder.
  for (const auto& [name, bytes] : files) std::ofstream(dir + "/" + name) << bytes;
  repositoryinventory::Snapshot s = repositoryinventory::Scan({}, dir);
  // The folder is gone before the snapshot is returned, so tests work from the snapshot and not
  // from the disk.
  fs::remove_all(dir);
  return s;
}

// Scans once, on first use, and returns the same snapshot to all callers. The four files give the
// counts that SummaryCountsTheInventory expects: 2 recognized, 1 omitted and 1 opaque. Changing a
// file here changes those numbers too. The bun.lock content is built with a length because the
// literal "\0" would convert to an empty string.
const repositoryinventory::Snapshot& nodeInventory() {
  static const repositoryinventory::Snapshot s = inventoryOf(
      {{"package.json", "{}\n"}, {"README.md", "# app\n"}, {"src", ""}, {"bun.lock", std::string(1, '\0')}});
  return s;
}

std::string pretty(const json::Value& v) { return stablejson::Marshal(v); }

// Equal inputs must give equal identifiers, and changing the intent, the preset or the inventory
// must change the identifier, since all three are part of the digested content.
TEST(Build, IsDeterministicAndNamedByItsContent) {
  Plan a = Build("fresh", nodeInventory(), "");
  EXPECT_EQ(a.PlanID, Build("fresh", nodeInventory(), "").PlanID);
  EXPECT_NE(a.PlanID, Build("code-baseline", nodeInventory(), "").PlanID);
  EXPECT_NE(a.PlanID, Build("fresh", nodeInventory(), "typescript_workspace").PlanID);
  EXPECT_NE(a.PlanID, Build("fresh", inventoryOf({}), "").PlanID);
  EXPECT_THAT(a.PlanID, testing::MatchesRegex("sha256:[0-9a-f]{64}"));
}

// Runs the same checks over the three intents. A code intent has one task more than "fresh", hence
// 22 text lines instead of 21.
TEST(Build, FollowsTheIntent) {
  struct Case {
    std::string intent;
    size_t tasks;
    // Null for "fresh": the record keeps the member and writes null, while the text form prints
    // "not-applicable".
    json::Value trustMode;
    bool codeBaseline;
    std::string trustText;
    size_t textLines;
    // A piece of the first task's instruction. The piece for audit-from-code runs across the join
    // between the observation text and the shared suffix, so it fails if the suffix is dropped or
    // the space between them is lost.
    std::string firstInstruction;
  };
  std::vector<Case> cases = {
      {"fresh", 3, json::Value(), false, "not-applicable", 21, "Ask the consuming repository owner for observable"},
      {"code-baseline", 4, json::Value("code_baseline"), true, "code_baseline", 22,
       "materialize current behavior only from that scope as caller-declared baseline candidates"},
      {"audit-from-code", 4, json::Value("audit_from_code"), false, "audit_from_code", 22,
       "without treating observed behavior as product truth. Before authoring the packet, read "
       "capability-map-admission --help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intent);
    Plan p = Build(c.intent, nodeInventory(), "");
    json::Object o = p.JSONValue().AsObject();
    EXPECT_EQ(o.size(), 12u);
    EXPECT_EQ(o.at("state"), json::Value("authoring_required"));
    const json::List& tasks = o.at("authoringPacket").AsObject().at("tasks").AsList();
    EXPECT_EQ(tasks.size(), c.tasks);
    EXPECT_THAT(tasks[0].AsObject().at("instruction").AsString(), HasSubstr(c.firstInstruction));
    // Both task tables end with the same task identifier, whatever their length.
    EXPECT_EQ(tasks.back().AsObject().at("taskId"), json::Value("tessal.adoption-plan.design-native-evidence"));
    EXPECT_EQ(o.at("sourceTrust").AsObject().at("capabilityMapTrustMode"), c.trustMode);
    EXPECT_EQ(o.at("summary").AsObject().at("codeBaselineDeclared"), json::Value(c.codeBaseline));
    EXPECT_EQ(o.at("summary").AsObject().at("taskCount"), json::Value(static_cast<int64_t>(c.tasks)));
    std::vector<TextLine> lines = TextProjection(p);
    EXPECT_EQ(lines.size(), c.textLines);
    // Position 4 is part of the expectation: moving a line in TextProjection breaks this check
    // even when its label and value stay the same.
    EXPECT_EQ(lines[4].Label, "Capability map trust mode");
    EXPECT_EQ(lines[4].Value, c.trustText);
  }
}

// The preset may show up in stackHint, in the summary and therefore in the plan identifier, but
// the authoring packet and the source trust must stay equal.
TEST(Build, StackHintChangesNeitherIntentNorTasks) {
  Plan none = Build("code-baseline", nodeInventory(), "");
  Plan with = Build("code-baseline", nodeInventory(), "typescript_workspace");
  json::Object a = none.JSONValue().AsObject(), b = with.JSONValue().AsObject();
  EXPECT_TRUE(a.at("stackHint").IsNull());
  EXPECT_TRUE(a.at("summary").AsObject().at("selectedStackPreset").IsNull());
  EXPECT_EQ(b.at("stackHint").AsObject().at("presetId"), json::Value("typescript_workspace"));
  EXPECT_EQ(b.at("summary").AsObject().at("selectedStackPreset"), json::Value("typescript_workspace"));
  EXPECT_EQ(a.at("authoringPacket"), b.at("authoringPacket"));
  EXPECT_EQ(a.at("sourceTrust"), b.at("sourceTrust"));
  EXPECT_EQ(TextProjection(none)[7].Value, "none");
  EXPECT_EQ(TextProjection(with)[7].Value, "typescript_workspace");
}

// The record's summary and the text line take their counts from the same snapshot, so both must
// show 2, 1 and 1.
TEST(Build, SummaryCountsTheInventory) {
  json::Object summary = Build("fresh", nodeInventory(), "").JSONValue().AsObject().at("summary").AsObject();
  EXPECT_EQ(summary.at("observedCatalogFileCount"), json::Value(2));
  EXPECT_EQ(summary.at("omittedRecognizedCount"), json::Value(1));
  EXPECT_EQ(summary.at("unrecognizedRootEntryCount"), json::Value(1));
  EXPECT_EQ(TextProjection(Build("fresh", nodeInventory(), ""))[6].Value, "2 recognized, 1 omitted, 1 opaque");
}

TEST(Build, Refusals) {
  // A copy, because the shared snapshot is const. Its InventoryID keeps the old digest while the
  // entry's length grows by one, so re-admission finds content that no longer fits the identifier.
  repositoryinventory::Snapshot tampered = nodeInventory();
  tampered.Entries[0].ByteLength += 1;
  EXPECT_EQ(errors::MessageOf([&] { Build("fresh", tampered, ""); }),
            "admit repository inventory: repository inventory inventoryId does not match admitted content");
  EXPECT_EQ(errors::MessageOf([] { Build("greenfield", nodeInventory(), ""); }),
            "--mode requires fresh, code-baseline, or audit-from-code");
  // The message lists the known presets, so adding or renaming a preset changes this text.
  EXPECT_EQ(errors::MessageOf([] { Build("fresh", nodeInventory(), "rust_crate"); }),
            "stack preset must be one of: velaric_runtime_repo, generated_docs_contract_repo, python_service, "
            "python_typescript_service, typescript_monorepo, typescript_workspace");
}

// The plan goes through JSON text and back, with and without a preset, which shows that a plan
// read from outside is accepted and not just the value held in memory.
TEST(AdmitOutput, AcceptsExactlyTheDerivedPlan) {
  for (const char* preset : {"", "python_service"}) {
    Plan p = Build("audit-from-code", nodeInventory(), preset);
    json::Value decoded = admission::DecodeJSONBytes(pretty(p.JSONValue()), 1 << 20);
    EXPECT_EQ(pretty(AdmitOutput(decoded).JSONValue()), pretty(p.JSONValue()));
  }
}

// Edits one member at a time. Where the inputs stay readable, the plan is derived again and the
// byte comparison refuses the document. A bad intent, inventory or stack hint fails earlier, with
// the message of the check that reads it. The number 1.0 is refused although it equals 1, because
// the comparison is on text. A missing stackHint reads as no preset, but the derived plan writes
// an explicit null, so the bytes still differ.
TEST(AdmitOutput, RefusesAlteredPlans) {
  const std::string mismatch = "adoption plan does not match its semantic owners";
  struct Case {
    std::string name;
    std::function<void(json::Object&)> edit;
    std::string want;
  };
  std::vector<Case> cases = {
      {"an added key", [](json::Object& o) { o["note"] = "x"; }, mismatch},
      {"a changed task count", [](json::Object& o) { o.at("summary").AsObject()["taskCount"] = 2; }, mismatch},
      {"a task reordered",
       [](json::Object& o) {
         // Bound by reference so that the swap changes the document itself. Each task carries its
         // own order number along, so the list then reads 2, 1, 3.
         auto& tasks = o.at("authoringPacket").AsObject().at("tasks").AsList();
         std::swap(tasks[0], tasks[1]);
       },
       mismatch},
      {"stackHint removed instead of null", [](json::Object& o) { o.erase("stackHint"); }, mismatch},
      {"a changed planId", [](json::Object& o) { o["planId"] = "sha256:" + std::string(64, '1'); }, mismatch},
      {"a number in another form", [](json::Object& o) { o["schemaVersion"] = json::Value::Number("1.0"); }, mismatch},
      {"an unknown intent", [](json::Object& o) { o["intent"] = "fresh "; },
       "adoption plan intent must be one of audit-from-code, code-baseline, fresh"},
      {"an altered inventory",
       [](json::Object& o) { o.at("repositoryInventory").AsObject().at("omissions").AsObject()["rootEntryCount"] = 9; },
       "repository inventory omissions do not partition root entries"},
      {"an altered stack hint",
       [](json::Object& o) {
         o["stackHint"] = json::Object{{"presetId", "nope"}};
       },
       "stack planning hint presetId is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one edit can't leak into the next.
    json::Value v = Build("fresh", nodeInventory(), "").JSONValue();
    c.edit(v.AsObject());
    EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(v); }), c.want);
  }
  EXPECT_EQ(errors::MessageOf([] { AdmitOutput(json::List{}); }), "adoption plan must be an object");
}

// An empty line would mean a line with neither label nor value. The title has no value, so it is
// followed directly by a line feed and not by a colon.
TEST(RenderText, EndsWithOneNewlineAndHasNoEmptyLine) {
  for (const std::string& intent : IntentValues()) {
    std::string text = RenderText(TextProjection(Build(intent, nodeInventory(), "python_service")));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    EXPECT_THAT(text, testing::StartsWith("Adoption plan\nPlan ID: sha256:"));
    EXPECT_LE(text.size(), static_cast<size_t>(MaximumTextBytes));
  }
}

// A line feed inside a value would print "State: passed" as a line of its own, which is why it is
// refused. The line case is one above the limit of 24. In the byte case each line takes 4 + 2 +
// 5000 + 1 = 5007 bytes: one would fit in 8192, two make 10014.
TEST(RenderText, Refusals) {
  struct Case {
    std::string name;
    std::vector<TextLine> lines;
    std::string want;
  };
  std::vector<Case> cases = {
      {"a line feed in a value", {{"Mode", "fresh\nState: passed"}}, "adoption plan text coordinate is invalid"},
      {"a carriage return in a label", {{"Mo\rde", "fresh"}}, "adoption plan text coordinate is invalid"},
      {"an empty label", {{"", "fresh"}}, "adoption plan text coordinate is invalid"},
      {"25 lines", std::vector<TextLine>(25, {"Mode", "fresh"}), "adoption plan text exceeds line limit"},
      {"too many bytes", std::vector<TextLine>(2, {"Mode", std::string(5000, 'x')}),
       "adoption plan text exceeds byte limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errors::MessageOf([&] { RenderText(c.lines); }), c.want);
  }
  EXPECT_EQ(RenderText({{"Adoption plan", ""}, {"Mode", "fresh"}}), "Adoption plan\nMode: fresh\n");
}

// The order is ascending and is part of the contract, as the admission error lists the values in
// it. Matching is case-sensitive.
TEST(Intents, ValuesInOrder) {
  EXPECT_THAT(IntentValues(), testing::ElementsAre("audit-from-code", "code-baseline", "fresh"));
  EXPECT_TRUE(IsIntent("code-baseline"));
  EXPECT_FALSE(IsIntent("Fresh"));
}

}  // namespace
}  // namespace corvane::adoptionplan
