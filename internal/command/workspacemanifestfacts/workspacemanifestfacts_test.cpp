/*
 * Checks the facts object by assembling input documents as JSON text, decoding them, and comparing
 * the results as serialised text. Success cases search the compact output for whole fragments, so
 * key order and the lack of spaces are part of what they pin. Refusal cases compare the complete
 * error message, which also fixes which of several faults is reported first. The streaming test
 * uses the built object as its reference, so it proves that the two agree and leaves the content
 * to the other tests.
 */
#include "internal/command/workspacemanifestfacts/workspacemanifestfacts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::workspacemanifestfacts {
namespace {

// Decodes a fresh value on each call. Build and Write take over the document they are given, so a
// test that needs the same input twice must decode it twice.
json::Value doc(std::string_view text) { return admission::DecodeJSONBytes(std::string(text), 1 << 20); }

// Splices the pieces in as raw text without escaping, so each argument must be one complete JSON
// value. The dependency fields are fixed here; a test that needs other fields builds its own
// document.
std::string wrap(std::string_view root, std::string_view packages, std::string_view nonClaims = R"(["z","zz"])") {
  return std::string(
             R"({"schemaVersion":1,"projectionId":"ws.main","dependencyFields":["dependencies","devDependencies"],"root":)") +
         std::string(root) + R"(,"packages":)" + std::string(packages) + R"(,"nonClaims":)" + std::string(nonClaims) +
         "}";
}

// Depends on one name that a test may add as a package, b, and on left-pad, which no test here
// adds. The second must therefore yield no workspace edge.
constexpr const char* kRoot =
    R"({"manifestPath":"package.json","manifest":{"name":"root","scripts":{"test":"run all"},"dependencies":{"b":"workspace:*","left-pad":"1.0.0"}}})";

TEST(Build, EdgesAndPlanningLists) {
  // Package b comes before a, and lint before build, so ordered output can't be a mere echo of the
  // input. Package b also depends on itself, and a leaves out packageDir.
  const std::string in = wrap(
      kRoot,
      R"([{"dirName":"pkg_b","manifestPath":"packages/b/package.json","packageDir":"packages/b","manifest":{"name":"b","dependencies":{"a":"1"},"devDependencies":{"a":"2","b":"3"}}},)"
      R"({"dirName":"pkg_a","manifestPath":"packages/a/package.json","manifest":{"name":"a","scripts":{"lint":" x ","build":"y"}}}])");
  const report::Output built = Build(doc(in));
  const json::Value& value = built.value;
  EXPECT_EQ(built.exitCode, 0);
  const std::string out = stablejson::MarshalLayout(value, stablejson::kLayoutCompact);
  // Package edges precede the root's; the same name under two fields counts once.
  EXPECT_NE(
      out.find(
          R"("workspaceDependencyEdges":[{"field":"dependencies","fromKind":"package","fromName":"b","toName":"a","version":"1"},{"field":"devDependencies","fromKind":"package","fromName":"b","toName":"a","version":"2"},{"field":"devDependencies","fromKind":"package","fromName":"b","toName":"b","version":"3"},{"field":"dependencies","fromKind":"root","fromName":"root","toName":"b","version":"workspace:*"}])"),
      std::string::npos)
      << out;
  // The three edges from b name a, a and b, and shrink to ["a","b"]: a self-dependency stays in
  // the list. A package without dependencies still gets its row, with an empty list.
  EXPECT_NE(
      out.find(
          R"("shardPartitionPackages":[{"name":"a","workspaceDependencies":[]},{"name":"b","workspaceDependencies":["a","b"]}])"),
      std::string::npos)
      << out;
  // The command " x " comes out as "x", so commands are trimmed as well as ordered by script name.
  EXPECT_NE(out.find(R"("scripts":[{"command":"y","name":"build"},{"command":"x","name":"lint"}])"), std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("packageDirNames":["pkg_a","pkg_b"])"), std::string::npos) << out;
  // An omitted packageDir is reported as empty text; it is not derived from manifestPath.
  EXPECT_NE(out.find(R"({"dirName":"pkg_a","manifestPath":"packages/a/package.json","name":"a","packageDir":""})"),
            std::string::npos)
      << out;
  const json::List& nonClaims = value.AsObject().at("nonClaims").AsList();
  // The caller gave two entries, so the other three come from Build. This has to be an ASSERT,
  // because the lines below index up to 4 and must not run on a shorter list.
  ASSERT_EQ(nonClaims.size(), 5u);
  EXPECT_EQ(nonClaims[0].AsString(), "Workspace manifest facts do not scan repositories or read package files.");
  EXPECT_EQ(nonClaims[4].AsString(), "zz");
}

// The streamed object is the built one, byte for byte, in both layouts; a
// refusal writes nothing.
TEST(Write, StreamsTheBuiltObject) {
  // Compared with the first test, b gains a script and a dependency on the root's own name, so the
  // comparison covers those parts too.
  const std::string in = wrap(
      kRoot,
      R"([{"dirName":"pkg_b","manifestPath":"packages/b/package.json","packageDir":"packages/b","manifest":{"name":"b","scripts":{"t":"go"},"dependencies":{"a":"1","root":"2"},"devDependencies":{"a":"2","b":"3"}}},)"
      R"({"dirName":"pkg_a","manifestPath":"packages/a/package.json","manifest":{"name":"a","scripts":{"lint":" x ","build":"y"}}}])");
  for (stablejson::Layout layout : {stablejson::kLayoutPretty, stablejson::kLayoutCompact}) {
    // Declared inside the loop so that the second layout starts from empty text.
    std::string streamed;
    // Appending copies the piece at once, so nothing relies on its bytes after the callback
    // returns.
    const std::function<void(std::string_view)> write = [&](std::string_view piece) { streamed.append(piece); };
    EXPECT_EQ(Write(doc(in), layout, write), 0);
    EXPECT_EQ(streamed, stablejson::MarshalLayout(Build(doc(in)).value, layout)) << layout;
  }
  std::string streamed;
  const std::function<void(std::string_view)> write = [&](std::string_view piece) { streamed.append(piece); };
  // The package has no dirName. Admission must end before the first piece is written, or the check
  // below would find the start of an object.
  EXPECT_THROW(Write(doc(wrap(kRoot, R"([{"manifestPath":"a/p.json","manifest":{"name":"a"}}])")), "pretty", write),
               errors::Error);
  EXPECT_EQ(streamed, "");
}

TEST(Build, ManifestFactErrors) {
  // Messages number packages from one, so the sole package is "package 1". "build" and "build "
  // clash because names are compared after trimming. The last document also has an empty root
  // record, yet the expected message is about dependencyFields, which shows that the field list is
  // judged first.
  struct Case {
    std::string doc;
    const char* message;
  } cases[] = {
      {wrap(kRoot, R"([{"manifestPath":"a/package.json","manifest":{"name":"a"}}])"),
       "workspace manifest facts package 1 dirName must be provided"},
      {wrap(kRoot, R"([{"dirName":"packages/a","manifestPath":"a/package.json","manifest":{"name":"a"}}])"),
       "workspace manifest facts package 1 dirName must be stable rule identifier text"},
      {wrap(
           kRoot,
           R"([{"dirName":"a","manifestPath":"a/p.json","manifest":{"name":"x"}},{"dirName":"b","manifestPath":"b/p.json","manifest":{"name":"x"}}])"),
       "workspace manifest facts package name must be unique: x"},
      {wrap(
           kRoot,
           R"([{"dirName":"a","manifestPath":"a/p.json","manifest":{"name":"x"}},{"dirName":"a","manifestPath":"b/p.json","manifest":{"name":"y"}}])"),
       "workspace manifest facts package dirName must be unique: a"},
      {wrap(kRoot, R"([{"dirName":"a","manifestPath":"package.json","manifest":{"name":"x"}}])"),
       "workspace manifest facts manifestPath must be unique: package.json"},
      {wrap(kRoot, R"([{"dirName":"a","manifestPath":"a/p.json","manifest":{"name":"x","version":"1"}}])"),
       "workspace manifest facts package 1 manifest has unsupported field(s): version"},
      {wrap(
           kRoot,
           R"([{"dirName":"a","manifestPath":"a/p.json","manifest":{"name":"x","scripts":{"build":"a","build ":"b"}}}])"),
       "workspace manifest facts package 1 manifest scripts script name must be unique: build"},
      {wrap(kRoot, R"([{"dirName":"a","manifestPath":"a/p.json","manifest":{"name":"x","scripts":{"build":"a\tb"}}}])"),
       "workspace manifest facts package 1 manifest scripts command must not contain control characters"},
      {wrap(kRoot, "[]", "[]"), "workspace manifest facts nonClaims must be non-empty"},
      {wrap(kRoot, "[]", R"(["b","a"])"), "workspace manifest facts nonClaims must be sorted and unique"},
      {R"({"schemaVersion":1,"projectionId":"p","dependencyFields":[],"root":{},"packages":[],"nonClaims":["a"]})",
       "workspace manifest facts dependencyFields must be non-empty"},
  };
  for (const Case& c : cases) {
    try {
      Build(doc(c.doc));
      // Reached only if nothing was thrown. It records a failure without leaving the test, so the
      // remaining cases still run.
      ADD_FAILURE() << "admitted: " << c.doc;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message) << c.doc;
    }
  }
}

// Dependency maps are judged in dependencyFields order, which is bytewise (upper
// case first), and a manifest may use any few of many listed fields.
TEST(Build, ManyFieldsFirstFailureInFieldOrder) {
  // Lists six fields in bytewise order and varies only the package manifest. The root has no
  // dependencies, so every reference in the output comes from that package.
  auto input = [](std::string_view manifest) {
    return std::string(R"({"schemaVersion":1,"projectionId":"ws.main","dependencyFields":)"
                       R"(["Zeta","alpha","beta","dependencies","gamma","omega"],)"
                       R"("root":{"manifestPath":"package.json","manifest":{"name":"root"}},)"
                       R"("packages":[{"dirName":"a","manifestPath":"a/p.json","manifest":)") +
           std::string(manifest) + R"(}],"nonClaims":["z"]})";
  };
  // Each manifest puts its keys in an order that differs from the field list. In the first, omega
  // is written first but Zeta is reported; in the second, the clash in beta wins over the bad
  // omega. In the third, lower-case zeta isn't a listed field, and the unsupported names are
  // reported sorted.
  struct Case {
    const char* manifest;
    const char* message;
  } cases[] = {
      {R"({"name":"x","omega":1,"alpha":2,"Zeta":3})",
       "workspace manifest facts package 1 manifest Zeta must be an object"},
      {R"({"name":"x","omega":1,"beta":{"b":"1","b ":"2"}})",
       "workspace manifest facts package 1 manifest beta dependency name must be unique: b"},
      {R"({"name":"x","zeta":1,"gamma":{},"version":"1"})",
       "workspace manifest facts package 1 manifest has unsupported field(s): version, zeta"},
  };
  for (const Case& c : cases) {
    try {
      Build(doc(input(c.manifest)));
      ADD_FAILURE() << "admitted: " << c.manifest;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.message) << c.manifest;
    }
  }
  // A null map counts as absent: Zeta adds no reference and raises no error. The other two follow
  // the field order, alpha before omega, although omega is written first.
  const report::Output built = Build(doc(input(R"({"name":"x","omega":{"x":"2"},"Zeta":null,"alpha":{"x":"1"}})")));
  const std::string out = stablejson::MarshalLayout(built.value, stablejson::kLayoutCompact);
  EXPECT_NE(out.find(R"("dependencyRefs":[{"field":"alpha","name":"x","version":"1"},)"
                     R"({"field":"omega","name":"x","version":"2"}])"),
            std::string::npos)
      << out;
  // Both references name the package itself, under two fields, and leave a single entry.
  EXPECT_NE(out.find(R"("shardPartitionPackages":[{"name":"x","workspaceDependencies":["x"]}])"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace corvane::workspacemanifestfacts
