/*
 * Checks how two colour numbers are packed into one attribute byte, and how blinking is switched:
 * through the BIOS on an EGA, through the mode control port on an older adapter.
 */
#include "screen_kit/attr.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace quirefold {
namespace {

TEST(MakeAttr, ForegroundBit4AndBackgroundBit3BecomeBit7) {
  const struct {
    int16_t fg, bg, attr;
  } cases[] = {
      {7, 1, 0x17},  {14, 4, 0x4E}, {8, 0, 0x08},   {30, 1, 0x9E}, {15, 9, 0x9F},
      {31, 7, 0xFF}, {16, 0, 0x80}, {7, 8, 0x87},   {-1, 0, 0x8F}, {15, 1, 0x1F},
      {15, 4, 0x4F}, {0, 0, 0x00},  {47, 17, 0x1F},  // only bits 0-4 of fg and 0-3 of bg count
  };
  // 30 on 1 gives 0x9E: the low nibble is 14, background 1 becomes 0x10 and bit 4 of 30 becomes
  // 0x80.
  for (const auto& c : cases) {
    EXPECT_EQ(MakeAttr(c.fg, c.bg), c.attr) << "fg " << c.fg << " bg " << c.bg;
  }
}

class SetBlinkTest : public testing::MachineTest {};

TEST_F(SetBlinkTest, EgaAdapterChoosesThroughTheBios) {
  machine.hasEga = true;
  machine.bios.modeControl = 0x29;
  SetBlink(0);
  EXPECT_FALSE(machine.BlinkEnabled());
  EXPECT_EQ(machine.bios.modeControl, 0x29);  // the port path was not taken
  SetBlink(2);                                // any non-zero flag means blinking
  EXPECT_TRUE(machine.BlinkEnabled());
  EXPECT_EQ(BlinkChoice(), 1);
}

TEST_F(SetBlinkTest, OlderAdapterWritesTheModeControlPortAndItsCopy) {
  machine.hasEga = false;
  SetBlink(0);
  // Blinking is bit 5, so 0x29 without 0x20 leaves 0x09.
  EXPECT_EQ(machine.bios.modeControl, 0x09);
  EXPECT_FALSE(machine.BlinkEnabled());
  EXPECT_EQ(BlinkChoice(), 0);
  SetBlink(1);
  EXPECT_EQ(machine.bios.modeControl, 0x29);
  EXPECT_TRUE(machine.BlinkEnabled());
}

}  // namespace
}  // namespace quirefold
