// The twelve page assets, served for every view.
#include <array>

#include "internal/command/requirementbrowser/router.h"

namespace corvane::requirementbrowser::internal {

// Looks up page assets by request path in a fixed table that joins each path to embedded bytes and
// a content type. The table is built on the first lookup from the embedded file list, and holds
// views of those bytes, not copies.
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};
// Declared without a size, so loops over it need the separate count.
extern const EmbeddedFile kEmbeddedFiles[];
extern const int kEmbeddedFileCount;

namespace {

constexpr std::string_view kJavaScript = "text/javascript; charset=utf-8";
constexpr std::string_view kCSS = "text/css; charset=utf-8";

// An unknown name gives an empty view and no error, so the names in the table below must match the
// embedded ones exactly.
std::string_view Embedded(std::string_view name) {
  for (int i = 0; i < kEmbeddedFileCount; ++i) {
    if (kEmbeddedFiles[i].name == name) return kEmbeddedFiles[i].bytes;
  }
  return {};
}

const std::array<Asset, 12>& Assets() {
  // A local static is initialized once even when several threads make the first call.
  static const std::array<Asset, 12> kAssets = {{
      {"/assets/workspace.js", Embedded("workspace.js"), kJavaScript},
      {"/assets/workspace.css", Embedded("workspace.css"), kCSS},
      {"/assets/workspace-diff.js", Embedded("workspace-diff.js"), kJavaScript},
      {"/assets/workspace-json.js", Embedded("workspace-json.js"), kJavaScript},
      {"/assets/workspace-graph.js", Embedded("workspace-graph.js"), kJavaScript},
      {"/assets/workspace-icons.js", Embedded("workspace-icons.js"), kJavaScript},
      {"/assets/workspace-panels.js", Embedded("workspace-panels.js"), kJavaScript},
      {"/assets/workspace-handoff.js", Embedded("workspace-handoff.js"), kJavaScript},
      {"/assets/workspace-coverage.js", Embedded("workspace-coverage.js"), kJavaScript},
      {"/assets/workspace-requests.js", Embedded("workspace-requests.js"), kJavaScript},
      {"/assets/selection-authority.js", Embedded("selection-authority.js"), kJavaScript},
      {"/assets/workspace-navigation.js", Embedded("workspace-navigation.js"), kJavaScript},
  }};
  return kAssets;
}

}  // namespace

// The pointer leads into the static table, so callers need not free it; null means that no asset
// has this path.
const Asset* FindAsset(std::string_view path) {
  for (const Asset& asset : Assets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace corvane::requirementbrowser::internal
