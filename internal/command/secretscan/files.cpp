// The file record shared by the inventories, and standard base64 decoding.
#include <openssl/evp.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/command/secretscan/secretscan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::secretscan {
namespace {

constexpr std::string_view kFileKeys[] = {"contentBase64", "path", "state"};

bool isBase64Symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The longest run that one EVP_DecodeBlock call decodes: a whole number of
// quanta whose length fits its int.
constexpr size_t kDecodeChunk = size_t{1} << 28;

}  // namespace

bool DecodeStandardBase64(std::string_view text, std::string& out) {
  out.clear();
  // Line breaks may stand anywhere and are dropped first.
  std::string compact;
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    compact.resize(text.size());
    size_t kept = 0;
    for (char c : text) {
      compact[kept] = c;
      kept += (c != '\r' && c != '\n') ? 1 : 0;
    }
    compact.resize(kept);
    text = compact;
  }
  // Whole quanta of the standard alphabet, of which the last may end in one or
  // two "=". EVP_DecodeBlock reads "=" as a zero symbol and forgives blanks and
  // "-" at either end, so it sees only text admitted here.
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    if (!isBase64Symbol(text[i])) return false;
  }
  out.resize(text.size() / 4 * 3);
  size_t written = 0;
  for (size_t at = 0; at < text.size(); at += kDecodeChunk) {
    const std::string_view chunk = text.substr(at, kDecodeChunk);
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                  reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<int>(chunk.size()));
    if (n < 0) return false;
    written += static_cast<size_t>(n);
  }
  // The padding symbols decoded as zero bytes, which are not part of the data;
  // the bits they complete are not examined.
  out.resize(written - padding);
  return true;
}

std::vector<FileRecord> AdmitFiles(const json::Value& raw, std::string_view prefix) {
  const std::string p(prefix);
  if (!raw.IsList()) errors::Fail("%s files must be an array", {p});
  std::vector<FileRecord> files;
  files.reserve(raw.AsList().size());
  std::vector<std::string> paths;
  paths.reserve(raw.AsList().size());
  size_t index = 0;
  for (const json::Value& item : raw.AsList()) {
    const std::string at = errors::Format("%s files[%d]", {p, index});
    if (!item.IsObject()) errors::Fail("%s must be an object", {at});
    const json::Object& object = item.AsObject();
    admit::KnownKeys(object, kFileKeys, at);
    FileRecord file;
    const json::Value& path = admit::Member(object, "path");
    if (!path.IsString()) errors::Fail("%s.path must be a repository-relative POSIX path", {at});
    file.Path = admit::SafeRepoRelativePath(path.AsString(), at + ".path");
    file.State = admit::Enum(admit::Member(object, "state"), {"missing", "present"}, at + ".state");
    auto content = object.find("contentBase64");
    if (content != object.end()) {
      if (!content->second.IsString()) errors::Fail("%s.contentBase64 must be text", {at});
      if (file.State == "missing") errors::Fail("%s missing files must not carry contentBase64", {at});
      file.ContentBase64 = content->second.AsString();
    }
    paths.push_back(file.Path);
    files.push_back(std::move(file));
    ++index;
  }
  admit::PreserveSortedPaths(paths, p + " file paths", true);
  return files;
}

}  // namespace corvane::secretscan
