// Portable identity of repository-relative paths.
//
// Two paths name the same file for corvane exactly when their identity keys are
// equal: a key is the path in Unicode Normalization Form C with full case folding
// applied, so spellings that differ only in letter case or in Unicode composition
// collide, as they would on a case-insensitive or normalising file system. Keys are
// only compared, never stored or shown. Every function is pure and thread-safe.
//
//   std::string a = pathidentity::Key("Docs/Readme.md");   // == Key("docs/README.MD")
//   if (pathidentity::Overlaps("docs", "Docs/a.md")) refuse();
//   for (const pathidentity::Prefix& p : pathidentity::Prefixes("a/b/c")) use(p.Path);
//
// The character data is that of the ICU library the program is linked with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::pathidentity {

// The largest valid path in bytes of UTF-8, and the most "/"-separated components.
inline constexpr size_t MaximumBytes = 1024;
inline constexpr size_t MaximumComponents = 64;

// One leading part of a path: the first components joined by "/" as spelled in the
// input (`Path`), and its identity key (`Key`).
struct Prefix {
  std::string Key;
  std::string Path;
  bool operator==(const Prefix&) const = default;
};

// Returns the identity key of a valid path; throws the validation error otherwise.
// The key may be longer than the path.
std::string Key(std::string_view value);

// Returns the n leading parts of a path of n components, shortest first, each with
// its key; throws the validation error of an invalid path.
std::vector<Prefix> Prefixes(std::string_view value);

// Returns true when the two paths name the same file or one lies inside the other.
// Throws the validation error of the left path first, then of the right one.
bool Overlaps(std::string_view left, std::string_view right);

// Returns true when `candidateKey` names something strictly inside `ancestorKey`:
// it is longer, begins with it, and continues with "/".
bool WithinKey(std::string_view candidateKey, std::string_view ancestorKey);

// Throws the first rule a path breaks: valid UTF-8, a bounded canonical relative
// POSIX path (no "/" at the start, no backslash, lexically clean, not "."), at most
// MaximumComponents components, none of them empty, "." or "..".
void Validate(std::string_view value);

// Returns the lexically cleaned form of a slash-separated path: runs of "/" become
// one, "." elements go, ".." removes the element before it (kept at the start of a
// relative path, dropped after a leading "/"), no trailing "/", and "." for nothing.
std::string CleanPath(std::string_view value);

}  // namespace corvane::pathidentity
