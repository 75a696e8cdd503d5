// Benchmarks of requirement source admission: a realistic source at two sizes
// (time must grow linearly), and generated sources just below and just above
// the expanded-projection budget (the refusal must come before any expansion).
// Peak heap use during admission, above the caller's decoded tree, is reported
// per input byte (peak_per_input_byte), beside the size of that tree
// (tree_per_input_byte). bench/requirementsource/run adds the peak resident
// memory of the whole command, one process per document.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/kernel/admission/admission.h"

namespace {

std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void noteAlloc(void* p) {
  if (!p) return;
  int64_t now =
      liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) + static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) std::abort();  // a benchmark that cannot allocate has nothing to measure
  noteAlloc(p);
  return p;
}
// operator new above allocates with malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p) liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

using namespace corvane;

// These machines are noisy: with --benchmark_repetitions the minimum is the
// figure to compare across sizes.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

std::string pad(const char* stem, int i, size_t width) {
  std::string s = std::string(stem) + " " + std::to_string(i);
  while (s.size() < width) s += " and keeps the documented behaviour for every caller";
  s.resize(width);
  // A cut between words would leave a trailing blank, which is not canonical text.
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string quote(const std::string& s) { return "\"" + s + "\""; }

std::string num(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05d", i);
  return buf;
}

// A realistic source: `requirements` requirements in groups of 20 sharing one of
// four profiles, and `scenarios` scenarios, a third of them with parameters and
// three examples, plus vocabulary, definitions and derivations.
std::string realisticSource(int requirements, int scenarios) {
  std::string out = R"({"schemaVersion":2,"kind":"tessal.requirement-source","sourceId":"bench.realistic",)"
                    R"("specPackagePath":"specs/bench","sourceNonClaims":["Throughput under load is not covered."],)"
                    R"("sourceNonClaimRefs":["NCL-SRC"],"nonClaimDefinitions":[)";
  out += R"({"nonClaimId":"NCL-SRC","statement":"Hardware faults are not covered."})";
  out += R"(,{"nonClaimId":"NCL-REQ","statement":"Operator error is not covered."})";
  out += R"(,{"nonClaimId":"NCL-SCN","statement":"Clock skew is not covered."}],"vocabulary":[)";
  for (int t = 0; t < 20; ++t) {
    if (t) out += ",";
    out += R"({"termId":"TERM-)" + num(t) + R"(","kind":"state","label":"state )" + std::to_string(t) +
           R"(","definition":")" + pad("A state of the system", t, 80) + R"("})";
  }
  out += R"(],"derivations":[)";
  int derivations = requirements / 50;
  for (int d = 0; d < derivations; ++d) {
    if (d) out += ",";
    out += R"({"derivationId":"DRV-)" + num(d) +
           R"(","sourceKind":"design","sourceRef":{"objectFormat":"sha1",)"
           R"("commitOid":"0123456789abcdef0123456789abcdef01234567","path":"docs/design.md",)"
           R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},)"
           R"("selector":{"start":")" +
           std::to_string(d * 100) + R"(","end":")" + std::to_string(d * 100 + 99) + R"("},"requirementIds":["REQ-)" +
           num(d * 50) + R"("],"nonClaimRefs":[]})";
  }
  out += R"(],"profiles":[)";
  for (int p = 0; p < 4; ++p) {
    if (p) out += ",";
    out += R"({"profileId":"RPROF-)" + std::to_string(p) + R"(","fields":{"ownerId":"team.)" + std::to_string(p) +
           R"(","riskClass":"medium","externalNonClaimRefs":["ext.policy"],"lifecycle":{"state":"active"},)"
           R"("updatePolicy":{"reviewOwnerId":"team.review","requiresImpactDeclaration":true,)"
           R"("requiresProofBindingReview":true}}})";
  }
  out += R"(],"groups":[)";
  for (int g = 0; g * 20 < requirements; ++g) {
    if (g) out += ",";
    out += R"({"groupId":"RGRP-)" + num(g) + R"(","profileId":"RPROF-)" + std::to_string(g % 4) +
           R"(","statementStem":"The service","sharedPremises":[")" + pad("A signed-in user exists", g, 60) +
           R"("],"members":[)";
    for (int m = 0; m < 20 && g * 20 + m < requirements; ++m) {
      int r = g * 20 + m;
      if (m) out += ",";
      bool blocking = r % 3 == 0;
      out += R"({"requirementId":"REQ-)" + num(r) + R"(","statementCompletion":")" +
             pad("accepts request kind", r, 220) + R"(.","fields":{"claimLevel":")" +
             (blocking ? "blocking" : "advisory") + R"(","nonClaims":[")" + pad("Latency of case", r, 70) +
             R"("],"nonClaimRefs":[)" + (r % 5 == 0 ? "\"NCL-REQ\"" : "") + R"(],"proofBindingRefs":["tests/)" +
             "req_" + num(r) + R"(_test.cpp"],"deferral":null}})";
    }
    out += "]}";
  }
  out += R"(],"scenarios":[)";
  for (int s = 0; s < scenarios; ++s) {
    if (s) out += ",";
    bool parameterised = s % 3 == 0;
    std::string req = "REQ-" + num(s % requirements);
    out += R"({"scenarioId":"scn.)" + num(s) + R"(","requirementIds":[")" + req + R"("],"parameters":)";
    out += parameterised ? R"(["count"])" : "[]";
    out += R"(,"preconditions":[)";
    for (int k = 0; k < 4; ++k) out += (k ? "," : "") + quote(pad("the store holds record", s * 10 + k, 90));
    out += R"(],"actionSequence":[)";
    for (int k = 0; k < 4; ++k)
      out += (k ? "," : "") +
             quote(pad(parameterised && k == 0 ? "the caller sends ${count} requests for" : "the caller sends request",
                       s * 10 + k, 90));
    out += R"(],"expectedObservations":[)";
    for (int k = 0; k < 3; ++k)
      out += (k ? "," : "") +
             quote(pad(parameterised && k == 0 ? "the log shows ${count} entries for" : "the response confirms",
                       s * 10 + k, 100));
    out += R"(],"forbiddenObservations":[)" + quote(pad("an error is reported for", s, 90)) + R"(],"examples":[)";
    if (parameterised)
      for (int e = 0; e < 3; ++e)
        out += std::string(e ? "," : "") + R"({"exampleId":"EX-)" + std::to_string(e) + R"(","values":{"count":")" +
               std::to_string(e + 1) + R"("}})";
    out += R"(],"vocabularyRefs":[")" + std::string("TERM-") + num(s % 20) + R"("],"nonClaimRefs":[)" +
           (s % 7 == 0 ? "\"NCL-SCN\"" : "") + "]}";
  }
  out += "]}";
  return out;
}

// Two groups of `perGroup` members that state no metadata and no scenarios.
// Without a profile this is the expanded-projection budget's worked example;
// with a profile that states all ten fields the document is admissible.
std::string expandedBudgetSource(int perGroup, bool profile) {
  std::string out = R"({"schemaVersion":2,"kind":"tessal.requirement-source","sourceId":"bench.expanded",)"
                    R"("specPackagePath":"specs/bench","sourceNonClaims":["Nothing else."],)";
  if (profile)
    out += R"("profiles":[{"profileId":"RPROF-ALL","fields":{"nonClaims":[],"externalNonClaimRefs":[],)"
           R"("proofBindingRefs":[],"ownerId":"team.a","claimLevel":"advisory","riskClass":"low","nonClaimRefs":[],)"
           R"("lifecycle":{"state":"active"},"deferral":null,"updatePolicy":{"reviewOwnerId":"team.a"}}}],)";
  out += R"("groups":[)";
  for (int g = 0; g < 2; ++g) {
    if (g) out += ",";
    out += R"({"groupId":"RGRP-)" + std::to_string(g) + R"(","profileId":")" + (profile ? "RPROF-ALL" : "") +
           R"(","statementStem":"","sharedPremises":[],"members":[)";
    for (int m = 0; m < perGroup; ++m) {
      if (m) out += ",";
      out += R"({"requirementId":"REQ-)" + std::to_string(g) + "-" + num(m) +
             R"(","statementCompletion":"The thing works.","fields":{}})";
    }
    out += "]}";
  }
  return out + "]}";
}

struct Outcome {
  std::string code;  // empty when admitted
  int64_t peak = 0;  // peak heap above the live bytes at the start
};

Outcome admit(const json::Value& doc) {
  Outcome o;
  int64_t base = liveBytes.load();
  peakBytes.store(base);
  try {
    auto r = requirementsourceadmission::Evaluate(doc);
    benchmark::DoNotOptimize(r);
  } catch (const errors::Error& e) {
    o.code = e.message();
  }
  o.peak = peakBytes.load() - base;
  return o;
}

// `want` is the expected error message, or empty when the document must be admitted.
void runAdmission(benchmark::State& state, const std::string& text, const std::string& want) {
  int64_t before = liveBytes.load();
  json::Value doc = admission::DecodeJSONBytes(text, 32 << 20);
  int64_t treeBytes = liveBytes.load() - before;
  Outcome first = admit(doc);
  if (first.code != want) {
    state.SkipWithError(("unexpected outcome: " + first.code).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(admit(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_per_input_byte"] = static_cast<double>(first.peak) / static_cast<double>(text.size());
  state.counters["tree_per_input_byte"] = static_cast<double>(treeBytes) / static_cast<double>(text.size());
}

void BM_AdmitRealistic(benchmark::State& state) {
  int scale = static_cast<int>(state.range(0));
  static std::string texts[3];
  if (texts[scale].empty()) texts[scale] = realisticSource(2000 * scale, 1500 * scale);
  runAdmission(state, texts[scale], "");
}
BENCHMARK(BM_AdmitRealistic)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

// Returns the largest admissible profile document, in steps of 10 members per
// group, that stays within the expanded-projection budget.
std::string largestBelowBudget() {
  for (int n = 3500;; n -= 10) {
    std::string text = expandedBudgetSource(n, true);
    if (admit(admission::DecodeJSONBytes(text, 32 << 20)).code.empty()) return text;
  }
}

void BM_AdmitBelowExpandedBudget(benchmark::State& state) {
  static const std::string text = largestBelowBudget();
  size_t members = 0;
  for (size_t at = text.find("\"requirementId\""); at != std::string::npos; at = text.find("\"requirementId\"", at + 1))
    ++members;
  state.counters["members"] = static_cast<double>(members);
  runAdmission(state, text, "");
}
BENCHMARK(BM_AdmitBelowExpandedBudget)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

void BM_AdmitAboveExpandedBudget(benchmark::State& state) {
  static const std::string text = expandedBudgetSource(3500, false);
  runAdmission(state, text, "expanded_item_budget_exceeded: /draft");
}
BENCHMARK(BM_AdmitAboveExpandedBudget)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

void BM_DecodeRealistic(benchmark::State& state) {
  static const std::string text = realisticSource(2000, 1500);
  for (auto _ : state) benchmark::DoNotOptimize(admission::DecodeJSONBytes(text, 32 << 20));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeRealistic)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

// Writes the benchmark's documents into `dir` for whole-process measurements.
int writeDocuments(const std::string& dir) {
  const std::pair<const char*, std::string> documents[] = {
      {"realistic-1.json", realisticSource(2000, 1500)},
      {"realistic-2.json", realisticSource(4000, 3000)},
      {"below-budget.json", largestBelowBudget()},
      {"above-budget.json", expandedBudgetSource(3500, false)},
  };
  for (const auto& [name, text] : documents) {
    std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "write %s failed\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

// `--write-documents DIR` writes the documents and exits; anything else runs
// the benchmarks.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-documents") return writeDocuments(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
