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

// Decodes whole quanta in which "=" stands only at the end, three bytes per
// quantum (a padding "=" decodes as a zero symbol). EVP_DecodeBlock refuses
// every other byte outside the alphabet, except that it trims blanks from the
// start and blanks, line breaks and "-" from the end; a run that begins or ends
// with anything but a symbol or "=" is refused here, so nothing is trimmed.
bool decodeQuanta(std::string_view quanta, char* out, size_t& written) {
  if (!isBase64Symbol(quanta.front()) || (quanta.back() != '=' && !isBase64Symbol(quanta.back()))) return false;
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out + written),
                                reinterpret_cast<const unsigned char*>(quanta.data()), static_cast<int>(quanta.size()));
  if (n < 0) return false;
  written += static_cast<size_t>(n);
  return true;
}

}  // namespace

bool DecodeStandardBase64(std::string_view text, std::string& out) {
  out.clear();
  // Line breaks may stand anywhere and are dropped first.
  std::string compact;
  if (text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos) {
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
  // two "=".
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (text.substr(0, text.size() - padding).find('=') != std::string_view::npos) return false;
  out.resize(text.size() / 4 * 3);
  size_t written = 0;
  for (size_t at = 0; at < text.size(); at += kDecodeChunk) {
    if (!decodeQuanta(text.substr(at, kDecodeChunk), out.data(), written)) return false;
  }
  // The padding decoded as zero bytes, which are not part of the data; the
  // bits it completes are not examined.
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
