/*
 * Ends the process with one error line, flushing C streams itself because std::_Exit need not do
 * so.
 */
#include "platform/core/defect.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::core {

void Defect(std::string_view message) {
  std::string line = "Error: ";
  line += message;
  line += '\n';
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(nullptr);
  std::_Exit(2);
}

}  // namespace platform::core
