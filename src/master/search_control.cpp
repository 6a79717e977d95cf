#include "master/search_control.h"

#include <cstdio>

namespace quorvane {

const char* NodeCountText(uint64_t nodes, char* buf, int size) {
  if (nodes >= 1000000) {
    std::snprintf(buf, size_t(size), "%d%6d", int(nodes / 1000000), int(nodes % 1000000));
    for (char* p = buf; *p != '\0'; ++p) {
      if (*p == ' ') *p = '0';
    }
  } else {
    std::snprintf(buf, size_t(size), "%d", int(nodes));
  }
  return buf;
}

long NodesPerSecond(uint64_t nodes, int32_t elapsedMilliseconds) {
  if (elapsedMilliseconds <= 1000) return 0;
  return long(nodes / uint64_t(elapsedMilliseconds / 1000));
}

}  // namespace quorvane
