// Writing a name into one of the program's own lines, with its control
// bytes shown as "\ooo" (text/shown_name.h). Every line that holds a name
// writes it through here; the echo of keys typed at a line entry does not.
#ifndef FENWIX_PLATFORM_NAME_OUTPUT_H_
#define FENWIX_PLATFORM_NAME_OUTPUT_H_

#include "platform/platform.h"

namespace fenwix {

// The zero-terminated name to standard output, or to standard error.
void writeNameOut(Platform& os, const char* name);
void writeNameErr(Platform& os, const char* name);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_NAME_OUTPUT_H_
