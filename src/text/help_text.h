// The text of --help: what the program does, its options in both forms,
// how pieces are named, the exit statuses and two examples.
#ifndef FENWIX_TEXT_HELP_TEXT_H_
#define FENWIX_TEXT_HELP_TEXT_H_

namespace fenwix {

// At most 40 lines of 80 columns, each ended by a line feed; the manual
// page keeps the detail.
extern const char helpText[];

}  // namespace fenwix

#endif  // FENWIX_TEXT_HELP_TEXT_H_
