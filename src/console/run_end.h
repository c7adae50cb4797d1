// What the end of a run owes the file being appended to (page 68) before anything of that end is
// told: its owner, the tail page, sets it while the file is open, and every way a run ends settles
// it first, once: the stop report before its report is written, EndProgram before the files are
// closed, the run cycle and the command line when a signal or an unexpected exception ended the
// run. The file services' own close, which puts back a file not kept, is only the backstop.
#ifndef QUIREFOLD_CONSOLE_RUN_END_H_
#define QUIREFOLD_CONSOLE_RUN_END_H_

namespace quirefold {

// How a run ends: with a failure (the stop report, memory run out, an unexpected exception), on
// the user's word (F10, the answer No), or by a signal.
enum class RunEnd { kFailure, kQuit, kSignal };

// The end a ProgramExit of `status` stands for: a signal's (128 + n), the user's (0), else a
// failure's.
inline RunEnd EndOfStatus(int status) {
  if (status == 0) return RunEnd::kQuit;
  return status >= 128 ? RunEnd::kSignal : RunEnd::kFailure;
}

// The owner's procedure settles the file `handle` as the end `end` asks (puts it back as it was
// and closes it, or has its close keep it) and answers 0 or the first DOS error.
struct OwedAtEnd {
  int (*settle)(int handle, RunEnd end) = nullptr;
  int handle = -1;
};

// From now on `owed` is what a run's end owes, in place of anything owed before.
void OweAtEnd(const OwedAtEnd& owed);
// Nothing is owed any more: the file was closed as it was meant to be.
void ForgetOwed();
// Settles what is owed as the end `end` asks, once (it is forgotten first): 0, or the DOS
// error of the settling (the file services' LastFailure tells the rest).
int SettleOwed(RunEnd end);

}  // namespace quirefold

#endif  // QUIREFOLD_CONSOLE_RUN_END_H_
