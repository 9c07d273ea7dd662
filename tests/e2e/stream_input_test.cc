// Inputs read as streams: standard input as "-" and as /dev/stdin, a FIFO,
// a socket, a character device, a file that reports no size. Every piece
// cut from a stream must be the piece cut from a regular file with the same
// bytes, however the writer chunks them; a number of files needs a length;
// and while standard input carries the data, keys come from the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/stream_session.h"
#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

constexpr std::size_t block = 31744;

// The path of /dev/stdin relative to dir, so that the argument does not
// begin with '/'.
std::string relativeToRoot(const TempDir& dir, const std::string& path) {
  std::string up;
  for (const char c : dir.path()) {
    if (c == '/') {
      up += "../";
    }
  }
  return up + path.substr(1);
}

// True while the process sleeps in the open of a named pipe, waiting for
// its writer (the first field of /proc/PID/syscall is the call it is in).
bool waitingInOpen(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  return f >> call && call == SYS_openat && processState(pid) == 'S';
}

// The output files in dir, sorted, and what each holds.
std::vector<std::pair<std::string, std::string>> pieces(const TempDir& dir) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const std::string& name : dir.list()) {
    if (name != "IN") {
      all.emplace_back(name, dir.read(name));
    }
  }
  return all;
}

// --- Random inputs through a pipe, against the same bytes from a file.

struct StreamCase {
  std::string data;
  std::string letters;    // of /L, /P, /E, /D
  std::string sizeK;      // on the command line with /X, whole K
  std::string typedSize;  // or typed at the size question, in K
  Chunking chunking;
};

std::string describe(const StreamCase& c, std::uint32_t seed) {
  std::ostringstream s;
  s << "seed " << seed << ": " << c.data.size() << " bytes, options /"
    << c.letters
    << (c.sizeK.empty() ? " size typed " + c.typedSize : " /S" + c.sizeK)
    << ", writes of up to " << c.chunking.maxChunk << " bytes, pause every "
    << c.chunking.pauseEvery;
  return s.str();
}

// Text with line, page and carriage-return ends at random, now and then an
// end-of-file character, and often a run of one repeated byte at the end,
// at lengths around the block size and its multiples.
std::string randomData(std::mt19937& rng) {
  static const std::size_t lengths[] = {0,
                                        1,
                                        4999,
                                        block - 1,
                                        block,
                                        block + 1,
                                        2 * block,
                                        3 * block + 7,
                                        4 * block - 1,
                                        4 * block,
                                        4 * block + 1,
                                        8 * block,
                                        9 * block + 300,
                                        300000};
  std::size_t length = lengths[rng() % std::size(lengths)];
  if (rng() % 3 == 0) {
    length = rng() % 400000;
  }
  const bool binary = rng() % 4 == 0;
  std::string data;
  data.reserve(length);
  while (data.size() < length) {
    const std::uint32_t r = rng();
    if (binary) {
      // No end-of-file character here: /E would end most copies at once.
      const char byte = static_cast<char>(r & 0xFF);
      data += byte == '\x1a' ? '\x1b' : byte;
    } else if (r % 40 == 0) {
      data += '\n';
    } else if (r % 300 == 1) {
      data += '\r';
    } else if (r % 3000 == 2) {
      data += '\f';
    } else if (r % 60000 == 3) {
      data += '\x1a';
    } else {
      data += static_cast<char>('a' + r % 26);
    }
  }
  if (length > 0 && rng() % 2 == 0) {
    const std::size_t run = 1 + rng() % (rng() % 2 == 0 ? 40 : 40000);
    data.resize(length > run ? length - run : 0);
    data.append(run, rng() % 2 == 0 ? ' ' : '\x1a');
  }
  return data;
}

StreamCase randomCase(std::mt19937& rng) {
  StreamCase c;
  c.data = randomData(rng);
  // /E less often: an end-of-file character ends the copy.
  for (const char letter : std::string("LPED")) {
    if (rng() % 10 < (letter == 'E' ? 2 : 4)) {
      c.letters += letter;
    }
  }
  // Below, at and above one block; only a typed size has decimals.
  static const char* const wholeK[] = {"1",  "5",   "31",  "32",
                                       "63", "127", "128", "200"};
  static const char* const typedK[] = {"0.5",     "2.5",    "31.743",
                                       "31.744",  "31.745", "63.488",
                                       "126.976", "127.001"};
  if (rng() % 2 == 0) {
    c.sizeK = wholeK[rng() % std::size(wholeK)];
  } else {
    c.typedSize = typedK[rng() % std::size(typedK)];
  }
  // Under 900 pieces, so that the numbering never wraps.
  const double sizeBytes =
      1000 * std::atof(c.sizeK.empty() ? c.typedSize.c_str() : c.sizeK.c_str());
  if (static_cast<double>(c.data.size()) > 900 * sizeBytes) {
    c.data.resize(static_cast<std::size_t>(900 * sizeBytes));
  }
  static const std::size_t chunks[] = {3, 61, 512, 4096, 70000};
  c.chunking.seed = rng();
  c.chunking.maxChunk = chunks[rng() % std::size(chunks)];
  if (c.chunking.maxChunk < 100 && c.data.size() > 20000) {
    c.chunking.maxChunk = 777;  // a bound on the time a case takes
  }
  static const int pauses[] = {0, 5, 60};
  c.chunking.pauseEvery = pauses[rng() % std::size(pauses)];
  return c;
}

// What a piece series must be, from the same bytes in a regular file, with
// the size answered over a pipe when it is typed.
std::vector<std::pair<std::string, std::string>> piecesFromFile(
    const StreamCase& c, const std::vector<std::string>& options) {
  TempDir dir;
  dir.write("IN", c.data);
  std::vector<std::string> args{"IN", "P"};
  args.insert(args.end(), options.begin(), options.end());
  const PipedRun r = runPiped(
      args, dir.path(), c.typedSize.empty() ? "" : "S" + c.typedSize + "\n");
  EXPECT_EQ(r.ended.exitCode, 0) << r.err;
  return pieces(dir);
}

TEST(StreamInput, PiecesFromAPipeAreThePiecesFromAFileWithTheSameBytes) {
  std::uint32_t seed = 20240611;
  if (const char* chosen = std::getenv("FENWIX_STREAM_SEED")) {
    seed = static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 10));
  }
  std::mt19937 rng(seed);
  for (int n = 0; n < 28; ++n) {
    const StreamCase c = randomCase(rng);
    SCOPED_TRACE("case " + std::to_string(n) + ", " + describe(c, seed));
    // A typed size needs the question: no /X, and a bare "/" so that no
    // closing question follows.
    std::vector<std::string> options{"/" + c.letters};
    if (!c.sizeK.empty()) {
      options[0] += "S" + c.sizeK + "X";
    }
    const auto expected = piecesFromFile(c, options);

    TempDir dir;
    std::vector<std::string> args{"-", "P"};
    args.insert(args.end(), options.begin(), options.end());
    const StreamRun r =
        c.typedSize.empty()
            ? runWithStream(args, dir.path(), c.data, c.chunking,
                            Keyboard::none)
            : runWithStream(
                  args, dir.path(), c.data, c.chunking, Keyboard::terminal,
                  {{limitQuestion, "s"}, {sizePrompt, c.typedSize + "\r"}});
    ASSERT_FALSE(r.ended.timedOut) << r.screen;
    EXPECT_EQ(r.ended.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto got = pieces(dir);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, expected[i].first);
      // Lengths first: a whole piece in a failure message says nothing.
      ASSERT_EQ(got[i].second.size(), expected[i].second.size())
          << got[i].first;
      EXPECT_TRUE(got[i].second == expected[i].second) << got[i].first;
    }
  }
}

// --- Each kind of stream.

TEST(StreamInput, DashIsStandardInput) {
  TempDir dir;
  const std::string data = numberedLines(2500, 50);
  const StreamRun r = runWithStream({"-", "P", "/S1/L/X"}, dir.path(), data,
                                    Chunking{}, Keyboard::none);
  EXPECT_EQ(r.ended.exitCode, 0) << r.err;
  EXPECT_EQ(r.screen, title + "Writing P.001\nWriting P.002\nWriting P.003\n");
  EXPECT_EQ(dir.read("P.001"), data.substr(0, 1000));
  EXPECT_EQ(joined(dir, {"P.001", "P.002", "P.003"}), data);
}

// As typed, and by a relative path to the same entry.
TEST(StreamInput, DevStdinIsStandardInputAsWell) {
  TempDir dir;
  const std::string data = numberedLines(3000, 30);
  for (const std::string& name :
       {std::string("/dev/stdin"), relativeToRoot(dir, "/dev/stdin")}) {
    SCOPED_TRACE(name);
    const std::string series = name[0] == '/' ? "P" : "Q";
    const StreamRun r = runWithStream({name, series, "/S2/X"}, dir.path(), data,
                                      Chunking{}, Keyboard::none);
    EXPECT_EQ(r.ended.exitCode, 0) << r.err;
    EXPECT_EQ(dir.read(series + ".001").size(), 2000u);
    EXPECT_EQ(dir.read(series + ".001") + dir.read(series + ".002"), data);
  }
}

TEST(StreamInput, AFifoIsReadOnceItsWriterComes) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("IN").c_str(), 0600), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execFenwix({"IN", "OUT", "/S1/X"}, dir.path());
  }
  // The program waits in the open for a writer; nothing is created yet.
  ASSERT_TRUE(waitUntil([&] { return waitingInOpen(pid); }));
  EXPECT_FALSE(dir.exists("OUT.001"));
  const std::string data(2500, 'f');
  const int writer = open(dir.file("IN").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  for (std::size_t at = 0; at < data.size(); at += 700) {
    ASSERT_GT(write(writer, data.data() + at,
                    std::min<std::size_t>(700, data.size() - at)),
              0);
    usleep(20000);
  }
  close(writer);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(dir.read("OUT.001"), std::string(1000, 'f'));
  EXPECT_EQ(dir.read("OUT.003"), std::string(500, 'f'));
}

TEST(StreamInput, CtrlCEndsTheWaitForAFifoWriter) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("IN").c_str(), 0600), 0);
  PtySession s({"IN", "OUT", "/S1"}, dir.path());
  ASSERT_TRUE(s.waitUntil([&] { return waitingInOpen(s.pid()); }));
  s.send("\x03");
  const Ended e = s.wait(5000);
  EXPECT_FALSE(e.timedOut);
  EXPECT_EQ(e.signal, SIGINT);
  EXPECT_FALSE(dir.exists("OUT.001"));
}

// A socket cannot be grown as a pipe is; it is read all the same.
TEST(StreamInput, ASocketOnStandardInputIsReadToItsEnd) {
  TempDir dir;
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const std::string data = numberedLines(40000, 40);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], 0);
    close(ends[0]);
    close(ends[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execFenwix({"-", "P", "/S32/X"}, dir.path());
  }
  close(ends[1]);
  for (std::size_t at = 0; at < data.size(); at += 3000) {
    ASSERT_GT(write(ends[0], data.data() + at,
                    std::min<std::size_t>(3000, data.size() - at)),
              0);
  }
  shutdown(ends[0], SHUT_WR);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(ends[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(dir.read("P.001").size(), 32000u);
  EXPECT_EQ(dir.read("P.001") + dir.read("P.002"), data);
}

// A character device has no length: /dev/null is an empty stream.
TEST(StreamInput, ACharacterDeviceIsAStream) {
  TempDir dir;
  const std::string null = relativeToRoot(dir, "/dev/null");
  const PipedRun ok = runPiped({null, "P", "/S1/X"}, dir.path());
  EXPECT_EQ(ok.ended.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, title + "Writing P.001\n");
  EXPECT_EQ(dir.read("P.001"), "");
  const PipedRun count = runPiped({null, "Q", "/N2/X"}, dir.path());
  EXPECT_EQ(count.ended.exitCode, 1);
  EXPECT_EQ(count.err, countNeedsLength + syntax);
}

// A file that reports no size but has bytes (as under /proc) is read as a
// stream, to its real end.
TEST(StreamInput, AFileWithBytesButNoSizeIsAStream) {
  TempDir dir;
  ASSERT_EQ(symlink("/proc/self/status", dir.file("STATUS").c_str()), 0);
  const PipedRun sized = runPiped({"STATUS", "Q", "/S1/X"}, dir.path());
  EXPECT_EQ(sized.ended.exitCode, 0) << sized.err;
  const std::string first = dir.read("Q.001");
  EXPECT_EQ(first.size(), 1000u);
  EXPECT_EQ(first.rfind("Name:", 0), 0u) << first;
  EXPECT_GT(dir.read("Q.002").size(), 0u);
  const PipedRun count = runPiped({"STATUS", "R", "/N3/X"}, dir.path());
  EXPECT_EQ(count.ended.exitCode, 1);
  EXPECT_EQ(count.err, countNeedsLength + syntax);
}

// Standard input redirected from a file is that file: measured when it
// stands at its start, the rest read as a stream when a script has read
// part of it already.
Ended runWithStdinAt(const std::vector<std::string>& args, const TempDir& dir,
                     const std::string& name, off_t offset) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int in = open(dir.file(name).c_str(), O_RDONLY);
    lseek(in, offset, SEEK_SET);
    dup2(in, 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execFenwix(args, dir.path());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Ended e;
  e.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return e;
}

TEST(StreamInput, StandardInputFromAFileIsMeasuredFromItsStart) {
  TempDir dir;
  const std::string data = numberedLines(10000, 25);
  dir.write("IN", data);
  EXPECT_EQ(runWithStdinAt({"-", "P", "/N4/X"}, dir, "IN", 0).exitCode, 0);
  EXPECT_EQ(dir.read("P.001").size(), 2500u);
  EXPECT_EQ(joined(dir, {"P.001", "P.002", "P.003", "P.004"}), data);
  // Part way into the file: what is left, and no number of files.
  EXPECT_EQ(runWithStdinAt({"-", "Q", "/S4/X"}, dir, "IN", 1000).exitCode, 0);
  EXPECT_EQ(joined(dir, {"Q.001", "Q.002", "Q.003"}), data.substr(1000));
  EXPECT_EQ(runWithStdinAt({"-", "R", "/N4/X"}, dir, "IN", 1000).exitCode, 1);
}

// --- A number of files cannot be planned without a length.

TEST(StreamInput, ANumberOfFilesInBatchModeEndsTheRunWithTheSyntax) {
  TempDir dir;
  const StreamRun r = runWithStream({"-", "P", "/N3/X"}, dir.path(),
                                    "some bytes\n", Chunking{}, Keyboard::none);
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.err, countNeedsLength + syntax);
  EXPECT_FALSE(dir.exists("P.002"));
}

TEST(StreamInput, WithASizeAsWellTheSizeWins) {
  TempDir dir;
  const std::string data(2500, 'w');
  const StreamRun r = runWithStream({"-", "P", "/N3/S1/X"}, dir.path(), data,
                                    Chunking{}, Keyboard::none);
  EXPECT_EQ(r.ended.exitCode, 0) << r.err;
  EXPECT_EQ(dir.read("P.003"), std::string(500, 'w'));
}

// From the command line or at the limit question, the count is refused
// right away and the limit question comes (again); a size then splits.
TEST(StreamInput, ANumberOfFilesAtTheTerminalIsRefusedAndTheLimitAskedAgain) {
  TempDir dir;
  const std::string data = numberedLines(5000, 50);
  const StreamRun r = runWithStream(
      {"-", "P", "/N3"}, dir.path(), data, Chunking{}, Keyboard::terminal,
      {{limitQuestion, "n"}, {limitQuestion, "s"}, {sizePrompt, "2\r"}});
  ASSERT_FALSE(r.ended.timedOut) << r.screen;
  EXPECT_EQ(r.ended.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, countNeedsLength + countNeedsLength);
  EXPECT_EQ(r.screen,
            onScreen(title + limitQuestion + "N\n" + limitQuestion + "S\n" +
                     sizePrompt + "2\n" +
                     "Writing P.001\nWriting P.002\nWriting P.003\n"));
  EXPECT_EQ(joined(dir, {"P.001", "P.002", "P.003"}), data);
}

// --- Keys while standard input carries the data.

TEST(StreamInput, KeysComeFromTheTerminalWhileStandardInputIsTheData) {
  TempDir dir;
  const std::string data = numberedLines(5000, 50);
  const StreamRun r = runWithStream({"-", "P"}, dir.path(), data, Chunking{},
                                    Keyboard::terminal,
                                    {{limitQuestion, "s"},
                                     {sizePrompt, "2\r"},
                                     {pageQuestion, "n"},
                                     {lineQuestion, "y"}});
  ASSERT_FALSE(r.ended.timedOut) << r.screen;
  EXPECT_EQ(r.ended.exitCode, 0) << r.err;
  EXPECT_EQ(r.screen,
            onScreen(title + limitQuestion + "S\n" + sizePrompt + "2\n" +
                     pageQuestion + "N\n" + lineQuestion + "Y\n" +
                     "Writing P.001\nWriting P.002\nWriting P.003\n"));
  EXPECT_EQ(dir.read("P.001"), data.substr(0, 2000));
  EXPECT_EQ(joined(dir, {"P.001", "P.002", "P.003"}), data);
  struct termios fresh = {};
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  tcgetattr(slave, &fresh);
  close(master);
  close(slave);
  EXPECT_TRUE(sameSettings(r.settingsAfter, fresh));
}

// Without a controlling terminal there is no keyboard: the first question
// meets its end, which is escape. The data is never taken for answers.
TEST(StreamInput, WithoutATerminalTheKeyboardIsAtItsEnd) {
  TempDir dir;
  const StreamRun r = runWithStream({"-", "P"}, dir.path(), "s1\nnn\nabc\n",
                                    Chunking{}, Keyboard::none);
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.screen, title + limitQuestion + "\x1b\n");
  EXPECT_EQ(dir.read("P.001"), "");
  const StreamRun viaName =
      runWithStream({"/dev/stdin", "Q"}, dir.path(), "s1\nnn\nabc\n",
                    Chunking{}, Keyboard::none);
  EXPECT_EQ(viaName.ended.exitCode, 1);
  EXPECT_EQ(viaName.screen, title + limitQuestion + "\x1b\n");
}

// The same file as standard input, by device and inode, is the data too.
TEST(StreamInput, AnInputThatIsStandardInputsFileTakesNoKeysFromIt) {
  TempDir dir;
  dir.write("IN", "s1\nnn\n" + std::string(3000, 'k'));
  EXPECT_EQ(runWithStdinAt({"IN", "P"}, dir, "IN", 0).exitCode, 1);
  EXPECT_FALSE(dir.exists("P.002"));
}

}  // namespace
}  // namespace fenwix::testing
