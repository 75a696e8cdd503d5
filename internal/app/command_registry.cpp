// The generic builder registry gathered from the rows, its check against the
// command table and the dispatch of a generic command to its builder.
#include "internal/app/command_registry.h"

#include <iterator>

#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::app {

// The rvalue parameter fits the builder signature. Inside, input is a named variable and is passed
// on as an lvalue, not moved.
report::Output selfCheckOutput(json::Value&& input) { return report::SelfCheckOutput(input); }

genericCommandBuilderMap builtInGenericCommandBuilders() {
  genericCommandBuilderMap builders;
  for (const commandDescriptor& d : commandDescriptors()) {
    // Rows without a builder are left out instead of stored empty, so the check can report them as
    // missing. For a repeated name, emplace keeps the first entry.
    if (d.builder != nullptr) builders.emplace(d.name, d.builder);
  }
  return builders;
}

genericCommandBuilderMap mustGenericCommandBuilders(genericCommandBuilderMap builders,
                                                    const std::vector<commandDescriptor>& rows,
                                                    const commandDescriptorIndex& index) {
  // This pass goes from the rows to the builders and the next one goes back. Only the second can
  // notice a builder whose id is not in the table.
  for (const commandDescriptor& d : rows) {
    const bool registered = builders.find(d.name) != builders.end();
    if (d.runner == commandRunner::generic_input && !registered) {
      throw errors::Error("generic command has no builder: " + d.name);
    }
    if (d.runner != commandRunner::generic_input && registered) {
      throw errors::Error("non-generic command has an unreachable generic builder: " + d.name);
    }
  }
  for (const auto& [name, builder] : builders) {
    auto it = index.find(name);
    if (it == index.end() || it->second->runner != commandRunner::generic_input) {
      throw errors::Error("generic builder has no generic command descriptor: " + std::string(name));
    }
    // An empty std::function would otherwise surface only when the command is run, as
    // std::bad_function_call.
    if (!builder) throw errors::Error("generic command has a nil builder: " + std::string(name));
  }
  return builders;
}

const genericCommandBuilderMap& genericCommandBuilders() {
  // Built once and kept for the whole process; never destroyed.
  static const genericCommandBuilderMap& registry = *[] {
    // If building or checking throws, the static stays uninitialised and the next call tries
    // again.
    const commandTable& table = builtInCommandTable();
    return new genericCommandBuilderMap(
        mustGenericCommandBuilders(builtInGenericCommandBuilders(), table.descriptors, table.byName));
  }();
  return registry;
}

genericStreamFunc streamingWriterOf(std::string_view name) {
  const commandTable& table = builtInCommandTable();
  auto it = table.byName.find(name);
  // An unknown name gives the same nullptr as a row without a writer, so the result does not show
  // whether the command exists.
  return it == table.byName.end() ? nullptr : it->second->stream;
}

report::Output buildOutput(std::string_view name, json::Value&& input) {
  const genericCommandBuilderMap& registry = genericCommandBuilders();
  auto it = registry.find(name);
  if (it == registry.end()) throw errors::Error("unsupported generic command: " + std::string(name));
  // The document is handed over only after the lookup has succeeded, so an unsupported name leaves
  // the caller's value untouched.
  return it->second(std::move(input));
}

}  // namespace corvane::app
