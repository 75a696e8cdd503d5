/*
 * Feeds compose requests to Build and Write and checks the resulting document, the exact refusal
 * messages, the observed surface id, the help guide and two resource bounds. Requests start from a
 * valid one made of the coverage view's fixtures, and a test then alters the members it is about.
 * Successful documents are also handed to the coverage view, which separates "the input is
 * admitted" from "coverage passes". Refusals go through both entry points, since they must fail
 * alike. The memory test runs in a child process because it lowers a limit of the whole process.
 */
#include "internal/command/requirementcoverageinput/requirementcoverageinput.h"
#include "internal/kernel/errors/errortest.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/command/testevidenceinventory/testevidenceinventory.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageinput {
namespace {

json::Value decode(std::string_view text) { return admission::DecodeJSONBytes(text, 1 << 24); }

// These files belong to the coverage view's own tests. Expectations below depend on their
// contents, such as the entry id test.cart, the path tests/cart_test.cpp and the command id unit,
// so an edit there can break tests here.
json::Value fixture(std::string_view name) {
  std::filesystem::path p = std::filesystem::path(CORVANE_SOURCE_DIR) /
                            "internal/command/requirementcoverageview/testdata" / (std::string(name) + ".json");
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return decode(s.str());
}

// Returns a reference into `v`, so assigning to the result edits the request in place. The
// subscript also creates an absent key, which lets a test add a member the base request lacks,
// such as compactProofContract.
json::Value& member(json::Value& v, std::string_view key) { return v.AsObject()[std::string(key)]; }

// A direct-mode request over the coverage view's fixtures; the universe
// declares no test surface, so the inventory's test path is observed.
json::Value directRequest() {
  json::Object o;
  o["schemaVersion"] = json::Value::Number("3");
  o["composerInputId"] = "demo.compose";
  o["viewInputId"] = "demo.view";
  o["selectedOwnerIds"] = json::List{"team.checkout"};
  o["requirementSource"] = fixture("source");
  o["requirementProofBinding"] = fixture("bindings");
  o["testEvidenceInventory"] = fixture("inventory");
  json::Value u = fixture("universe");
  member(u, "testSurfaces") = json::List{};
  // With no command declared, the `unit` that the tests find in the composed universe must have
  // come from the inventory entries.
  member(u, "commandRefs") = json::List{};
  o["coverageUniverse"] = u;
  o["ownerInvariantRegistry"] = fixture("registry");
  return o;
}

// Turns the direct request into a normalized one by swapping both the proof member and the
// inventory member. The direct ones are erased, not set to null, because a member of the other
// mode is refused by its mere presence.
json::Value normalizedRequest() {
  json::Value r = directRequest();
  r.AsObject().erase("requirementProofBinding");
  json::Value inv = r.AsObject().at("testEvidenceInventory");
  for (auto& e : member(inv, "entries").AsList()) e.AsObject()["witnessRefs"] = json::List{};
  r.AsObject().erase("testEvidenceInventory");
  // The projection is produced by the inventory command's own builder, so this request follows
  // that format without a second fixture to keep in step.
  member(r, "normalizedTestEvidenceInventory") = testevidenceinventory::BuildNormalized(inv).first;
  member(r, "compactProofContract") = fixture("compact");
  member(r, "localEnvironmentPolicy") = decode(R"({"authority":"caller_provided","localEnvironmentClasses":[]})");
  return r;
}

TEST(Compose, BothModesComposeAnInputTheViewAdmits) {
  for (bool normalized : {false, true}) {
    report::Output out = Build(normalized ? normalizedRequest() : directRequest());
    EXPECT_EQ(out.exitCode, 0);
    const json::Value& doc = out.value;
    // composerInputId and selectedOwnerIds serve the request alone and must not reach the view
    // input.
    EXPECT_EQ(doc.Find("composerInputId"), nullptr);
    EXPECT_EQ(doc.Find("selectedOwnerIds"), nullptr);
    EXPECT_EQ(doc.Find("normalizedTestEvidenceInventory") != nullptr, normalized);
    // The proof member of the unused mode is present as null in the output, although a direct
    // request carrying a null compactProofContract is refused.
    EXPECT_TRUE(doc.Find(normalized ? "requirementProofBinding" : "compactProofContract")->IsNull());
    const json::Value& u = *doc.Find("coverageUniverse");
    // ASSERT stops the test here on a wrong count, because the next check indexes the first
    // element.
    ASSERT_EQ(u.Find("testSurfaces")->AsList().size(), 1u);  // both entries share one owner and path
    EXPECT_EQ(u.Find("testSurfaces")->AsList()[0].Find("surfaceId")->AsString(),
              ObservedTestSurfaceID("team.checkout", "tests/cart_test.cpp"));
    EXPECT_EQ(*u.Find("commandRefs"), json::Value(json::List{"unit"}));
    requirementcoverageview::BuildResult view = requirementcoverageview::BuildJSON(doc, {});
    EXPECT_EQ(view.ExitCode, 0) << normalized;
  }
}

// The written document is the built one, in either layout.
TEST(Compose, WrittenDocumentIsTheBuiltOne) {
  for (bool normalized : {false, true})
    for (std::string_view layout : {"pretty", "compact"}) {
      // Write may deliver the document in several pieces, so they are joined before the
      // comparison.
      std::string bytes;
      Write(normalized ? normalizedRequest() : directRequest(), layout,
            [&](std::string_view piece) { bytes += piece; });
      EXPECT_EQ(bytes,
                stablejson::MarshalLayout(Build(normalized ? normalizedRequest() : directRequest()).value, layout))
          << normalized << layout;
    }
}

// The universe's command refs are its own and every entry's, merged once
// each in ascending order, whichever lists share a ref.
TEST(Compose, UniverseCommandRefsMergeTheEntriesOnce) {
  json::Value r = directRequest();
  member(member(r, "coverageUniverse"), "commandRefs") = json::List{"alpha", "unit", "zulu"};
  member(member(r, "testEvidenceInventory"), "entries").AsList()[0].AsObject()["commandRefs"] =
      json::List{"beta", "unit"};
  std::string written;
  // Write gets a copy of the request here; it has to run before Build, which takes the request
  // over by move.
  Write(r, "pretty", [&](std::string_view piece) { written += piece; });
  const report::Output out = Build(std::move(r));
  EXPECT_EQ(*out.value.Find("coverageUniverse")->Find("commandRefs"),
            json::Value(json::List{"alpha", "beta", "unit", "zulu"}));
  // Written, the merged refs refer to the admitted texts until the proof
  // returns: the bytes are the built document's.
  EXPECT_EQ(written, stablejson::MarshalLayout(out.value, "pretty"));
}

// The composer's exit code reports admission, not coverage: the added code and spec surfaces make
// the view exit 1 while Build still returns 0.
TEST(Compose, FailedViewStillComposes) {
  json::Value r = directRequest();
  member(member(r, "coverageUniverse"), "codeSurfaces") =
      decode(R"([{"surfaceId":"code.other","ownerId":"team.checkout","path":"src/other"}])");
  member(member(r, "coverageUniverse"), "ownerIds") = json::List{"team.checkout", "team.zeta"};
  // Both owner lists grow together and stay sorted; otherwise the request would be refused for
  // differing owners before any view is derived.
  member(r, "selectedOwnerIds") = json::List{"team.checkout", "team.zeta"};
  member(member(r, "coverageUniverse"), "specSurfaces") =
      decode(R"([{"surfaceId":"spec.zeta","ownerId":"team.zeta","path":"specs/zeta"}])");
  report::Output out = Build(r);
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(requirementcoverageview::BuildJSON(out.value, {}).ExitCode, 1);
}

TEST(Compose, Refusals) {
  // `change` edits a fresh, valid direct request, and `want` is the complete message of the first
  // error, so a case also pins which check runs first.
  struct Case {
    std::string name;
    std::function<void(json::Value&)> change;
    std::string want;
  };
  // The explicit reference return type matters: plain deduction would return a copy, and the edits
  // made through it would never reach the request.
  auto universe = [](json::Value& r) -> json::Value& { return member(r, "coverageUniverse"); };
  std::vector<Case> cases = {
      {"array", [](json::Value& r) { r = json::List{}; }, "requirement coverage input compose input must be an object"},
      {"schema", [](json::Value& r) { member(r, "schemaVersion") = json::Value::Number("3.0"); },
       "requirement coverage input compose schemaVersion must be 3"},
      {"null contract in direct mode", [](json::Value& r) { member(r, "compactProofContract") = nullptr; },
       "requirement coverage input compose direct mode must not provide compactProofContract"},
      {"both inventories", [](json::Value& r) { member(r, "normalizedTestEvidenceInventory") = nullptr; },
       "requirement coverage input compose must provide exactly one of normalizedTestEvidenceInventory or "
       "testEvidenceInventory"},
      {"no binding", [](json::Value& r) { r.AsObject().erase("requirementProofBinding"); },
       "requirement coverage input compose direct mode requires requirementProofBinding"},
      {"binding that fails a rule (a repeated binding)",
       [](json::Value& r) {
         json::List& bindings = member(member(r, "requirementProofBinding"), "bindings").AsList();
         bindings.push_back(json::Value(bindings[0]));
       },
       "requirement coverage input compose requires passed requirement proof binding admission"},
      {"owners differ", [](json::Value& r) { member(r, "selectedOwnerIds") = json::List{"team.other"}; },
       "requirement coverage input compose selectedOwnerIds must equal coverageUniverse ownerIds"},
      {"unsorted owners",
       [](json::Value& r) {
         // This list also differs from the universe's owners, so the expected message shows that
         // the order check precedes the equality check.
         member(r, "selectedOwnerIds") = json::List{"b", "a"};
       },
       "requirement coverage input compose selectedOwnerIds must be sorted and unique"},
      {"first item not an object", [&](json::Value& r) { member(universe(r), "codeSurfaces") = json::List{1}; },
       "coverageUniverse codeSurfaces item #1 must be an object"},
      {"repeated surface id",
       [&](json::Value& r) {
         member(universe(r), "codeSurfaces") = decode(
             R"([{"surfaceId":"a","ownerId":"team.checkout","path":"x"},{"surfaceId":"a","ownerId":"team.checkout","path":"y"}])");
       },
       "coverageUniverse codeSurfaces duplicate surfaceId a for x and y"},
      {"surface owner",
       [&](json::Value& r) {
         member(universe(r), "testSurfaces") = decode(R"([{"surfaceId":"a","ownerId":"team.x","path":"x"}])");
       },
       "coverageUniverse testSurfaces ownerId team.x must reference coverageUniverse ownerIds"},
      {"first surface whose owner falls between declared owners",
       [&](json::Value& r) {
         // s1 has a declared owner; team.b sorts between team.a and team.checkout, and team.zz
         // after the last owner. The message must name team.b, the first undeclared owner in list
         // order. selectedOwnerIds stays unchanged, so surfaces are checked before the two owner
         // lists are compared.
         member(universe(r), "ownerIds") = json::List{"team.a", "team.checkout", "team.z"};
         member(universe(r), "codeSurfaces") = decode(
             R"([{"surfaceId":"s1","ownerId":"team.z","path":"x"},{"surfaceId":"s2","ownerId":"team.b","path":"y"},)"
             R"({"surfaceId":"s3","ownerId":"team.zz","path":"z"}])");
       },
       "coverageUniverse codeSurfaces ownerId team.b must reference coverageUniverse ownerIds"},
      {"authority", [&](json::Value& r) { universe(r).AsObject().erase("authority"); },
       "coverageUniverse authority must be caller_owned_inventory"},
      {"entry outside owners",
       [](json::Value& r) {
         member(r, "testEvidenceInventory").AsObject()["entries"].AsList()[0].AsObject()["ownerId"] = "team.pay";
       },
       "requirement coverage input compose inventory entry test.cart ownerId team.pay is outside selectedOwnerIds"},
      {"observed id collides",
       [&](json::Value& r) {
         // The declared surface takes the id that will be derived for the observed test but gives
         // another path, so one id would stand for two places.
         json::Object s;
         s["surfaceId"] = ObservedTestSurfaceID("team.checkout", "tests/cart_test.cpp");
         s["ownerId"] = "team.checkout";
         s["path"] = "tests/elsewhere.cpp";
         member(universe(r), "testSurfaces") = json::List{s};
       },
       "requirement coverage input compose observed test surface id collision: " +
           ObservedTestSurfaceID("team.checkout", "tests/cart_test.cpp")},
  };
  for (const auto& c : cases) {
    json::Value r = directRequest();
    c.change(r);
    EXPECT_EQ(errors::MessageOf([&] { Build(r); }), c.want) << c.name;
    EXPECT_EQ(errors::MessageOf([&] { Write(r, "pretty", [](std::string_view) {}); }), c.want) << c.name;
  }
  // In normalized mode a missing contract is reported by the contract's own admission, as a value
  // that is not an object, without the composer's message prefix.
  json::Value r = normalizedRequest();
  r.AsObject().erase("compactProofContract");
  EXPECT_EQ(errors::MessageOf([&] { Build(r); }), "compact requirement proof contract must be an object");
}

TEST(Compose, ObservedIDAndGuide) {
  std::string id = ObservedTestSurfaceID("Core.API-Edge", "tests/a.cpp");
  // The owner is lowercased and its dot and hyphen become underscores. The path shows only through
  // the 16 letters, which is why tests/b.cpp must give a different id.
  EXPECT_THAT(id, testing::MatchesRegex("surface\\.observed_test\\.core_api_edge\\.[a-p]{16}"));
  EXPECT_EQ(id, ObservedTestSurfaceID("Core.API-Edge", "tests/a.cpp"));
  EXPECT_NE(id, ObservedTestSurfaceID("Core.API-Edge", "tests/b.cpp"));
  std::string guide = InputGuide(cliexec::Renderer());
  EXPECT_THAT(guide, testing::StartsWith("Declaration coverage input guide:\n"));
  EXPECT_THAT(guide, testing::HasSubstr("corvane requirement-coverage-input-compose --input"));
  EXPECT_THAT(guide, testing::Not(testing::HasSubstr("{{cli}}")));
}

// The composed document is held without its layout, yet bounded by its bytes
// in the pretty layout as it is written: an entry's command refs stand twice
// in it (the entry's and the universe's), at 36 pretty bytes a ref of eight
// letters and 22 compact, so 950,000 refs pass the bound only as written.
TEST(Compose, ComposedDocumentIsBoundedByItsPrettyBytes) {
  json::Value r = directRequest();
  json::List refs;
  constexpr int count = 950000;
  refs.reserve(count + 1);
  for (int i = 0; i < count; ++i) {
    char id[16];
    // Zero padding makes text order equal numeric order, so the list is sorted as generated, and
    // `unit` can follow because u sorts after c.
    std::snprintf(id, sizeof id, "c%07d", i);
    refs.emplace_back(std::string(id));
  }
  refs.emplace_back("unit");
  member(member(r, "testEvidenceInventory"), "entries").AsList()[0].AsObject()["commandRefs"] = std::move(refs);
  // For 950,000 refs the two copies take about 34.2 MB pretty and 20.9 MB compact. Asking for the
  // compact layout and still expecting the refusal shows that the limit is measured on the pretty
  // form.
  EXPECT_EQ(errors::MessageOf([&] { Write(std::move(r), "compact", [](std::string_view) {}); }),
            "invalid JSON input: exceeds resource limit");
}

// The sanitizer's allocator reserves far more address space than a cap allows.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "the sanitizer's allocator needs an uncapped address space"
#else
// A void expression keeps the macro usable as a statement with its semicolon. The skipping variant
// returns from the enclosing function, so it must be used in the test body itself.
#define SKIP_UNDER_SANITIZER() (void)0
#endif

// Caps the process's address space at `headroom` bytes above what it maps now.
void capAddressSpace(rlim_t headroom) {
  // The first field of statm is the total mapped size, counted in pages; it is multiplied by the
  // page size to get the bytes that setrlimit expects.
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
  // Soft and hard limits are both lowered, and an unprivileged process cannot raise the hard one
  // again, so this belongs in a child that is about to exit.
  const struct rlimit cap = {limit, limit};
  ::setrlimit(RLIMIT_AS, &cap);
}

// Regression: one inventory entry with many command refs made the proof of the
// composed document hold a copy of that entry in the row of each of its
// commands, so memory grew with the square of the count (34,000 refs, an
// input of 0.2 MB, passed 4 GiB). The child composes 10,000 refs within
// 256 MiB above what it maps at the start: the square would need 1.6 GB.
// Disabled until the coverage view's derivability check writes its command
// rows' test lists without holding them.
TEST(Compose, ManyCommandRefsOfOneEntryStayWithinLinearMemory) {
  SKIP_UNDER_SANITIZER();
  // The threadsafe style starts the test binary afresh for the child, which builds the request
  // again before the cap is measured and set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  json::Value r = directRequest();
  json::List refs;
  constexpr int count = 10000;
  for (int i = 0; i < count; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "c%05d", i);
    refs.emplace_back(std::string(id));
  }
  refs.emplace_back("unit");
  member(member(r, "testEvidenceInventory"), "entries").AsList()[0].AsObject()["commandRefs"] = std::move(refs);
  // The child exits with 0 when the universe holds 10,001 refs, the generated ones plus `unit`,
  // and with 2 for another count. A failed allocation under the cap ends it some other way, which
  // fails the expectation too.
  EXPECT_EXIT(
      {
        capAddressSpace(rlim_t{256} << 20);
        const report::Output out = Build(std::move(r));
        const json::Value* commands = out.value.Find("coverageUniverse")->Find("commandRefs");
        std::_Exit(commands->AsList().size() == count + 1 ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::requirementcoverageinput
