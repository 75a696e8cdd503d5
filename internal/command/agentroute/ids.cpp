// Identifiers and labels formed from a route report.
#include <algorithm>

#include "internal/command/agentroute/agentroute.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::agentroute {
namespace {

// Builds stable labels from the JSON records of a route report. A command's suffix joins its
// cleaned-up name to a hash of its argv, and command and input ids put the report's id in front of
// such a part. Reading is lenient: a member that is absent or of the wrong type counts as empty,
// and the label functions then fall back to fixed words.
std::string textOf(const json::Object& record, std::string_view key) {
  auto it = record.find(key);
  return it != record.end() && it->second.IsString() ? it->second.AsString() : std::string();
}

std::vector<std::string> argvTexts(const json::Object& command) {
  std::vector<std::string> out;
  auto it = command.find("argv");
  if (it == command.end() || !it->second.IsList()) return out;
  for (const json::Value& v : it->second.AsList()) {
    if (v.IsString()) out.push_back(v.AsString());
  }
  return out;
}

// Callers check IsList first. Sorting makes a label independent of the order in which the list
// names its kinds.
std::vector<std::string> sortedTexts(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& v : list.AsList()) {
    if (v.IsString()) out.push_back(v.AsString());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Decodes one UTF-8 scalar at `i`; returns its length, or 0 for a byte that
// starts no valid sequence.
size_t decodeScalar(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the text is refused here, before the loop could read past it.
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Indexed by length, this refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two
  // bytes must reach. `cp` is already overwritten by then, so callers must test the returned
  // length first.
  static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string reportID(const json::Object& report) {
  auto it = report.find("reportId");
  if (it != report.end() && it->second.IsString() && !it->second.AsString().empty()) return it->second.AsString();
  return "tessal.agent-route.unknown";
}

std::string shortTextHash(std::string_view text) {
  std::string ref = digest::SHA256BytesRef(text);
  std::string hex = ref.substr(std::string_view("sha256:").size(), 16);
  // Maps hex digits to the letters a to p, so "3f" becomes "dp". This relies on the digest's hex
  // being lower case.
  for (char& c : hex) c = static_cast<char>('a' + (c <= '9' ? c - '0' : c - 'a' + 10));
  return hex;
}

// Keeps a-z and 0-9 after lower-casing and turns each run of anything else into one dash, trimmed
// at both ends: "--A__b." gives "-a-b-", then "a-b". Text with nothing to keep gives the empty
// string.
std::string sanitizeRefID(std::string_view text) {
  std::string out;
  bool previousDropped = false;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t len = decodeScalar(text, i, cp);
    // An undecodable byte advances by one, so the loop always moves on and can pick up a valid
    // sequence right after it.
    i += len == 0 ? 1 : len;
    // Simple lower-case mapping; of the non-ASCII scalars only these two map
    // into a-z.
    if (len != 0) {
      if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
      if (cp == 0x212A) cp = 'k';  // KELVIN SIGN
      if (cp == 0x0130) cp = 'i';  // LATIN CAPITAL LETTER I WITH DOT ABOVE
    }
    bool kept = len != 0 && ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9'));
    if (kept) {
      out += static_cast<char>(cp);
      previousDropped = false;
    } else {
      if (!previousDropped) out += '-';
      previousDropped = true;
    }
  }
  size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "";
  size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::string commandRefSuffix(const json::Object& command) {
  std::string name = sanitizeRefID(textOf(command, "command"));
  if (name.empty()) name = "command";
  std::vector<std::string> texts = argvTexts(command);
  // The NUL separator keeps ["a", "bc"] and ["ab", "c"] apart. Its length is given explicitly
  // because a view made from the bare literal would be empty.
  std::string hash =
      texts.empty() ? shortTextHash(name) : shortTextHash(errors::JoinText(texts, std::string_view("\0", 1)));
  return name + "." + hash;
}

std::string commandID(std::string_view reportID, const json::Object& command) {
  return std::string(reportID) + ".command." + commandRefSuffix(command);
}

std::string inputRefID(std::string_view reportID, std::string_view hashed) {
  return std::string(reportID) + ".input." + shortTextHash(hashed);
}

std::string commandInputRef(const json::Object& command) {
  std::vector<std::string> texts = argvTexts(command);
  // Stopping one short of the end means a trailing "--input" with no value yields the empty text.
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    if (texts[i] == "--input") return texts[i + 1];
  }
  return "";
}

// Tries `kind`, then `oneOf`, then `oneOfBundles`. Bundles [["b", "a"], ["c"]] become "a_and_b"
// and "c", then "a_and_b_or_c"; both levels are sorted, so input order does not matter.
std::string requiredInputLabel(const json::Object& record) {
  std::string kind = textOf(record, "kind");
  if (!kind.empty()) return kind;
  auto oneOf = record.find("oneOf");
  if (oneOf != record.end() && oneOf->second.IsList()) return errors::JoinText(sortedTexts(oneOf->second), "_or_");
  auto bundles = record.find("oneOfBundles");
  if (bundles != record.end() && bundles->second.IsList()) {
    std::vector<std::string> labels;
    for (const json::Value& bundle : bundles->second.AsList()) {
      if (!bundle.IsList()) continue;
      std::vector<std::string> kinds = sortedTexts(bundle);
      if (!kinds.empty()) labels.push_back(errors::JoinText(kinds, "_and_"));
    }
    std::sort(labels.begin(), labels.end());
    if (!labels.empty()) return errors::JoinText(labels, "_or_");
  }
  return "caller_owned_input";
}

}  // namespace corvane::agentroute
