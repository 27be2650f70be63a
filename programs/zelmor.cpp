// zelmor: the motif site finder as a command for pipelines.
#include "cli/cli_main.h"

int main(int argc, char** argv) { return zelmor::cli::cli_main(argc, argv); }
