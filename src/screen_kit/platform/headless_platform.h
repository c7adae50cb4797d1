// A machine kept wholly in memory, the command-line form's: the formatter runs on it without a
// screen anyone sees and without a keyboard. Its files are the caller's. It knows no host, and
// watches no step boundary; the tests build their scripted machine on it.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_HEADLESS_PLATFORM_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_HEADLESS_PLATFORM_H_

#include "dos_files/file_services.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

class HeadlessMachine : public Machine {
 public:
  // On `files` (not owned; they must outlive the machine's use).
  explicit HeadlessMachine(FileServices& files);
  ~HeadlessMachine() override;

  FileServices& Files() override { return *files_; }
  // Replaces the file services (not owned; must outlive the machine's use); nullptr puts back
  // those the machine was made with.
  void SetFiles(FileServices* files) { files_ = files != nullptr ? files : madeWith_; }
  // No console: the stop report waits for no key.
  bool ConsoleRedirected() const override { return true; }
  // Waits on the source and on the wake-up of the signals that end a run (EndingWakeUp), with
  // no limit; with no source to wait on, a moment.
  void WaitForSource(int handle) override;

 protected:
  // No key ever comes: a wait for one is a fault of the caller's, thrown (std::logic_error)
  // rather than waited for.
  void PumpInput(bool wait) override;

 private:
  FileServices* madeWith_;
  FileServices* files_;
};

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_HEADLESS_PLATFORM_H_
