// One-line error reports on standard error.
//
// Every failure the program reports leaves the process as exactly one line:
// the error's text passed through the diagnostic redaction of `admit` (unsafe
// or secret-like text is replaced whole, long text is cut at 512 code points),
// followed by one line feed. The process entry uses this package before the
// front door exists; the front door's own writers produce the same bytes.
//
//   try { ... } catch (const errors::Error& e) {
//     diagnostic::WriteError(STDERR_FILENO, &e);
//     return 1;
//   }
#pragma once

#include <string>
#include <string_view>

#include "internal/kernel/errors/errors.h"

namespace corvane::diagnostic {

// Returns the empty text for no error; otherwise the error's message after
// RedactDiagnosticValue.
std::string Text(const errors::Error* err);

// Writes Text(err) and one line feed to the file descriptor in one write; writes
// nothing at all for no error. A failed write is ignored.
void WriteError(int fd, const errors::Error* err);

}  // namespace corvane::diagnostic
