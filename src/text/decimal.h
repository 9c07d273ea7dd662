// Reading a decimal number from the start of a text.
#ifndef FENWIX_TEXT_DECIMAL_H_
#define FENWIX_TEXT_DECIMAL_H_

#include <cstdint>

namespace fenwix {

struct DecimalRead {
  std::int64_t value = 0;  // 0 when there are no digits
  bool overflow = false;   // the digits do not fit in 63 bits
};

// An optional '+' or '-', then digits up to the first other character; a
// leading blank is no number. For the counts typed on the command line and
// at the questions.
DecimalRead readDecimal(const char* text);

// The same reading after any leading white space, kept to its low 16 bits
// as a signed number: exact for any number of digits. For the number
// written after the dot of a series name.
std::int16_t readDecimalLow16(const char* text);

// The low 16 bits of a value, as a signed number.
std::int16_t low16(std::int64_t value);

// Appends value (a count: below 0 counts as 0) in decimal to the text,
// which must have room for 20 more characters and the end.
void appendDecimal(char* text, std::int64_t value);

}  // namespace fenwix

#endif  // FENWIX_TEXT_DECIMAL_H_
