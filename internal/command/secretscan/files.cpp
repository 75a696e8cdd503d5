// The file record shared by the inventories, and standard base64 decoding.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/secretscan/secretscan.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::secretscan {
namespace {

constexpr std::string_view kFileKeys[] = {"contentBase64", "path", "state"};

constexpr std::array<int8_t, 256> decodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kDecode = decodeTable();

}  // namespace

bool DecodeStandardBase64(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  uint32_t quantum = 0;
  int have = 0;     // symbols in the current quantum
  int padding = 0;  // "=" seen; only the end of the text may follow them
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding completes a quantum of two or three symbols.
      if (have + padding < 2) return false;
      ++padding;
      if (have + padding > 4) return false;
      continue;
    }
    if (padding != 0) return false;
    const int8_t v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0) return false;
    quantum = (quantum << 6) | static_cast<uint32_t>(v);
    if (++have == 4) {
      out.push_back(static_cast<char>(quantum >> 16));
      out.push_back(static_cast<char>(quantum >> 8));
      out.push_back(static_cast<char>(quantum));
      quantum = 0;
      have = 0;
    }
  }
  if (padding == 0) return have == 0;
  if (have + padding != 4) return false;
  if (have == 2) {
    out.push_back(static_cast<char>(quantum >> 4));
  } else {
    out.push_back(static_cast<char>(quantum >> 10));
    out.push_back(static_cast<char>(quantum >> 2));
  }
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
