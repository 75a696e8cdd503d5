// The entry of the unit-test binaries. The packages of one layer share a binary,
// and CTest runs it once per package with --unit_dirs=<dir>[,<dir>...]: only the
// tests whose source file lies in one of those directories (relative to the
// repository) run, so each package still passes or fails on its own, in its own
// process.
//
//   kernel_unit_tests --unit_dirs=internal/kernel/admission --gtest_brief=1
//
// Without --unit_dirs every test of the binary runs. Packages may share suite
// names, but before running the binary checks that no two of its tests share a
// full name: a package would otherwise also run the other package's test, so the
// clash is reported with both places. (Tests of one suite name must still use
// one fixture class; gtest reports a mix as a failure.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view dirsFlag = "--unit_dirs=";

// Returns the directory part of a test's source path as the compiler saw it
// (absolute, or relative to the build directory when ccache rewrote it).
std::string directoryOf(const char* file) {
  std::string_view path = file == nullptr ? "" : file;
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? "" : path.substr(0, slash));
}

// Returns whether `dir` is the repository-relative directory `wanted` itself,
// seen at the end of a longer path or as the whole path.
bool sameDirectory(std::string_view dir, std::string_view wanted) {
  if (dir.size() < wanted.size() || dir.substr(dir.size() - wanted.size()) != wanted) return false;
  return dir.size() == wanted.size() || dir[dir.size() - wanted.size() - 1] == '/';
}

std::vector<std::string> splitComma(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    while (!part.empty() && part.back() == '/') part.remove_suffix(1);
    if (!part.empty()) parts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

std::string fullName(const testing::TestInfo& test) { return std::string(test.test_suite_name()) + "." + test.name(); }

// Calls `visit` with every test of this binary, suite by suite.
template <typename Visit>
void forEachTest(Visit visit) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) visit(*suite.GetTestInfo(j));
  }
}

// Returns false and names both places when two tests of this binary have the same
// full name: a filter by name could not tell them apart.
bool namesAreDistinct() {
  std::map<std::string, std::string> seen;  // full name -> source file
  bool ok = true;
  forEachTest([&](const testing::TestInfo& test) {
    auto [at, fresh] = seen.emplace(fullName(test), test.file() == nullptr ? "" : test.file());
    if (fresh) return;
    ok = false;
    std::cerr << "test " << at->first << " is declared in both " << at->second << " and " << test.file()
              << "; rename one of them\n";
  });
  return ok;
}

// Returns the gtest filter that names every test declared in one of `wanted`, or
// an empty text when there is none. Packages share suite names (Build, Report),
// so the filter names whole tests.
std::string filterFor(const std::vector<std::string>& wanted) {
  std::string filter;
  forEachTest([&](const testing::TestInfo& test) {
    const std::string dir = directoryOf(test.file());
    for (const std::string& w : wanted) {
      if (!sameDirectory(dir, w)) continue;
      if (!filter.empty()) filter += ':';
      filter += fullName(test);
      break;
    }
  });
  return filter;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted;
  bool dirsGiven = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, dirsFlag.size()) == dirsFlag) {
      dirsGiven = true;
      for (std::string& dir : splitComma(arg.substr(dirsFlag.size()))) wanted.push_back(std::move(dir));
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;

  testing::InitGoogleMock(&argc, argv);
  if (!namesAreDistinct()) return 1;
  if (dirsGiven) {
    if (GTEST_FLAG_GET(filter) != "*") {
      std::cerr << "--unit_dirs and --gtest_filter cannot be combined\n";
      return 2;
    }
    std::string filter = filterFor(wanted);
    if (filter.empty()) {
      // A package that declares test sources but whose tests are not found here
      // would otherwise pass without running anything.
      std::cerr << "no test of this binary is declared in";
      for (const std::string& dir : wanted) std::cerr << " " << dir;
      std::cerr << "\n";
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
