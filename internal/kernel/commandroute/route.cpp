#include "internal/kernel/commandroute/commandroute.h"

namespace corvane::commandroute {
namespace {

std::string join(const std::vector<std::string>& tokens, char sep) {
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out.push_back(sep);
    out += tokens[i];
  }
  return out;
}

}  // namespace

bool ValidToken(std::string_view token) {
  // Runs of lower-case ASCII letters and digits joined by single hyphens: the
  // pattern [a-z0-9]+(?:-[a-z0-9]+)* checked by hand, because the command table
  // checks every route at start-up and a regular expression costs far more here.
  if (token.empty() || token.front() == '-' || token.back() == '-') return false;
  char previous = '\0';
  for (char c : token) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && !(c == '-' && previous != '-')) return false;
    previous = c;
  }
  return true;
}

bool Valid(const std::vector<std::string>& tokens) {
  if (tokens.size() < static_cast<size_t>(MinimumTokens) || tokens.size() > static_cast<size_t>(MaximumTokens)) {
    return false;
  }
  for (const auto& t : tokens) {
    if (!ValidToken(t)) return false;
  }
  return true;
}

std::string Key(const std::vector<std::string>& tokens) { return join(tokens, '\0'); }

std::string Text(const std::vector<std::string>& tokens) { return join(tokens, ' '); }

bool Prefix(const std::vector<std::string>& prefix, const std::vector<std::string>& route) {
  if (prefix.size() >= route.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] != route[i]) return false;
  }
  return true;
}

}  // namespace corvane::commandroute
