#include "split/par2_set.h"

#include <cstring>

#include "split/gf16.h"

namespace fenwix {

namespace {

// The client's name in every file's creator packet, so that a PAR2 tool
// that cannot use a set can say who wrote it.
constexpr const char creatorName[] = "FENWIX file splitter";

// Even, so that every part but a piece's last holds whole words.
constexpr std::size_t foldPart = 64 * 1024;

// How many factors' tables are made at once for a fold: each is about a
// KiB on the stack of whichever thread folds, a worker's among them.
constexpr std::uint32_t multipliersAtOnce = 4;

// What a File ID is the MD5 of, for the longest name.
constexpr std::size_t fileIdSourceRoom = 24 + par2LongestName + 1;

constexpr std::size_t alignedUp(std::size_t size) {
  return (size + 15) / 16 * 16;
}

// Where each array of a set of n pieces lives in its one block: the
// set's own arrays, then those that planning uses and leaves.
struct SetLayout {
  std::size_t pieces, fileIds, ranks, constants, byRank, mainBody;
  std::size_t members, memberRanks, memberIds, total;
};

SetLayout layoutFor(std::size_t n) {
  SetLayout at{};
  std::size_t next = 0;
  auto place = [&](std::size_t& offset, std::size_t size) {
    offset = next;
    next += alignedUp(size);
  };
  place(at.pieces, n * sizeof(Par2Piece));
  place(at.fileIds, n * sizeof(Par2Digest));
  place(at.ranks, n * sizeof(std::size_t));
  place(at.constants, n * sizeof(std::uint16_t));
  place(at.byRank, n * sizeof(std::size_t));
  place(at.mainBody, par2MainBodySize(n));
  place(at.members, n * sizeof(std::size_t));
  place(at.memberRanks, n * sizeof(std::size_t));
  place(at.memberIds, n * sizeof(Par2Digest));
  at.total = next;
  return at;
}

template <typename T>
T* arrayAt(void* block, std::size_t offset) {
  return reinterpret_cast<T*>(static_cast<std::uint8_t*>(block) + offset);
}

std::size_t packetSize(std::size_t bodySize) {
  return par2HeaderSize + bodySize;
}

// Puts the header before a body already written at out + par2HeaderSize:
// its MD5 covers the set ID, the type and the body.
std::size_t sealPacket(std::uint8_t* out, const Par2Set& set,
                       const Par2Type& type, std::size_t bodySize) {
  std::uint8_t prefix[par2HashedPrefixSize];
  par2HashedPrefix(prefix, set.setId, type);
  Md5Stream hash;
  hash.add(prefix, sizeof prefix);
  hash.add(out + par2HeaderSize, bodySize);
  par2Header(out, bodySize, hash.finish(), set.setId, type);
  return packetSize(bodySize);
}

}  // namespace

std::size_t par2SetMemorySize(std::size_t pieceCount) {
  return layoutFor(pieceCount).total;
}

void placePar2Set(void* block, std::size_t pieceCount, Par2Set& set) {
  SetLayout at = layoutFor(pieceCount);
  std::memset(block, 0, at.total);
  set = Par2Set{};
  set.pieceCount = pieceCount;
  set.pieces = arrayAt<Par2Piece>(block, at.pieces);
  set.fileIds = arrayAt<Par2Digest>(block, at.fileIds);
  set.ranks = arrayAt<std::size_t>(block, at.ranks);
  set.constants = arrayAt<std::uint16_t>(block, at.constants);
  set.byRank = arrayAt<std::size_t>(block, at.byRank);
  set.mainBody = arrayAt<std::uint8_t>(block, at.mainBody);
  set.scratch = block;
}

bool startPar2Set(Platform& platform, std::size_t pieceCount, Par2Set& set) {
  set = Par2Set{};
  if (pieceCount == 0 || pieceCount > par2MostPieces) {
    return false;
  }
  void* block = platform.obtainMemory(par2SetMemorySize(pieceCount));
  if (block == nullptr) {
    return false;
  }
  placePar2Set(block, pieceCount, set);
  set.memory = block;
  return true;
}

void forgetPar2Set(Platform& platform, Par2Set& set) {
  if (set.memory != nullptr) {
    platform.giveBackMemory(set.memory);
  }
  set = Par2Set{};
}

std::uint64_t par2SliceSize(std::uint64_t largestPiece) {
  std::uint64_t rounded = (largestPiece + 3) / 4 * 4;
  return rounded == 0 ? 4 : rounded;
}

void planPar2Set(Par2Set& set) {
  SetLayout at = layoutFor(set.pieceCount);
  std::size_t* members = arrayAt<std::size_t>(set.scratch, at.members);
  std::size_t* memberRanks = arrayAt<std::size_t>(set.scratch, at.memberRanks);
  Par2Digest* memberIds = arrayAt<Par2Digest>(set.scratch, at.memberIds);
  std::uint64_t largest = 0;
  std::uint8_t source[fileIdSourceRoom];
  for (std::size_t i = 0; i < set.pieceCount; ++i) {
    const Par2Piece& piece = set.pieces[i];
    if (piece.length > largest) {
      largest = piece.length;
    }
    std::size_t length =
        par2FileIdSource(source, piece.first16kMd5, piece.length, piece.name);
    set.fileIds[i] = md5Of(source, length);
  }
  set.sliceSize = par2SliceSize(largest);
  // An empty piece has no slice, and PAR2 tools take a file without one
  // for a damaged one: it stays out of the set (nothing of it is lost
  // with it), as it does in the sets they make themselves.
  std::size_t memberCount = 0;
  for (std::size_t i = 0; i < set.pieceCount; ++i) {
    set.ranks[i] = par2NotInSet;
    set.constants[i] = 0;
    if (set.pieces[i].length > 0) {
      members[memberCount] = i;
      memberIds[memberCount] = set.fileIds[i];
      ++memberCount;
    }
  }
  // byRank holds the members' order first; memberIds, once ranked, then
  // hold the IDs sorted for the main packet.
  std::size_t* order = set.byRank;
  par2Ranks(memberIds, memberCount, memberRanks, order);
  // The slices take their constants in the order of the main packet, so a
  // piece's constant follows from its File ID, not from its number.
  for (std::size_t m = 0; m < memberCount; ++m) {
    std::size_t rank = memberRanks[m];
    set.ranks[members[m]] = rank;
    set.constants[members[m]] = gfSliceConstant(rank);
  }
  for (std::size_t rank = 0; rank < memberCount; ++rank) {
    set.byRank[rank] = members[order[rank]];
    memberIds[rank] = set.fileIds[set.byRank[rank]];
  }
  set.memberCount = memberCount;
  set.mainBodySize =
      par2MainBody(set.mainBody, set.sliceSize, memberIds, memberCount);
  set.setId = md5Of(set.mainBody, set.mainBodySize);
}

std::uint16_t par2Factor(const Par2Set& set, std::size_t piece,
                         std::uint32_t exponent) {
  return gfPower(set.constants[piece], exponent);
}

void par2FoldWindow(const Par2Set& set, std::size_t piece,
                    const std::uint8_t* bytes, std::size_t byteCount,
                    std::uint8_t* const* accumulators,
                    std::uint32_t firstExponent,
                    std::uint32_t accumulatorCount) {
  GfMultiplier multipliers[multipliersAtOnce];
  for (std::uint32_t first = 0; first < accumulatorCount;
       first += multipliersAtOnce) {
    std::uint32_t count = accumulatorCount - first < multipliersAtOnce
                              ? accumulatorCount - first
                              : multipliersAtOnce;
    for (std::uint32_t j = 0; j < count; ++j) {
      gfPrepareMultiplier(multipliers[j],
                          par2Factor(set, piece, firstExponent + first + j));
    }
    // A part of the window small enough to stay in the processor's cache
    // goes into every accumulator of the group before the next part is
    // read, so that a window is read from memory once a group.
    for (std::size_t done = 0; done < byteCount; done += foldPart) {
      std::size_t part =
          byteCount - done < foldPart ? byteCount - done : foldPart;
      for (std::uint32_t j = 0; j < count; ++j) {
        gfMultiplyAdd(accumulators[first + j] + done, bytes + done, part,
                      multipliers[j]);
      }
    }
  }
}

void Par2PieceChecksums::add(const std::uint8_t* bytes, std::size_t count) {
  file_.add(bytes, count);
  crc_ = crc32Update(crc_, bytes, count);
  length_ += count;
}

Par2PieceSums Par2PieceChecksums::finish(std::uint64_t sliceSize) {
  std::uint64_t padding = sliceSize > length_ ? sliceSize - length_ : 0;
  // The slice's MD5 goes on from the file's with the padding, so that
  // every byte is hashed once.
  Md5Stream slice = file_.copy();
  slice.addZeros(padding);
  Par2PieceSums sums;
  sums.fileMd5 = file_.finish();
  sums.sliceMd5 = slice.finish();
  sums.sliceCrc32 = crc32AddZeros(crc_, padding);
  return sums;
}

std::size_t par2DescriptionSize(const Par2Set& set) {
  std::size_t size = packetSize(set.mainBodySize);
  for (std::size_t rank = 0; rank < set.memberCount; ++rank) {
    const Par2Piece& piece = set.pieces[set.byRank[rank]];
    size += packetSize(par2FileDescriptionBodySize(std::strlen(piece.name)));
    size += packetSize(par2SliceChecksumBodySize);
  }
  return size + packetSize(par2CreatorBodySize(sizeof creatorName - 1));
}

std::size_t par2DescriptionPackets(const Par2Set& set,
                                   const Par2PieceSums* sums,
                                   std::uint8_t* out) {
  std::size_t at = 0;
  std::memcpy(out + par2HeaderSize, set.mainBody, set.mainBodySize);
  at += sealPacket(out, set, par2MainType, set.mainBodySize);
  for (std::size_t rank = 0; rank < set.memberCount; ++rank) {
    std::size_t i = set.byRank[rank];
    const Par2Piece& piece = set.pieces[i];
    std::size_t body = par2FileDescriptionBody(
        out + at + par2HeaderSize, set.fileIds[i], sums[i].fileMd5,
        piece.first16kMd5, piece.length, piece.name);
    at += sealPacket(out + at, set, par2FileDescriptionType, body);
    body = par2SliceChecksumBody(out + at + par2HeaderSize, set.fileIds[i],
                                 sums[i].sliceMd5, sums[i].sliceCrc32);
    at += sealPacket(out + at, set, par2SliceChecksumType, body);
  }
  std::size_t body = par2CreatorBody(out + at + par2HeaderSize, creatorName);
  return at + sealPacket(out + at, set, par2CreatorType, body);
}

Md5Stream par2RecoveryHash(const Par2Set& set, std::uint32_t exponent) {
  std::uint8_t prefix[par2HashedPrefixSize + par2RecoveryBodyStartSize];
  std::size_t at = par2HashedPrefix(prefix, set.setId, par2RecoverySliceType);
  at += par2RecoveryBodyStart(prefix + at, exponent);
  Md5Stream hash;
  hash.add(prefix, at);
  return hash;
}

std::size_t par2RecoveryPacketStart(const Par2Set& set, std::uint32_t exponent,
                                    const Md5Sum& packetMd5,
                                    std::uint8_t* out) {
  std::size_t at = par2Header(out, par2RecoveryBodyStartSize + set.sliceSize,
                              packetMd5, set.setId, par2RecoverySliceType);
  return at + par2RecoveryBodyStart(out + at, exponent);
}

}  // namespace fenwix
