// The command line: names, option letters and the values after N and S, the
// errors they raise, and the checks that a batch run must pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "job/split_job.h"
#include "run/options.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

// What a command line leaves in the job, as one comparable value.
struct Fields {
  std::string in{};
  std::string out{};
  int optionArgs = 0;
  std::int64_t maxSize = 0;
  int fileCount = 0;
  int fitToDisk = 0;
  int floppyPause = 0;
  int lineEnd = 0;
  int pageEnd = 0;
  int stopAtEof = 0;
  int trimDuplicates = 0;
  int batch = 0;
  int joinSeries = 0;
  int checkSeries = 0;
  int writeSums = 0;
  int recoveryCount = 0;
  int errorCount = 0;
  std::string err{};
};

std::string printable(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == '\a') {
      s += "\\a";
    } else if (c == '\n') {
      s += "\\n";
    } else if (c < 32 || c >= 127) {
      s += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) +
           "0123456789abcdef"[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

// One line per field, so that a failing case shows just the fields it got
// wrong.
std::string describe(const Fields& f) {
  std::ostringstream s;
  s << "inputName \"" << printable(f.in) << "\"\n"
    << "outputName \"" << printable(f.out) << "\"\n"
    << "optionArgs " << f.optionArgs << "\n"
    << "maxSize " << f.maxSize << "\n"
    << "fileCount " << f.fileCount << "\n"
    << "fitToDisk " << f.fitToDisk << "\n"
    << "floppyPause " << f.floppyPause << "\n"
    << "lineEnd " << f.lineEnd << "\n"
    << "pageEnd " << f.pageEnd << "\n"
    << "stopAtEof " << f.stopAtEof << "\n"
    << "trimDuplicates " << f.trimDuplicates << "\n"
    << "batch " << f.batch << "\n"
    << "joinSeries " << f.joinSeries << "\n"
    << "checkSeries " << f.checkSeries << "\n"
    << "writeSums " << f.writeSums << "\n"
    << "recoveryCount " << f.recoveryCount << "\n"
    << "errorCount " << f.errorCount << "\n"
    << "stderr \"" << printable(f.err) << "\"\n";
  return s.str();
}

// Folders that exist while a command line is read.
const std::set<std::string> folders = {"/tmp", "/dev", "/media", "/a"};

Fields parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"fenwix"};
  for (const std::string& a : args) {
    argv.push_back(a.c_str());
  }
  argv.push_back(nullptr);
  SplitJob job;
  FakePlatform os;
  os.directories = folders;
  const int status = run([&] {
    parseCommandLine(job, os, static_cast<int>(argv.size() - 1), argv.data());
  });
  EXPECT_EQ(status, -1) << "reading the command line never ends the run";
  EXPECT_EQ(os.out, "") << "nothing goes to standard output";
  EXPECT_EQ(os.keysRead, 0);
  return Fields{.in = job.inputName,
                .out = job.outputName,
                .optionArgs = job.optionArgs,
                .maxSize = job.maxSize,
                .fileCount = job.fileCount,
                .fitToDisk = job.fitToDisk,
                .floppyPause = job.floppyPause,
                .lineEnd = job.lineEnd,
                .pageEnd = job.pageEnd,
                .stopAtEof = job.stopAtEof,
                .trimDuplicates = job.trimDuplicates,
                .batch = job.batch,
                .joinSeries = job.joinSeries,
                .checkSeries = job.checkSeries,
                .writeSums = job.writeSums,
                .recoveryCount = job.recoveryCount,
                .errorCount = job.errorCount,
                .err = os.err};
}

struct Case {
  std::vector<std::string> args;
  Fields want;
};

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) {
    s += "[" +
         (a.size() > 70
              ? a.substr(0, 20) + "...(" + std::to_string(a.size()) + " chars)"
              : printable(a)) +
         "] ";
  }
  return s;
}

void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parse(c.args)), describe(c.want)) << joined(c.args);
  }
}

TEST(CommandLine, NamesFillInputThenOutputAndRefuseTheRest) {
  expectAll({
      {{}, {}},
      {{"IN"}, {.in = "IN"}},
      {{"IN", "OUT"}, {.in = "IN", .out = "OUT"}},
      {{"A", "B", "C"},
       {.in = "A", .out = "B", .errorCount = 1, .err = tooManyNames}},
      {{"A", "B", "C", "D"},
       {.in = "A",
        .out = "B",
        .errorCount = 2,
        .err = tooManyNames + tooManyNames}},
      // A word that begins with '-' is no name (the run refuses it before
      // the command line is read); "-" alone is standard input.
      {{"-N5", "-x", "IN"}, {.in = "IN"}},
      {{"-", "OUT"}, {.in = "-", .out = "OUT"}},
      // An empty word leaves the input name empty, so the next one fills it.
      {{"", "B"}, {.in = "B"}},
      // Options may stand anywhere between the names.
      {{"/L", "IN", "/P", "OUT", "/E"},
       {.in = "IN",
        .out = "OUT",
        .optionArgs = 3,
        .lineEnd = 1,
        .pageEnd = 1,
        .stopAtEof = 1}},
  });
}

// The longest path Linux takes is 4095 bytes; a name of 63 or 64 bytes (a
// short relative path) must never be refused.
TEST(CommandLine, ArgumentsOf4096BytesOrMoreAreRefusedWhole) {
  const std::string name63(63, 'n');
  const std::string name64(64, 'm');
  const std::string name200(200, 'o');
  const std::string name4095(4095, 'p');
  const std::string name4096(4096, 'q');
  const std::string path4095 = "/tmp/" + std::string(4090, 'r');
  // Options that would set something if any of the argument were used.
  const std::string option4095 = "/L" + std::string(4093, '/');
  const std::string option4096 = "/L" + std::string(4094, '/');
  const std::string count4096 = "/N5" + std::string(4093, '0');
  const std::string huge(10000, 'h');
  expectAll({
      {{name63, name64}, {.in = name63, .out = name64}},
      {{name200, name4095}, {.in = name200, .out = name4095}},
      {{path4095}, {.in = path4095}},
      {{name4096, "NEXT"}, {.in = "NEXT", .errorCount = 1, .err = nameTooLong}},
      {{"IN", name4096, "OUT"},
       {.in = "IN", .out = "OUT", .errorCount = 1, .err = nameTooLong}},
      {{"/tmp/" + std::string(4091, 'r')},
       {.errorCount = 1, .err = nameTooLong}},
      {{option4095}, {.optionArgs = 1, .lineEnd = 1}},
      {{option4096}, {.errorCount = 1, .err = nameTooLong}},
      {{count4096, "/X" + std::string(4094, 'D')},
       {.errorCount = 2, .err = nameTooLong + nameTooLong}},
      {{huge, "IN"}, {.in = "IN", .errorCount = 1, .err = nameTooLong}},
      {{"/" + huge}, {.errorCount = 1, .err = nameTooLong}},
      {{"--", huge, "IN"}, {.in = "IN", .errorCount = 1, .err = nameTooLong}},
  });
}

// An argument that begins with '/' is a name only when the part before its
// second '/' is an existing folder (here /tmp, /dev, /media and /a): a
// Linux user's absolute path must never switch an option on, and no option
// group may turn into a name by chance.
TEST(CommandLine, AnAbsolutePathIntoAnExistingFolderIsAName) {
  expectAll({
      {{"/tmp/app.log", "/media/usb/PART"},
       {.in = "/tmp/app.log", .out = "/media/usb/PART"}},
      // What <(...) passes.
      {{"/dev/fd/63", "OUT"}, {.in = "/dev/fd/63", .out = "OUT"}},
      {{"/tmp/", "/a/b"}, {.in = "/tmp/", .out = "/a/b"}},
      {{"/tmp//x"}, {.in = "/tmp//x"}},
      // Options as before: no second '/', or no folder before it.
      {{"/S360/L"}, {.optionArgs = 1, .maxSize = 360000, .lineEnd = 1}},
      {{"/x"}, {.optionArgs = 1, .batch = 1}},
      {{"/"}, {.optionArgs = 1}},
      {{"/tmp"},
       {.optionArgs = 1,
        .pageEnd = 1,
        .errorCount = 2,
        .err = unknownOption('t') + unknownOption('m')}},
      {{"/a"}, {.optionArgs = 1, .errorCount = 1, .err = unknownOption('a')}},
      {{"/backup.tar"},
       {.optionArgs = 1,
        .pageEnd = 1,
        .writeSums = 1,
        .errorCount = 8,
        .err = unknownOption('b') + unknownOption('a') + unknownOption('k') +
               unknownOption('u') + unknownOption('.') + unknownOption('t') +
               unknownOption('a') + badCount}},
      {{"/nonexistent/a"},
       {.optionArgs = 1,
        .stopAtEof = 1,
        .batch = 1,
        .errorCount = 9,
        .err = badCount + unknownOption('o') + badCount + unknownOption('i') +
               badSize + unknownOption('t') + badCount + unknownOption('t') +
               unknownOption('a')}},
      // A folder's name is matched whole and as typed.
      {{"/tm/x"},
       {.optionArgs = 1,
        .batch = 1,
        .errorCount = 2,
        .err = unknownOption('t') + unknownOption('m')}},
      {{"/TMP/L"},
       {.optionArgs = 1,
        .lineEnd = 1,
        .pageEnd = 1,
        .errorCount = 2,
        .err = unknownOption('T') + unknownOption('M')}},
      // Before the second '/' of "//" stands the folder "/": what
      // "$dir/$file" gives when dir is "/" is a name, never options.
      {{"//", "//L"}, {.in = "//", .out = "//L"}},
      {{"//backup.tar", "//S100"}, {.in = "//backup.tar", .out = "//S100"}},
      {{"//X"}, {.in = "//X"}},
      {{"/L//X"}, {.optionArgs = 1, .lineEnd = 1, .batch = 1}},
      // Such a name fills the place of a name, and a third is too many.
      {{"IN", "/tmp/a", "/tmp/b"},
       {.in = "IN", .out = "/tmp/a", .errorCount = 1, .err = tooManyNames}},
  });
}

// "--" ends the options: everything after it is a name, and "--" itself
// is neither a name nor an option argument (so the closing questions are
// still asked).
TEST(CommandLine, DoubleDashEndsTheOptions) {
  expectAll({
      {{"--"}, {}},
      {{"--", "/backup.tar", "/S5"}, {.in = "/backup.tar", .out = "/S5"}},
      {{"/L", "IN", "--", "/x"},
       {.in = "IN", .out = "/x", .optionArgs = 1, .lineEnd = 1}},
      {{"--", "--", "--"}, {.in = "--", .out = "--"}},
      {{"--", "--", "--", "--"},
       {.in = "--", .out = "--", .errorCount = 1, .err = tooManyNames}},
      {{"IN", "--", "OUT", "/X"},
       {.in = "IN", .out = "OUT", .errorCount = 1, .err = tooManyNames}},
      // Only "--" whole ends them; other words of dashes are no names.
      {{"---", "-"}, {.in = "-"}},
      {{"--/", "/--"},
       {.optionArgs = 1,
        .errorCount = 2,
        .err = unknownOption('-') + unknownOption('-')}},
      // --help, -h and --version are answered before; never names.
      {{"IN", "--help"}, {.in = "IN"}},
      {{"-h", "--version"}, {}},
      {{"--", "--help", "-h"}, {.in = "--help", .out = "-h"}},
  });
}

TEST(CommandLine, OptionLettersInEitherCaseAloneOrGrouped) {
  expectAll({
      {{"/L/P"}, {.optionArgs = 1, .lineEnd = 1, .pageEnd = 1}},
      {{"/LP"}, {.optionArgs = 1, .lineEnd = 1, .pageEnd = 1}},
      {{"/L", "/P"}, {.optionArgs = 2, .lineEnd = 1, .pageEnd = 1}},
      {{"/xedlp"},
       {.optionArgs = 1,
        .lineEnd = 1,
        .pageEnd = 1,
        .stopAtEof = 1,
        .trimDuplicates = 1,
        .batch = 1}},
      {{"/X", "/X", "/E/E"}, {.optionArgs = 3, .stopAtEof = 1, .batch = 1}},
      {{"/f"}, {.optionArgs = 1, .fitToDisk = 1, .floppyPause = 1}},
      // Digits and "/" set nothing, but the argument still counts.
      {{"/123"}, {.optionArgs = 1}},
      {{"/"}, {.optionArgs = 1}},
      {{"/9/", "/9//"}, {.optionArgs = 2}},
      // An unknown letter is shown as typed, not upper-cased.
      {{"/q"}, {.optionArgs = 1, .errorCount = 1, .err = unknownOption('q')}},
      {{"/Q"}, {.optionArgs = 1, .errorCount = 1, .err = unknownOption('Q')}},
      {{"/Lz-"},
       {.optionArgs = 1,
        .lineEnd = 1,
        .errorCount = 2,
        .err = unknownOption('z') + unknownOption('-')}},
      {{"/ L"},
       {.optionArgs = 1,
        .lineEnd = 1,
        .errorCount = 1,
        .err = unknownOption(' ')}},
  });
}

TEST(CommandLine, NumbersAfterNAndSAndTheWalkThatGoesOnThroughThem) {
  expectAll({
      {{"/S1.44"}, {.optionArgs = 1, .maxSize = 1440}},
      {{"/s100l"}, {.optionArgs = 1, .maxSize = 100000, .lineEnd = 1}},
      {{"/S360"}, {.optionArgs = 1, .maxSize = 360000}},
      {{"/n3"}, {.optionArgs = 1, .fileCount = 3}},
      {{"/N3L"}, {.optionArgs = 1, .fileCount = 3, .lineEnd = 1}},
      {{"/N"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/S"}, {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"/NS100"},
       {.optionArgs = 1, .maxSize = 100000, .errorCount = 1, .err = badCount}},
      {{"/N", "5"},
       {.in = "5", .optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/N0"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/S0"}, {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"/S.5"}, {.optionArgs = 1, .maxSize = 500}},
      // The last N and the last S win, a zero one included.
      {{"/N5", "/N0"}, {.optionArgs = 2, .errorCount = 1, .err = badCount}},
      {{"/N5", "/N7"}, {.optionArgs = 2, .fileCount = 7}},
      {{"/S10", "/S0"}, {.optionArgs = 2, .errorCount = 1, .err = badSize}},
      {{"/N2S3"}, {.optionArgs = 1, .maxSize = 3000, .fileCount = 2}},
      // A sign before the count is reported where it stands; a negative
      // count is refused like a zero one, a "+" one is taken.
      {{"/N-2"},
       {.optionArgs = 1,
        .errorCount = 2,
        .err = badCount + unknownOption('-')}},
      {{"/N+3"},
       {.optionArgs = 1,
        .fileCount = 3,
        .errorCount = 1,
        .err = unknownOption('+')}},
      {{"/N-0"},
       {.optionArgs = 1,
        .errorCount = 2,
        .err = badCount + unknownOption('-')}},
      // The count is signed 16-bit: anything above 32767 is refused.
      {{"/N1"}, {.optionArgs = 1, .fileCount = 1}},
      {{"/N32767"}, {.optionArgs = 1, .fileCount = 32767}},
      {{"/N32768"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/N65537"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/N4294967299"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/N99999999999999999999"},
       {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/N5", "/N99999999999999999999"},
       {.optionArgs = 2, .errorCount = 1, .err = badCount}},
      // The recovery count is read as the file count is, 1 to 99, and
      // asks for the checksum list; a refused one asks for nothing.
      {{"/R1"}, {.optionArgs = 1, .writeSums = 1, .recoveryCount = 1}},
      {{"/r99"}, {.optionArgs = 1, .writeSums = 1, .recoveryCount = 99}},
      {{"/R2L"},
       {.optionArgs = 1, .lineEnd = 1, .writeSums = 1, .recoveryCount = 2}},
      {{"/N3R2"},
       {.optionArgs = 1, .fileCount = 3, .writeSums = 1, .recoveryCount = 2}},
      {{"/R"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/R0"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/R100"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/R99999999999999999999"},
       {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"/R-2"},
       {.optionArgs = 1,
        .errorCount = 2,
        .err = badCount + unknownOption('-')}},
      {{"/R3", "/R0"},
       {.optionArgs = 2, .writeSums = 1, .errorCount = 1, .err = badCount}},
      // A size takes no sign: it is no size, and the sign is reported.
      {{"/S+5"},
       {.optionArgs = 1, .errorCount = 2, .err = badSize + unknownOption('+')}},
      {{"/S-5"},
       {.optionArgs = 1, .errorCount = 2, .err = badSize + unknownOption('-')}},
      // Sizes are 64-bit; one that does not fit in 63 bits is no size.
      {{"/S4294967"}, {.optionArgs = 1, .maxSize = 4294967000}},
      {{"/S9223372036854775"},
       {.optionArgs = 1, .maxSize = 9223372036854775000}},
      {{"/S9223372036854776"},
       {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"/S99999999999999999999"},
       {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"/S10", "/S99999999999999999999"},
       {.optionArgs = 2, .errorCount = 1, .err = badSize}},
  });
}

// The size text after S is read whole, unit and all; the letters after it
// are options again.
TEST(CommandLine, SizesWithUnitsAfterS) {
  expectAll({
      {{"/S10M"}, {.optionArgs = 1, .maxSize = 10000000}},
      {{"/S10ML"}, {.optionArgs = 1, .maxSize = 10000000, .lineEnd = 1}},
      {{"/s10mbl/x"},
       {.optionArgs = 1, .maxSize = 10000000, .lineEnd = 1, .batch = 1}},
      {{"/S4GiBX"}, {.optionArgs = 1, .maxSize = 4294967296, .batch = 1}},
      {{"/S1.5G"}, {.optionArgs = 1, .maxSize = 1500000000}},
      {{"/S1.44/L"}, {.optionArgs = 1, .maxSize = 1440, .lineEnd = 1}},
      {{"/S100KD"}, {.optionArgs = 1, .maxSize = 100000, .trimDuplicates = 1}},
      {{"/S8388607TiB"}, {.optionArgs = 1, .maxSize = 9223370937343148032}},
      {{"/S8388608TiB"}, {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"/S0M"}, {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"/S0.0001"}, {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      // One '.' and one unit: what follows is letters, known or not.
      {{"/S1.5.7"},
       {.optionArgs = 1,
        .maxSize = 1500,
        .errorCount = 1,
        .err = unknownOption('.')}},
      {{"/S10MK"},
       {.optionArgs = 1,
        .maxSize = 10000000,
        .errorCount = 1,
        .err = unknownOption('K')}},
      // A unit with no number is no size, and its letter is unknown.
      {{"/SM"},
       {.optionArgs = 1, .errorCount = 2, .err = badSize + unknownOption('M')}},
      // N reads no units: the count is 5 and M is no option.
      {{"/N5M"},
       {.optionArgs = 1,
        .fileCount = 5,
        .errorCount = 1,
        .err = unknownOption('M')}},
  });
}

// Each letter has a long form, which counts as one option argument like
// the letter, the value and all.
TEST(CommandLine, LongOptionsBesideTheLetters) {
  expectAll({
      {{"IN", "OUT", "--size=10M", "--lines", "--batch"},
       {.in = "IN",
        .out = "OUT",
        .optionArgs = 3,
        .maxSize = 10000000,
        .lineEnd = 1,
        .batch = 1}},
      {{"--size", "1.44", "IN"},
       {.in = "IN", .optionArgs = 1, .maxSize = 1440}},
      {{"--count=3", "--pages", "--eof", "--trim"},
       {.optionArgs = 4,
        .fileCount = 3,
        .pageEnd = 1,
        .stopAtEof = 1,
        .trimDuplicates = 1}},
      {{"--count", "32767"}, {.optionArgs = 1, .fileCount = 32767}},
      {{"--media"}, {.optionArgs = 1, .fitToDisk = 1, .floppyPause = 1}},
      {{"--join", "S", "OUT"},
       {.in = "S", .out = "OUT", .optionArgs = 1, .joinSeries = 1}},
      {{"S", "--check"}, {.in = "S", .optionArgs = 1, .checkSeries = 1}},
      // Mixed with letters, the last of F, N and S still decides.
      {{"/F", "--count=5"},
       {.optionArgs = 2, .fileCount = 5, .floppyPause = 1}},
      {{"--count=5", "/F", "--size", "2K", "--media", "/L"},
       {.optionArgs = 5,
        .maxSize = 2000,
        .fileCount = 5,
        .fitToDisk = 1,
        .floppyPause = 1,
        .lineEnd = 1}},
      {{"/S10", "--size=20"}, {.optionArgs = 2, .maxSize = 20000}},
      // The next argument is the value whatever it is.
      {{"--size", "--lines", "IN"},
       {.in = "IN", .optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"--size", "--", "/L"},
       {.optionArgs = 2, .lineEnd = 1, .errorCount = 1, .err = badSize}},
      {{"--count", "-3", "IN"},
       {.in = "IN", .optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--count", "/tmp/x"},
       {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      // A missing value, or one with anything after the size or count.
      {{"--size"}, {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"--size="}, {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"--size=10ML"}, {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"--size=0"}, {.optionArgs = 1, .errorCount = 1, .err = badSize}},
      {{"--count"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--count=3.5"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--count=+3"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--count=0"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--count=32768"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--recovery=2", "--sums"},
       {.optionArgs = 2, .writeSums = 1, .recoveryCount = 2}},
      {{"--recovery", "99", "IN"},
       {.in = "IN", .optionArgs = 1, .writeSums = 1, .recoveryCount = 99}},
      {{"--recovery"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--recovery=0"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--recovery=100"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--recovery=2x"}, {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      {{"--recovery", "/L"},
       {.optionArgs = 1, .errorCount = 1, .err = badCount}},
      // A refused value still clears the sizing to the disk.
      {{"/F", "--size=x"},
       {.optionArgs = 2, .floppyPause = 1, .errorCount = 1, .err = badSize}},
      // A value too long for any name is refused whole, and is no size.
      {{"--size", std::string(4096, '1'), "IN"},
       {.in = "IN",
        .optionArgs = 1,
        .errorCount = 2,
        .err = nameTooLong + badSize}},
      // After "--" they are names.
      {{"--", "--size=10", "--lines"}, {.in = "--size=10", .out = "--lines"}},
  });
}

TEST(CommandLine, TheLastOfFNAndSDecidesFittingToTheDisk) {
  expectAll({
      {{"/F", "/N5"}, {.optionArgs = 2, .fileCount = 5, .floppyPause = 1}},
      {{"/FN5"}, {.optionArgs = 1, .fileCount = 5, .floppyPause = 1}},
      {{"/N5", "/F"},
       {.optionArgs = 2, .fileCount = 5, .fitToDisk = 1, .floppyPause = 1}},
      {{"/N5F"},
       {.optionArgs = 1, .fileCount = 5, .fitToDisk = 1, .floppyPause = 1}},
      {{"/F/F"}, {.optionArgs = 1, .fitToDisk = 2, .floppyPause = 1}},
      {{"/FS10"}, {.optionArgs = 1, .maxSize = 10000, .floppyPause = 1}},
      {{"/S10F"},
       {.optionArgs = 1, .maxSize = 10000, .fitToDisk = 1, .floppyPause = 1}},
      // A refused value still clears it.
      {{"/F", "/N"},
       {.optionArgs = 2, .floppyPause = 1, .errorCount = 1, .err = badCount}},
      // A refused argument is not looked at, so it clears nothing.
      {{"/F", "/N5" + std::string(4093, '/')},
       {.optionArgs = 1,
        .fitToDisk = 1,
        .floppyPause = 1,
        .errorCount = 1,
        .err = nameTooLong}},
  });
}

TEST(CommandLine, CountersStopAt255InsteadOfWrappingToNone) {
  std::vector<std::string> refused(256, "/q");
  Fields f = parse(refused);
  EXPECT_EQ(f.errorCount, 255);
  EXPECT_EQ(f.optionArgs, 255);
  std::string all;
  for (int i = 0; i < 256; ++i) {
    all += unknownOption('q');
  }
  EXPECT_EQ(f.err, all) << "every refusal is still reported";

  std::vector<std::string> names(258, "N");
  f = parse(names);
  EXPECT_EQ(f.errorCount, 255);

  f = parse(std::vector<std::string>(256, "/"));
  EXPECT_EQ(f.optionArgs, 255);
  EXPECT_EQ(f.errorCount, 0);
  f = parse(std::vector<std::string>(300, "/"));
  EXPECT_EQ(f.optionArgs, 255);

  f = parse(std::vector<std::string>(256, "/F"));
  EXPECT_EQ(f.fitToDisk, 255);
  EXPECT_EQ(f.floppyPause, 1);
  f = parse({std::string(1, '/') + std::string(62, 'F'),
             std::string(1, '/') + std::string(62, 'F'),
             std::string(1, '/') + std::string(62, 'F'),
             std::string(1, '/') + std::string(62, 'F'),
             std::string(1, '/') + std::string(62, 'F')});
  EXPECT_EQ(f.fitToDisk, 255) << "310 F letters";
}

// What one option character alone after "/" should do.
Fields expectedForOneOption(unsigned char b) {
  Fields f{.optionArgs = 1};
  const unsigned char up =
      (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 'a' + 'A') : b;
  if (b == '/') {
    return Fields{.in = "//"};
  }
  if (b >= '0' && b <= '9') {
    return f;
  }
  switch (up) {
    case 'D':
      f.trimDuplicates = 1;
      break;
    case 'E':
      f.stopAtEof = 1;
      break;
    case 'F':
      f.floppyPause = 1;
      f.fitToDisk = 1;
      break;
    case 'L':
      f.lineEnd = 1;
      break;
    case 'P':
      f.pageEnd = 1;
      break;
    case 'X':
      f.batch = 1;
      break;
    case 'J':
      f.joinSeries = 1;
      break;
    case 'V':
      f.checkSeries = 1;
      break;
    case 'C':
      f.writeSums = 1;
      break;
    case 'N':
    case 'R':
      f.errorCount = 1;
      f.err = badCount;
      break;
    case 'S':
      f.errorCount = 1;
      f.err = badSize;
      break;
    default:
      f.errorCount = 1;
      f.err = unknownOption(static_cast<char>(b));
  }
  return f;
}

TEST(CommandLine, EveryByteValueAsAnOptionCharacter) {
  // One byte at a time: only a to z fold to upper case (no locale rule may
  // touch 128 to 255), and every byte that is no option is shown as it is.
  for (int b = 1; b <= 255; ++b) {
    const std::string arg = "/" + std::string(1, static_cast<char>(b));
    EXPECT_EQ(describe(parse({arg})),
              describe(expectedForOneOption(static_cast<unsigned char>(b))))
        << "byte " << b;
  }

  // All of them in order, in arguments of 63 characters: the reports come
  // in the order of the bytes, and a count or size with no digits behind
  // its letter is refused where it stands.
  std::vector<std::string> args;
  std::string arg = "/";
  for (int b = 1; b <= 255; ++b) {
    arg += static_cast<char>(b);
    if (arg.size() == 63 || b == 255) {
      args.push_back(arg);
      arg = "/";
    }
  }
  ASSERT_EQ(args.size(), 5u);
  std::string want;
  for (int b = 1; b <= 255; ++b) {
    want += expectedForOneOption(static_cast<unsigned char>(b)).err;
  }
  const Fields f = parse(args);
  EXPECT_EQ(printable(f.err), printable(want));
  EXPECT_EQ(f.optionArgs, 5);
  // 255 bytes less ten digits, "/" and the nine flag letters (the six
  // of the split, C, J and V) in two cases; R, like N, is a count with
  // no digits behind it here, an error too.
  EXPECT_EQ(f.errorCount, 226);
  EXPECT_EQ(f.lineEnd + f.pageEnd + f.stopAtEof + f.trimDuplicates + f.batch +
                f.joinSeries + f.checkSeries,
            7);
  EXPECT_EQ(f.floppyPause, 1);
  // In byte order F (70) is undone by N (78) and S (83), and f (102) by
  // n (110) and s (115).
  EXPECT_EQ(f.fitToDisk, 0);
}

// --- The checks of a batch run ---

struct BatchCase {
  const char* what;
  std::int16_t fileCount = 0;
  std::int64_t maxSize = 0;
  std::uint8_t fitToDisk = 0;
  bool inputOpen = true;
  bool outputOpen = true;
  std::uint8_t errorsBefore = 0;
  bool passes = false;
  std::string err{};
  int errorsAfter = 0;
};

TEST(BatchSettings, PassOnlyWithALimitBothFilesAndNoErrorAtAll) {
  const BatchCase cases[] = {
      {.what = "count", .fileCount = 3, .passes = true},
      {.what = "size", .maxSize = 1, .passes = true},
      {.what = "fit to disk", .fitToDisk = 1, .passes = true},
      {.what = "no limit", .err = needsLimit + syntax, .errorsAfter = 2},
      {.what = "no output",
       .fileCount = 3,
       .outputOpen = false,
       .err = needsFiles + syntax,
       .errorsAfter = 2},
      {.what = "no input",
       .fileCount = 3,
       .inputOpen = false,
       .err = needsFiles + syntax,
       .errorsAfter = 2},
      {.what = "nothing",
       .inputOpen = false,
       .outputOpen = false,
       .err = needsLimit + needsFiles + syntax,
       .errorsAfter = 3},
      {.what = "an earlier error",
       .fileCount = 3,
       .errorsBefore = 1,
       .err = syntax,
       .errorsAfter = 2},
      {.what = "255 earlier errors",
       .fileCount = 3,
       .errorsBefore = 255,
       .err = syntax,
       .errorsAfter = 255},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    SplitJob job;
    job.batch = true;
    job.fileCount = c.fileCount;
    job.maxSize = c.maxSize;
    job.fitToDisk = c.fitToDisk;
    job.input = c.inputOpen ? 5 : noFile;
    job.output = c.outputOpen ? 6 : noFile;
    job.errorCount = c.errorsBefore;
    FakePlatform os;
    const int status = run([&] { checkBatchSettings(job, os); });
    EXPECT_EQ(status, c.passes ? -1 : 1);
    EXPECT_EQ(printable(os.err), printable(c.err));
    EXPECT_EQ(job.errorCount, c.errorsAfter);
    EXPECT_EQ(os.out, "");
  }
}

// --- The batch checks within the whole run ---

TEST(BatchRun, CompleteSettingsSplitWithoutAnyQuestion) {
  FakePlatform os;
  os.files["IN"] = "abcdefghij";
  EXPECT_EQ(os.runProgram({"IN", "OUT", "/X", "/N3"}), 0);
  EXPECT_EQ(os.err, "");
  EXPECT_EQ(os.keysRead, 0);
  EXPECT_EQ(os.out.rfind(title, 0), 0u) << os.out;
  EXPECT_EQ(os.out.find('?'), std::string::npos) << os.out;
  EXPECT_EQ(os.files["OUT.001"] + os.files["OUT.002"] + os.files["OUT.003"],
            "abcdefghij");
  EXPECT_EQ(os.files.count("OUT.004"), 0u);
  EXPECT_TRUE(os.openFileNames().empty());
}

TEST(BatchRun, IncompleteSettingsEndWithTheSyntaxAndStatusOne) {
  struct RunCase {
    std::vector<std::string> args;
    std::string err;
    bool firstOutputMade;
  };
  const RunCase cases[] = {
      {{"IN", "/X", "/N3"}, needsFiles + syntax, false},
      {{"/X", "/N3"}, needsFiles + syntax, false},
      {{"IN", "OUT", "/X"}, needsLimit + syntax, true},
      {{"/X"}, needsLimit + needsFiles + syntax, false},
      {{"IN", "OUT", "/X", "/N3", "/q", "/w"},
       unknownOption('q') + unknownOption('w') + syntax,
       true},
      {{"IN", "OUT", "/X", "/S1.4.4"}, unknownOption('.') + syntax, true},
      {{"IN", "OUT", "/X", "/N0"}, badCount + needsLimit + syntax, true},
      {{"IN", "OUT", "EXTRA", "/X/N3"}, tooManyNames + syntax, true},
      {{"MISSING", "OUT", "/X", "/N3"},
       inputNotFound + because("MISSING", noSuchFile) + needsFiles + syntax,
       true},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(joined(c.args));
    FakePlatform os;
    os.files["IN"] = "abcdefghij";
    EXPECT_EQ(os.runProgram(c.args), 1);
    EXPECT_EQ(printable(os.err), printable(c.err));
    EXPECT_EQ(os.out, title) << "nothing but the title on standard output";
    EXPECT_EQ(os.keysRead, 0);
    // Made or not, no output file stays: one made is left empty, and a
    // failed run removes what it created empty.
    EXPECT_EQ(os.files.size(), 1u) << "an output file stays";
    const bool removed = std::find(os.events.begin(), os.events.end(),
                                   "removed:OUT.001") != os.events.end();
    EXPECT_EQ(c.firstOutputMade, removed);
  }
}

TEST(BatchRun, AnExistingFirstOutputIsNotOverwritten) {
  FakePlatform os;
  os.files["IN"] = "abcdefghij";
  os.files["OUT.001"] = "keep";
  EXPECT_EQ(os.runProgram({"IN", "OUT", "/X", "/N3"}), 1);
  EXPECT_EQ(printable(os.err), printable(alreadyExists("OUT.001") + needsFiles +
                                         syntax + pieceInTheWay("OUT.001")));
  EXPECT_EQ(os.files["OUT.001"], "keep");
  EXPECT_EQ(os.keysRead, 0);
}

}  // namespace
}  // namespace fenwix::testing
