// Placeholder entry point until the terminal backend lands.
#include <cstdio>

#include "formatter/batch_command.h"

int main(int argc, char** argv) {
  if (argc > 1) return quirefold::RunBatchCommand(argc, argv);
  std::fputs("quirefold: the terminal backend is not built yet\n", stderr);
  return 1;
}
