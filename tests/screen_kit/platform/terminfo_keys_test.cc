// The bytes each terminal emulator sends for the PC's keys, through the key decoder as the
// terminal machine sets it up: with the emulator's own terminfo entry (compiled with tic into a
// TERMINFO of the test's own) and the program's modes (no application keypad, no 8-bit meta).
#include <curses.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <term.h>
#include <unistd.h>

// term.h defines macros named after every capability (lines, columns, bell, ...).
#undef lines
#undef columns
#undef bell

#include <cstdlib>
#include <string>
#include <vector>

#include "screen_kit/platform/key_decoder.h"
#include "screen_kit/platform/ncursesw_input.h"
#include "screen_kit/platform/pc_keys.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

std::string Show(const std::vector<KeyStroke>& strokes) {
  std::string text;
  for (const KeyStroke& stroke : strokes) {
    text += std::to_string(stroke.key.charCode) + "/" + std::to_string(stroke.key.scanCode) + " ";
  }
  return text;
}

std::string Show(Key key) {
  return std::to_string(key.charCode) + "/" + std::to_string(key.scanCode) + " ";
}

class TerminfoKeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new TempDir;
    for (const char* entry : {"xterm", "xterm-256color", "rxvt-unicode-256color", "st-256color",
                              "mlterm", "xterm-kitty", "alacritty"}) {
      const std::string command = "tic -x -o '" + directory_->path() + "' '" +
                                  QUIREFOLD_FIXTURES_DIR "/terminfo/" + entry + ".ti'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    setenv("TERMINFO", directory_->path().c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("TERMINFO");
    delete directory_;
    directory_ = nullptr;
  }

  // The strokes `bytes` give on a terminal of type `term`, the delay run out after them.
  static std::vector<KeyStroke> Decode(const char* term, const std::string& bytes) {
    int status = 0;
    EXPECT_EQ(setupterm(term, STDOUT_FILENO, &status), OK) << term;
    KeyDecoder decoder;
    AddTerminfoKeys(decoder, term);
    del_curterm(cur_term);
    std::vector<KeyStroke> strokes;
    decoder.Feed(bytes, strokes);
    decoder.Timeout(strokes);
    return strokes;
  }

  static TempDir* directory_;
};
TempDir* TerminfoKeysTest::directory_ = nullptr;

constexpr Key kNone{0xFF, 0xFF};  // the bytes give no key at all

TEST_F(TerminfoKeysTest, WhatEachEmulatorSendsIsThePcKey) {
  // The emulators' own TERM: xterm and mlterm set xterm, xfce4-terminal (VTE), lxterminal (VTE)
  // and qterminal xterm-256color.
  const struct {
    const char* emulator;
    const char* term;
    std::string bytes;
    Key key;
  } kCases[] = {
      // The cursor keys in the normal cursor mode, the program's, and in the application mode,
      // where a terminal may have been left.
      {"xterm", "xterm", "\x1b[A", pc_key::kUp},
      {"xterm", "xterm", "\x1bOA", pc_key::kUp},
      {"xterm", "xterm", "\x1b[H", pc_key::kHome},
      {"xterm", "xterm", "\x1bOF", pc_key::kEnd},
      {"xterm", "xterm", "\x1b[1;5D", pc_key::kCtrlLeft},
      {"xterm", "xterm", "\x1b[1;5F", pc_key::kCtrlEnd},
      {"xterm", "xterm", "\x1b[2~", pc_key::kIns},
      {"xterm", "xterm", "\x1b[3~", pc_key::kDel},
      {"xterm", "xterm", "\x1bOP", pc_key::kF1},
      {"xterm", "xterm", "\x1b[21~", pc_key::kF10},
      {"xterm", "xterm", "\x1b[1;2P", Key{0, 84}},
      {"xterm", "xterm", "\x1b[21;5~", Key{0, 103}},
      {"xterm", "xterm", "\x1b[1;3P", Key{0, 104}},
      {"xterm", "xterm", "\x1b[24;3~", Key{0, 140}},
      // Alt with a key: Esc and the key, as xterm and mlterm send it without 8-bit meta input.
      {"xterm", "xterm", "\x1bx", Key{0, 45}},
      {"xterm", "xterm", "\x1b\r", Key{0, 28}},
      {"xterm", "xterm", "\x1b\x7f", Key{0, 14}},
      // What xterm sends for Alt+x once asked for 8-bit meta input: no Alt, a character the PC
      // lacks, refused; é stays é.
      {"xterm", "xterm", "\xc3\xb8", pc_key::kUntypable},
      {"xterm", "xterm", "\xc3\xa9", Key{0x82, 0}},
      {"mlterm", "xterm", "\x1bx", Key{0, 45}},
      {"mlterm", "mlterm", "\x1b[7~", pc_key::kHome},
      {"mlterm", "mlterm", "\x1b[8~", pc_key::kEnd},
      // The keypad in the application mode (urxvt and mlterm send SS3 p ... y and SS3 n
      // whatever Num Lock says; st for 2, 4, 6, 8): the digits.
      {"mlterm", "mlterm", "\x1bOw", Key{'7', 8}},
      {"mlterm", "mlterm", "\x1bOn", Key{'.', 52}},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1bOp", Key{'0', 11}},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1bOu", Key{'5', 6}},
      {"st", "st-256color", "\x1bOx", Key{'8', 9}},
      {"st", "st-256color", "\x1bOt", Key{'4', 5}},
      // urxvt: its own forms, Alt as Esc before them.
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[7~", pc_key::kHome},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[8~", pc_key::kEnd},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1bOd", pc_key::kCtrlLeft},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1bOc", pc_key::kCtrlRight},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[8^", pc_key::kCtrlEnd},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[11~", pc_key::kF1},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[11^", Key{0, 94}},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[23~", Key{0, 133}},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[25~", Key{0, 86}},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[34~", Key{0, 93}},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[24$", Key{0, 136}},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1bx", Key{0, 45}},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b\x1b[11~", Key{0, 104}},
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b\x1b[D", Key{0, 155}},
      // KP_5 without Num Lock: nothing.
      {"rxvt-unicode", "rxvt-unicode-256color", "\x1b[E", kNone},
      // st with the keypad numeric: Insert, Delete and Ctrl+End as editing commands.
      {"st", "st-256color", "\x1b[4h", pc_key::kIns},
      {"st", "st-256color", "\x1b[P", pc_key::kDel},
      {"st", "st-256color", "\x1b[J", pc_key::kCtrlEnd},
      {"st", "st-256color", "\x1b[M", Key{0, 147}},
      {"st", "st-256color", "\x1b[H", pc_key::kHome},
      {"st", "st-256color", "\x1b[4~", pc_key::kEnd},
      {"st", "st-256color", "\x1b[1;5D", pc_key::kCtrlLeft},
      {"st", "st-256color", "\x1bx", Key{0, 45}},
      {"st", "st-256color", "\x1b[1;3P", Key{0, 104}},
      // Elsewhere CSI P is F1 (the form without the modifier's parameter).
      {"xterm", "xterm-256color", "\x1b[P", pc_key::kF1},
      {"kitty", "xterm-kitty", "\x1bx", Key{0, 45}},
      {"kitty", "xterm-kitty", "\x1b[1;5C", pc_key::kCtrlRight},
      {"kitty", "xterm-kitty", "\x1b[3~", pc_key::kDel},
      {"kitty", "xterm-kitty", "\x1bOQ", pc_key::F(2)},
      {"alacritty", "alacritty", "\x1bx", Key{0, 45}},
      {"alacritty", "alacritty", "\x1b[1;5F", pc_key::kCtrlEnd},
      {"alacritty", "alacritty", "\x1b[24~", Key{0, 134}},
      // alacritty's keypad Enter: LF, Ctrl+J, which a field refuses.
      {"alacritty", "alacritty", "\n", Key{10, 36}},
      {"xfce4-terminal", "xterm-256color", "\x1bx", Key{0, 45}},
      {"xfce4-terminal", "xterm-256color", "\x1bOH", pc_key::kHome},
      {"xfce4-terminal", "xterm-256color", "\x1b[1;5C", pc_key::kCtrlRight},
      {"lxterminal", "xterm-256color", "\x1bN", Key{0, 49}},
      {"qterminal", "xterm-256color", "\x1bx", Key{0, 45}},
      // qterminal's KP_5 without Num Lock: nothing, the E too.
      {"qterminal", "xterm-256color", "\x1b[OE", kNone},
      {"qterminal", "xterm-256color", "\x1b[F", pc_key::kEnd},
  };
  for (const auto& c : kCases) {
    const std::vector<KeyStroke> strokes = Decode(c.term, c.bytes);
    const std::string want = c.key == kNone ? "" : Show(c.key);
    EXPECT_EQ(Show(strokes), want)
        << c.emulator << " (TERM=" << c.term << ") " << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace quirefold::testing
