#include "text/par2_layout.h"

#include <algorithm>
#include <numeric>

namespace fenwix {

namespace {

constexpr std::array<std::uint8_t, 8> magic = {'P',  'A', 'R', '2',
                                               '\0', 'P', 'K', 'T'};

constexpr Par2Type typeOf(const char (&text)[17]) {
  Par2Type type{};
  for (std::size_t i = 0; i < type.size(); ++i) {
    type[i] = static_cast<std::uint8_t>(text[i]);
  }
  return type;
}

void appendBytes(Par2Bytes& out, const std::uint8_t* bytes, std::size_t count) {
  out.insert(out.end(), bytes, bytes + count);
}

template <std::size_t N>
void appendArray(Par2Bytes& out, const std::array<std::uint8_t, N>& bytes) {
  appendBytes(out, bytes.data(), N);
}

void appendLittleEndian(Par2Bytes& out, std::uint64_t value,
                        std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// Names and the creator are not terminated by a zero; they are padded to
// the next multiple of 4 with 0 to 3 of them.
void appendPaddedText(Par2Bytes& out, std::string_view text) {
  for (char c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
  }
  while (out.size() % 4 != 0) {
    out.push_back(0);
  }
}

std::string zeroPadded(std::uint32_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) {
    digits.insert(0, width - digits.size(), '0');
  }
  return digits;
}

}  // namespace

const Par2Type par2MainType = typeOf("PAR 2.0\0Main\0\0\0\0");
const Par2Type par2FileDescriptionType = typeOf("PAR 2.0\0FileDesc");
const Par2Type par2SliceChecksumType = typeOf("PAR 2.0\0IFSC\0\0\0\0");
const Par2Type par2CreatorType = typeOf("PAR 2.0\0Creator\0");
const Par2Type par2RecoverySliceType = typeOf("PAR 2.0\0RecvSlic");

Par2Bytes par2Header(std::uint64_t bodyLength, const Par2Digest& packetMd5,
                     const Par2Digest& setId, const Par2Type& type) {
  Par2Bytes header;
  header.reserve(par2HeaderSize);
  appendArray(header, magic);
  appendLittleEndian(header, par2HeaderSize + bodyLength, 8);
  appendArray(header, packetMd5);
  appendArray(header, setId);
  appendArray(header, type);
  return header;
}

Par2Bytes par2HashedPrefix(const Par2Digest& setId, const Par2Type& type) {
  Par2Bytes prefix;
  appendArray(prefix, setId);
  appendArray(prefix, type);
  return prefix;
}

Par2Bytes par2FileIdSource(const Par2Digest& first16kMd5, std::uint64_t length,
                           std::string_view name) {
  // The name as the file description packet holds it, padding included.
  Par2Bytes source;
  appendArray(source, first16kMd5);
  appendLittleEndian(source, length, 8);
  appendPaddedText(source, name);
  return source;
}

std::vector<std::size_t> par2Ranks(const std::vector<Par2Digest>& fileIds) {
  std::vector<std::size_t> order(fileIds.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // std::array compares byte by byte from the first, which is the order of
  // 16-byte unsigned integers read with the first byte the most
  // significant, as the other PAR2 clients sort them.
  std::stable_sort(
      order.begin(), order.end(),
      [&](std::size_t a, std::size_t b) { return fileIds[a] < fileIds[b]; });
  std::vector<std::size_t> ranks(fileIds.size());
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    ranks[order[rank]] = rank;
  }
  return ranks;
}

Par2Bytes par2MainBody(std::uint64_t sliceSize,
                       const std::vector<Par2Digest>& sortedFileIds) {
  Par2Bytes body;
  appendLittleEndian(body, sliceSize, 8);
  appendLittleEndian(body, sortedFileIds.size(), 4);
  for (const Par2Digest& id : sortedFileIds) {
    appendArray(body, id);
  }
  return body;
}

Par2Bytes par2FileDescriptionBody(const Par2Digest& fileId,
                                  const Par2Digest& fileMd5,
                                  const Par2Digest& first16kMd5,
                                  std::uint64_t length, std::string_view name) {
  Par2Bytes body;
  appendArray(body, fileId);
  appendArray(body, fileMd5);
  appendArray(body, first16kMd5);
  appendLittleEndian(body, length, 8);
  appendPaddedText(body, name);
  return body;
}

Par2Bytes par2SliceChecksumBody(const Par2Digest& fileId,
                                const Par2Digest& sliceMd5,
                                std::uint32_t sliceCrc32) {
  Par2Bytes body;
  appendArray(body, fileId);
  appendArray(body, sliceMd5);
  appendLittleEndian(body, sliceCrc32, 4);
  return body;
}

Par2Bytes par2CreatorBody(std::string_view creator) {
  Par2Bytes body;
  appendPaddedText(body, creator);
  return body;
}

Par2Bytes par2RecoveryBodyStart(std::uint32_t exponent) {
  Par2Bytes start;
  appendLittleEndian(start, exponent, 4);
  return start;
}

std::string par2IndexName(std::string_view stem) {
  return std::string(stem) + "-RECOVERY.par2";
}

std::string par2VolumeName(std::string_view stem, std::uint32_t exponent,
                           std::uint32_t recoveryCount) {
  std::uint32_t largest = recoveryCount > 0 ? recoveryCount - 1 : 0;
  std::size_t width = std::to_string(largest).size();
  return std::string(stem) + "-RECOVERY.vol" + zeroPadded(exponent, width) +
         "+1.par2";
}

}  // namespace fenwix
