// Where the end-to-end tests find the programs they run.
#include <string>

#include "support/run_process.h"

namespace kolamo::testing {

std::string kolamoBinary() { return KOLAMO_BINARY; }

}  // namespace kolamo::testing
