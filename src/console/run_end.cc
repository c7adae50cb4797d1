#include "console/run_end.h"

namespace quirefold {

namespace {

OwedPutBack owed_put_back;

}  // namespace

void OwePutBack(const OwedPutBack& owed) {
  owed_put_back = owed;
}

void ForgetPutBack() {
  owed_put_back = OwedPutBack{};
}

int SettlePutBack(RunEnd end) {
  // Taken first: a put-back that ends in a failure's stop report finds nothing owed again.
  const OwedPutBack owed = owed_put_back;
  ForgetPutBack();
  if (owed.putBack == nullptr || (end == RunEnd::kQuit && !owed.onQuit)) return 0;
  return owed.putBack(owed.handle);
}

}  // namespace quirefold
