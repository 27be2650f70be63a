// zelmor-step with every amount of memory that grows with the sites divided
// by SCALE: the sites it holds before it turns to its temporary file, and the
// sites and blocks of a piece of the report. For the peak memory test, on a
// case SCALE times smaller than the one the program is held to.
//
//   zelmor-step-scaled SCALE

#include <cstdlib>

#include "driver/driver.h"

int main(int argc, char** argv) {
  const long scale = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (scale < 1) return 2;
  zelmor::RunLimits limits;
  const auto by = static_cast<std::size_t>(scale);
  limits.step_sites_in_memory = zelmor::kSitesHeldInMemory / by;
  limits.report.piece_sites /= by;
  limits.report.piece_blocks /= by;
  return zelmor::run_program(zelmor::Edition::step, limits);
}
