// Canonical identifiers, texts and paths, and the list rules built on them.
// Values are checked, never repaired; lists are sorted and refused on repeats.
#include <re2/re2.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/requirementsourcemodel/internal.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::requirementsourcemodel {

namespace re2pat {

namespace {
const RE2& parameterPattern() {
  static const RE2 re("^[a-z][a-z0-9_]*$");
  return re;
}
const RE2& parameterReferencePattern() {
  static const RE2 re("\\$\\{([a-z][a-z0-9_]*)\\}");
  return re;
}
const RE2& placeholderPattern() {
  static const RE2 re("(?i)\\b(?:fixme|todo|tbd)\\b");
  return re;
}
}  // namespace

bool WholeParameterName(std::string_view name) { return RE2::FullMatch(name, parameterPattern()); }

namespace {

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i bytesEqual(__m256i v, char c) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

__attribute__((target("avx2"))) inline __m256i foldedAt(const char* p) {
  return _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi8(0x20));
}

// The sixteen-position test below, thirty-two positions at a time: returns
// true where mayHoldPlaceholder may, else advances `i` past the blocks it read.
__attribute__((target("avx2"))) bool mayHoldPlaceholderAVX2(const char* p, size_t n, size_t& i) {
  for (; i + 36 <= n; i += 32) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    if (_mm256_movemask_epi8(raw) != 0) return true;
    const __m256i v0 = _mm256_or_si256(raw, _mm256_set1_epi8(0x20));
    const __m256i v1 = foldedAt(p + i + 1);
    const __m256i t = bytesEqual(v0, 't');
    const __m256i pairs =
        _mm256_or_si256(_mm256_and_si256(t, _mm256_or_si256(bytesEqual(v1, 'b'), bytesEqual(v1, 'o'))),
                        _mm256_and_si256(bytesEqual(v0, 'f'), bytesEqual(v1, 'i')));
    if (_mm256_movemask_epi8(pairs) == 0) continue;
    const __m256i v2 = foldedAt(p + i + 2);
    const __m256i v3 = foldedAt(p + i + 3);
    const __m256i v4 = foldedAt(p + i + 4);
    const __m256i tbd = _mm256_and_si256(t, _mm256_and_si256(bytesEqual(v1, 'b'), bytesEqual(v2, 'd')));
    const __m256i todo = _mm256_and_si256(_mm256_and_si256(t, bytesEqual(v1, 'o')),
                                          _mm256_and_si256(bytesEqual(v2, 'd'), bytesEqual(v3, 'o')));
    const __m256i fixme = _mm256_and_si256(
        _mm256_and_si256(_mm256_and_si256(bytesEqual(v0, 'f'), bytesEqual(v1, 'i')), bytesEqual(v2, 'x')),
        _mm256_and_si256(bytesEqual(v3, 'm'), bytesEqual(v4, 'e')));
    if (_mm256_movemask_epi8(_mm256_or_si256(tbd, _mm256_or_si256(todo, fixme))) != 0) return true;
  }
  return false;
}

bool hasAVX2() {
  static const bool supported = [] {
    __builtin_cpu_init();  // the test may run before the feature table is set up
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}
#endif

// Whether text may match the placeholder pattern: ASCII text matches only
// where "fixme", "todo" or "tbd" appears in some letter case, so text without
// them needs no match. Text with a byte outside ASCII always may, since case
// folding maps a few other code points onto ASCII letters.
bool mayHoldPlaceholder(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
#if defined(__x86_64__)
  if (n >= 36 && hasAVX2() && mayHoldPlaceholderAVX2(p, n, i)) return true;
#endif
#if defined(__SSE2__)
  // Sixteen positions at a time; the five loads reach four bytes past them.
  const __m128i fold = _mm_set1_epi8(0x20);
  auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; i + 20 <= n; i += 16) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(raw) != 0) return true;
    const __m128i v0 = _mm_or_si128(raw, fold);
    const __m128i v1 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1)), fold);
    // Every word starts "tb", "to" or "fi": a block without those pairs holds
    // none of them, and needs no look at its further bytes.
    const __m128i t = is(v0, 't');
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(t, _mm_or_si128(is(v1, 'b'), is(v1, 'o'))), _mm_and_si128(is(v0, 'f'), is(v1, 'i')));
    if (_mm_movemask_epi8(pairs) == 0) continue;
    const __m128i v2 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2)), fold);
    const __m128i v3 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 3)), fold);
    const __m128i v4 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 4)), fold);
    const __m128i tbd = _mm_and_si128(t, _mm_and_si128(is(v1, 'b'), is(v2, 'd')));
    const __m128i todo = _mm_and_si128(_mm_and_si128(t, is(v1, 'o')), _mm_and_si128(is(v2, 'd'), is(v3, 'o')));
    const __m128i fixme = _mm_and_si128(_mm_and_si128(_mm_and_si128(is(v0, 'f'), is(v1, 'i')), is(v2, 'x')),
                                        _mm_and_si128(is(v3, 'm'), is(v4, 'e')));
    if (_mm_movemask_epi8(_mm_or_si128(tbd, _mm_or_si128(todo, fixme))) != 0) return true;
  }
#endif
  auto lower = [&](size_t k) { return static_cast<char>(static_cast<unsigned char>(p[k]) | 0x20); };
  auto wordAt = [&](size_t at, std::string_view word) {
    if (n - at < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      if (lower(at + k) != word[k]) return false;
    }
    return true;
  };
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return true;
    if (wordAt(i, "tbd") || wordAt(i, "todo") || wordAt(i, "fixme")) return true;
  }
  return false;
}

}  // namespace

bool HasPlaceholder(std::string_view text) {
  return mayHoldPlaceholder(text) && RE2::PartialMatch(text, placeholderPattern());
}

}  // namespace re2pat

bool HasPlaceholder(std::string_view text) { return re2pat::HasPlaceholder(text); }

namespace re2pat {

std::vector<Reference> ParameterReferences(std::string_view text) {
  std::vector<Reference> out;
  if (text.find("${") == std::string_view::npos) return out;
  const RE2& re = parameterReferencePattern();
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    out.push_back(Reference{start, groups[0].size(), std::string_view(groups[1].data(), groups[1].size())});
    pos = start + groups[0].size();  // matches are never empty
  }
  return out;
}

}  // namespace re2pat

void fail(std::string code, std::string path) { throw ValidationError(std::move(code), std::move(path)); }

std::string identified(std::string_view root, std::string_view id) {
  std::string out(root);
  out += "[\"";
  out += id;
  out += "\"]";
  return out;
}

std::string indexed(std::string_view list, size_t position) {
  std::string out(list);
  out += '[';
  out += std::to_string(position);
  out += ']';
  return out;
}

bool isStableRuleID(const std::string& value) { return admit::IsRuleID(value); }

// The checks below answer without building the failure path, which the list
// rules build only for the element that fails.

bool isCanonicalID(const std::string& value, std::string_view prefix) {
  return isStableRuleID(value) && value.size() > prefix.size() && value.compare(0, prefix.size(), prefix) == 0;
}

// Returns the failure code of a text that is not canonical, or null.
const char* textFault(const std::string& value, bool allowEmpty, bool rejectPlaceholders, bool knownFreeOfSecrets) {
  if (allowEmpty && value.empty()) return nullptr;
  if (!unicodepolicy::ValidScalarString(value)) return "invalid_text";
  // Canonical text is admitted non-empty text as it stands: nothing to trim,
  // nothing secret-like. Checked on the text itself, without copying it.
  const std::string_view trimmed = admit::TrimWhiteSpace(value);
  if (trimmed.empty() || trimmed.size() != value.size() ||
      (!knownFreeOfSecrets && admit::ContainsSecretLikeValue(trimmed))) {
    return "invalid_text";
  }
  if (rejectPlaceholders && re2pat::HasPlaceholder(value)) return "placeholder_text";
  return nullptr;
}

bool isCanonicalPath(const std::string& value) {
  if (!unicodepolicy::ValidScalarString(value)) return false;
  try {
    return admit::SafeRepoRelativePath(value, "path") == value;
  } catch (const errors::Error&) {
    return false;
  }
}

void canonicalID(const std::string& value, std::string_view prefix, const std::string& path) {
  if (!isCanonicalID(value, prefix)) fail("invalid_id", path);
}

void canonicalExternalID(const std::string& value, const std::string& path) {
  if (!isStableRuleID(value)) fail("invalid_id", path);
}

void canonicalScenarioID(const std::string& value, const std::string& path) {
  size_t sep = value.find("::");
  if (sep == std::string::npos) {
    if (!isStableRuleID(value)) fail("invalid_id", path);
    return;
  }
  if (value.find("::", sep + 2) != std::string::npos) fail("invalid_id", path);
  if (!isStableRuleID(value.substr(0, sep)) || !isStableRuleID(value.substr(sep + 2))) fail("invalid_id", path);
}

void canonicalText(const std::string& value, const std::string& path, bool allowEmpty, bool rejectPlaceholders) {
  if (const char* code = textFault(value, allowEmpty, rejectPlaceholders)) fail(code, path);
}

void canonicalPath(const std::string& value, const std::string& path) {
  if (!isCanonicalPath(value)) fail("invalid_path", path);
}

std::vector<std::string> sortUnique(std::vector<std::string> values, const std::string& path) {
  std::sort(values.begin(), values.end());
  if (std::adjacent_find(values.begin(), values.end()) != values.end()) fail("duplicate_value", path);
  return values;
}

std::vector<std::string> normalizeIDs(std::vector<std::string> values, std::string_view prefix, const std::string& path,
                                      bool allowEmpty) {
  if (values.empty() && !allowEmpty) fail("empty_collection", path);
  for (size_t i = 0; i < values.size(); ++i) {
    const bool canonical = prefix.empty() ? isStableRuleID(values[i]) : isCanonicalID(values[i], prefix);
    if (!canonical) fail("invalid_id", indexed(path, i));
  }
  return sortUnique(std::move(values), path);
}

std::vector<std::string> normalizeTexts(std::vector<std::string> values, const std::string& path, bool allowEmpty,
                                        bool rejectPlaceholders) {
  if (values.empty() && !allowEmpty) fail("empty_collection", path);
  for (size_t i = 0; i < values.size(); ++i) {
    if (const char* code = textFault(values[i], false, rejectPlaceholders)) fail(code, indexed(path, i));
  }
  return sortUnique(std::move(values), path);
}

std::vector<std::string> normalizeOrderedTexts(std::vector<std::string> values, const std::string& path,
                                               bool allowEmpty) {
  if (values.empty() && !allowEmpty) fail("empty_collection", path);
  for (size_t i = 0; i < values.size(); ++i) {
    if (const char* code = textFault(values[i], false, true)) fail(code, indexed(path, i));
  }
  return values;
}

std::vector<std::string> normalizePaths(std::vector<std::string> values, const std::string& path, bool allowEmpty) {
  if (values.empty() && !allowEmpty) fail("empty_collection", path);
  for (size_t i = 0; i < values.size(); ++i) {
    if (!isCanonicalPath(values[i])) fail("invalid_path", indexed(path, i));
  }
  return sortUnique(std::move(values), path);
}

}  // namespace corvane::requirementsourcemodel
