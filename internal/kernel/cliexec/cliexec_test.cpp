/*
 * Checks the launcher renderer from admission to printed text: a profile and interpreter path go
 * through AdmitLauncherProfile, and the resulting renderer builds the command lines compared here.
 * Refused pairs are checked by the exact message of the thrown error. The quoting rules are then
 * tested directly through DisplayArgv, with no renderer involved.
 */
#include "internal/kernel/cliexec/cliexec.h"

#include <gtest/gtest.h>

#include "internal/kernel/errors/errors.h"

namespace corvane::cliexec {
namespace {

// The messages are spelled out in full instead of being built from kProfileVariable and
// kPythonVariable, so renaming a variable or rewording a message fails the test.
constexpr const char* kMustBeEmpty =
    "CORVANE_PYTHON_EXECUTABLE must be empty unless CORVANE_LAUNCHER_PROFILE is python_module";
constexpr const char* kMustBeAbsolute =
    "CORVANE_PYTHON_EXECUTABLE must be a non-empty absolute path when CORVANE_LAUNCHER_PROFILE is python_module";
constexpr const char* kNoSecrets = "CORVANE_PYTHON_EXECUTABLE must not contain secret-like or control values";
constexpr const char* kUnknownProfile = "CORVANE_LAUNCHER_PROFILE must be empty, path, npm_offline, or python_module";

TEST(Cliexec, AdmitAndRender) {
  struct Case {
    std::string profile, python;
    std::vector<std::string> args;
    std::string wantProfile, wantCommand;
  };
  // An empty profile must report itself as "path". In the last row the blank inside the
  // interpreter path forces quotes around that token alone; the tokens after it stay bare.
  const Case cases[] = {
      {"", "", {"status", "--help"}, "path", "corvane status --help"},
      {"path", "", {}, "path", "corvane"},
      {"npm_offline", "", {"status"}, "npm_offline", "npm exec --offline -- corvane status"},
      {"python_module",
       "/usr/bin/python3",
       {"adopt", "plan", "--input", "-"},
       "python_module",
       "/usr/bin/python3 -m corvane adopt plan --input -"},
      {"python_module", "/opt/py env/bin/python3", {}, "python_module", "'/opt/py env/bin/python3' -m corvane"},
  };
  for (const auto& c : cases) {
    Renderer r = AdmitLauncherProfile(c.profile, c.python);
    EXPECT_EQ(r.Profile(), c.wantProfile);
    EXPECT_EQ(r.DisplayCommand(c.args), c.wantCommand);
  }
  EXPECT_EQ(Renderer().DisplayCommand({"x"}), "corvane x");
  // Argv returns raw tokens, so "a b" stays one unquoted element; quoting is added only when
  // DisplayArgv joins the tokens.
  EXPECT_EQ(AdmitLauncherProfile("python_module", "/p").Argv({"a b"}),
            (std::vector<std::string>{"/p", "-m", "corvane", "a b"}));
}

TEST(Cliexec, AdmitRefusals) {
  struct Case {
    std::string profile, python, want;
  };
  // The absolute-path test runs before the content test, so the kNoSecrets rows all start with "/"
  // to get past it. U+200D and U+00AD are invisible format characters, refused just like the
  // newline. Profile names match exactly: case, a leading blank or a hyphen for the underscore
  // makes them unknown.
  const Case cases[] = {
      {"", "/usr/bin/python3", kMustBeEmpty},
      {"path", "x", kMustBeEmpty},
      {"npm_offline", "/usr/bin/python3", kMustBeEmpty},
      {"python_module", "", kMustBeAbsolute},
      {"python_module", "bin/python3", kMustBeAbsolute},
      {"python_module", "/usr/bin/python3\n", kNoSecrets},
      {"python_module", "/usr/bin/py\u200Dthon3", kNoSecrets},
      {"python_module", "/usr/bin/python3\u00AD", kNoSecrets},
      {"python_module", "/opt/password=hunter2hunter2/python3", kNoSecrets},
      // Ill-formed UTF-8: a stray byte, a truncated sequence, an overlong form, an encoded surrogate.
      {"python_module", "/usr/bin/py\xffthon", kNoSecrets},
      {"python_module", "/usr/bin/python\xc3", kNoSecrets},
      {"python_module", "/usr/bin/\xc0\xafpython", kNoSecrets},
      {"python_module", "/usr/bin/\xed\xa0\x80python", kNoSecrets},
      {"PATH", "", kUnknownProfile},
      {" path", "", kUnknownProfile},
      {"python-module", "/usr/bin/python3", kUnknownProfile},
  };
  for (const auto& c : cases) {
    try {
      AdmitLauncherProfile(c.profile, c.python);
      // Reached only when the pair was admitted without a throw.
      ADD_FAILURE() << c.profile << " / " << c.python;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.message(), c.want) << c.profile << " / " << c.python;
    }
  }
  // Well-formed text outside ASCII stands as it is.
  EXPECT_EQ(AdmitLauncherProfile("python_module", "/opt/caf\u00e9/python").PythonExecutable(), "/opt/caf\u00e9/python");
}

TEST(Cliexec, DisplayArgvQuoting) {
  struct Case {
    std::string token, want;
  };
  // A single quote can't be escaped inside single quotes, so the quoted text is closed, the quote
  // is written in double quotes, and the text is reopened: it's becomes 'it', "'" and 's' side by
  // side.
  const Case cases[] = {
      {"it's", "'it'\"'\"'s'"},     {"a b", "'a b'"},     {"", "''"},       {"Az09-._/:=@%+,", "Az09-._/:=@%+,"},
      {"caf\u00e9", "'caf\u00e9'"}, {"$HOME", "'$HOME'"}, {"a;b", "'a;b'"}, {"''", "''\"'\"''\"'\"''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayArgv({c.token}), c.want) << c.token;
  }
  EXPECT_EQ(DisplayArgv({}), "");
  // An empty token has to show as '' because a shell would otherwise drop it and shift the
  // arguments after it.
  EXPECT_EQ(DisplayArgv({"a", "", "b"}), "a '' b");
}

}  // namespace
}  // namespace corvane::cliexec
