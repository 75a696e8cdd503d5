// The generic builder registry: the builders of the commands whose runner kind
// is `generic_input`, gathered from their rows, which name each builder.
//
// A builder takes the decoded input document (after --input-pointer) and
// returns the value to write and the exit code; a failure is thrown as
// errors::Error and the runner then writes one diagnostic line and exits 1.
// Adapters fit the command packages' entry points to that shape without ever
// deriving an exit code from a record's state.
//
//   report::Output out = buildOutput("self-check", input);  // throws on failure
//   writeJSON(out.value, out.exitCode, ...);
//
//   // A row naming an entry point that returns (report::Record, exit code):
//   plainRow("secret-scan", withBuilder(&reportBuilder<&secretscan::Build>))
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/app/command_descriptors.h"
#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::app {

// The uniform entry of a generic_input command: decoded input value in, which
// the builder may consume; result value and exit code out; failure thrown as
// errors::Error. An entry point that takes the document by value gets it moved
// in, and can release it once admitted, before its result is built.
using genericCommandBuilder = std::function<report::Output(json::Value&& input)>;

// Command id to builder. Keys view texts that outlive the map (the built-in
// ids are static text).
using genericCommandBuilderMap = std::map<std::string_view, genericCommandBuilder, std::less<>>;

// Adapter for an entry point returning a report record and an exit code (a
// std::pair or any two-member aggregate): the record's JSON object with the
// entry point's code. A thrown error passes through.
template <typename F>
genericCommandBuilder reportOutput(F entry) {
  return [entry = std::move(entry)](json::Value&& input) -> report::Output {
    auto [record, exitCode] = entry(std::move(input));
    // The document is no longer read: released before the record is converted.
    input = json::Value();
    // Moved into the value: the record is written once, and a copy would hold
    // the whole report twice.
    return report::Output{std::move(record).JSONValue(), static_cast<int>(exitCode)};
  };
}

// Adapter for an entry point returning a JSON object (or value) and an exit
// code: both unchanged. A thrown error passes through.
template <typename F>
genericCommandBuilder outputWithExit(F entry) {
  return [entry = std::move(entry)](json::Value&& input) -> report::Output {
    if constexpr (std::is_same_v<decltype(entry(std::move(input))), report::Output>) {
      return entry(std::move(input));
    } else {
      auto [value, exitCode] = entry(std::move(input));
      return report::Output{json::Value(std::move(value)), static_cast<int>(exitCode)};
    }
  };
}

// Adapter for an entry point returning only a JSON value (or object): the value
// with exit code 0. A thrown error passes through.
template <typename F>
genericCommandBuilder zeroExitOutput(F entry) {
  return [entry = std::move(entry)](json::Value&& input) -> report::Output {
    return report::Output{json::Value(entry(std::move(input))), 0};
  };
}

// Adapter for an entry point returning a JSON value that it has sized with
// stablejson::MarshalledSize as returned: the value with exit code 0, marked as
// checked. A thrown error passes through.
template <typename F>
genericCommandBuilder sizedZeroExitOutput(F entry) {
  return [entry = std::move(entry)](json::Value&& input) -> report::Output {
    return report::Output{json::Value(entry(std::move(input))), 0, true};
  };
}

// The same adapters as plain functions of a fixed entry point, for the rows.
template <auto Entry>
report::Output reportBuilder(json::Value&& input) {
  return reportOutput(Entry)(std::move(input));
}
template <auto Entry>
report::Output outputWithExitBuilder(json::Value&& input) {
  return outputWithExit(Entry)(std::move(input));
}
template <auto Entry>
report::Output zeroExitBuilder(json::Value&& input) {
  return zeroExitOutput(Entry)(std::move(input));
}
template <auto Entry>
report::Output sizedZeroExitBuilder(json::Value&& input) {
  return sizedZeroExitOutput(Entry)(std::move(input));
}

// Returns the builder of `self-check`: the self-check report of the input with
// exit code 0. Never fails.
report::Output selfCheckOutput(json::Value&& input);

// Returns the builders the built-in rows name, unchecked, keyed by command id.
genericCommandBuilderMap builtInGenericCommandBuilders();

// Returns `builders` unchanged after checking it against the table. Throws
// errors::Error with the first inconsistency: "generic command has no builder: ",
// "non-generic command has an unreachable generic builder: " (walking `rows` in
// table order), then "generic builder has no generic command descriptor: " or
// "generic command has a nil builder: " (walking the entries), each followed by
// the command id.
genericCommandBuilderMap mustGenericCommandBuilders(genericCommandBuilderMap builders,
                                                    const std::vector<commandDescriptor>& rows,
                                                    const commandDescriptorIndex& index);

// Returns the checked built-in registry, built on first use after the built-in
// command table. Throws errors::Error when the table or the registry is faulty.
const genericCommandBuilderMap& genericCommandBuilders();

// Returns the streaming writer of command id `name`, or nullptr for a command
// whose result is written from its builder's value.
genericStreamFunc streamingWriterOf(std::string_view name);

// Returns the result of the builder of command id `name` for `input`; throws
// the builder's error unchanged, or "unsupported generic command: <id>" when
// the registry holds no builder for `name`.
report::Output buildOutput(std::string_view name, json::Value&& input);

}  // namespace corvane::app
