// The run's pieces on a real directory: written under unfinished names,
// named when whole, settled when a run ends that the program sees, and
// tidied up after a run that was killed.
#include "platform/piece_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace fenwix {
namespace {

class PieceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenwix-pieces-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    settlePieces();  // nothing left from another test
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  bool exists(const std::string& name) const {
    struct stat info;
    return lstat(path(name).c_str(), &info) == 0;
  }
  std::int64_t sizeOf(const std::string& name) const {
    struct stat info;
    return lstat(path(name).c_str(), &info) == 0 ? info.st_size : -1;
  }
  // Every name in the folder but . and ..
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    const std::string command = "ls -A '" + dir_ + "'";
    FILE* list = popen(command.c_str(), "r");
    char line[512];
    while (list != nullptr && fgets(line, sizeof line, list) != nullptr) {
      std::string name = line;
      name.pop_back();
      found.push_back(name);
    }
    if (list != nullptr) {
      pclose(list);
    }
    return found;
  }
  int create(const std::string& name) {
    return createPiece(path(name).c_str(), 0644);
  }
  static void put(int fd, std::size_t bytes) {
    const std::string data(bytes, 'x');
    ASSERT_EQ(write(fd, data.data(), bytes), static_cast<ssize_t>(bytes));
  }
  PieceClosing closeIt(int fd) {
    int error = 0;
    return closePiece(fd, error);
  }

  std::string dir_;
};

TEST_F(PieceFiles, APieceBearsItsNameOnlyOnceClosedWhole) {
  const int fd = create("P.001");
  ASSERT_GE(fd, 0);
  put(fd, 100);
  // Hidden and beside it, while it is written: `cat P.*` never sees it.
  ASSERT_EQ(names().size(), 1u);
  const std::string unfinished = names()[0];
  EXPECT_EQ(unfinished[0], '.');
  EXPECT_NE(unfinished.find("P.001"), std::string::npos);
  EXPECT_NE(unfinished.find("unfinished"), std::string::npos);
  EXPECT_FALSE(exists("P.001"));
  EXPECT_EQ(closeIt(fd), PieceClosing::named);
  EXPECT_EQ(names(), std::vector<std::string>{"P.001"});
  EXPECT_EQ(sizeOf("P.001"), 100);
}

TEST_F(PieceFiles, ANameTakenMeanwhileIsNeverReplaced) {
  // Taken before: refused at once, as the creation of the name itself was.
  close(open(path("TAKEN.001").c_str(), O_WRONLY | O_CREAT, 0644));
  EXPECT_LT(create("TAKEN.001"), 0);
  EXPECT_EQ(errno, EEXIST);
  // Taken while the piece is written: the other file stays, the piece goes.
  const int fd = create("P.001");
  put(fd, 10);
  const int other = open(path("P.001").c_str(), O_WRONLY | O_CREAT, 0644);
  put(other, 3);
  close(other);
  int error = 0;
  EXPECT_EQ(closePiece(fd, error), PieceClosing::nameRefused);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(sizeOf("P.001"), 3);
  EXPECT_EQ(names().size(), 2u);  // TAKEN.001 and the other's P.001
}

TEST_F(PieceFiles, AFolderRemovedUnderTheRunIsAFailureNotAPiece) {
  ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
  const int fd = create("out/P.001");
  put(fd, 10);
  std::system(("rm -rf '" + path("out") + "'").c_str());
  int error = 0;
  EXPECT_EQ(closePiece(fd, error), PieceClosing::nameRefused);
  EXPECT_EQ(error, ENOENT);
}

// What a failed or interrupted run leaves: the pieces with bytes named, the
// partial one among them; no gap: an empty piece before one with bytes
// stays; the empty ones after the last with bytes go.
TEST_F(PieceFiles, SettlingNamesUpToTheLastWithBytesAndRemovesTheEmptyAfter) {
  const int first = create("P.001");
  put(first, 5);
  EXPECT_EQ(closeIt(first), PieceClosing::named);
  EXPECT_EQ(closeIt(create("P.002")), PieceClosing::named);  // a full disk
  const int partial = create("P.003");
  put(partial, 2);
  const int emptyOpen = create("P.004");
  EXPECT_EQ(closeIt(create("P.005")), PieceClosing::named);
  // Someone replaced the empty P.005 with a file of their own: it stays.
  close(open(path("NEW").c_str(), O_WRONLY | O_CREAT, 0644));
  ASSERT_EQ(rename(path("NEW").c_str(), path("P.005").c_str()), 0);
  // Never the run's.
  close(open(path("OTHERS").c_str(), O_WRONLY | O_CREAT, 0644));

  settlePieces();
  EXPECT_EQ(sizeOf("P.001"), 5);
  EXPECT_EQ(sizeOf("P.002"), 0);
  EXPECT_EQ(sizeOf("P.003"), 2);
  EXPECT_FALSE(exists("P.004"));
  EXPECT_TRUE(exists("P.005"));
  EXPECT_TRUE(exists("OTHERS"));
  EXPECT_EQ(names().size(), 5u);  // nothing unfinished left
  close(partial);
  close(emptyOpen);
}

TEST_F(PieceFiles, AThousandEmptyPiecesCreatedAheadAreAllRemoved) {
  std::vector<int> open;
  for (int n = 0; n < 1000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "P%d.001", n);
    open.push_back(create(name));
  }
  settlePieces();
  EXPECT_TRUE(names().empty());
  for (const int fd : open) {
    close(fd);
  }
  // The table is free again for more.
  closeIt(create("AFTER.001"));
  settlePieces();
  EXPECT_FALSE(exists("AFTER.001"));
}

TEST_F(PieceFiles, AnUnfinishedNameFitsTheFolderAndStillTellsItsSeries) {
  const std::string longSeries(250, 'a');
  const std::string longPiece = longSeries + ".001";
  char unfinished[8192];
  ASSERT_TRUE(unfinishedPathFor(path(longPiece).c_str(), unfinished,
                                sizeof unfinished));
  const std::string name = std::string(unfinished).substr(dir_.size() + 1);
  EXPECT_LE(name.size(), 255u);
  // Two series that differ only past the cut are told apart.
  const std::string other = std::string(249, 'a') + "b.001";
  char otherName[8192];
  ASSERT_TRUE(
      unfinishedPathFor(path(other).c_str(), otherName, sizeof otherName));
  EXPECT_STRNE(unfinished, otherName);
}

// A child process that makes a series of three pieces of 4 bytes and is
// killed after so many steps of the pieces' lives.
void runAndDie(const std::string& dir, int steps) {
  int done = 0;
  auto step = [&] {
    if (++done == steps) {
      raise(SIGKILL);
    }
  };
  for (int n = 1; n <= 3; ++n) {
    const std::string piece = dir + "/S.00" + std::to_string(n);
    const int fd = createPiece(piece.c_str(), 0644);
    step();  // created
    if (write(fd, "ab", 2) != 2)
      _exit(3);
    step();  // written in part
    if (write(fd, "cd", 2) != 2)
      _exit(3);
    step();  // written whole
    int error = 0;
    closePiece(fd, error);
    step();  // closed and named
  }
  _exit(0);
}

TEST_F(PieceFiles, AKillAtAnyStepLeavesWholeNamedPiecesWithNoGap) {
  for (int steps = 1; steps <= 12; ++steps) {
    SCOPED_TRACE("killed after step " + std::to_string(steps));
    std::system(("rm -rf '" + dir_ + "'/* '" + dir_ + "'/.[!.]*").c_str());
    const pid_t child = fork();
    if (child == 0) {
      runAndDie(dir_, steps);
    }
    int status = 0;
    waitpid(child, &status, 0);
    int named = 0;
    for (int n = 1; n <= 3; ++n) {
      const std::string piece = "S.00" + std::to_string(n);
      if (!exists(piece)) {
        break;
      }
      EXPECT_EQ(sizeOf(piece), 4) << piece;
      ++named;
    }
    EXPECT_EQ(named, steps / 4);
    for (int n = named + 1; n <= 3; ++n) {
      EXPECT_FALSE(exists("S.00" + std::to_string(n)));
    }
    // The next run of the series finds what is left unfinished.
    const int left = static_cast<int>(names().size()) - named;
    EXPECT_EQ(removeLeftoverPieces(path("S.001").c_str()), left);
    EXPECT_EQ(static_cast<int>(names().size()), named);
  }
}

TEST_F(PieceFiles, OnlyUnheldLeftoversOfTheUsersOwnSeriesAreRemoved) {
  // Killed runs' pieces of S and of another series T.
  for (const char* piece : {"S.001", "S.002", "T.001"}) {
    const pid_t child = fork();
    if (child == 0) {
      createPiece(path(piece).c_str(), 0644);
      raise(SIGKILL);
    }
    waitpid(child, nullptr, 0);
  }
  std::vector<std::string> before = names();
  ASSERT_EQ(before.size(), 3u);
  // One of S still held by a live run (a lock on another open file).
  std::string held;
  for (const std::string& name : before) {
    if (name.find("S.002") != std::string::npos) {
      held = name;
    }
  }
  const int holder = open(path(held).c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  // Things planted under names of the series' form: a FIFO (opening it
  // must not block) and a link to a file that must stay.
  std::string planted = held;
  planted.replace(planted.find("S.002"), 5, "S.007");
  ASSERT_EQ(mkfifo(path(planted).c_str(), 0600), 0);
  std::string link = held;
  link.replace(link.find("S.002"), 5, "S.008");
  close(open(path("VICTIM").c_str(), O_WRONLY | O_CREAT, 0644));
  ASSERT_EQ(symlink(path("VICTIM").c_str(), path(link).c_str()), 0);

  EXPECT_EQ(removeLeftoverPieces(path("S.001").c_str()), 1);
  EXPECT_TRUE(exists(held));
  EXPECT_TRUE(exists(planted));
  EXPECT_TRUE(exists(link));
  EXPECT_TRUE(exists("VICTIM"));
  EXPECT_EQ(names().size(), 5u);  // T's, the held one, FIFO, link, victim
  close(holder);
  EXPECT_EQ(removeLeftoverPieces(path("S.005").c_str()), 1);
}

}  // namespace
}  // namespace fenwix
