// The shell-like tokeniser of script commands and the case-insensitive order.
#include <unicode/uchar.h>

#include "internal/command/workspaceregistry/internal.h"
#include "internal/command/workspaceregistry/workspaceregistry.h"
#include "internal/kernel/unicodepolicy/unicodepolicy.h"

namespace corvane::workspaceregistry {

// Equal lower-case forms fall back to the raw bytes, so two different texts never tie and a sort
// by this order has one result.
bool jsLocaleLess(std::string_view a, std::string_view b) {
  const std::string la = unicodepolicy::SimpleLowerCase(a), lb = unicodepolicy::SimpleLowerCase(b);
  if (la != lb) return la < lb;
  return a < b;
}

std::vector<std::string> ShellLikeTokens(std::string_view command) {
  std::vector<std::string> tokens;
  std::string current;
  char quote = 0;
  bool escaping = false;
  for (size_t i = 0; i < command.size();) {
    const unicodepolicy::Scalar sc = unicodepolicy::NextScalar(command, i);
    const std::string_view character = command.substr(i, sc.size);
    i += sc.size;
    // An invalid byte becomes -1, which matches no quote, backslash or blank, so it stays in the
    // token unchanged.
    const int32_t c = sc.valid ? sc.value : -1;
    if (escaping) {
      current.append(character);
      escaping = false;
    } else if (c == '\\' && quote != '\'') {
      escaping = true;
    } else if ((c == '\'' || c == '"') && quote == 0) {
      quote = static_cast<char>(c);
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (quote == 0 && c >= 0 && u_isUWhiteSpace(c)) {
      // Runs of blanks and a bare '' leave current empty and so make no token.
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      current.append(character);
    }
  }
  // A final backslash has nothing to escape and is kept as text; an unclosed quote needs no step
  // here.
  if (escaping) current.push_back('\\');
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

}  // namespace corvane::workspaceregistry
