#include "formatter/formatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batch_command.h"
#include "console/console.h"
#include "formatter/formatter_fixture.h"
#include "formatter/line_store.h"
#include "formatter/page_model.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/run_ending.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(FormatterTest, PagesHoldTheirLineRangesAtEverySize) {
  for (int count : {0, 1, 59, 60, 61, 119, 120, 121, 4019, 4020, 4021, 4100, 4101, 5000}) {
    RemovePages();
    const std::vector<std::string> lines = NumberedLines(count);
    WriteHostFile(dir / "SRC.TXT", Join(lines));
    ASSERT_EQ(Run().status, -1) << count << " lines";
    EXPECT_EQ(PageFiles(), ModelPages(lines, "LTR")) << count << " lines";
    EXPECT_EQ(LineCounter, count + 1);
    EXPECT_EQ(HeldBytes(), 0u);
  }
}

// The pages a source of known size will fill (lines of one length here, so that its first page
// tells) are told ahead once, page 68 among them, when page 1 is due; a service that has no
// memory to take the hint changes nothing of the run.
TEST_F(FormatterTest, ThePagesASourceFillsAreToldAhead) {
  class ExpectingFiles final : public ForwardingFiles {
   public:
    using ForwardingFiles::ForwardingFiles;
    void ExpectNames(const std::vector<std::string>& dosNames) override {
      told.push_back(dosNames);
      if (fails) throw std::bad_alloc();
    }
    std::vector<std::vector<std::string>> told;
    bool fails = false;
  };
  for (const int count : {59, 130, 4100}) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (fails ? " lines, no memory for the hint" : " lines"));
      RemovePages();
      const std::vector<std::string> lines(static_cast<std::size_t>(count), "one length");
      WriteHostFile(dir / "SRC.TXT", Join(lines));
      ExpectingFiles expecting(*hostFiles);
      expecting.fails = fails;
      machine.SetFiles(&expecting);
      const ProgramExit exit = Run();
      machine.SetFiles(nullptr);
      ASSERT_EQ(exit.status, -1);
      EXPECT_EQ(PageFiles(), ModelPages(lines, "LTR"));
      std::vector<std::string> pages;
      for (int page = 1; page <= std::min(count / 60, 67); ++page) {
        pages.push_back("LTR" + std::string(page < 10 ? "00" : "0") + std::to_string(page) +
                        ".ASC");
      }
      pages.push_back("LTR068.ASC");
      EXPECT_EQ(expecting.told, count < 60 ? std::vector<std::vector<std::string>>{}
                                           : std::vector<std::vector<std::string>>{pages});
    }
  }
}

TEST_F(FormatterTest, RandomSourcesMatchTheModel) {
  std::mt19937 random(20240601);
  for (int round = 0; round < 12; ++round) {
    RemovePages();
    const bool longSource = round % 4 == 3;
    const std::string source =
        RandomSource(random, longSource ? 4150 + round : static_cast<int>(random() % 400),
                     longSource ? 20 : 300, round % 2 == 1);
    WriteHostFile(dir / "SRC.TXT", source);
    ASSERT_EQ(Run().status, -1);
    EXPECT_EQ(PageFiles(), ModelPages(ModelLines(source), "LTR")) << "round " << round;
  }
}

TEST_F(FormatterTest, LinesBeyondMemoryAreKeptWhole) {
  // A 9 MiB line on page 1 outgrows the memory held; a 3 MiB line far past line 4100, with an LF
  // and a CR inside it, goes to page 68 as it is read.
  std::vector<std::string> lines = NumberedLines(4300);
  lines[4] = std::string(9 << 20, 'w');
  lines[4199] = std::string(3 << 20, 'v') + "\n\r" + std::string(1000, 'u');
  lines[100] = std::string(40000, 'x');  // longer than a slot was ever meant to hold
  WriteHostFile(dir / "SRC.TXT", Join(lines));
  ASSERT_EQ(Run().status, -1);
  EXPECT_EQ(PageFiles(), ModelPages(lines, "LTR"));
  EXPECT_EQ(HeldBytes(), 0u);
}

// Past line 4020 the lines that are page bytes as they stand go to page 68 from the read buffer
// in blocks (where no step boundary asks for each line), the others by the rule: the same page
// either way, whatever byte stands at either side of a read's end. The source comes in reads
// that never cross a multiple of kChop bytes, and each case puts its bytes around many of them,
// and inside the reads between.
TEST_F(FormatterTest, LinesPastPage67AreTheSameWhereverAReadEnds) {
  constexpr std::size_t kChop = 100003;
  class ChoppedReads final : public ForwardingFiles {
   public:
    using ForwardingFiles::ForwardingFiles;
    int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
      const int error = ForwardingFiles::Read(handle, buffer,
                                              std::min(capacity, kChop - position_ % kChop), count);
      position_ += count;
      return error;
    }
    std::size_t position_ = 0;
  };
  std::string clean;
  for (int n = 1; n <= 4020 + 40000; ++n) {
    std::string line = "line " + std::to_string(n);
    clean += line + std::string(80 - line.size(), '-') + "\r\n";
  }
  const struct {
    const char* what;
    std::string bytes;  // its last byte ends a read
    std::size_t before;
  } cases[] = {
      {"CR LF split", "\r\n", 1},
      {"a lone CR ends a read", "\rx", 1},
      {"an LF begins a read", "x\n", 1},
      {"NUL on both sides", std::string("\0\0", 2), 1},
      {"CR LF CR LF across", "\r\n\r\n", 2},
      {"CR CR LF", "\r\r\n", 2},
      {"LF CR", "\n\r", 1},
      {"TAB on both sides", "\t\t", 1},
      {"Ctrl-Z ends a read", "\x1A", 1},
      {"Ctrl-Z begins a read", "\x1A", 0},
      {"nothing changed", "", 0},
  };
  machine.seesEveryCheckPoint = false;  // as on the command line: blocks of lines
  for (const auto& c : cases) {
    for (const LineEnds rule : {LineEnds::kDos, LineEnds::kUnix}) {
      SCOPED_TRACE(std::string(c.what) + (rule == LineEnds::kUnix ? ", --lf" : ""));
      std::string source = clean;
      for (std::size_t end = 4 * kChop; end + kChop < source.size(); end += 3 * kChop) {
        source.replace(end - c.before, c.bytes.size(), c.bytes);
        source.replace(end + kChop / 2, c.bytes.size(), c.bytes);  // and inside a read
      }
      RemovePages();
      WriteHostFile(dir / "SRC.TXT", source);
      ChoppedReads chopped(*hostFiles);
      machine.SetFiles(&chopped);
      settings.lineEnds = rule;
      const ProgramExit exit = Run();
      settings.lineEnds = LineEnds::kDos;
      machine.SetFiles(nullptr);
      ASSERT_EQ(exit.status, -1);
      EXPECT_TRUE(PageFiles() == ModelPages(ModelLines(source, rule == LineEnds::kUnix), "LTR"));
      if (c.bytes != "\x1A") {
        EXPECT_EQ(chopped.position_, source.size()) << "read to its end";
      }
    }
  }
}

// A read that returns fewer bytes than the one before leaves that one's bytes in the buffer past
// its end: the reader looks at no byte past what a read returned. Reads of 8,200 and 4,099 bytes
// in turn past line 4020: where a 4,099-byte read ends in a CR, the read before left an LF just
// past it, while the source goes on with its own LF in the next read (a CR LF split by the read)
// or with text.
TEST_F(FormatterTest, TheReaderLooksAtNoBytePastWhatAReadReturned) {
  static constexpr std::size_t kSizes[] = {8200, 4099};
  static constexpr std::size_t kPeriod = kSizes[0] + kSizes[1];
  // Reads that end where the pattern's do: at 8,200 and then at 8,200 + 4,099 into each period.
  class UnevenReads final : public ForwardingFiles {
   public:
    using ForwardingFiles::ForwardingFiles;
    int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
      const std::size_t into = position_ % kPeriod;
      const std::size_t left = into < kSizes[0] ? kSizes[0] - into : kPeriod - into;
      const int error = ForwardingFiles::Read(handle, buffer, std::min(capacity, left), count);
      position_ += count;
      return error;
    }

   private:
    std::size_t position_ = 0;
  };
  std::string source;
  for (int n = 1; n <= 4020 + 3000; ++n) {
    std::string line = "line " + std::to_string(n);
    source += line + std::string(60 - line.size(), '-') + "\r\n";
  }
  const std::size_t streamed = 62 * 4030;  // past line 4020: lines of 62 bytes
  for (std::size_t a = (streamed / kPeriod) * kPeriod, k = 0; a + kPeriod + 1 < source.size();
       a += kPeriod, ++k) {
    const std::size_t b = a + kSizes[0];  // a 4,099-byte read begins here
    const bool lfFollows = k % 2 == 0;
    source[b + kSizes[1] - 1] = '\r';
    source[b + kSizes[1]] = lfFollows ? '\n' : 'x';
    source[a + kSizes[1]] = '\n';  // what the read before leaves there
  }
  for (const LineEnds rule : {LineEnds::kDos, LineEnds::kUnix}) {
    SCOPED_TRACE(rule == LineEnds::kUnix ? "--lf" : "DOS rule");
    RemovePages();
    WriteHostFile(dir / "SRC.TXT", source);
    UnevenReads uneven(*hostFiles);
    machine.SetFiles(&uneven);
    machine.seesEveryCheckPoint = false;
    settings.lineEnds = rule;
    const ProgramExit exit = Run();
    settings.lineEnds = LineEnds::kDos;
    machine.seesEveryCheckPoint = true;
    machine.SetFiles(nullptr);
    ASSERT_EQ(exit.status, -1);
    EXPECT_TRUE(PageFiles() == ModelPages(ModelLines(source, rule == LineEnds::kUnix), "LTR"));
  }
}

TEST_F(FormatterTest, PageSixtyEightIsExtendedNeverReplaced) {
  const std::vector<std::string> lines = {"one", "", "three"};
  const std::string added = Join(lines);
  const std::string farMark = "ab\x1A" + std::string(200, 'z');
  const std::string longAfterMark = "AB\x1A" + std::string(50, 'x');
  struct Case {
    const char* what;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"missing", std::nullopt, added},
      {"plain", "old\r\n", "old\r\n" + added},
      {"ten bytes ending in Ctrl-Z", "123456789\x1A", "123456789" + added},
      {"Ctrl-Z before the last 128 bytes", farMark, farMark + added},
      {"first of two Ctrl-Z",
       std::string(100, 'q') + "\x1A"
                               "r\x1A",
       std::string(100, 'q') + added},
      {"text after the Ctrl-Z outlasts the new", longAfterMark,
       "AB" + added + longAfterMark.substr(2 + added.size())},
  };
  for (const Case& c : cases) {
    RemovePages();
    if (c.before) WriteHostFile(dir / "LTR068.ASC", *c.before);
    WriteHostFile(dir / "SRC.TXT", added);
    ASSERT_EQ(Run().status, -1);
    EXPECT_EQ(ReadHostFile(dir / "LTR068.ASC"), c.after) << c.what;
  }

  // The same source twice: both tails, one after the other; the empty line belongs to them.
  RemovePages();
  ASSERT_EQ(Run().status, -1);
  ASSERT_EQ(Run().status, -1);
  EXPECT_EQ(ReadHostFile(dir / "LTR068.ASC"), added + added);

  // An empty source leaves page 68 as it was, Ctrl-Z and all.
  WriteHostFile(dir / "LTR068.ASC", "x\x1A");
  WriteHostFile(dir / "SRC.TXT",
                "\x1A"
                "ignored\r\n");
  ASSERT_EQ(Run().status, -1);
  EXPECT_EQ(ReadHostFile(dir / "LTR068.ASC"), "x\x1A");
}

TEST_F(FormatterTest, UnixLineEndsGiveTheSamePagesAsTheirCrLfTwin) {
  // Empty lines among them, and the last two: page 68 keeps them too.
  const std::vector<std::string> lines = NumberedLines(130);
  std::string lf;
  for (const std::string& line : lines) lf += line + "\n";
  WriteHostFile(dir / "SRC.TXT", Join(lines));
  ASSERT_EQ(Run().status, -1);
  const std::map<std::string, std::string> twin = PageFiles();
  EXPECT_FALSE(SourceHadLfWithoutCr());
  ASSERT_EQ(twin, ModelPages(lines, "LTR"));

  RemovePages();
  WriteHostFile(dir / "SRC.TXT", lf);
  settings.lineEnds = LineEnds::kUnix;
  const ProgramExit unixRun = Run();
  settings.lineEnds = LineEnds::kDos;
  ASSERT_EQ(unixRun.status, -1);
  EXPECT_EQ(PageFiles(), twin);
  EXPECT_EQ(LineCounter, 131);
  EXPECT_TRUE(SourceHadLfWithoutCr());

  // The same file by the DOS rule: one line, and the hint that it was not meant so.
  RemovePages();
  ASSERT_EQ(Run().status, -1);
  EXPECT_EQ(PageFiles(), ModelPages({lf}, "LTR"));
  EXPECT_TRUE(SourceHadLfWithoutCr());
}

TEST_F(FormatterTest, ExistingPageIsReplacedWhole) {
  WriteHostFile(dir / "LTR003.ASC", std::string(100000, 'o'));
  const std::vector<std::string> lines = NumberedLines(200);
  WriteHostFile(dir / "SRC.TXT", Join(lines));
  ASSERT_EQ(Run().status, -1);
  EXPECT_EQ(ReadHostFile(dir / "LTR003.ASC"), ModelPages(lines, "LTR")["LTR003.ASC"]);
}

TEST_F(FormatterTest, ShowsLabelsCountAndPageName) {
  WriteHostFile(dir / "SRC.TXT", Join(NumberedLines(4100)));
  ASSERT_EQ(Run().status, -1);
  EXPECT_EQ(machine.RowText(24, 2, 13), "Output File:");
  EXPECT_EQ(machine.AttrAt(24, 2), 0x4F);
  EXPECT_EQ(machine.RowText(24, 16, 25), "LTR068.ASC");
  EXPECT_EQ(machine.AttrAt(24, 16), 0x4F);
  EXPECT_EQ(machine.RowText(9, 6, 21), "Processing File:");
  EXPECT_EQ(machine.AttrAt(9, 6), 0x1F);
  EXPECT_EQ(machine.RowText(10, 17, 22), " 4100 ");
  EXPECT_EQ(machine.AttrAt(10, 21), 0x1F);

  ClearScreen();
  RemovePages();
  WriteHostFile(dir / "SRC.TXT", "");
  ASSERT_EQ(Run().status, -1);
  EXPECT_EQ(machine.RowText(10, 17, 18), "  ") << "no count for an empty source";
  EXPECT_EQ(machine.RowText(24, 16, 25), "LTR068.ASC");
  EXPECT_EQ(ReadHostFile(dir / "LTR068.ASC"), "");
}

// The command line's form of the run: the same pages at the same steps, the labels and the page
// names, but no count at row 10.
TEST_F(FormatterTest, WithoutTheCountTheSamePagesAtTheSameSteps) {
  WriteHostFile(dir / "SRC.TXT", Join(NumberedLines(4100)));
  uint64_t before = machine.CheckPoints();
  ASSERT_EQ(Run().status, -1);
  const uint64_t steps = machine.CheckPoints() - before;
  const std::map<std::string, std::string> pages = PageFiles();
  ASSERT_EQ(pages.size(), 68u);

  ClearScreen();
  RemovePages();
  settings.showCount = false;
  before = machine.CheckPoints();
  const ProgramExit exit = Run();
  settings.showCount = true;
  ASSERT_EQ(exit.status, -1);
  EXPECT_EQ(machine.CheckPoints() - before, steps);
  EXPECT_EQ(PageFiles(), pages);
  EXPECT_EQ(machine.RowText(10), std::string(80, ' '));
  EXPECT_EQ(machine.RowText(9, 6, 21), "Processing File:");
  EXPECT_EQ(machine.RowText(24, 2, 25), "Output File:  LTR068.ASC");
}

// The command line itself: as each page file is made, row 10 of its machine holds no count; the
// full-screen form counts again afterwards.
TEST(CommandLineCountTest, TheCommandLineDrawsNoCount) {
  class RowTenAtEachPage final : public ForwardingFiles {
   public:
    using ForwardingFiles::ForwardingFiles;
    int Create(std::string_view dosName, int& handle) override {
      Note();
      return ForwardingFiles::Create(dosName, handle);
    }
    int OpenAppend(std::string_view dosName, int& handle) override {
      Note();
      return ForwardingFiles::OpenAppend(dosName, handle);
    }
    std::set<std::string> rows;

   private:
    void Note() {
      const uint8_t* row = TheMachine().VideoBytes(kColourSegment) + 2 * 9 * 80;
      std::string text;
      for (int column = 0; column < 80; ++column) text += static_cast<char>(row[2 * column]);
      rows.insert(text);
    }
  };
  const TempDir dir;
  WriteHostFile(dir / "SRC.TXT", Join(NumberedLines(300)));
  const std::unique_ptr<FileServices> host = HostFilesIn(dir.path());
  RowTenAtEachPage files(*host);
  EXPECT_EQ(RunBatchCommand(BatchRequest{"SRC.TXT", "p", false, &files}), 0);
  EXPECT_EQ(files.rows, std::set<std::string>{std::string(80, ' ')});
  EXPECT_EQ(*ReadHostFile(dir / "P005.ASC"), ModelPages(NumberedLines(300), "P")["P005.ASC"]);
  EXPECT_TRUE(FormatSettings{}.showCount) << "the full-screen form's settings count";
}

TEST_F(FormatterTest, FailuresStopWithTheirMessageAndKeepEarlierPages) {
  const FailureCase cases[] = {
      {"missing directory in the prefix", [] { FilePrefix = "NODIR\\LTR"; }, 76, {}},
      {"bad character in the prefix", [] { FilePrefix = "L+R"; }, 64, {}},
      {"missing source", [] { SourcePath = "NONE.TXT"; }, 53, {}},
      {"source is a directory",
       [&] {
         fs::create_directory(dir / "SRCDIR");
         SourcePath = "SRCDIR";
       },
       75,
       {}},
      {"directory where page 2 goes",
       [&] { fs::create_directory(dir / "LTR002.ASC"); },
       75,
       {"LTR001.ASC"}},
      {"directory where page 68 goes",
       [&] { fs::create_directory(dir / "LTR068.ASC"); },
       75,
       {"LTR001.ASC", "LTR002.ASC"}},
  };
  for (const FailureCase& c : cases) ExpectFailure(c);
}

TEST_F(FormatterTest, EachFailingPlaceNamesItsModuleAndAnAddressOfItsOwn) {
  // The scratch file is refused, so a line longer than the memory held fails in the store.
  class NoScratchFiles final : public ForwardingFiles {
   public:
    using ForwardingFiles::ForwardingFiles;
    int CreateScratch(int&) override { return 14; }
  };
  NoScratchFiles noScratch(*hostFiles);
  const PlaceCase cases[] = {
      {"missing source", [] { SourcePath = "NONE.TXT"; }, 70, "SOURCERE"},
      {"directory where page 2 goes", [&] { fs::create_directory(dir / "LTR002.ASC"); }, 130,
       "PAGEFILE"},
      {"no scratch file for a line past memory",
       [&] {
         machine.SetFiles(&noScratch);
         WriteHostFile(dir / "SRC.TXT", Join({"one", std::string(5 << 20, 'w'), "three"}));
       },
       3, "LINESTOR"},
  };
  std::set<std::string> places;
  for (const auto& c : cases) {
    const std::string place = FailingPlace(c);
    EXPECT_TRUE(places.insert(place).second) << c.what << " shares its place: " << place;
  }
  machine.SetFiles(nullptr);
}

TEST_F(FormatterTest, SourceAsItsOwnFirstPageIsRefused) {
  // Named in small letters and reached through a case variant: still the same file.
  const std::string source = Join(NumberedLines(70));
  WriteHostFile(dir / "LTR001.ASC", source);
  SourcePath = "ltr001.asc";
  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, 1);
  EXPECT_TRUE(exit.report.starts_with("File already open in ")) << exit.report;
  EXPECT_EQ(ReadHostFile(dir / "LTR001.ASC"), source);
}

TEST_F(FormatterTest, QuitKeyWhileWritingKeepsTheLinesWritten) {
  StartKeyboardWatch();
  ArmQuitKey();
  SetQuitAction(EndProgram);
  const std::vector<std::string> lines = NumberedLines(180);
  WriteHostFile(dir / "SRC.TXT", Join(lines));
  // About thirty lines into page 2: each line read passes five check points.
  machine.StrokeAtCheckPoint(700, KeyStroke{KeyStroke::Kind::kKey, pc_key::kF10});
  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, 0);
  std::map<std::string, std::string> pages = PageFiles();
  const std::map<std::string, std::string> model = ModelPages(lines, "LTR");
  EXPECT_EQ(pages["LTR001.ASC"], model.at("LTR001.ASC"));
  const std::string& partial = pages["LTR002.ASC"];
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), model.at("LTR002.ASC").size());
  EXPECT_TRUE(model.at("LTR002.ASC").starts_with(partial));
  EXPECT_TRUE(partial.ends_with("\r\n")) << "whole lines only";
  EXPECT_EQ(pages.size(), 2u) << "no later page";
}

}  // namespace
}  // namespace quirefold::testing
