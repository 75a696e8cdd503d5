// The selective gate planner as one process: reads the planner input from the
// file named by its argument, plans, and writes the plan in the canonical
// pretty layout to standard output. Exits with the plan's exit code, or 2 on a
// refused input.
//
//   selectivegateplan_time plan.json > plan.out.json
#include <fstream>
#include <iostream>
#include <sstream>

#include "internal/command/selectivegateplan/selectivegateplan.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: selectivegateplan_time FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  try {
    const std::string text = bytes.str();
    auto [plan, exitCode] = corvane::selectivegateplan::Build(
        corvane::admission::DecodeJSONBytes(text, static_cast<int64_t>(text.size()) + 1));
    std::cout << corvane::stablejson::Marshal(plan);
    return exitCode;
  } catch (const corvane::errors::Error& e) {
    std::cerr << e.message() << '\n';
    return 2;
  }
}
