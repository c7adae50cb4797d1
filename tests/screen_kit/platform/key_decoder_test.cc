#include "screen_kit/platform/key_decoder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "screen_kit/platform/pc_keys.h"

namespace quirefold {
namespace {

std::vector<Key> KeysOf(const std::vector<KeyStroke>& strokes) {
  std::vector<Key> keys;
  for (const KeyStroke& stroke : strokes) {
    EXPECT_EQ(stroke.kind, KeyStroke::Kind::kKey);
    keys.push_back(stroke.key);
  }
  return keys;
}

// Feeds each piece in turn (as separate reads), without any timeout.
std::vector<Key> Decode(KeyDecoder& decoder, std::initializer_list<std::string> pieces) {
  std::vector<KeyStroke> strokes;
  for (const std::string& piece : pieces) decoder.Feed(piece, strokes);
  return KeysOf(strokes);
}

std::vector<Key> Decode(std::initializer_list<std::string> pieces) {
  KeyDecoder decoder;
  return Decode(decoder, pieces);
}

std::string Show(const std::vector<Key>& keys) {
  std::string text;
  for (Key k : keys) text += std::to_string(k.charCode) + "/" + std::to_string(k.scanCode) + " ";
  return text;
}

constexpr Key kShiftTab{0, 15};
constexpr Key kShiftF1{0, 84};
constexpr Key kCtrlF5{0, 98};
constexpr Key kAltLeft{0, 155};
constexpr Key kCtrlUp{0, 141};
constexpr Key kF12{0, 134};

TEST(KeyDecoderTest, SequencesOfTheCommonTerminals) {
  const struct {
    const char* terminal;
    std::string bytes;
    Key key;
  } kCases[] = {
      // xterm, normal and application cursor mode.
      {"xterm", "\x1b[H", pc_key::kHome},
      {"xterm", "\x1bOH", pc_key::kHome},
      {"xterm", "\x1b[F", pc_key::kEnd},
      {"xterm", "\x1bOF", pc_key::kEnd},
      {"xterm", "\x1b[1;5D", pc_key::kCtrlLeft},
      {"xterm", "\x1b[1;5C", pc_key::kCtrlRight},
      {"xterm", "\x1b[1;5F", pc_key::kCtrlEnd},
      {"xterm", "\x1b[A", pc_key::kUp},
      {"xterm", "\x1bOB", pc_key::kDown},
      {"xterm", "\x1b[1;3D", kAltLeft},
      {"xterm", "\x1b[1;5A", kCtrlUp},
      {"xterm", "\x1b[2~", pc_key::kIns},
      {"xterm", "\x1b[3~", pc_key::kDel},
      {"xterm", "\x1b[5~", pc_key::kPgUp},
      {"xterm", "\x1b[6~", pc_key::kPgDn},
      {"xterm", "\x1bOP", pc_key::F(1)},
      {"xterm", "\x1b[15~", pc_key::F(5)},
      {"xterm", "\x1b[21~", pc_key::kF10},
      {"xterm", "\x1b[24~", kF12},
      {"xterm", "\x1b[1;2P", kShiftF1},
      {"xterm", "\x1b[15;5~", kCtrlF5},
      {"xterm", "\x1b[Z", kShiftTab},
      {"xterm", "\x1bOM", pc_key::kEnter},
      {"xterm", "\x1bOp", Key{'0', 11}},
      // tmux and screen.
      {"tmux", "\x1b[1~", pc_key::kHome},
      {"tmux", "\x1b[4~", pc_key::kEnd},
      {"tmux", "\x1b[1;5D", pc_key::kCtrlLeft},
      {"tmux", "\x1bOD", pc_key::kLeft},
      // The Linux console.
      {"linux", "\x1b[[A", pc_key::F(1)},
      {"linux", "\x1b[[E", pc_key::F(5)},
      {"linux", "\x1b[1~", pc_key::kHome},
      {"linux", "\x1b[4~", pc_key::kEnd},
      {"linux", "\x1b[D", pc_key::kLeft},
      // rxvt.
      {"rxvt", "\x1b[7~", pc_key::kHome},
      {"rxvt", "\x1b[8~", pc_key::kEnd},
      {"rxvt", "\x1bOd", pc_key::kCtrlLeft},
      {"rxvt", "\x1bOc", pc_key::kCtrlRight},
      {"rxvt", "\x1b[8^", pc_key::kCtrlEnd},
      {"rxvt", "\x1b[11~", pc_key::F(1)},
      {"rxvt", "\x1b[a", pc_key::kUp},
      {"rxvt", "\x1b[2$", pc_key::kIns},
  };
  for (const auto& c : kCases) {
    KeyDecoder decoder;
    std::vector<Key> keys = Decode(decoder, {c.bytes});
    EXPECT_EQ(keys, std::vector<Key>{c.key})
        << c.terminal << " " << c.bytes.substr(1) << ": " << Show(keys);
    EXPECT_FALSE(decoder.Pending()) << c.bytes.substr(1);
  }
}

TEST(KeyDecoderTest, SingleBytesAsThePcKeyboardGivesThem) {
  const struct {
    std::string bytes;
    Key key;
  } kCases[] = {
      {"\x7f", pc_key::kBackspace}, {"\x08", pc_key::kBackspace}, {"\r", pc_key::kEnter},
      {"\t", pc_key::kTab},         {"\x01", Key{1, 30}},         {"\x03", Key{3, 46}},
      {"\x11", Key{17, 16}},        {"y", Key{121, 21}},          {"Y", Key{89, 21}},
      {" ", Key{32, 57}},           {"é", Key{0x82, 0}},          {"░", Key{0xB0, 0}},
      {"ß", Key{0xE1, 0}},
  };
  for (const auto& c : kCases) {
    std::vector<Key> keys = Decode({c.bytes});
    EXPECT_EQ(keys, std::vector<Key>{c.key}) << c.bytes << ": " << Show(keys);
  }
}

TEST(KeyDecoderTest, WhatGivesNoKey) {
  // Invalid UTF-8, sequences no PC key has.
  for (std::string bytes : {"\x80", "\xff", "\x1b[200~", "\x1b[?1;2c", "\x1b[I", "\x1b[<0;3;4M",
                            "\x1b[[Z", "\x1b[E", "\x1b[OE"}) {
    KeyDecoder decoder;
    EXPECT_TRUE(Decode(decoder, {bytes}).empty()) << bytes.substr(1);
    EXPECT_FALSE(decoder.Pending()) << bytes.substr(1);
  }
  // A sequence broken off by a control byte: the rest still counts.
  EXPECT_EQ(Decode({"\x1b[1;\ra"}), (std::vector<Key>{pc_key::kEnter, Key{'a', 30}}));
  // CSI O (a focus report), or qterminal's keypad 5 without Num Lock, CSI O E, split or not:
  // dropped whole, the E too.
  for (std::initializer_list<std::string> pieces :
       {std::initializer_list<std::string>{"\x1b[OE"}, {"\x1b[O", "E"}, {"\x1b", "[", "O", "E"}}) {
    KeyDecoder decoder;
    EXPECT_TRUE(Decode(decoder, pieces).empty());
    EXPECT_FALSE(decoder.Pending());
  }
  KeyDecoder focus;
  std::vector<KeyStroke> strokes;
  focus.Feed("\x1b[O", strokes);
  focus.Timeout(strokes);
  EXPECT_TRUE(strokes.empty());
  // A sequence cut off for good (its delay ran out) goes whole too.
  for (std::string cut : {"\x1b[1;5", "\x1b[2", "\x1bO1;"}) {
    KeyDecoder decoder;
    strokes.clear();
    decoder.Feed(cut, strokes);
    decoder.Timeout(strokes);
    EXPECT_TRUE(strokes.empty()) << cut.substr(1);
  }
}

// Typed characters the PC's code page has no glyph for are refused as a key no field takes.
TEST(KeyDecoderTest, ACharacterThePcCannotTypeIsRefused) {
  for (std::string bytes : {"€", "☺", "а", "\xf0\x9f\x98\x80"}) {
    EXPECT_EQ(Decode({bytes}), std::vector<Key>{pc_key::kUntypable}) << bytes;
  }
  EXPECT_EQ(Decode({"a€b"}), (std::vector<Key>{Key{'a', 30}, pc_key::kUntypable, Key{'b', 48}}));
}

// The keypad stays numeric (the program never asks for its application mode): Num Lock on, it
// types digits; off, the editing keys' sequences come, in either cursor mode. A terminal left in
// application mode sends SS3 p ... y whatever Num Lock says, which are the digits.
TEST(KeyDecoderTest, TheKeypadAndTheCursorKeysInBothModes) {
  const struct {
    std::string bytes;
    Key key;
  } kCases[] = {
      {"\x1b[A", pc_key::kUp},    {"\x1bOA", pc_key::kUp},    {"\x1b[B", pc_key::kDown},
      {"\x1bOB", pc_key::kDown},  {"\x1b[C", pc_key::kRight}, {"\x1bOC", pc_key::kRight},
      {"\x1b[D", pc_key::kLeft},  {"\x1bOD", pc_key::kLeft},  {"\x1b[H", pc_key::kHome},
      {"\x1bOH", pc_key::kHome},  {"\x1b[F", pc_key::kEnd},   {"\x1bOF", pc_key::kEnd},
      {"\x1b[1~", pc_key::kHome}, {"\x1b[4~", pc_key::kEnd},  {"\x1b[2~", pc_key::kIns},
      {"\x1b[3~", pc_key::kDel},  {"\x1bOp", Key{'0', 11}},   {"\x1bOq", Key{'1', 2}},
      {"\x1bOy", Key{'9', 10}},   {"\x1bOn", Key{'.', 52}},   {"\x1bOM", pc_key::kEnter},
      {"7", Key{'7', 8}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Decode({c.bytes}), std::vector<Key>{c.key}) << c.bytes.substr(1);
  }
}

TEST(KeyDecoderTest, SeveralKeysInOneRead) {
  EXPECT_EQ(Decode({"ab\x1b[Dc\x1b[1~\x7f"}),
            (std::vector<Key>{Key{'a', 30}, Key{'b', 48}, pc_key::kLeft, Key{'c', 46},
                              pc_key::kHome, pc_key::kBackspace}));
}

TEST(KeyDecoderTest, SequencesSplitAcrossReads) {
  EXPECT_EQ(Decode({"\x1b", "[", "1;5", "D"}), std::vector<Key>{pc_key::kCtrlLeft});
  EXPECT_EQ(Decode({"\x1bO", "H"}), std::vector<Key>{pc_key::kHome});
  EXPECT_EQ(Decode({"\x1b[[", "A"}), std::vector<Key>{pc_key::F(1)});
  EXPECT_EQ(Decode({"\xc3", "\xa9"}), (std::vector<Key>{Key{0x82, 0}}));
}

// As long as the delay does not run out, how the bytes are split into reads changes no key; a
// run of sequence bytes longer than any key's is dropped at the same place either way.
TEST(KeyDecoderTest, ReadsSplitAnywhereGiveTheSameKeys) {
  const std::string kCases[] = {
      "\x1b[" + std::string(45, '>') + "B\x1b&",  // a CSI longer than any sequence
      "\x1b[1;" + std::string(40, '5') + "D",
      "\x1bO" + std::string(45, '1') + "P",  // the same for SS3
      "\x1b[1;5D\x1bOP\x1b[21~a\xc3\xa9\x1b[[A\x1bx",
  };
  for (const std::string& bytes : kCases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    KeyDecoder whole;
    std::vector<KeyStroke> wholeStrokes;
    whole.Feed(bytes, wholeStrokes);
    whole.Timeout(wholeStrokes);
    KeyDecoder bytewise;
    std::vector<KeyStroke> bytewiseStrokes;
    for (char c : bytes) bytewise.Feed(std::string(1, c), bytewiseStrokes);
    bytewise.Timeout(bytewiseStrokes);
    EXPECT_EQ(Show(KeysOf(wholeStrokes)), Show(KeysOf(bytewiseStrokes)));
  }
}

// However long the run of parameter bytes a terminal sends, the decoder does not hold it back
// waiting for a sequence's end: what lies past the longest possible sequence comes out at once.
TEST(KeyDecoderTest, AnOverlongSequenceIsNotKeptPending) {
  for (const std::string start : {"\x1bO", "\x1b["}) {
    SCOPED_TRACE(::testing::PrintToString(start));
    std::vector<Key> keys = Decode({start + std::string(100, '1')});
    EXPECT_EQ(keys, std::vector<Key>(70, KeyForCharacter('1')));  // the first 32 bytes dropped
  }
}

TEST(KeyDecoderTest, EscAloneWaitsForTheDelay) {
  KeyDecoder decoder;
  std::vector<KeyStroke> strokes;
  decoder.Feed("\x1b", strokes);
  EXPECT_TRUE(strokes.empty());
  EXPECT_TRUE(decoder.Pending());
  decoder.Timeout(strokes);
  EXPECT_EQ(KeysOf(strokes), std::vector<Key>{pc_key::kEsc});
  EXPECT_FALSE(decoder.Pending());
}

// Esc and a key in one burst are Alt with that key, as the terminals send it (urxvt, st, kitty,
// alacritty, VTE and xterm without its 8-bit input): the PC's Alt pair.
TEST(KeyDecoderTest, EscAndAKeyTogetherAreAltWithTheKey) {
  const struct {
    const char* name;
    std::string bytes;
    Key key;
  } kCases[] = {
      {"Alt+x", "\x1bx", Key{0, 45}},
      {"Alt+Shift+X", "\x1bX", Key{0, 45}},
      {"Alt+N", "\x1bN", Key{0, 49}},
      {"Alt+1",
       "\x1b"
       "1",
       Key{0, 120}},
      {"Alt+0",
       "\x1b"
       "0",
       Key{0, 129}},
      {"Alt+-", "\x1b-", Key{0, 130}},
      {"Alt+=", "\x1b=", Key{0, 131}},
      {"Alt+[", "\x1b[", Key{0, 26}},
      {"Alt+O", "\x1bO", Key{0, 24}},
      {"Alt+;", "\x1b;", Key{0, 39}},
      {"Alt+/", "\x1b/", Key{0, 53}},
      {"Alt+Enter", "\x1b\r", Key{0, 28}},
      {"Alt+Backspace", "\x1b\x7f", Key{0, 14}},
      {"Alt+Backspace (^H)", "\x1b\x08", Key{0, 14}},
      {"Alt+Tab", "\x1b\t", Key{0, 165}},
      {"Alt+Esc", "\x1b\x1b", Key{0, 1}},
      {"Alt+F1 (urxvt)", "\x1b\x1b[11~", Key{0, 104}},
      {"Alt+F10 (urxvt)", "\x1b\x1b[21~", Key{0, 113}},
      {"Alt+F12 (urxvt)", "\x1b\x1b[24~", Key{0, 140}},
      {"Alt+F11 (urxvt)", "\x1b\x1b[23~", Key{0, 139}},
      {"Alt+Left (urxvt)", "\x1b\x1b[D", kAltLeft},
      {"Alt+Home (urxvt)", "\x1b\x1b[7~", Key{0, 151}},
      {"Alt+Ctrl+Left (urxvt)", "\x1b\x1bOd", pc_key::kCtrlLeft},
      {"Alt+F1 (xterm)", "\x1b[1;3P", Key{0, 104}},
      {"Alt+e acute", "\x1b\xc3\xa9", pc_key::kUntypable},
  };
  for (const auto& c : kCases) {
    KeyDecoder decoder;
    std::vector<KeyStroke> strokes;
    decoder.Feed(c.bytes, strokes);
    decoder.Timeout(strokes);  // for those that could still become a sequence
    EXPECT_EQ(Show(KeysOf(strokes)), Show({c.key})) << c.name;
    EXPECT_FALSE(decoder.Pending()) << c.name;
  }
  // Alt with a key is told at once; Esc alone waits for the delay.
  EXPECT_EQ(Decode({"\x1bxy"}), (std::vector<Key>{Key{0, 45}, Key{'y', 21}}));
  EXPECT_EQ(Decode({"\x1b", "x"}), (std::vector<Key>{Key{0, 45}})) << "split, within the delay";
}

// Once the delay has passed between Esc and the next key, they are two keys.
TEST(KeyDecoderTest, EscThenAKeyAfterTheDelayAreTwoKeys) {
  for (std::string next : {"x", "[", "O", "\x1b", "\r"}) {
    KeyDecoder decoder;
    std::vector<KeyStroke> strokes;
    decoder.Feed("\x1b", strokes);
    decoder.Timeout(strokes);
    decoder.Feed(next, strokes);
    decoder.Timeout(strokes);
    EXPECT_EQ(Show(KeysOf(strokes)),
              Show({pc_key::kEsc, KeyForCharacter(static_cast<uint8_t>(next[0]))}))
        << ::testing::PrintToString(next);
  }
}

// ESCDELAY, in milliseconds, as curses reads it; the program's own short delay otherwise.
TEST(KeyDecoderTest, TheEscDelayFromEscDelay) {
  EXPECT_EQ(EscDelayFrom(nullptr), kEscDelayMs);
  EXPECT_EQ(EscDelayFrom(""), kEscDelayMs);
  EXPECT_EQ(EscDelayFrom("25"), 25);
  EXPECT_EQ(EscDelayFrom("1000"), 1000);
  EXPECT_EQ(EscDelayFrom("0"), 0);
  EXPECT_EQ(EscDelayFrom("x"), kEscDelayMs);
  EXPECT_EQ(EscDelayFrom("20ms"), kEscDelayMs);
  EXPECT_EQ(EscDelayFrom("-5"), kEscDelayMs);
  EXPECT_EQ(EscDelayFrom("99999999999999999999"), kMaxEscDelayMs);
}

TEST(KeyDecoderTest, TerminfoTableAddsSequences) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b[[Z", pc_key::kCtrlEnd);
  decoder.AddSequence("\x1b%x", pc_key::F(7));
  decoder.AddSequence("\x1b[D", pc_key::F(9));  // the xterm form is read first
  EXPECT_EQ(Decode(decoder, {"\x1b[[Z"}), std::vector<Key>{pc_key::kCtrlEnd});
  std::vector<KeyStroke> strokes;
  decoder.Feed("\x1b%", strokes);
  EXPECT_TRUE(strokes.empty());  // could still become the table's sequence
  decoder.Feed("x", strokes);
  EXPECT_EQ(KeysOf(strokes), std::vector<Key>{pc_key::F(7)});
  EXPECT_EQ(Decode(decoder, {"\x1b[D"}), std::vector<Key>{pc_key::kLeft});
}

TEST(KeyDecoderTest, WithoutUtf8BytesAreLatin1) {
  KeyDecoder decoder(false);
  EXPECT_EQ(Decode(decoder, {"\xe9\xdf"}), (std::vector<Key>{Key{0x82, 0}, Key{0xE1, 0}}));
}

}  // namespace
}  // namespace quirefold
