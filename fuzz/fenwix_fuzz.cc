// libFuzzer target over everything the program reads from outside: the
// argument vector (absolute paths, "--", "-" for a stream, --help, long
// options, sizes with units and names up to the longest length among them),
// size texts, series names of every form (folders, drives, dots, digits,
// "-"), and the keys typed at its questions, with the whole run against the
// in-memory platform of the unit tests.
//
// The first byte picks what is fuzzed; the rest is taken apart by
// FuzzedDataProvider. Any crash, overrun, leak or undefined behaviour is a
// finding; so is a result that breaks the checks below.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "job/split_job.h"
#include "run/options.h"
#include "split/piece_write.h"
#include "support/fake_platform.h"
#include "text/piece_name.h"
#include "text/size_text.h"

namespace {

using fenwix::testing::FakeExit;
using fenwix::testing::FakePlatform;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// The size by the plain rule, worked in decimal text: the number's digits
// with its decimals times the unit, as one long multiplication in base
// 10, then the decimals dropped; 0 when it does not fit in 63 bits.
// Gives the characters of the size text too.
std::pair<std::int64_t, std::size_t> referenceSize(const std::string& text) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t at = 0;
  std::string digits;
  while (at < text.size() && isDigit(text[at])) digits += text[at++];
  std::size_t decimals = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && isDigit(text[at])) {
      digits += text[at++];
      ++decimals;
    }
  }
  if (digits.empty())
    return {0, 0};
  struct Unit {
    const char* name;
    unsigned long long bytes;
  };
  const Unit units[] = {
      {"KIB", 1ull << 10},   {"MIB", 1ull << 20},      {"GIB", 1ull << 30},
      {"TIB", 1ull << 40},   {"KB", 1000ull},          {"MB", 1000000ull},
      {"GB", 1000000000ull}, {"TB", 1000000000000ull}, {"K", 1000ull},
      {"M", 1000000ull},     {"G", 1000000000ull},     {"T", 1000000000000ull},
  };
  unsigned long long unit = 1000;
  for (const Unit& u : units) {
    const std::size_t n = std::strlen(u.name);
    std::string upper = text.substr(at, n);
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    if (upper == u.name) {
      unit = u.bytes;
      at += n;
      break;
    }
  }
  // digits times unit, digit by digit from the last one, in base 10.
  std::string product;
  unsigned long long carry = 0;
  for (std::size_t i = digits.size(); i > 0; --i) {
    const unsigned long long v = (digits[i - 1] - '0') * unit + carry;
    product.insert(product.begin(), static_cast<char>('0' + v % 10));
    carry = v / 10;
  }
  for (; carry > 0; carry /= 10) {
    product.insert(product.begin(), static_cast<char>('0' + carry % 10));
  }
  product.resize(product.size() - decimals);
  const std::size_t nonZero = product.find_first_not_of('0');
  if (nonZero == std::string::npos)
    return {0, at};
  product = product.substr(nonZero);
  const std::string max = "9223372036854775807";
  if (product.size() > max.size() ||
      (product.size() == max.size() && product > max)) {
    return {0, at};
  }
  return {std::stoll(product), at};
}

// A size text as a user would type one: digits, decimals, a unit in any
// case, and sometimes a letter after it.
std::string sizeText(FuzzedDataProvider& data) {
  const char* const units[] = {"",   "K",   "k",  "KB",  "M",   "mb",  "G",
                               "Gb", "T",   "tB", "KiB", "mib", "GIB", "TiB",
                               "Mi", "KBL", "ML", "iB",  "B"};
  std::string text = std::to_string(data.ConsumeIntegral<std::uint64_t>() >>
                                    data.ConsumeIntegralInRange<int>(0, 63));
  if (data.ConsumeBool()) {
    text += "." + std::to_string(data.ConsumeIntegral<std::uint32_t>());
  }
  return text + units[data.ConsumeIntegralInRange<std::size_t>(
                    0, std::size(units) - 1)];
}

void fuzzSizeText(FuzzedDataProvider& data) {
  const std::string text =
      data.ConsumeBool() ? sizeText(data) : data.ConsumeRandomLengthString(80);
  const std::string copy = text;
  const fenwix::SizeRead size = fenwix::readSize(text.c_str());
  if (text != copy)
    finding("readSize changed its text");
  // The text ends at its first zero byte, as the program sees it.
  const auto [bytes, length] = referenceSize(std::string(text.c_str()));
  if (size.bytes != bytes || size.length != length) {
    finding("readSize disagrees with the plain rule");
  }
}

// Folders that exist on the fake platform: an argument that begins with
// one of them and a '/' is a name.
const char* const folders[] = {"/tmp", "/dev", "/m"};

void addFolders(FakePlatform& os) {
  for (const char* folder : folders) os.directories.insert(folder);
}

// One argument: free text, or one of the forms the command line tells
// apart, so that each is met often.
std::string argument(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      return std::string(folders[data.ConsumeIntegralInRange<int>(0, 2)]) +
             "/" + data.ConsumeRandomLengthString(20);
    case 1:
      return "/" + data.ConsumeRandomLengthString(12);
    case 2:
      // The end of the options, or standard input (a stream).
      return data.ConsumeBool() ? "--" : "-";
    case 3: {
      const char* const info[] = {"--help", "-h", "--version"};
      return info[data.ConsumeIntegralInRange<int>(0, 2)];
    }
    case 6: {
      // A long option, with its value in either form, or a near miss.
      const char* const words[] = {"--size", "--count", "--lines", "--pages",
                                   "--eof",  "--trim",  "--media", "--batch",
                                   "--siz",  "-b",      "---"};
      std::string word = words[data.ConsumeIntegralInRange<std::size_t>(
          0, std::size(words) - 1)];
      if (data.ConsumeBool())
        word += "=" + (data.ConsumeBool() ? sizeText(data)
                                          : data.ConsumeRandomLengthString(8));
      return word;
    }
    case 7:
      return (data.ConsumeBool() ? "/S" : "/N") + sizeText(data) +
             data.ConsumeRandomLengthString(4);
    case 4: {
      // Around the longest length: 4095 bytes is a name, 4096 is refused.
      std::string text = data.ConsumeRandomLengthString(20);
      const auto length = fenwix::longestName - 2 +
                          data.ConsumeIntegralInRange<std::size_t>(0, 4);
      text.resize(length, data.ConsumeBool() ? 'n' : '/');
      return text;
    }
    default:
      return data.ConsumeRandomLengthString(80);
  }
}

std::vector<std::string> arguments(FuzzedDataProvider& data, int most) {
  std::vector<std::string> args;
  const int count = data.ConsumeIntegralInRange<int>(0, most);
  for (int i = 0; i < count; ++i) {
    args.push_back(argument(data));
  }
  return args;
}

// What a word that begins with '-' is, before "--".
enum class Dash { NotOne, Info, Option, OptionAndValue, Unknown };

Dash dashWord(const std::string& word) {
  if (word.size() < 2 || word[0] != '-')
    return Dash::NotOne;
  if (word == "--help" || word == "-h" || word == "--version")
    return Dash::Info;
  if (word == "--size" || word == "--count")
    return Dash::OptionAndValue;
  for (const char* flag :
       {"--lines", "--pages", "--eof", "--trim", "--media", "--batch"}) {
    if (word == flag)
      return Dash::Option;
  }
  if (word.rfind("--size=", 0) == 0 || word.rfind("--count=", 0) == 0)
    return Dash::Option;
  return Dash::Unknown;
}

// The arguments as the program sees them (up to a zero byte).
std::vector<std::string> seenArguments(const std::vector<std::string>& args) {
  std::vector<std::string> seen;
  for (const std::string& a : args) seen.push_back(a.c_str());
  return seen;
}

// The first request (--help, -h, --version) or unknown '-' word before
// "--", passing over refused arguments and the value of a two-argument
// --size or --count.
Dash firstStop(const std::vector<std::string>& args) {
  Dash unknown = Dash::NotOne;
  const std::vector<std::string> seen = seenArguments(args);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].size() > fenwix::longestName)
      continue;
    if (seen[i] == "--")
      break;
    const Dash kind = dashWord(seen[i]);
    if (kind == Dash::Info)
      return Dash::Info;
    if (kind == Dash::Unknown)
      unknown = Dash::Unknown;
    if (kind == Dash::OptionAndValue)
      ++i;
  }
  return unknown;
}

// The names the command line should take, by the plain rule: a refused
// argument is none, "--" is none and makes every later one a name, a '-'
// word other than "-" is none (and the value after "--size" or "--count"
// is none either), and an argument that begins with '/' is a name only
// when the text before its second '/' is one of the folders or "/".
std::vector<std::string> referenceNames(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  bool optionsEnded = false;
  const std::vector<std::string> all = seenArguments(args);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string& seen = all[i];
    if (seen.size() > fenwix::longestName)
      continue;
    if (!optionsEnded && seen == "--") {
      optionsEnded = true;
      continue;
    }
    const Dash kind = optionsEnded ? Dash::NotOne : dashWord(seen);
    if (kind == Dash::OptionAndValue)
      ++i;
    if (kind != Dash::NotOne)
      continue;
    bool name = optionsEnded || seen.empty() || seen[0] != '/';
    const std::size_t second = seen.find('/', 1);
    if (!name && second == 1)
      name = true;
    if (!name && second != std::string::npos) {
      for (const char* folder : folders) {
        name = name || seen.substr(0, second) == folder;
      }
    }
    // An empty name leaves its place free for the next one.
    if (name && !seen.empty())
      names.push_back(seen);
  }
  return names;
}

void fuzzCommandLine(FuzzedDataProvider& data) {
  const std::vector<std::string> args = arguments(data, 12);
  std::vector<const char*> argv{"fenwix"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  FakePlatform os;
  addFolders(os);
  fenwix::SplitJob job;
  const bool checkBatch = data.ConsumeBool();
  try {
    fenwix::parseCommandLine(job, os, static_cast<int>(argv.size() - 1),
                             argv.data());
    if (checkBatch)
      fenwix::checkBatchSettings(job, os);
  } catch (const FakeExit& exit) {
    if (exit.status != 1)
      finding("the batch checks ended with a status other than 1");
  }
  if (strnlen(job.inputName, fenwix::nameBufferSize) >=
          fenwix::nameBufferSize ||
      strnlen(job.outputName, fenwix::nameBufferSize) >=
          fenwix::nameBufferSize) {
    finding("a name fills its buffer without a terminating zero");
  }
  if (job.fileCount < 0 || job.maxSize < 0)
    finding("a negative limit");
  if (!os.out.empty())
    finding("the command line wrote to standard output");
  const std::vector<std::string> names = referenceNames(args);
  if (job.inputName != (names.size() > 0 ? names[0] : "") ||
      job.outputName != (names.size() > 1 ? names[1] : "")) {
    finding("the names taken are not the names by the plain rule");
  }
}

void fuzzWholeRun(FuzzedDataProvider& data) {
  FakePlatform os;
  addFolders(os);
  os.files["IN"] = data.ConsumeRandomLengthString(40000);
  // "-" gives the same bytes as a stream: no length, split by size only.
  os.files["-"] = os.files["IN"];
  os.streams.insert("-");
  const bool hadOld = data.ConsumeBool();
  if (hadOld)
    os.files["OLD.001"] = "kept";
  if (data.ConsumeBool()) {
    os.readFailsAt["IN"] = data.ConsumeIntegralInRange<std::int64_t>(0, 40000);
  }
  if (data.ConsumeBool()) {
    os.spaceLeft = data.ConsumeIntegralInRange<std::int64_t>(0, 50000);
  }
  os.copyRangeEnabled = data.ConsumeBool();
  fenwix::DriveSpace space;
  space.availableClusters = data.ConsumeIntegralInRange<std::uint64_t>(0, 40);
  space.totalClusters = 40;
  space.bytesPerSector = 512;
  space.sectorsPerCluster = data.ConsumeIntegralInRange<std::uint32_t>(1, 4);
  os.drives[1] = space;
  std::vector<std::string> args = arguments(data, 6);
  os.keys = data.ConsumeRemainingBytesAsString();
  const std::string input = os.files["IN"];
  const int status = os.runProgram(args);
  if (status != 0 && status != 1 && status != 255)
    finding("an unknown exit status");
  // These answer on standard output and end at once; an unknown '-' word
  // ends the run before anything is read or made.
  const Dash stop = firstStop(args);
  const std::size_t filesBefore = hadOld ? 3u : 2u;
  if (stop == Dash::Info &&
      (status != 0 || !os.err.empty() || os.keysRead != 0 ||
       os.files.size() != filesBefore)) {
    finding("--help or --version did more than answer");
  }
  if (stop == Dash::Unknown &&
      (status != 1 || os.err.find("unknown option") == std::string::npos ||
       os.keysRead != 0 || os.files.size() != filesBefore)) {
    finding("an unknown '-' word did more than end the run");
  }
  if (os.files["IN"] != input || os.files["-"] != input)
    finding("the input was changed");
  // Only a Y to the overwrite question may take an existing file away.
  const auto old = os.files.find("OLD.001");
  if (hadOld && (old == os.files.end() || old->second != "kept") &&
      os.out.find("OLD.001 has been deleted") == std::string::npos) {
    finding("an existing file was changed without the user agreeing");
  }
}

// A series name built of the parts that the naming rules tell apart: a
// drive, folders (one of them existing), dots, digits, "-", separators.
std::string seriesName(FuzzedDataProvider& data) {
  static const char* const starts[] = {"",      "A:",  "a:",  "B:",    "dir/",
                                       "d.5\\", "./",  "../", "parts", ".",
                                       "-",     "/m/", "A:.", "stdin", "P."};
  static const char* const pieces[] = {".",   "..", "5",  "007", "1234",
                                       "-",   "/",  "\\", ":",   "x",
                                       "tar", " ",  ".-5"};
  std::string name = starts[data.ConsumeIntegralInRange<int>(0, 14)];
  const int count = data.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < count; ++i) {
    name += data.ConsumeBool()
                ? std::string(pieces[data.ConsumeIntegralInRange<int>(0, 12)])
                : data.ConsumeRandomLengthString(6);
  }
  return std::string(name.c_str());  // the program sees up to a zero
}

// By the rules alone: from a series name (a folder's, with a piece name
// put in it) the first piece and every later one up to 999 are as long as
// each other, and the numbers run on by one.
void checkSeriesRule(const std::string& series) {
  // An empty name is no series: the program asks for one instead.
  char name[fenwix::nameBufferSize];
  if (series.empty() || series.size() >= sizeof name)
    return;
  std::strcpy(name, series.c_str());
  if (fenwix::endsAsFolder(name) &&
      !fenwix::putInFolder(name, "IN", sizeof name))
    return;
  const fenwix::SeriesStart start = fenwix::readSeriesStart(name);
  if (start.number < 0 || start.number > fenwix::lastPieceNumber)
    finding("a first number outside the series");
  if (start.stemLength + fenwix::pieceNumberChars >= sizeof name)
    return;
  fenwix::writePieceNumber(name, start.stemLength, start.number);
  const std::size_t length = std::strlen(name);
  if (fenwix::pieceNameLength(name) != length)
    finding("a piece name does not give back its own stem");
  char next[fenwix::nameBufferSize];
  int number = start.number;
  while (fenwix::nextPieceName(name, next, sizeof next)) {
    ++number;
    if (std::strlen(next) != length)
      finding("a piece name grew from one piece to the next");
    if (fenwix::readSeriesStart(next).number != number)
      finding("the pieces are not numbered on by one");
    std::strcpy(name, next);
  }
  if (number != fenwix::lastPieceNumber)
    finding("a series ended before 999");
}

// The whole run with that series, one by one or side by side: every piece
// it creates has the length of the first, none is the input, and what the
// pieces hold joins into the input when the run succeeds.
void fuzzSeriesNames(FuzzedDataProvider& data) {
  const std::string series = seriesName(data);
  checkSeriesRule(series);
  FakePlatform os;
  addFolders(os);
  os.directories.insert("parts");
  const bool stream = data.ConsumeBool();
  const char* input = stream ? "-" : "IN";
  const auto length = data.ConsumeIntegralInRange<std::size_t>(
      0, 5 * static_cast<std::size_t>(fenwix::copyBufferSize));
  os.files[input] = std::string(length, 'i');
  if (stream)
    os.streams.insert(input);
  os.sideBySideWorkerCount = data.ConsumeIntegralInRange<int>(1, 4);
  const std::string size =
      "/S" + std::to_string(data.ConsumeIntegralInRange<int>(1, 40));
  std::vector<std::string> args{input};
  if (data.ConsumeBool()) {
    args.push_back(series);
    args.push_back("/X");
  }
  args.push_back(size);
  // Enter at the series question, a pause question, then the input name.
  os.keys = "\rnIN\r";
  const int status = os.runProgram(args);
  if (status != 0 && status != 1)
    finding("an unknown exit status");
  std::size_t first = 0;
  std::string joined;
  for (const std::string& event : os.events) {
    if (event.rfind("create:", 0) != 0)
      continue;
    const std::string name = event.substr(7);
    if (first == 0)
      first = name.size();
    if (name.size() != first)
      finding("a piece name grew from one piece to the next");
    if (name == input)
      finding("the input was taken for a piece");
    joined += os.files[name];
  }
  if (status == 0 && joined != std::string(length, 'i'))
    finding("the pieces do not join into the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  // Six ways, so that the series names take a value of their own and every
  // older input of the corpus still picks what it picked.
  const int pick = data.ConsumeIntegralInRange<int>(0, 5);
  if (pick == 5) {
    fuzzSeriesNames(data);
    return 0;
  }
  switch (pick % 3) {
    case 0:
      fuzzSizeText(data);
      break;
    case 1:
      fuzzCommandLine(data);
      break;
    default:
      fuzzWholeRun(data);
      break;
  }
  return 0;
}
