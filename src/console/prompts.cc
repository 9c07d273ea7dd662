#include "console/prompts.h"

#include <cstdlib>
#include <cstring>

namespace fenwix {

namespace {

std::uint8_t upperCased(std::uint8_t key) {
  if (key >= 'a' && key <= 'z') {
    return static_cast<std::uint8_t>(key - 'a' + 'A');
  }
  return key;
}

// In UTF-8 a character of several bytes is a lead byte 11xxxxxx followed
// by continuation bytes 10xxxxxx.
bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

bool isLeadByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0u) == 0xC0u;
}

// Digits, the decimal point and the letters of the size units (K, M, G, T,
// i, B in either case), for the size and count entries.
bool isNumberKey(std::uint8_t key) {
  if (key >= '0' && key <= '9') {
    return true;
  }
  return key != 0 && std::strchr(".KMGTIBkmgtib", key) != nullptr;
}

void writeChar(Platform& os, std::uint8_t key) {
  const char c = static_cast<char>(key);
  os.writeOut(&c, 1);
}

}  // namespace

void tellWhenNoAnswer(Platform& os, const char* question) {
  if (!os.keyboardAtEnd()) {
    return;
  }
  // The question as it stands on the screen, less its bell and the blanks
  // it leaves before the answer.
  std::size_t length = std::strlen(question);
  while (length > 0 &&
         (question[length - 1] == ' ' || question[length - 1] == '\a')) {
    --length;
  }
  writeErrLiteral(os, "fenwix: no answer to \"");
  os.writeErr(question, length);
  writeErrLiteral(os,
                  "\": the keyboard is at its end; /X with every name and a "
                  "size runs without questions\n");
}

void endAtEscape(Platform& os, const char* question) {
  // On a terminal the shell's prompt would otherwise follow on the same row.
  if (os.outputIsTerminal()) {
    writeOutLiteral(os, "\n");
  }
  tellWhenNoAnswer(os, question);
  os.exitProcess(1);
  // The compiler cannot see through the virtual call that it never returns.
  std::abort();
}

bool askChoice(Platform& os, const char* question, char first, char second) {
  writeOutText(os, question);
  const char letters[] = {' ', '(', first, '/', second, ')', ' '};
  os.writeOut(letters, sizeof letters);

  std::uint8_t key = 0;
  do {
    key = upperCased(os.readKey());
  } while (key != static_cast<std::uint8_t>(first) &&
           key != static_cast<std::uint8_t>(second) && key != keyEscape);

  // Even escape is echoed, as its own code, before the run ends; on a
  // terminal that byte would start a control sequence and eat the first
  // character of whatever comes next, so there only the line is ended.
  if (key != keyEscape || !os.outputIsTerminal()) {
    writeChar(os, key);
  }
  writeOutLiteral(os, "\n");
  if (key == keyEscape) {
    tellWhenNoAnswer(os, question);
    os.exitProcess(1);
  }
  return key == static_cast<std::uint8_t>(first);
}

bool askYesNo(Platform& os, const char* question) {
  return askChoice(os, question, 'Y', 'N');
}

void readLine(Platform& os, char* buffer, std::int16_t maxChars,
              bool digitsOnly, const char* question) {
  std::int16_t count = 0;
  while (count < maxChars) {
    const std::uint8_t key = os.readKey();
    if (key == keyBackspace) {
      if (count > 0) {
        writeOutLiteral(os, "\b \b");
        --count;
        // The screen rubbed out one character; on a UTF-8 keyboard that may
        // be several bytes, and a name that kept some of them would not be
        // the name shown.
        if (isContinuationByte(buffer[count]) && os.keysAreUtf8()) {
          std::int16_t start = count;
          while (start > 0 && isContinuationByte(buffer[start - 1])) {
            --start;
          }
          // Stray continuation bytes are shown one place each.
          if (start > 0 && isLeadByte(buffer[start - 1])) {
            count = static_cast<std::int16_t>(start - 1);
          }
        }
      }
    } else if (key == keyEscape) {
      endAtEscape(os, question);
    } else if (key == keyEnter) {
      break;
    } else if (digitsOnly && !isNumberKey(key)) {
      // Dropped in silence: the wait goes on.
    } else {
      writeChar(os, key);
      buffer[count] = static_cast<char>(key);
      ++count;
    }
  }
  writeOutLiteral(os, "\n");
  buffer[count > 0 ? count : 0] = '\0';
}

}  // namespace fenwix
