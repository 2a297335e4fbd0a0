// Turns the command line into a run and the run's result into the exit code.
#include "app/run_driver.h"
#include "app/state.h"
#include "platform/native_platform.h"

int main(int argc, char** argv) {
  kolamo::NativePlatform platform;
  kolamo::Kolamo k(platform);
  k.arguments = kolamo::commandLineWords(argc, argv);
  const int32_t status = kolamo::runKolamo(k);
  platform.flushOut();
  return status;
}
