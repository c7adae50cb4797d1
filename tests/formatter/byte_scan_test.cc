#include "formatter/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quirefold::testing {
namespace {

using namespace std::string_literals;

// The scans as plainly as they can be said: the first byte the rule looks at; the lines from
// the start, each its text and CR LF, until a line that is not page bytes or not there whole.
std::size_t ModelFindSpecial(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && !IsSpecialByte(static_cast<uint8_t>(bytes[at]))) ++at;
  return at;
}

LineStretch ModelStretch(const std::string& bytes, bool one) {
  LineStretch taken;
  for (std::size_t at = 0;;) {
    while (at < bytes.size() && !IsSpecialByte(static_cast<uint8_t>(bytes[at]))) ++at;
    if (at + 1 >= bytes.size() || bytes[at] != '\r' || bytes[at + 1] != '\n') return taken;
    at += 2;
    taken.size = at;
    ++taken.lines;
    if (one) return taken;
  }
}

std::vector<ScanWidth> Widths() {
  std::vector<ScanWidth> widths;
  for (const ScanWidth width :
       {ScanWidth::kBytes, ScanWidth::k16, ScanWidth::k32, ScanWidth::k64}) {
    if (width <= WidestScan()) widths.push_back(width);
  }
  return widths;
}

class ByteScanTest : public ::testing::Test {
 protected:
  ~ByteScanTest() override { UseScanWidth(WidestScan()); }

  // Each width, on the bytes placed at every offset of a word, gives the model's answers.
  static void ExpectModel(const std::string& bytes) {
    for (const ScanWidth width : Widths()) {
      UseScanWidth(width);
      for (std::size_t offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(::testing::Message()
                     << "width " << static_cast<int>(width) << ", offset " << offset << ", bytes "
                     << ::testing::PrintToString(bytes.substr(0, 200)));
        std::vector<uint8_t> buffer(offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
        const uint8_t* const begin = buffer.data() + offset;
        const uint8_t* const end = begin + bytes.size();
        EXPECT_EQ(static_cast<std::size_t>(FindSpecial(begin, end) - begin),
                  ModelFindSpecial(bytes));
        for (const bool one : {false, true}) {
          const LineStretch taken = PageLineStretch(begin, end, one);
          const LineStretch model = ModelStretch(bytes, one);
          EXPECT_EQ(taken.size, model.size) << "one " << one;
          EXPECT_EQ(taken.lines, model.lines) << "one " << one;
        }
      }
    }
  }
};

// Lines of every length around the vectors' and blocks' sizes, each ended in every way the scan
// must stop at, at every place.
TEST_F(ByteScanTest, EveryWidthFindsWhatTheRuleLooksAt) {
  const std::string stops[] = {"\r"s, "\n"s, "\0"s, "\x1A"s, "\r\r\n"s, "\n\r"s, "\r\0\n"s, ""s};
  for (const std::size_t length :
       {0u, 1u, 15u, 16u, 30u, 31u, 32u, 62u, 63u, 64u, 65u, 80u, 127u, 200u}) {
    const std::string line =
        std::string(length, 'x') + "\t\x01\xFF"s.substr(0, length % 4) + "\r\n";
    for (const std::size_t count : {1u, 2u, 5u, 40u}) {
      std::string lines;
      for (std::size_t n = 0; n < count; ++n) lines += line;
      for (const std::string& stop : stops) {
        ExpectModel(lines + "abc" + stop + "def\r\n");
        ExpectModel(lines + stop + line);
        ExpectModel(lines.substr(0, lines.size() - 1));  // the last LF not read ahead yet
      }
    }
  }
}

// Many short lines: every byte's count of line ends fills up and is added in.
TEST_F(ByteScanTest, ManyShortLinesAreCountedWhole) {
  for (const std::string& line : {"\r\n"s, "x\r\n"s, "abcdefghijklmnopqrstuvwxyz01234\r\n"s}) {
    std::string lines;
    for (int n = 0; n < 9000; ++n) lines += line;
    ExpectModel(lines);
    ExpectModel(lines + "\n");
  }
}

TEST_F(ByteScanTest, RandomBytesAgreeWithTheModel) {
  std::mt19937 random(26);
  // Mostly text, with line ends, and now and then a byte the rule stops at.
  const char pieces[] = {'a', 'b', ' ', '\t', '\xB3', '\r', '\n', '\0', '\x1A'};
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const std::size_t lines = random() % 60;
    for (std::size_t n = 0; n < lines; ++n) {
      bytes += std::string(random() % 100, 'w') + "\r\n";
      if (random() % 20 == 0) bytes += pieces[random() % sizeof pieces];
    }
    for (std::size_t n = random() % 8; n > 0; --n) bytes += pieces[random() % sizeof pieces];
    ExpectModel(bytes);
  }
}

}  // namespace
}  // namespace quirefold::testing
