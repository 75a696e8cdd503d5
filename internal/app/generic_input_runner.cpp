// The runner of the generic input commands: one selected input document in,
// the registered builder's value out.
#include "internal/app/command_registry.h"
#include "internal/app/io.h"
#include "internal/app/runners.h"

namespace corvane::app {

// Takes one of two paths after reading: a command with a streaming writer emits its output in
// pieces, the others build a whole value first. Either way, an errors::Error inside the try block
// gives a diagnostic and exit code 1.
int runGenericInputCommand(std::string_view commandID, const std::vector<std::string>& args, Reader& in, Writer& out,
                           Writer& err) {
  report::Output result;
  try {
    inputOnlyArgs parsed = parseInputOnlyArgs(commandID, args);
    int64_t inputBytes = 0;
    json::Value input = readSelectedInput(parsed.inputPath, parsed.inputPointer, in, &inputBytes);
    if (genericStreamFunc stream = streamingWriterOf(commandID)) {
      // Stays 1 unless the stream callback runs to its end and supplies its own code.
      int code = 1;
      writeWhole(out, inputBytes,
                 [&](const PieceSink& piece) { code = stream(std::move(input), jsonLayoutFromWriter(out), piece); });
      return code;
    }
    result = buildOutput(commandID, std::move(input));
    // The input is given up before writing starts, so it need not be held beside the result.
    releaseDocument(std::move(input));
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  const int code = writeJSON(result.value, result.exitCode, nullptr, out, err, result.checked);
  // Must follow writeJSON, which still reads the value.
  releaseDocument(std::move(result.value));
  return code;
}

int runGenericInput(const runnerInvocation& invocation) {
  return runGenericInputCommand(invocation.commandID, invocation.args, invocation.in, invocation.out, invocation.err);
}

}  // namespace corvane::app
