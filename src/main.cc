#include "platform/posix_platform.h"
#include "run/run_job.h"

int main(int argc, char** argv) {
  fenwix::PosixPlatform os;
  os.exitProcess(fenwix::runJob(os, argc, argv));
}
