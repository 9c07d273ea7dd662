// A stream whose whole blocks the platform moves into the pieces itself
// (a pipe spliced into the file) must split exactly as one read through
// the program's buffers: the same pieces, transcript and status, with no
// bulk buffer asked for; refused, it goes through the buffers; and a full
// disk in the middle of a move ends the run as a short write does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/copy_engine_support.h"
#include "support/fake_platform.h"

namespace fenwix::testing {
namespace {

constexpr auto block = static_cast<std::int64_t>(blockSize);

std::string numberedBytes(std::int64_t count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  return bytes;
}

struct StreamRun {
  int status = 0;
  std::vector<std::string> pieces;
  std::vector<std::string> events;
  std::int64_t spliced = 0;
  int refusals = 0;
  // The largest block of memory the run asked for.
  std::size_t largestBlock = 0;
};

StreamRun splitStream(const std::string& input, std::int64_t pieceSize,
                      bool spliceEnabled, std::int64_t spaceLeft = INT64_MAX) {
  FakePlatform os;
  os.files["IN"] = input;
  os.streams.insert("IN");
  os.spliceEnabled = spliceEnabled;
  os.spaceLeft = spaceLeft;
  StreamRun run;
  os.memoryRefused = [&run](std::size_t size) {
    run.largestBlock = std::max(run.largestBlock, size);
    return false;
  };
  SplitOptions options;
  options.maxSize = pieceSize;
  run.status = os.runProgram(arguments("OUT", options));
  run.pieces = piecesOf(os.files, "OUT");
  run.events = os.events;
  run.spliced = os.bytesSpliced;
  run.refusals = os.splicesRefused;
  return run;
}

std::vector<std::string> expectedPieces(const std::string& input,
                                        std::int64_t pieceSize) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < input.size();
       at += static_cast<std::size_t>(pieceSize)) {
    pieces.push_back(input.substr(at, static_cast<std::size_t>(pieceSize)));
  }
  return pieces;
}

struct SizeCase {
  const char* what;
  std::int64_t inputBytes;
  std::int64_t pieceBytes;
};

// Piece sizes in whole K (the run is in batch mode) and input lengths
// that end on and inside a block, a piece, and a move of 32 blocks.
const SizeCase sizeCases[] = {
    {"input ends on a block, pieces inside blocks", 40 * block, 100000},
    {"input ends inside a block", 40 * block + 123, 100000},
    {"input one byte past a block", 40 * block + 1, 100000},
    {"input one byte short of a block", 40 * block - 1, 100000},
    {"input ends on a piece", 1000000, 100000},
    {"pieces of many moves, ends inside a move", 70 * block + 5, 2000000},
    {"pieces of many moves, ends on a move", 64 * block, 2000000},
    {"one piece larger than the input", 3 * block + 17, 10000000},
    {"input shorter than a block", 500, 100000},
};

TEST(StreamMoves, SplicedStreamsGiveThePiecesAndTranscriptOfTheBuffers) {
  for (const SizeCase& c : sizeCases) {
    SCOPED_TRACE(c.what);
    const std::string input = numberedBytes(c.inputBytes);
    const StreamRun spliced = splitStream(input, c.pieceBytes, true);
    const StreamRun buffered = splitStream(input, c.pieceBytes, false);
    EXPECT_EQ(spliced.status, 0);
    EXPECT_EQ(buffered.status, 0);
    EXPECT_TRUE(spliced.pieces == expectedPieces(input, c.pieceBytes));
    EXPECT_TRUE(buffered.pieces == spliced.pieces);
    EXPECT_EQ(spliced.events, buffered.events);
    // Every whole block but the first of a run and those that end a
    // piece went by the platform, which the bulk buffer is never asked
    // for then.
    if (c.inputBytes > 4 * block) {
      EXPECT_GT(spliced.spliced, c.inputBytes / 2);
      EXPECT_GT(buffered.refusals, 0);
    }
    EXPECT_EQ(spliced.refusals, 0);
    EXPECT_LE(spliced.largestBlock, blockSize);
    EXPECT_EQ(buffered.spliced, 0);
  }
}

// A disk that fills up in the middle of a move, at its start, or at a
// piece's end: the same error and reason, the same pieces, the same
// status as through the buffers.
TEST(StreamMoves, AFullDiskInTheMiddleOfAMoveEndsTheRunAsAShortWriteDoes) {
  const std::int64_t pieceBytes = 2000000;
  const std::string input = numberedBytes(5 * pieceBytes / 2);
  const std::int64_t fullAfter[] = {
      block + 5,                      // inside the first move
      33 * block,                     // where a move ends
      pieceBytes,                     // on a piece's end
      pieceBytes + 40 * block + 999,  // in the second piece
  };
  for (const std::int64_t space : fullAfter) {
    SCOPED_TRACE("disk full after " + std::to_string(space));
    const StreamRun spliced = splitStream(input, pieceBytes, true, space);
    const StreamRun buffered = splitStream(input, pieceBytes, false, space);
    EXPECT_EQ(spliced.status, 1);
    EXPECT_EQ(buffered.status, 1);
    EXPECT_TRUE(spliced.pieces == buffered.pieces);
    EXPECT_EQ(spliced.events, buffered.events);
    std::string all;
    for (const std::string& piece : spliced.pieces) {
      all += piece;
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(space));
    EXPECT_TRUE(input.compare(0, all.size(), all) == 0);
    std::string err;
    for (const std::string& e : spliced.events) {
      if (e.rfind("err:", 0) == 0) {
        err += e.substr(4);
      }
    }
    EXPECT_NE(err.find("Error writing output file"), std::string::npos) << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace fenwix::testing
