#include <cstdlib>
#include <new>

#include "platform/posix_platform.h"
#include "run/run_job.h"

// The program allocates with the platform and never with new; the one
// delete it holds is that of Platform's virtual destructor, which nothing
// calls. Replacing the two here keeps the C++ runtime out of the program
// altogether, its unwinder and demangler with it: less to load and to map
// at every start.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

int main(int argc, char** argv) {
  fenwix::PosixPlatform os;
  os.exitProcess(fenwix::runJob(os, argc, argv));
}
