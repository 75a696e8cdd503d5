// The bounded lexical inventory of a TypeScript source's top-level exports.
//
// A first pass masks comments, string contents and template literals, checks
// that they and every delimiter close, and records each top-level `export`
// keyword; a second pass cuts one statement at each keyword from the masked
// copy and classifies it against a short list of admitted forms. Everything
// outside that subset of the language is refused with an error.

#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/publicapi/internal.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::publicapi {
namespace {

// Sorts the names exported by TypeScript source text into two lists, one for runtime values and
// one for types. CollectExports drives the work: scanTypeScriptSource makes the masked copy and
// the export offsets, forEachExportStatement cuts and normalises one statement per offset, and the
// patterns decide which list its names join. Masking replaces bytes one for one, so an offset
// found in the source also fits the masked copy. The scan must finish first, because the cutting
// relies on closed strings and balanced delimiters. Statements share one buffer, so names are
// copied out before the next statement overwrites it.
enum class lexicalState { code, lineComment, blockComment, singleQuoted, doubleQuoted, templateQuoted };

[[noreturn]] void unsupportedGrammar(std::string_view reason) {
  errors::Fail("unsupported TypeScript public API source grammar: %s", {reason});
}

// A byte of 128 or more is no identifier byte here. An export directly followed by one is
// recorded, but the scan then refuses that byte as code, so the offset is never used.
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

// Counts each kind of delimiter apart from the other two. Angle brackets are not counted, so code
// that splits at commas has to deal with them itself (see splitTopLevelComma).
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

// Walks the source with one state per kind of text. For example, export const a = "x;y"; keeps its
// quotes but has three blanks between them, so the semicolon in the string cannot end the
// statement when the masked copy is cut.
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
    // Zero stands for the byte past the end: a slash as the last byte then opens no comment and is
    // refused, and masked[i + 1] below is written only where it exists.
    const unsigned char next = i + 1 < n ? static_cast<unsigned char>(source[i + 1]) : 0;
    switch (state) {
      case lexicalState::code:
        if (current >= 128) unsupportedGrammar("code tokens must use direct ASCII identifiers");
        if (current == '"') {
          state = lexicalState::doubleQuoted;
        } else if (current == '\'') {
          state = lexicalState::singleQuoted;
        } else if (current == '/') {
          // Telling a division from a regular expression literal takes a parser, and a literal
          // could hold quotes or braces that would upset the states, so both are refused.
          if (next != '/' && next != '*') unsupportedGrammar("slash tokens outside comments are not admitted");
          masked[i] = masked[i + 1] = ' ';
          state = next == '/' ? lexicalState::lineComment : lexicalState::blockComment;
          i += 2;
          continue;
        } else if (current == '\\') {
          unsupportedGrammar("escaped code identifiers are not admitted");
        } else if (current == '`') {
          // The backticks are blanked along with the contents, so a variable set to a template
          // reaches the patterns as export const a = ; and still yields a.
          masked[i] = ' ';
          state = lexicalState::templateQuoted;
        } else {
          // Needs the whole word at depth zero: exported, reexport, obj.export and an export
          // inside braces are not recorded.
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
              // An unmatched closer is an error here, whereas depths::track stays at zero; the
              // later passes therefore work on text whose counts are known to balance.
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
        // The three bytes are stepped over because the code state would refuse the first of them
        // as non-ASCII. They stay in the masked copy, where whiteSpaceWidth takes them as white
        // space.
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
            // Carriage return and line feed form one break. Stepping over the first alone would
            // leave the line feed to be met with escaped already false, and the continuation would
            // be refused.
            i += 2;
          } else {
            ++i;
          }
          continue;
        }
        // The byte after a backslash is blanked unread, so an escaped quote does not close the
        // string and the second of two backslashes does not escape what follows.
        if (escaped) {
          masked[i] = ' ';
          escaped = false;
        } else if (current == '\\') {
          masked[i] = ' ';
          escaped = true;
        } else if (current == close) {
          // The closing quote stays because the re-export patterns look for it. The module name
          // before it is now blanks, which normaliseInto folds into one; an empty name leaves
          // nothing between the quotes and matches no pattern.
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
          // An interpolation holds code with braces and strings of its own, which this single
          // state cannot follow. An escaped dollar sign is consumed by the branch above and does
          // not get here.
          unsupportedGrammar("template interpolation is not admitted");
        } else if (current == '`') {
          state = lexicalState::code;
        }
        ++i;
        break;
    }
  }
  // Input may end in code or in a line comment; the states listed here mean something was left
  // open. The cases need no break, as unsupportedGrammar does not return.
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

// Returns the offset just past the first semicolon outside delimiters, or limit if there is none.
// In export interface A { x: string; } const b = 1; the semicolon inside the braces is passed over
// and the one after 1 ends the cut, so a statement can carry later code with it.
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

// Writes `text` into `out` with each run of white space made one space and none
// at either end.
void normaliseInto(std::string_view text, std::string& out) {
  out.clear();
  size_t i = 0;
  bool pendingSpace = false;
  while (i < text.size()) {
    if (size_t width = whiteSpaceWidth(text, i)) {
      // A run at the start finds out empty and leaves nothing pending; a run at the end stays
      // pending and is never written.
      pendingSpace = !out.empty();
      i += width;
      continue;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    out.push_back(text[i++]);
  }
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The patterns, built on first use and never destroyed.
struct patterns {
  // Anchored at both ends, so a re-export without a semicolon has to be the last code in its cut:
  // followed by const b = 1; it becomes one longer statement and is refused. A list without from,
  // such as export { a };, matches no pattern.
  RE2 namedExport{R"(^export\s+(\{[^}]+\})\s+from\s+["'][^"']+["'];?$)", RE2::Quiet};
  RE2 typeExport{R"(^export\s+type\s+(\{[^}]+\})\s+from\s+["'][^"']+["'];?$)", RE2::Quiet};
  // Reads the head of the declaration and ignores the body. A generator's star fits nowhere
  // between function and the name, so function* g is refused.
  RE2 runtimeDecl{
      R"(^export\s+(?:abstract\s+)?(?:async\s+)?(?:function|class|enum)\s+([A-Za-z_$][A-Za-z0-9_$]*)(?:[^A-Za-z0-9_$]|$))",
      RE2::Quiet};
  RE2 typeDecl{R"(^export\s+(?:interface|type)\s+([A-Za-z_$][A-Za-z0-9_$]*)(?:[^A-Za-z0-9_$]|$))", RE2::Quiet};
  RE2 varDecl{R"(^export\s+(?:const|let|var)\s+(.+?);?$)", RE2::Quiet};
  RE2 clauseName{R"(\bas\s+([A-Za-z_$][A-Za-z0-9_$]*)$)", RE2::Quiet};
  RE2 identifier{R"(^[A-Za-z_$][A-Za-z0-9_$]*$)", RE2::Quiet};
};

const patterns& compiled() {
  static const patterns& p = *new patterns;
  return p;
}

// The names found so far; sorted and freed of repeats once, at the end.
struct nameLists {
  std::vector<std::string> runtime;
  std::vector<std::string> types;
};

// Files the outward name of each part, which is the alias where there is one. From { a, type B, c
// as d, } in a plain clause come a and d as runtime names and B as a type; the empty part after
// the last comma is skipped.
void addClauseExports(std::string_view clause, nameLists& names, bool typeClause) {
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
      // The word type is a modifier unless an alias follows it: { type as x } renames an export
      // called type, so x is filed by the kind of the clause.
      if (!rest.empty() && !rest.starts_with("as ")) {
        part = rest;
        typeOnly = true;
      }
    }
    re2::StringPiece alias;
    std::string_view name = part;
    // A string alias has been masked and does not match here; the whole part then stands as the
    // name and fails the identifier test.
    if (RE2::PartialMatch(part, compiled().clauseName, &alias)) name = std::string_view(alias.data(), alias.size());
    if (name == "default") throw errors::Error("TypeScript public API entrypoints must not export a default alias");
    if (!RE2::FullMatch(name, compiled().identifier)) {
      throw errors::Error("TypeScript public API re-exports must use identifier names");
    }
    (typeOnly ? names.types : names.runtime).emplace_back(name);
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

// Adds the names of a declaration list to `out`, in order.
void addVariableExportNames(std::string_view list, std::vector<std::string>& out) {
  for (std::string_view part : splitTopLevelComma(list)) {
    part = trimmed(part);
    // The name ends at the first = or colon. In f: (x: number) => void = g the first = belongs to
    // the arrow, yet the colon cut still leaves f. A destructuring pattern such as { a, b } keeps
    // its braces and fails the identifier test.
    if (size_t eq = part.find('='); eq != std::string_view::npos) part = trimmed(part.substr(0, eq));
    if (size_t colon = part.find(':'); colon != std::string_view::npos) part = trimmed(part.substr(0, colon));
    if (!RE2::FullMatch(part, compiled().identifier)) {
      throw errors::Error("TypeScript public API variable exports must use identifier declarations");
    }
    out.emplace_back(part);
  }
}

// Calls `each` with every export statement in source order, white space
// normalised. The whole source is scanned first, so a lexical error comes
// before any statement; one statement is held at a time, in one buffer.
template <typename F>
void forEachExportStatement(std::string_view source, F&& each) {
  const lexicalScan scan = scanTypeScriptSource(source);
  const auto& offsets = scan.topLevelExportOffsets;
  std::string statement;
  for (size_t k = 0; k < offsets.size(); ++k) {
    const size_t limit = k + 1 < offsets.size() ? offsets[k + 1] : source.size();
    const size_t end = exportStatementEnd(scan.masked, offsets[k], limit);
    normaliseInto(std::string_view(scan.masked).substr(offsets[k], end - offsets[k]), statement);
    if (!statement.empty()) each(std::string_view(statement));
  }
}

// The lists stay in the run's cache, so they give back what growing them left
// spare (up to half of a large list).
std::vector<std::string> sortedUnique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  // Repeats are ordinary input, since each overload of a function exports the same name.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  names.shrink_to_fit();
  return names;
}

}  // namespace

Exports CollectExports(std::string_view source) {
  nameLists names;
  const patterns& p = compiled();
  forEachExportStatement(source, [&](std::string_view statement) {
    re2::StringPiece match;
    // These prefix tests give refusals a message of their own; the patterns below would not admit
    // such statements either. They rely on normaliseInto having left a single blank after export.
    if (statement.starts_with("export *")) {
      throw errors::Error("TypeScript public API entrypoints must not use export *");
    }
    if (statement.starts_with("export default") || statement.starts_with("export =")) {
      throw errors::Error("TypeScript public API entrypoints must not use default exports");
    }
    if (statement.starts_with("export declare")) {
      throw errors::Error("TypeScript public API entrypoints must not use ambient declare exports");
    }
    // The captured group is a view into the statement, not a copy of it.
    auto group = [&match] { return std::string_view(match.data(), match.size()); };
    if (RE2::PartialMatch(statement, p.typeExport, &match)) {
      addClauseExports(group(), names, true);
    } else if (RE2::PartialMatch(statement, p.namedExport, &match)) {
      addClauseExports(group(), names, false);
    } else if (RE2::PartialMatch(statement, p.runtimeDecl, &match)) {
      names.runtime.emplace_back(group());
    } else if (RE2::PartialMatch(statement, p.typeDecl, &match)) {
      names.types.emplace_back(group());
    } else if (RE2::PartialMatch(statement, p.varDecl, &match)) {
      addVariableExportNames(group(), names.runtime);
    } else {
      throw errors::Error("unsupported public export statement");
    }
  });
  return {sortedUnique(std::move(names.runtime)), sortedUnique(std::move(names.types))};
}

}  // namespace corvane::publicapi
