// quirefold on a POSIX host: the arguments as the C library gives them, the host's files from
// the working directory, the full-screen program on the terminal.
#include <clocale>
#include <memory>
#include <string>

#include "command_line.h"
#include "dos_files/host_files.h"
#include "program.h"
#include "screen_kit/platform/ncursesw_platform.h"
#include "screen_kit/platform/ncursesw_signals.h"
#include "screen_kit/platform/posix_signals.h"

int main(int argc, char** argv) {
  using namespace quirefold;
  // The host's reasons (strerror) and the option parser's messages in the user's language and
  // character set. Nothing else of the locale is used, and each part loaded costs every start.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  // A write to a closed pipe (quirefold --help | true) fails as a write error, in every form.
  IgnoreBrokenPipes();
  ProgramHost host;
  host.armCommandLine = [] { InstallEndingSignals(SignalForm::kCommandLine); };
  host.makeFiles = [] { return std::make_unique<HostFiles>("."); };
  host.openScreen = [](FileServices& files, std::string& error) {
    InstallSignalHandlers();
    return OpenTerminalMachine(files, error);
  };
  return RunForm(ParseCommandLine(argc, argv), host);
}
