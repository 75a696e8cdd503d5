#include "internal/app/app.h"

#include <cstdio>

namespace corvane::app {

int Main(int, char**) {
  std::fputs("corvane: the command front door is not built yet\n", stdout);
  return 0;
}

}  // namespace corvane::app
