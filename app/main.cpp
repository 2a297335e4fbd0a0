// Turns the command line into a run and the run's result into the exit code.
#include "app/run_driver.h"
#include "app/state.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  kolamo::PosixPlatform platform;
  kolamo::Kolamo k(platform);
  for (int i = 0; i < argc; ++i) k.arguments.push_back(kolamo::textFromOsBytes(argv[i]));
  const int32_t status = kolamo::runKolamo(k);
  platform.flushOut();
  return status;
}
