// The writers of the requirement view commands: one builder call per format,
// its result written to standard output or published as a file, in pieces as
// it is made where the result is large.
#include "internal/app/io.h"
#include "internal/app/requirement_commands.h"
#include "internal/app/runners.h"
#include "internal/command/requirementproofview/requirementproofview.h"
#include "internal/command/requirementsourceview/requirementsourceview.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::app {
namespace {

// Runs `build` and hands its result to `write`; a builder error becomes one
// diagnostic line and exit code 1.
template <typename Build, typename Write>
int buildAndWrite(Build build, Write write, Writer& err) {
  try {
    return write(build());
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
}

}  // namespace

int writeViewJSON(const json::Value& value, int exitCode, const errors::Error* error, std::string_view outputPath,
                  std::string_view layout, Writer& err) {
  if (error != nullptr) {
    writeDiagnostic(err, error);
    return 1;
  }
  try {
    // The writer's checks run first, as they did when the text was made before
    // the file; the text then goes to the file as it is made.
    stablejson::MarshalledSize(value, layout);
    writeRepoRelativeOutputFileFrom(outputPath, [&](const std::function<void(std::string_view)>& write) {
      stablejson::MarshalCheckedLayoutTo(value, layout, write);
    });
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return exitCode;
}

int writeSpecTreeView(json::Value input, int64_t inputBytes, const requirementcoverageview::RequirementViewArgs& args,
                      Writer& out, Writer& err) {
  namespace tree = requirementspectree;
  const std::string& path = args.OutputPath;
  if (args.Format == "html" || args.Format == "markdown") {
    // The text goes as it is made into the held result (writeWhole) or the
    // published file, never held whole in memory: the page holds an encoded
    // copy of itself and of the Markdown, and either is several times its
    // input. The tree is admitted before the path is looked at, as when the
    // text was made first. A failed write is reported as writeText does. The
    // document is handed over: its annotation lists move into the record.
    try {
      auto writer =
          args.Format == "html" ? tree::ViewHTMLWriter(std::move(input)) : tree::ViewMarkdownWriter(std::move(input));
      if (path.empty()) {
        writeWhole(out, inputBytes, writer);
      } else {
        writeRepoRelativeOutputFileFrom(path, writer);
      }
    } catch (const errors::Error& e) {
      writeDiagnostic(err, e);
      return 1;
    }
    return 0;
  }
  return buildAndWrite([&] { return tree::BuildViewJSON(std::move(input)); },
                       [&](const json::Value& value) {
                         if (path.empty()) return writeJSON(value, 0, nullptr, out, err);
                         return writeViewJSON(value, 0, nullptr, path, jsonLayoutFromWriter(out), err);
                       },
                       err);
}

int writeProofView(json::Value input, int64_t inputBytes, const requirementcoverageview::RequirementViewArgs& args,
                   Writer& out, Writer& err) {
  namespace proof = requirementproofview;
  proof::Options options;
  options.Scope = args.Scope;
  options.LocalEnvironmentClasses = args.LocalEnvironmentClasses;
  // Every format streams as it is made into the output buffer (writeWhole),
  // never held whole in memory: the page is several times its input and its
  // page document about as large again, and the record of a large input, or
  // its text, was itself many times the input. A failed write is reported as
  // writeText does.
  try {
    writeWhole(out, inputBytes, [&](const PieceSink& piece) {
      if (args.Format == "markdown") {
        proof::WriteMarkdown(input, options, piece);
      } else if (args.Format == "html") {
        proof::WriteHTML(std::move(input), options, piece);
      } else {
        proof::WriteJSON(std::move(input), options, jsonLayoutFromWriter(out), piece);
      }
    });
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return 0;
}

int writeSourceView(json::Value input, int64_t inputBytes, const requirementcoverageview::RequirementViewArgs& args,
                    Writer& out, Writer& err) {
  namespace source = requirementsourceview;
  // Each builder takes the document and releases it once its source is read.
  if (args.Format == "markdown") {
    // The text goes as it is made into the held result, one requirement at a
    // time. A failed write is reported as writeText does.
    try {
      writeWhole(out, inputBytes, [&](const PieceSink& piece) { source::WriteMarkdown(std::move(input), piece); });
    } catch (const errors::Error& e) {
      writeDiagnostic(err, e);
      return 1;
    }
    return 0;
  }
  if (args.Format == "html") {
    return buildAndWrite([&] { return source::BuildHTML(std::move(input)); },
                         [&](const std::string& text) { return writeText(text, 0, nullptr, out, err); }, err);
  }
  // The record goes as it is made into the held result (writeWhole), never
  // built whole: it holds every list of the source beside its requirements. A
  // failed write is reported as writeText does.
  try {
    const std::string layout = jsonLayoutFromWriter(out);
    writeWhole(out, inputBytes, [&](const PieceSink& piece) { source::WriteJSON(std::move(input), layout, piece); });
  } catch (const errors::Error& e) {
    writeDiagnostic(err, e);
    return 1;
  }
  return 0;
}

}  // namespace corvane::app
