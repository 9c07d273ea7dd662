// A PAR2 recovery set over the pieces of a series, one slice per piece:
// its plan (File IDs, their order, the slice size, the set ID), the
// recovery data folded in from windows of the pieces, and its packets.
// Bytes come and go in buffers the caller gives, so that the caller
// chooses where the pieces are read from and where the accumulators live
// (memory or files), and feeds every piece in windows of its own size.
#ifndef FENWIX_SPLIT_PAR2_SET_H_
#define FENWIX_SPLIT_PAR2_SET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/par2_checksums.h"
#include "text/par2_layout.h"

namespace fenwix {

// How much of a piece's start its File ID covers.
inline constexpr std::size_t par2First16k = 16384;
// The most pieces one set can hold: there are this many slice constants.
inline constexpr std::size_t par2MostPieces = 32768;

inline constexpr std::size_t par2NotInSet = SIZE_MAX;

struct Par2Piece {
  std::string name;  // as the set names it: relative to the .par2 files
  std::uint64_t length = 0;
  Md5Sum first16kMd5{};  // MD5 of the piece's first 16 KiB (or all of it)
};

struct Par2Set {
  std::vector<Par2Piece> pieces;  // in the order of the series
  std::uint64_t sliceSize = 0;
  std::vector<Par2Digest> fileIds;  // one for each piece, in series order
  // Each piece's place in the main packet; par2NotInSet for an empty
  // piece, which has no slice and is left out of the set.
  std::vector<std::size_t> ranks;
  std::vector<std::uint16_t> constants;  // each piece's; 0 for an empty one
  Par2Bytes mainBody;
  Par2Digest setId{};
};

// The slice size for pieces whose largest has this length: rounded up to
// a multiple of 4, and at least 4.
std::uint64_t par2SliceSize(std::uint64_t largestPiece);

// Fixes the set from every piece's name, length and first 16 KiB; from
// here on no piece's order, length or start may change. 1 to
// par2MostPieces pieces.
Par2Set planPar2Set(std::vector<Par2Piece> pieces);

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
// plan and can be summed with gfMultiplyAdd(..., 1) before the set is
// known.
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
// the order of the main packet), the creator packet. sums in series order.
Par2Bytes par2DescriptionPackets(const Par2Set& set,
                                 const std::vector<Par2PieceSums>& sums);

// A recovery slice packet is its header and exponent, then the slice; the
// header holds an MD5 over the slice, so the slice is hashed first:
// par2RecoveryHash gives the hash with what comes before the slice fed
// in, the caller adds the slice (sliceSize bytes) and finishes it.
Md5Stream par2RecoveryHash(const Par2Set& set, std::uint32_t exponent);
// The header and exponent (68 bytes) that go before the slice.
Par2Bytes par2RecoveryPacketStart(const Par2Set& set, std::uint32_t exponent,
                                  const Md5Sum& packetMd5);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_PAR2_SET_H_
