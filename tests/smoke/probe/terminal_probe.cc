// A small program on the terminal machine for the tmux tests: it shows what the terminal does
// with cells, colours, the cursor and keys, independent of the program's own screens.
//
//   terminal_probe screen [bright]  the 256 glyphs, the colour grid and row labels; F10 ends
//   terminal_probe keys [LOG]       every key pair read is written on the screen (and, with
//                                   LOG, appended to that file as "KEY CHAR SCAN" lines); F10
//                                   ends, F2 hides/shows the cursor, F3 insert shape, F4
//                                   overtype, F5 writes "ROW25" on row 25 with the cursor after it
//   terminal_probe busy             passes check points until a signal ends it
//   terminal_probe pacing           opens the error box's panel and makes the stop report's pause,
//                                   then shows how long each took; F10 ends
//   terminal_probe setup-fault STEP the terminal set-up throws after STEP ("screen", "modes",
//                                   ...); the set-up's failure is reported as any other
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dos_files/host_files.h"
#include "screen_kit/platform/ncursesw_platform.h"
#include "screen_kit/platform/ncursesw_signals.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"
#include "smoke/probe/probe_cells.h"

namespace quirefold {
namespace {

// Rows 1-8: codes 0-255, 32 a row from column 1. Rows 10-17: background 0-7, foreground 0-15
// as hex digits in every second column. Row 18: bit 7 set (blink or bright background).
// Every row ends with its label "Rnn" in columns 71-73.
int Screen(Machine& m, bool bright) {
  if (bright) m.SelectBlinkByBios(false);
  Clear(m);
  for (int code = 0; code < 256; ++code)
    Put(m, code / 32, code % 32, static_cast<uint8_t>(code), 0x07);
  const char* kHex = "0123456789ABCDEF";
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      Put(m, 9 + bg, 2 * fg, static_cast<uint8_t>(kHex[fg]), static_cast<uint8_t>(bg << 4 | fg));
    }
  }
  for (int bg = 0; bg < 8; ++bg) {
    Put(m, 17, 2 * bg, static_cast<uint8_t>(kHex[bg]), static_cast<uint8_t>(0x80 | bg << 4 | 0x0F));
  }
  for (int row = 0; row < 25; ++row) {
    char label[8];
    std::snprintf(label, sizeof label, "R%02d", row + 1);
    Write(m, row, 70, label);
  }
  m.SetCursorShape(0x20, 0x00);
  while (m.ReadKey() != pc_key::kF10) {
  }
  return 0;
}

int Keys(Machine& m, const char* logPath) {
  std::FILE* log = logPath != nullptr ? std::fopen(logPath, "a") : nullptr;
  Clear(m);
  Write(m, 0, 0, "keys:");
  m.SetCursorPosition(0, 0, 6);
  m.SetCursorShape(6, 7);
  int count = 0;
  for (;;) {
    Key key = m.ReadKey();
    char line[32];
    std::snprintf(line, sizeof line, "KEY %d %d   ", key.charCode, key.scanCode);
    Write(m, 2 + count % 20, 0, line);
    if (log != nullptr) {
      std::fprintf(log, "KEY %d %d\n", key.charCode, key.scanCode);
      std::fflush(log);
    }
    Write(m, 2 + (count + 1) % 20, 0, "            ");
    ++count;
    if (key == pc_key::kF10) {
      if (log != nullptr) std::fclose(log);
      return 0;
    }
    if (key == pc_key::F(2))
      m.SetCursorShape(static_cast<uint8_t>((m.bios.cursorShape >> 8) ^ 0x20),
                       static_cast<uint8_t>(m.bios.cursorShape & 0xFF));
    if (key == pc_key::F(3)) m.SetCursorShape(4, 7);
    if (key == pc_key::F(4)) m.SetCursorShape(6, 7);
    if (key == pc_key::F(5)) {
      Write(m, 24, 0, "ROW25");
      m.SetCursorPosition(0, 24, 5);
    }
  }
}

int Busy(Machine& m) {
  Clear(m);
  for (uint64_t step = 0;; ++step) {
    m.AtCheckPoint();
    if (step % 4096 == 0) {
      char line[32];
      std::snprintf(line, sizeof line, "busy %llu", static_cast<unsigned long long>(step));
      Write(m, 0, 0, line);
    }
  }
}

// The error box (interior rows 13-17, columns 20-60) opening in its seven frames, then a pause of
// 150 ms; row 1 tells the milliseconds each took.
int Pacing(Machine& m) {
  const PacedTimes times = OpenPanelAndPause(m);
  char line[64];
  std::snprintf(line, sizeof line, "opened in %d ms, paused %d ms", static_cast<int>(times.opened),
                static_cast<int>(times.paused));
  Write(m, 0, 0, line);
  while (m.ReadKey() != pc_key::kF10) {
  }
  return 0;
}

// The set-up step to throw after, and the tty modes before the set-up, to tell whether the
// throw came after the set-up had changed them.
std::string fault_step;
struct termios modes_found;

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct termios TtyModes() {
  struct termios modes {};
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    tcgetattr(fd, &modes);
    close(fd);
  }
  return modes;
}

void ThrowAtFaultStep(std::string_view step) {
  if (step != fault_step) return;
  const bool changed = !SameModes(TtyModes(), modes_found);
  throw std::runtime_error("fault at " + std::string(step) +
                           (changed ? " (tty changed)" : " (tty as found)"));
}

}  // namespace
}  // namespace quirefold

int main(int argc, char** argv) {
  using namespace quirefold;
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "screen" && mode != "keys" && mode != "busy" && mode != "pacing" &&
      !(mode == "setup-fault" && argc > 2)) {
    std::fputs(
        "usage: terminal_probe screen [bright] | keys [LOG] | busy | pacing | setup-fault STEP\n",
        stderr);
    return 2;
  }
  InstallSignalHandlers();
  SetupStepHook afterStep = nullptr;
  if (mode == "setup-fault") {
    fault_step = argv[2];
    modes_found = TtyModes();
    afterStep = ThrowAtFaultStep;
  }
  std::string error;
  HostFiles files(".");
  std::unique_ptr<Machine> machine = OpenTerminalMachine(files, error, afterStep);
  if (mode == "setup-fault" && machine != nullptr) {
    std::fprintf(stderr, "terminal_probe: the set-up has no step '%s'\n", fault_step.c_str());
    return 3;
  }
  if (machine == nullptr) {
    std::fprintf(stderr, "terminal_probe: %s\n", error.c_str());
    return 1;
  }
  SetMachine(machine.get());
  int status = 0;
  try {
    if (mode == "screen")
      status = Screen(*machine, argc > 2 && std::string_view(argv[2]) == "bright");
    if (mode == "keys") status = Keys(*machine, argc > 2 ? argv[2] : nullptr);
    if (mode == "busy") status = Busy(*machine);
    if (mode == "pacing") status = Pacing(*machine);
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  SetMachine(nullptr);
  machine.reset();
  return status;
}
