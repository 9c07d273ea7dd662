// Reading a PAR2 set back and rebuilding lost pieces from it, on sets the
// program's recovery engine writes: what the packets say, packets that
// are damaged or of another set, the matrix the lost pieces are solved
// through, and rebuilds in several windows.
#include "split/par2_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/sha256_library.h"
#include "split/gf16.h"
#include "split/par2_rebuild.h"
#include "split/par2_set.h"
#include "support/fake_platform.h"
#include "text/sums_list.h"

namespace fenwix {
namespace {

using testing::FakePlatform;

// The same seed gives the same bytes on each run, so a failure can be repeated; different seeds
// keep the pieces distinct.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    b = static_cast<char>(random());
  }
  return bytes;
}

// The pointer leads into the string itself and holds only while that string lives unchanged.
const std::uint8_t* bytesOf(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// A set of k recovery slices over the pieces, as the engine writes it:
// the index and one volume per exponent, recovery packet first.
struct MadeSet {
  std::string index;
  // The place in the vector is the exponent. Each volume is the packet start, the slice and then a
  // full copy of the index, so a volume alone can also describe the set.
  std::vector<std::string> volumes;
};

// Takes the engine through its order of calls: fill in the pieces, plan, fold and sum each piece,
// then write the packets. Names and contents run in parallel, and the EXPECT checks do not stop
// the function, since it returns a value.
MadeSet makeSet(Platform& os, const std::vector<std::string>& names,
                const std::vector<std::string>& contents, std::uint32_t k) {
  Par2Set set;
  EXPECT_TRUE(startPar2Set(os, names.size(), set));
  for (std::size_t i = 0; i < names.size(); ++i) {
    Par2Piece& piece = set.pieces[i];
    std::snprintf(piece.name, sizeof piece.name, "%s", names[i].c_str());
    piece.length = contents[i].size();
    // A piece shorter than the limit is hashed whole; without the minimum the hash would read past
    // its end.
    piece.first16kMd5 =
        md5Of(contents[i].data(), std::min(contents[i].size(), par2First16k));
  }
  // Planning needs the name, length and first hash of each piece, and gives the slice size that
  // the buffers below are made to.
  planPar2Set(set);
  const std::size_t slice = static_cast<std::size_t>(set.sliceSize);
  // They start as zeros because each piece is folded in on top of those before it. An odd slice
  // size would get one spare byte to complete its last 16-bit word.
  std::vector<std::vector<std::uint8_t>> accumulators(
      k, std::vector<std::uint8_t>(slice + slice % 2));
  std::vector<std::uint8_t*> starts;
  for (auto& accumulator : accumulators) {
    starts.push_back(accumulator.data());
  }
  std::vector<Par2PieceSums> sums;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The whole piece goes in as one window, into the slices of exponents 0 to k - 1 at once.
    par2FoldWindow(set, i, bytesOf(contents[i]), contents[i].size(),
                   starts.data(), 0, k);
    Par2PieceChecksums checksums;
    checksums.add(bytesOf(contents[i]), contents[i].size());
    // The slice size is passed because the slice sums cover the zero padding after a short piece,
    // while the file MD5 covers the piece alone.
    sums.push_back(checksums.finish(set.sliceSize));
  }
  MadeSet made;
  made.index.resize(par2DescriptionSize(set));
  par2DescriptionPackets(set, sums.data(),
                         reinterpret_cast<std::uint8_t*>(made.index.data()));
  for (std::uint32_t e = 0; e < k; ++e) {
    // The hash stands in the packet's header, ahead of the slice it covers, so the slice has to be
    // hashed before the start of the packet can be written.
    Md5Stream hash = par2RecoveryHash(set, e);
    hash.add(accumulators[e].data(), slice);
    std::string start(par2RecoveryStartSize, '\0');
    par2RecoveryPacketStart(set, e, hash.finish(),
                            reinterpret_cast<std::uint8_t*>(start.data()));
    made.volumes.push_back(
        start +
        std::string(accumulators[e].begin(),
                    accumulators[e].begin() + static_cast<long>(slice)) +
        made.index);
  }
  // The set's memory goes back to the platform it came from; made holds copies of its own, so
  // nothing returned points into the set.
  forgetPar2Set(os, set);
  return made;
}

// Gives each test a fresh fake platform and one reading that successive reads add to. A test that
// starts on another set of files has to forget the reading first, or the old packets would still
// count.
class Par2SetReading : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(loadPar2Checksums(), nullptr);
    ASSERT_EQ(os.loadSha256(), nullptr);
  }
  // Runs even when an ASSERT has ended the test early, so the reading's memory is given back then
  // too.
  void TearDown() override { forgetPar2Reading(os, reading); }

  // Reads the file of this name into reading as volume number volume.
  bool read(const std::string& name, int volume) {
    const FileHandle file = os.openInputFile(name.c_str());
    EXPECT_NE(file, noFile) << name;
    const bool done = readPar2File(os, file, volume, reading);
    // The reading keeps a volume number and a packet position, not this handle, so a test opens
    // the file again to check a slice.
    os.closeFile(file);
    return done;
  }

  FakePlatform os;
  Par2Reading reading;
  const std::vector<std::string> names = {"bk.001", "bk.002", "bk.003",
                                          "bk.004"};
  // The largest length, 40000, is a multiple of four and so is the slice size itself; the last
  // piece is shorter and odd, so it needs padding.
  const std::vector<std::string> contents = {
      randomBytes(40000, 1), randomBytes(40000, 2), randomBytes(40000, 3),
      randomBytes(12345, 4)};
};

TEST_F(Par2SetReading, GivesEveryFileInTheOrderOfTheMainPacketAndEachSlice) {
  const MadeSet made = makeSet(os, names, contents, 2);
  os.files["index"] = made.index;
  os.files["vol0"] = made.volumes[0];
  os.files["vol1"] = made.volumes[1];
  ASSERT_TRUE(read("index", 0));
  ASSERT_TRUE(par2SetDescribed(reading));
  EXPECT_EQ(reading.sliceSize, 40000u);
  ASSERT_EQ(reading.fileCount, 4u);
  // The index holds descriptions only; recovery slices come from the volumes.
  EXPECT_EQ(reading.sliceCount, 0);
  std::vector<bool> ranked(4);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int rank = par2RankOf(reading, names[i].c_str());
    ASSERT_GE(rank, 0) << names[i];
    // Ranks follow the File IDs, not the series, so the test asks for each rank and then checks
    // that the four pieces took four different ones.
    ranked[static_cast<std::size_t>(rank)] = true;
    const Par2FileEntry& entry = reading.files[rank];
    EXPECT_EQ(entry.length, contents[i].size());
    const Md5Sum sum = md5Of(contents[i].data(), contents[i].size());
    EXPECT_EQ(std::memcmp(entry.fileMd5, sum.data(), 16), 0);
  }
  EXPECT_EQ(ranked, std::vector<bool>(4, true));
  EXPECT_EQ(par2RankOf(reading, "bk.005"), -1);
  // The volumes add their slices, once each however often read.
  ASSERT_TRUE(read("vol1", 2));
  ASSERT_TRUE(read("vol0", 1));
  ASSERT_TRUE(read("vol1", 3));
  // Slices stand in the order they were first read, here exponent 1 before 0. Reading vol1 again
  // as volume 3 neither adds a slice nor replaces the volume number 2.
  ASSERT_EQ(reading.sliceCount, 2);
  EXPECT_EQ(reading.slices[0].exponent, 1u);
  EXPECT_EQ(reading.slices[0].volume, 2);
  EXPECT_EQ(reading.slices[0].packetStart, 0);
  EXPECT_EQ(reading.slices[1].exponent, 0u);
  const FileHandle volume = os.openInputFile("vol0");
  EXPECT_TRUE(par2SliceIsWhole(os, volume, reading.slices[1], reading));
  os.closeFile(volume);
}

TEST_F(Par2SetReading, SkipsDamagedPacketsAndThoseOfAnotherSet) {
  const MadeSet made = makeSet(os, names, contents, 1);
  const MadeSet other = makeSet(os, {"zz.001"}, {randomBytes(300, 9)}, 1);
  std::string damagedMain = made.index;
  // The 64-byte header is followed by 12 bytes of slice size and count, so byte 20 of the body
  // lies in the first File ID. The packet's MD5 no longer matches, though its length still leads
  // to the next packet.
  damagedMain[64 + 20] ^= 1;  // inside the main packet, which comes first
  struct Case {
    const char* what;
    std::string file;
    bool described;
  };
  const Case cases[] = {
      {"bytes before the first packet", "junk:" + made.index, true},
      {"another set's packets first", other.index + made.index, false},
      {"the main packet damaged", damagedMain, false},
      {"a damaged copy, then a whole one", damagedMain + made.index, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forgetPar2Reading(os, reading);
    os.files["index"] = c.file;
    // Damage is not a failed read: the call succeeds and the packet is left out.
    ASSERT_TRUE(read("index", 0));
    // The other set has one piece, so the count of 4 tells which set the reading took up.
    EXPECT_EQ(par2SetDescribed(reading) && reading.fileCount == 4, c.described);
  }
  // Another set's volume adds nothing to this one's reading; a volume of
  // the set gives what a damaged index lacks.
  forgetPar2Reading(os, reading);
  os.files["index"] = damagedMain;
  os.files["vol0"] = made.volumes[0];
  os.files["othervol"] = other.volumes[0];
  ASSERT_TRUE(read("index", 0));
  ASSERT_TRUE(read("vol0", 1));
  ASSERT_TRUE(read("othervol", 2));
  EXPECT_TRUE(par2SetDescribed(reading));
  EXPECT_EQ(reading.fileCount, 4u);
  ASSERT_EQ(reading.sliceCount, 1);
  // A flipped byte of the slice shows only when the slice is read through.
  os.files["vol0"][68 + 1000] ^= 0x40;
  const FileHandle volume = os.openInputFile("vol0");
  EXPECT_FALSE(par2SliceIsWhole(os, volume, reading.slices[0], reading));
  os.closeFile(volume);
}

TEST(GfMatrix, InvertsTheLostPiecesMatrixAndFindsASingularOne) {
  for (int size : {1, 2, 5, 12}) {
    std::vector<std::uint16_t> matrix(static_cast<std::size_t>(size * size));
    // Exponents 3 up, constants of ranks 7 up, as a rebuild meets them.
    for (int r = 0; r < size; ++r) {
      for (int c = 0; c < size; ++c) {
        // A row is an exponent and a column a lost piece. For size 2 the rows are exponents 3 and
        // 4 and the columns ranks 7 and 9, with gaps as when the pieces between are still there.
        matrix[static_cast<std::size_t>(r * size + c)] =
            gfPower(gfSliceConstant(static_cast<std::size_t>(7 + 2 * c)),
                    static_cast<std::uint32_t>(3 + r));
      }
    }
    // The inversion is handed the matrix to write in, so the product below is taken from a copy.
    std::vector<std::uint16_t> original = matrix;
    std::vector<std::uint16_t> inverse(matrix.size());
    ASSERT_TRUE(gfInvertMatrix(matrix.data(), inverse.data(), size));
    for (int r = 0; r < size; ++r) {
      for (int c = 0; c < size; ++c) {
        std::uint16_t cell = 0;
        for (int i = 0; i < size; ++i) {
          // Addition in this field is XOR, so a cell of the product is gathered with ^=.
          cell ^= gfMultiply(original[static_cast<std::size_t>(r * size + i)],
                             inverse[static_cast<std::size_t>(i * size + c)]);
        }
        EXPECT_EQ(cell, r == c ? 1 : 0) << size << ": " << r << "," << c;
      }
    }
  }
  // Two equal rows: the determinant is 5 * 9 XOR 9 * 5, which is 0, so there is no inverse.
  std::uint16_t twice[] = {5, 9, 5, 9};
  std::uint16_t inverse[4];
  EXPECT_FALSE(gfInvertMatrix(twice, inverse, 2));
}

TEST_F(Par2SetReading, RebuildsLostPiecesInPlaceOverSeveralWindows) {
  // Pieces larger than the windows a small memory allows, the last odd.
  const std::vector<std::string> large = {
      randomBytes(300000, 11), randomBytes(300000, 12), randomBytes(300000, 13),
      randomBytes(300000, 14), randomBytes(123457, 15)};
  const std::vector<std::string> largeNames = {"bk.001", "bk.002", "bk.003",
                                               "bk.004", "bk.005"};
  const MadeSet made = makeSet(os, largeNames, large, 3);
  struct Case {
    const char* what;
    // Places in the series, counted from 0; volumesHere is indexed by exponent instead.
    std::vector<std::size_t> lost;
    std::vector<bool> volumesHere;
    RebuildResult result;
    // A byte of this volume's slice flipped (-1: none).
    int damagedVolume = -1;
  };
  // Each lost piece takes one whole slice, so two lost with one volume must end in tooFewSlices. A
  // damaged slice counts as absent: with a second volume there the piece still comes back, and
  // without one it does not.
  const Case cases[] = {
      {"one, by the XOR", {2}, {true, false, false}, RebuildResult::rebuilt},
      {"the odd last one", {4}, {false, true, false}, RebuildResult::rebuilt},
      {"two, from the higher slices",
       {0, 3},
       {false, true, true},
       RebuildResult::rebuilt},
      {"three", {0, 1, 4}, {true, true, true}, RebuildResult::rebuilt},
      {"two from one slice",
       {1, 2},
       {false, false, true},
       RebuildResult::tooFewSlices},
      {"past a damaged slice",
       {1},
       {true, true, false},
       RebuildResult::rebuilt,
       0},
      {"from a damaged slice alone",
       {1},
       {true, false, false},
       RebuildResult::tooFewSlices,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forgetPar2Reading(os, reading);
    for (std::size_t e = 0; e < 3; ++e) {
      // Written anew for each case, because the flipped byte of one case would otherwise remain in
      // the next.
      os.files["vol" + std::to_string(e)] = made.volumes[e];
    }
    if (c.damagedVolume >= 0) {
      // Byte 200000 of the slice lies in the fourth 64 KiB window, so a look at the start of the
      // slice alone would miss it.
      os.files["vol" + std::to_string(c.damagedVolume)][68 + 200000] ^= 0x10;
    }
    FileHandle volumes[3];
    for (int e = 0; e < 3; ++e) {
      volumes[e] = c.volumesHere[static_cast<std::size_t>(e)]
                       ? os.openInputFile(("vol" + std::to_string(e)).c_str())
                       : noFile;
      if (volumes[e] != noFile) {
        // The number given is also the handle's index in volumes, the array handed to the rebuild.
        // No index file is read here; the descriptions come from the copies in the volumes.
        ASSERT_TRUE(readPar2File(os, volumes[e], e, reading));
      }
    }
    ASSERT_TRUE(par2SetDescribed(reading));
    std::string expected;
    for (const std::string& piece : large) {
      expected += piece;
    }
    // The whole pieces are in place already; the lost ones are holes.
    std::string output = expected;
    std::vector<RebuildPiece> pieces(5);
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      const int rank = par2RankOf(reading, largeNames[i].c_str());
      ASSERT_GE(rank, 0);
      // The array is in rank order while offsets follow the series: bk.002 goes to 300000 whatever
      // its rank.
      RebuildPiece& piece = pieces[static_cast<std::size_t>(rank)];
      piece.outputOffset = offset;
      const bool lost =
          std::find(c.lost.begin(), c.lost.end(), i) != c.lost.end();
      if (lost) {
        // Zeros in place of the piece, so that the final comparison passes only if the rebuild
        // wrote these bytes.
        std::fill_n(output.begin() + offset, large[i].size(), '\0');
      } else {
        os.files[largeNames[i]] = large[i];
        piece.file = os.openInputFile(largeNames[i].c_str());
      }
      offset += static_cast<std::int64_t>(large[i].size());
    }
    os.files.erase("OUT");
    const FileHandle out = os.createOutputFile("OUT");
    ASSERT_EQ(os.writeAt(out, output.data(), output.size(), 0),
              static_cast<std::int64_t>(output.size()));
    // 64 KiB windows: five of them for the largest piece.
    const std::size_t memory = 65536 * (c.lost.size() + 1);
    const char* reason = nullptr;
    EXPECT_EQ(rebuildLostPieces(os, reading, pieces.data(), volumes, 3, out,
                                reason, memory),
              c.result);
    // Too few slices is a result of its own and leaves no reason text either.
    EXPECT_EQ(reason, nullptr);
    os.closeFile(out);
    for (RebuildPiece& piece : pieces) {
      os.closeFile(piece.file);
    }
    for (FileHandle volume : volumes) {
      os.closeFile(volume);
    }
    if (c.result != RebuildResult::rebuilt) {
      continue;
    }
    // Compared inside EXPECT_TRUE, so a mismatch does not print more than a megabyte of random
    // bytes.
    EXPECT_TRUE(os.files["OUT"] == expected);
    for (std::size_t i : c.lost) {
      const RebuildPiece& piece = pieces[static_cast<std::size_t>(
          par2RankOf(reading, largeNames[i].c_str()))];
      // The rebuilt piece is checked against the set's own sums, and its SHA-256 is handed back
      // for comparing with a list; both are filled in at the piece's rank.
      EXPECT_TRUE(piece.matches) << i;
      Sha256State state;
      os.sha256Start(state);
      os.sha256Add(state, large[i].data(), large[i].size());
      std::uint8_t digest[32];
      os.sha256Finish(state, digest);
      EXPECT_EQ(std::memcmp(piece.sha256, digest, 32), 0) << i;
    }
  }
}

std::string sha256Hex(FakePlatform& os, const std::string& bytes) {
  Sha256State state;
  os.sha256Start(state);
  os.sha256Add(state, bytes.data(), bytes.size());
  std::uint8_t digest[digestBytes];
  os.sha256Finish(state, digest);
  // One place more than the digits, for the ending zero that the conversion to a string relies on.
  char hex[digestHexChars + 1];
  digestToHex(digest, hex);
  return hex;
}

// The whole program on the fake platform: a series, its list and a set
// of two slices, with pieces lost; what a real disk seldom gives on demand
// (a full disk while the rebuilt pieces are written, a slice that cannot
// be read) ends the join with status 1 and no output.
TEST_F(Par2SetReading, TheJoinRebuildsAndFailsWithoutLeavingAnOutput) {
  const MadeSet made = makeSet(os, names, contents, 2);
  std::string whole;
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    whole += contents[i];
    // One line per piece: the hex digest, two spaces and the name.
    list += sha256Hex(os, contents[i]) + "  " + names[i] + "\n";
  }
  struct Case {
    const char* what;
    void (*setUp)(FakePlatform&);
    int status;
    const char* said;
  };
  // The full disk has room for the two pieces present, 52345 bytes, and half of a lost one. The
  // unreadable volume leaves one slice for two lost pieces, and erasing bk.001 leaves two slices
  // for three; the message names the first missing piece.
  const Case cases[] = {
      {"two pieces lost", [](FakePlatform&) {}, 0, ""},
      {"a full disk at the rebuild",
       [](FakePlatform& os) { os.spaceLeft = 40000 + 12345 + 20000; }, 1,
       "fenwix: OUT: No space left on device\n"},
      {"a recovery file that cannot be read",
       [](FakePlatform& os) { os.readFailsAt["bk-RECOVERY.vol1+1.par2"] = 0; },
       1, "fenwix: bk.002: it was missing\n"},
      {"a third piece lost", [](FakePlatform& os) { os.files.erase("bk.001"); },
       1, "fenwix: bk.001: it was missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform run;
    run.files["bk-SUMS.sha256"] = list;
    run.files["bk-RECOVERY.par2"] = made.index;
    run.files["bk-RECOVERY.vol0+1.par2"] = made.volumes[0];
    run.files["bk-RECOVERY.vol1+1.par2"] = made.volumes[1];
    // Only bk.001 and bk.004 are put there, so bk.002 and bk.003 are lost in every case.
    for (std::size_t i : {0u, 3u}) {
      run.files[names[i]] = contents[i];
    }
    // Comes after the files are in place, since one case erases a piece again.
    c.setUp(run);
    EXPECT_EQ(run.runProgram({"/J", "bk", "OUT"}), c.status) << run.err;
    // Searching back from position 0 can match only at the start, so more text may follow; the
    // empty text of the good case matches whatever was printed.
    EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
    EXPECT_EQ(run.files.count("OUT"), c.status == 0 ? 1u : 0u);
    if (c.status == 0) {
      EXPECT_TRUE(run.files["OUT"] == whole);
      EXPECT_NE(run.out.find("Rebuilt bk.002 (it was missing)\nRebuilt bk.003 "
                             "(it was missing)\n"),
                std::string::npos)
          << run.out;
    }
    // Holds for the failed joins too: no way out may leave a handle open.
    EXPECT_TRUE(run.openFileNames().empty());
  }
}

}  // namespace
}  // namespace fenwix
