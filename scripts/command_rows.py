"""Reads the command rows of internal/app/command_rows_*.cpp for the generators.

The rows are the one list of commands: each row file appends the rows of its
command families, each family opened by a comment line holding its id. A row
is a call of `command("<id>", <input mode>, ...)` or of a helper of its file
defined as `commandDescriptor <helper>(std::string_view name...)` that returns
`command(name, <input mode>, ...)`. The generators take their command ids,
families and input modes from here, so that adding a command is adding its row.

  import command_rows
  for row in command_rows.read():  # in file order
      row.name, row.family, row.reads_input
"""

import pathlib
import re
import sys
from typing import NamedTuple

ROOT = pathlib.Path(__file__).resolve().parent.parent
ROW_FILES = "internal/app/command_rows_*.cpp"
# The row helpers every row file may use (plainRow and the like).
SHARED_HELPERS = "internal/app/command_descriptors.h"

_HELPER = re.compile(
    r"commandDescriptor\s+(\w+)\(std::string_view name[^)]*\)\s*\{\s*return\s+command\(name,\s*(\w[\w:]*)")
_FAMILY = re.compile(r"^[ \t]*// ([a-z0-9]+(?:-[a-z0-9]+)*)$", re.M)
_CALL = re.compile(r"\b(\w+)\(\s*\"([a-z0-9]+(?:-[a-z0-9]+)*)\"(?:\s*,\s*(\w[\w:]*))?")

_MODES = {"kRequired": True, "commandInputMode::required": True, "kNone": False, "commandInputMode::none": False}


class Row(NamedTuple):
    name: str
    family: str
    reads_input: bool  # the row's input mode is "required"


def _fail(path, text):
    sys.exit(f"{path.relative_to(ROOT)}: {text}")


def _rows_of(path):
    text = path.read_text(encoding="utf-8")
    shared = (ROOT / SHARED_HELPERS).read_text(encoding="utf-8")
    helpers = {name: mode for name, mode in _HELPER.findall(shared + text)}
    body = text[text.index("void append"):] if "void append" in text else _fail(path, "no append function")
    families = [(m.start(), m.group(1)) for m in _FAMILY.finditer(body)]
    rows = []
    for m in _CALL.finditer(body):
        call, name, mode = m.groups()
        if call == "command":
            if mode not in _MODES:
                _fail(path, f"row {name} has no input mode")
            reads = _MODES[mode]
        elif call in helpers:
            reads = _MODES.get(helpers[call])
            if reads is None:
                _fail(path, f"helper {call} has an unknown input mode {helpers[call]}")
        else:
            continue
        opened = [family for at, family in families if at < m.start()]
        if not opened:
            _fail(path, f"row {name} stands before any family comment")
        rows.append(Row(name, opened[-1], reads))
    return rows


def read():
    """Returns the rows of every row file, in file order; exits on a repeated id."""
    rows = []
    for path in sorted(ROOT.glob(ROW_FILES)):
        rows.extend(_rows_of(path))
    names = [row.name for row in rows]
    repeated = sorted({n for n in names if names.count(n) > 1})
    if repeated or not rows:
        sys.exit(f"{ROW_FILES}: no rows found" if not rows else f"{ROW_FILES}: rows repeated: {repeated}")
    return rows
