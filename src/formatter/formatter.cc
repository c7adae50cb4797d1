// Placeholder: the page formatter lands with its own work.
#include "formatter/formatter.h"

namespace quirefold {
Text SourcePath;
Text FilePrefix;
void RecreateLineStore() {}
void FormatSource() {}
void ResetFormatterState() {
  SourcePath.clear();
  FilePrefix.clear();
}
}  // namespace quirefold
