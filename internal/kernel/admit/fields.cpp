// Scalar, identifier and closed-key admitters.

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/admit/builtin_pattern.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::admit {
namespace {

constexpr std::string_view shellControlTokenPattern = "&&|\\|\\||;|&|\\||<|>|`|\\$\\(|\\r|\\n";

const RE2& shellControlTokenRegexp() {
  static const RE2 re(shellControlTokenPattern, RE2::Quiet);
  return internal::Checked(re);
}

// A character U+0000..U+001F or U+007F; such bytes never occur inside a
// multi-byte UTF-8 sequence, so a byte test is exact.
bool hasControlRune(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

bool canonicalIntegerLexeme(std::string_view text) {
  if (text == "0") return true;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  if (i >= text.size() || text[i] < '1' || text[i] > '9') return false;
  for (++i; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::optional<int64_t> canonicalInteger(const json::Value& raw) {
  if (!raw.IsNumber()) return std::nullopt;
  const std::string_view text = raw.AsNumber();
  if (!canonicalIntegerLexeme(text)) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
bool ruleIDWordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || asciiDigit(c) || c == '_'; }

// The rule id pattern ^[A-Za-z][A-Za-z0-9_]*(?:[._:-][A-Za-z0-9_]+)*$, matched by hand: a letter, word characters, and
// groups of one separator (. _ : -) followed by word characters.
bool matchesRuleIDPattern(std::string_view text) {
  if (text.empty() || !((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) return false;
  bool afterSeparator = false;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (ruleIDWordChar(c)) {
      afterSeparator = false;
    } else if (c == '.' || c == ':' || c == '-') {
      if (afterSeparator) return false;
      afterSeparator = true;
    } else {
      return false;
    }
  }
  return !afterSeparator;
}

// Whether the timestamp-like pattern
// \d{4}-\d{2}-\d{2}(?:T\d{2}:?\d{2}:?\d{2}(?:\.\d+)?Z?)?|\d{8}(?:T?\d{6}Z?)? occurs in the text: it does
// exactly when four digits, '-', two digits, '-', two digits, or eight digits in
// a row occur (the pattern's optional tails never decide a partial match).
bool containsTimestampLike(std::string_view text) {
  const auto digitsAt = [&](size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t k = at; k < at + count; ++k) {
      if (!asciiDigit(text[k])) return false;
    }
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (!asciiDigit(text[i])) continue;
    if (digitsAt(i, 8)) return true;
    if (digitsAt(i, 4) && i + 10 <= text.size() && text[i + 4] == '-' && digitsAt(i + 5, 2) && text[i + 7] == '-' &&
        digitsAt(i + 8, 2)) {
      return true;
    }
  }
  return false;
}

bool isLowercaseHex64(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

namespace {

bool isASCIIWhiteSpace(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  // Leading white space, scalar by scalar from the start.
  size_t begin = 0;
  while (begin < text.size()) {
    const auto b = static_cast<unsigned char>(text[begin]);
    if (b < 0x80) {
      if (!isASCIIWhiteSpace(b)) break;
      ++begin;
      continue;
    }
    const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, begin);
    if (!sc.valid || !u_isUWhiteSpace(sc.value)) break;
    begin += sc.size;
  }
  if (begin == text.size()) return {};
  // Trailing ASCII white space is dropped from the end; text that then ends in
  // an ASCII byte other than white space needs no further look. Otherwise the
  // end is found by decoding forward from `begin`, a scalar boundary, so that
  // the scalars are read exactly as from the start.
  size_t end = text.size();
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 0x80 &&
         isASCIIWhiteSpace(static_cast<unsigned char>(text[end - 1]))) {
    --end;
  }
  if (static_cast<unsigned char>(text[end - 1]) < 0x80) return text.substr(begin, end - begin);
  end = begin;
  for (size_t i = begin; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!isASCIIWhiteSpace(b)) end = i + 1;
      ++i;
      continue;
    }
    const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(text, i);
    if (!sc.valid || !u_isUWhiteSpace(sc.value)) end = i + sc.size;
    i += sc.size;
  }
  return text.substr(begin, end - begin);
}

bool TextSet::Contains(std::string_view text) const {
  return std::find(items_.begin(), items_.end(), text) != items_.end();
}

namespace {
const json::Value& sharedNull() {
  static const json::Value null;
  return null;
}
}  // namespace

const json::Value& Member(const json::Object& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? sharedNull() : it->second;
}

const json::Value& Member(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v ? *v : sharedNull();
}

namespace {

// NonEmptyText's checks, with `secretLike` as the secret-like test.
std::string trimmedNonEmptyText(const json::Value& raw, std::string_view context,
                                bool (*secretLike)(std::string_view)) {
  if (!raw.IsString()) errors::Fail("%s must be non-empty text", {context});
  const std::string_view trimmed = TrimWhiteSpace(raw.AsString());
  if (trimmed.empty()) errors::Fail("%s must be non-empty text", {context});
  if (secretLike(trimmed)) errors::Fail("%s must not contain secret-like values", {context});
  return std::string(trimmed);
}

}  // namespace

std::string NonEmptyText(const json::Value& raw, std::string_view context) {
  return trimmedNonEmptyText(raw, context, ContainsSecretLikeValue);
}

std::string NonEmptyPathText(const json::Value& raw, std::string_view context) {
  return trimmedNonEmptyText(raw, context, ContainsSecretLikePathValue);
}

std::string RepoPathText(const json::Value& raw, std::string_view context) {
  return SafeRepoRelativePath(NonEmptyPathText(raw, context), context);
}

namespace {

// A selector that declares a source identity ("<path>::<anchor>") leads with a
// repository path, so it is tested as one; its anchor is a rule id, which
// StructuredSelectorSourcePath tests as text. Any other selector is text.
bool secretLikeSelector(std::string_view selector) {
  return selector.find("::") == std::string_view::npos ? ContainsSecretLikeValue(selector)
                                                       : ContainsSecretLikePathValue(selector);
}

}  // namespace

std::string SelectorText(const json::Value& raw, std::string_view context) {
  return trimmedNonEmptyText(raw, context, secretLikeSelector);
}

std::optional<std::string> NullableText(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return std::nullopt;
  return NonEmptyText(raw, context);
}

bool Bool(const json::Value& raw, std::string_view context) {
  if (!raw.IsBool()) errors::Fail("%s must be boolean", {context});
  return raw.AsBool();
}

std::string SortedEnum(TextSet members) {
  std::vector<std::string_view> sorted = members.items();
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string out;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append(sorted[i]);
  }
  return out;
}

std::string Enum(const json::Value& raw, TextSet members, std::string_view context) {
  if (raw.IsString() && members.Contains(raw.AsString())) return raw.AsString();
  errors::Fail("%s must be one of %s", {context, SortedEnum(members)});
}

int64_t CanonicalInteger(const json::Value& raw, std::string_view context) {
  const std::optional<int64_t> value = canonicalInteger(raw);
  if (!value) errors::Fail("%s must be a canonical JSON integer", {context});
  return *value;
}

int64_t PositiveInteger(const json::Value& raw, std::string_view context) {
  const std::optional<int64_t> value = canonicalInteger(raw);
  if (!value || *value <= 0) errors::Fail("%s must be a positive integer", {context});
  return *value;
}

bool JSONNumberEquals(const json::Value& raw, int64_t expected) {
  if (raw.IsInteger()) return raw.AsInteger() == expected;
  const std::optional<int64_t> value = canonicalInteger(raw);
  return value && *value == expected;
}

void SchemaVersion(const json::Object& record, int64_t version, std::string_view label, VersionForm form) {
  const json::Value& raw = Member(record, "schemaVersion");
  const bool formOK = form == VersionForm::numberOrInteger || raw.IsNumber();
  if (!formOK || !JSONNumberEquals(raw, version)) errors::Fail("%s schemaVersion must be %d", {label, version});
}

std::string LowercaseSHA256(const json::Value& raw, std::string_view context) {
  std::string text = NonEmptyText(raw, context);
  if (!isLowercaseHex64(text)) errors::Fail("%s must be lowercase sha256", {context});
  return text;
}

bool IsSHA256Ref(std::string_view text) {
  constexpr std::string_view prefix = "sha256:";
  return text.starts_with(prefix) && isLowercaseHex64(text.substr(prefix.size()));
}

std::string SHA256Ref(const json::Value& raw, std::string_view context) {
  constexpr std::string_view prefix = "sha256:";
  // A reference written exactly, the usual case, passes every check below as
  // it is: no white space to trim, and hexadecimal digits after "sha256:" never
  // read as secret-like.
  if (raw.IsString() && IsSHA256Ref(raw.AsString())) return raw.AsString();
  std::string text;
  try {
    text = NonEmptyText(raw, context);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    errors::Fail("%s must be a sha256 digest reference", {context});
  }
  if (!text.starts_with(prefix)) errors::Fail("%s must be a sha256 digest reference", {context});
  const std::string digits = LowercaseSHA256(json::Value(text.substr(prefix.size())), context);
  return std::string(prefix) + digits;
}

bool IsRuleID(std::string_view text) {
  return text.size() <= maxRuleIDBytes && matchesRuleIDPattern(text) && !ContainsSecretLikeValue(text) &&
         !containsTimestampLike(text);
}

bool IsAscendingRuleIDs(const json::List& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].IsString() || !IsRuleID(items[i].AsString())) return false;
    if (i > 0 && !(items[i - 1].AsString() < items[i].AsString())) return false;
  }
  return true;
}

std::string RuleID(const json::Value& raw, std::string_view context) {
  if (!raw.IsString()) errors::Fail("%s must be stable rule identifier text", {context});
  const std::string& text = raw.AsString();
  if (text.size() > maxRuleIDBytes) {
    errors::Fail("%s exceeds the %d-byte stable identifier limit", {context, maxRuleIDBytes});
  }
  if (!matchesRuleIDPattern(text)) errors::Fail("%s must be stable rule identifier text", {context});
  if (ContainsSecretLikeValue(text)) errors::Fail("%s must not contain secret-like values", {context});
  if (containsTimestampLike(text)) {
    errors::Fail("%s must not contain timestamp-like identity components", {context});
  }
  return text;
}

namespace {

// Returns `text` when it holds no shell control token.
std::string displayOnly(std::string text, std::string_view context) {
  if (RE2::PartialMatch(text, shellControlTokenRegexp())) {
    errors::Fail("%s must be display-only command text without shell control tokens", {context});
  }
  return text;
}

}  // namespace

std::string DisplayOnlyCommandText(const json::Value& raw, std::string_view context) {
  return displayOnly(NonEmptyText(raw, context), context);
}

std::string DisplayOnlySelectorText(const json::Value& raw, std::string_view context) {
  return displayOnly(SelectorText(raw, context), context);
}

void KnownKeys(const json::Object& record, TextSet names, std::string_view context) {
  // The object's keys are already in ascending bytewise order.
  std::vector<std::string_view> unsupported;
  for (const auto& [key, value] : record) {
    if (!names.Contains(key)) unsupported.push_back(key);
  }
  if (unsupported.empty()) return;
  std::string labels;
  int redacted = 0;
  for (std::string_view key : unsupported) {
    if (!labels.empty()) labels.append(", ");
    if (key.size() > maxUnsupportedFieldLabelBytes || hasControlRune(key) || ContainsSecretLikeValue(key)) {
      labels.append(errors::Format("<redacted-unsupported-field-%03d>", {++redacted}));
    } else {
      labels.append(key);
    }
  }
  errors::Fail("%s has unsupported field(s): %s", {context, labels});
}

json::List StringSliceToAny(const std::vector<std::string>& texts) {
  json::List out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return out;
}

json::List StringSliceToAny(std::vector<std::string>&& texts) {
  json::List out;
  out.reserve(texts.size());
  for (std::string& t : texts) out.emplace_back(std::move(t));
  // The emptied vector's storage goes too: a caller moving a long list of
  // texts into a report does not keep the strings' husks beside it.
  std::vector<std::string>().swap(texts);
  return out;
}

std::vector<std::string> AnySliceToString(const json::List& items) {
  std::vector<std::string> out;
  for (const json::Value& v : items) {
    if (v.IsString()) out.push_back(v.AsString());
  }
  return out;
}

}  // namespace corvane::admit
