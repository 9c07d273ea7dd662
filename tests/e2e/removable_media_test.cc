// The floppy workflow on real removable media: 1.44 MB disk images with a
// real filesystem, mounted one after the other on the directory that the
// drive entry A: leads to, swapped at every disk prompt of the real binary
// in a pseudo terminal.
//
// The images are exFAT with 512-byte clusters, mounted with exfat-fuse over
// a loop device. (fusefat mounts FAT12 images but reports no free space to
// statvfs, so nothing could be sized to its disks.) Where FUSE or loop
// devices cannot be had, each "disk" is a 1440 KiB tmpfs instead, and the
// test says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

bool shell(const std::string& command) {
  return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

std::string shellOutput(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, p) != nullptr) text += chunk;
    pclose(p);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The drive: a mount point in the working directory, with A: leading to it.
class FloppyDrive {
 public:
  explicit FloppyDrive(const TempDir& dir)
      : dir_(dir), mountPoint_(dir.file("drive")) {
    if (geteuid() != 0) {
      skip_ = "mounting disk images needs root";
      return;
    }
    mkdir(mountPoint_.c_str(), 0755);
    symlink("drive", dir.file("A:").c_str());
    mkdir(dir.file("images").c_str(), 0755);
    template_ = dir.file("images/template.img");
    if (shell("command -v mkfs.exfat && command -v mount.exfat-fuse && "
              "command -v losetup") &&
        shell("truncate -s 1474560 '" + template_ +
              "' && mkfs.exfat -c 512 "
              "-b 4K '" +
              template_ + "'") &&
        insert()) {
      eject();
      return;
    }
    exfat_ = false;
    if (shell("mount -t tmpfs -o size=1440k tmpfs '" + mountPoint_ + "'")) {
      shell("umount '" + mountPoint_ + "'");
      std::printf(
          "[   NOTE   ] exFAT disk images over FUSE cannot be mounted "
          "here; each disk is a 1440 KiB tmpfs instead\n");
      return;
    }
    skip_ = "neither exFAT images over FUSE nor tmpfs can be mounted here";
  }

  ~FloppyDrive() {
    if (mounted_)
      eject();
  }

  const std::string& skipReason() const { return skip_; }
  std::string file(const std::string& name) const {
    return mountPoint_ + "/" + name;
  }

  // Puts a fresh, empty disk in the drive.
  bool insert() {
    if (!exfat_)
      return insertTmpfs();
    const std::string image =
        dir_.file("images/disk" + std::to_string(++disks_) + ".img");
    return shell("cp '" + template_ + "' '" + image + "'") &&
           insertImage(image);
  }

  // Puts the disk of this image in the drive.
  bool insertImage(const std::string& image) {
    image_ = image;
    loop_ = shellOutput("losetup -f --show '" + image + "' 2>/dev/null");
    if (loop_.empty())
      return false;
    if (!shell("mount.exfat-fuse '" + loop_ + "' '" + mountPoint_ + "'")) {
      shell("losetup -d '" + loop_ + "'");
      return false;
    }
    mounted_ = true;
    return true;
  }

  bool insertTmpfs() {
    if (!shell("mount -t tmpfs -o size=1440k tmpfs '" + mountPoint_ + "'")) {
      return false;
    }
    mounted_ = true;
    return true;
  }

  // The disk as it stands on the medium this moment, as if it were pulled
  // out of the drive now: a copy of its image, made while it is mounted.
  // Empty when the disks are no images.
  std::string snapshot(const std::string& name) {
    if (!exfat_)
      return "";
    const std::string copy = dir_.file("images/" + name);
    return shell("cp '" + image_ + "' '" + copy + "'") ? copy : "";
  }

  void eject() {
    if (exfat_) {
      shell("fusermount3 -u '" + mountPoint_ + "' || umount '" + mountPoint_ +
            "'");
      // The filesystem's process lets go of the device a moment after the
      // unmount.
      waitUntil([&] { return shell("losetup -d '" + loop_ + "'"); });
    } else {
      shell("umount '" + mountPoint_ + "'");
    }
    mounted_ = false;
  }

  std::uint64_t freeBytes() const {
    struct statvfs disk;
    if (statvfs(mountPoint_.c_str(), &disk) != 0)
      return 0;
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  }

  // The free space a fresh disk has once an empty file of that name is on
  // it, measured on a disk of its own that is then thrown away.
  std::uint64_t freeWithEmptyFile(const std::string& name) {
    if (!insert())
      return 0;
    { std::ofstream(file(name)); }
    const std::uint64_t bytes = freeBytes();
    eject();
    return bytes;
  }

 private:
  const TempDir& dir_;
  std::string mountPoint_;
  std::string template_;
  std::string loop_;
  std::string image_;
  std::string skip_;
  bool exfat_ = true;
  bool mounted_ = false;
  int disks_ = 0;
};

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

bool waitForCount(PtySession& s, const std::string& text, std::size_t n) {
  return s.waitUntil([&] { return countOf(s.screen(), text) >= n; });
}

std::string pieceName(int n) {
  char name[24];
  std::snprintf(name, sizeof name, "PART.%03d", n);
  return name;
}

// Answers the first `disks` prompts, changing the disk at each one after the
// first (disk fullDisk, if not 0, comes already full); gives the pieces taken
// out of the drive, the last one included if the run ended by itself.
struct SwapResult {
  std::vector<std::string> pieces;
  std::vector<std::uint64_t> free;  // of each disk with its empty file
  // Each disk's image as it was when the user could pull it out: at the
  // next prompt, or when the program had ended.
  std::vector<std::string> snapshots;
  Ended ended;
  std::string stderrText;
  std::string screen;
};

SwapResult runWithDiskChanges(FloppyDrive& drive, const TempDir& dir,
                              const std::vector<std::string>& args, int disks,
                              int fullDisk = 0) {
  SwapResult result;
  for (int n = 1; n <= disks; ++n) {
    result.free.push_back(drive.freeWithEmptyFile(pieceName(n)));
  }
  PtySession s(args, dir.path());
  for (int n = 1; n <= disks; ++n) {
    EXPECT_TRUE(waitForCount(s, diskPause, static_cast<std::size_t>(n)))
        << "no prompt for disk " << n << ":\n"
        << s.screen();
    if (n > 1) {
      result.snapshots.push_back(
          drive.snapshot("pulled" + std::to_string(n - 1)));
      result.pieces.push_back(readFile(drive.file(pieceName(n - 1))));
      drive.eject();
    }
    EXPECT_TRUE(drive.insert());
    if (n == fullDisk) {
      // A disk someone else filled: not a byte left for the piece.
      std::ofstream(drive.file("FILLER"), std::ios::binary)
          << std::string(drive.freeBytes(), 'f');
      EXPECT_EQ(drive.freeBytes(), 0u);
      result.free[static_cast<std::size_t>(n - 1)] = 0;
    }
    // Sent in line mode, the key would be echoed before the prompt is erased.
    EXPECT_TRUE(s.waitUntilReadingKey());
    s.send(" ");
    EXPECT_TRUE(
        waitForCount(s, diskPause + pauseCleared, static_cast<std::size_t>(n)))
        << "the prompt for disk " << n << " was not erased";
  }
  result.ended = s.wait();
  result.snapshots.push_back(drive.snapshot("pulled" + std::to_string(disks)));
  result.pieces.push_back(readFile(drive.file(pieceName(disks))));
  drive.eject();
  result.stderrText = s.stderrText();
  result.screen = s.screen();
  return result;
}

std::string randomBytes(std::size_t count) {
  std::mt19937 random(1440);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(RemovableMedia, EachPieceFillsItsFloppyAndThePiecesJoinedAreTheInput) {
  TempDir dir;
  FloppyDrive drive(dir);
  if (!drive.skipReason().empty())
    GTEST_SKIP() << drive.skipReason();
  const std::string input = randomBytes(4000000);
  dir.write("BIG", input);
  const std::uint64_t perDisk = drive.freeWithEmptyFile("PART.001");
  ASSERT_GT(perDisk, 1000000u);
  const int disks = static_cast<int>((input.size() + perDisk - 1) / perDisk);

  const SwapResult r =
      runWithDiskChanges(drive, dir, {"BIG", "A:PART", "/F", "/X"}, disks);
  EXPECT_EQ(r.ended.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.stderrText, "");
  EXPECT_EQ(countOf(r.screen, diskPause), static_cast<std::size_t>(disks))
      << "a prompt too many: an empty piece asked for one more disk";
  ASSERT_EQ(r.pieces.size(), static_cast<std::size_t>(disks));
  std::string joined;
  for (std::size_t i = 0; i < r.pieces.size(); ++i) {
    if (i + 1 < r.pieces.size()) {
      EXPECT_EQ(r.pieces[i].size(), r.free[i]) << "piece " << i + 1;
    }
    joined += r.pieces[i];
  }
  EXPECT_TRUE(joined == input) << "the pieces joined are not the input";

  // Pulled out at the prompt, without an unmount, each disk holds its piece.
  for (std::size_t i = 0; i < r.snapshots.size(); ++i) {
    if (r.snapshots[i].empty())
      continue;  // tmpfs disks have no image
    ASSERT_TRUE(drive.insertImage(r.snapshots[i]));
    EXPECT_TRUE(readFile(drive.file(pieceName(static_cast<int>(i) + 1))) ==
                r.pieces[i])
        << "disk " << i + 1 << " pulled out at the prompt lacks its piece";
    drive.eject();
  }
}

// A key with a full disk in the drive: no empty piece is made on it, the
// prompt for the same piece comes again with the line that says why, and
// the piece goes onto the disk put in then.
TEST(RemovableMedia, AFullDiskBringsThePromptAgainAndGetsNoPiece) {
  TempDir dir;
  FloppyDrive drive(dir);
  if (!drive.skipReason().empty())
    GTEST_SKIP() << drive.skipReason();
  const std::string input = randomBytes(2000000);
  dir.write("BIG", input);
  const std::uint64_t perDisk = drive.freeWithEmptyFile("PART.001");
  ASSERT_LT(perDisk, input.size());
  ASSERT_GT(2 * perDisk, input.size());

  PtySession s({"BIG", "A:PART", "/F", "/X"}, dir.path());
  ASSERT_TRUE(waitForCount(s, diskPause, 1)) << s.screen();
  ASSERT_TRUE(drive.insert());
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send(" ");
  ASSERT_TRUE(waitForCount(s, diskPause, 2)) << s.screen();
  const std::string first = readFile(drive.file(pieceName(1)));
  drive.eject();
  ASSERT_TRUE(drive.insert());
  // A disk someone else filled: not a byte left for the piece.
  std::ofstream(drive.file("FILLER"), std::ios::binary)
      << std::string(drive.freeBytes(), 'f');
  ASSERT_EQ(drive.freeBytes(), 0u);
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send(" ");
  ASSERT_TRUE(waitForCount(s, diskPause, 3)) << s.screen();
  EXPECT_FALSE(std::ifstream(drive.file(pieceName(2))).good())
      << "a piece was made on the full disk";
  drive.eject();
  ASSERT_TRUE(drive.insert());
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send(" ");
  const Ended e = s.wait();
  const std::string second = readFile(drive.file(pieceName(2)));
  drive.eject();
  EXPECT_EQ(e.exitCode, 0) << s.stderrText();
  EXPECT_EQ(s.stderrText(), "fenwix: drive A: the medium on drive is full\n");
  EXPECT_EQ(countOf(s.screen(), "Next: A:" + pieceName(2) + "\r\n" + diskPause),
            2u);
  EXPECT_NE(s.screen().find("Wrote 2 pieces after 3 disk pauses\r\n"),
            std::string::npos);
  EXPECT_EQ(first.size(), perDisk);
  EXPECT_TRUE(first + second == input) << "the pieces joined are not the input";
}

// The piece lengths that /L or /P give, each disk taking no more than its
// free space: the boundary nearest below it, within the search window.
std::vector<std::uint64_t> boundaryPieces(const std::string& input,
                                          std::uint64_t free, bool pageEnd) {
  std::vector<std::uint64_t> sizes;
  std::uint64_t at = 0;
  while (input.size() - at > free) {
    std::uint64_t end = std::string::npos;
    for (const char c : {pageEnd ? '\f' : '\n', pageEnd ? '\n' : '\r'}) {
      const std::uint64_t found = input.rfind(c, at + free - 1);
      if (found != std::string::npos && found > at &&
          found + 5000 >= at + free) {
        end = found + 1;
        break;
      }
    }
    const std::uint64_t size = end == std::string::npos ? free : end - at;
    sizes.push_back(size);
    at += size;
  }
  sizes.push_back(input.size() - at);
  return sizes;
}

// With /L or /P each piece ends on a boundary below its disk's free space:
// the room it leaves is not carried onto the next disk, and the byte beyond
// the free space is never taken, so every disk takes its piece and the run
// completes.
TEST(RemovableMedia, LineAndPageEndPiecesEachFitTheirFloppy) {
  for (const bool pageEnd : {false, true}) {
    SCOPED_TRACE(pageEnd ? "/P" : "/L");
    TempDir dir;
    FloppyDrive drive(dir);
    if (!drive.skipReason().empty())
      GTEST_SKIP() << drive.skipReason();
    // Lines of 1000 bytes, a page every three lines for /P.
    std::string input;
    for (int line = 0; input.size() < 4000000; ++line) {
      input += std::string(999, static_cast<char>('a' + line % 26));
      input += pageEnd && line % 3 == 2 ? '\f' : '\n';
    }
    dir.write("BIG", input);
    const std::uint64_t perDisk = drive.freeWithEmptyFile("PART.001");
    const std::vector<std::uint64_t> sizes =
        boundaryPieces(input, perDisk, pageEnd);
    const auto disks = static_cast<int>(sizes.size());

    const SwapResult r = runWithDiskChanges(
        drive, dir, {"BIG", "A:PART", "/F", pageEnd ? "/P" : "/L", "/X"},
        disks);
    EXPECT_EQ(r.ended.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText, "");
    ASSERT_EQ(r.pieces.size(), sizes.size());
    std::string joined;
    for (std::size_t i = 0; i < r.pieces.size(); ++i) {
      EXPECT_LE(r.pieces[i].size(), r.free[i]) << "piece " << i + 1;
      EXPECT_EQ(r.pieces[i].size(), sizes[i]) << "piece " << i + 1;
      if (i + 1 < r.pieces.size()) {
        EXPECT_EQ(r.pieces[i].back(), pageEnd ? '\f' : '\n')
            << "piece " << i + 1 << " does not end on a boundary";
      }
      joined += r.pieces[i];
    }
    EXPECT_TRUE(joined == input) << "the pieces joined are not the input";
  }
}

// The medium taken out at the prompt and the key pressed before the next
// one is in: the prompt comes again, nothing goes into the bare folder of
// the mount point, and the piece goes onto the medium mounted then.
TEST(RemovableMedia, AMediumTakenOutAtThePromptIsAskedForAgain) {
  TempDir dir;
  FloppyDrive drive(dir);
  if (!drive.skipReason().empty())
    GTEST_SKIP() << drive.skipReason();
  const std::string input = randomBytes(2000000);
  dir.write("BIG", input);
  const std::uint64_t perDisk = drive.freeWithEmptyFile("PART.001");
  ASSERT_LT(perDisk, input.size());
  ASSERT_GT(2 * perDisk, input.size());

  PtySession s({"BIG", "A:PART", "/F", "/X"}, dir.path());
  ASSERT_TRUE(waitForCount(s, diskPause, 1)) << s.screen();
  ASSERT_TRUE(drive.insert());
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send(" ");
  ASSERT_TRUE(waitForCount(s, diskPause, 2)) << s.screen();
  const std::string first = readFile(drive.file(pieceName(1)));
  drive.eject();
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send(" ");
  // No medium: asked again, and the bare folder stays empty.
  ASSERT_TRUE(waitForCount(s, diskPause, 3)) << s.screen();
  EXPECT_FALSE(std::ifstream(dir.file("drive/" + pieceName(2))).good());
  ASSERT_TRUE(drive.insert());
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send(" ");
  const Ended e = s.wait();
  const std::string second = readFile(drive.file(pieceName(2)));
  drive.eject();
  EXPECT_EQ(e.exitCode, 0) << s.stderrText();
  EXPECT_EQ(s.stderrText(),
            "fenwix: drive A: nothing is mounted on drive, where its entry "
            "leads\n");
  EXPECT_EQ(countOf(s.screen(), diskPause), 3u);
  EXPECT_EQ(countOf(s.screen(), "Next: A:" + pieceName(2) + "\r\n"), 2u);
  EXPECT_EQ(first.size(), perDisk);
  EXPECT_TRUE(first + second == input) << "the pieces joined are not the input";
  EXPECT_EQ(dir.read("drive/" + pieceName(2)), "")
      << "written to the bare folder";
}

// The whole of a /F run over three media: a key while no medium is in and
// a key with a full one bring the prompt for the same piece again, each
// with its line, and every prompt says which piece goes next.
TEST(RemovableMedia, EveryPromptNamesTheNextPieceAndEveryRepeatSaysWhy) {
  TempDir dir;
  FloppyDrive drive(dir);
  if (!drive.skipReason().empty())
    GTEST_SKIP() << drive.skipReason();
  const std::string input = randomBytes(2000000);
  dir.write("BIG", input);
  PtySession s({"BIG", "A:PART", "/F", "/X"}, dir.path());
  const auto answer = [&](std::size_t prompts) {
    EXPECT_TRUE(waitForCount(s, diskPause, prompts)) << s.screen();
    EXPECT_TRUE(s.waitUntilReadingKey());
    s.send(" ");
  };
  ASSERT_TRUE(drive.insert());
  answer(1);
  ASSERT_TRUE(waitForCount(s, diskPause, 2)) << s.screen();
  const std::string first = readFile(drive.file(pieceName(1)));
  drive.eject();
  answer(2);  // no medium in
  ASSERT_TRUE(drive.insert());
  std::ofstream(drive.file("FILLER"), std::ios::binary)
      << std::string(drive.freeBytes(), 'f');
  answer(3);  // the full one
  ASSERT_TRUE(waitForCount(s, diskPause, 4)) << s.screen();
  drive.eject();
  ASSERT_TRUE(drive.insert());
  answer(4);
  const Ended e = s.wait();
  const std::string second = readFile(drive.file(pieceName(2)));
  drive.eject();
  EXPECT_EQ(e.exitCode, 0) << s.stderrText();
  const std::string cleared = diskPause + pauseCleared;
  EXPECT_EQ(s.screen(), "FENWIX Ver. 2.2\r\nNext: A:PART.001\r\n" + cleared +
                            "Writing A:PART.001\r\nNext: A:PART.002\r\n" +
                            cleared + "Next: A:PART.002\r\n" + cleared +
                            "Next: A:PART.002\r\n" + cleared +
                            "Writing A:PART.002\r\n"
                            "Wrote 2 pieces after 4 disk pauses\r\n");
  EXPECT_EQ(s.stderrText(),
            "fenwix: drive A: nothing is mounted on drive, where its entry "
            "leads\n"
            "fenwix: drive A: the medium on drive is full\n");
  EXPECT_TRUE(first + second == input) << "the pieces joined are not the input";
}

}  // namespace
}  // namespace fenwix::testing
