#include "frame/comm_print.h"

#include <cstdarg>
#include <cstdio>

namespace quorvane {

int CommPrint::Print(int rank, const char* format, ...) {
  char path[64];
  std::snprintf(path, sizeof path, "./Error/SFehler%d", rank);
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return 0;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(file, format, arguments);
  va_end(arguments);
  std::fflush(file);
  std::fclose(file);
  return 0;
}

}  // namespace quorvane
