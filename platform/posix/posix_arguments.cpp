/*
 * Converts every argument, argv[0] included, to Text, keeping the order.
 */
#include "platform/native_platform.h"

namespace kolamo {

std::vector<Text> commandLineWords(int argc, char** argv) {
  std::vector<Text> words;
  for (int i = 0; i < argc; ++i) words.push_back(textFromOsBytes(argv[i]));
  return words;
}

}  // namespace kolamo
