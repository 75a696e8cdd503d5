#include "internal/kernel/errors/errors.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "internal/kernel/hexdigits/hexdigits.h"

namespace corvane::errors {

Error Error::Wrap(std::string_view format, const Error& cause, const Sentinel* kind) {
  std::string message;
  message.reserve(format.size() + cause.message().size());
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'w') {
      message += cause.message();
      ++i;
    } else {
      message += format[i];
    }
  }
  Error e(std::move(message), kind);
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

Error Error::Join(const Error& first, const Error& second) {
  const Sentinel* kind = nullptr;
  for (const Error* e = &first; e != nullptr && kind == nullptr; e = e->cause()) kind = e->kind_;
  // The texts are joined as they are: a "%w" inside either stays literal.
  Error e(first.message() + "\n" + second.message(), kind);
  e.cause_ = std::make_shared<const Error>(second);
  return e;
}

Error Error::System(std::string_view op, std::string_view path, int errnoValue) {
  std::string reason = std::strerror(errnoValue);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string message(op);
  if (!path.empty()) {
    message += ' ';
    message += path;
  }
  message += ": ";
  message += reason;
  Error e(std::move(message), MachineErrno(errnoValue) ? &ErrEnvironment : nullptr);
  e.errno_ = errnoValue;
  return e;
}

bool MachineErrno(int errnoValue) {
  switch (errnoValue) {
    case 0:  // no failure at all
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ENAMETOOLONG:
    case EINVAL:
    case EACCES:
    case EPERM:
      return false;
    default:
      return true;
  }
}

bool Error::Is(const Sentinel& kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind_ == &kind) return true;
  }
  return false;
}

void PassEnvironmentFailure(const std::exception& e) {
  const auto* error = dynamic_cast<const Error*>(&e);
  if (error != nullptr && error->Is(ErrEnvironment)) throw *error;
}

int Error::SystemErrno() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->errno_ != 0) return e->errno_;
  }
  return 0;
}

namespace {

void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hexdigits::Digit(value >> shift);
}

bool isPrintable(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      // U8_NEXT consumes the maximal ill-formed prefix; escape each byte of it.
      for (int32_t j = start; j < i; ++j) {
        out += "\\x";
        appendHex(out, s[j], 2);
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (isPrintable(c)) {
      out.append(text.substr(start, i - start));
    } else if (c < 0x80) {
      out += "\\x";
      appendHex(out, static_cast<uint32_t>(c), 2);
    } else if (c < 0x10000) {
      out += "\\u";
      appendHex(out, static_cast<uint32_t>(c), 4);
    } else {
      out += "\\U";
      appendHex(out, static_cast<uint32_t>(c), 8);
    }
  }
  out += '"';
  return out;
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char ch = format[i];
    if (ch != '%' || i + 1 >= format.size()) {
      out += ch;
      continue;
    }
    size_t j = i + 1;
    if (format[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    int width = 0;
    bool zeroPad = false;
    if (format[j] == '0') {
      zeroPad = true;
      ++j;
    }
    while (j < format.size() && format[j] >= '1' && format[j] <= '9' && width < 100) {
      width = width * 10 + (format[j] - '0');
      ++j;
    }
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    char verb = format[j];
    i = j;
    if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const Arg& arg = (next++)->value;
    switch (verb) {
      case 's':
      case 'v':
        if (auto* s = std::get_if<std::string_view>(&arg)) {
          out.append(*s);
        } else if (auto* n = std::get_if<int64_t>(&arg)) {
          out += std::to_string(*n);
        } else {
          out += std::get<const Error*>(arg)->message();
        }
        break;
      case 'd':
        if (auto* n = std::get_if<int64_t>(&arg)) {
          std::string digits = std::to_string(*n < 0 ? -static_cast<uint64_t>(*n) : static_cast<uint64_t>(*n));
          if (*n < 0) out += '-';
          if (zeroPad) {
            int pad = width - static_cast<int>(digits.size()) - (*n < 0 ? 1 : 0);
            if (pad > 0) out.append(static_cast<size_t>(pad), '0');
          } else if (width > static_cast<int>(digits.size())) {
            out.append(static_cast<size_t>(width) - digits.size(), ' ');
          }
          out += digits;
        } else {
          out += "%!d(BAD)";
        }
        break;
      case 'q':
        if (auto* s = std::get_if<std::string_view>(&arg)) {
          out += Quote(*s);
        } else {
          out += "%!q(BAD)";
        }
        break;
      case 'w':
        if (auto* e = std::get_if<const Error*>(&arg)) {
          out += (*e)->message();
        } else if (auto* s = std::get_if<std::string_view>(&arg)) {
          out.append(*s);
        } else {
          out += "%!w(BAD)";
        }
        break;
      default:
        out += "%!";
        out += verb;
        out += "(BAD)";
        break;
    }
  }
  return out;
}

namespace {

template <typename Text>
std::string joinText(std::span<const Text> texts, std::string_view separator) {
  size_t size = texts.empty() ? 0 : separator.size() * (texts.size() - 1);
  for (const Text& text : texts) size += text.size();
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace

std::string JoinText(std::span<const std::string> texts, std::string_view separator) {
  return joinText(texts, separator);
}

std::string JoinText(std::span<const std::string_view> texts, std::string_view separator) {
  return joinText(texts, separator);
}

void Fail(std::string_view format, std::initializer_list<FormatArg> args) { throw Error(Format(format, args)); }

}  // namespace corvane::errors
