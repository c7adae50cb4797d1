#include "console/run_end.h"

namespace quirefold {

namespace {

OwedAtEnd owed_at_end;

}  // namespace

void OweAtEnd(const OwedAtEnd& owed) {
  owed_at_end = owed;
}

void ForgetOwed() {
  owed_at_end = OwedAtEnd{};
}

int SettleOwed(RunEnd end) {
  // Forgotten first: a settling that fails, and so ends in the stop report, is not made twice.
  const OwedAtEnd owed = owed_at_end;
  ForgetOwed();
  return owed.settle != nullptr ? owed.settle(owed.handle, end) : 0;
}

}  // namespace quirefold
