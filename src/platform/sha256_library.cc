#include "platform/sha256_library.h"

#include <dlfcn.h>
#include <nettle/sha2.h>

namespace fenwix {

namespace {

// The library's own names: the header maps sha256_init and the others to
// these.
using InitFunction = decltype(&nettle_sha256_init);
using UpdateFunction = decltype(&nettle_sha256_update);
using DigestFunction = decltype(&nettle_sha256_digest);

static_assert(sizeof(sha256_ctx) <= sizeof(Sha256State::bytes));
static_assert(alignof(sha256_ctx) <= alignof(Sha256State));

// The soname of the Debian package libnettle8, which the program's package
// depends on. nettle picks the processor's SHA instructions itself where
// it has them.
constexpr char libraryName[] = "libnettle.so.8";

InitFunction initHash = nullptr;
UpdateFunction updateHash = nullptr;
DigestFunction digestHash = nullptr;

sha256_ctx* contextOf(Sha256State& state) {
  return reinterpret_cast<sha256_ctx*>(state.bytes);
}

}  // namespace

const char* loadSha256Library() {
  if (digestHash != nullptr) {
    return nullptr;
  }
  void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return dlerror();
  }
  // A pointer to a function from dlsym: POSIX promises the conversion.
  initHash =
      reinterpret_cast<InitFunction>(dlsym(library, "nettle_sha256_init"));
  updateHash =
      reinterpret_cast<UpdateFunction>(dlsym(library, "nettle_sha256_update"));
  digestHash =
      reinterpret_cast<DigestFunction>(dlsym(library, "nettle_sha256_digest"));
  if (initHash == nullptr || updateHash == nullptr || digestHash == nullptr) {
    digestHash = nullptr;
    return "libnettle.so.8 has no SHA-256";
  }
  return nullptr;
}

void sha256Start(Sha256State& state) { initHash(contextOf(state)); }

void sha256Update(Sha256State& state, const void* bytes, std::size_t count) {
  updateHash(contextOf(state), count, static_cast<const std::uint8_t*>(bytes));
}

void sha256Finish(Sha256State& state, std::uint8_t* digest) {
  digestHash(contextOf(state), SHA256_DIGEST_SIZE, digest);
}

}  // namespace fenwix
