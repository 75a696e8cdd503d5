// Codec bounds derived from the model limits, so that every document the
// model limits allow also fits the codec.
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "internal/kernel/requirementsourcecodec/internal.h"

namespace corvane::requirementsourcecodec {

namespace {

// Starting value of the byte sum, before the products of the rows are added. With each limit at 1
// the coefficients add up to 3366, so the bound is 4096 + 3366 = 7462.
constexpr uint64_t canonicalByteBaseOverhead = 4096;
constexpr uint64_t lexicalTokenBaseOverhead = 1024;
constexpr uint64_t lexicalTokenItemCoefficient = 32;
constexpr int64_t defaultMaxNesting = 64;
constexpr int64_t minimumJSONNesting = 9;
// Sums run in uint64_t but are returned as int64_t, so totals above this cap are refused and the
// final casts cannot change the value.
constexpr uint64_t kMaxTotal = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

struct LimitCoefficient {
  const char* ID;
  int64_t Count;
  uint64_t Coefficient;
};

// Each row is a limit and the output bytes allowed per unit of it. The ID strings are labels that
// the sums below do not read.
std::vector<LimitCoefficient> canonicalByteCoefficients(const model::Limits& l) {
  return {{"total_text_bytes", l.MaxTotalTextBytes, 6},
          {"collection_items", l.MaxCollectionItems, 32},
          {"definitions", l.MaxDefinitions, 96},
          {"terms", l.MaxTerms, 160},
          {"derivations", l.MaxDerivations, 384},
          {"profiles", l.MaxProfiles, 448},
          {"groups", l.MaxGroups, 320},
          {"members", l.MaxMembers, 768},
          {"scenarios", l.MaxScenarios, 896},
          {"examples", l.MaxExamples, 256}};
}

// Same row form for tokens, with one flat coefficient. Total text bytes have no row here, so
// longer text does not raise the token bound.
std::vector<LimitCoefficient> lexicalTokenCoefficients(const model::Limits& l) {
  const uint64_t c = lexicalTokenItemCoefficient;
  return {{"collection_items", l.MaxCollectionItems, c},
          {"definitions", l.MaxDefinitions, c},
          {"derivations", l.MaxDerivations, c},
          {"examples", l.MaxExamples, c},
          {"groups", l.MaxGroups, c},
          {"members", l.MaxMembers, c},
          {"profiles", l.MaxProfiles, c},
          {"scenarios", l.MaxScenarios, c},
          {"terms", l.MaxTerms, c}};
}

bool checkedMultiply(uint64_t a, uint64_t b, uint64_t* out) {
  // Dividing first detects the overflow before it can wrap; the zero test keeps the division
  // defined.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
  *out = a * b;
  return true;
}

bool checkedAdd(uint64_t a, uint64_t b, uint64_t* out) {
  // On failure *out is left as it was. Both operands arrive by value, so the callers may pass the
  // running total as operand and as result.
  if (a > std::numeric_limits<uint64_t>::max() - b) return false;
  *out = a + b;
  return true;
}

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

}  // namespace

int64_t MaxCanonicalBytes(const model::Limits& l) {
  auto rows = canonicalByteCoefficients(l);
  // A separate pass before any sum, so a limit below 1 is reported as such even when an earlier
  // row would overflow.
  for (const auto& r : rows)
    if (r.Count < 1) errors::Fail("model limits must be positive");
  uint64_t total = canonicalByteBaseOverhead;
  for (const auto& r : rows) {
    uint64_t product = 0;
    if (!checkedMultiply(static_cast<uint64_t>(r.Count), r.Coefficient, &product) ||
        !checkedAdd(total, product, &total) || total > kMaxTotal)
      errors::Fail("canonical byte bound overflows");
  }
  return static_cast<int64_t>(total);
}

int64_t MaxLexicalTokens(const model::Limits& l) {
  uint64_t total = lexicalTokenBaseOverhead;
  for (const auto& r : lexicalTokenCoefficients(l)) {
    // Checked row by row here, so an overflow in an earlier row wins over a later limit below 1.
    // It must precede the cast, which would turn a negative count into a huge one.
    if (r.Count < 1) errors::Fail("model limits must be positive");
    uint64_t product = 0;
    if (!checkedMultiply(static_cast<uint64_t>(r.Count), r.Coefficient, &product) ||
        !checkedAdd(total, product, &total) || total > kMaxTotal)
      errors::Fail("token bound overflows");
  }
  return static_cast<int64_t>(total);
}

Limits DefaultLimits() {
  model::Limits l = model::DefaultLimits();
  Limits out;
  try {
    out.MaxRawBytes = MaxCanonicalBytes(l);
  } catch (const errors::Error& caught) {
    // The error is offered here before it becomes an abort: no caller input is involved, so bad
    // defaults are a programming error.
    errors::PassEnvironmentFailure(caught);
    stop("requirementsourcecodec: invalid default model limits");
  }
  try {
    out.MaxTokens = MaxLexicalTokens(l);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    stop("requirementsourcecodec: invalid default token bound");
  }
  out.MaxNesting = defaultMaxNesting;
  // Equal bounds meet the rule of ValidateLimits that raw bytes are at least output bytes.
  out.MaxOutputBytes = out.MaxRawBytes;
  return out;
}

void ValidateLimits(const Limits& c, const model::Limits& l) {
  try {
    model::ValidateLimits(l);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("invalid model limits");
  }
  // These two run outside the try, so their own overflow messages reach the caller unchanged.
  int64_t bytes = MaxCanonicalBytes(l);
  int64_t tokens = MaxLexicalTokens(l);
  // Forms the chain raw >= output >= bytes needed by the model.
  if (!(c.MaxRawBytes > 0 && c.MaxOutputBytes > 0 && c.MaxOutputBytes >= bytes && c.MaxRawBytes >= c.MaxOutputBytes))
    errors::Fail("codec byte limits do not cover the paired model");
  // Nesting must lie in 9 to 64, both ends included.
  if (!(c.MaxTokens >= tokens && c.MaxNesting >= minimumJSONNesting && c.MaxNesting <= defaultMaxNesting))
    errors::Fail("codec structural limits do not cover the paired model");
}

}  // namespace corvane::requirementsourcecodec
