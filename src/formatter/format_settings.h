// How one formatting run goes, as the form that runs it asks: the settings of the command line
// (the line ends, standard input as the source, the reports of --verbose) and whether the
// running count is shown. No program variable holds them: each form's composition root makes
// one and hands it down to FormatSource.
#ifndef QUIREFOLD_FORMATTER_FORMAT_SETTINGS_H_
#define QUIREFOLD_FORMATTER_FORMAT_SETTINGS_H_

#include <cstdint>

#include "console/text.h"
#include "formatter/source_reader.h"

namespace quirefold {

// Told of each page file written, once it is complete: its name and the source lines it
// received (first > last: none).
using PageReport = void (*)(const Text& name, int32_t firstLine, int32_t lastLine);
// Told once when page 68 must wait for another run that appends to it: its name.
using WaitReport = void (*)(const Text& name);

struct FormatSettings {
  LineEnds lineEnds = LineEnds::kDos;  // kUnix with --lf
  // The source is the program's standard input rather than the file SourcePath names (the
  // command line's "-"; SourcePath then holds "-" for reports).
  bool fromStandardInput = false;
  // The count after every line: the screen's; no one sees the command line's machine's screen.
  bool showCount = true;
  // Null tells no one; --verbose has each told on standard output.
  PageReport pageWritten = nullptr;
  WaitReport pageWaiting = nullptr;
};

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_FORMAT_SETTINGS_H_
