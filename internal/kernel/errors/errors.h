// The one error type of corvane and the message formatting shared by all packages.
//
// A failure is thrown as `errors::Error`. It carries its message, optionally the
// error it wraps (the cause, whose text the message already contains where the
// format used %w), an optional sentinel kind that callers test with `Is`, and the
// operating-system errno for system-call failures.
//
//   inline constexpr errors::Sentinel kBusy{"busy"};
//   throw errors::Error(errors::Format("%s must be non-empty text", {context}));
//   throw errors::Error::Wrap("read input: %w", cause);
//   throw errors::SentinelError(kBusy);                      // the text is "busy"
//   throw errors::Error::Join(unlockFailure, closeFailure);  // both identities, two lines
//   catch (const errors::Error& e) { if (e.Is(kBusy)) ... }
//   errors::Fail("%s must be one of %s", {context, errors::JoinText(names, ", ")});
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::errors {

// A named error identity. Define each as an `inline constexpr` object in the package
// that owns it; errors are compared by the sentinel's address.
struct Sentinel {
  const char* name;
};

class Error;

// The identity of a failure of the machine the process runs on (its random source
// or its disk failing, no descriptor left), not of the caller's input: no repair of the input can mend it. A
// handler that turns an error into a verdict on the input (an invalid-input
// envelope, a failed record, a fixed refusal text) first passes such an error on
// with PassEnvironmentFailure, so that the diagnostic names the cause. (Running
// out of memory is no error at all: the allocator ends the process, see
// outofmemory.h.)
inline constexpr Sentinel ErrEnvironment{"environment failure"};

// Throws `e` again when it is an Error that is, or wraps, an environment failure.
void PassEnvironmentFailure(const std::exception& e);

// Returns true when a system call that failed with `errnoValue` failed for the
// machine rather than for the file or the name it was given. The input's own
// failures are a short list: the name is missing, not a directory, a link, a
// directory, taken, not empty, too long or invalid, or access is refused
// (ENOENT, ENOTDIR, ELOOP, EISDIR, EEXIST, ENOTEMPTY, ENAMETOOLONG, EINVAL,
// EACCES, EPERM). Every other errno is the machine's: an input/output error,
// no descriptor, memory, space or quota left, a read-only or stale file system,
// a broken pipe, and whatever else no repair of the input can mend. The one
// place that decides the kind of a system failure: Error::System asks it.
bool MachineErrno(int errnoValue);

class Error : public std::exception {
 public:
  explicit Error(std::string message, const Sentinel* kind = nullptr) : message_(std::move(message)), kind_(kind) {}

  // Returns an error whose message is `format` with every %w replaced by the
  // cause's message (other verbs are not expanded); the cause stays attached.
  static Error Wrap(std::string_view format, const Error& cause, const Sentinel* kind = nullptr);

  // Returns an error matching both parts whose text is the two texts joined by a
  // newline: it carries the first kind found along `first`'s chain and wraps `second`.
  static Error Join(const Error& first, const Error& second);

  // Returns "<op> <path>: <reason>" for a failed system call, the reason being the
  // lower-cased system text of `errnoValue` ("open a.json: no such file or directory").
  // The error carries `errnoValue`, and ErrEnvironment when MachineErrno says so,
  // so that no handler on the way turns a failure of the machine into a verdict.
  static Error System(std::string_view op, std::string_view path, int errnoValue);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  const Sentinel* kind() const { return kind_; }

  // Returns true when this error or any error it wraps carries `kind`.
  bool Is(const Sentinel& kind) const;
  // Returns the errno of this error or the first error it wraps that has one, or 0.
  int SystemErrno() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  const Sentinel* kind_ = nullptr;
  int errno_ = 0;
};

// Returns the error that carries `kind` and has the sentinel's name as its text.
inline Error SentinelError(const Sentinel& kind) { return Error(kind.name, &kind); }

// One argument of `Format`: text, a signed integer or an error (for %w).
using Arg = std::variant<std::string_view, int64_t, const Error*>;

struct FormatArg {
  FormatArg(std::string_view s) : value(s) {}
  FormatArg(const std::string& s) : value(std::string_view(s)) {}
  FormatArg(const char* s) : value(std::string_view(s)) {}
  FormatArg(const Error& e) : value(&e) {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
  FormatArg(T i) : value(static_cast<int64_t>(i)) {}
  Arg value;
};

// Returns `format` with its verbs replaced by the arguments in order:
// %s and %v print text (or a decimal integer), %d a decimal integer, %0Nd a decimal
// integer padded with zeros to N digits, %q text in double quotes with escapes (see
// Quote), %w the message of an error, %% a percent sign. A missing or mismatched
// argument is a programming error and prints as "%!<verb>(MISSING)" or "%!<verb>(BAD)".
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

// Returns `text` in double quotes with escapes: \" and \\, \a \b \f \n \r \t \v, a
// byte that is not valid UTF-8 as \xNN, a non-printable scalar below U+10000 as
// \uNNNN and above as \UNNNNNNNN (lower-case hexadecimal); printable scalars
// (letters, marks, numbers, punctuation, symbols and the ASCII space) stand as they are.
std::string Quote(std::string_view text);

// Returns the texts joined by `separator`: "" for no texts, the text itself for
// one. The one join of texts for messages and reports.
std::string JoinText(std::span<const std::string> texts, std::string_view separator);
std::string JoinText(std::span<const std::string_view> texts, std::string_view separator);

// Throws Error(Format(format, args)).
[[noreturn]] void Fail(std::string_view format, std::initializer_list<FormatArg> args = {});

}  // namespace corvane::errors
