// Reading the one input document and writing the one result of a command.
//
// Every runner reads at most one JSON document (`readInput`, from a file or
// from standard input, within 32 MiB) and writes one result: canonical JSON in
// the layout the dispatcher's `LayoutWriter` carries (`writeJSON`), a ready text
// (`writeText`), or on failure exactly one redacted diagnostic line on standard
// error and exit code 1.
//
//   auto args = parseInputOnlyArgs("self-check", rest);
//   json::Value doc = readInput(args.inputPath, in);
//   return writeJSON(value, 0, nullptr, out, err);
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/streams.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::app {

// The most bytes an input document may hold (32 MiB).
inline constexpr int64_t maxInputBytes = 33554432;

// ---------------------------------------------------------------------------
// Diagnostics: one line on standard error, redacted; failures to write are ignored.

// Returns the error's text redacted for a diagnostic line, empty for no error.
std::string diagnosticMessage(const errors::Error* err);

// Writes the redacted message and one line feed; the message is redacted again
// (redaction is idempotent).
void writeDiagnosticText(Writer& err, std::string_view message);

// Writes the error as one diagnostic line; nothing at all for no error.
void writeDiagnostic(Writer& err, const errors::Error* error);
inline void writeDiagnostic(Writer& err, const errors::Error& error) { writeDiagnostic(err, &error); }

// Writes errors::Format(format, args) as one diagnostic line.
void writeDiagnosticf(Writer& err, std::string_view format, std::initializer_list<errors::FormatArg> args);

// ---------------------------------------------------------------------------
// Output

// Writes all bytes in one call. Throws "write output: %w" for a failed write and
// "write output: short write" when fewer bytes were taken without an error.
void writeAll(Writer& out, std::string_view bytes);

// The sink that a result made as it streams writes its pieces to.
using PieceSink = std::function<void(std::string_view)>;

// Runs `produce` with a sink for the result's pieces and writes the result to
// `out` once it is whole. A result made as it streams allocates between its
// pieces, and a failed allocation ends the process, so the pieces are held
// until the last one (in an unnamed temporary file in TMPDIR, or, for what that
// folder cannot take, in memory up to heldMemoryLimit of `inputBytes`, the size
// of the command's input document) and only then written; nothing is
// allocated after the first byte goes out. Throws what `produce` throws
// (nothing reaches `out` then), "hold output: TMPDIR <folder>: <reason>; the
// result passes the <n> bytes it may hold in memory" (an environment failure),
// "read back output: <reason>" and "write output: %w" for a failed write.
void writeWhole(Writer& out, int64_t inputBytes, const std::function<void(const PieceSink&)>& produce);

// What the process may hold, a result held in memory included, where TMPDIR
// cannot take the result: so many bytes for each byte of the input document.
// A held result takes what is left of it beside the command's own memory, and
// never less than the floor.
inline constexpr int64_t processMemoryPerInputByte = 12;
inline constexpr int64_t heldMemoryFloor = int64_t{4} << 20;

// Returns the bytes a held result may keep in memory for an input of
// `inputBytes` where the process holds `usedBytes` already: what is left of
// processMemoryPerInputByte times the input, and at least heldMemoryFloor.
size_t heldMemoryLimit(int64_t inputBytes, int64_t usedBytes);

// Returns the exit code after writing the result: with an error, one diagnostic
// and 1 (nothing reaches `out`); otherwise the whole value as canonical JSON in
// the layout of `out`, and `exitCode`, or 1 when serialising or writing fails.
// With `checked`, the value has passed the writer's checks already (see
// report::Output) and is not checked again.
int writeJSON(const json::Value& value, int exitCode, const errors::Error* error, Writer& out, Writer& err,
              bool checked = false);

// Returns the exit code after writing a ready text as writeJSON does; no line
// feed is added.
int writeText(std::string_view text, int exitCode, const errors::Error* error, Writer& out, Writer& err);

// ---------------------------------------------------------------------------
// Input

// Returns the one JSON document of `path`: "-" reads standard input, any other
// path opens that file; stores the bytes read in `*bytesRead` when given.
// Throws "open <path>: <reason>", the source's read error, or the strict
// decoder's "invalid JSON input: ..." messages.
json::Value readInput(std::string_view path, Reader& in, int64_t* bytesRead = nullptr);

// Ends the life of a document (a decoded input, or an output once written): it
// is destroyed here, so its memory is free for what the command does next.
void releaseDocument(json::Value&& document);

// Returns readInput's document, narrowed to the member `pointer` selects when
// the pointer is not empty; `*bytesRead` is the whole document's size. Throws
// readInput's errors or the pointer's.
json::Value readSelectedInput(std::string_view path, std::string_view pointer, Reader& in,
                              int64_t* bytesRead = nullptr);

// ---------------------------------------------------------------------------
// Arguments

struct processOptions {
  std::vector<std::string> remaining;  // the arguments after the leading options
  std::string layout = "pretty";
  bool explicitLayout = false;  // --json-layout was given
};

// Returns the arguments with a leading `--json-layout pretty|compact` removed.
// Throws "--json-layout may be specified only once", "--json-layout requires
// pretty or compact" or "--json-layout must be pretty or compact".
processOptions parseProcessOptions(const std::vector<std::string>& args);

struct inputOnlyArgs {
  std::string inputPath;     // never empty
  std::string inputPointer;  // may be empty: the whole document
};

// Returns the input path and pointer of a generic input command's arguments
// (exactly `--input <path|->` and at most one `--input-pointer <pointer>`).
// Throws "%s requires --input <path|->", "--input-pointer requires a JSON
// pointer", "unsupported argument for %s: %s" or "self-check does not support
// --input-pointer".
inputOnlyArgs parseInputOnlyArgs(std::string_view commandID, const std::vector<std::string>& args);

// Returns true after consuming `--input <path|->` or `--input-pointer <pointer>`
// at args[i] (i then indexes the flag's value); false when args[i] is neither.
// Throws "<command> requires --input <path|->" or "--input-pointer requires a JSON
// pointer" for a missing, empty or repeated value.
bool consumeInputFlag(std::string_view commandID, const std::vector<std::string>& args, size_t& i,
                      std::string& inputPath, std::string& inputPointer, bool& pointerSeen);

}  // namespace corvane::app
