// The two checksums a PAR2 set is built from, MD5 and CRC32, taken from
// the system's libraries (libcrypto and zlib) behind this small interface,
// so that the set's code does not depend on which library computes them.
#ifndef FENWIX_PLATFORM_PAR2_CHECKSUMS_H_
#define FENWIX_PLATFORM_PAR2_CHECKSUMS_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace fenwix {

using Md5Sum = std::array<std::uint8_t, 16>;

// An MD5 fed in parts. Move-only; finish() ends it, after which add() and
// finish() may not be called again.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(Md5Stream&& other) noexcept;
  Md5Stream& operator=(Md5Stream&& other) noexcept;
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;

  void add(const void* bytes, std::size_t count);
  // Adds count zero bytes.
  void addZeros(std::uint64_t count);
  Md5Sum finish();
  // A second stream that has been fed what this one has, to go on apart.
  Md5Stream copy() const;

 private:
  void* context_;
};

Md5Sum md5Of(const void* bytes, std::size_t count);

// CRC-32 as Ethernet, zip and PAR2 have it: crc32Update(0, ...) starts one,
// and a running value goes on with the next bytes.
std::uint32_t crc32Update(std::uint32_t crc, const void* bytes,
                          std::size_t count);
std::uint32_t crc32AddZeros(std::uint32_t crc, std::uint64_t count);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_PAR2_CHECKSUMS_H_
