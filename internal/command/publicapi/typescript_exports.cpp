// The bounded lexical inventory of a TypeScript source's top-level exports.
//
// A first pass masks comments, string contents and template literals, checks
// that they and every delimiter close, and records each top-level `export`
// keyword; a second pass cuts one statement at each keyword from the masked
// copy and classifies it against a short list of admitted forms. Everything
// outside that subset of the language is refused with an error.

#include <re2/re2.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/publicapi/internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::publicapi {
namespace {

enum class lexicalState { code, lineComment, blockComment, singleQuoted, doubleQuoted, templateQuoted };

[[noreturn]] void unsupportedGrammar(std::string_view reason) {
  errors::Fail("unsupported TypeScript public API source grammar: %s", {reason});
}

bool isIdentifierByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Returns 3 at the start of U+2028 or U+2029 lying wholly inside the text, else 0.
size_t unicodeLineTerminatorWidth(std::string_view s, size_t i) {
  if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
    return 3;
  }
  return 0;
}

struct lexicalScan {
  std::string masked;
  std::vector<size_t> topLevelExportOffsets;
};

struct depths {
  int paren = 0, bracket = 0, brace = 0;
  bool zero() const { return paren == 0 && bracket == 0 && brace == 0; }
  // Follows one byte of masked code; a closer never takes a depth below zero.
  void track(char c) {
    switch (c) {
      case '(':
        ++paren;
        break;
      case '[':
        ++bracket;
        break;
      case '{':
        ++brace;
        break;
      case ')':
        paren = paren > 0 ? paren - 1 : 0;
        break;
      case ']':
        bracket = bracket > 0 ? bracket - 1 : 0;
        break;
      case '}':
        brace = brace > 0 ? brace - 1 : 0;
        break;
      default:
        break;
    }
  }
};

lexicalScan scanTypeScriptSource(std::string_view source) {
  lexicalScan scan;
  scan.masked.assign(source);
  std::string& masked = scan.masked;
  const size_t n = source.size();
  lexicalState state = lexicalState::code;
  depths d;
  bool escaped = false;
  size_t i = 0;
  while (i < n) {
    const unsigned char current = static_cast<unsigned char>(source[i]);
    const unsigned char next = i + 1 < n ? static_cast<unsigned char>(source[i + 1]) : 0;
    switch (state) {
      case lexicalState::code:
        if (current >= 128) unsupportedGrammar("code tokens must use direct ASCII identifiers");
        if (current == '"') {
          state = lexicalState::doubleQuoted;
        } else if (current == '\'') {
          state = lexicalState::singleQuoted;
        } else if (current == '/') {
          if (next != '/' && next != '*') unsupportedGrammar("slash tokens outside comments are not admitted");
          masked[i] = masked[i + 1] = ' ';
          state = next == '/' ? lexicalState::lineComment : lexicalState::blockComment;
          i += 2;
          continue;
        } else if (current == '\\') {
          unsupportedGrammar("escaped code identifiers are not admitted");
        } else if (current == '`') {
          masked[i] = ' ';
          state = lexicalState::templateQuoted;
        } else {
          if (d.zero() && n - i >= 6 && source.substr(i, 6) == "export" &&
              (i == 0 || (!isIdentifierByte(source[i - 1]) && source[i - 1] != '.')) &&
              (i + 6 == n || !isIdentifierByte(source[i + 6]))) {
            scan.topLevelExportOffsets.push_back(i);
          }
          switch (current) {
            case '(':
              ++d.paren;
              break;
            case '[':
              ++d.bracket;
              break;
            case '{':
              ++d.brace;
              break;
            case ')':
              if (d.paren == 0) unsupportedGrammar("closing parenthesis has no matching opener");
              --d.paren;
              break;
            case ']':
              if (d.bracket == 0) unsupportedGrammar("closing bracket has no matching opener");
              --d.bracket;
              break;
            case '}':
              if (d.brace == 0) unsupportedGrammar("closing brace has no matching opener");
              --d.brace;
              break;
            default:
              break;
          }
        }
        ++i;
        break;
      case lexicalState::lineComment: {
        if (size_t width = unicodeLineTerminatorWidth(source, i)) {
          state = lexicalState::code;
          i += width;
          continue;
        }
        if (current == '\n' || current == '\r') {
          state = lexicalState::code;
        } else {
          masked[i] = ' ';
        }
        ++i;
        break;
      }
      case lexicalState::blockComment:
        if (current == '*' && next == '/') {
          masked[i] = masked[i + 1] = ' ';
          state = lexicalState::code;
          i += 2;
          continue;
        }
        if (current != '\n') masked[i] = ' ';
        ++i;
        break;
      case lexicalState::singleQuoted:
      case lexicalState::doubleQuoted: {
        const unsigned char close = state == lexicalState::singleQuoted ? '\'' : '"';
        const size_t width = unicodeLineTerminatorWidth(source, i);
        if (current == '\n' || current == '\r' || width > 0) {
          if (!escaped) unsupportedGrammar("quoted strings must terminate before an unescaped newline");
          // A line continuation: the break itself stays as it is.
          escaped = false;
          if (width > 0) {
            i += width;
          } else if (current == '\r' && next == '\n') {
            i += 2;
          } else {
            ++i;
          }
          continue;
        }
        if (escaped) {
          masked[i] = ' ';
          escaped = false;
        } else if (current == '\\') {
          masked[i] = ' ';
          escaped = true;
        } else if (current == close) {
          state = lexicalState::code;
        } else {
          masked[i] = ' ';
        }
        ++i;
        break;
      }
      case lexicalState::templateQuoted:
        if (current != '\n') masked[i] = ' ';
        if (escaped) {
          escaped = false;
        } else if (current == '\\') {
          escaped = true;
        } else if (current == '$' && next == '{') {
          unsupportedGrammar("template interpolation is not admitted");
        } else if (current == '`') {
          state = lexicalState::code;
        }
        ++i;
        break;
    }
  }
  switch (state) {
    case lexicalState::blockComment:
      unsupportedGrammar("block comments must terminate");
    case lexicalState::singleQuoted:
    case lexicalState::doubleQuoted:
      unsupportedGrammar("quoted strings must terminate");
    case lexicalState::templateQuoted:
      unsupportedGrammar("template literals must terminate");
    default:
      break;
  }
  if (!d.zero()) unsupportedGrammar("delimiters must be balanced");
  return scan;
}

size_t exportStatementEnd(std::string_view masked, size_t start, size_t limit) {
  depths d;
  for (size_t p = start; p < limit; ++p) {
    if (masked[p] == ';' && d.zero()) return p + 1;
    d.track(masked[p]);
  }
  return limit;
}

// Returns the width of the white space at `i` (ASCII white space, U+2028 or
// U+2029; nothing else survives masking), or 0.
size_t whiteSpaceWidth(std::string_view s, size_t i) {
  switch (s[i]) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return 1;
    default:
      return unicodeLineTerminatorWidth(s, i);
  }
}

std::string normalised(std::string_view text) {
  std::string out;
  size_t i = 0;
  bool pendingSpace = false;
  while (i < text.size()) {
    if (size_t width = whiteSpaceWidth(text, i)) {
      pendingSpace = !out.empty();
      i += width;
      continue;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    out.push_back(text[i++]);
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The patterns, built on first use and never destroyed.
struct patterns {
  RE2 namedExport{R"(^export\s+(\{[^}]+\})\s+from\s+["'][^"']+["'];?$)"};
  RE2 typeExport{R"(^export\s+type\s+(\{[^}]+\})\s+from\s+["'][^"']+["'];?$)"};
  RE2 runtimeDecl{
      R"(^export\s+(?:abstract\s+)?(?:async\s+)?(?:function|class|enum)\s+([A-Za-z_$][A-Za-z0-9_$]*)(?:[^A-Za-z0-9_$]|$))"};
  RE2 typeDecl{R"(^export\s+(?:interface|type)\s+([A-Za-z_$][A-Za-z0-9_$]*)(?:[^A-Za-z0-9_$]|$))"};
  RE2 varDecl{R"(^export\s+(?:const|let|var)\s+(.+?);?$)"};
  RE2 clauseName{R"(\bas\s+([A-Za-z_$][A-Za-z0-9_$]*)$)"};
  RE2 identifier{R"(^[A-Za-z_$][A-Za-z0-9_$]*$)"};
};

const patterns& compiled() {
  static const patterns& p = *new patterns;
  return p;
}

void addClauseExports(std::string_view clause, std::set<std::string>& runtime, std::set<std::string>& types,
                      bool typeClause) {
  clause = trimmed(clause);
  if (!clause.empty() && clause.front() == '{') clause.remove_prefix(1);
  if (!clause.empty() && clause.back() == '}') clause.remove_suffix(1);
  size_t start = 0;
  while (start <= clause.size()) {
    size_t comma = clause.find(',', start);
    std::string_view part =
        trimmed(clause.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    start = comma == std::string_view::npos ? clause.size() + 1 : comma + 1;
    if (part.empty()) continue;
    bool typeOnly = typeClause;
    if (part.starts_with("type ")) {
      std::string_view rest = trimmed(part.substr(5));
      if (!rest.empty() && !rest.starts_with("as ")) {
        part = rest;
        typeOnly = true;
      }
    }
    std::string name;
    if (!RE2::PartialMatch(part, compiled().clauseName, &name)) name = std::string(part);
    if (name == "default") throw errors::Error("TypeScript public API entrypoints must not export a default alias");
    if (!RE2::FullMatch(name, compiled().identifier)) {
      throw errors::Error("TypeScript public API re-exports must use identifier names");
    }
    (typeOnly ? types : runtime).insert(std::move(name));
  }
}

std::vector<std::string_view> splitTopLevelComma(std::string_view list) {
  std::vector<std::string_view> parts;
  depths d;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    d.track(c);
    if (!d.zero()) continue;
    if (c == ',') {
      parts.push_back(list.substr(start, i - start));
      start = i + 1;
    } else if (c == '<' || (c == '>' && (i == 0 || list[i - 1] != '='))) {
      unsupportedGrammar("top-level angle-bracket syntax in variable exports is not admitted");
    }
  }
  parts.push_back(list.substr(start));
  return parts;
}

std::vector<std::string> variableExportNames(std::string_view list) {
  std::vector<std::string> names;
  for (std::string_view part : splitTopLevelComma(list)) {
    part = trimmed(part);
    if (size_t eq = part.find('='); eq != std::string_view::npos) part = trimmed(part.substr(0, eq));
    if (size_t colon = part.find(':'); colon != std::string_view::npos) part = trimmed(part.substr(0, colon));
    if (!RE2::FullMatch(part, compiled().identifier)) {
      throw errors::Error("TypeScript public API variable exports must use identifier declarations");
    }
    names.emplace_back(part);
  }
  return names;
}

}  // namespace

std::vector<std::string> exportStatements(std::string_view source) {
  const lexicalScan scan = scanTypeScriptSource(source);
  std::vector<std::string> statements;
  const auto& offsets = scan.topLevelExportOffsets;
  for (size_t k = 0; k < offsets.size(); ++k) {
    const size_t limit = k + 1 < offsets.size() ? offsets[k + 1] : source.size();
    const size_t end = exportStatementEnd(scan.masked, offsets[k], limit);
    std::string statement = normalised(std::string_view(scan.masked).substr(offsets[k], end - offsets[k]));
    if (!statement.empty()) statements.push_back(std::move(statement));
  }
  return statements;
}

Exports CollectExports(std::string_view source) {
  std::set<std::string> runtime;
  std::set<std::string> types;
  const patterns& p = compiled();
  for (const std::string& statement : exportStatements(source)) {
    std::string group;
    if (statement.starts_with("export *")) {
      throw errors::Error("TypeScript public API entrypoints must not use export *");
    }
    if (statement.starts_with("export default") || statement.starts_with("export =")) {
      throw errors::Error("TypeScript public API entrypoints must not use default exports");
    }
    if (statement.starts_with("export declare")) {
      throw errors::Error("TypeScript public API entrypoints must not use ambient declare exports");
    }
    if (RE2::PartialMatch(statement, p.typeExport, &group)) {
      addClauseExports(group, runtime, types, true);
    } else if (RE2::PartialMatch(statement, p.namedExport, &group)) {
      addClauseExports(group, runtime, types, false);
    } else if (RE2::PartialMatch(statement, p.runtimeDecl, &group)) {
      runtime.insert(group);
    } else if (RE2::PartialMatch(statement, p.typeDecl, &group)) {
      types.insert(group);
    } else if (RE2::PartialMatch(statement, p.varDecl, &group)) {
      for (std::string& name : variableExportNames(group)) runtime.insert(std::move(name));
    } else {
      throw errors::Error("unsupported public export statement");
    }
  }
  return {std::vector<std::string>(runtime.begin(), runtime.end()),
          std::vector<std::string>(types.begin(), types.end())};
}

}  // namespace corvane::publicapi
