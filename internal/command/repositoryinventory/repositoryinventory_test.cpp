/*
 * Exercises the catalogue, the scan and the re-admission against real files in temporary folders.
 * A scan test fills a Root, scans it and compares the snapshot, often passing the record through
 * AdmitOutput as well to show that both sides agree. The admission tests start from one small
 * scanned record, change a single spot and leave the identifier alone. Such a change must be
 * stopped by a structural check or, failing that, by the identifier comparison. Refusals are
 * compared with the full message, so rewording an error breaks tests here.
 */
#include "internal/command/repositoryinventory/repositoryinventory.h"
#include "internal/kernel/errors/errortest.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::repositoryinventory {
namespace {

namespace fs = std::filesystem;

// A fresh folder below the system temporary folder, removed afterwards.
class Root {
 public:
  // mkdtemp writes the final name over the X characters, so it needs a modifiable buffer and not a
  // temporary or a literal.
  Root() {
    std::string tmpl = (fs::temp_directory_path() / "inventory-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  // The overload with an error code keeps a failed removal from throwing, which inside a
  // destructor would end the whole test run.
  ~Root() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // The stream is a temporary, flushed and closed at the end of the statement, so a scan that
  // follows sees all bytes. Binary mode and the string's own length let NUL bytes through
  // unchanged.
  void file(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  // Filled with plain letters, so that size is the only thing that can keep the file from being
  // read as text.
  void sizedFile(const std::string& name, int64_t size) const {
    file(name, std::string(static_cast<size_t>(size), 'a'));
  }
  void dir(const std::string& name) const { fs::create_directory(path_ + "/" + name); }
  // The target is stored as given and need not exist; a relative one is resolved from the folder
  // that holds the link.
  void link(const std::string& name, const std::string& target) const {
    fs::create_symlink(target, path_ + "/" + name);
  }

 private:
  std::string path_;
};

Snapshot scan(const Root& r) { return Scan({}, r.path()); }

// The whole record as text, so that one search covers every key and value.
std::string pretty(const Snapshot& s) { return stablejson::Marshal(s.JSONValue()); }

TEST(Catalog, HoldsTheTwentyFiveNamesExactlyAndCaseSensitively) {
  std::vector<std::string> paths = CatalogPaths();
  ASSERT_EQ(paths.size(), 25u);
  EXPECT_EQ(paths.front(), "AGENTS.md");
  EXPECT_EQ(paths.back(), "yarn.lock");
  // The transcription of names and roles, checked as one digest.
  std::string rows;
  // Builds lines such as go.mod=ecosystem_manifest. Dereferencing is fine because each path comes
  // from the catalogue itself.
  for (const std::string& p : paths) rows += p + "=" + std::string(*CatalogRole(p)) + "\n";
  // Pins all 25 pairs and their order at once: an intended change to the table needs a new digest
  // here.
  EXPECT_EQ(digest::SHA256TextRef(rows), "sha256:738eb7fc8f0f88a75d74793af4bd2b06600e6b234d15130bb4254786397e6d91");
  EXPECT_EQ(*CatalogRole("requirements.txt"), "dependency_declaration");
  EXPECT_EQ(*CatalogRole("README.md"), "human_overview");
  EXPECT_EQ(*CatalogRole("build.gradle.kts"), "build_configuration");
  // Three near misses: another case, a folder in front, and a mere prefix of a catalogue name.
  EXPECT_FALSE(CatalogRole("readme.md").has_value());
  EXPECT_FALSE(CatalogRole("docs/README.md").has_value());
  EXPECT_FALSE(CatalogRole("README").has_value());
}

TEST(Scan, EmptyRootYieldsAnEmptyRecord) {
  Root r;
  Snapshot s = scan(r);
  EXPECT_TRUE(s.Entries.empty());
  EXPECT_TRUE(s.Omissions.OmittedRecognized.empty());
  EXPECT_EQ(s.Omissions.RootEntryCount, 0);
  EXPECT_EQ(s.Omissions.UnrecognizedCount, 0);
  EXPECT_THAT(s.InventoryID, testing::StartsWith("sha256:"));
  // Equality covers all fields, so the recomputed identifier must match too.
  EXPECT_EQ(AdmitOutput(s.JSONValue()), s);
}

TEST(Scan, UnrecognizedNamesAreCountedButNeverDisclosed) {
  Root r;
  r.file("README.md", "# Service\n");
  // The shared marker in these names makes a leak easy to find in the output. 28 files, one folder
  // and one link make 30 unrecognized entries; README.md brings the root count to 31.
  for (int i = 0; i < 28; ++i) r.file("sentinel-Zq7-" + std::to_string(i), "secret content");
  r.dir("sentinel-Zq7-dir");
  // A link is merely counted here because its name is unrecognized. Under a catalogue name it
  // would make the scan fail, as RefusesWithFixedMessages shows.
  r.link("sentinel-Zq7-link", "/etc/passwd");
  Snapshot s = scan(r);
  ASSERT_EQ(s.Entries.size(), 1u);
  EXPECT_EQ(s.Entries[0].Path, "README.md");
  EXPECT_EQ(s.Entries[0].Role, "human_overview");
  EXPECT_EQ(s.Entries[0].ByteLength, 10);
  EXPECT_EQ(s.Entries[0].ContentSHA256, digest::SHA256BytesRef("# Service\n"));
  EXPECT_EQ(s.Omissions.UnrecognizedCount, 30);
  EXPECT_EQ(s.Omissions.RootEntryCount, 31);
  // Neither the marker nor the root folder may show up anywhere in the record.
  std::string out = pretty(s);
  EXPECT_EQ(out.find("sentinel-Zq7"), std::string::npos);
  EXPECT_EQ(out.find(r.path()), std::string::npos);
}

TEST(Scan, RecordsEntriesAndOmissions) {
  struct Case {
    std::string name;
    std::function<void(const Root&)> setup;
    std::vector<std::string> entries;  // path=byteLength
    std::vector<std::string> omitted;  // path=reason
    int64_t unrecognized;
  };
  // Each row needs its entries and omissions in byte order, since the vectors are compared as they
  // stand.
  std::vector<Case> cases = {
      {"a case variant of a catalogue name is not recognized",
       [](const Root& r) { r.file("readme.md", "x"); },
       {},
       {},
       1},
      {"entries come in byte order whatever the listing order",
       [](const Root& r) {
         // Created out of order on purpose. Upper-case names come first in the result, so
         // README.md precedes go.mod.
         for (const char* n : {"package.json", "go.mod", "README.md", "Cargo.toml", "AGENTS.md"}) r.file(n, "{}");
       },
       {"AGENTS.md=2", "Cargo.toml=2", "README.md=2", "go.mod=2", "package.json=2"},
       {},
       0},
      {"an empty file is an entry of zero bytes", [](const Root& r) { r.file("go.sum", ""); }, {"go.sum=0"}, {}, 0},
      {"exactly the per-file limit is read; one byte more is omitted",
       [](const Root& r) {
         // The limit is inclusive: 1048576 bytes are read, while 1048577 lead to an omission and
         // not to an error.
         r.sizedFile("poetry.lock", MaximumFileBytes);
         r.sizedFile("uv.lock", MaximumFileBytes + 1);
       },
       {"poetry.lock=1048576"},
       {"uv.lock=over_file_limit"},
       0},
      {"NUL bytes and invalid UTF-8 are not text",
       [](const Root& r) {
         // The explicit length of 9 keeps the trailing NUL; without it the string would end after
         // the eight characters of "module x".
         r.file("go.mod", std::string("module x\0", 9));
         // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
         r.file("pom.xml", "\xff\xfe<project/>");
         r.file("yarn.lock", "ok\n");
       },
       {"yarn.lock=3"},
       {"go.mod=non_text", "pom.xml=non_text"},
       0},
      {"both omission reasons are sorted together",
       [](const Root& r) {
         // The two files fail for different reasons and are created in reverse order, so a list
         // grouped by reason or by creation would not match.
         r.sizedFile("Gemfile.lock", MaximumFileBytes + 5);
         r.file("Cargo.lock", std::string(1, '\0'));
       },
       {},
       {"Cargo.lock=non_text", "Gemfile.lock=over_file_limit"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so files of one case cannot count in the next.
    Root r;
    c.setup(r);
    Snapshot s = scan(r);
    std::vector<std::string> entries, omitted;
    for (const Entry& e : s.Entries) entries.push_back(e.Path + "=" + std::to_string(e.ByteLength));
    for (const auto& o : s.Omissions.OmittedRecognized) omitted.push_back(o.Path + "=" + o.Reason);
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(omitted, c.omitted);
    EXPECT_EQ(s.Omissions.UnrecognizedCount, c.unrecognized);
    // The same partition rule that AdmitOutput enforces, here checked on what the scan counted.
    EXPECT_EQ(s.Omissions.RootEntryCount, static_cast<int64_t>(entries.size() + omitted.size()) + c.unrecognized);
    EXPECT_EQ(AdmitOutput(s.JSONValue()), s);
  }
}

TEST(Scan, EmptyFileHasTheDigestOfNoBytes) {
  Root r;
  r.file("go.sum", "");
  // Written out and not computed with the digest helper, so a mistake in the helper cannot hide
  // itself.
  EXPECT_EQ(scan(r).Entries.at(0).ContentSHA256,
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Scan, AcceptsExactlyTheEntryLimit) {
  Root r;
  // The names are outside the catalogue, so only the number of entries matters: 4096 pass, and the
  // next file makes 4097 and is refused.
  for (int i = 0; i < MaximumRootEntries; ++i) r.file("f" + std::to_string(i), "");
  EXPECT_EQ(scan(r).Omissions.RootEntryCount, MaximumRootEntries);
  r.file("one-more", "");
  EXPECT_EQ(errors::MessageOf([&] { scan(r); }), "repository root exceeds entry limit");
}

TEST(Scan, RefusesWithFixedMessages) {
  struct Case {
    std::string name;
    std::function<void(const Root&)> setup;
    std::string want;
  };
  // All of these concern catalogue names, where an unsuitable entry fails the whole scan and is
  // not listed as an omission.
  std::vector<Case> cases = {
      {"a symlinked catalogue file",
       [](const Root& r) {
         // The target is an ordinary file, so the refusal can only be due to the link itself.
         r.file("target.md", "x");
         r.link("README.md", "target.md");
       },
       "recognized repository entry must not be a symlink"},
      {"a dangling symlink", [](const Root& r) { r.link("AGENTS.md", "missing"); },
       "recognized repository entry must not be a symlink"},
      {"a folder with a catalogue name", [](const Root& r) { r.dir("go.mod"); },
       "recognized repository entry must be a regular file"},
      {"a FIFO with a catalogue name", [](const Root& r) { ::mkfifo((r.path() + "/uv.lock").c_str(), 0600); },
       "recognized repository entry must be a regular file"},
      {"nine full files exceed the aggregate budget before any is read",
       [](const Root& r) {
         // Each file is just within the per-file limit, so none drops out as over_file_limit.
         // Eight would fill the budget of 8388608 exactly; nine come to 9437184.
         for (const char* n : {"AGENTS.md", "Cargo.lock", "Cargo.toml", "Gemfile", "Gemfile.lock", "README.md",
                               "build.gradle", "bun.lock", "go.mod"}) {
           r.sizedFile(n, MaximumFileBytes);
         }
       },
       "recognized repository entries exceed aggregate byte limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Root r;
    c.setup(r);
    EXPECT_EQ(errors::MessageOf([&] { scan(r); }), c.want);
  }
}

// Both entries are faulty and the file system decides which is listed first, so either message is
// right. Expecting a single one would make the test depend on the machine.
TEST(Scan, FirstFaultyEntryInListingOrderDecides) {
  Root r;
  r.dir("go.mod");
  r.link("README.md", "go.mod");
  std::string msg = errors::MessageOf([&] { scan(r); });
  EXPECT_THAT(msg, testing::AnyOf("recognized repository entry must not be a symlink",
                                  "recognized repository entry must be a regular file"));
}

TEST(Scan, RootErrorsCarryNoPath) {
  // The path holds a marker, and comparing the full message proves that no part of it is repeated.
  // A missing folder, a plain file and an empty path all give the same sentence.
  EXPECT_EQ(errors::MessageOf([] { Scan({}, "/nonexistent/sentinel-Qx9/root"); }), "open repository root");
  Root r;
  r.file("plain", "");
  EXPECT_EQ(errors::MessageOf([&] { Scan({}, r.path() + "/plain"); }), "open repository root");
  EXPECT_EQ(errors::MessageOf([] { Scan({}, ""); }), "open repository root");
}

TEST(Scan, UnreadableCatalogueFileFailsToOpen) {
  // The superuser may open the file whatever its mode, so the expected failure would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the superuser";
  Root r;
  r.file("package.json", "{}");
  ::chmod((r.path() + "/package.json").c_str(), 0);
  // With mode 0 the file can still be listed and examined, because that depends on the folder's
  // permissions; the failure comes only on opening it.
  EXPECT_EQ(errors::MessageOf([&] { scan(r); }), "open recognized repository entry");
}

TEST(Scan, StopsWithTheContextError) {
  Root r;
  // Reports cancellation from the first time it is asked, and the scan must pass on that very
  // error text.
  ScanContext ctx{[] { return std::optional<errors::Error>(errors::Error("context canceled")); }};
  EXPECT_EQ(errors::MessageOf([&] { Scan(ctx, r.path()); }), "context canceled");
}

// ---------------------------------------------------------------------------
// Admission

json::Value sampleRecord() {
  // Gives entry 0 README.md with 4 bytes, entry 1 go.mod with 9 bytes, pom.xml omitted as non_text
  // and one unrecognized name, so rootEntryCount is 4. The cases below rely on these positions and
  // numbers. The folder is gone on return, and the record does not need it.
  Root r;
  r.file("README.md", "# x\n");
  r.file("go.mod", "module x\n");
  r.file("pom.xml", std::string(1, '\0'));
  r.file("other", "");
  return scan(r).JSONValue();
}

// Returns the record after `edit` with its identifier left as it was.
json::Value edited(const std::function<void(json::Object&)>& edit) {
  // Scans anew on each call, so an edit made for one case cannot reach another.
  json::Value v = sampleRecord();
  edit(v.AsObject());
  return v;
}

// This helper and the next return references into the record being edited, so an assignment
// through them changes it in place.
json::Object& at(json::Object& o, const char* key) { return o.at(key).AsObject(); }
json::Object& entry(json::Object& o, size_t i) { return o.at("entries").AsList().at(i).AsObject(); }

TEST(AdmitOutput, RoundTripsDecodedJSON) {
  json::Value record = sampleRecord();
  // Going through text gives the admission what a decoder produces, not the values the writer
  // built in memory. The rebuilt record must still equal the original.
  json::Value decoded = admission::DecodeJSONBytes(stablejson::Marshal(record), 1 << 20);
  Snapshot s = AdmitOutput(decoded);
  EXPECT_EQ(s.JSONValue(), record);
}

TEST(AdmitOutput, TrimsSurroundingWhiteSpaceOfPathsAndNonClaims) {
  json::Value v = edited([](json::Object& o) {
    // The identifier is left as it was and still matches, because the rebuilt record holds the
    // trimmed path and the fixed non-claim texts.
    entry(o, 0)["path"] = " README.md ";
    o.at("nonClaims").AsList()[0].AsString() += "  ";
  });
  EXPECT_EQ(AdmitOutput(v).JSONValue(), sampleRecord());
}

// Most edits break one rule and name the check that must catch it. An omitted path changed to
// go.mod is still a sorted catalogue path, so it gets as far as the disjointness check. A root
// count of 5 is within range but differs from 2 + 1 + 1. Swapped entries fail at the second one,
// since README.md does not come after go.mod.
TEST(AdmitOutput, RefusesEveryAlteration) {
  struct Case {
    std::string name;
    std::function<void(json::Object&)> edit;
    std::string want;
  };
  // Expected only where the edit passes the structural checks, as with a byteLength of 5 or
  // another well-formed digest; the recomputed identifier is then what differs.
  const std::string mismatch = "repository inventory inventoryId does not match admitted content";
  std::vector<Case> cases = {
      {"an added key", [](json::Object& o) { o["extra"] = 1; }, "repository inventory has unsupported field(s): extra"},
      {"a wrong kind", [](json::Object& o) { o["inventoryKind"] = "x"; }, "repository inventory identity is invalid"},
      {"schemaVersion as text", [](json::Object& o) { o["schemaVersion"] = "1"; },
       "repository inventory identity is invalid"},
      {"scope not an object", [](json::Object& o) { o["scope"] = json::List{}; },
       "repository inventory scope must be an object"},
      {"scope value", [](json::Object& o) { at(o, "scope")["class"] = "all"; },
       "repository inventory scope is invalid"},
      {"entries not a list", [](json::Object& o) { o["entries"] = json::Object{}; },
       "repository inventory entries must be a bounded array"},
      {"entry not an object", [](json::Object& o) { o.at("entries").AsList()[1] = "x"; },
       "repository inventory entry 1 must be an object"},
      {"entry role", [](json::Object& o) { entry(o, 0)["role"] = "dependency_lock"; },
       "repository inventory entry does not match the catalog"},
      {"entry path outside the catalogue", [](json::Object& o) { entry(o, 0)["path"] = "docs/README.md"; },
       "repository inventory entry does not match the catalog"},
      {"entry path blank", [](json::Object& o) { entry(o, 0)["path"] = "  "; },
       "repository inventory entry path must be non-empty text"},
      {"entry order", [](json::Object& o) { std::swap(entry(o, 0), entry(o, 1)); },
       "repository inventory entries must be sorted and unique"},
      {"byte length above the limit",
       [](json::Object& o) { entry(o, 0)["byteLength"] = json::Value::Number("1048577"); },
       "repository inventory entry byteLength must be an integer between 0 and 1048576"},
      {"byte length not canonical", [](json::Object& o) { entry(o, 0)["byteLength"] = json::Value::Number("4.0"); },
       "repository inventory entry byteLength must be an integer between 0 and 1048576"},
      {"byte length changed", [](json::Object& o) { entry(o, 0)["byteLength"] = 5; }, mismatch},
      {"digest changed", [](json::Object& o) { entry(o, 0)["contentSha256"] = "sha256:" + std::string(64, 'a'); },
       mismatch},
      {"digest upper-case", [](json::Object& o) { entry(o, 0)["contentSha256"] = "sha256:" + std::string(64, 'A'); },
       "repository inventory entry contentSha256 must be lowercase sha256"},
      {"omissions not an object", [](json::Object& o) { o["omissions"] = 1; },
       "repository inventory omissions must be an object"},
      {"root count too large", [](json::Object& o) { at(o, "omissions")["rootEntryCount"] = 4097; },
       "repository inventory rootEntryCount must be an integer between 0 and 4096"},
      {"root count off by one", [](json::Object& o) { at(o, "omissions")["rootEntryCount"] = 5; },
       "repository inventory omissions do not partition root entries"},
      {"omission reason",
       [](json::Object& o) { at(o, "omissions").at("omittedRecognized").AsList()[0].AsObject()["reason"] = "too_big"; },
       "repository inventory omittedRecognized reason must be one of non_text, over_file_limit"},
      {"omitted path also an entry",
       [](json::Object& o) { at(o, "omissions").at("omittedRecognized").AsList()[0].AsObject()["path"] = "go.mod"; },
       "repository inventory observed and omitted paths must be disjoint"},
      {"omitted path outside the catalogue",
       [](json::Object& o) { at(o, "omissions").at("omittedRecognized").AsList()[0].AsObject()["path"] = "other"; },
       "repository inventory omittedRecognized entries must be sorted unique catalog paths"},
      {"a non-claim reordered",
       [](json::Object& o) {
         // Swapping leaves four texts in place, so the comparison by position has to notice it;
         // the next case removes one and is caught by the size.
         auto& l = o.at("nonClaims").AsList();
         std::swap(l[0], l[1]);
       },
       "repository inventory nonClaims are not exact"},
      {"a non-claim missing", [](json::Object& o) { o.at("nonClaims").AsList().pop_back(); },
       "repository inventory nonClaims are not exact"},
      {"identifier malformed", [](json::Object& o) { o["inventoryId"] = "abc"; },
       "repository inventory inventoryId must be a sha256 digest reference"},
      {"identifier of other content", [](json::Object& o) { o["inventoryId"] = "sha256:" + std::string(64, '0'); },
       mismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit runs outside the measured call, so an error in the edit itself cannot pass for a
    // refusal.
    json::Value v = edited(c.edit);
    EXPECT_EQ(errors::MessageOf([&] { AdmitOutput(v); }), c.want);
  }
  // Kept out of the table because `edited` always hands its callback an object, and here the
  // top-level value is text.
  EXPECT_EQ(errors::MessageOf([] { AdmitOutput(json::Value("x")); }), "repository inventory must be an object");
}

}  // namespace
}  // namespace corvane::repositoryinventory
