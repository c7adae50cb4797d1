// The machine the program runs on: a PC's text screen, BIOS values, keyboard, mouse and DOS
// services, as one interface. The program's logic touches the outside world only through it, so
// the same logic runs on a real terminal and, headless, inside tests.
//
// Coordinates given to the machine are counted from 0 (as the BIOS counts them); the screen kit
// above it counts rows and columns from 1.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_PLATFORM_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_PLATFORM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "dos_files/file_services.h"
#include "screen_kit/platform/pc_keys.h"

namespace quirefold {

inline constexpr uint16_t kColourCrtPort = 0x3D4;
inline constexpr uint16_t kMonoCrtPort = 0x3B4;
inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr std::size_t kColourMemorySize =
    std::size_t{8} * 4096;  // eight pages of 4096 bytes
inline constexpr std::size_t kMonoMemorySize = 4096;
inline constexpr uint8_t kInsertFlag = 0x80;    // keyboard flags bit 7
inline constexpr uint8_t kCursorHidden = 0x20;  // bit 5 of the cursor start line

// The BIOS data area values the program reads and writes (segment 0x40).
struct BiosData {
  uint8_t keyboardFlags = 0;                 // 0x417; bit 7 is the insert state
  uint8_t videoMode = 3;                     // 0x449; 7 is monochrome text
  uint16_t columns = 80;                     // 0x44A
  uint16_t pageSize = 4096;                  // 0x44C
  uint16_t pageStart = 0;                    // 0x44E; start offset of the active page
  std::array<uint16_t, 8> cursorPosition{};  // 0x450 + 2 * page; high byte row, low byte column
  uint16_t cursorShape = 0x0607;             // 0x460; high byte start line, low byte end line
  uint8_t activePage = 0;                    // 0x462
  uint16_t crtPort = kColourCrtPort;         // 0x463
  uint8_t modeControl = 0x29;                // 0x465; copy of the mode-control port
};

// One stroke as the keyboard reports it, before the key watch has seen it.
struct KeyStroke {
  enum class Kind {
    kKey,       // an ordinary key: goes to the key buffer unless the watch swallows it
    kPause,     // the pause combination (Ctrl+Num Lock, Pause)
    kBreak,     // Ctrl+Break
    kModifier,  // Shift, Ctrl, Alt or a lock key on its own: changes flags, never buffered
  };
  Kind kind = Kind::kKey;
  Key key;
};

// The keyboard watch: sees every stroke first; returns true when it swallows the stroke.
using KeyWatch = bool (*)(const KeyStroke&);

// The video BIOS's answer to the EGA information request (int 10h, ah 12h, bl 10h).
struct EgaAnswer {
  uint8_t bl = 0x10;
  uint8_t bh = 0;
};

// The machine. Holds the state every backend shares (video memory, BIOS values, key buffer,
// mouse counts); a backend supplies input, presentation and the host's services.
class Machine {
 public:
  Machine();
  virtual ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  BiosData bios;

  // Sets up a colour adapter (port 0x3D4, mode 3) or a monochrome one (port 0x3B4, mode 7).
  void ConfigureAdapter(bool monochrome);

  // --- Video memory. Offsets past the adapter's memory read 0 and are not written.
  // Inline: every cell the program writes passes through here.
  uint8_t ReadVideo(uint16_t segment, uint32_t offset) const {
    const std::vector<uint8_t>& memory = segment == kMonoSegment ? monoMemory_ : colourMemory_;
    return offset < memory.size() ? memory[offset] : 0;
  }
  void WriteVideo(uint16_t segment, uint32_t offset, uint8_t value) {
    std::vector<uint8_t>& memory = segment == kMonoSegment ? monoMemory_ : colourMemory_;
    if (offset < memory.size()) memory[offset] = value;
  }
  // The memory of segment B800 (8 pages) or B000 (4096 bytes); other segments give B800.
  const uint8_t* VideoBytes(uint16_t segment) const;
  // The same memory for writing, for a writer that puts many cells there as WriteVideo would.
  // It stays where it is for the machine's life.
  uint8_t* VideoBytes(uint16_t segment) {
    return segment == kMonoSegment ? monoMemory_.data() : colourMemory_.data();
  }
  std::size_t VideoSize(uint16_t segment) const;
  // The segment and start offset of what is on the screen now (active page of the adapter).
  uint16_t DisplayedSegment() const;
  uint32_t DisplayedOffset() const;
  // One wait for a horizontal retrace; does nothing but count.
  void WaitRetrace() { ++retraceWaits_; }
  // As many waits as `count` calls of WaitRetrace.
  void WaitRetraces(uint64_t count) { retraceWaits_ += count; }
  uint64_t RetraceWaits() const { return retraceWaits_; }

  // --- Keyboard (int 16h) and the keyboard watch.
  void SetKeyWatch(KeyWatch watch) { watch_ = watch; }
  // Is a key in the buffer? Takes in whatever input has arrived, without waiting.
  bool KeyWaiting();
  // The next key from the buffer, waiting for one.
  Key ReadKey();
  // Waits until some input (a stroke or a mouse press) arrives.
  void WaitForInput() { PumpInput(true); }
  // As the keyboard interrupt: the watch first, then Ins flips the insert flag, then the buffer.
  // While the screen is out of sight, only F10 gets that far; every other key is refused.
  void DeliverStroke(const KeyStroke& stroke);
  // Whether the screen cannot be seen now (a terminal too small for it). Meanwhile nothing typed
  // may act unseen: each key is refused with a bell, all but F10, the way out at any time, which
  // goes on to the keyboard watch (and, with no watch, to the buffer as an ordinary key).
  bool screenOutOfSight = false;
  std::size_t KeysBuffered() const { return keyBuffer_.size(); }

  // --- Mouse (int 33h function 05h): presses of a button since that button was last queried.
  // Buttons: 0 left, 1 right, 2 middle.
  uint16_t TakeMousePresses(int button);
  void AddMousePress(int button);

  // --- Video BIOS.
  void SetCursorPosition(uint8_t page, uint8_t row, uint8_t column);  // from 0
  void SetCursorShape(uint8_t startLine, uint8_t endLine);
  void Bell();
  int Bells() const { return bells_; }
  // EGA information: an EGA/VGA answers bl <= 3 and bh <= 1; others leave bl at 0x10.
  EgaAnswer QueryEga() const;
  void SelectBlinkByBios(bool blink);        // int 10h function 10h sub-function 03h
  void WriteModeControlPort(uint8_t value);  // port CRT base + 4; bit 5 enables blinking
  // What bit 7 of an attribute means on the screen now: blinking (true) or bright background.
  bool BlinkEnabled() const { return blink_; }
  bool hasEga = true;

  // --- DOS.
  uint16_t dosVersion = 0x0500;  // major version in the high byte, minor in the low byte
  virtual FileServices& Files() = 0;
  // Is standard input or standard output redirected away from the console?
  virtual bool ConsoleRedirected() const = 0;
  // The keys come from the console the user types at (a terminal's machine, the Win32
  // console's): a source that is that console is then typed through the keyboard here.
  bool keysFromConsole = false;
  // Whether the source open as `handle` is typed at this machine's keyboard rather than read
  // from the host: it is the console the keys come from (formatter/typed_source.h).
  bool TypesSource(int handle) { return keysFromConsole && Files().IsConsole(handle); }

  // --- Moments of the program's flow.
  // Runs at a step boundary before the program acts on the keyboard notes: at every one while
  // `seesEveryCheckPoint`, else at those a RequestCheckPoint came before (a frame due, a signal).
  virtual void AtCheckPoint() {}
  // On for the machines of tests, which look at (and count) every step boundary. A machine that
  // asks for its check points itself turns it off, so that the others cost a load and a branch.
  bool seesEveryCheckPoint = true;
  // A moment worth showing at once (each frame of an opening panel).
  virtual void ShowFrame() {}
  // A short pause of the program (the stop report's); a headless machine does not wait.
  virtual void Delay(int milliseconds) { (void)milliseconds; }
  // The source file `handle` has nothing to give yet (its Read answered kNotReadyYet): waits
  // until it may have, through the file services' WaitForBytes with the machine's own wake-ups;
  // the reader then runs its check point and reads again. With no file to wait on (`handle` -1:
  // page 68 held by another run) it waits a moment at most. Each backend answers in its way: the
  // headless machine waits on the source and on the signals that end a run; a terminal or a
  // console shows the frame first and waits at most a short time, waking early for typed keys
  // and for what ends the run.
  virtual void WaitForSource(int handle) = 0;

 protected:
  // Moves input that has arrived into DeliverStroke / AddMousePress. With `wait`, returns only
  // once something arrived; a backend that knows nothing more will come throws instead.
  virtual void PumpInput(bool wait) = 0;
  // Hooks for a backend that presents the bell and the cursor.
  virtual void OnBell() {}

 private:
  std::vector<uint8_t> colourMemory_;
  std::vector<uint8_t> monoMemory_;
  uint64_t retraceWaits_ = 0;
  KeyWatch watch_ = nullptr;
  std::deque<Key> keyBuffer_;
  std::array<uint16_t, 3> mousePresses_{};
  int bells_ = 0;
  bool blink_ = true;
};

// The one machine the program runs on. main and the tests set it before the program starts.
Machine& TheMachine();
// Sets it; returns the one it replaces (or null).
Machine* SetMachine(Machine* machine);

// `machine` is the program's machine while this lives: however the scope ends, an exception
// included, the machine before it is the program's again, never one that is gone.
class MachineInUse {
 public:
  explicit MachineInUse(Machine& machine) : before_(SetMachine(&machine)) {}
  ~MachineInUse() { SetMachine(before_); }
  MachineInUse(const MachineInUse&) = delete;
  MachineInUse& operator=(const MachineInUse&) = delete;

 private:
  Machine* before_;
};

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_PLATFORM_H_
