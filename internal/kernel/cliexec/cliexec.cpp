#include "internal/kernel/cliexec/cliexec.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::cliexec {
namespace {

constexpr std::string_view kPath = "path";
constexpr std::string_view kNpmOffline = "npm_offline";
constexpr std::string_view kPythonModule = "python_module";
constexpr std::string_view kExecutable = "corvane";

// True for a character of the general categories Cc or Cf.
bool isControlOrFormat(UChar32 c) {
  int8_t type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// True when the text holds a control or format character or a byte sequence that
// is not well-formed UTF-8. An ill-formed path could be neither shown in a JSON
// report nor written to a terminal as the bytes it names, so it is refused with
// the control characters rather than admitted.
bool holdsControlFormatOrInvalid(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || isControlOrFormat(c)) return true;
  }
  return false;
}

bool shellSafeByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._/:=@%+,").find(static_cast<char>(c)) != std::string_view::npos;
}

// Every shell-safe character is ASCII, so a byte-wise test is the same as a
// test of the decoded characters: any byte of a multi-byte sequence fails it.
bool shellSafeToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!shellSafeByte(c)) return false;
  }
  return true;
}

std::string shellQuote(std::string_view text) {
  if (shellSafeToken(text)) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\"'\"'";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

}  // namespace

std::string Renderer::Profile() const { return profile_.empty() ? std::string(kPath) : profile_; }

std::vector<std::string> Renderer::Argv(const std::vector<std::string>& args) const {
  std::vector<std::string> argv;
  std::string profile = Profile();
  if (profile == kNpmOffline) {
    argv = {"npm", "exec", "--offline", "--", std::string(kExecutable)};
  } else if (profile == kPythonModule) {
    argv = {pythonExecutable_, "-m", std::string(kExecutable)};
  } else {
    argv = {std::string(kExecutable)};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string Renderer::DisplayCommand(const std::vector<std::string>& args) const { return DisplayArgv(Argv(args)); }

std::string Renderer::ExpandCLI(std::string_view text) const {
  constexpr std::string_view placeholder = "{{cli}}";
  const std::string cli = DisplayCommand({});
  std::string out;
  out.reserve(text.size());
  for (size_t from = 0;;) {
    const size_t at = text.find(placeholder, from);
    out.append(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    out.append(cli);
    from = at + placeholder.size();
  }
}

Renderer AdmitLauncherProfile(std::string_view profile, std::string_view pythonExecutable) {
  Renderer r;
  if (profile.empty() || profile == kPath || profile == kNpmOffline) {
    if (!pythonExecutable.empty()) {
      errors::Fail("%s must be empty unless %s is %s", {kPythonVariable, kProfileVariable, kPythonModule});
    }
    r.profile_ = profile == kNpmOffline ? kNpmOffline : kPath;
    return r;
  }
  if (profile == kPythonModule) {
    if (pythonExecutable.empty() || pythonExecutable.front() != '/') {
      errors::Fail("%s must be a non-empty absolute path when %s is %s",
                   {kPythonVariable, kProfileVariable, kPythonModule});
    }
    if (admit::ContainsSecretLikeValue(pythonExecutable) || holdsControlFormatOrInvalid(pythonExecutable)) {
      errors::Fail("%s must not contain secret-like or control values", {kPythonVariable});
    }
    r.profile_ = kPythonModule;
    r.pythonExecutable_ = pythonExecutable;
    return r;
  }
  errors::Fail("%s must be empty, %s, %s, or %s", {kProfileVariable, kPath, kNpmOffline, kPythonModule});
}

std::string DisplayArgv(const std::vector<std::string>& tokens) {
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += shellQuote(tokens[i]);
  }
  return out;
}

}  // namespace corvane::cliexec
