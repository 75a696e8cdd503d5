// The launcher command renderer: how every command line the program prints
// names its own executable, and the shell quoting with which it is spelled.
//
// The process entry admits the launcher profile once from
// CORVANE_LAUNCHER_PROFILE and CORVANE_PYTHON_EXECUTABLE and hands the
// renderer on to every command that prints a command line. The program never
// runs these command lines; it only shows them.
//
//   cliexec::Renderer r = cliexec::AdmitLauncherProfile(profileEnv, pythonEnv);
//   r.DisplayCommand({"status", "--help"});   // "corvane status --help"
//   r.Argv({"adopt", "plan"});                 // {"corvane", "adopt", "plan"}
//   r.DisplayCommand({});                      // the launcher prefix alone
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::cliexec {

inline constexpr std::string_view kProfileVariable = "CORVANE_LAUNCHER_PROFILE";
inline constexpr std::string_view kPythonVariable = "CORVANE_PYTHON_EXECUTABLE";

// A launcher profile: "path", "npm_offline" or "python_module". A
// default-constructed renderer behaves as "path". Plain value, copied freely.
class Renderer {
 public:
  Renderer() = default;

  // Returns the launcher profile, "path" when none was set.
  std::string Profile() const;

  // Returns the interpreter path of the "python_module" profile; empty for the
  // other profiles.
  const std::string& PythonExecutable() const { return pythonExecutable_; }

  // Returns the profile's invocation prefix followed by `args` unchanged, the
  // form for callers that emit a command as a JSON list of tokens.
  std::vector<std::string> Argv(const std::vector<std::string>& args) const;

  // Returns DisplayArgv(Argv(args)): the shell-quoted command line. With no
  // arguments it is the launcher prefix alone (the text of "{{cli}}").
  std::string DisplayCommand(const std::vector<std::string>& args) const;

  // Returns `text` with every "{{cli}}" replaced by DisplayCommand({}): the
  // command lines of a help guide written once for every launcher.
  std::string ExpandCLI(std::string_view text) const;

 private:
  friend Renderer AdmitLauncherProfile(std::string_view, std::string_view);
  std::string profile_;
  std::string pythonExecutable_;
};

// Returns the renderer for the two environment texts (an unset variable is
// passed as empty text). Throws errors::Error naming the variables, never their
// values, when the pair is not an admissible launcher profile.
Renderer AdmitLauncherProfile(std::string_view profile, std::string_view pythonExecutable);

// Returns every token shell-quoted and joined with one blank; an empty list
// gives empty text. A token of ASCII letters, digits and "-._/:=@%+," stands
// as it is; any other token, the empty one included, is single-quoted.
std::string DisplayArgv(const std::vector<std::string>& tokens);

}  // namespace corvane::cliexec
