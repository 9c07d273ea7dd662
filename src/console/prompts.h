// Questions answered with one of two letters, and line entry. Keys are read
// one at a time without echo; only accepted keys are echoed. The escape key
// ends the program with status 1, and on a terminal is never echoed as its
// raw code.
#ifndef FENWIX_CONSOLE_PROMPTS_H_
#define FENWIX_CONSOLE_PROMPTS_H_

#include <cstdint>

#include "platform/platform.h"

namespace fenwix {

// Ends the program with status 1 at the escape key of a line entry or a
// pause: on a terminal the line is ended first, elsewhere nothing is written.
[[noreturn]] void endAtEscape(Platform& os);

// Writes "question (F/S) " and waits for one of the two upper-case letters
// (typed in either case); other keys are ignored. True for the first
// letter, false for the second.
bool askChoice(Platform& os, const char* question, char first, char second);

// askChoice with Y and N: true for yes.
bool askYesNo(Platform& os, const char* question);

// Takes at most maxChars characters into buffer (which has room for them
// and a zero byte), ending on Enter or by itself at maxChars. digitsOnly
// takes only 0-9, '.' and the unit letters K, M, G, T, i and B (either
// case) besides backspace, Enter and escape.
void readLine(Platform& os, char* buffer, std::int16_t maxChars,
              bool digitsOnly);

}  // namespace fenwix

#endif  // FENWIX_CONSOLE_PROMPTS_H_
