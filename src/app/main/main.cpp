#include <cstdio>

#include "version.h"

// The desktop window comes with the user interface; until then the program only says
// which version it is.
int main() {
  std::printf("Zorvane Flash Tool %s\n", kToolVersion);
  return 0;
}
