// quirefold on a POSIX host: the arguments as the C library gives them, the host's files from
// the working directory, the full-screen program on the terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <memory>
#include <string>

#include "command_line.h"
#include "dos_files/host_files.h"
#include "program.h"
#include "screen_kit/platform/ncursesw_platform.h"
#include "screen_kit/platform/ncursesw_signals.h"
#include "screen_kit/platform/posix_signals.h"

namespace {

// Standard input, output and error closed at the start are opened on /dev/null, so that no file
// of the program's own (the wake pipe, the terminal, a page) takes their numbers and is read or
// written as one of them. Each is opened the other way round from its use, which keeps the
// note that it was closed: reading standard input (`-`) or writing standard output (--verbose)
// fails with EBADF, as it would have on the closed descriptor.
void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: `fd` itself, as the lower ones are open by now.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quirefold;
  OpenClosedStandardStreams();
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
