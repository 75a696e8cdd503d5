// Start-up cost of the front door: building and checking the command table,
// the generic builder registry and the route index, as every process does
// before it looks at its arguments.
#include <benchmark/benchmark.h>

#include "internal/app/command_descriptors.h"
#include "internal/app/command_registry.h"
#include "internal/app/route_index.h"

namespace corvane::app {
namespace {

// Times the command table alone, from raw rows to finished table. The table is local to the loop
// body, so each iteration pays for building it and for destroying it.
void BM_CommandTable(benchmark::State& state) {
  for (auto _ : state) {
    commandTable table = buildCommandTable(builtInCommandRows());
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_CommandTable)->Unit(benchmark::kMicrosecond);

// Times the three builds in the order they depend on each other: the builders are checked against
// the table's descriptors and name map, and the route index is made from the same descriptors, so
// the table has to come first.
void BM_FrontDoorTables(benchmark::State& state) {
  for (auto _ : state) {
    commandTable table = buildCommandTable(builtInCommandRows());
    genericCommandBuilderMap builders =
        mustGenericCommandBuilders(builtInGenericCommandBuilders(), table.descriptors, table.byName);
    commandRouteIndex routes = buildCommandDescriptorRouteIndex(table.descriptors);
    benchmark::DoNotOptimize(builders);
    benchmark::DoNotOptimize(routes);
  }
}
BENCHMARK(BM_FrontDoorTables)->Unit(benchmark::kMicrosecond);

// The descriptors are fetched before the loop, so what is timed is the index build without the
// table behind it.
void BM_RouteIndex(benchmark::State& state) {
  const std::vector<commandDescriptor>& rows = commandDescriptors();
  for (auto _ : state) {
    commandRouteIndex routes = buildCommandDescriptorRouteIndex(rows);
    benchmark::DoNotOptimize(routes);
  }
}
BENCHMARK(BM_RouteIndex)->Unit(benchmark::kMicrosecond);

// The shared table is obtained once outside the loop; the call that makes the built-in builder
// list stays inside and is part of the time.
void BM_GenericBuilders(benchmark::State& state) {
  const commandTable& table = builtInCommandTable();
  for (auto _ : state) {
    genericCommandBuilderMap builders =
        mustGenericCommandBuilders(builtInGenericCommandBuilders(), table.descriptors, table.byName);
    benchmark::DoNotOptimize(builders);
  }
}
BENCHMARK(BM_GenericBuilders)->Unit(benchmark::kMicrosecond);

// Index and argument vector are ready before timing starts. The route words are followed by a flag
// and its value, as on a real command line.
void BM_RouteLookup(benchmark::State& state) {
  const commandRouteIndex& routes = commandDescriptorByRoute();
  const std::vector<std::string> args = {"adopt", "materialize", "plan", "--input", "-"};
  for (auto _ : state) benchmark::DoNotOptimize(commandDescriptorForRoute(routes, args));
}
BENCHMARK(BM_RouteLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane::app

BENCHMARK_MAIN();
