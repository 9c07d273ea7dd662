// A PAR2 recovery set over the pieces of a series, one slice per piece:
// its plan (File IDs, their order, the slice size, the set ID), the
// recovery data folded in from windows of the pieces, and its packets.
// Bytes come and go in buffers the caller gives, so that the caller
// chooses where the pieces are read from and where the accumulators live
// (memory or files), and feeds every piece in windows of its own size.
// The set's own arrays come from the platform in one block.
#ifndef FENWIX_SPLIT_PAR2_SET_H_
#define FENWIX_SPLIT_PAR2_SET_H_

#include <cstddef>
#include <cstdint>

#include "platform/par2_checksums.h"
#include "platform/platform.h"
#include "text/par2_layout.h"

namespace fenwix {

// How much of a piece's start its File ID covers.
inline constexpr std::size_t par2First16k = 16384;
// The most pieces one set can hold: there are this many slice constants.
inline constexpr std::size_t par2MostPieces = 32768;

inline constexpr std::size_t par2NotInSet = SIZE_MAX;

struct Par2Piece {
  // As the set names it: a bare name, relative to the .par2 files.
  char name[par2LongestName + 1];
  std::uint64_t length;
  Md5Sum first16kMd5;  // MD5 of the piece's first 16 KiB (or all of it)
};

struct Par2Set {
  std::size_t pieceCount = 0;
  Par2Piece* pieces = nullptr;  // in the order of the series
  std::uint64_t sliceSize = 0;
  Par2Digest* fileIds = nullptr;  // one for each piece, in series order
  // Each piece's place in the main packet; par2NotInSet for an empty
  // piece, which has no slice and is left out of the set.
  std::size_t* ranks = nullptr;
  std::uint16_t* constants = nullptr;  // each piece's; 0 for an empty one
  // The pieces in the set, and for each rank the piece that has it.
  std::size_t memberCount = 0;
  std::size_t* byRank = nullptr;
  std::uint8_t* mainBody = nullptr;
  std::size_t mainBodySize = 0;
  Par2Digest setId{};
  void* scratch = nullptr;  // the one block all of the above live in
  void* memory = nullptr;   // the same when it came from the platform
};

// Obtains the arrays of a set of pieceCount pieces (1 to par2MostPieces)
// from the platform; the caller then fills set.pieces and plans the set.
// False when the memory cannot be had (nothing is held then).
bool startPar2Set(Platform& platform, std::size_t pieceCount, Par2Set& set);
// Gives the set's memory back; the set is empty after it.
void forgetPar2Set(Platform& platform, Par2Set& set);
// The same in a block the caller holds, of par2SetMemorySize bytes
// aligned to 16, for as long as the set is used; set.memory is then
// nullptr, and the block is not the set's to give back.
std::size_t par2SetMemorySize(std::size_t pieceCount);
void placePar2Set(void* block, std::size_t pieceCount, Par2Set& set);

// The slice size for pieces whose largest has this length: rounded up to
// a multiple of 4, and at least 4.
std::uint64_t par2SliceSize(std::uint64_t largestPiece);

// Fixes the set from every piece's name, length and first 16 KiB; from
// here on no piece's order, length or start may change.
void planPar2Set(Par2Set& set);

// What the bytes of one piece are multiplied by for one recovery slice.
std::uint16_t par2Factor(const Par2Set& set, std::size_t piece,
                         std::uint32_t exponent);

// Adds one window of a piece into the recovery slices: accumulators[j]
// points at the same window of the slice of exponent firstExponent + j,
// and each holds byteCount rounded up to even. The window starts at an
// even offset of the piece; it may have an odd length only at the piece's
// end. Accumulators start as zeros: the bytes past a piece's end count as
// zeros and need not be fed. Windows may come in any order, piece by
// piece or offset by offset, so an accumulator may live in a file and be
// read in, folded into and written back a window at a time. Exponent 0
// multiplies every piece by 1: its slice, the XOR of the pieces, needs no
// plan and can be summed with gfAdd before the set is known.
void par2FoldWindow(const Par2Set& set, std::size_t piece,
                    const std::uint8_t* bytes, std::size_t byteCount,
                    std::uint8_t* const* accumulators,
                    std::uint32_t firstExponent,
                    std::uint32_t accumulatorCount);

// The checksums of a piece that its packets carry.
struct Par2PieceSums {
  Md5Sum fileMd5{};
  Md5Sum sliceMd5{};  // over the slice padded with zeros
  std::uint32_t sliceCrc32 = 0;
};

// Takes a piece's bytes in order, in parts of any size.
class Par2PieceChecksums {
 public:
  void add(const std::uint8_t* bytes, std::size_t count);
  // Pads the slice to sliceSize; the piece must have been fed whole.
  Par2PieceSums finish(std::uint64_t sliceSize);

 private:
  Md5Stream file_;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
};

// The packets that describe the set, as every file of the set holds them:
// the main packet, each piece's file description and slice checksums (in
// the order of the main packet), the creator packet. sums in series order,
// one for each piece; out holds par2DescriptionSize(set) bytes.
std::size_t par2DescriptionSize(const Par2Set& set);
std::size_t par2DescriptionPackets(const Par2Set& set,
                                   const Par2PieceSums* sums,
                                   std::uint8_t* out);

// A recovery slice packet is its header and exponent, then the slice; the
// header holds an MD5 over the slice, so the slice is hashed first:
// par2RecoveryHash gives the hash with what comes before the slice fed
// in, the caller adds the slice (sliceSize bytes) and finishes it.
Md5Stream par2RecoveryHash(const Par2Set& set, std::uint32_t exponent);
// The header and exponent that go before the slice.
inline constexpr std::size_t par2RecoveryStartSize =
    par2HeaderSize + par2RecoveryBodyStartSize;
std::size_t par2RecoveryPacketStart(const Par2Set& set, std::uint32_t exponent,
                                    const Md5Sum& packetMd5, std::uint8_t* out);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_PAR2_SET_H_
