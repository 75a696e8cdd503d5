#!/usr/bin/env python3
"""Runs scripts/check_catch_sites.py over small source trees."""

import importlib.util
import pathlib
import unittest

from script_tree import run_over_tree

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_catch_sites.py"
_spec = importlib.util.spec_from_file_location("check_catch_sites", SCRIPT)
checker = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(checker)


def allowed_sites():
    """Returns a file for each path of the allow-list, with as many swallowing handlers at each of its
    phrases as the entry allows."""
    files = {}
    for path, phrase, _, *count in checker.ALLOWED:
        site = f"void f() noexcept {{\n  try {{\n    // {phrase}\n  }} catch (...) {{\n  }}\n}}\n"
        files[path] = files.get(path, "") + site * (count[0] if count else 1)
    for path, phrase, _, *count in checker.ERRNO_ALLOWED:
        site = f"void g() {{\n  if (::close(fd) != 0) {{\n    // {phrase}\n    errors::Fail(\"x\");\n  }}\n}}\n"
        files[path] = files.get(path, "") + site * (count[0] if count else 1)
    return files


def run(extra):
    files = allowed_sites()
    files["internal/kernel/a/CMakeLists.txt"] = "corvane_package(a SOURCES a.cpp TEST_SOURCES helper.cpp)\n"
    files.update(extra)
    return run_over_tree(SCRIPT, files)


def wrapped(handlers):
    """Returns a function whose try block is followed by `handlers`, the first catch on line 4."""
    return "void f() {\n  try {\n    g();\n  }" + handlers + "\n}\n"


SITE = "internal/kernel/a/a.cpp"


class CheckCatchSitesTest(unittest.TestCase):
    def test_the_forms_that_pass_a_failure_of_the_machine_on(self):
        rethrown = "\nvoid raise() { std::rethrow_exception(failures[0]); }\n"
        cases = [
            " catch (const errors::Error& e) {\n    errors::PassEnvironmentFailure(e);\n    return 2;\n  } catch (...) {\n  }",
            " catch (const errors::Error& e) {\n    PassEnvironmentFailure(e);\n    failed = true;\n"
            "  } catch (const std::exception& e) {\n    return 1;\n  }",
            " catch (const std::exception& cause) {\n    errors::PassEnvironmentFailure(cause);\n    fail();\n  }",
            " catch (std::exception const& e) { PassEnvironmentFailure(e); }",
            " catch (...) {\n    release();\n    throw;\n  }",
            " catch (const errors::Error&) {\n    release();\n    throw;\n  }",
            " catch (...) {\n    failures[i] = std::current_exception();\n  }" + rethrown,
            " catch (...) { out.Failure = std::current_exception(); }" + rethrown,
            # An error of its own that keeps the failure, thrown last.
            " catch (const errors::Error& e) {\n    throw errors::Error::Wrap(\"read catalog: %w\", e);\n  }",
            # Kept, and thrown once the clean-up is done.
            " catch (const errors::Error& e) {\n    failure = e;\n  }\n  close();\n  if (failure) throw *failure;",
            # Written as the diagnostic line, or handed back to the caller.
            " catch (const errors::Error& e) {\n    writeDiagnostic(err, e);\n    return 1;\n  }",
            " catch (const errors::Error& e) {\n    return writeText(\"\", 1, &e, out, err);\n  }",
            " catch (const errors::Error& e) {\n    return JoinOptional(e, CloseAndWait(handle));\n  }",
            # Handlers that catch no failure of the machine.
            " catch (const std::system_error& e) {\n  } catch (const std::out_of_range&) {\n  }",
            # Not handlers: text in comments and literals.
            " catch (const std::out_of_range&) {\n    // catch (...) {}\n    s = \"try { } catch (...) { }\";\n"
            "    r = R\"x(catch (...) {})x\";\n  }",
        ]
        for text in cases:
            with self.subTest(text=text):
                code, err = run({SITE: wrapped(text)})
                self.assertEqual(code, 0, err)

    def test_handlers_that_keep_a_failure_of_the_machine(self):
        cases = [
            " catch (...) {\n  }",
            " catch (const std::exception& e) {\n    return false;\n  }",
            " catch(std::exception const &) {}",
            " catch (const ::std::exception &err) { ok = false; }",
            " catch (std::exception e) { ok = false; }",
            " catch (\n      const std::exception& e) { ok = false; }",
            # std:: left out under a using-declaration.
            " catch (const exception& e) { ok = false; }",
            # The errors::Error clause comes too late to take the failure.
            " catch (...) {\n  } catch (const errors::Error&) {\n    throw;\n  }",
            # PassEnvironmentFailure after other work, or of another exception.
            " catch (const std::exception& e) {\n    log(e);\n    errors::PassEnvironmentFailure(e);\n  }",
            " catch (const std::exception& e) {\n    errors::PassEnvironmentFailure(other);\n  }",
            # A rethrow that not every path reaches.
            " catch (...) {\n    if (quiet) return;\n    throw;\n  }",
            " catch (...) {\n    if (loud) throw;\n  }",
            # Forms the earlier check let pass: a handler of errors::Error
            # that returns or keeps silent, in any spelling ...
            " catch (const errors::Error&) {\n    return false;\n  }",
            " catch (const corvane::errors::Error& e) {\n    valid = false;\n  }",
            " catch (const Error&) {\n  }",
            # ... an alias of std::exception or of errors::Error ...
            " catch (const failure& e) { ok = false; }\nusing failure = std::exception;",
            " catch (const problem&) { return 1; }\ntypedef errors::Error problem;",
            # ... a kept current_exception() that nothing throws again ...
            " catch (...) {\n    failures[i] = std::current_exception();\n  }",
            # ... and a handler that tests the failure's kind, then returns.
            " catch (const errors::Error& e) {\n    if (e.Is(ErrBusy)) return blocked();\n    throw;\n  }",
            " catch (const errors::Error& e) {\n    if (!e.Is(ErrNotFound)) throw;\n    return std::nullopt;\n  }",
            # An error made anew that drops the failure's identity.
            " catch (const errors::Error& e) {\n    errors::Fail(\"digest report: %w\", {e});\n  }",
            " catch (const errors::Error&) {\n    throw errors::Error(\"source changed\");\n  }",
            # Kept, but never thrown.
            " catch (const errors::Error& e) {\n    failure = e;\n  }",
        ]
        for text in cases:
            with self.subTest(text=text):
                code, err = run({SITE: wrapped(text)})
                self.assertEqual(code, 1, err)
                self.assertIn(f"{SITE}:4: catch (", err)

    def test_an_errno_that_does_not_reach_the_message(self):
        body = "void f(int fd) {\n  g();\n%s\n}\n"
        cases = [
            # A failed call answered by a fixed text.
            ("  if (::close(fd) != 0) throw readCleanupError(\"control file\");", "fixed text without its errno"),
            ("  if (::getcwd(cwd, sizeof cwd) == nullptr) errors::Fail(\"resolve root\");", "fixed text"),
            ("  if (file.Close() != 0) throw errors::Error(\"close entry\");", "fixed text"),
            ("  if (root.fs->Flock(fd, LOCK_EX) != 0) {\n    int saved = errno;\n    ::close(fd);\n"
             "    errors::Fail(\"lock directory\");\n  }", "fixed text"),
            ("  if (renameBeneath(root, a, b) != 0) {\n    errors::Fail(\"archive state\");\n  }", "fixed text"),
            # The call's result kept as a flag.
            ("  bool closed = ::closedir(dir) == 0;", "kept as a flag"),
            ("  removed[i] = removeBeneath(root, path, false) == 0;", "kept as a flag"),
            # The kind lost by a copy of the text, or given by hand.
            ("  throw errors::Error(errors::Error::System(\"sync\", \"\", errno).message());", "loses its kind"),
            ("  try {\n    g();\n  } catch (const errors::Error& e) {\n    throw errors::Error(e.message());\n  }",
             "loses its kind"),
            ("  try {\n    g();\n  } catch (const std::system_error& e) {\n    throw errors::Error(e.what());\n  }",
             "loses its kind"),
            ("  throw errors::Error::Wrap(\"%w\", errors::Error::System(\"eventfd\", \"\", e), &errors::ErrEnvironment);",
             "given by hand"),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                code, err = run({SITE: body % text})
                self.assertEqual(code, 1, err)
                self.assertIn(f"{SITE}:", err)
                self.assertIn(want, err)
        passing = [
            "  if (::close(fd) != 0) throw readCleanupError(\"control file\", errno);",
            "  if (int e = file.Close(); e != 0) throw errors::Error::System(\"close entry\", \"\", e);",
            "  if (renameBeneath(root, a, b) != 0) fsys::Fail(\"archive state\", errno);",
            "  if (::lstat(path, &st) != 0) {\n    fsys::PassMachineFailure(\"inspect root\", errno);\n"
            "    errors::Fail(\"root changed\");\n  }",
            "  const int closed = ::closedir(dir) == 0 ? 0 : errno;",
            "  try {\n    g();\n  } catch (const errors::Error& e) {\n    errors::PassEnvironmentFailure(e);\n"
            "    throw errors::Error(clean(e.message()));\n  }",
        ]
        for text in passing:
            with self.subTest(text=text):
                code, err = run({SITE: body % text})
                self.assertEqual(code, 0, err)

    def test_line_numbers_survive_literals_that_look_like_quotes(self):
        text = ("void f() {\n  char q = '\"';\n  try {\n    int n = 1'000 + f('{');\n    auto s = u8\"'\";\n"
                "  } catch (...) {\n  }\n}\n")
        code, err = run({SITE: text})
        self.assertEqual(code, 1, err)
        self.assertIn(f"{SITE}:6: catch (...) keeps", err)

    def test_tests_and_benchmarks_are_not_checked(self):
        swallow = wrapped(" catch (...) {\n  }")
        for name in ("internal/kernel/a/a_test.cpp", "internal/kernel/a/helper.cpp", "internal/kernel/a/atest.h",
                     "tests/unit/main.cpp", "bench/b.cpp"):
            with self.subTest(name=name):
                code, err = run({name: swallow})
                self.assertEqual(code, 0, err)
        code, err = run({"cmd/corvane/main.cpp": swallow})
        self.assertEqual(code, 1, err)

    def test_the_allow_list_stays_exact(self):
        path, phrase, *_ = checker.ALLOWED[0]
        code, err = run({path: None})
        self.assertEqual(code, 1, err)
        self.assertIn(f"the allowed site {phrase!r} matches 0 handlers", err)
        code, err = run({path: allowed_sites()[path] * 2})
        self.assertEqual(code, 1, err)
        self.assertIn("matches 2 handlers", err)

    def test_a_try_it_cannot_read_is_reported(self):
        code, err = run({SITE: "S::S() try : a_(1) {\n} catch (const errors::Error&) {\n}\n"})
        self.assertEqual(code, 1, err)
        self.assertIn(f"{SITE}:1: a try this check cannot read", err)


if __name__ == "__main__":
    unittest.main()
