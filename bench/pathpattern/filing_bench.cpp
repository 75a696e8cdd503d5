// Times compiling and filing a set of globs, a glob at a time, and prints
// what each costs and what the work count charges for it:
//
//   filing_bench SHAPE COUNT REPS
//
// SHAPE is one of the sets below or file:PATH (one pattern a line; COUNT is
// then ignored). Each rep compiles the texts (CompileAllAdmitted) and files
// them in one PatternSet, timed by the thread's CPU clock; the line printed
// gives the median and the least of the reps, in ns a pattern, and the
// units charged a pattern.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "internal/kernel/pathpattern/pathpattern.h"

namespace {

using corvane::pathpattern::CompileAllAdmitted;
using corvane::pathpattern::PatternSet;
using corvane::pathpattern::SetWorkDoneForTesting;
using corvane::pathpattern::WorkDone;

double threadNanos() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The sets: "**k<i>**qq" (globs left to their substring keys), "**/k<i>/**/yy"
// (a component key of their own each), 16 rules a package of a monorepo
// ("packages/area<a>/pkg-<p>" and "/**", "/src/**/*.ts", ...), and owners
// globs of one package each.
bool shapeTexts(const std::string& shape, size_t count, std::vector<std::string>& texts) {
  static const char* const rules[] = {"",
                                      "/**",
                                      "/src/**",
                                      "/src/**/*.ts",
                                      "/src/**/*.tsx",
                                      "/**/*.test.ts",
                                      "/**/__tests__/**",
                                      "/package.json",
                                      "/README.md",
                                      "/docs/**/*.md",
                                      "/**/*.snap",
                                      "/src/*/index.ts",
                                      "/**/fixtures/**",
                                      "/*.config.js",
                                      "/tsconfig*.json",
                                      "/**/*.py"};
  static const char* const owners[] = {"",
                                       "/**",
                                       "/src/**",
                                       "/**/*.ts",
                                       "/src/components/*",
                                       "/**/*.test.tsx",
                                       "/*.json",
                                       "/internal/**/*.go",
                                       "/tests/**",
                                       "/README.md"};
  if (shape.rfind("file:", 0) == 0) {
    std::ifstream in(shape.substr(5));
    for (std::string line; std::getline(in, line);) texts.push_back(line);
    return !texts.empty();
  }
  for (size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (shape == "run-keys") {
      texts.push_back("**k" + n + "**qq");
    } else if (shape == "component-keys") {
      texts.push_back("**/k" + n + "/**/yy");
    } else if (shape == "package-rules") {
      texts.push_back("packages/area" + std::to_string(i / 16 % 97) + "/pkg-" + std::to_string(i / 16) + rules[i % 16]);
    } else if (shape == "owners") {
      texts.push_back(i % 11 == 10 ? "**/pkg-" + n + "/**"
                                   : "packages/area" + std::to_string(i % 97) + "/pkg-" + n + owners[i % 11]);
    } else {
      return false;
    }
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: filing_bench run-keys|component-keys|package-rules|owners|file:PATH COUNT REPS\n");
    return 2;
  }
  const std::string shape = argv[1];
  std::vector<std::string> texts;
  if (!shapeTexts(shape, std::stoul(argv[2]), texts)) {
    std::fprintf(stderr, "filing_bench: no such set: %s\n", shape.c_str());
    return 2;
  }
  const int reps = std::max(1, std::stoi(argv[3]));
  const auto n = static_cast<double>(texts.size());
  std::vector<double> compileNs, fileNs, compileUnits, fileUnits;
  for (int r = 0; r < reps; ++r) {
    SetWorkDoneForTesting(0);
    const double t0 = threadNanos();
    auto patterns = CompileAllAdmitted(texts);
    const double t1 = threadNanos();
    const uint64_t compiled = WorkDone();
    const PatternSet set(std::move(patterns));
    const double t2 = threadNanos();
    const uint64_t filed = WorkDone();
    compileNs.push_back((t1 - t0) / n);
    fileNs.push_back((t2 - t1) / n);
    compileUnits.push_back(static_cast<double>(compiled) / n);
    fileUnits.push_back(static_cast<double>(filed - compiled) / n);
  }
  std::printf("%s %zu compile %.0f (least %.0f) ns %.0f units  file %.0f (least %.0f) ns %.0f units\n", shape.c_str(),
              texts.size(), median(compileNs), *std::min_element(compileNs.begin(), compileNs.end()),
              median(compileUnits), median(fileNs), *std::min_element(fileNs.begin(), fileNs.end()), median(fileUnits));
  return 0;
}
