// What the end of a run owes before anything of that end is told: the put-back of the file being
// appended to (page 68), which its owner, the tail page, sets while the file is open. Every way a
// run ends settles it first, once: the stop report before its report is written, EndProgram
// before the files are closed, the run cycle and the command line when a signal or an unexpected
// exception ended the run. The file services' own close of a file not kept is only the backstop.
#ifndef QUIREFOLD_CONSOLE_RUN_END_H_
#define QUIREFOLD_CONSOLE_RUN_END_H_

namespace quirefold {

// How a run ends: with a failure (the stop report, memory run out, an unexpected exception), or
// on the user's word (F10, the answer No) or a signal's.
enum class RunEnd { kFailure, kQuit };

// The put-back owed: the owner's procedure puts the file `handle` back as it was and closes it,
// answering 0 or the first DOS error. A failure always makes it due; `onQuit`, F10 and the
// signals too (page 68 while its source has not ended, where they must leave it as it was).
struct OwedPutBack {
  int (*putBack)(int handle) = nullptr;
  int handle = -1;
  bool onQuit = false;
};

// From now on `owed` is what a run's end owes, in place of anything owed before.
void OwePutBack(const OwedPutBack& owed);
// Nothing is owed any more: the file was closed as it was meant to be.
void ForgetPutBack();
// Makes the put-back owed where the end `end` makes it due, and forgets it either way: 0, or the
// DOS error of the put-back (the file services' LastFailure tells the rest).
int SettlePutBack(RunEnd end);

}  // namespace quirefold

#endif  // QUIREFOLD_CONSOLE_RUN_END_H_
