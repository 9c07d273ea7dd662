#include "platform/par2_checksums.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>

namespace fenwix {

namespace {

// zlib's crc32() takes an unsigned length, so longer runs go in parts.
constexpr std::size_t crcPart = 1u << 30;

EVP_MD_CTX* contextOf(void* context) {
  return static_cast<EVP_MD_CTX*>(context);
}

// A digest that cannot be set up or fed leaves nothing to rely on: every
// checksum of the set would be wrong, so the process ends at once rather
// than write a recovery set that repairs nothing.
void mustSucceed(int status) {
  if (status != 1) {
    std::abort();
  }
}

}  // namespace

Md5Stream::Md5Stream() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) {
    std::abort();
  }
  mustSucceed(EVP_DigestInit_ex(contextOf(context_), EVP_md5(), nullptr));
}

Md5Stream::~Md5Stream() { EVP_MD_CTX_free(contextOf(context_)); }

Md5Stream::Md5Stream(Md5Stream&& other) noexcept : context_(other.context_) {
  other.context_ = nullptr;
}

Md5Stream& Md5Stream::operator=(Md5Stream&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(contextOf(context_));
    context_ = other.context_;
    other.context_ = nullptr;
  }
  return *this;
}

void Md5Stream::add(const void* bytes, std::size_t count) {
  mustSucceed(EVP_DigestUpdate(contextOf(context_), bytes, count));
}

void Md5Stream::addZeros(std::uint64_t count) {
  static const std::uint8_t zeros[4096] = {};
  while (count > 0) {
    std::size_t part =
        count < sizeof zeros ? static_cast<std::size_t>(count) : sizeof zeros;
    add(zeros, part);
    count -= part;
  }
}

Md5Sum Md5Stream::finish() {
  Md5Sum sum{};
  unsigned int length = 0;
  mustSucceed(EVP_DigestFinal_ex(contextOf(context_), sum.data(), &length));
  return sum;
}

Md5Stream Md5Stream::copy() const {
  Md5Stream other;
  mustSucceed(
      EVP_MD_CTX_copy_ex(contextOf(other.context_), contextOf(context_)));
  return other;
}

Md5Sum md5Of(const void* bytes, std::size_t count) {
  Md5Stream stream;
  stream.add(bytes, count);
  return stream.finish();
}

std::uint32_t crc32Update(std::uint32_t crc, const void* bytes,
                          std::size_t count) {
  const auto* next = static_cast<const Bytef*>(bytes);
  uLong value = crc;
  while (count > 0) {
    std::size_t part = count < crcPart ? count : crcPart;
    value = crc32(value, next, static_cast<uInt>(part));
    next += part;
    count -= part;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t crc32AddZeros(std::uint32_t crc, std::uint64_t count) {
  static const std::uint8_t zeros[4096] = {};
  while (count > 0) {
    std::size_t part =
        count < sizeof zeros ? static_cast<std::size_t>(count) : sizeof zeros;
    crc = crc32Update(crc, zeros, part);
    count -= part;
  }
  return crc;
}

}  // namespace fenwix
