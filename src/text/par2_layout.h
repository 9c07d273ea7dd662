// The byte layout of the PAR2 2.0 packets that a recovery set of pieces
// needs, and the names of its files.
// Pure: every digest a packet holds is computed by the caller and handed
// in, so that the layout can be checked byte by byte without a hash
// library. All integers are little-endian, every field 4-byte aligned.
// Every part is written into a buffer the caller gives, of the size its
// size function (or constant) says; each writer returns the bytes it
// wrote.
#ifndef FENWIX_TEXT_PAR2_LAYOUT_H_
#define FENWIX_TEXT_PAR2_LAYOUT_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace fenwix {

using Par2Digest = std::array<std::uint8_t, 16>;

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
// The set ID and the type, which a packet's MD5 covers before its body.
inline constexpr std::size_t par2HashedPrefixSize = 32;
// The longest name a file of the set may have: the most a folder entry
// holds.
inline constexpr std::size_t par2LongestName = 255;

// A name or the creator's text padded with zeros to a multiple of 4.
std::size_t par2PaddedLength(std::size_t textLength);

// The 64-byte header of a packet whose body has bodyLength bytes (a
// multiple of 4).
std::size_t par2Header(std::uint8_t* out, std::uint64_t bodyLength,
                       const Par2Digest& packetMd5, const Par2Digest& setId,
                       const Par2Type& type);

// What a packet's MD5 covers before its body: the set ID and the type.
std::size_t par2HashedPrefix(std::uint8_t* out, const Par2Digest& setId,
                             const Par2Type& type);

// What a File ID is the MD5 of: the MD5 of the file's first 16 KiB, its
// length, its name (NUL-terminated).
std::size_t par2FileIdSourceSize(std::size_t nameLength);
std::size_t par2FileIdSource(std::uint8_t* out, const Par2Digest& first16kMd5,
                             std::uint64_t length, const char* name);

// File IDs in the order of the main packet: as 16-byte unsigned integers.
// Gives, for each of the count IDs, its rank in that order (ranks), and
// for each rank the index of its ID (order); both hold count entries.
void par2Ranks(const Par2Digest* fileIds, std::size_t count, std::size_t* ranks,
               std::size_t* order);

// The main packet's body; its MD5 is the recovery set ID. sortedFileIds
// in the order of their ranks.
std::size_t par2MainBodySize(std::size_t fileCount);
std::size_t par2MainBody(std::uint8_t* out, std::uint64_t sliceSize,
                         const Par2Digest* sortedFileIds,
                         std::size_t fileCount);

std::size_t par2FileDescriptionBodySize(std::size_t nameLength);
std::size_t par2FileDescriptionBody(std::uint8_t* out, const Par2Digest& fileId,
                                    const Par2Digest& fileMd5,
                                    const Par2Digest& first16kMd5,
                                    std::uint64_t length, const char* name);

// The checksums of a file of one slice: the slice's MD5 and CRC32, both
// over the slice padded with zeros to the slice size.
inline constexpr std::size_t par2SliceChecksumBodySize = 36;
std::size_t par2SliceChecksumBody(std::uint8_t* out, const Par2Digest& fileId,
                                  const Par2Digest& sliceMd5,
                                  std::uint32_t sliceCrc32);

// The client's name, padded with zeros to a multiple of 4.
std::size_t par2CreatorBodySize(std::size_t creatorLength);
std::size_t par2CreatorBody(std::uint8_t* out, const char* creator);

// The start of a recovery slice packet's body, before its slice data.
inline constexpr std::size_t par2RecoveryBodyStartSize = 4;
std::size_t par2RecoveryBodyStart(std::uint8_t* out, std::uint32_t exponent);

// STEM-RECOVERY.par2, the index without recovery data, into name (room
// bytes with its NUL). False, with nothing promised of name, when it does
// not fit.
bool par2IndexName(char* name, std::size_t room, const char* stem);
// STEM-RECOVERY.volE+1.par2 for the recovery slice of exponent E, with E
// padded with zeros to the width of the largest exponent of the set, so
// that the names of one set sort in order.
bool par2VolumeName(char* name, std::size_t room, const char* stem,
                    std::uint32_t exponent, std::uint32_t recoveryCount);

}  // namespace fenwix

#endif  // FENWIX_TEXT_PAR2_LAYOUT_H_
