#include "platform/par2_checksums.h"

#include <dlfcn.h>
#include <nettle/md5.h>

#include <cstdlib>

namespace fenwix {

namespace {

// The libraries' own names: nettle's header maps md5_init and the others
// to these.
using InitFunction = decltype(&nettle_md5_init);
using UpdateFunction = decltype(&nettle_md5_update);
using DigestFunction = decltype(&nettle_md5_digest);
// zlib's crc32(), whose form has stayed the same under the soname
// libz.so.1 since zlib 1.0: uLong crc32(uLong crc, const Bytef* buf,
// uInt len). Declared here, so that the build needs no zlib header.
using CrcFunction = unsigned long (*)(unsigned long, const unsigned char*,
                                      unsigned int);
// ISA-L's crc32_gzip_refl(), the same CRC-32 with the same running value
// (uint32_t crc32_gzip_refl(uint32_t init_crc, const unsigned char* buf,
// uint64_t len)), ten times zlib's speed with the processor's carry-less
// multiply: a piece's reader spends 4 ms on 100 MB where zlib spends 19.
using FastCrcFunction = std::uint32_t (*)(std::uint32_t, const unsigned char*,
                                          std::uint64_t);

// The sonames of the Debian packages libnettle8 and zlib1g, which the
// program's package depends on.
constexpr char nettleName[] = "libnettle.so.8";
constexpr char zlibName[] = "libz.so.1";
// Debian's libisal2, which the package recommends: where it is missing,
// zlib's CRC-32 gives the same values.
constexpr char isalName[] = "libisal.so.2";

// zlib's crc32() takes an unsigned length, so longer runs go in parts.
constexpr std::size_t crcPart = 1u << 30;

InitFunction initHash = nullptr;
UpdateFunction updateHash = nullptr;
DigestFunction digestHash = nullptr;
CrcFunction crcOf = nullptr;
FastCrcFunction fastCrcOf = nullptr;
bool zlibChosen = false;

const std::uint8_t zeros[4096] = {};

// A checksum used before its library was loaded is a fault of the caller;
// every checksum of the set would be wrong, so the process ends at once
// rather than write a recovery set that repairs nothing.
void mustBeLoaded() {
  if (crcOf == nullptr) {
    std::abort();
  }
}

md5_ctx* contextOf(unsigned char* state) {
  return reinterpret_cast<md5_ctx*>(state);
}

}  // namespace

const char* loadPar2Checksums() {
  if (crcOf != nullptr) {
    return nullptr;
  }
  void* nettle = dlopen(nettleName, RTLD_NOW | RTLD_LOCAL);
  if (nettle == nullptr) {
    return dlerror();
  }
  void* zlib = dlopen(zlibName, RTLD_NOW | RTLD_LOCAL);
  if (zlib == nullptr) {
    return dlerror();
  }
  // A pointer to a function from dlsym: POSIX promises the conversion.
  initHash = reinterpret_cast<InitFunction>(dlsym(nettle, "nettle_md5_init"));
  updateHash =
      reinterpret_cast<UpdateFunction>(dlsym(nettle, "nettle_md5_update"));
  digestHash =
      reinterpret_cast<DigestFunction>(dlsym(nettle, "nettle_md5_digest"));
  if (initHash == nullptr || updateHash == nullptr || digestHash == nullptr) {
    return "libnettle.so.8 has no MD5";
  }
  CrcFunction crc = reinterpret_cast<CrcFunction>(dlsym(zlib, "crc32"));
  if (crc == nullptr) {
    return "libz.so.1 has no crc32";
  }
  if (void* isal = dlopen(isalName, RTLD_NOW | RTLD_LOCAL)) {
    fastCrcOf =
        reinterpret_cast<FastCrcFunction>(dlsym(isal, "crc32_gzip_refl"));
    if (fastCrcOf == nullptr) {
      dlclose(isal);  // a build without it: zlib's does
    }
  }
  crcOf = crc;
  return nullptr;
}

const char* crc32LibraryName() {
  mustBeLoaded();
  return fastCrcOf != nullptr && !zlibChosen ? "ISA-L" : "zlib";
}

void crc32UseZlib(bool zlib) { zlibChosen = zlib; }

static_assert(sizeof(md5_ctx) <= 128);
static_assert(alignof(md5_ctx) <= 16);

Md5Stream::Md5Stream() : state_{} {
  mustBeLoaded();
  initHash(contextOf(state_));
}

void Md5Stream::add(const void* bytes, std::size_t count) {
  updateHash(contextOf(state_), count, static_cast<const std::uint8_t*>(bytes));
}

void Md5Stream::addZeros(std::uint64_t count) {
  while (count > 0) {
    std::size_t part =
        count < sizeof zeros ? static_cast<std::size_t>(count) : sizeof zeros;
    add(zeros, part);
    count -= part;
  }
}

Md5Sum Md5Stream::finish() {
  Md5Sum sum{};
  digestHash(contextOf(state_), sum.size(), sum.data());
  return sum;
}

Md5Sum md5Of(const void* bytes, std::size_t count) {
  Md5Stream stream;
  stream.add(bytes, count);
  return stream.finish();
}

std::uint32_t crc32Update(std::uint32_t crc, const void* bytes,
                          std::size_t count) {
  mustBeLoaded();
  const auto* next = static_cast<const unsigned char*>(bytes);
  if (fastCrcOf != nullptr && !zlibChosen) {
    return fastCrcOf(crc, next, count);
  }
  unsigned long value = crc;
  while (count > 0) {
    std::size_t part = count < crcPart ? count : crcPart;
    value = crcOf(value, next, static_cast<unsigned int>(part));
    next += part;
    count -= part;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t crc32AddZeros(std::uint32_t crc, std::uint64_t count) {
  while (count > 0) {
    std::size_t part =
        count < sizeof zeros ? static_cast<std::size_t>(count) : sizeof zeros;
    crc = crc32Update(crc, zeros, part);
    count -= part;
  }
  return crc;
}

}  // namespace fenwix
