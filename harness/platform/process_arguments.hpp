#pragma once

#include <string>
#include <vector>

namespace harness {

// The arguments the process was started with, program name first, as raw
// bytes. Empty when the process was started without any.
std::vector<std::string> process_arguments();

}  // namespace harness
