#include "driver/driver.h"

namespace zelmor {

// Placeholder until the driver lands: the run ends at once.
int run_program(Edition) { return 0; }

}  // namespace zelmor
