// The two checksums a PAR2 set is built from, MD5 and CRC32, taken from
// the system's libraries (nettle, and ISA-L where it is installed, else
// zlib) behind this small interface.
// Both are loaded only when a run first needs them, as the SHA-256 of the
// join is: a run that makes no recovery set never maps them.
#ifndef FENWIX_PLATFORM_PAR2_CHECKSUMS_H_
#define FENWIX_PLATFORM_PAR2_CHECKSUMS_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace fenwix {

// Loads both libraries the first time; nullptr once they are loaded, else
// the loader's reason. From one thread, before any thread uses anything
// else here; after that safe on several threads at once.
const char* loadPar2Checksums();

using Md5Sum = std::array<std::uint8_t, 16>;

// An MD5 fed in parts. A copy goes on apart from the original.
class Md5Stream {
 public:
  Md5Stream();
  void add(const void* bytes, std::size_t count);
  // Adds count zero bytes.
  void addZeros(std::uint64_t count);
  // Ends the hash; the stream starts afresh after it.
  Md5Sum finish();
  // A second stream that has been fed what this one has.
  Md5Stream copy() const { return *this; }

 private:
  alignas(16) unsigned char state_[128];
};

Md5Sum md5Of(const void* bytes, std::size_t count);

// CRC-32 as Ethernet, zip and PAR2 have it: crc32Update(0, ...) starts one,
// and a running value goes on with the next bytes.
std::uint32_t crc32Update(std::uint32_t crc, const void* bytes,
                          std::size_t count);
std::uint32_t crc32AddZeros(std::uint32_t crc, std::uint64_t count);

// Which library the CRC-32 comes from: "ISA-L" or "zlib".
const char* crc32LibraryName();
// For the tests, which hold the two to the same values: zlib's CRC-32
// even where ISA-L is there. Not while another thread takes a CRC.
void crc32UseZlib(bool zlib);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_PAR2_CHECKSUMS_H_
