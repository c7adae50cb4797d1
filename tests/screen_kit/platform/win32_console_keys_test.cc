/*
 * Checks how console key events become the PC's pairs of character and scan code, and how the
 * console's control-key and mouse-button states become shift flags and press counts. A key case is
 * an event, usually built by Press, which StrokesOf hands to AppendKeyStrokes; ExpectKey then
 * wants exactly one key stroke with the given pair. The pairs are written out in the tables,
 * except in the test that takes them from KeyDecoder, so that console and terminal cannot drift
 * apart unseen. Each event is converted into a vector of its own, so no case depends on an earlier
 * one.
 */
#include "screen_kit/platform/win32_console_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_kit/platform/key_decoder.h"
#include "screen_kit/platform/pc_keys.h"

namespace quirefold {
namespace {

namespace ck = console_key;

constexpr uint32_t kShift = ck::kShiftPressed;
// Ctrl and Alt have a left and a right bit in the console's state. The tables use the left one and
// spell out the right where it is tested.
constexpr uint32_t kCtrl = ck::kLeftCtrlPressed;
constexpr uint32_t kAlt = ck::kLeftAltPressed;
// Windows reports AltGr as right Alt together with left Ctrl, so both bits must be set here. Right
// Alt alone counts as plain Alt and gives an Alt pair.
constexpr uint32_t kAltGr = ck::kRightAltPressed | ck::kLeftCtrlPressed;

// A key press as the console reports it.
ConsoleKeyEvent Press(uint16_t virtualKey, char16_t character, uint32_t state = 0) {
  // The fourth field, the scan code, stays 0. The scan codes the tables expect must therefore come
  // from the virtual key or the character, not be copied from the event.
  return ConsoleKeyEvent{true, 1, virtualKey, 0, character, state};
}

std::vector<KeyStroke> StrokesOf(const ConsoleKeyEvent& event) {
  // Starts empty on every call, so the size is the number of strokes this one event gave.
  std::vector<KeyStroke> strokes;
  AppendKeyStrokes(event, strokes);
  return strokes;
}

std::string Show(const std::vector<KeyStroke>& strokes) {
  std::string text;
  for (const KeyStroke& s : strokes) {
    text += "kind " + std::to_string(static_cast<int>(s.kind)) + " " +
            std::to_string(s.key.charCode) + "/" + std::to_string(s.key.scanCode) + "; ";
  }
  // An event that gives no stroke would otherwise leave a blank in the failure message.
  return text.empty() ? "nothing" : text;
}

// The one key an event gives, or a failure naming what it gave instead.
void ExpectKey(const char* name, const ConsoleKeyEvent& event, Key key) {
  const std::vector<KeyStroke> strokes = StrokesOf(event);
  // The size is tested first because strokes[0] does not exist when the event gave nothing; the
  // comparison below is guarded by the same flag.
  const bool one = strokes.size() == 1 && strokes[0].kind == KeyStroke::Kind::kKey;
  // The codes are widened to int so that they print as numbers and not as characters. A mismatch
  // is recorded without stopping, so the remaining cases of a table still run.
  EXPECT_TRUE(one && strokes[0].key == key) << name << ": want " << int{key.charCode} << "/"
                                            << int{key.scanCode} << ", got " << Show(strokes);
}

// The scan code is that of the US key which types the character, whatever key was pressed: AltGr
// with Q giving @ expects 64/3, the scan code of the 2 key, not Q's 16. Ctrl+2 carries no
// character, so its 0/3 has to come from the virtual key. The é has no US key and keeps scan code
// 0 beside its code page 437 code, 130.
TEST(ConsoleKeysTest, CharacterKeysPlainWithShiftAndCtrl) {
  const struct {
    const char* name;
    ConsoleKeyEvent event;
    Key key;
  } kCases[] = {
      {"y", Press('Y', u'y'), Key{121, 21}},
      {"Shift+Y", Press('Y', u'Y', kShift), Key{89, 21}},
      {"1", Press('1', u'1'), Key{49, 2}},
      {"Shift+1", Press('1', u'!', kShift), Key{33, 2}},
      {"space", Press(0x20, u' '), Key{32, 57}},
      {"backslash", Press(0xDC, u'\\'), Key{92, 43}},
      {"Ctrl+A", Press('A', 1, kCtrl), Key{1, 30}},
      {"Ctrl+C", Press('C', 3, kCtrl), Key{3, 46}},
      {"Ctrl+Shift+C", Press('C', 3, kCtrl | kShift), Key{3, 46}},
      {"Ctrl+Z", Press('Z', 26, ck::kRightCtrlPressed), Key{26, 44}},
      {"Ctrl+2", Press('2', 0, kCtrl), Key{0, 3}},
      {"Ctrl+6", Press('6', 30, kCtrl | kShift), Key{30, 7}},
      {"Caps Lock on, A", Press('A', u'A', ck::kCapsLockOn), Key{65, 30}},
      {"keypad 7, Num Lock on", Press(0x67, u'7', ck::kNumLockOn), Key{55, 8}},
      {"keypad /", Press(0x6F, u'/', ck::kEnhancedKey), Key{47, 53}},
      {"e acute", Press(0xDE, u'é'), Key{130, 0}},
      {"AltGr @", Press('Q', u'@', kAltGr), Key{64, 3}},
      {"AltGr e acute", Press('E', u'é', kAltGr), Key{130, 0}},
  };
  for (const auto& c : kCases) ExpectKey(c.name, c.event, c.key);
}

// Shift changes only Tab here, to 0/15 although the event still carries a tab character; Enter,
// Backspace and Esc keep their plain pairs. Alt drops the character as well: Alt+Enter arrives
// with a carriage return and must give 0/28.
TEST(ConsoleKeysTest, EnterTabBackspaceEscape) {
  const struct {
    const char* name;
    ConsoleKeyEvent event;
    Key key;
  } kCases[] = {
      {"Enter", Press(ck::kReturn, u'\r'), pc_key::kEnter},
      {"Shift+Enter", Press(ck::kReturn, u'\r', kShift), pc_key::kEnter},
      {"keypad Enter", Press(ck::kReturn, u'\r', ck::kEnhancedKey), pc_key::kEnter},
      {"Ctrl+Enter", Press(ck::kReturn, u'\n', kCtrl), Key{10, 28}},
      {"Alt+Enter", Press(ck::kReturn, u'\r', kAlt), Key{0, 28}},
      {"Tab", Press(ck::kTab, u'\t'), pc_key::kTab},
      {"Shift+Tab", Press(ck::kTab, u'\t', kShift), Key{0, 15}},
      {"Ctrl+Tab", Press(ck::kTab, u'\t', kCtrl), Key{0, 148}},
      {"Backspace", Press(ck::kBack, u'\b'), pc_key::kBackspace},
      {"Shift+Backspace", Press(ck::kBack, u'\b', kShift), pc_key::kBackspace},
      {"Ctrl+Backspace", Press(ck::kBack, 0x7F, kCtrl), pc_key::kCtrlBackspace},
      {"Alt+Backspace", Press(ck::kBack, u'\b', kAlt), Key{0, 14}},
      {"Esc", Press(0x1B, 0x1B), pc_key::kEsc},
      {"Shift+Esc", Press(0x1B, 0x1B, kShift), pc_key::kEsc},
  };
  for (const auto& c : kCases) ExpectKey(c.name, c.event, c.key);
}

// These keys have no character, so the scan code alone tells the combinations apart: Left is 75,
// with Ctrl 115, with Alt 155. Shift has no column because it must give the plain code.
TEST(ConsoleKeysTest, GrayKeysPlainWithShiftCtrlAndAlt) {
  const struct {
    uint16_t virtualKey;
    const char* name;
    uint8_t plain, ctrl, alt;
  } kCases[] = {
      {ck::kUp, "Up", 72, 141, 152},      {ck::kDown, "Down", 80, 145, 160},
      {ck::kLeft, "Left", 75, 115, 155},  {ck::kRight, "Right", 77, 116, 157},
      {ck::kHome, "Home", 71, 119, 151},  {ck::kEnd, "End", 79, 117, 159},
      {ck::kPrior, "PgUp", 73, 132, 153}, {ck::kNext, "PgDn", 81, 118, 161},
      {ck::kInsert, "Ins", 82, 146, 162}, {ck::kDelete, "Del", 83, 147, 163},
  };
  for (const auto& c : kCases) {
    // The zero is written as uint32_t because a braced list in a range-for needs elements of a
    // single type.
    for (uint32_t place : {ck::kEnhancedKey, uint32_t{0}}) {  // gray, or the keypad's
      const std::string name = std::string(c.name) + (place == 0 ? " (keypad)" : "");
      ExpectKey(name.c_str(), Press(c.virtualKey, 0, place), Key{0, c.plain});
      ExpectKey(("Shift+" + name).c_str(), Press(c.virtualKey, 0, place | kShift), Key{0, c.plain});
      ExpectKey(("Ctrl+" + name).c_str(), Press(c.virtualKey, 0, place | kCtrl), Key{0, c.ctrl});
      ExpectKey(("Alt+" + name).c_str(), Press(c.virtualKey, 0, place | kAlt), Key{0, c.alt});
    }
  }
}

// F1 to F10 run in unbroken blocks of ten, but F11 and F12 have codes of their own further up,
// hence two formulas for each state. Plain F10 is 58 + 10 = 68, while plain F11 is 122 + 11 = 133;
// with Alt they are 113 and 139.
TEST(ConsoleKeysTest, FunctionKeysPlainWithShiftCtrlAndAlt) {
  for (int n = 1; n <= 12; ++n) {
    const auto virtualKey = static_cast<uint16_t>(ck::kF1 + n - 1);
    const std::string name = "F" + std::to_string(n);
    const int plain = n <= 10 ? 58 + n : 122 + n;
    const int shift = n <= 10 ? 83 + n : 124 + n;
    const int ctrl = n <= 10 ? 93 + n : 126 + n;
    const int alt = n <= 10 ? 103 + n : 128 + n;
    ExpectKey(name.c_str(), Press(virtualKey, 0), Key{0, static_cast<uint8_t>(plain)});
    ExpectKey(("Shift+" + name).c_str(), Press(virtualKey, 0, kShift),
              Key{0, static_cast<uint8_t>(shift)});
    ExpectKey(("Ctrl+" + name).c_str(), Press(virtualKey, 0, kCtrl),
              Key{0, static_cast<uint8_t>(ctrl)});
    ExpectKey(("Alt+" + name).c_str(), Press(virtualKey, 0, kAlt),
              Key{0, static_cast<uint8_t>(alt)});
  }
  // Here the event carries a real scan code, 0x44, which must lead to the same key as the zero
  // Press puts there.
  ExpectKey("F10 from the keyboard", ConsoleKeyEvent{true, 1, 0x79, 0x44, 0, 0}, pc_key::kF10);
}

// A letter with Alt keeps its scan code and loses its character, so X gives 0/45 with or without
// Shift. The digit row moves up by 118 instead: the 1 key, scan code 2, gives 120, and the 0 key,
// scan code 11, gives 129.
TEST(ConsoleKeysTest, AltWithACharacterKeyGivesThePcAltPair) {
  const struct {
    const char* name;
    ConsoleKeyEvent event;
    Key key;
  } kCases[] = {
      {"Alt+X", Press('X', u'x', kAlt), Key{0, 45}},
      {"Alt+Shift+X", Press('X', u'X', kAlt | kShift), Key{0, 45}},
      {"right Alt+X", Press('X', u'x', ck::kRightAltPressed), Key{0, 45}},
      {"Alt+1", Press('1', u'1', kAlt), Key{0, 120}},
      {"Alt+0", Press('0', u'0', kAlt), Key{0, 129}},
      {"Alt+=", Press(0xBB, u'=', kAlt), Key{0, 131}},
      {"Alt+Esc", Press(0x1B, 0x1B, kAlt), Key{0, 1}},
  };
  for (const auto& c : kCases) ExpectKey(c.name, c.event, c.key);
  // The character alone would be typable as 130/0, but Alt needs a key to pair with, so the result
  // is the refused key and not silence.
  ExpectKey("Alt+e acute, no key of the US keyboard", Press(0xDE, u'é', kAlt), pc_key::kUntypable);
}

// What the terminal's decoder gives for a key, the console gives for the same key.
TEST(ConsoleKeysTest, TheSamePairsAsTheTerminalsDecoder) {
  const struct {
    const char* name;
    std::string bytes;  // as xterm sends the key
    ConsoleKeyEvent event;
  } kCases[] = {
      {"Enter", "\r", Press(ck::kReturn, u'\r')},
      {"Backspace", "\x7f", Press(ck::kBack, u'\b')},
      {"Tab", "\t", Press(ck::kTab, u'\t')},
      {"Shift+Tab", "\x1b[Z", Press(ck::kTab, u'\t', kShift)},
      {"y", "y", Press('Y', u'y')},
      {"Y", "Y", Press('Y', u'Y', kShift)},
      {"Ctrl+C", "\x03", Press('C', 3, kCtrl)},
      {"Ctrl+Y", "\x19", Press('Y', 25, kCtrl)},
      {"e acute", "\xc3\xa9", Press(0xDE, u'é')},
      {"F1", "\x1bOP", Press(ck::kF1, 0)},
      {"F5", "\x1b[15~", Press(ck::kF1 + 4, 0)},
      {"F10", "\x1b[21~", Press(ck::kF1 + 9, 0)},
      {"Shift+F1", "\x1b[1;2P", Press(ck::kF1, 0, kShift)},
      {"Ctrl+F5", "\x1b[15;5~", Press(ck::kF1 + 4, 0, kCtrl)},
      {"Up", "\x1b[A", Press(ck::kUp, 0)},
      {"Down", "\x1b[B", Press(ck::kDown, 0)},
      {"Left", "\x1b[D", Press(ck::kLeft, 0)},
      {"Right", "\x1b[C", Press(ck::kRight, 0)},
      {"Home", "\x1b[H", Press(ck::kHome, 0)},
      {"End", "\x1b[F", Press(ck::kEnd, 0)},
      {"PgUp", "\x1b[5~", Press(ck::kPrior, 0)},
      {"PgDn", "\x1b[6~", Press(ck::kNext, 0)},
      {"Ins", "\x1b[2~", Press(ck::kInsert, 0)},
      {"Del", "\x1b[3~", Press(ck::kDelete, 0)},
      {"Ctrl+Left", "\x1b[1;5D", Press(ck::kLeft, 0, kCtrl)},
      {"Ctrl+Right", "\x1b[1;5C", Press(ck::kRight, 0, kCtrl)},
      {"Ctrl+End", "\x1b[1;5F", Press(ck::kEnd, 0, kCtrl)},
      {"Alt+Left", "\x1b[1;3D", Press(ck::kLeft, 0, kAlt)},
  };
  for (const auto& c : kCases) {
    // A new decoder for each case keeps unfinished input from reaching the next. It gets no
    // terminfo entry and no Timeout call, so each sequence must be complete as the decoder knows
    // it by itself.
    KeyDecoder decoder;
    std::vector<KeyStroke> decoded;
    decoder.Feed(c.bytes, decoded);
    // Stops the test here, since decoded[0] is read next.
    ASSERT_EQ(decoded.size(), 1u) << c.name;
    ExpectKey(c.name, c.event, decoded[0].key);
  }
  // Esc, which the decoder takes as typed once its delay has run out.
  KeyDecoder decoder;
  std::vector<KeyStroke> decoded;
  decoder.Feed("\x1b", decoded);
  // A lone Esc may be the start of a longer sequence; running the delay out settles that it was
  // the key.
  decoder.Timeout(decoded);
  ASSERT_EQ(decoded.size(), 1u);
  ExpectKey("Esc", Press(0x1B, 0x1B), decoded[0].key);
}

// A character with no code-page-437 form is a key no PC key gives (refused with a bell), as in
// the terminal; the second half of a character beyond 16 bits gives nothing more.
TEST(ConsoleKeysTest, CharactersOutsideTheCodePageAreRefused) {
  const struct {
    const char* name;
    char16_t character;
  } kCases[] = {
      {"euro sign", u'€'},
      {"smiley (a glyph of code 1, which no key types)", u'☺'},
      {"high surrogate half", 0xD83D},
      {"Cyrillic a", u'а'},
  };
  for (const auto& c : kCases) ExpectKey(c.name, Press(0xE7, c.character), pc_key::kUntypable);
  // 0xD83D and 0xDE00 together are U+1F600, one character that arrives as two events. The first
  // half gives the refused key and the second nothing, so it is refused once and not twice.
  EXPECT_TRUE(StrokesOf(Press(0xE7, 0xDE00)).empty()) << "low surrogate half";
}

// The state can change what a key means: Num Lock alone is a modifier, with Ctrl it is Pause. Only
// the kind is compared, not the key in the stroke.
TEST(ConsoleKeysTest, ShiftAndLockKeysPauseAndBreak) {
  const struct {
    const char* name;
    ConsoleKeyEvent event;
    KeyStroke::Kind kind;
  } kCases[] = {
      {"Shift", Press(ck::kShift, 0, kShift), KeyStroke::Kind::kModifier},
      {"Ctrl", Press(ck::kControl, 0, kCtrl), KeyStroke::Kind::kModifier},
      {"Alt", Press(ck::kMenu, 0, kAlt), KeyStroke::Kind::kModifier},
      {"left Shift by name", Press(ck::kLeftShift, 0, kShift), KeyStroke::Kind::kModifier},
      {"Caps Lock", Press(ck::kCapital, 0), KeyStroke::Kind::kModifier},
      {"Num Lock", Press(ck::kNumLock, 0, ck::kEnhancedKey), KeyStroke::Kind::kModifier},
      {"Scroll Lock", Press(ck::kScroll, 0), KeyStroke::Kind::kModifier},
      {"Pause", Press(ck::kPause, 0), KeyStroke::Kind::kPause},
      {"Ctrl+Num Lock", Press(ck::kNumLock, 0, kCtrl), KeyStroke::Kind::kPause},
      {"Ctrl+Break", Press(ck::kCancel, 0, kCtrl | ck::kEnhancedKey), KeyStroke::Kind::kBreak},
  };
  for (const auto& c : kCases) {
    const std::vector<KeyStroke> strokes = StrokesOf(c.event);
    ASSERT_EQ(strokes.size(), 1u) << c.name << ": " << Show(strokes);
    EXPECT_EQ(strokes[0].kind, c.kind) << c.name;
  }
}

TEST(ConsoleKeysTest, ReleasesRepeatsAndKeysThePcHasNot) {
  ConsoleKeyEvent release = Press('A', u'a');
  release.keyDown = false;
  EXPECT_TRUE(StrokesOf(release).empty()) << "a key's release";

  // Alt+1, Alt+3, Alt+0 on the numeric pad: the character comes with Alt's release.
  ConsoleKeyEvent altUp{false, 1, ck::kMenu, 0x38, u'é', 0};
  // The exception to the rule that releases give nothing: a release of Alt that carries a
  // character gives that character, with scan code 0 since no single key typed it.
  ExpectKey("Alt released after Alt+130", altUp, Key{130, 0});
  altUp.character = 0;
  EXPECT_TRUE(StrokesOf(altUp).empty()) << "Alt released alone";

  ConsoleKeyEvent held = Press('A', u'a');
  held.repeatCount = 3;
  const std::vector<KeyStroke> repeated = StrokesOf(held);
  ASSERT_EQ(repeated.size(), 3u);
  // The parentheses around Key{97, 30} keep the macro from taking its comma as an argument
  // separator.
  for (const KeyStroke& stroke : repeated) EXPECT_EQ(stroke.key, (Key{97, 30}));
  held.repeatCount = 0;
  EXPECT_EQ(StrokesOf(held).size(), 1u) << "a repeat count of 0 counts once";

  // With neither a character nor a PC key the event is dropped silently, unlike an unsupported
  // character, which gives the refused key.
  const uint16_t kNoPcKey[] = {0x5B /* left Windows key */, 0x5D /* menu key */, 0x7C /* F13 */,
                               0x0C /* keypad 5 without Num Lock */, 0};
  for (uint16_t virtualKey : kNoPcKey) {
    EXPECT_TRUE(StrokesOf(Press(virtualKey, 0)).empty()) << "virtual key " << virtualKey;
  }
}

// Left and right Ctrl share bit 0x04, and left and right Alt share 0x08. With every input bit set
// the flags add up to 0x7E, so 0x01 and 0x80 stay clear.
TEST(ConsoleKeysTest, ShiftFlagsOfTheControlKeyState) {
  EXPECT_EQ(ShiftFlagsOf(0), 0);
  EXPECT_EQ(ShiftFlagsOf(kShift), 0x02);
  EXPECT_EQ(ShiftFlagsOf(ck::kLeftCtrlPressed), 0x04);
  EXPECT_EQ(ShiftFlagsOf(ck::kRightCtrlPressed), 0x04);
  EXPECT_EQ(ShiftFlagsOf(ck::kLeftAltPressed | ck::kRightAltPressed), 0x08);
  EXPECT_EQ(ShiftFlagsOf(ck::kScrollLockOn), 0x10);
  EXPECT_EQ(ShiftFlagsOf(ck::kNumLockOn), 0x20);
  EXPECT_EQ(ShiftFlagsOf(ck::kCapsLockOn), 0x40);
  EXPECT_EQ(ShiftFlagsOf(0xFFFFFFFF), 0x7E) << "never the right Shift, never insert";
}

// A press is a button bit set now that was not set before; count holds left, right and middle in
// that order. With left held while right and middle go down, the counts are 0, 1, 1, so a held
// button is not counted again.
TEST(ConsoleKeysTest, MousePressesAreButtonsGoingDown) {
  const struct {
    uint32_t before, now;
    int left, right, middle;
  } kCases[] = {
      {0, ck::kLeftButton, 1, 0, 0},
      {ck::kLeftButton, ck::kLeftButton, 0, 0, 0},  // held: a move or a second event
      {ck::kLeftButton, 0, 0, 0, 0},                // released
      {0, ck::kRightButton, 0, 1, 0},
      {0, ck::kMiddleButton, 0, 0, 1},
      {ck::kLeftButton, ck::kLeftButton | ck::kRightButton | ck::kMiddleButton, 0, 1, 1},
      {0, 0x08, 0, 0, 0},  // a fourth button, which the driver does not count
  };
  for (const auto& c : kCases) {
    const MousePresses presses = PressesBetween(c.before, c.now);
    EXPECT_EQ(presses.count[0], c.left) << c.before << " -> " << c.now;
    EXPECT_EQ(presses.count[1], c.right) << c.before << " -> " << c.now;
    EXPECT_EQ(presses.count[2], c.middle) << c.before << " -> " << c.now;
  }
}

}  // namespace
}  // namespace quirefold
