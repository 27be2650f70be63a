#pragma once

namespace zelmor::cli {

// The zelmor command: parses the command line, runs the subcommand and
// returns the exit status (0 success, 1 failure, 2 usage error).
int cli_main(int argc, char** argv);

}  // namespace zelmor::cli
