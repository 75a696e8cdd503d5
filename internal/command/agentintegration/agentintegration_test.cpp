/*
 * Tests the generated skill document, the check that compares it with the file in a repository,
 * and its install, update and removal. Made-up capabilities go into Source, and the resulting
 * Document is then checked or planned against real files in a temporary directory, so no
 * repository outside it is touched. Lifecycle tests plan first and pass the plan's two ids to the
 * apply, which must match before anything is written. Thrown failures are compared by their full
 * message, while blocked or stale outcomes are read from the returned results.
 */
#include "internal/command/agentintegration/agentintegration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "internal/command/agentintegration/internal.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::agentintegration {
namespace {

namespace fs = std::filesystem;
namespace rt = repositorytransaction;

// Builds a valid capability set in the order of ConsumedCommands, which Source insists on. The
// digit fills the digest, so 'a' gives "sha256:" plus 64 times "a", and another digit stands for a
// changed invocation contract.
std::vector<Capability> capabilities(char digit = 'a') {
  std::vector<Capability> out;
  for (const std::string& id : ConsumedCommands()) {
    std::vector<std::string> route = {id};
    // A route is the list of words typed, not the id: "adopt-plan" becomes "adopt", "plan", and
    // the next id loses its middle word. The other ids serve as one-word routes.
    if (id == "adopt-plan") route = {"adopt", "plan"};
    if (id == "change-workflow-plan") route = {"change", "plan"};
    out.push_back({id, route, "sha256:" + std::string(64, digit)});
  }
  return out;
}

// Returns the text of the errors::Error that f throws, or an empty string when it returns
// normally, so a refusal that fails to happen shows up as a mismatch. Other exception types pass
// through and fail the test.
std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const errors::Error& e) {
    return e.message();
  }
  return "";
}

// Splits at line feeds and drops them. A final line feed adds no empty last element, so "a\n" and
// "a" both give one line; tests that care about the ending must look at the text itself.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// Checks that equal inputs give equal bytes, and that the tool and the contract digests both reach
// the identity.
TEST(SourceTest, DocumentIsDeterministicAndBindsItsInputs) {
  const Document claude = Source("claude", capabilities());
  EXPECT_EQ(claude.Content(), Source("claude", capabilities()).Content());
  const Document codex = Source("codex", capabilities());
  EXPECT_NE(claude.Identity, codex.Identity);
  EXPECT_EQ(codex.Path, ".agents/skills/corvane/SKILL.md");
  const std::vector<std::string> a = lines(claude.Content()), b = lines(codex.Content());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i] == b[i], i != 7) << i;
  EXPECT_EQ(a[0], "---");
  EXPECT_EQ(a[1], "name: corvane");
  EXPECT_EQ(a[5], "# Tessal Workflow");
  EXPECT_EQ(a[7], "<!-- Integration identity: " + claude.Identity + " -->");
  // 71 is the 7 characters of "sha256:" plus 64 hex digits.
  EXPECT_EQ(claude.Identity.size(), 71u);
  // A leftover "{{" would mean that a template placeholder was not filled in.
  EXPECT_EQ(claude.Content().find("{{"), std::string::npos);
  EXPECT_NE(claude.Content().find("1. Run status --repo-root <repository> for the bounded current state.\n"),
            std::string::npos);
  // The body shows the route words "adopt plan", not the id "adopt-plan".
  EXPECT_NE(claude.Content().find("adopt plan with an explicit owner-selected"), std::string::npos);
  EXPECT_EQ(claude.Content().back(), '\n');
  // Metadata and body must split the document without gap or overlap, so their byte counts add up
  // to the whole.
  EXPECT_EQ(claude.MetadataBytes + claude.BodyBytes, static_cast<int64_t>(claude.Content().size()));
  EXPECT_EQ(claude.ContentDigest, digest::SHA256BytesRef(claude.Content()));
  // Another contract digest changes every identity.
  EXPECT_NE(Source("claude", capabilities('b')).Identity, claude.Identity);
  // The stored template keeps its eight placeholders, each line within 85 bytes.
  const std::string stored = templateText();
  size_t count = 0;
  // Stepping at by one after a hit moves the next search past the match just counted; without it
  // the loop would find the same position forever.
  for (size_t at = 0; (at = stored.find("{{index . \"", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 8u);
  const std::vector<std::string> storedLines = lines(stored);
  EXPECT_EQ(storedLines.size(), 5u + 42u);
  // The first five lines are the front matter and are exempt from the width limit, hence the start
  // at 5.
  for (size_t i = 5; i < storedLines.size(); ++i) EXPECT_LE(storedLines[i].size(), 85u) << storedLines[i];
}

// Each case spoils one thing in an otherwise valid call, so the message can be tied to that edit.
// Dropping or repeating an entry breaks the count; swapping the first two keeps the count but
// breaks the order, which gives the identity message instead.
TEST(SourceTest, Refusals) {
  struct Case {
    std::string tool;
    std::function<void(std::vector<Capability>&)> edit;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Claude", [](auto&) {}, "integration tool must be claude or codex"},
      {"claude", [](auto& c) { c.pop_back(); }, "integration requires its exact consumed command set"},
      {"claude", [](auto& c) { c.push_back(c.back()); }, "integration requires its exact consumed command set"},
      {"claude", [](auto& c) { std::swap(c[0], c[1]); }, "integration consumed command identity is invalid"},
      {"claude",
       [](auto& c) {
         c[0].Route = {"a", "b", "c", "d", "e"};
       },
       "integration consumed command identity is invalid"},
      {"claude", [](auto& c) { c[3].Route = {"Help"}; }, "integration consumed command identity is invalid"},
      {"claude", [](auto& c) { c[2].ContractDigest = std::string(64, 'a'); },
       "integration consumed command identity is invalid"},
  };
  for (const Case& c : cases) {
    // A fresh set per case keeps one edit from leaking into the next.
    std::vector<Capability> caps = capabilities();
    c.edit(caps);
    EXPECT_EQ(message([&] { Source(c.tool, caps); }), c.want) << c.want;
  }
}

// Gives each test its own empty repository root and a claude document. The document is a member so
// that a test can replace it, and state() and apply() then work with the new one.
class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/corvane-integration-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    document = Source("claude", capabilities());
  }
  void TearDown() override { fs::remove_all(root); }
  // Creates missing parent folders and replaces the whole file. The temporary stream is closed at
  // the end of the statement, so the bytes can be read back as soon as this returns.
  void write(const std::string& path, std::string_view bytes) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so absence has to be tested with
  // fs::exists.
  std::string read(const std::string& path) {
    std::ifstream in(root / path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string state() { return Check(ctx, root.string(), document).State(); }
  // Plans and applies in one step with the plan's own ids. The caller must first arrange a state
  // in which the operation is ready, because the transaction holding those ids is set only then.
  LifecycleReceipt apply(std::string_view operation) {
    const LifecyclePlan plan = PlanLifecycle(ctx, root.string(), document, operation);
    EXPECT_EQ(plan.state, "ready") << plan.failure;
    return ApplyLifecycle(ctx, root.string(), document, operation, plan.transaction->TransactionID,
                          plan.transaction->DesiredStateID);
  }

  fs::path root;
  Document document;
  rt::Context ctx;
};

// Covers the four states. Readable text that differs from the document is stale, even by one line
// feed, while content or file types the check refuses to read as a document are invalid. The size
// limit is inclusive: 8192 bytes are stale, 8193 are invalid.
TEST_F(RepositoryTest, CheckStates) {
  const std::string path = document.Path;
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"missing", [] {}, "missing"},
      {"current", [&] { write(path, document.Content()); }, "current"},
      {"extra line feed", [&] { write(path, document.Content() + "\n"); }, "stale"},
      {"other tool", [&] { write(path, Source("codex", capabilities()).Content()); }, "stale"},
      {"8192 bytes", [&] { write(path, std::string(8192, 'x')); }, "stale"},
      {"8193 bytes", [&] { write(path, std::string(8193, 'x')); }, "invalid"},
      {"NUL byte", [&] { write(path, std::string("a\0b", 3)); }, "invalid"},
      {"bad UTF-8", [&] { write(path, "a\xff"); }, "invalid"},
      {"directory", [&] { fs::create_directories(root / path); }, "invalid"},
      {"symlink",
       [&] {
         // The link target holds exactly the right bytes, so the invalid state comes from the link
         // and not from the content. The next case does the same with a linked parent folder.
         write("elsewhere.md", document.Content());
         fs::create_directories((root / path).parent_path());
         fs::create_symlink(root / "elsewhere.md", root / path);
       },
       "invalid"},
      {"symlinked folder",
       [&] {
         write("real/corvane/SKILL.md", document.Content());
         fs::create_directories(root / ".claude/skills");
         fs::create_directory_symlink(root / "real/corvane", root / ".claude/skills/corvane");
       },
       "invalid"},
      {"fifo",
       [&] {
         // An ordinary blocking open of a FIFO for reading waits for a writer, and there is none
         // here, so a check that opened it that way would hang.
         fs::create_directories((root / path).parent_path());
         ASSERT_EQ(::mkfifo((root / path).c_str(), 0644), 0);
       },
       "invalid"},
  };
  for (const Case& c : cases) {
    // Swaps in a new empty root for each case. The arrange functions read root when they are
    // called, so they act on the new one; the framework's own TearDown removes the last.
    TearDown();
    SetUp();
    c.arrange();
    EXPECT_EQ(state(), c.want) << c.name;
  }
}

// Check reads the file twice. The replaced openFile slips a change in between the two reads, which
// makes the race repeatable without threads.
TEST_F(RepositoryTest, CheckRefusesChangesDuringInspection) {
  write(document.Path, document.Content());
  checkDependencies deps;
  int opens = 0;
  std::function<void()> between;
  deps.openFile = [&](rt::InspectionLease& lease, std::string_view path, rootpath::RouteObservation& route) {
    // The counter is 0 at the first open and 1 at the second, so the change runs just before the
    // second open. It must be set back to 0 before each check, or the change would not run again.
    if (opens++ == 1) between();
    return lease.OpenObservedExactRegularFile(path, route);
  };
  deps.closeLease = [](rt::InspectionLease& lease) { lease.Close(); };
  struct Case {
    std::function<void()> change;
    std::string want;
  };
  const std::vector<Case> cases = {
      {[&] { write(document.Path, document.Content() + "x"); },
       "integration check operation failed: selected file changed during inspection"},
      {[&] {
         // Moves the root away and puts an empty directory at the same path, so the name still
         // resolves but to another directory.
         fs::rename(root, root.string() + ".old");
         fs::create_directories(root);
       },
       "integration check operation failed: repository root changed during inspection"},
  };
  for (const Case& c : cases) {
    opens = 0;
    between = c.change;
    EXPECT_EQ(message([&] { checkWithDependencies(ctx, root.string(), document, deps); }), c.want);
    fs::remove_all(root.string() + ".old");
    // Restores the starting state for the next case. After the root swap the new root is empty, so
    // this also creates the folders again.
    write(document.Path, document.Content());
  }
  // Makes cleanup fail as well as the inspection. The inspection failure must come first and the
  // close failure must follow it, not replace it.
  deps.closeLease = [](rt::InspectionLease&) { throw errors::Error("close failed"); };
  opens = 0;
  between = [&] { write(document.Path, "changed"); };
  // Both failures are reported, on one line.
  EXPECT_EQ(message([&] { checkWithDependencies(ctx, root.string(), document, deps); }),
            "integration check operation failed: selected file changed during inspection; integration check "
            "operation failed: close inspection lease: repository read cleanup failed: close failed");
  // A context that reports an error from the start gives the "cancelled" wording instead of
  // "failed", so callers can tell the two apart.
  rt::Context cancelled{[] { return std::optional<errors::Error>(errors::Error("context canceled")); }, nullptr};
  EXPECT_EQ(message([&] { Check(cancelled, root.string(), document); }),
            "integration check operation cancelled: context canceled");
}

// Walks one skill file through its whole life; the steps build on each other's files, so their
// order matters.
TEST_F(RepositoryTest, LifecycleInstallReplayUpdateRemove) {
  EXPECT_EQ(PlanLifecycle(ctx, root.string(), document, "update").failure, "not_installed");
  const LifecyclePlan plan = PlanLifecycle(ctx, root.string(), document, "install");
  ASSERT_EQ(plan.state, "ready");
  {
    // The transaction id is right and is passed again as the desired state id, so just the second
    // comparison can fail. The refusal must leave the skill file unwritten.
    const LifecycleReceipt blocked = ApplyLifecycle(ctx, root.string(), document, "install",
                                                    plan.transaction->TransactionID, plan.transaction->TransactionID);
    EXPECT_EQ(blocked.failure, "desired_state_identity_mismatch");
    EXPECT_FALSE(fs::exists(root / document.Path));
  }
  const LifecycleReceipt installed = ApplyLifecycle(ctx, root.string(), document, "install",
                                                    plan.transaction->TransactionID, plan.transaction->DesiredStateID);
  EXPECT_EQ(installed.state, "passed");
  EXPECT_EQ(read(document.Path), document.Content());
  const std::string baseline = read("tessal/integrations/claude.v1.json");
  // The baseline is compared byte for byte: sorted keys, no spaces and one final line feed, the
  // form that later plans demand when they read it.
  EXPECT_EQ(baseline, "{\"byteCount\":" + std::to_string(document.Content().size()) + ",\"contentDigest\":\"" +
                          document.ContentDigest +
                          "\",\"kind\":\"tessal.integration-baseline\",\"mode\":\"0644\",\"schemaVersion\":1,"
                          "\"targetPath\":\".claude/skills/corvane/SKILL.md\",\"tool\":\"claude\"}\n");
  // Repeats the apply with the ids planned before the install. It passes as already satisfied, so
  // a caller that lost the first receipt can retry.
  const LifecycleReceipt replay = ApplyLifecycle(ctx, root.string(), document, "install",
                                                 plan.transaction->TransactionID, plan.transaction->DesiredStateID);
  EXPECT_EQ(replay.state, "passed");
  EXPECT_EQ(replay.result->State, rt::ResultState::alreadySatisfied);
  EXPECT_EQ(state(), "current");

  // A newer generation updates an untouched older one; install says to update.
  document = Source("claude", capabilities('c'));
  // The new digests change the document while the disk still holds the older one. Its baseline
  // still matches those older bytes, which is what lets the update go ahead.
  EXPECT_EQ(state(), "stale");
  EXPECT_EQ(PlanLifecycle(ctx, root.string(), document, "install").failure, "update_required");
  EXPECT_EQ(apply("update").state, "passed");
  EXPECT_EQ(state(), "current");
  EXPECT_EQ(apply("remove").state, "passed");
  EXPECT_FALSE(fs::exists(root / document.Path));
  EXPECT_FALSE(fs::exists(root / "tessal/integrations/claude.v1.json"));
  EXPECT_EQ(state(), "missing");
}

// Starts from a good pair of skill file and baseline, breaks one side, and checks which failure
// install and remove plans report.
TEST_F(RepositoryTest, LifecycleRefusesForeignPairs) {
  apply("install");
  const std::string baselinePath = "tessal/integrations/claude.v1.json";
  const std::string good = read(baselinePath);
  const std::string hex = document.ContentDigest;
  const std::string size = std::to_string(document.Content().size());
  struct Case {
    std::string name;
    std::function<void()> arrange;
    // The failure expected from each plan; empty means the plan reports none. A leftover baseline
    // can thus still be removed, and an install accepts a skill file that already has the current
    // bytes but no baseline.
    std::string install, remove;
  };
  const std::vector<Case> cases = {
      {"edited skill file", [&] { write(document.Path, document.Content() + " "); }, "baseline_mismatch",
       "baseline_mismatch"},
      {"orphan baseline", [&] { fs::remove(root / document.Path); }, "orphan_baseline", ""},
      {"reordered keys",
       [&] {
         // Same fields and values as the good baseline with "tool" moved to the front, so only the
         // byte order of the keys is wrong.
         write(baselinePath, "{\"tool\":\"claude\",\"byteCount\":" + size + ",\"contentDigest\":\"" + hex +
                                 "\",\"kind\":\"tessal.integration-baseline\",\"mode\":\"0644\",\"schemaVersion\":1,"
                                 "\"targetPath\":\".claude/skills/corvane/SKILL.md\"}\n");
       },
       "invalid_baseline", "invalid_baseline"},
      {"pretty layout", [&] { write(baselinePath, "{\n  " + good.substr(1)); }, "invalid_baseline", "invalid_baseline"},
      {"no final line feed", [&] { write(baselinePath, good.substr(0, good.size() - 1)); }, "invalid_baseline",
       "invalid_baseline"},
      {"1025 bytes",
       [&] { write(baselinePath, good.substr(0, good.size() - 1) + std::string(1025 - good.size(), ' ') + "\n"); },
       "invalid_baseline", "invalid_baseline"},
      {"other tool",
       [&] {
         std::string other = good;
         // 15 is the length of the quoted "tool":"claude" pair. The target path stays as it was,
         // so the record names one tool and the path of the other.
         other.replace(other.find("\"tool\":\"claude\""), 15, "\"tool\":\"codex\"");
         write(baselinePath, other);
       },
       "invalid_baseline", "invalid_baseline"},
      {"no baseline, other bytes",
       [&] {
         fs::remove(root / baselinePath);
         write(document.Path, "hand written\n");
       },
       "unrecognized_bootstrap", "unrecognized_bootstrap"},
      {"no baseline, current bytes", [&] { fs::remove(root / baselinePath); }, "", "missing_baseline"},
  };
  for (const Case& c : cases) {
    // Both files are put back for each case, since some cases delete one. Planning writes nothing,
    // so the install and remove plans below see the same state.
    write(document.Path, document.Content());
    write(baselinePath, good);
    c.arrange();
    EXPECT_EQ(PlanLifecycle(ctx, root.string(), document, "install").failure, c.install) << c.name;
    EXPECT_EQ(PlanLifecycle(ctx, root.string(), document, "remove").failure, c.remove) << c.name;
  }
}

TEST_F(RepositoryTest, HeldLockBlocksLifecycleAndFailsCheck) {
  // The first install leaves the transactions directory that is locked below. Deleting the two
  // installed files by hand then makes a new install plan possible.
  apply("install");
  fs::remove(root / document.Path);
  fs::remove(root / "tessal/integrations/claude.v1.json");
  const LifecyclePlan plan = PlanLifecycle(ctx, root.string(), document, "install");
  const int fd = ::open((root / ".corvane/transactions").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file description, so this lock conflicts with one taken through
  // another open even in the same process. LOCK_NB makes the test fail at once instead of waiting.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const LifecycleReceipt busy = ApplyLifecycle(ctx, root.string(), document, "install", plan.transaction->TransactionID,
                                               plan.transaction->DesiredStateID);
  EXPECT_EQ(busy.state, "blocked");
  EXPECT_EQ(busy.failure, "transaction_busy");
  const LifecycleReceipt recover = RecoverLifecycle(ctx, root.string(), plan.transaction->TransactionID, "resume");
  EXPECT_EQ(recover.failure, "transaction_busy");
  // Recovery is given a transaction id but no document, so its receipt has no tool to name and
  // writes null.
  EXPECT_TRUE(recover.JSONValue().AsObject().at("tool").IsNull());
  // The same held lock is a blocked result for apply and recover but a thrown error for Check,
  // which has no state for it.
  EXPECT_EQ(message([&] { Check(ctx, root.string(), document); }),
            "integration check operation failed: open repository inspection lease");
  ::close(fd);
  EXPECT_FALSE(fs::exists(root / document.Path));
}

}  // namespace
}  // namespace corvane::agentintegration
