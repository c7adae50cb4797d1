#include "screen_kit/platform/ncursesw_input.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "screen_kit/platform/ncursesw_setup.h"
#include "screen_kit/platform/ncursesw_signals.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/posix_signals.h"

namespace quirefold {

namespace {

using Clock = std::chrono::steady_clock;

// The terminfo keys and the PC keys they give.
struct TerminfoKey {
  const char* name;
  Key key;
};
// Several names may give the same key: khome and ka1 both give kHome.
constexpr TerminfoKey kTerminfoKeys[] = {
    {"kcuu1", pc_key::kUp},        {"kcud1", pc_key::kDown},    {"kcub1", pc_key::kLeft},
    {"kcuf1", pc_key::kRight},     {"khome", pc_key::kHome},    {"kend", pc_key::kEnd},
    {"kpp", pc_key::kPgUp},        {"knp", pc_key::kPgDn},      {"kich1", pc_key::kIns},
    {"kdch1", pc_key::kDel},       {"kbs", pc_key::kBackspace}, {"kent", pc_key::kEnter},
    {"kcbt", Key{0, 15}},          {"ka1", pc_key::kHome},      {"ka3", pc_key::kPgUp},
    {"kc1", pc_key::kEnd},         {"kc3", pc_key::kPgDn},      {"kLFT5", pc_key::kCtrlLeft},
    {"kRIT5", pc_key::kCtrlRight}, {"kEND5", pc_key::kCtrlEnd}, {"kHOM5", Key{0, 119}},
    {"kUP5", Key{0, 141}},         {"kDN5", Key{0, 145}},       {"kPRV5", Key{0, 132}},
    {"kNXT5", Key{0, 118}},        {"kDC5", Key{0, 147}},       {"kIC5", Key{0, 146}},
    {"kf1", pc_key::F(1)},         {"kf2", pc_key::F(2)},       {"kf3", pc_key::F(3)},
    {"kf4", pc_key::F(4)},         {"kf5", pc_key::F(5)},       {"kf6", pc_key::F(6)},
    {"kf7", pc_key::F(7)},         {"kf8", pc_key::F(8)},       {"kf9", pc_key::F(9)},
    {"kf10", pc_key::F(10)},       {"kf11", Key{0, 133}},       {"kf12", Key{0, 134}},
};

// What st sends with the keypad in its numeric mode (the program never asks for the other),
// where its terminfo entry gives the application mode's sequences: the editing keys as the
// editing commands they stand for. Shift leaves a gray key's pair as it is.
struct SentKey {
  const char* bytes;
  Key key;
};
constexpr SentKey kStNumericModeKeys[] = {
    {"\x1b[4h", pc_key::kIns},    {"\x1b[4l", pc_key::kIns}, {"\x1b[L", Key{0, 146}},
    {"\x1b[P", pc_key::kDel},     {"\x1b[2K", pc_key::kDel}, {"\x1b[M", Key{0, 147}},
    {"\x1b[J", pc_key::kCtrlEnd}, {"\x1b[K", pc_key::kEnd},  {"\x1b[2J", pc_key::kHome},
};

// What rxvt sends for Shift+F3 to Shift+F10 (VT220's F13 to F20; its Shift+F1 and Shift+F2 are
// F11 and F12 themselves), where the Linux console sends the same for Shift+F1 to Shift+F8.
constexpr SentKey kRxvtShiftedFunctionKeys[] = {
    {"\x1b[25~", Key{0, 86}}, {"\x1b[26~", Key{0, 87}}, {"\x1b[28~", Key{0, 88}},
    {"\x1b[29~", Key{0, 89}}, {"\x1b[31~", Key{0, 90}}, {"\x1b[32~", Key{0, 91}},
    {"\x1b[33~", Key{0, 92}}, {"\x1b[34~", Key{0, 93}},
};

// Does `term` name the terminal `name` or one of its variants ("st-256color" for "st")?
bool Names(const char* term, std::string_view name) {
  if (term == nullptr) return false;
  const std::string_view given(term);
  return given.substr(0, name.size()) == name &&
         (given.size() == name.size() || given[name.size()] == '-');
}

}  // namespace

void AddTerminfoKeys(KeyDecoder& decoder, const char* term) {
  for (const TerminfoKey& entry : kTerminfoKeys) {
    if (const char* sequence = Capability(entry.name)) decoder.AddSequence(sequence, entry.key);
  }
  if (Names(term, "st")) {
    for (const SentKey& entry : kStNumericModeKeys) decoder.AddOwnSequence(entry.bytes, entry.key);
  }
  if (Names(term, "rxvt") || Names(term, "rxvt-unicode")) {
    for (const SentKey& entry : kRxvtShiftedFunctionKeys)
      decoder.AddSequence(entry.bytes, entry.key);
  }
}

int TimeoutForPendingKeys(const TerminalInput& input, int atMost) {
  if (!input.decoder.Pending()) return atMost;
  // Rounded up so that poll does not wake just before the deadline and spin with zero timeouts.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(input.escDeadline - Clock::now());
  const int64_t wait = std::max<int64_t>(0, left.count());
  // With 12.3 ms left, `wait` is 13: atMost 50 or -1 gives 13, atMost 5 gives 5.
  return static_cast<int>(atMost < 0 ? wait : std::min<int64_t>(wait, atMost));
}

bool ReadTerminalKeys(TerminalInput& input, bool wait, std::vector<KeyStroke>& strokes) {
  const int timeout = wait ? TimeoutForPendingKeys(input, -1) : 0;
  const int wakeFd = WakeFd();
  struct pollfd fds[2] = {{input.fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int ready = poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
  if (ready < 0 && errno != EINTR) {
    NoteEndingSignal(SIGHUP);  // the terminal is gone: the run ends as on a hang-up
    return false;
  }
  if (ready > 0 && (fds[1].revents & POLLIN)) DrainWakePipe();
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char bytes[256];
    ssize_t count = read(input.fd, bytes, sizeof bytes);
    if (count > 0) {
      input.decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(count)), strokes);
      input.escDeadline = Clock::now() + std::chrono::milliseconds(input.escDelayMs);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      NoteEndingSignal(SIGHUP);  // end of input on the terminal: it was hung up
      return false;
    }
  } else if (input.decoder.Pending() && Clock::now() >= input.escDeadline) {
    input.decoder.Timeout(strokes);
  }
  return true;
}

}  // namespace quirefold
