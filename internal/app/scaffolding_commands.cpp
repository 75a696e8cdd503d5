// The runner of pilot-admission: the first pilot, the stack-diverse pilot or
// both, from a pilot input document or from a pilot contract envelope.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/app/streams.h"
#include "internal/command/pilotadmission/pilotadmission.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {
namespace {

struct pilotAdmissionArgs {
  bool contractEnvelope = false;
  std::string inputPath;
  std::string inputPointer;
  std::string pilot = "first";
};

// Returns the parsed arguments of pilot-admission. Throws the first refusal.
pilotAdmissionArgs parsePilotAdmissionArgs(const std::vector<std::string>& args) {
  pilotAdmissionArgs out;
  bool pointerSeen = false;
  bool selectorSeen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasNext = i + 1 < args.size();
    if (arg == "--input") {
      if (!out.inputPath.empty() || !hasNext || args[i + 1].empty()) {
        errors::Fail("pilot-admission requires --input <path|->");
      }
      out.inputPath = args[++i];
    } else if (arg == "--input-pointer") {
      if (pointerSeen || !hasNext) errors::Fail("--input-pointer requires a JSON pointer");
      pointerSeen = true;
      out.inputPointer = args[++i];
    } else if (arg == "--stack-diverse") {
      if (selectorSeen) errors::Fail("pilot selector may be specified only once");
      selectorSeen = true;
      out.pilot = "stack-diverse";
    } else if (arg == "--contract-envelope") {
      out.contractEnvelope = true;
    } else if (arg == "--pilot") {
      if (selectorSeen) errors::Fail("pilot selector may be specified only once");
      if (!hasNext || (args[i + 1] != "first" && args[i + 1] != "stack-diverse" && args[i + 1] != "all")) {
        errors::Fail("--pilot requires first, stack-diverse, or all");
      }
      selectorSeen = true;
      out.pilot = args[++i];
    } else {
      errors::Fail("unsupported argument for pilot-admission: %s", {arg});
    }
  }
  if (out.inputPath.empty()) errors::Fail("pilot-admission requires --input <path|->");
  if (out.contractEnvelope && !out.inputPointer.empty()) {
    errors::Fail("--contract-envelope and --input-pointer are mutually exclusive");
  }
  if (out.pilot == "all" && !out.contractEnvelope) errors::Fail("--pilot all requires --contract-envelope");
  return out;
}

}  // namespace

int runPilotAdmission(const runnerInvocation& invocation) {
  json::Value result;
  int exitCode = 1;
  try {
    const pilotAdmissionArgs parsed = parsePilotAdmissionArgs(invocation.args);
    int64_t inputBytes = 0;
    json::Value input = readSelectedInput(parsed.inputPath, parsed.inputPointer, invocation.in, &inputBytes);
    // The records hold copies of all they write: the document goes before a
    // record is converted, and each record is converted by moving its texts.
    if (parsed.pilot == "all") {
      pilotadmission::PilotPair both = pilotadmission::BuildAllFromContractEnvelope(std::move(input));
      releaseDocument(std::move(input));
      json::List pair;
      pair.reserve(2);
      pair.push_back(std::move(both.First).JSONValue());
      pair.push_back(std::move(both.StackDiverse).JSONValue());
      result = std::move(pair);
      exitCode = both.FirstExitCode != 0 || both.StackDiverseExitCode != 0 ? 1 : 0;
    } else {
      // One pilot's record is written as it streams, its failure rules formed
      // one at a time from the failure texts, never held as values.
      const bool stackDiverse = parsed.pilot == "stack-diverse";
      const pilotadmission::Options options{.RequireStackDiverseReleaseCandidate = stackDiverse};
      pilotadmission::Report report =
          parsed.contractEnvelope
              ? pilotadmission::AdmitFromContractEnvelope(
                    std::move(input),
                    stackDiverse ? pilotadmission::StackDiversePilotSection : pilotadmission::FirstPilotSection,
                    options)
              : pilotadmission::Admit(std::move(input), options);
      releaseDocument(std::move(input));
      exitCode = report.ExitCode;
      const std::string layout = jsonLayoutFromWriter(invocation.out);
      writeWhole(invocation.out, inputBytes,
                 [&](const PieceSink& piece) { pilotadmission::WriteReport(std::move(report), layout, piece); });
      return exitCode;
    }
  } catch (const errors::Error& e) {
    writeDiagnostic(invocation.err, e);
    return 1;
  }
  return writeJSON(result, exitCode, nullptr, invocation.out, invocation.err);
}

}  // namespace corvane::app
