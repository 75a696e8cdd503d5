/*
 * Checks the error package against literal expected values: text formatting, joining and quoting
 * first, then the message, cause, kind and errno that an Error carries. The text tests compare
 * strings only. The Error tests build an error, often wrap or join it, and then question the
 * result with Is and SystemErrno, so they show that identity survives the added layers. Several
 * tests walk a local table, and a new case there is one more row.
 */
#include "internal/kernel/errors/errors.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::errors {
namespace {

// Kinds are handed to Error by address. Attaching one and asking for the other shows that Is does
// not accept just any sentinel.
inline constexpr Sentinel kBusy{"busy"};
inline constexpr Sentinel kOther{"other"};

TEST(Format, Verbs) {
  struct Case {
    std::string format;
    std::string want;
  };
  Error inner("inner failure");
  const Case cases[] = {
      {"%s must be non-empty text", "ctx must be non-empty text"},
  };
  EXPECT_EQ(Format(cases[0].format, {"ctx"}), cases[0].want);
  EXPECT_EQ(Format("%s[%d] bad", {"items", 3}), "items[3] bad");
  // The width is a minimum filled with zeros: 7 under %03d becomes 007, while 1234 in the next
  // check keeps its four digits.
  EXPECT_EQ(Format("tessal.pilot-admission.failure.%03d", {7}), "tessal.pilot-admission.failure.007");
  EXPECT_EQ(Format("%09d|%03d", {42, 1234}), "000000042|1234");
  EXPECT_EQ(Format("%d", {-5}), "-5");
  EXPECT_EQ(Format("path %q conflicts", {"Docs"}), "path \"Docs\" conflicts");
  EXPECT_EQ(Format("read: %w", {inner}), "read: inner failure");
  EXPECT_EQ(Format("100%% of %s", {"x"}), "100% of x");
  // A format that does not fit its arguments leaves a marker in the text instead of throwing:
  // MISSING when arguments run out, BAD when the type does not suit the verb.
  EXPECT_EQ(Format("%s and %s", {"one"}), "one and %!s(MISSING)");
  EXPECT_EQ(Format("%d", {"x"}), "%!d(BAD)");
}

TEST(JoinText, SeparatorOnlyBetweenTexts) {
  struct Case {
    std::vector<std::string> texts;
    std::string want;
  };
  const Case cases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b", "c"}, "a, b, c"},
      {{"", "a", ""}, ", a, "},  // an empty text still takes its place
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinText(c.texts, ", "), c.want);
    // The views borrow the characters of c.texts; this second pass holds both element types to the
    // same result.
    const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
    EXPECT_EQ(JoinText(views, ", "), c.want);
  }
  EXPECT_EQ(JoinText(std::vector<std::string>{"x", "y"}, ""), "xy");
}

TEST(Quote, Escapes) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
      {std::string("\x00\x7f", 2), "\"\\x00\\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},             // é stays
      {"\xc2\xad", "\"\\u00ad\""},              // soft hyphen is a format character
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // U+E0001
      {"\xff"
       "a",
       "\"\\xffa\""},                                // invalid byte
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji is a symbol
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Error, WrapKeepsCauseAndKind) {
  Error busy("repository transaction is busy", &kBusy);
  Error wrapped = Error::Wrap("apply: %w", busy);
  EXPECT_EQ(wrapped.message(), "apply: repository transaction is busy");
  // The wrapping was given no kind of its own; it answers for the one its cause carries.
  EXPECT_TRUE(wrapped.Is(kBusy));
  EXPECT_FALSE(wrapped.Is(kOther));
  // ASSERT stops the test here, because the next line dereferences the pointer.
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->message(), "repository transaction is busy");
}

TEST(Error, SystemTextIsLowerCase) {
  Error e = Error::System("open", "a.json", ENOENT);
  EXPECT_EQ(e.message(), "open a.json: no such file or directory");
  EXPECT_EQ(Error::Wrap("read input: %w", e).SystemErrno(), ENOENT);
}

// The kind of every system failure comes from its errno alone: the input's few
// (a name missing, of the wrong type, taken or refused) and the machine's rest.
TEST(Error, SystemFailuresTakeTheirKindFromTheErrno) {
  struct Case {
    int error;
    bool machine;
  };
  // The flag is the expected answer of MachineErrno. PassMachineFailure and Failure in fsys branch
  // on the same answer, so flipping a row changes which failures they report as the machine's.
  const Case cases[] = {
      {EIO, true},     {EMFILE, true},     {ENFILE, true},  {ENOMEM, true},   {ENOBUFS, true}, {ENOSPC, true},
      {EDQUOT, true},  {EROFS, true},      {ESTALE, true},  {EPIPE, true},    {EXDEV, true},   {EFBIG, true},
      {EAGAIN, true},  {EBADF, true},      {ENOENT, false}, {ENOTDIR, false}, {ELOOP, false},  {EISDIR, false},
      {EEXIST, false}, {ENOTEMPTY, false}, {EINVAL, false}, {EACCES, false},  {EPERM, false},  {ENAMETOOLONG, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(MachineErrno(c.error), c.machine);
    const Error e = Error::System("open", "docs/a.json", c.error);
    EXPECT_EQ(e.Is(ErrEnvironment), c.machine);
    // The errno is kept for both classes; only the kind depends on the flag.
    EXPECT_EQ(e.SystemErrno(), c.error);
    // A wrapping keeps both the kind and the errno.
    const Error wrapped = Error::Wrap("read catalog: %w", e);
    EXPECT_EQ(wrapped.Is(ErrEnvironment), c.machine);
    EXPECT_EQ(wrapped.SystemErrno(), c.error);
  }
}

TEST(Error, SentinelErrorCarriesItsName) {
  Error e = SentinelError(kBusy);
  EXPECT_EQ(e.message(), "busy");
  EXPECT_TRUE(e.Is(kBusy));
  EXPECT_EQ(e.cause(), nullptr);
}

TEST(Error, EnvironmentFailuresPassThroughVerdictHandlers) {
  enum class passes { no, asError };
  struct Case {
    const char* name;
    std::function<void()> fail;
    passes expected;
  };
  const Case cases[] = {
      {"input error", [] { throw Error("input must be text"); }, passes::no},
      {"environment failure", [] { throw Error("draw key", &ErrEnvironment); }, passes::asError},
      {"wrapped environment failure", [] { throw Error::Wrap("admit: %w", Error("draw key", &ErrEnvironment)); },
       passes::asError},
      {"other exception", [] { throw std::runtime_error("bad"); }, passes::no},
  };
  for (const Case& c : cases) {
    passes got = passes::no;
    // The inner handler stands for code that would turn any exception into a verdict.
    // PassEnvironmentFailure must throw out of it for an environment failure, even a wrapped one,
    // and return for the rest, which leaves `got` at no.
    try {
      try {
        c.fail();
      } catch (const std::exception& e) {
        PassEnvironmentFailure(e);
      }
    } catch (const Error& e) {
      got = e.Is(ErrEnvironment) ? passes::asError : passes::no;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(Error, JoinKeepsBothIdentities) {
  struct Case {
    const char* name;
    Error first;
    Error second;
    std::string message;
    bool isBusy;
    bool isOther;
    int systemErrno;
  };
  // Messages are joined by one newline in argument order. A kind counts when either side has it,
  // directly or through its cause, and an errno of 0 means that neither side holds one. In the
  // fourth row only the second error has an errno, so EBADF must come from there.
  const Case cases[] = {
      {"both kinds", Error("first", &kBusy), SentinelError(kOther), "first\nother", true, true, 0},
      {"kind of the first found in its cause", Error::Wrap("apply: %w", SentinelError(kBusy)), Error("second"),
       "apply: busy\nsecond", true, false, 0},
      {"no kinds", Error("a"), Error("b"), "a\nb", false, false, 0},
      {"errno of the second", Error("a"), Error::System("close", "x", EBADF), "a\nclose x: bad file descriptor", false,
       false, EBADF},
      // A verb inside a message (a path may hold one) is never expanded.
      {"verbs stay literal", Error("open a%wb"), Error("c %w"), "open a%wb\nc %w", false, false, 0},
  };
  for (const auto& c : cases) {
    Error joined = Error::Join(c.first, c.second);
    EXPECT_EQ(joined.message(), c.message) << c.name;
    EXPECT_EQ(joined.Is(kBusy), c.isBusy) << c.name;
    EXPECT_EQ(joined.Is(kOther), c.isOther) << c.name;
    EXPECT_EQ(joined.SystemErrno(), c.systemErrno) << c.name;
  }
}

}  // namespace
}  // namespace corvane::errors
