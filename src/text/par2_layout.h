// The byte layout of the PAR2 2.0 packets that a recovery set of pieces
// needs, and the names of its files.
// Pure: every digest a packet holds is computed by the caller and handed
// in, so that the layout can be checked byte by byte without a hash
// library. All integers are little-endian, every field 4-byte aligned.
#ifndef FENWIX_TEXT_PAR2_LAYOUT_H_
#define FENWIX_TEXT_PAR2_LAYOUT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fenwix {

using Par2Digest = std::array<std::uint8_t, 16>;
using Par2Bytes = std::vector<std::uint8_t>;

// The 16-byte packet types.
using Par2Type = std::array<std::uint8_t, 16>;
extern const Par2Type par2MainType;
extern const Par2Type par2FileDescriptionType;
extern const Par2Type par2SliceChecksumType;
extern const Par2Type par2CreatorType;
extern const Par2Type par2RecoverySliceType;

// Magic, length, packet MD5, recovery set ID, type.
inline constexpr std::size_t par2HeaderSize = 64;
// Where the part of a packet its MD5 covers begins: the recovery set ID.
inline constexpr std::size_t par2HashedFrom = 32;

// The 64-byte header of a packet whose body has bodyLength bytes (a
// multiple of 4).
Par2Bytes par2Header(std::uint64_t bodyLength, const Par2Digest& packetMd5,
                     const Par2Digest& setId, const Par2Type& type);

// What a packet's MD5 covers before its body: the set ID and the type.
Par2Bytes par2HashedPrefix(const Par2Digest& setId, const Par2Type& type);

// What a File ID is the MD5 of: the MD5 of the file's first 16 KiB, its
// length, its name.
Par2Bytes par2FileIdSource(const Par2Digest& first16kMd5, std::uint64_t length,
                           std::string_view name);

// File IDs in the order of the main packet: as 16-byte unsigned integers.
// Returns, for each ID given, its rank in that order.
std::vector<std::size_t> par2Ranks(const std::vector<Par2Digest>& fileIds);

// The main packet's body; its MD5 is the recovery set ID. fileIds in the
// order of their ranks.
Par2Bytes par2MainBody(std::uint64_t sliceSize,
                       const std::vector<Par2Digest>& sortedFileIds);

Par2Bytes par2FileDescriptionBody(const Par2Digest& fileId,
                                  const Par2Digest& fileMd5,
                                  const Par2Digest& first16kMd5,
                                  std::uint64_t length, std::string_view name);

// The checksums of a file of one slice: the slice's MD5 and CRC32, both
// over the slice padded with zeros to the slice size.
Par2Bytes par2SliceChecksumBody(const Par2Digest& fileId,
                                const Par2Digest& sliceMd5,
                                std::uint32_t sliceCrc32);

// The client's name, padded with zeros to a multiple of 4.
Par2Bytes par2CreatorBody(std::string_view creator);

// The start of a recovery slice packet's body, before its slice data.
Par2Bytes par2RecoveryBodyStart(std::uint32_t exponent);

// STEM-RECOVERY.par2, the index without recovery data.
std::string par2IndexName(std::string_view stem);
// STEM-RECOVERY.volE+1.par2 for the recovery slice of exponent E, with E
// padded with zeros to the width of the largest exponent of the set, so
// that the names of one set sort in order.
std::string par2VolumeName(std::string_view stem, std::uint32_t exponent,
                           std::uint32_t recoveryCount);

}  // namespace fenwix

#endif  // FENWIX_TEXT_PAR2_LAYOUT_H_
