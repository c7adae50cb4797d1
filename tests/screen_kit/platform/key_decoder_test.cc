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
  // Characters outside the PC's set, invalid UTF-8, sequences no PC key has.
  for (std::string bytes : {"€", "\x80", "\xff", "\x1b[200~", "\x1b[?1;2c", "\x1b[I", "\x1b[O",
                            "\x1b[<0;3;4M", "\x1b[[Z"}) {
    KeyDecoder decoder;
    EXPECT_TRUE(Decode(decoder, {bytes}).empty()) << bytes.substr(1);
    EXPECT_FALSE(decoder.Pending()) << bytes.substr(1);
  }
  // A sequence broken off by a control byte: the rest still counts.
  EXPECT_EQ(Decode({"\x1b[1;\ra"}), (std::vector<Key>{pc_key::kEnter, Key{'a', 30}}));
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

TEST(KeyDecoderTest, EscThenOtherKeys) {
  // Esc then a letter: two keys at once, no waiting.
  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, {"\x1bx"}), (std::vector<Key>{pc_key::kEsc, Key{'x', 45}}));
  EXPECT_FALSE(decoder.Pending());
  // Esc twice: the first at once, the second after the delay.
  std::vector<KeyStroke> strokes;
  decoder.Feed("\x1b\x1b", strokes);
  EXPECT_EQ(KeysOf(strokes), std::vector<Key>{pc_key::kEsc});
  strokes.clear();
  decoder.Timeout(strokes);
  EXPECT_EQ(KeysOf(strokes), std::vector<Key>{pc_key::kEsc});
  // Esc then [ typed slowly: no sequence came, so both are keys.
  strokes.clear();
  decoder.Feed("\x1b[", strokes);
  EXPECT_TRUE(strokes.empty());
  decoder.Timeout(strokes);
  EXPECT_EQ(KeysOf(strokes), (std::vector<Key>{pc_key::kEsc, Key{'[', 26}}));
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
