// Pilot admission and the impact builder in process, for bench/scaffold/run.
//
//   pilot_time pilot PILOT.json          decode and admit the pilot once
//   pilot_time impact IMPACT.json N      N impact runs on one demo's input as
//                                        the `impact` command makes them:
//                                        decode, build, write the report
//
// Prints the CPU milliseconds of one admission or of one impact run (the mean
// of the N). bench/scaffold/run calls each side in its own process, rounds
// interleaved, so neither inherits the other's heap.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "internal/command/impact/impact.h"
#include "internal/command/pilotadmission/pilotadmission.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace {

// CPU seconds of this process: other processes on the machine do not count.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

corvane::json::Value decode(const std::string& text) {
  return corvane::admission::DecodeJSONBytes(text, static_cast<int64_t>(text.size()) + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (!((mode == "pilot" && argc == 3) || (mode == "impact" && argc == 4))) {
    std::cerr << "usage: pilot_time pilot PILOT.json | pilot_time impact IMPACT.json N\n";
    return 2;
  }
  try {
    const std::string text = readFile(argv[2]);
    if (mode == "pilot") {
      const double t0 = cpuSeconds();
      auto [record, exitCode] = corvane::pilotadmission::Build(decode(text), {});
      const double t1 = cpuSeconds();
      if (exitCode != 0) throw corvane::errors::Error("the bench pilot must pass: " + record.RuleResults[0].Message);
      std::printf("%.4f\n", (t1 - t0) * 1e3);
      return 0;
    }
    const int repeats = std::max(1, std::atoi(argv[3]));
    size_t written = 0;
    const double t0 = cpuSeconds();
    for (int i = 0; i < repeats; ++i) {
      auto [report, exitCode] = corvane::impact::Build(decode(text));
      written += corvane::stablejson::Marshal(report).size();
    }
    const double t1 = cpuSeconds();
    if (written == 0) return 2;
    std::printf("%.4f\n", (t1 - t0) * 1e3 / repeats);
    return 0;
  } catch (const corvane::errors::Error& e) {
    std::cerr << e.message() << '\n';
    return 2;
  }
}
