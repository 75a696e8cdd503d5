// The freshness check of an installed skill file: two observations through the
// inspection lease that must agree.
#include <unicode/utf8.h>

#include <cerrno>

#include "internal/command/agentintegration/internal.h"

namespace corvane::agentintegration {
namespace {

namespace rt = repositorytransaction;

// Decides whether the skill file on disk equals the generated document and reports it as current,
// stale, missing or invalid. Check supplies the real lease operations; checkWithDependencies opens
// one lease, runs observeCheckFile twice, compares the two observations, verifies the root and
// closes the lease. One observation opens the file, inspects it, reads up to maximumCheckBytes,
// inspects it again and closes it. Once something is open, a failure is held in an optional
// outcome instead of leaving at once, so that the close still runs and its error can be joined.
// The finish step looks at cancellation last, then throws the outcome or returns the result.
struct checkObservation {
  std::string state;
  std::string content;
  // Empty when the open step ended as "missing" or "invalid"; set once an opened file has been
  // inspected, even if it is not a regular file.
  std::optional<struct stat> info;
  // Handed to openFile by reference, so the route taken to the file is part of what the two
  // observations must agree on.
  rootpath::RouteObservation route;
};

// Names the operation but drops the cause. The catch blocks reach it after clean-up and machine
// failures have been sorted out, because those two must keep their cause.
errors::Error checkOperationError(std::string_view operation) {
  return errors::Error(errors::Format("integration check operation failed: %s", {operation}));
}

// The clean-up error of `operation`: the read clean-up error, which is `cause`
// itself or wraps it, so that the line ends with the failed call and its errno.
errors::Error checkCleanupError(std::string_view operation, const errors::Error& cause) {
  // A traversal clean-up error lacks the read clean-up identity, so it is wrapped to gain it.
  // Callers can then test for ErrReadCleanup alone, whichever layer failed to close.
  const errors::Error cleanup =
      cause.Is(rt::ErrReadCleanup)
          ? cause
          : errors::Error::Wrap(std::string(rt::ErrReadCleanup.name) + ": %w", cause, &rt::ErrReadCleanup);
  return errors::Error::Wrap(errors::Format("integration check operation failed: %s: ", {operation}) + "%w", cleanup);
}

// The failed operation with its cause, for a failure of the machine (no
// descriptor left, an input/output error): the file's state is unknown, and the
// line says why. passMachineFailure throws it for such a failure.
errors::Error machineFailure(std::string_view operation, const errors::Error& cause) {
  return errors::Error::Wrap(errors::Format("integration check operation failed: %s: ", {operation}) + "%w", cause);
}

// Returns normally for any other error, so a catch block calls it first and then goes on to its
// own classification. Called after the generic throw, it would never run and the errno would be
// lost.
void passMachineFailure(std::string_view operation, const errors::Error& e) {
  if (e.Is(errors::ErrEnvironment)) throw machineFailure(operation, e);
}

// Keeps the cancellation as the cause, since finish walks the cause chain to see whether it has
// already been reported.
errors::Error cancelledError(const errors::Error& cause) {
  return errors::Error::Wrap("integration check operation cancelled: %w", cause);
}

// Device and inode catch a file swapped by rename even when the bytes are equal; size and
// nanosecond modification time catch writes in place. Access time is left out because the check's
// own reading may change it.
bool sameCheckFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Two "missing" observations are equal when their routes agree, as both have empty content and no
// info. The has_value test must come before the dereference below, which relies on both sides
// being set.
bool sameCheckObservation(const checkObservation& a, const checkObservation& b) {
  if (!a.route.Equal(b.route) || a.state != b.state || a.content != b.content) return false;
  if (a.info.has_value() != b.info.has_value()) return false;
  return !a.info || sameCheckFile(*a.info, *b.info);
}

// Accepts well-formed UTF-8 without a NUL byte; empty input passes. The caller hands over at most
// 8192 bytes, so the narrowing to int32_t keeps the length intact.
bool validText(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // The macro itself moves i past the sequence it reads, which is why the loop has no increment,
    // and sets c negative for an ill-formed one. For the bytes C3 28 the lead byte has no
    // continuation byte, so the result is false.
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Returns the outcome error with the clean-up error of a failed close joined.
void closeFile(rt::InspectionFile& file, std::optional<errors::Error>& outcome, checkObservation& observation) {
  try {
    file.Close();
  } catch (const errors::Error& e) {
    // A failed close voids the observation, so no state is handed on from it. An earlier outcome
    // stays first in the joined text.
    observation = checkObservation{};
    const errors::Error cleanup = checkCleanupError("close selected file", e);
    outcome = outcome ? joinOnOneLine(*outcome, cleanup) : cleanup;
  }
}

checkObservation observeCheckFile(const rt::Context& ctx, rt::InspectionLease& lease, const Document& document,
                                  const checkDependencies& dependencies) {
  // Runs at the start of both observations, so a cancellation between them stops the second before
  // it opens anything.
  if (const auto cancelled = ctx.Err()) throw cancelledError(*cancelled);
  checkObservation observation;
  std::optional<rt::InspectionFile> file;
  try {
    file.emplace(dependencies.openFile(lease, document.Path, observation.route));
  } catch (const errors::Error& e) {
    // A failed close keeps the clean-up class, with its errno in the text.
    if (e.Is(rt::ErrReadCleanup) || e.Is(rootpath::ErrTraversalCleanup))
      throw checkCleanupError("open selected file", e);
    passMachineFailure("open selected file", e);
    // A changed or ambiguous route or a refused permission says nothing certain about the file, so
    // it is an error and not a state. This test comes before the "missing" and "invalid" ones so
    // that such a failure is not reported as either.
    if (e.Is(rt::ErrInspectionRouteChanged) || e.Is(rootpath::ErrAmbiguousRoute) || e.SystemErrno() == EACCES ||
        e.SystemErrno() == EPERM) {
      throw checkOperationError("open selected file");
    }
    // An absent file is a normal answer. Returning here is fine for clean-up, as no file was
    // emplaced and there is nothing to close.
    if (e.Is(rootpath::ErrNotExist) || e.SystemErrno() == ENOENT) {
      observation.state = "missing";
      return observation;
    }
    if (e.Is(rt::ErrUnsafeInspectionRoute)) {
      observation.state = "invalid";
      return observation;
    }
    throw checkOperationError("open selected file");
  }
  // From here the file is open, so errors are caught into this variable and thrown after closeFile
  // has run.
  std::optional<errors::Error> outcome;
  try {
    struct stat first {};
    try {
      first = file->Stat();
    } catch (const errors::Error& e) {
      passMachineFailure("inspect selected file", e);
      throw checkOperationError("inspect selected file");
    }
    observation.info = first;
    // A non-regular file, such as a directory, is not read; its info is still kept for the
    // comparison.
    if (!S_ISREG(first.st_mode)) {
      observation.state = "invalid";
    } else {
      // The buffer size is the read limit: at most 8192 bytes are taken, however large the file
      // is.
      std::string bytes(static_cast<size_t>(maximumCheckBytes), '\0');
      size_t read = 0;
      try {
        // One Read may return fewer bytes than asked for, so the loop goes on until the buffer is
        // full or Read returns 0 at the end of the file.
        while (read < bytes.size()) {
          const size_t n = file->Read(bytes.data() + read, bytes.size() - read);
          if (n == 0) break;
          read += n;
        }
      } catch (const errors::Error& e) {
        passMachineFailure("read selected file", e);
        throw checkOperationError("read selected file");
      }
      bytes.resize(read);
      struct stat second {};
      try {
        second = file->Stat();
      } catch (const errors::Error& e) {
        passMachineFailure("reinspect selected file", e);
        throw checkOperationError("reinspect selected file");
      }
      // For a file of 9000 bytes the expected count is 8192, so a full buffer agrees and the size
      // test below makes it "invalid". For a file of 100 bytes of which 60 could be read, the
      // counts differ and the check fails as changed while reading.
      const int64_t expected = std::min<int64_t>(first.st_size, maximumCheckBytes);
      if (!sameCheckFile(first, second) || static_cast<int64_t>(read) != expected) {
        throw checkOperationError("selected file changed while reading");
      }
      if (first.st_size > maximumCheckBytes || !validText(bytes)) {
        observation.state = "invalid";
      } else {
        // The comparison is byte for byte; a single changed line ending makes the file "stale".
        observation.state = bytes == document.Content() ? "current" : "stale";
      }
      // The bytes are kept for "stale" and "invalid" too, so that a change between two
      // observations with the same state is noticed. The move must follow the comparisons above,
      // which still read them.
      observation.content = std::move(bytes);
    }
  } catch (const errors::Error& e) {
    outcome = e;
  }
  // Must come before the throw below, so that the file is closed on the failing path as well.
  closeFile(*file, outcome, observation);
  if (outcome) throw *outcome;
  return observation;
}

}  // namespace

errors::Error joinOnOneLine(const errors::Error& first, const errors::Error& second) {
  // The second error stays attached as the cause, so every identity along its
  // chain (a failure of the machine among them) is still found; of the first,
  // its first identity is kept, and a failure of the machine before any other.
  const errors::Sentinel* kind = nullptr;
  // Walks from the outer error to its causes and stops at the first one that has an identity; kind
  // stays null if none has.
  for (const errors::Error* e = &first; e != nullptr && kind == nullptr; e = e->cause()) kind = e->kind();
  // If the second error already carries the environment identity, it is found through the cause
  // and the first error's own identity can be kept. Otherwise it must be lifted here, because the
  // first error's chain is not attached to the result.
  if (first.Is(errors::ErrEnvironment) && !second.Is(errors::ErrEnvironment)) kind = &errors::ErrEnvironment;
  // (The check's texts hold no "%w" of their own.)
  return errors::Error::Wrap(first.message() + "; %w", second, kind);
}

CheckResult checkWithDependencies(const rt::Context& ctx, std::string_view root, const Document& document,
                                  const checkDependencies& dependencies) {
  std::optional<errors::Error> outcome;
  CheckResult result;
  // The cancellation step runs last on every way out.
  const auto finish = [&]() -> CheckResult {
    if (const auto cancelled = ctx.Err()) {
      bool wrapped = false;
      // Looks for the cancellation text along the outcome's chain, so that an outcome thrown by
      // observeCheckFile for the same cancellation does not name it twice.
      for (const errors::Error* e = outcome ? &*outcome : nullptr; e != nullptr; e = e->cause()) {
        wrapped = wrapped || e->message() == cancelled->message();
      }
      if (!wrapped)
        outcome = outcome ? joinOnOneLine(*outcome, cancelledError(*cancelled)) : cancelledError(*cancelled);
    }
    if (outcome) throw *outcome;
    return result;
  };
  // Comes before the argument checks, so a call that is already cancelled reports that instead of
  // a missing document.
  if (ctx.Err()) return finish();
  if (document.Tool.empty() || document.Path.empty() || document.Content().empty() || document.Identity.empty() ||
      document.ContentDigest.empty() || document.CapabilityDigest.empty()) {
    outcome = checkOperationError("source document is required");
    return finish();
  }
  // Calling an empty std::function would throw std::bad_function_call, which the handlers for
  // errors::Error below do not catch.
  if (!dependencies.openFile || !dependencies.closeLease) {
    outcome = checkOperationError("inspection dependencies are incomplete");
    return finish();
  }
  std::optional<rt::InspectionLease> lease;
  try {
    lease.emplace(rt::OpenInspectionLease(ctx, root));
  } catch (const errors::Error& e) {
    // The order matters: a clean-up error may also be a machine failure, and the clean-up identity
    // has to win. No lease is held on this path, so closeLease is not called.
    outcome = e.Is(rt::ErrReadCleanup) || e.Is(rootpath::ErrTraversalCleanup)
                  ? checkCleanupError("open repository inspection lease", e)
              : e.Is(errors::ErrEnvironment) ? machineFailure("open repository inspection lease", e)
                                             : checkOperationError("open repository inspection lease");
    return finish();
  }
  try {
    const checkObservation first = observeCheckFile(ctx, *lease, document, dependencies);
    const checkObservation second = observeCheckFile(ctx, *lease, document, dependencies);
    if (!sameCheckObservation(first, second)) throw checkOperationError("selected file changed during inspection");
    try {
      // Runs after both observations, so that their agreement is tied to the root the lease was
      // opened on.
      lease->VerifyRootIdentity();
    } catch (const errors::Error& caught) {
      passMachineFailure("verify repository root", caught);
      throw checkOperationError("repository root changed during inspection");
    }
    result = CheckResult{document, second.state};
  } catch (const errors::Error& e) {
    outcome = e;
  }
  try {
    // Reached after success and after a caught failure alike. A failed close turns even a finished
    // result into an error.
    dependencies.closeLease(*lease);
  } catch (const errors::Error& e) {
    const errors::Error cleanup = checkCleanupError("close inspection lease", e);
    outcome = outcome ? joinOnOneLine(*outcome, cleanup) : cleanup;
  }
  if (outcome) result = CheckResult{};
  return finish();
}

// Binds the two operations to the lease's own methods and leaves the rest to
// checkWithDependencies.
CheckResult Check(const rt::Context& ctx, std::string_view root, const Document& document) {
  checkDependencies dependencies;
  dependencies.openFile = [](rt::InspectionLease& lease, std::string_view path, rootpath::RouteObservation& route) {
    return lease.OpenObservedExactRegularFile(path, route);
  };
  dependencies.closeLease = [](rt::InspectionLease& lease) { lease.Close(); };
  return checkWithDependencies(ctx, root, document, dependencies);
}

// The digest is that of the generated document, not of the file found, so a "stale" result still
// tells which content was expected.
json::Value CheckResult::JSONValue() const {
  return json::Object{
      {"expectedContentDigest", document.ContentDigest},
      {"integrationId", document.Identity},
      {"kind", "tessal.integration-check.v1"},
      {"nonClaims", json::List{"Current means exact generated-byte freshness only.",
                               "No installation, update, removal, or host activation is performed or proven.",
                               "No native verification or approved-launcher invocation is proven.",
                               "Observed stability does not guarantee absence of mutations after return."}},
      {"schemaVersion", 1},
      {"state", state},
      {"targetPath", document.Path},
      {"tool", document.Tool},
  };
}

std::string CheckResult::Text() const {
  return errors::Format(
      "Integration check: %s\nTool: %s\nTarget: %s\nCurrent means generated-byte freshness only; no installation, "
      "host activation, or post-return stability is proven.\n",
      {state, document.Tool, document.Path});
}

}  // namespace corvane::agentintegration
