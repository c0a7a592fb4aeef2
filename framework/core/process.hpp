#pragma once
// The process's own command line and program file, kept for a restart into a new version.

#include <string>
#include <vector>

namespace framework::detail {

void record_command_line(int argc, char** argv);

// Replaces the process with the program file as it was found at start-up, with the same
// arguments. Returns only on failure, with the error text.
std::string exec_self();

}  // namespace framework::detail
