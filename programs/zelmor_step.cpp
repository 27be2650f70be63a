// zelmor-step: the step edition of the motif site finder.
#include "driver/driver.h"

int main() { return zelmor::run_program(zelmor::Edition::step); }
