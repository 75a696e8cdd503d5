#include "internal/kernel/digest/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "internal/kernel/concurrent/concurrent.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/hexdigits/hexdigits.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::digest {

namespace {

std::string refOf(const unsigned char* md, unsigned int size) {
  std::string ref(7 + 2 * static_cast<size_t>(size), '\0');
  std::memcpy(ref.data(), "sha256:", 7);
  char* at = ref.data() + 7;
  for (unsigned int i = 0; i < size; ++i) at = hexdigits::WriteByte(at, md[i]);
  return ref;
}

// SHA-256 fetched once: looking the algorithm up on every call costs more
// than hashing the short texts most callers name. The library is set up here
// first, where each step's failure shows: left to set itself up inside the
// first fetch, it goes on past a step that could not allocate and reads through
// a lock that step never made (its default context, or the modules of its
// configuration file). The configuration file is not read: SHA-256 needs none,
// and reading it took most of a first digest's allocations. Nor does the
// library register its clean-up at exit: that allocates after the result is
// written, and the process's end frees everything anyway. The library's
// allocations end the process when they fail (outofmemory.h), so a step that
// still fails is the library or the machine failing, named as such; the next
// digest tries again.
[[noreturn]] void libraryFailed() {
  throw errors::Error("compute SHA-256 digest: the cryptography library failed", &errors::ErrEnvironment);
}

const EVP_MD* sha256() {
  static const EVP_MD* md = [] {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) libraryFailed();
    if (OSSL_LIB_CTX_get0_global_default() == nullptr) libraryFailed();
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) libraryFailed();
    return fetched;
  }();
  return md;
}

// A digest context, reused by the one-shot digests of every thread and reset by
// each (a context of its own would cost each short digest an allocation).
struct context {
  context() : ctx(EVP_MD_CTX_new()) {
    if (ctx == nullptr) libraryFailed();
  }
  ~context() { EVP_MD_CTX_free(ctx); }
  context(const context&) = delete;
  context& operator=(const context&) = delete;
  EVP_MD_CTX* ctx;
};

constinit concurrent::Spares<context> contexts;

}  // namespace

std::string SHA256BytesRef(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const EVP_MD* algorithm = sha256();
  auto lent = contexts.Take();
  EVP_MD_CTX* ctx = lent->ctx;
  if (EVP_DigestInit_ex(ctx, algorithm, nullptr) != 1 || EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, md, &size) != 1 || size != 32) {
    libraryFailed();
  }
  return refOf(md, size);
}

std::string SHA256TextRef(std::string_view text) { return SHA256BytesRef(text); }

struct SHA256Stream::state {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

SHA256Stream::SHA256Stream() : state_(std::make_unique<state>()) {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), sha256(), nullptr) != 1) libraryFailed();
}

SHA256Stream::~SHA256Stream() = default;

void SHA256Stream::Add(std::string_view piece) {
  if (EVP_DigestUpdate(state_->ctx.get(), piece.data(), piece.size()) != 1) libraryFailed();
}

std::string SHA256Stream::Ref() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), md, &size) != 1 || size != 32) libraryFailed();
  return refOf(md, size);
}

namespace {

// Hashes the pieces `produce` hands to its writer, in order.
std::string streamedRef(const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
  SHA256Stream hash;
  produce([&](std::string_view piece) { hash.Add(piece); });
  return hash.Ref();
}

}  // namespace

std::string StableJSONSHA256Ref(const json::Value& value) {
  // The pretty text goes into the hash in pieces: a large value's text is never held whole.
  return streamedRef([&](const std::function<void(std::string_view)>& write) {
    stablejson::MarshalLayoutTo(value, stablejson::kLayoutPretty, write);
  });
}

std::string StableJSONListSHA256Ref(size_t count, const std::function<json::Value(size_t)>& element) {
  return streamedRef(
      [&](const std::function<void(std::string_view)>& write) { stablejson::MarshalListTo(count, element, write); });
}

}  // namespace corvane::digest
