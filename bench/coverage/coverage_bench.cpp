// Benchmarks of the requirement coverage view: one view input document of a
// generated coverage universe (3,200 requirements of ten owners, six proof
// bindings and six test evidence entries per requirement, so 19,200 of each)
// and the same universe doubled, derived as the JSON record and as the HTML
// page. The requirement source model's expanded-item budget admits fewer than
// 8,000 requirements in one source, which bounds the doubled universe; the
// bindings and evidence entries carry the bulk of the work.
//
//   coverage_bench                          runs the benchmarks in one process
//   coverage_bench --time FORMAT N          decodes the view input of scale N,
//                                           derives it once as FORMAT (json or
//                                           html) and prints the CPU time of the
//                                           derivation in milliseconds
//   coverage_bench --write-document FILE N  writes the view input of scale N
//   coverage_bench --write-compact FILE N [BINDINGS [MIN MAX]]
//                                           writes a view input with a compact
//                                           proof contract: N requirements with
//                                           BINDINGS bindings each (4), in
//                                           modules of MIN to MAX requirements
//                                           (7 to 61), 5 profiles
//   coverage_bench --write-bindings FILE N K
//                                           writes a requirement proof binding
//                                           document of N requirements with K
//                                           bindings each
//
// The command derives one view per process, so `--time` in a fresh process
// per run is the measure that matters: repeated derivations in one process
// inherit each other's heap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/admission/admission.h"

namespace cov = corvane::requirementcoverageview;

namespace {

constexpr int requirementsPerScale = 3200;
constexpr int routesPerRequirement = 6;
constexpr int owners = 10;
constexpr int commands = 50;
constexpr int groupSize = 100;

std::string num(int value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

std::string owner(int i) { return "team.t" + std::to_string(i); }
std::string command(int i) { return "cmd.c" + num(i, 3); }
std::string requirement(int i) { return "REQ-B-" + num(i, 6); }
std::string testFile(int i) { return "tests/t" + num(i % 200, 3) + ".cpp"; }

// A requirement profile record owned by `ownerID`, naming one proof binding document.
std::string profile(const std::string& id, std::string_view bindingRef, const std::string& ownerID) {
  return R"({"profileId":")" + id + R"(","fields":{"nonClaims":[],"externalNonClaimRefs":[],"proofBindingRefs":[")" +
         std::string(bindingRef) + R"("],"ownerId":")" + ownerID +
         R"(","claimLevel":"blocking","riskClass":"low","nonClaimRefs":[],"lifecycle":{"state":"active"},)"
         R"("deferral":null,"updatePolicy":{"reviewOwnerId":")" +
         ownerID + R"(","requiresImpactDeclaration":true,"requiresProofBindingReview":true}}})";
}

template <typename F>
std::string list(int n, F item) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + item(i);
  return out + "]";
}

std::string source(int n) {
  std::string out = R"({"schemaVersion":2,"kind":"tessal.requirement-source","sourceId":"bench.coverage",)"
                    R"("specPackagePath":"specs/bench","sourceNonClaims":["Generated for timing only."],"profiles":)";
  out += list(owners, [](int o) { return profile("RPROF-T" + std::to_string(o), "bench.bindings", owner(o)); });
  // Groups of 100 requirements; group g belongs to owner g % owners.
  out += R"(,"groups":)";
  out += list(n / groupSize, [](int g) {
    return R"({"groupId":"RGRP-G)" + num(g, 5) + R"(","profileId":"RPROF-T)" + std::to_string(g % owners) +
           R"(","statementStem":"Part )" + std::to_string(g) + R"(","sharedPremises":[],"members":)" +
           list(groupSize,
                [g](int m) {
                  const int r = g * groupSize + m;
                  return R"({"requirementId":")" + requirement(r) + R"(","statementCompletion":"keeps rule )" +
                         std::to_string(r) + R"(.","fields":{}})";
                }) +
           "}";
  });
  return out + R"(,"scenarios":[]})";
}

std::string bindings(int n, int routesPerRequirement = routesPerRequirement) {
  std::string out = R"({"schemaVersion":1,"bindingId":"bench.bindings","requirements":)";
  out += list(n, [](int r) {
    return R"({"requirementId":")" + requirement(r) + R"(","ownerId":")" + owner((r / groupSize) % owners) +
           R"(","specPath":"specs/bench/requirements.v2.json","claimLevel":"blocking","proofState":"witness_backed","nonClaims":[]})";
  });
  out += R"(,"bindings":)";
  out += list(n * routesPerRequirement, [=](int b) {
    const int r = b / routesPerRequirement, k = b % routesPerRequirement;
    return R"({"requirementId":")" + requirement(r) + R"(","scenarioId":"scn_)" + num(r, 6) + "_" + std::to_string(k) +
           R"(","witnessId":"w_)" + num(r, 6) + "_" + std::to_string(k) +
           R"(","witnessKind":"contract","witnessPath":")" + testFile(r) + R"(","commandIds":[")" +
           command(r % commands) + R"("],"environmentClasses":["ci"]})";
  });
  out += R"(,"witnessCommands":)";
  out += list(commands, [](int c) {
    return R"({"commandId":")" + command(c) + R"(","command":"make test","environmentClasses":["ci"]})";
  });
  return out + R"(,"nonClaims":[]})";
}

std::string inventory(int n) {
  std::string out = R"({"schemaVersion":1,"authority":"caller_owned_inventory","inventoryId":"bench.inventory",)"
                    R"("nonClaims":["Inventory is caller-declared."],"entries":)";
  out += list(n * routesPerRequirement, [](int t) {
    const int r = t / routesPerRequirement, k = t % routesPerRequirement;
    const std::string id = num(r, 6) + "_" + std::to_string(k);
    return R"({"testId":"test.r)" + id + R"(","selector":")" + testFile(r) + "::case_" + id + R"(","sourcePath":")" +
           testFile(r) + R"(","ownerId":")" + owner((r / groupSize) % owners) +
           R"(","evidenceClass":"declared_semantic_falsifier_route","requirementRefs":[")" + requirement(r) +
           R"("],"ownerInvariantRefs":[],"commandRefs":[")" + command(r % commands) + R"("],"witnessRefs":["w_)" + id +
           R"("],"falsifier":{"falsifierId":"fals.)" + id + R"(","negativeCaseId":"neg.)" + id +
           R"(","wrongImplementationClassId":"wrong.)" + id + R"(","dominanceGroup":"group.)" + id +
           R"(","supersedes":[]},"oracle":{"oracleId":"oracle.)" + id +
           R"(","oracleKind":"exact_output","assertionSummary":"The rule holds.","expectedPublicOutcome":"One result shown."},"nonClaims":[]})";
  });
  return out + "}";
}

std::string universe() {
  auto surfaces = [](std::string_view kind, std::string_view prefix) {
    return list(owners, [=](int o) {
      return R"({"surfaceId":")" + std::string(kind) + ".t" + std::to_string(o) + R"(","ownerId":")" + owner(o) +
             R"(","path":")" + std::string(prefix) + std::to_string(o) + R"("})";
    });
  };
  return R"({"schemaVersion":1,"authority":"caller_owned_inventory","universeId":"bench.universe",)"
         R"("completenessDeclaration":"selected_owner_surfaces","ownerIds":)" +
         list(owners, [](int o) { return "\"" + owner(o) + "\""; }) + R"(,"codeSurfaces":)" +
         surfaces("code", "src/t") + R"(,"specSurfaces":)" + surfaces("spec", "specs/t") + R"(,"testSurfaces":)" +
         surfaces("test", "tests/t") + R"(,"commandRefs":)" +
         list(commands, [](int c) { return "\"" + command(c) + "\""; }) + R"(,"nonClaims":["Generated universe."]})";
}

std::string document(int scale) {
  const int n = requirementsPerScale * scale;
  return R"({"schemaVersion":3,"viewInputId":"bench.view","requirementSource":)" + source(n) +
         R"(,"coverageUniverse":)" + universe() +
         R"(,"ownerInvariantRegistry":{"schemaVersion":1,"registryId":"bench.registry","nonClaims":["Generated registry."],"invariants":[]})" +
         R"(,"testEvidenceInventory":)" + inventory(n) + R"(,"requirementProofBinding":)" + bindings(n) + "}";
}

// ---------------------------------------------------------------------------
// The compact shape: a view input whose proof routes are a compact proof
// contract. `n` requirements in modules (one requirement group, one surface
// and one source scenario each) of `minModule` to `maxModule` requirements,
// `profiles` profiles of one owner each, `perRequirement` bindings per
// requirement (each with its positive and falsification witness) and one test
// evidence entry per binding.
struct compactShape {
  int n = 0;
  int perRequirement = 4;
  int minModule = 7;
  int maxModule = 61;
  int profiles = 5;
};

std::string compactOwner(int p) { return "team.p" + std::to_string(p); }
std::string compactRequirement(int m, int r) { return "REQ-M" + num(m, 4) + "-" + num(r, 5); }
std::string compactSurface(int m) { return "mod.m" + num(m, 4); }
std::string compactTestPath(int m) { return "tests/m" + num(m, 4) + "_test.cpp"; }
std::string compactCommand(int m) { return "make test-m" + num(m % commands, 3); }

// Module sizes from minModule to maxModule, spread by a fixed stride, with the
// last module taking what is left (at least one requirement).
std::vector<int> compactModules(const compactShape& s) {
  std::vector<int> sizes;
  const int span = s.maxModule - s.minModule + 1;
  for (int left = s.n, m = 0; left > 0; ++m) {
    const int size = std::min(left, s.minModule + (m * 37) % span);
    sizes.push_back(size);
    left -= size;
  }
  return sizes;
}

std::string compactDocument(const compactShape& s) {
  const std::vector<int> modules = compactModules(s);
  std::string source =
      R"({"schemaVersion":2,"kind":"tessal.requirement-source","sourceId":"bench.compact",)"
      R"("specPackagePath":"specs/bench","sourceNonClaims":["Generated for timing only."],"profiles":)";
  source +=
      list(s.profiles, [](int p) { return profile("RPROF-P" + std::to_string(p), "bench.contract", compactOwner(p)); });
  source += R"(,"groups":)";
  source += list(static_cast<int>(modules.size()), [&](int m) {
    return R"({"groupId":"RGRP-M)" + num(m, 4) + R"(","profileId":"RPROF-P)" + std::to_string(m % s.profiles) +
           R"(","statementStem":"Module )" + std::to_string(m) + R"(","sharedPremises":[],"members":)" +
           list(modules[m],
                [m](int r) {
                  return R"({"requirementId":")" + compactRequirement(m, r) +
                         R"(","statementCompletion":"keeps rule )" + std::to_string(r) + R"(.","fields":{}})";
                }) +
           "}";
  });
  source += R"(,"scenarios":)";
  source += list(static_cast<int>(modules.size()), [&](int m) {
    return R"({"scenarioId":"SCN-M)" + num(m, 4) + R"(","requirementIds":)" +
           list(modules[m], [m](int r) { return "\"" + compactRequirement(m, r) + "\""; }) +
           R"(,"parameters":["count"],"preconditions":["module )" + std::to_string(m) +
           R"( is empty"],"actionSequence":["add ${count} items"],"expectedObservations":["the module holds ${count} items"],)"
           R"("forbiddenObservations":[],"examples":[{"exampleId":"EX-ONE","values":{"count":"1"}},{"exampleId":"EX-TWO","values":{"count":"2"}}],"vocabularyRefs":[],"nonClaimRefs":[]})";
  });
  source += "}";

  auto surfaces = [&](std::string_view kind, auto path) {
    return list(static_cast<int>(modules.size()), [&](int m) {
      return R"({"surfaceId":")" + std::string(kind) + ".m" + num(m, 4) + R"(","ownerId":")" +
             compactOwner(m % s.profiles) + R"(","path":")" + path(m) + R"("})";
    });
  };
  const std::string universe =
      R"({"schemaVersion":1,"authority":"caller_owned_inventory","universeId":"bench.universe",)"
      R"("completenessDeclaration":"selected_owner_surfaces","ownerIds":)" +
      list(s.profiles, [](int p) { return "\"" + compactOwner(p) + "\""; }) + R"(,"codeSurfaces":)" +
      surfaces("code", [](int m) { return "src/m" + num(m, 4); }) + R"(,"specSurfaces":)" +
      surfaces("spec", [](int m) { return "specs/bench/m" + num(m, 4); }) + R"(,"testSurfaces":)" +
      surfaces("test", compactTestPath) + R"(,"commandRefs":)" +
      list(std::min(commands, static_cast<int>(modules.size())), [](int c) { return "\"" + command(c) + "\""; }) +
      R"(,"nonClaims":["Generated universe."]})";

  // One binding and one test entry per (module, requirement, k).
  std::string bindingRows = "[", entries = "[";
  int index = 0;
  for (int m = 0; m < static_cast<int>(modules.size()); ++m) {
    for (int r = 0; r < modules[m]; ++r) {
      for (int k = 0; k < s.perRequirement; ++k) {
        const std::string id = num(r, 5) + "_" + std::to_string(k);
        const std::string selector = compactTestPath(m) + "::case_" + id;
        const std::string witness = R"(,["ci"],[")" + compactCommand(m) + "\"],";
        if (index > 0) bindingRows += ",", entries += ",";
        bindingRows += R"([")" + compactRequirement(m, r) + R"(",")" + compactSurface(m) + R"(",")" +
                       compactSurface(m) + "::case_" + id + R"(","primary","keeps_rule_)" + id +
                       R"(","blocking",["ci"],[")" + selector + "\"" + witness + std::to_string(2 * index) + R"(],[")" +
                       selector + "_negative\"" + witness + std::to_string(2 * index + 1) +
                       R"(],["make verify"],"claim.m)" + num(m, 4) + "." + id + R"("])";
        entries +=
            R"({"testId":"test.m)" + num(m, 4) + "." + id + R"(","selector":")" + selector + R"(","sourcePath":")" +
            compactTestPath(m) + R"(","ownerId":")" + compactOwner(m % s.profiles) +
            R"(","evidenceClass":"declared_semantic_falsifier_route","requirementRefs":[")" + compactRequirement(m, r) +
            R"("],"ownerInvariantRefs":[],"commandRefs":[")" + command(m % commands) +
            R"("],"witnessRefs":[],"falsifier":{"falsifierId":"fals.m)" + num(m, 4) + "." + id +
            R"(","negativeCaseId":"neg.)" + id + R"(","wrongImplementationClassId":"wrong.)" + id +
            R"(","dominanceGroup":"group.m)" + num(m, 4) + "." + id +
            R"(","supersedes":[]},"oracle":{"oracleId":"oracle.)" + id +
            R"(","oracleKind":"exact_output","assertionSummary":"The rule holds.","expectedPublicOutcome":"One result shown."},"nonClaims":[]})";
        ++index;
      }
    }
  }
  bindingRows += "]", entries += "]";
  const std::string contract =
      R"({"schema_version":2,"authority_state":"caller_owned_declaration","contract_kind":"requirement_proof_route_declaration",)"
      R"("normalization_profile":"tessal.compact.declaration.v2","contract_id":"bench.contract",)"
      R"("surface_columns":["surface_id","required_environment_classes","preconditioned_environment_classes"],)"
      R"("binding_columns":["requirement_id","surface_id","scenario_id","invariant_role","owned_invariant","blocking_status",)"
      R"("required_environment_classes","positive_witness","falsification_witness","verify_commands","declared_mutation_resistance_claim_id"],)"
      R"("witness_columns":["selector","environment_classes","verify_commands","resolution_order_index"],)"
      R"("non_claims":["Generated contract."],"surfaces":)" +
      list(static_cast<int>(modules.size()), [](int m) { return "[\"" + compactSurface(m) + R"(",["ci"],[]])"; }) +
      R"(,"bindings":)" + bindingRows + "}";
  return R"({"schemaVersion":3,"viewInputId":"bench.view","requirementSource":)" + source + R"(,"coverageUniverse":)" +
         universe +
         R"(,"ownerInvariantRegistry":{"schemaVersion":1,"registryId":"bench.registry","nonClaims":["Generated registry."],"invariants":[]})" +
         R"(,"testEvidenceInventory":{"schemaVersion":1,"authority":"caller_owned_inventory","inventoryId":"bench.inventory",)"
         R"("nonClaims":["Inventory is caller-declared."],"entries":)" +
         entries + R"(},"compactProofContract":)" + contract +
         R"(,"localEnvironmentPolicy":{"authority":"caller_provided","localEnvironmentClasses":["ci"]}})";
}

const corvane::json::Value& input(int scale) {
  static std::map<int, corvane::json::Value> cache;  // filled before timing, read by one thread
  auto it = cache.find(scale);
  if (it == cache.end()) {
    const std::string text = document(scale);
    it = cache.emplace(scale, corvane::admission::DecodeJSONBytes(text, static_cast<int64_t>(text.size()))).first;
  }
  return it->second;
}

void BM_CoverageJSON(benchmark::State& state) {
  const corvane::json::Value& in = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cov::BuildResult r = cov::BuildJSON(in, {});
    benchmark::DoNotOptimize(r);
  }
  state.counters["requirements"] = static_cast<double>(requirementsPerScale * state.range(0));
}

void BM_CoverageHTML(benchmark::State& state) {
  const corvane::json::Value& in = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cov::BuildResult r = cov::BuildHTML(in);
    benchmark::DoNotOptimize(r);
  }
  state.counters["requirements"] = static_cast<double>(requirementsPerScale * state.range(0));
}

BENCHMARK(BM_CoverageJSON)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CoverageHTML)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2);

double cpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--time") {
    const std::string format = argv[2];
    const corvane::json::Value& in = input(std::stoi(argv[3]));
    const double start = cpuMilliseconds();
    cov::BuildResult r = format == "html" ? cov::BuildHTML(in) : cov::BuildJSON(in, {});
    const double elapsed = cpuMilliseconds() - start;
    benchmark::DoNotOptimize(r);
    std::printf("%.1f\n", elapsed);
    std::fflush(stdout);
    std::_Exit(0);  // as the command does, leave the heap to the system
  }
  if (argc >= 4 && std::string(argv[1]) == "--write-compact") {
    compactShape shape;
    shape.n = std::stoi(argv[3]);
    if (argc > 4) shape.perRequirement = std::stoi(argv[4]);
    if (argc > 5) shape.minModule = std::stoi(argv[5]);
    if (argc > 6) shape.maxModule = std::stoi(argv[6]);
    std::ofstream(argv[2], std::ios::binary) << compactDocument(shape);
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "--write-bindings") {
    std::ofstream(argv[2], std::ios::binary) << bindings(std::stoi(argv[3]), std::stoi(argv[4]));
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--write-document") {
    std::ofstream(argv[2], std::ios::binary) << document(std::stoi(argv[3]));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
