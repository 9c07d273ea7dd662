/*
 * Lays out PAR2 packets field by field into buffers the caller owns, and builds the file names of
 * a recovery set. Each writer passes its fields to small put helpers and adds up the sizes they
 * return, so the running offset is both the place of the next field and, at the end, the result.
 * Nothing here checks the size of a packet buffer, so the size functions and the writers must
 * change together. Since a header holds the MD5 of what follows it, the body and the hashed prefix
 * must be ready before the final header is written.
 */
#include "text/par2_layout.h"

#include <cstring>

namespace fenwix {

namespace {

constexpr std::uint8_t magic[8] = {'P', 'A', 'R', '2', '\0', 'P', 'K', 'T'};

// The parameter takes exactly 16 characters and the closing NUL, so a literal of another length
// does not compile. The zeros inside the literals are part of the type, which rules out strlen
// here.
constexpr Par2Type typeOf(const char (&text)[17]) {
  Par2Type type{};
  for (std::size_t i = 0; i < type.size(); ++i) {
    type[i] = static_cast<std::uint8_t>(text[i]);
  }
  return type;
}

std::size_t putBytes(std::uint8_t* out, const std::uint8_t* bytes,
                     std::size_t count) {
  std::memcpy(out, bytes, count);
  return count;
}

std::size_t putDigest(std::uint8_t* out, const Par2Digest& digest) {
  return putBytes(out, digest.data(), digest.size());
}

// Writes the low width bytes of value, lowest first: 0x0102 in width 4 becomes 02 01 00 00. Higher
// bytes are dropped without notice, and width must not exceed 8, since a shift by 64 bits is
// undefined.
std::size_t putLittleEndian(std::uint8_t* out, std::uint64_t value,
                            std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return width;
}

// Names and the creator are not terminated by a zero; they are padded to
// the next multiple of 4 with 0 to 3 of them.
std::size_t putPaddedText(std::uint8_t* out, const char* text) {
  std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  std::size_t padded = par2PaddedLength(length);
  // A text of 5 bytes gets 3 zeros, one of 8 gets none.
  std::memset(out + length, 0, padded - length);
  return padded;
}

// The order of 16-byte unsigned integers read with the first byte the
// most significant, as the other PAR2 clients sort them; equal IDs (two
// pieces alike in name, length and start cannot be, but a set must not
// depend on the sort for them) keep their series order.
bool ranksBefore(const Par2Digest* ids, std::size_t a, std::size_t b) {
  int compared = std::memcmp(ids[a].data(), ids[b].data(), ids[a].size());
  return compared < 0 || (compared == 0 && a < b);
}

// Moves the entry at root down, swapping it with the higher-ranking child until neither child
// ranks above it. Both subtrees under root must already be heaps; entries from count on are not
// touched.
void siftDown(const Par2Digest* ids, std::size_t* heap, std::size_t root,
              std::size_t count) {
  for (;;) {
    std::size_t largest = root;
    std::size_t left = 2 * root + 1;
    std::size_t right = left + 1;
    if (left < count && ranksBefore(ids, heap[largest], heap[left])) {
      largest = left;
    }
    if (right < count && ranksBefore(ids, heap[largest], heap[right])) {
      largest = right;
    }
    if (largest == root) {
      return;
    }
    std::size_t moved = heap[root];
    heap[root] = heap[largest];
    heap[largest] = moved;
    root = largest;
  }
}

// A heap sort: up to 32768 IDs in n log n steps, in place, with no memory
// beyond the caller's array.
void sortIndices(const Par2Digest* ids, std::size_t* order, std::size_t count) {
  // Entries from count / 2 on have no children, so building starts just before them: with 5
  // entries, at 1 and then 0. Going backwards makes the subtrees heaps before their parent is
  // sifted. With a count of 0 or 1 neither loop does anything.
  for (std::size_t root = count / 2; root-- > 0;) {
    siftDown(ids, order, root, count);
  }
  // The top of the heap is the last in order among those left; it goes to the end of the shrinking
  // heap, so the array fills in ascending order from the back.
  for (std::size_t end = count; end > 1; --end) {
    std::size_t largest = order[0];
    order[0] = order[end - 1];
    order[end - 1] = largest;
    siftDown(ids, order, 0, end - 1);
  }
}

std::size_t decimalWidth(std::uint32_t value) {
  std::size_t width = 1;
  for (; value >= 10; value /= 10) {
    ++width;
  }
  return width;
}

// Appends text at name[at], keeping room for the NUL; false if it does
// not fit.
bool appendText(char* name, std::size_t room, std::size_t& at,
                const char* text) {
  std::size_t length = std::strlen(text);
  if (at + length + 1 > room) {
    return false;
  }
  // Copies the NUL as well, while at stops on it, so the next call overwrites it and the name is
  // terminated after each success.
  std::memcpy(name + at, text, length + 1);
  at += length;
  return true;
}

}  // namespace

const Par2Type par2MainType = typeOf("PAR 2.0\0Main\0\0\0\0");
const Par2Type par2FileDescriptionType = typeOf("PAR 2.0\0FileDesc");
const Par2Type par2SliceChecksumType = typeOf("PAR 2.0\0IFSC\0\0\0\0");
const Par2Type par2CreatorType = typeOf("PAR 2.0\0Creator\0");
const Par2Type par2RecoverySliceType = typeOf("PAR 2.0\0RecvSlic");

std::size_t par2PaddedLength(std::size_t textLength) {
  // Rounds up in whole fours: 5 gives 8, 8 stays 8, and 0 stays 0.
  return (textLength + 3) / 4 * 4;
}

std::size_t par2Header(std::uint8_t* out, std::uint64_t bodyLength,
                       const Par2Digest& packetMd5, const Par2Digest& setId,
                       const Par2Type& type) {
  std::size_t at = putBytes(out, magic, sizeof magic);
  // The length counts the header too: a body of 44 bytes gives 108.
  at += putLittleEndian(out + at, par2HeaderSize + bodyLength, 8);
  at += putDigest(out + at, packetMd5);
  at += putDigest(out + at, setId);
  at += putDigest(out + at, type);
  return at;
}

// Must give the same bytes as the header from par2HashedFrom on, or the MD5 would not match the
// packet written.
std::size_t par2HashedPrefix(std::uint8_t* out, const Par2Digest& setId,
                             const Par2Type& type) {
  std::size_t at = putDigest(out, setId);
  return at + putDigest(out + at, type);
}

std::size_t par2FileIdSourceSize(std::size_t nameLength) {
  // 16 bytes of MD5 and 8 of length come before the name.
  return 24 + par2PaddedLength(nameLength);
}

std::size_t par2FileIdSource(std::uint8_t* out, const Par2Digest& first16kMd5,
                             std::uint64_t length, const char* name) {
  // The name as the file description packet holds it, padding included.
  std::size_t at = putDigest(out, first16kMd5);
  at += putLittleEndian(out + at, length, 8);
  return at + putPaddedText(out + at, name);
}

void par2Ranks(const Par2Digest* fileIds, std::size_t count, std::size_t* ranks,
               std::size_t* order) {
  for (std::size_t i = 0; i < count; ++i) {
    order[i] = i;
  }
  sortIndices(fileIds, order, count);
  // Inverts the permutation: an order of 2, 0, 1 gives ranks 1, 2, 0.
  for (std::size_t rank = 0; rank < count; ++rank) {
    ranks[order[rank]] = rank;
  }
}

std::size_t par2MainBodySize(std::size_t fileCount) {
  // 8 bytes of slice size and 4 of file count, then one ID per file: 44 bytes for two files.
  return 12 + 16 * fileCount;
}

std::size_t par2MainBody(std::uint8_t* out, std::uint64_t sliceSize,
                         const Par2Digest* sortedFileIds,
                         std::size_t fileCount) {
  std::size_t at = putLittleEndian(out, sliceSize, 8);
  at += putLittleEndian(out + at, fileCount, 4);
  for (std::size_t i = 0; i < fileCount; ++i) {
    at += putDigest(out + at, sortedFileIds[i]);
  }
  return at;
}

std::size_t par2FileDescriptionBodySize(std::size_t nameLength) {
  // Three digests of 16 bytes and an 8-byte length make 56; a name of 10 bytes adds 12.
  return 56 + par2PaddedLength(nameLength);
}

std::size_t par2FileDescriptionBody(std::uint8_t* out, const Par2Digest& fileId,
                                    const Par2Digest& fileMd5,
                                    const Par2Digest& first16kMd5,
                                    std::uint64_t length, const char* name) {
  std::size_t at = putDigest(out, fileId);
  at += putDigest(out + at, fileMd5);
  at += putDigest(out + at, first16kMd5);
  at += putLittleEndian(out + at, length, 8);
  return at + putPaddedText(out + at, name);
}

std::size_t par2SliceChecksumBody(std::uint8_t* out, const Par2Digest& fileId,
                                  const Par2Digest& sliceMd5,
                                  std::uint32_t sliceCrc32) {
  std::size_t at = putDigest(out, fileId);
  at += putDigest(out + at, sliceMd5);
  return at + putLittleEndian(out + at, sliceCrc32, 4);
}

std::size_t par2CreatorBodySize(std::size_t creatorLength) {
  return par2PaddedLength(creatorLength);
}

std::size_t par2CreatorBody(std::uint8_t* out, const char* creator) {
  return putPaddedText(out, creator);
}

std::size_t par2RecoveryBodyStart(std::uint8_t* out, std::uint32_t exponent) {
  return putLittleEndian(out, exponent, par2RecoveryBodyStartSize);
}

bool par2IndexName(char* name, std::size_t room, const char* stem) {
  std::size_t at = 0;
  // Each part is added only if the one before it fitted, so a failure can leave just the beginning
  // of the name.
  return appendText(name, room, at, stem) &&
         appendText(name, room, at, "-RECOVERY.par2");
}

bool par2VolumeName(char* name, std::size_t room, const char* stem,
                    std::uint32_t exponent, std::uint32_t recoveryCount) {
  // Exponents count from 0, so the largest is one less than the count. Without the test a count of
  // 0 would wrap round to a number of ten digits.
  std::uint32_t largest = recoveryCount > 0 ? recoveryCount - 1 : 0;
  std::size_t width = decimalWidth(largest);
  std::size_t digits = decimalWidth(exponent);
  char number[16] = {};
  // An exponent wider than the set calls for keeps all its digits. A 32-bit number has at most 10,
  // so the zeros left in number still terminate it.
  std::size_t padded = width > digits ? width : digits;
  std::memset(number, '0', padded);
  // Fills in digits from the right over the zeros: exponent 7 in a set of 101 gives "007", and
  // exponent 0 leaves the zeros as they are.
  for (std::size_t i = padded; i-- > 0 && exponent > 0; exponent /= 10) {
    number[i] = static_cast<char>('0' + exponent % 10);
  }
  std::size_t at = 0;
  return appendText(name, room, at, stem) &&
         appendText(name, room, at, "-RECOVERY.vol") &&
         appendText(name, room, at, number) &&
         appendText(name, room, at, "+1.par2");
}

}  // namespace fenwix
