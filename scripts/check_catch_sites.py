#!/usr/bin/env python3
"""Checks that every handler passes a failure of the machine on.

A failure of the machine the process runs on (no descriptor left, an
input/output error, a random source that fails) says nothing about the input,
so no handler may turn it into a verdict, a result or silence: it travels as
an errors::Error carrying errors::ErrEnvironment. (Running out of memory is no
exception at all: the allocator ends the process.) Every handler of the
program's sources (cmd/ and internal/, test sources left out) that can see such
a failure is checked: catch (errors::Error), catch (...) and catch
(std::exception), in any spelling (const or not, by reference or value, named
or not, std:: or errors:: written or not, or through a type alias the file
declares). Each must take one of the forms the code uses for this:
  - (catch (...) and std::exception only) an earlier clause of the same try
    catches errors::Error, so this one never sees a failure of the machine;
  - the handler begins with errors::PassEnvironmentFailure(<its name>);
  - the handler ends with `throw;` and has no other way out (no return, break,
    continue or goto): it cleans up and throws the failure on;
  - (errors::Error only) the handler ends by throwing an error made from its
    own (`throw e;`, `throw errors::Error::Wrap("...: %w", e);`), which keeps
    the identity, and has no other way out;
  - (errors::Error only) the handler only keeps it in a variable (alone or
    joined to another failure) that the file throws (`throw *failure;`)
    once the clean-up is done;
  - (errors::Error only) the handler writes it as the process's diagnostic
    line (writeDiagnostic, diagnostic::WriteError, or writeText and writeJSON
    given the failure) and returns;
  - (errors::Error only) the handler returns it to its caller (`return e;`,
    or joined to a later failure: `return JoinOptional(e, closed);`);
  - the handler begins by keeping std::current_exception(), and the file
    throws it again (std::rethrow_exception) where the failure is raised
    (results of threads and tasks).
A handler that tests the failure's kind and then returns is none of these: it
begins with PassEnvironmentFailure like any other. A site that may keep a
failure to itself is listed in ALLOWED below, each with why.

A failed system call keeps its errno from the call to the message
(errors::Error::System, or fsys::Fail and fsys::Failure given the errno), and
its kind is decided by errors::MachineErrno alone. So the check also reports:
  - an `if` whose condition makes a system call (::close, ::flock, ::getcwd,
    a descriptor's Close, a file system hook, a call beneath the root, ...) and
    whose first statement throws a fixed text: errors::Fail("..."),
    throw errors::Error("...") or an error helper given only a text;
  - a system call's success turned into a flag (`bool closed = ::close(fd) == 0;`),
    which drops the errno before any message is made;
  - a handler that makes a new error from its failure's text (`e.message()`,
    `e.what()`) without passing a failure of the machine on first, and an error
    made from the text of Error::System, both of which lose the kind;
  - errors::ErrEnvironment given by hand to an error made from an errno.
A site that may do so is listed in ERRNO_ALLOWED below, each with why.

Tests and benchmarks (tests/, bench/, *_test.cpp, a package's other
TEST_SOURCES and its *test.h helpers) are not checked: what they catch never
reaches a user.

  scripts/check_catch_sites.py [--root DIR]   # exits 1 and lists each site
"""

import argparse
import pathlib
import re
import sys

# (path, a phrase of the source from the try to the end of the handler, why the
# handler may keep a failure to itself[, how many handlers the phrase matches,
# one when left out]). An entry that matches another number of sites is itself
# a problem, so the list stays exact.
ALLOWED = [
    ("internal/app/dispatch.cpp", "writeDiagnosticText(err, line);",
     "writes the front door's last line; nothing is left to report a failure to"),
    ("internal/kernel/repositorytransaction/root.cpp", "syncDirectory(root, folder);",
     "FlushQuietly is noexcept cleanup on a path that is already failing with its own error"),
    ("internal/kernel/repositorytransaction/root.cpp", "releaseChecked();",
     "TransactionLock::release is noexcept and runs in its destructor; apply and recover ignore a failed release "
     "as they are specified to: the lock goes with its descriptor, which close gives up whatever it returns"),
    ("internal/kernel/repositorytransaction/inspection.cpp", "Close();",
     "a destructor, which must not throw"),
    ("internal/kernel/repositorytransaction/root.cpp", "results[i] = sync(i);",
     "a sync batch's worker thread, which nothing may leave: a throwing sync counts as an input/output error"),
    ("internal/kernel/repositorytransaction/root.cpp", "failed[i] = {create, EIO};",
     "a write batch's worker thread, which nothing may leave: a throwing step counts as a creation failed with EIO"),
    ("internal/kernel/repositorytransaction/control.cpp", "failed[i] = EIO;",
     "a removal batch's worker thread, which nothing may leave: a throwing removal counts as one failed with EIO"),
    ("internal/command/requirementbrowser/http.cpp", "WriteBadRequest();",
     "the parser and the request's copy throw only their own exceptions: a malformed request is answered 400"),
    ("internal/command/requirementbrowser/http.cpp", "res.status = 500;",
     "a request's handler that fails is answered 500 on the connection's thread, and the server goes on"),
    ('internal/app/dispatch.cpp', 'line = e.message();',
     'the front door: every failure that reaches it is written as the one line'),
    ('internal/app/io.cpp', 'err.Write(line);',
     'writing the diagnostic line itself failed; nothing is left to report it to'),
    ('internal/app/envelope_runners.cpp', 'err.Write(line);',
     'writing the diagnostic line itself failed; nothing is left to report it to'),
    ('internal/app/adoption_contract_command.cpp', '!e.Is(errors::ErrEnvironment)',
     "an envelope only for a failure that is not the machine's, which is written as the diagnostic line"),
    ('internal/app/changed_path_set_runner.cpp', '!e.Is(errors::ErrEnvironment)',
     "an envelope only for a failure that is not the machine's, which is written as the diagnostic line"),
    ('internal/app/obligation_decision_runner.cpp', '!e.Is(errors::ErrEnvironment)',
     "an envelope only for a failure that is not the machine's, which is written as the diagnostic line"),
    ('internal/app/project_structure_command.cpp', '!e.Is(errors::ErrEnvironment)',
     "an envelope only for a failure that is not the machine's, which is written as the diagnostic line"),
    ('internal/app/agent_route_runner.cpp', 'return refuse(e);',
     "refuse writes a failure of the machine as the diagnostic line, an envelope only for the input's"),
    ('internal/app/selective_planning_runner.cpp', 'return refuse(e, agentEnvelope, out, err);',
     "refuse writes a failure of the machine as the diagnostic line, an envelope only for the input's", 2),
    ('internal/command/agentintegration/check.cpp', 'passMachineFailure(',
     "passMachineFailure throws a failure of the machine as the check's operation failure, which wraps it", 5),
    ('internal/command/agentintegration/check.cpp', 'machineFailure("open repository inspection lease", e)',
     "a failure of the machine becomes the check's operation failure, which wraps it"),
    ('internal/command/agentintegration/check.cpp', 'checkCleanupError("close',
     "a failed close is the check's clean-up failure, joined to the outcome it throws", 2),
    ('internal/command/requirementbrowser/server.cpp', 'state->server->Serve();',
     "the serving thread's failure, handed to the thread that waits for it"),
    ('internal/kernel/repositorytransaction/journal.cpp', 'removeOwnedTargetDirectory(root, plan.CreatedDirectories[i], identity);',
     'clean-up on a path that already fails with its own error, thrown after it'),
    ('internal/kernel/repositorytransaction/engine.cpp', 'withCount(std::move(result), classifyPrefix(root, plan))',
     'the observed count stays unknown when it cannot be observed, as the result says'),
    ('internal/kernel/repositorytransaction/engine.cpp', 'prefix = classifyPrefix(root, plan);',
     "the forward step's class; the journal stays for recovery"),
    ('internal/kernel/repositorytransaction/engine.cpp', '"target_changed_before_ready"',
     'clears the preparing state, then passes a failure of the machine on'),
    ('internal/kernel/repositorytransaction/engine.cpp', '"recovery_action_persistence_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays", 4),
    ('internal/kernel/repositorytransaction/engine.cpp', '"rollback_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays", 2),
    ('internal/kernel/repositorytransaction/engine.cpp', '"temporary_cleanup_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays", 3),
    ('internal/kernel/repositorytransaction/engine.cpp', '"directory_cleanup_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays", 3),
    ('internal/kernel/repositorytransaction/engine.cpp', '"terminal_marker_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays", 6),
    ('internal/kernel/repositorytransaction/engine.cpp', '"terminal_replacement_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays", 6),
    ('internal/kernel/repositorytransaction/engine.cpp', '"object_staging_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays"),
    ('internal/kernel/repositorytransaction/engine.cpp', '"ready_marker_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays"),
    ('internal/kernel/repositorytransaction/engine.cpp', '"publication_failed"',
     "rolls the targets back, then answers with the forward step's class"),
    ('internal/kernel/repositorytransaction/engine.cpp', 'return abortPreparingFailure(root, plan);',
     "removes the preparing state, then answers with the transaction's class"),
    ('internal/kernel/repositorytransaction/engine.cpp', '"journal_publication_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays"),
    ('internal/kernel/repositorytransaction/engine.cpp', '"rolled_back_state_mismatch"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays"),
    ('internal/kernel/repositorytransaction/engine.cpp', '"resume_failed"',
     "the transaction's answer names the failed step by its class, as its recovery reads it; the journal stays"),
    ('internal/kernel/repositorytransaction/engine.cpp', '"cleanup_failed"',
     "the transaction's clean-up class (cleanup_failed, durability unknown) reports the failed removal or sync", 6),
    ('internal/kernel/repositorytransaction/engine.cpp', 'transaction replay lock',
     "a failed release is the replay's clean-up failure (ErrReadCleanup), joined to its outcome"),
]

# (path, a phrase of the statement or handler, why it may keep the errno or the
# kind from the message[, how many sites the phrase matches, one when left out]),
# for the errno rules above; exact like ALLOWED.
ERRNO_ALLOWED = [
    ("internal/app/requirement_commands.cpp", "bool seen = ::fstatat(",
     "a destructor's clean-up asks only whether the folder it made is still there; it reports nothing"),
    ("internal/app/requirement_commands.cpp", "output destination changed before publication",
     "the condition is the call's success: an entry that is there now is a change, not a failure"),
    ("internal/command/requirementbrowser/server.cpp", "result = errors::Error(e.what());",
     "a library exception other than std::system_error carries no errno: its text is the serving thread's failure"),
    ("internal/kernel/keyedhash/keyedhash.cpp", 'errors::Error::System("getrandom", "", errno)',
     "the random source is the machine's whatever errno getrandom gives: no input of the caller names it"),
]

SOURCE_SUFFIXES = {".h", ".cpp", ".cc", ".hpp", ".inc"}
TOPS = ("cmd", "internal")
KEYWORD = re.compile(r"(?<![\w$])(try|catch)(?![\w$])")
EXITS = re.compile(r"(?<![\w$])(return|break|continue|goto|co_return)(?![\w$])")
RETHROW = re.compile(r"(?<![\w$])(std::)?rethrow_exception\s*\(")
CURRENT_EXCEPTION = re.compile(r"^[\w.\[\]>*-]+(\s*(\.|->)\s*\w+)*\s*=\s*(::)?std::current_exception\s*\(\s*\)\s*;")
INTERESTING = re.compile(r"[/\"']")
RAW_PREFIX = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(')


def blank(text):
    """Returns `text` with comments and string and character literals turned to
    spaces, newlines kept, so that offsets and line numbers stay those of `text`."""
    out = list(text)
    i, n = 0, len(text)

    def clear(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    while True:
        found = INTERESTING.search(text, i)
        if not found:
            break
        i = found.start()
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            clear(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            clear(i, end)
            i = end
        elif c == '"' or c == "'":
            word = re.search(r"[\w']*$", text[max(0, i - 64):i]).group(0)
            if c == "'" and word[:1].isdigit():
                i += 1  # a digit separator: 1'000
                continue
            raw = RAW_PREFIX.match(text, i - len(word)) if c == '"' else None
            if raw and raw.end() > i:
                end = text.find(")" + raw.group(1) + '"', raw.end())
                end = n if end < 0 else end + len(raw.group(1)) + 2
            else:
                end = i + 1
                while end < n and text[end] != c and text[end] != "\n":
                    end += 2 if text[end] == "\\" else 1
                end = min(end + 1, n)
            clear(i + 1, end - 1)
            i = end
        else:
            i += 1  # a division
    return "".join(out)


def matching(code, start, opening, closing):
    """Returns the offset just past the bracket that closes the one at `start`, or None."""
    depth = 0
    for k in range(start, len(code)):
        if code[k] == opening:
            depth += 1
        elif code[k] == closing:
            depth -= 1
            if depth == 0:
                return k + 1
    return None


def skip_space(code, k):
    while k < len(code) and code[k].isspace():
        k += 1
    return k


class Clause:
    def __init__(self, offset, declaration, body, end):
        self.offset = offset  # of the keyword catch
        self.declaration = " ".join(declaration.split())
        self.body = body  # between the braces
        self.end = end  # just past the closing brace
        self.caught = None  # the caught type, set by the check


ALIAS = re.compile(r"(?<![\w$])(?:using\s+(?P<a>\w+)\s*=\s*(?:const\s+)?(?P<t>(?:::)?[\w:]+)\s*;"
                   r"|typedef\s+(?:const\s+)?(?P<t2>(?:::)?[\w:]+)\s+(?P<a2>\w+)\s*;)")
GENERIC = ("...", "std::exception")
ERROR = "errors::Error"


def normal_type(typ, aliases):
    """Returns the caught type as the check knows it: std::exception, errors::Error or as written."""
    typ = typ[2:] if typ.startswith("::") else typ
    typ = aliases.get(typ, typ)
    typ = typ[2:] if typ.startswith("::") else typ
    if typ in ("exception", "std::exception"):
        return "std::exception"
    if typ in ("errors::Error", "corvane::errors::Error", "Error"):
        return ERROR
    return typ


def aliases_of(code):
    """Returns the type aliases the file declares, by alias name."""
    found = {}
    for m in ALIAS.finditer(code):
        name, typ = (m.group("a"), m.group("t")) if m.group("a") else (m.group("a2"), m.group("t2"))
        found[name] = typ
    return found


def caught_type(declaration, aliases=None):
    """Returns the caught type without const, volatile, reference and name ("..." for everything)."""
    if declaration == "...":
        return "..."
    words = re.findall(r"::|\w+|\S", declaration)
    kept = [w for w in words if w not in ("const", "volatile", "&")]
    if len(kept) > 1 and re.fullmatch(r"\w+", kept[-1]) and kept[-2] != "::":
        kept = kept[:-1]  # the handler's name
    return normal_type("".join(kept), aliases or {})


def handler_name(declaration):
    words = re.findall(r"::|\w+|\S", declaration)
    if len(words) > 1 and re.fullmatch(r"\w+", words[-1]) and words[-2] != "::" and words[-1] != "const":
        return words[-1]
    return None


def statements(body):
    """Returns the top-level statements of a block, stripped (a nested block counts as one)."""
    out, depth, start = [], 0, 0
    for k, c in enumerate(body):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
            if depth == 0 and c == "}" and body[k + 1:].lstrip()[:1] != ";":
                if body[start:k + 1].strip():
                    out.append(body[start:k + 1].strip())
                start = k + 1
        elif c == ";" and depth == 0:
            out.append(body[start:k + 1].strip())
            start = k + 1
    if body[start:].strip():
        out.append(body[start:].strip())
    return out


def passes_on(clause, earlier, typ, code):
    """Returns the form by which a handler passes a failure of the machine on, or None."""
    if typ in GENERIC and any(c.caught == ERROR for c in earlier):
        return "an errors::Error clause before it"
    body = statements(clause.body)
    if not body:
        return None
    name = handler_name(clause.declaration)
    passed = r"((::)?corvane::)?(errors::)?PassEnvironmentFailure\s*\(\s*" + re.escape(name or "\0") + r"\s*\)\s*;"
    if name and re.fullmatch(passed, body[0]):
        return "PassEnvironmentFailure first"
    exits = EXITS.search(clause.body)
    if re.fullmatch(r"throw\s*;", body[-1]) and not exits:
        return "throw; last"
    if CURRENT_EXCEPTION.match(body[0]) and RETHROW.search(code):
        return "std::current_exception() kept"
    if typ == ERROR and name:
        uses = r"(?<![\w.>])" + re.escape(name) + r"(?![\w])"
        kept = re.fullmatch(r"(\w+)\s*=\s*[^;]*" + uses + r"[^;]*;", body[-1])
        if kept and len(body) == 1 and re.search(r"(?<![\w$])throw\s+\*?" + kept.group(1) + r"\s*;", code):
            return "kept to throw once cleaned up"
        if re.fullmatch(r"throw\s.*" + uses + r".*;", body[-1], re.S) and not exits:
            return "an error of its own thrown last"
        # The front door's writers print the failure as the one diagnostic line.
        written = r"(writeDiagnostic|diagnostic::WriteError|writeText|writeJSON|fail)\s*\([^;]*?&?" + \
            re.escape(name) + r"\s*[,)][^;]*;"
        if (len(body) == 1 and re.fullmatch(r"return\s+" + written, body[0])) or \
                (len(body) == 2 and re.fullmatch(written, body[0]) and
                 re.fullmatch(r"(return\s+\w+|\w+\s*=\s*\w+)\s*;", body[1])):
            return "the diagnostic line written"
        # Handed back to the caller, alone or joined to a later failure.
        if len(body) == 1 and re.fullmatch(r"return\s+(\w*Join\w*\s*\(\s*)?" + re.escape(name) + r"\b[^;]*;", body[0]):
            return "returned to its caller"
    return None


def parse(code):
    """Returns ([(try offset, [Clause])], [offsets of catch keywords no try was found for], [unparsed try offsets])."""
    tries, unparsed = [], []
    claimed = set()
    for m in KEYWORD.finditer(code):
        if m.group(1) != "try":
            continue
        k = skip_space(code, m.end())
        if k >= len(code) or code[k] != "{":
            unparsed.append(m.start())
            continue
        k = matching(code, k, "{", "}")
        clauses = []
        while k is not None:
            k = skip_space(code, k)
            keyword = KEYWORD.match(code, k)
            if not keyword or keyword.group(1) != "catch":
                break
            open_paren = skip_space(code, keyword.end())
            close_paren = matching(code, open_paren, "(", ")") if code[open_paren:open_paren + 1] == "(" else None
            if close_paren is None:
                break
            open_brace = skip_space(code, close_paren)
            close_brace = matching(code, open_brace, "{", "}") if code[open_brace:open_brace + 1] == "{" else None
            if close_brace is None:
                break
            clauses.append(Clause(k, code[open_paren + 1:close_paren - 1], code[open_brace + 1:close_brace - 1],
                                  close_brace))
            claimed.add(k)
            k = close_brace
        if not clauses:
            unparsed.append(m.start())
        tries.append((m.start(), clauses))
    stray = [m.start() for m in KEYWORD.finditer(code) if m.group(1) == "catch" and m.start() not in claimed]
    return tries, stray, unparsed


SYSTEM_CALL = re.compile(
    r"(?<![\w.>])::(close|closedir|flock|getcwd|lstat|stat|fstat|fstatat|open|openat|read|write|pread|pwrite|"
    r"fsync|fdatasync|rename|renameat|renameat2|unlink|unlinkat|rmdir|mkdir|mkdirat|fchmod|fchmodat|readlinkat|"
    r"ftruncate|lseek|dup|dup2|pipe|pipe2|eventfd|getrandom|opendir|fdopendir|readdir)\s*\("
    r"|(\.|->)(Close|CloseFile|WriteAll|Sync|Chmod|Fsync|Flock|MkdirAt|UnlinkAt|RenameAt|Fchmod|CreateAt)\s*\("
    r"|(?<![\w.>])(removeBeneath|renameBeneath|mkdirBeneath|openBeneath|openDirectory)\s*\(")
# A statement that throws a fixed text: the string's content is blanked, so a
# text-only argument reads as "  ".
FIXED_TEXT = re.compile(r'(?:(?:::)?(?:corvane::)?errors::Fail|throw\s+(?:(?:corvane::)?errors::)?(?:Error|\w+Error))'
                        r'\s*\(\s*"[^"]*"\s*\)\s*;')
FLAG = re.compile(r"(?<![\w$])(?:bool\s+)?[\w\[\].]+\s*=\s*!?\s*(?P<call>[^;=!]*?)\s*(==|!=)\s*0\s*;")
TEXT_COPY = r"(?:(?:::)?(?:corvane::)?errors::)?Error\s*\([^;]*?(?<![\w.>]){name}\s*\.\s*(message|what)\s*\(\s*\)"
SYSTEM_TEXT = re.compile(r"Error\s*\([^;]*System\s*\([^;]*\)\s*\.\s*message\s*\(\s*\)")
GIVEN_KIND = re.compile(r"&\s*(?:(?:::)?(?:corvane::)?errors::)?ErrEnvironment\b")


def statement_at(code, k):
    """Returns the statement that starts at `k` (the first of a block when it opens one) and the offset past it."""
    k = skip_space(code, k)
    if code[k:k + 1] == "{":
        k = skip_space(code, k + 1)
    end = code.find(";", k)
    end = len(code) if end < 0 else end + 1
    return code[k:end], end


def statement_around(code, k):
    """Returns (offset, text) of the statement that holds offset `k`."""
    start = max(code.rfind(";", 0, k), code.rfind("{", 0, k), code.rfind("}", 0, k)) + 1
    start = skip_space(code, start)
    end = code.find(";", k)
    return start, code[start:end + 1 if end >= 0 else len(code)]


def errno_problems(code, tries):
    """Returns (offset, statement or handler text, what is wrong) for every errno rule the code breaks."""
    found = []
    for m in re.finditer(r"(?<![\w$])if\s*\(", code):
        close = matching(code, m.end() - 1, "(", ")")
        if close is None:
            continue
        condition = code[m.end():close - 1]
        if not SYSTEM_CALL.search(condition):
            continue
        k = skip_space(code, close)
        if code[k:k + 1] == "{":
            end = matching(code, k, "{", "}") or len(code)
            block = statements(code[k + 1:end - 1])
        else:
            body, end = statement_at(code, close)
            block = [body.strip()]
        # A block that hands the errno on (PassMachineFailure first, an error
        # made from it) may refuse in its own words after it.
        hands_on = any(re.search(r"PassMachineFailure|System\s*\(|Fail\s*\([^;]*,|Failure\s*\(", b) for b in block)
        if not hands_on and any(FIXED_TEXT.match(b) for b in block):
            found.append((m.start(), code[m.start():end], "a failed system call gives a fixed text without its errno"))
    for m in FLAG.finditer(code):
        if SYSTEM_CALL.search(m.group("call")) and "?" not in m.group(0):
            found.append((m.start(), m.group(0), "a system call's result kept as a flag drops its errno"))
    for m in SYSTEM_TEXT.finditer(code):
        found.append((*statement_around(code, m.start()), "an error made from a system error's text loses its kind"))
    for m in GIVEN_KIND.finditer(code):
        start, statement = statement_around(code, m.start())
        if re.search(r"System\s*\(|errno", statement):
            found.append((start, statement, "the kind of an errno is given by hand, not by errors::MachineErrno"))
    for _, handlers in tries:
        for clause in handlers:
            name = handler_name(clause.declaration)
            if not name:
                continue
            body = statements(clause.body)
            passed = r"((::)?corvane::)?(errors::)?PassEnvironmentFailure\s*\(\s*" + re.escape(name) + r"\s*\)\s*;"
            if body and re.fullmatch(passed, body[0]):
                continue
            if re.search(TEXT_COPY.format(name=re.escape(name)), clause.body):
                found.append((clause.offset, code[clause.offset:clause.end],
                              "a handler makes a new error of its failure's text, which loses its kind"))
    return found


def test_sources(root):
    """Returns the paths named as TEST_SOURCES in the packages' CMakeLists.txt files."""
    found = set()
    for listfile in (root / "internal").rglob("CMakeLists.txt"):
        text = re.sub(r"#[^\n]*", "", listfile.read_text(encoding="utf-8"))
        for call in re.finditer(r"corvane_package\s*\((.*?)\)", text, re.S):
            current = None
            for token in call.group(1).split():
                if token.isupper():
                    current = token
                elif current == "TEST_SOURCES":
                    found.add((listfile.parent / token).resolve())
    return found


def sources(root):
    tests = test_sources(root)
    for top in TOPS:
        directory = root / top
        if not directory.is_dir():
            continue
        for path in sorted(directory.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            if path.resolve() in tests or path.name.endswith(("_test.cpp", "test.h")):
                continue
            yield path


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    args = parser.parse_args()
    root = args.root.resolve()
    problems = []
    used = [0] * len(ALLOWED)
    errno_used = [0] * len(ERRNO_ALLOWED)
    clauses = generic = allowed = 0
    forms = {}
    for path in sources(root):
        rel = path.relative_to(root).as_posix()
        text = path.read_text(encoding="utf-8", errors="replace")
        code = blank(text)
        tries, stray, unparsed = parse(code)
        aliases = aliases_of(code)
        for offset in unparsed:
            problems.append(f"{rel}:{line_of(text, offset)}: a try this check cannot read (write try {{ ... }} catch)")
        for offset in stray:
            problems.append(f"{rel}:{line_of(text, offset)}: a catch this check found no try for")
        if rel != "internal/kernel/errors/errors.cpp":  # the one place that decides an errno's kind
            for offset, site, what in errno_problems(code, tries):
                source = text[offset:offset + len(site)] if site else ""
                matches = [j for j, (p, phrase, *_) in enumerate(ERRNO_ALLOWED) if p == rel and phrase in source]
                for j in matches:
                    errno_used[j] += 1
                if not matches:
                    problems.append(f"{rel}:{line_of(text, offset)}: {what}: "
                                    f"{' '.join(source.split())[:120]}")
        for start, handlers in tries:
            for clause in handlers:
                clause.caught = caught_type(clause.declaration, aliases)
            for i, clause in enumerate(handlers):
                clauses += 1
                typ = clause.caught
                if typ not in GENERIC and typ != ERROR:
                    continue
                generic += 1
                form = passes_on(clause, handlers[:i], typ, code)
                if form:
                    forms[form] = forms.get(form, 0) + 1
                    continue
                source = text[start:clause.end]
                matches = [j for j, (p, phrase, *_) in enumerate(ALLOWED) if p == rel and phrase in source]
                for j in matches:
                    used[j] += 1
                if matches:
                    allowed += 1
                    continue
                advice = "begin it with errors::PassEnvironmentFailure" if typ == ERROR else \
                    "catch (const errors::Error&) before it, or begin it with errors::PassEnvironmentFailure"
                problems.append(f"{rel}:{line_of(text, clause.offset)}: catch ({clause.declaration}) keeps a failure "
                                f"of the machine to itself: {advice}")
    for (path, phrase, _, *expected), count in zip(ALLOWED, used):
        wanted = expected[0] if expected else 1
        if count != wanted:
            problems.append(f"{path}: the allowed site {phrase!r} matches {count} handlers, not {wanted}")
    for (path, phrase, _, *expected), count in zip(ERRNO_ALLOWED, errno_used):
        wanted = expected[0] if expected else 1
        if count != wanted:
            problems.append(f"{path}: the allowed errno site {phrase!r} matches {count} sites, not {wanted}")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} catch site problem(s)", file=sys.stderr)
        return 1
    passed = ", ".join(f"{count} with {form}" for form, count in sorted(forms.items()))
    print(f"{clauses} catch clauses; of the {generic} that can see a failure of the machine, {passed}; "
          f"{allowed} allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
