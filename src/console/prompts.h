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
// pause: on a terminal the line is ended first, elsewhere nothing is
// written to standard output. When the escape was the keyboard's end, a
// line on standard error says that this question had no answer.
[[noreturn]] void endAtEscape(Platform& os, const char* question);

// The line that says a question had no answer because the keyboard is at
// its end, and how to run without questions; nothing when a key ended it.
void tellWhenNoAnswer(Platform& os, const char* question);

// Writes "question (F/S) " and waits for one of the two upper-case letters
// (typed in either case); other keys are ignored. True for the first
// letter, false for the second.
bool askChoice(Platform& os, const char* question, char first, char second);

// askChoice with Y and N: true for yes.
bool askYesNo(Platform& os, const char* question);

// Takes at most maxChars characters into buffer (which has room for them
// and a zero byte), ending on Enter or by itself at maxChars. digitsOnly
// takes only 0-9, '.' and the unit letters K, M, G, T, i and B (either
// case) besides backspace, Enter and escape. question is the text the
// entry answers, for the line of tellWhenNoAnswer.
void readLine(Platform& os, char* buffer, std::int16_t maxChars,
              bool digitsOnly, const char* question = "");

}  // namespace fenwix

#endif  // FENWIX_CONSOLE_PROMPTS_H_
