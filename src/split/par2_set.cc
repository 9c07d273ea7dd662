#include "split/par2_set.h"

#include <algorithm>
#include <utility>

#include "split/gf16.h"

namespace fenwix {

namespace {

// The client's name in every file's creator packet, so that a PAR2 tool
// that cannot use a set can say who wrote it.
constexpr const char* creatorName = "FENWIX file splitter";

// Even, so that every part but a piece's last holds whole words.
constexpr std::size_t foldPart = 64 * 1024;

Par2Digest md5OfBytes(const Par2Bytes& bytes) {
  return md5Of(bytes.data(), bytes.size());
}

void appendPacket(Par2Bytes& out, const Par2Set& set, const Par2Type& type,
                  const Par2Bytes& body) {
  Md5Stream hash;
  Par2Bytes prefix = par2HashedPrefix(set.setId, type);
  hash.add(prefix.data(), prefix.size());
  hash.add(body.data(), body.size());
  Par2Bytes header = par2Header(body.size(), hash.finish(), set.setId, type);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

std::uint64_t par2SliceSize(std::uint64_t largestPiece) {
  std::uint64_t rounded = (largestPiece + 3) / 4 * 4;
  return rounded == 0 ? 4 : rounded;
}

Par2Set planPar2Set(std::vector<Par2Piece> pieces) {
  Par2Set set;
  std::uint64_t largest = 0;
  for (const Par2Piece& piece : pieces) {
    largest = std::max(largest, piece.length);
    set.fileIds.push_back(md5OfBytes(
        par2FileIdSource(piece.first16kMd5, piece.length, piece.name)));
  }
  set.sliceSize = par2SliceSize(largest);
  // An empty piece has no slice, and PAR2 tools take a file without one
  // for a damaged one: it stays out of the set (nothing of it is lost
  // with it), as it does in the sets they make themselves.
  std::vector<std::size_t> members;
  std::vector<Par2Digest> memberIds;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].length > 0) {
      members.push_back(i);
      memberIds.push_back(set.fileIds[i]);
    }
  }
  std::vector<std::size_t> memberRanks = par2Ranks(memberIds);
  // The slices take their constants in the order of the main packet, so a
  // piece's constant follows from its File ID, not from its number.
  set.ranks.assign(pieces.size(), par2NotInSet);
  set.constants.assign(pieces.size(), 0);
  std::vector<Par2Digest> sorted(members.size());
  for (std::size_t m = 0; m < members.size(); ++m) {
    std::size_t rank = memberRanks[m];
    set.ranks[members[m]] = rank;
    set.constants[members[m]] = gfSliceConstant(rank);
    sorted[rank] = memberIds[m];
  }
  set.mainBody = par2MainBody(set.sliceSize, sorted);
  set.setId = md5OfBytes(set.mainBody);
  set.pieces = std::move(pieces);
  return set;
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
  std::vector<GfMultiplier> multipliers(accumulatorCount);
  for (std::uint32_t j = 0; j < accumulatorCount; ++j) {
    gfPrepareMultiplier(multipliers[j],
                        par2Factor(set, piece, firstExponent + j));
  }
  // A part of the window small enough to stay in the processor's cache
  // goes into every accumulator before the next part is read, so that a
  // window is read from memory once however many slices it feeds.
  for (std::size_t done = 0; done < byteCount; done += foldPart) {
    std::size_t part = std::min(foldPart, byteCount - done);
    for (std::uint32_t j = 0; j < accumulatorCount; ++j) {
      gfMultiplyAdd(accumulators[j] + done, bytes + done, part, multipliers[j]);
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

Par2Bytes par2DescriptionPackets(const Par2Set& set,
                                 const std::vector<Par2PieceSums>& sums) {
  Par2Bytes out;
  appendPacket(out, set, par2MainType, set.mainBody);
  std::vector<std::size_t> byRank;
  for (std::size_t i = 0; i < set.pieces.size(); ++i) {
    if (set.ranks[i] != par2NotInSet) {
      byRank.push_back(i);
    }
  }
  std::sort(byRank.begin(), byRank.end(), [&](std::size_t a, std::size_t b) {
    return set.ranks[a] < set.ranks[b];
  });
  for (std::size_t i : byRank) {
    const Par2Piece& piece = set.pieces[i];
    appendPacket(
        out, set, par2FileDescriptionType,
        par2FileDescriptionBody(set.fileIds[i], sums[i].fileMd5,
                                piece.first16kMd5, piece.length, piece.name));
    appendPacket(out, set, par2SliceChecksumType,
                 par2SliceChecksumBody(set.fileIds[i], sums[i].sliceMd5,
                                       sums[i].sliceCrc32));
  }
  appendPacket(out, set, par2CreatorType, par2CreatorBody(creatorName));
  return out;
}

Md5Stream par2RecoveryHash(const Par2Set& set, std::uint32_t exponent) {
  Md5Stream hash;
  Par2Bytes prefix = par2HashedPrefix(set.setId, par2RecoverySliceType);
  Par2Bytes start = par2RecoveryBodyStart(exponent);
  hash.add(prefix.data(), prefix.size());
  hash.add(start.data(), start.size());
  return hash;
}

Par2Bytes par2RecoveryPacketStart(const Par2Set& set, std::uint32_t exponent,
                                  const Md5Sum& packetMd5) {
  Par2Bytes start = par2RecoveryBodyStart(exponent);
  Par2Bytes packet = par2Header(start.size() + set.sliceSize, packetMd5,
                                set.setId, par2RecoverySliceType);
  packet.insert(packet.end(), start.begin(), start.end());
  return packet;
}

}  // namespace fenwix
