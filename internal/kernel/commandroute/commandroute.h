// The syntax of a command route and the keys and texts built from one.
//
// A route is the one to four tokens that select a command ("adopt", "plan").
// Each token is one or more runs of lower-case ASCII letters and digits joined
// by single "-". The route index is keyed by the tokens joined with one NUL
// byte; help texts and diagnostics show them joined by one blank.
//
//   std::vector<std::string> route = {"adopt", "plan"};
//   if (!commandroute::Valid(route)) fail(...);
//   index[commandroute::Key(route)] = descriptor;
//   usage << commandroute::Text(route);   // "adopt plan"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::commandroute {

inline constexpr int MinimumTokens = 1;
inline constexpr int MaximumTokens = 4;

// Returns true when the whole of `token` is one or more runs of [a-z0-9]
// joined by single "-".
bool ValidToken(std::string_view token);

// Returns true when `tokens` holds between MinimumTokens and MaximumTokens
// tokens and each is a ValidToken.
bool Valid(const std::vector<std::string>& tokens);

// Returns the tokens joined with one NUL character, the lookup key of the
// route index.
std::string Key(const std::vector<std::string>& tokens);

// Returns the tokens joined with one blank, the form shown to users.
std::string Text(const std::vector<std::string>& tokens);

// Returns true when `prefix` has fewer tokens than `route` and equals its
// leading tokens one for one; a route is never a prefix of itself.
bool Prefix(const std::vector<std::string>& prefix, const std::vector<std::string>& route);

}  // namespace corvane::commandroute
