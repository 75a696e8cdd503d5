/*
 * Drives materialization end to end against a scratch repository: a request taken from the input
 * guide is planned, applied, replayed and blocked, and the files on disk are compared with the
 * plan. The fixture shares one root directory and one mutable request among its helpers, so each
 * plan reflects the request and the disk as they stand at that moment. Tests that need a control
 * folder or existing project files must apply once before they go on. The remaining tests need no
 * repository and check the path rules, the concurrent runner, the receipt relations and the guide
 * text directly.
 */
#include "internal/command/adoptionmaterialization/adoptionmaterialization.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include "internal/command/adoptionmaterialization/internal.h"
#include "internal/command/adoptionplan/adoptionplan.h"
#include "internal/command/repositoryinventory/repositoryinventory.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::adoptionmaterialization {
namespace {

namespace fs = std::filesystem;
namespace rt = repositorytransaction;

// Returns the text of the errors::Error that f throws, or an empty string when f returns normally.
// Tables below rely on this: an empty want means the call must succeed. An exception of another
// type is not caught here and fails the test.
std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

// A file that cannot be opened reads as an empty string, just like an empty file, so a test that
// cares about absence must ask fs::exists instead.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates missing parent folders and replaces previous content. The stream is a temporary that
// closes at the end of its statement, so the bytes are in the file before the caller goes on.
void writeFile(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The template of the input guide: the guide's example must be a connected
// request once its one placeholder is filled.
json::Value guideTemplate() {
  const std::string guide = InputGuide(cliexec::Renderer{});
  const size_t open = guide.find("```json\n");
  // The closing fence is indented by two spaces, and the search starts at the opening fence so
  // that earlier fences in the guide are not picked up.
  const size_t close = guide.find("  ```\n", open);
  EXPECT_NE(open, std::string::npos);
  // The 8 is the length of the opening fence with its newline: three backticks, four letters and
  // one line break. The substring thus starts at the first byte of the JSON and stops before the
  // closing fence's indentation.
  return admission::DecodeJSONBytes(guide.substr(open + 8, close - open - 8), 1 << 20);
}

// Gives each test its own root directory and a complete request. Members are public so that the
// edit functions in the refusal table can reach them through a reference to the fixture.
class MaterializationTest : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/corvane-materialize-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    request = guideTemplate();
    // The scan runs while the root is still empty. The resulting source plan stays in the request
    // for the whole test, also after files have been applied, so later plans differ only through
    // the targets on disk or through edits to the request.
    const repositoryinventory::Snapshot inventory =
        repositoryinventory::Scan(repositoryinventory::ScanContext{}, root.string());
    request.AsObject()["sourcePlan"] = adoptionplan::Build("fresh", inventory, "").JSONValue();
  }
  // May run on a root that is already gone, since remove_all treats a missing path as nothing to
  // remove.
  void TearDown() override { fs::remove_all(root); }

  // Plans afresh from the current request and the current disk. A Plan kept from an earlier call
  // therefore goes stale once either of them changes, which several tests use on purpose.
  Plan plan() { return BuildPlan(ctx, request, root.string()); }
  // Only the two identities are taken from p; its operations are not executed as such. Apply
  // builds its own plan from the request and compares, so a stale p stands for a caller who agreed
  // to an earlier state.
  std::pair<int, Receipt> apply(const Plan& p) {
    return Apply(ctx, request, root.string(), p.Transaction.TransactionID, p.Transaction.DesiredStateID);
  }
  // Walks a slash-separated pointer into the request and returns the member for reading or
  // editing. For "/requirementSources/0" the first round looks up the key requirementSources and
  // leaves "/0", the second takes list index 0. An empty pointer gives the whole request. An
  // unknown object key is inserted instead of reported, so a misspelt pointer adds a field.
  json::Value& member(std::string_view pointer) {
    json::Value* v = &request;
    std::string rest(pointer);
    while (!rest.empty()) {
      // Drops the leading slash. The remainder computed below keeps its own slash, so this holds
      // on every round.
      rest.erase(0, 1);
      const size_t slash = rest.find('/');
      const std::string token = rest.substr(0, slash);
      rest = slash == std::string::npos ? "" : rest.substr(slash);
      // The kind of the current value decides how the token is read: as a decimal index in a list,
      // as a key otherwise. The escape sequences of JSON Pointer are not interpreted.
      v = v->IsList() ? &v->AsList()[std::stoul(token)] : &v->AsObject()[token];
    }
    return *v;
  }

  fs::path root;
  json::Value request;
  rt::Context ctx;
};

TEST_F(MaterializationTest, PlansAppliesAndReplays) {
  const Plan first = plan();
  EXPECT_EQ(prettyJSON(first.JSONValue()), prettyJSON(plan().JSONValue()));  // byte-stable
  // Four operations are one requirement source, the binding, the inventory and the manifest
  // itself. The manifest does not route itself, hence three routes below.
  ASSERT_EQ(first.Transaction.Operations.size(), 4u);
  EXPECT_EQ(first.Manifest.Routes.size(), 3u);
  // The plan's own JSON must pass its output admission and come back with nothing dropped or
  // rewritten.
  EXPECT_EQ(AdmitPlanOutput(first.JSONValue()).JSONValue(), first.JSONValue());

  auto [code, receipt] = apply(first);
  ASSERT_EQ(code, 0) << prettyJSON(receipt.JSONValue());
  EXPECT_EQ(receipt.State, "passed");
  EXPECT_EQ(receipt.TransactionResult->State, rt::ResultState::applied);
  EXPECT_EQ(AdmitReceiptOutput(receipt.JSONValue()), receipt);

  // Every file holds the canonical bytes the manifest routes.
  const std::string manifestBytes = readFile(root / ManifestPath);
  EXPECT_EQ(manifestBytes, prettyJSON(first.Manifest.JSONValue()));
  const Manifest onDisk = AdmitManifest(admission::DecodeJSONBytes(manifestBytes, 1 << 20));
  std::vector<RoutedProjectRecord> records;
  for (const Route& r : onDisk.Routes) {
    // The empty third member means that no digest is handed over with the bytes.
    records.push_back({readFile(root / r.Path), r.Path, {}});
    EXPECT_EQ(digest::SHA256BytesRef(records.back().Content), r.ArtifactID) << r.Path;
    // Masking with perms::all leaves the nine permission bits, which must be 0644: the owner may
    // write, everyone may read.
    EXPECT_EQ(fs::status(root / r.Path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  const MaterializedProjectAdmission admitted = AdmitMaterializedProject(records, onDisk);
  ASSERT_TRUE(admitted.ClosureAdmitted);
  // The admitted project must survive a round trip through its own JSON form.
  const json::Value projection = admitted.Project->JSONValue();
  EXPECT_EQ(AdmitProject(projection).JSONValue(), projection);

  // A second apply with the same identities changes nothing and passes by replay.
  auto [again, replay] = apply(first);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(replay.TransactionResult->State, rt::ResultState::alreadySatisfied);
  // Files that already hold the wanted bytes count as nothing applied, even though the receipt
  // passes.
  EXPECT_EQ(replay.TransactionResult->AppliedCount, 0);
  EXPECT_EQ(readFile(root / ManifestPath), manifestBytes);
  // And the same once more: a replay receipt is itself stable.
  EXPECT_EQ(apply(first).second, replay);
}

// The records read from an applied project, against its manifest or a manifest
// re-routed to other bytes: a child must hold exactly its canonical bytes, and
// unusable record lists are errors.
TEST_F(MaterializationTest, AdmitsMaterializedProjectFromRecords) {
  ASSERT_EQ(apply(plan()).first, 0);
  const Manifest manifest = AdmitManifest(admission::DecodeJSONBytes(readFile(root / ManifestPath), 1 << 20));
  std::vector<RoutedProjectRecord> records;
  for (const Route& r : manifest.Routes) records.push_back({readFile(root / r.Path), r.Path, {}});

  // Each record's bytes re-encoded in another layout and routed by their own
  // digest: every file matches and admits, but the closure is refused.
  for (size_t i = 0; i < records.size(); ++i) {
    // A fresh copy for each round keeps a single record altered at a time, so a refusal can be
    // tied to that record.
    std::vector<RoutedProjectRecord> changed = records;
    changed[i].Content =
        stablejson::MarshalLayout(admission::DecodeJSONBytes(records[i].Content, 1 << 20), stablejson::kLayoutCompact);
    // Guards the premise: if the compact layout gave the same bytes, the round would prove
    // nothing.
    ASSERT_NE(changed[i].Content, records[i].Content);
    Manifest rerouted = manifest;
    // The route must follow the changed bytes or the record would already fail its digest.
    // ManifestID is a digest over the manifest's identity value, so it is recomputed after the
    // route and not before.
    rerouted.Routes[i].ArtifactID = digest::SHA256BytesRef(changed[i].Content);
    rerouted.ManifestID = digest::StableJSONSHA256Ref(rerouted.identityValue());
    const MaterializedProjectAdmission admitted = AdmitMaterializedProject(changed, rerouted);
    ASSERT_EQ(admitted.Records.size(), records.size());
    for (const RoutedProjectRecordAdmission& verdict : admitted.Records) {
      EXPECT_TRUE(verdict.DigestMatches && verdict.Admitted) << verdict.Path;
    }
    // Evaluated and admitted are separate answers. Here the set is complete and each digest
    // matches, so the closure is evaluated, and only the layout of the bytes makes it fail.
    EXPECT_TRUE(admitted.ClosureEvaluated) << records[i].Path;
    EXPECT_FALSE(admitted.ClosureAdmitted) << records[i].Path;
    EXPECT_EQ(admitted.Project, nullptr);
  }

  // Without one record the closure is not evaluated; with all it is admitted.
  const MaterializedProjectAdmission partial = AdmitMaterializedProject({records.begin() + 1, records.end()}, manifest);
  EXPECT_EQ(partial.Records.size(), records.size() - 1);
  EXPECT_FALSE(partial.ClosureEvaluated);
  EXPECT_TRUE(AdmitMaterializedProject(records, manifest).ClosureAdmitted);

  // A digest handed over with the bytes is the one compared with the route.
  std::vector<RoutedProjectRecord> hashed = records;
  for (RoutedProjectRecord& r : hashed) r.Digest = digest::SHA256BytesRef(r.Content);
  EXPECT_TRUE(AdmitMaterializedProject(hashed, manifest).ClosureAdmitted);
  // Content stays untouched and only the digest is wrong. The mismatch shows that a supplied
  // digest is believed over the bytes beside it, so whoever fills it in must have computed it from
  // those bytes.
  hashed[0].Digest = digest::SHA256BytesRef("other bytes");
  const MaterializedProjectAdmission misrouted = AdmitMaterializedProject(hashed, manifest);
  EXPECT_FALSE(misrouted.Records[0].DigestMatches);
  EXPECT_FALSE(misrouted.ClosureEvaluated);

  std::vector<RoutedProjectRecord> outside = records;
  outside[0].Path = "elsewhere.json";
  // Two records against three routes stay within the count limit, so the repeated path is what
  // gets refused.
  std::vector<RoutedProjectRecord> twice = {records[0], records[0]};
  std::vector<RoutedProjectRecord> more = records;
  // Makes four records for three routes. The added one also repeats a path, yet the count message
  // is expected, which pins the count check ahead of the uniqueness check.
  more.push_back(records[0]);
  const struct {
    std::vector<RoutedProjectRecord> records;
    std::string want;
  } refusals[] = {
      {outside, "materialized project record is outside the manifest"},
      {twice, "materialized project record paths must be unique"},
      {more, "materialized project has more records than manifest routes"},
  };
  for (const auto& c : refusals) {
    EXPECT_EQ(message([&] { AdmitMaterializedProject(c.records, manifest); }), c.want);
  }
}

TEST_F(MaterializationTest, FewerSourcesDropTheirRoutesAndKeepTheirFiles) {
  // A full copy, kept so that the request can go back to one source after the edits below.
  const json::Value oneSource = request;
  // A second source, its two requirements bound through the same witness route.
  json::Value second = member("/requirementSources/0");
  // This edits a detached copy of the first source. Its source id, package path, requirement ids
  // and scenario id are all replaced, because the two sources will sit side by side in one
  // request.
  json::Object& doc = second.AsObject();
  doc["sourceId"] = "example.returns";
  doc["specPackagePath"] = "specs/returns";
  json::List& members = doc["groups"].AsList()[0].AsObject()["members"].AsList();
  members[0].AsObject()["requirementId"] = "REQ-RET-001";
  members[1].AsObject()["requirementId"] = "REQ-RET-002";
  json::Object& scenario = doc["scenarios"].AsList()[0].AsObject();
  scenario["scenarioId"] = "SCN-RET-ADD";
  scenario["requirementIds"] = json::List{"REQ-RET-001", "REQ-RET-002"};
  member("/requirementSources").AsList().push_back(second);
  json::List& requirements = member("/requirementProofBinding/record/requirements").AsList();
  json::List& bindings = member("/requirementProofBinding/record/bindings").AsList();
  // The bound is a fixed 2 because both lists grow inside the loop: entries 0 and 1 are the
  // originals, and their renamed copies go to the end.
  for (int i = 0; i < 2; ++i) {
    // Copied by value before the append, since push_back on the same list may move its elements
    // and leave a reference dangling.
    json::Value r = requirements[i];
    r.AsObject()["requirementId"] = i == 0 ? "REQ-RET-001" : "REQ-RET-002";
    // The spec path follows the new package path set above; a projection that disagrees with its
    // source is refused by the request admission.
    r.AsObject()["specPath"] = "specs/returns/requirements.v2.json";
    requirements.push_back(r);
    json::Value b = bindings[i];
    b.AsObject()["requirementId"] = i == 0 ? "REQ-RET-001" : "REQ-RET-002";
    b.AsObject()["scenarioId"] = "SCN-RET-ADD";
    bindings.push_back(b);
  }
  const Plan both = plan();
  // Two sources, the binding and the inventory.
  ASSERT_EQ(both.Manifest.Routes.size(), 4u);
  // The artifacts encoded at once, during the admission or after it, are those
  // encoded one after another, in order.
  Request admitted = admitRequest(request);
  // One slot for each source in request order, then the binding, then the inventory: 2 + 2 = 4
  // here.
  ASSERT_EQ(admitted.Encoded.size(), admitted.Sources.size() + 2);
  std::vector<artifact> sequential;
  // Builds the reference list in the same order by plain calls, without the concurrent path.
  for (const auto& source : admitted.Sources) {
    sequential.push_back({requirementsourceadmission::SourceBytes(source), source.SourceID(),
                          std::string(kindRequirementSource), source.RequirementsPath()});
  }
  sequential.push_back(encodeArtifact(kindBinding, admitted.Binding.BindingID, admitted.BindingPath,
                                      requirementbinding::InputValue(admitted.Binding)));
  sequential.push_back(encodeArtifact(kindInventory, admitted.Inventory.InventoryID, admitted.InventoryPath,
                                      testevidenceinventory::InventoryValue(admitted.Inventory)));
  // The first pass uses the encodings that the admission left in the request and empties them. The
  // second pass then finds none and has to encode for itself. Both must agree with the reference
  // list.
  for (const bool ahead : {true, false}) {
    const std::vector<artifact> concurrent = childArtifacts(admitted);
    EXPECT_TRUE(admitted.Encoded.empty());
    // Stops the test on a size difference, because the loop below indexes both lists.
    ASSERT_EQ(concurrent.size(), sequential.size()) << ahead;
    for (size_t i = 0; i < concurrent.size(); ++i) {
      EXPECT_EQ(concurrent[i].Content, sequential[i].Content) << ahead << i;
      EXPECT_EQ(std::tie(concurrent[i].ID, concurrent[i].Kind, concurrent[i].Path),
                std::tie(sequential[i].ID, sequential[i].Kind, sequential[i].Path))
          << ahead << i;
    }
  }
  // An encoding failure kept from the admission is raised in the artifacts' order.
  admitted.Encoded.resize(admitted.Sources.size() + 2);
  admitted.Encoded[1].Failure = std::make_exception_ptr(errors::Error("second"));
  admitted.Encoded.back().Failure = std::make_exception_ptr(errors::Error("last"));
  EXPECT_EQ(message([&] { childArtifacts(admitted); }), "second");
  ASSERT_EQ(apply(both).first, 0);
  const std::string returns = readFile(root / "specs/returns/requirements.v2.json");

  // Back to one source while the files of two are on disk.
  request = oneSource;
  const Plan fewer = plan();
  EXPECT_EQ(fewer.Manifest.Routes.size(), 3u);
  // The dropped source's path has no operation at all, so it is neither rewritten nor deleted.
  for (const rt::Operation& op : fewer.Transaction.Operations) EXPECT_NE(op.Path, "specs/returns/requirements.v2.json");
  ASSERT_EQ(apply(fewer).first, 0);
  EXPECT_EQ(readFile(root / "specs/returns/requirements.v2.json"), returns);
  // The manifest on disk now lists three routes. The file of the second source is still there but
  // no longer belongs to the routed project.
  EXPECT_EQ(AdmitManifest(admission::DecodeJSONBytes(readFile(root / ManifestPath), 1 << 20)), fewer.Manifest);
}

// Covers both identity checks of Apply. The desired state identity speaks for the wanted content
// alone, while the transaction identity also depends on what was on disk when the plan was made.
TEST_F(MaterializationTest, IdentityMismatchesBlockAndWriteNothing) {
  const Plan reviewed = plan();
  {
    // Another request id gives another manifest and so another desired state.
    json::Value foreign = request;
    foreign.AsObject()["requestId"] = "example.other";
    const Plan other = BuildPlan(ctx, foreign, root.string());
    // Combines the right transaction identity with the desired state of the other request. One
    // matching identity is not enough, and the desired state is the one compared first.
    auto [code, receipt] =
        Apply(ctx, request, root.string(), reviewed.Transaction.TransactionID, other.Transaction.DesiredStateID);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(receipt.State, "blocked");
    EXPECT_EQ(receipt.FailureClass, "desired_state_identity_mismatch");
    EXPECT_FALSE(receipt.TransactionResult);
    // The block comes before the first write: neither the target folder nor the control folder has
    // been created.
    EXPECT_FALSE(fs::exists(root / "tessal"));
    EXPECT_FALSE(fs::exists(root / ".corvane"));
  }
  // A target written by someone else after the review keeps the desired state
  // and changes the transaction.
  ASSERT_EQ(apply(reviewed).first, 0);
  // One extra newline leaves the binding id readable, so the ownership check still accepts the
  // file and planning succeeds with a replacement instead of an error.
  writeFile(root / "tessal/requirement-bindings.json", readFile(root / "tessal/requirement-bindings.json") + "\n");
  const Plan replanned = plan();
  EXPECT_EQ(replanned.Transaction.DesiredStateID, reviewed.Transaction.DesiredStateID);
  EXPECT_NE(replanned.Transaction.TransactionID, reviewed.Transaction.TransactionID);
  // This transaction was applied a moment ago, but the changed file means there is work to do
  // again. Apply therefore refuses before it asks whether this is a replay.
  auto [code, receipt] = apply(reviewed);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(receipt.FailureClass, "transaction_identity_mismatch");
  // A blocked receipt carries no transaction result, so its text must not show a line for one.
  EXPECT_EQ(RenderReceiptText(receipt).find("Transaction state"), std::string::npos);
}

// Holds the repository's lock from the test itself and checks that a busy lock becomes a blocked
// receipt in Apply but a thrown error in Recover.
TEST_F(MaterializationTest, BusyLockBlocksApplyAndFailsRecover) {
  const Plan first = plan();
  // The first apply is needed to create the control folder, which the test opens below without
  // creating it.
  ASSERT_EQ(apply(first).first, 0);
  // Gives the second plan a file to write, so Apply goes to the transaction itself and not to the
  // replay check.
  fs::remove(root / "tessal/requirement-bindings.json");
  const Plan second = plan();
  const int fd = ::open((root / ".corvane/transactions").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // An flock lock belongs to the open file description, not to the process. Another open of the
  // same directory within this process therefore conflicts with it, and no second process is
  // needed. Closing fd below releases it.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto [code, receipt] = apply(second);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(receipt.State, "blocked");
  EXPECT_EQ(receipt.FailureClass, "transaction_busy");
  EXPECT_EQ(message([&] {
              adoptionmaterialization::Recover(ctx, root.string(), second.Transaction.TransactionID, "rollback");
            }),
            "repository transaction is busy");
  ::close(fd);
  // The removed file is still missing, so neither blocked call wrote it.
  EXPECT_FALSE(fs::exists(root / "tessal/requirement-bindings.json"));
}

// Places one file at a target path before planning and checks whether it may be replaced.
// Replacement needs a file that can be read as the same kind of artifact and that carries the
// expected project or artifact identity.
TEST_F(MaterializationTest, ExistingFilesMustBelongToTheProject) {
  const Plan first = plan();
  struct Case {
    std::string path;
    std::function<std::string()> content;
    std::string want;
  };
  const std::string manifest = prettyJSON(first.Manifest.JSONValue());
  const std::vector<Case> cases = {
      {"tessal/project.v1.json", [] { return std::string("not json"); },
       "adoption materialization refuses to replace an unknown existing artifact"},
      {"tessal/project.v1.json",
       [&] {
         // Changes the owner and recomputes the identity, so the manifest is valid in itself and
         // only its project differs. With a stale identity it would be refused with the same
         // message, and the ownership rule would go untested.
         Manifest m = first.Manifest;
         m.ProjectID = "someone.else";
         m.ManifestID = digest::StableJSONSHA256Ref(m.identityValue());
         return prettyJSON(m.JSONValue());
       },
       "adoption materialization existing project manifest has incompatible ownership"},
      {"tessal/requirement-bindings.json",
       [&] {
         // A valid binding record from this very request in which the id alone differs.
         json::Value b = member("/requirementProofBinding/record");
         b.AsObject()["bindingId"] = "another.binding";
         return prettyJSON(b);
       },
       "adoption materialization existing artifact has incompatible ownership"},
      {"tessal/test-evidence-inventory.json", [] { return std::string("{}"); },
       "adoption materialization existing artifact has incompatible ownership"},
  };
  for (const Case& c : cases) {
    writeFile(root / c.path, c.content());
    EXPECT_EQ(message([&] { plan(); }), c.want) << c.path;
    // Clears the path again, since a file left behind would also be checked while planning the
    // next case.
    fs::remove(root / c.path);
  }
  // The same binding id with other content is planned as a replacement.
  writeFile(root / "tessal/requirement-bindings.json", prettyJSON(member("/requirementProofBinding/record")));
  const Plan replacing = plan();
  // Only the path that was occupied becomes a replacement; the other targets are still created.
  for (const rt::Operation& op : replacing.Transaction.Operations) {
    EXPECT_EQ(op.Action, op.Path == "tessal/requirement-bindings.json" ? "replace" : "create") << op.Path;
  }
}

// Breaks one part of a valid request at a time and expects the exact message. The later cases
// break several parts at once to pin down which fault is reported.
TEST_F(MaterializationTest, RequestAdmissionRefusals) {
  struct Case {
    std::string name;
    std::function<void(MaterializationTest&)> edit;
    std::string want;
  };
  // Paths are compared without regard to letter case: TESSAL/Requirement-Bindings.json collides
  // with tessal/requirement-bindings.json although the spellings differ. The control folder is
  // closed to targets, as the .corvane case shows.
  const std::vector<Case> cases = {
      {"extra key", [](auto& t) { t.request.AsObject()["extra"] = 1; },
       "adoption materialization request has unsupported field(s): extra"},
      {"version as text", [](auto& t) { t.member("/schemaVersion") = "2"; },
       "adoption materialization request identity is invalid"},
      {"null plan", [](auto& t) { t.member("/sourcePlan") = nullptr; }, "adoption plan must be an object"},
      {"no sources", [](auto& t) { t.member("/requirementSources") = json::List{}; },
       "adoption materialization requirementSources count is invalid"},
      {"no binding record", [](auto& t) { t.member("/requirementProofBinding").AsObject().erase("record"); },
       "adoption materialization requirementProofBinding record is required"},
      {"unsorted non-claims",
       [](auto& t) {
         // Two distinct entries in descending order, so sorting is the rule that fails and not
         // uniqueness.
         t.member("/nonClaims") = json::List{"b", "a"};
       },
       "adoption materialization nonClaims must be sorted and unique"},
      {"foreign binding path",
       [](auto& t) { t.member("/requirementProofBinding/path") = "tessal/other-bindings.json"; },
       "adoption materialization requirement proofBindingRefs must resolve to the materialized binding path"},
      {"spec path is the overview",
       [](auto& t) {
         t.member("/requirementProofBinding/record/requirements/0/specPath") = "specs/checkout/overview.md";
       },
       "adoption materialization binding requirement projection does not match its source owner"},
      {"inventory under the control folder",
       [](auto& t) { t.member("/testEvidenceInventory/path") = ".corvane/inventory.json"; },
       "adoption materialization inventory_target path overlaps the transaction control namespace"},
      {"case twin of a target",
       [](auto& t) { t.member("/testEvidenceInventory/path") = "TESSAL/Requirement-Bindings.json"; },
       "adoption materialization path roles conflict: binding_target and inventory_target"},
      {"witness path elsewhere",
       [](auto& t) {
         // Both bindings move to the same new path. They still agree with each other, which leaves
         // the inventory's reference as the part that no longer connects.
         t.member("/requirementProofBinding/record/bindings/0/witnessPath") = "tests/other_test.py";
         t.member("/requirementProofBinding/record/bindings/1/witnessPath") = "tests/other_test.py";
       },
       "adoption materialization test inventory requirement reference is not connected to its witness route"},
      // The parts are admitted together; of several faults the first in the
      // request's order is reported.
      {"broken plan and binding",
       [](auto& t) {
         t.member("/sourcePlan") = nullptr;
         t.member("/requirementProofBinding").AsObject().erase("record");
       },
       "adoption plan must be an object"},
      {"no sources and a broken binding",
       [](auto& t) {
         t.member("/requirementSources") = json::List{};
         t.member("/requirementProofBinding").AsObject().erase("record");
       },
       "adoption materialization requirementSources count is invalid"},
      {"second source failed, binding and inventory broken",
       [](auto& t) {
         // The first source stays valid and an empty object is appended after it. Its missing
         // groups must be reported ahead of the broken binding and inventory, which come later in
         // the request.
         json::List sources = t.member("/requirementSources").AsList();
         sources.push_back(json::Object{});
         t.member("/requirementSources") = std::move(sources);
         t.member("/requirementProofBinding").AsObject().erase("record");
         t.member("/testEvidenceInventory").AsObject().erase("record");
       },
       "missing_field: /groups"},
      {"binding before inventory",
       [](auto& t) {
         t.member("/requirementProofBinding").AsObject().erase("record");
         t.member("/testEvidenceInventory").AsObject().erase("record");
       },
       "adoption materialization requirementProofBinding record is required"},
  };
  for (const Case& c : cases) {
    // The fixture is rebuilt for each case, otherwise the edits would pile up and a later case
    // would report an earlier fault. The framework's own SetUp before the loop and TearDown after
    // it complete the pairs.
    TearDown();
    SetUp();
    c.edit(*this);
    EXPECT_EQ(message([&] { plan(); }), c.want) << c.name;
  }
}

// Checks that a failing task neither stops the others nor shifts their results: failure i must
// belong to task i.
TEST(RunConcurrentlyTest, RunsEveryTaskAndKeepsEachFailureAtItsTask) {
  constexpr size_t count = 40;
  // Counters start at zero and are atomic because tasks may run on different threads. Counting
  // instead of flagging also exposes a task that runs twice. Atomics cannot be moved, so the
  // vector gets its full size at once.
  std::vector<std::atomic<int>> runs(count);
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < count; ++i) {
    // The index is captured by value; a reference would outlive the loop variable.
    tasks.push_back([&runs, i] {
      runs[i].fetch_add(1);
      // Fails for 3, 10, 17, 24, 31 and 38, which spreads six failures over the forty tasks.
      if (i % 7 == 3) throw errors::Error("task " + std::to_string(i));
    });
  }
  std::vector<std::exception_ptr> failures;
  runConcurrently(tasks, failures);
  ASSERT_EQ(failures.size(), count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(runs[i].load(), 1) << i;
    if (i % 7 != 3) {
      EXPECT_FALSE(failures[i]) << i;
      continue;
    }
    ASSERT_TRUE(failures[i]) << i;
    EXPECT_EQ(message([&] { std::rethrow_exception(failures[i]); }), "task " + std::to_string(i));
  }
  // The vector still holds forty entries from the run above. An empty task list must leave it
  // empty, without old failures remaining.
  runConcurrently({}, failures);
  EXPECT_TRUE(failures.empty());
}

// Calls the path validation directly, with the roles and paths written out. In this table the
// boolean is true for targets and false for references.
TEST(PathRolesTest, Rules) {
  using R = pathRole;
  struct Case {
    std::vector<pathUse> uses;
    std::string want;
  };
  // Some roles may share a file, such as a source target with its spec reference, even in another
  // letter case, or a witness with a test source. A path below a target file conflicts with it, as
  // tessal/b.json/x does with tessal/b.json. The accented letter written as one code point or as a
  // letter plus combining mark counts as the same path.
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"specs/a/requirements.v2.json", R::requirementSourceTarget, true},
        {"Specs/A/requirements.v2.json", R::requirementSpecReference, false}},
       ""},
      {{{"tests/a.py", R::witnessSourceReference, false}, {"tests/a.py", R::testSourceReference, false}}, ""},
      {{{"tessal/b.json", R::bindingTarget, true}, {"tessal/b.json/x", R::witnessSourceReference, false}},
       "adoption materialization path roles conflict: binding_target and witness_source_reference"},
      {{{"docs/\u00e9.json", R::bindingTarget, true}, {"docs/e\u0301.json", R::inventoryTarget, true}},
       "adoption materialization path roles conflict: binding_target and inventory_target"},
      {{{"tessal/b.json", R::bindingTarget, true}, {".corvane/x", R::testSourceReference, false}},
       "adoption materialization test_source_reference path overlaps the transaction control namespace"},
      {{{"../x", R::overviewReference, false}}, "adoption materialization overview_reference path identity is invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(message([&] { validatePathRoles(c.uses); }), c.want);
}

TEST_F(MaterializationTest, ManifestAdmission) {
  const json::Value good = plan().Manifest.JSONValue();
  struct Case {
    std::string name;
    std::function<void(json::Object&)> edit;
    std::string want;
  };
  // The manifest's identity is the digest of its content without the manifestId key. The key is
  // removed from a copy, because a digest that covered itself could not be reproduced.
  auto reidentify = [](json::Object& m) {
    json::Value v = m;
    v.AsObject().erase("manifestId");
    m["manifestId"] = digest::StableJSONSHA256Ref(v);
  };
  // Cases that recompute the identity leave their one fault as the only thing wrong. The
  // descending, non-claim and blank projectId cases keep the old identity and still expect their
  // own message, so the identity comparison comes after those checks.
  const std::vector<Case> cases = {
      {"canonical", [](json::Object&) {}, ""},
      {"version text", [](json::Object& m) { m["schemaVersion"] = "1"; },
       "project routing manifest identity is invalid"},
      {"two routes",
       [&](json::Object& m) {
         m["routes"].AsList().pop_back();
         reidentify(m);
       },
       "project routing manifest route count is invalid"},
      {"descending", [&](json::Object& m) { std::swap(m["routes"].AsList()[0], m["routes"].AsList()[1]); },
       "project routing manifest routes must be sorted and path-unique"},
      {"second non-claim", [](json::Object& m) { m["nonClaims"].AsList().push_back("Zz caller sentence."); },
       "project routing manifest nonClaims are invalid"},
      {"stale id", [](json::Object& m) { m["projectId"] = "example.other"; },
       "project routing manifest identity does not match its content"},
      {"blank projectId", [](json::Object& m) { m["projectId"] = " example.checkout"; },
       "project routing manifest projectId must be stable rule identifier text"},
  };
  for (const Case& c : cases) {
    // Each edit works on its own copy, so the admitted manifest stays unchanged for the next case.
    json::Value v = good;
    c.edit(v.AsObject());
    EXPECT_EQ(message([&] { AdmitManifest(v); }), c.want) << c.name;
  }
}

// Checks which combinations of operation, state, failure and transaction result a receipt may
// carry, and how the accepted ones are rendered.
TEST(ReceiptTest, RelationsAndText) {
  const std::string tx = "sha256:" + std::string(64, 'a');
  const std::string ds = "sha256:" + std::string(64, 'b');
  // The fields are positional: zero applied, that count is known, no failure class, the recovery
  // action, the state and the transaction id.
  rt::Result rolledBack{0, true, "", "rollback", rt::ResultState::rolledBack, tx};
  struct Case {
    std::string operation, state, failure;
    std::optional<rt::Result> result;
    std::string desired;
    std::string want;
  };
  // A rollback means success for recover but failure for apply, so the same result state is
  // accepted in one and refused as passed in the other. In the recovery_required case the result
  // names a transaction other than the expected one, and this is allowed.
  const std::vector<Case> cases = {
      {"recover", "passed", "", rolledBack, "", ""},
      {"apply", "failed", "publish_failed", rt::Result{0, true, "publish_failed", "", rt::ResultState::rolledBack, tx},
       ds, ""},
      {"apply", "passed", "publish_failed", rt::Result{0, true, "publish_failed", "", rt::ResultState::rolledBack, tx},
       ds,
       "admit adoption materialization receipt output: adoption materialization receipt outcome contradicts its "
       "transaction result"},
      {"apply", "recovery_required", "pending_transaction_state",
       rt::Result{0, false, "pending_transaction_state", "", rt::ResultState::recoveryRequired,
                  "sha256:" + std::string(64, 'c')},
       ds, ""},
      {"apply", "blocked", "", std::nullopt, ds,
       "admit adoption materialization receipt output: adoption materialization receipt without transaction result "
       "must be blocked"},
      {"recover", "passed", "", rolledBack, ds,
       "admit adoption materialization receipt output: adoption materialization recovery receipt must not claim an "
       "expected desired state"},
  };
  for (const Case& c : cases) {
    // newReceipt admits its own output, so a contradictory combination throws here and no receipt
    // comes back.
    EXPECT_EQ(message([&] { newReceipt(c.operation, c.state, c.failure, tx, c.result, c.desired, {}); }), c.want)
        << c.operation << " " << c.state;
  }
  const Receipt blocked = newReceipt("apply", "blocked", "transaction_busy", tx, std::nullopt, ds, {});
  // Compared as a whole text, so an added, missing or reordered line fails. Without a transaction
  // result the failure is the last line.
  EXPECT_EQ(RenderReceiptText(blocked),
            "Adoption materialization receipt\nOperation: apply\nState: blocked\n"
            "Expected transaction: " +
                tx + "\nExpected desired state: " + ds + "\nFailure: transaction_busy\n");
  const Receipt recovered = newReceipt("recover", "passed", "", tx,
                                       rt::Result{0, true, "", "rollback", rt::ResultState::rolledBack, tx}, "", {});
  // A count of zero is still printed when it is known, and the recovery action follows directly
  // after it.
  EXPECT_NE(RenderReceiptText(recovered).find("Applied: 0\nRecovery: rollback\n"), std::string::npos);
  // A receipt without its null keys is not canonical.
  json::Value partial = blocked.JSONValue();
  partial.AsObject().erase("transactionResult");
  EXPECT_EQ(message([&] { AdmitReceiptOutput(partial); }), "adoption materialization receipt is not canonical");
}

// Checks that the guide keeps its headings in order and shows its commands with the launcher name
// that the renderer supplies.
TEST(InputGuideTest, StructureAndLauncher) {
  cliexec::Renderer renderer;
  const std::string guide = InputGuide(renderer);
  const std::string cli = renderer.DisplayCommand({});
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(guide.rfind("Materialization input guide:\n", 0), 0u);
  EXPECT_EQ(guide.find("{{cli}}"), std::string::npos);
  size_t at = 0;
  for (const std::string heading :
       {"First obtain the source plan:", "Connected request template (sourcePlan is the only runtime placeholder):",
        "Validate the completed packet (replace <packet> with its scratch file path):"}) {
    // The search resumes where the previous heading was found, so the three headings must appear
    // in this order. The newlines on both sides require the heading to fill its line.
    const size_t found = guide.find("\n" + heading + "\n", at);
    ASSERT_NE(found, std::string::npos) << heading;
    at = found;
  }
  for (const std::string command :
       {" adopt plan --repo-root <root> --mode <intent> --format json",
        " adopt materialize plan --input <packet> --repo-root <root>",
        " adopt materialize apply --input <packet> --repo-root <root> --expect-transaction "
        "<transaction.transactionId> --expect-desired-state <transaction.desiredStateId>"}) {
    // Two leading spaces and the closing newline tie the match to an indented command, so options
    // added after the expected text would fail the test.
    EXPECT_NE(guide.find("  " + cli + command + "\n"), std::string::npos) << command;
  }
  EXPECT_EQ(guide.back(), '\n');
}

}  // namespace
}  // namespace corvane::adoptionmaterialization
