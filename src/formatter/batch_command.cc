// Placeholder: the command-line mode lands with the formatter.
#include "formatter/batch_command.h"

#include <cstdio>

namespace quirefold {
int RunBatchCommand(int, char**) {
  std::fputs("quirefold: the command-line mode is not built yet\n", stderr);
  return 2;
}
}  // namespace quirefold
