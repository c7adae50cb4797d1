// The fixture of the formatter's runs on the headless machine: one formatting run as the run
// cycle starts it, over SRC.TXT with prefix LTR, and the checks of a run that fails, shared by
// the tables of every host.
#ifndef QUIREFOLD_TESTS_FORMATTER_FORMATTER_FIXTURE_H_
#define QUIREFOLD_TESTS_FORMATTER_FORMATTER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "formatter/formatter.h"
#include "formatter/line_store.h"
#include "formatter/page_model.h"
#include "screen_kit/platform/run_ending.h"
#include "test_util.h"

namespace quirefold::testing {

// Lines "line 1", "line 2", ... with every seventh line and the last two empty.
inline std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    lines.push_back(i % 7 == 0 || i > count - 2 ? "" : "line " + std::to_string(i));
  }
  return lines;
}

class FormatterTest : public MachineTest {
 protected:
  FormatterTest() {
    ResetFormatterState();
    SourcePath = "SRC.TXT";
    FilePrefix = "LTR";
  }

  // One formatting run as the run cycle starts it; how the program ended, if it did.
  ProgramExit Run() {
    try {
      RecreateLineStore();
      FormatSource(settings);
    } catch (const ProgramExit& exit) {
      return exit;
    }
    return ProgramExit{-1, ""};
  }
  // Run, with a write that would take a file past `bytes` failing as on a full disk meanwhile
  // (0: no limit). Only a host that can limit the size of a file runs with one.
  virtual ProgramExit RunWithFileSizeLimit(std::size_t bytes) {
    EXPECT_EQ(bytes, 0u) << "this host limits no file's size";
    return Run();
  }

  std::map<std::string, std::string> PageFiles() const {
    std::map<std::string, std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".ASC") && entry.is_regular_file())
        pages[name] = *ReadHostFile(entry.path().string());
    }
    return pages;
  }

  void RemovePages() {
    for (const auto& [name, text] : PageFiles()) std::filesystem::remove(dir / name);
  }

  // A run over 130 numbered lines that fails: after `arrange`, it stops with the message of
  // `error`, and of the page files only `pagesKept` are there, as the model has them. With a
  // file-size limit, page 2 meets it and holds what fitted of its text.
  struct FailureCase {
    const char* what;
    std::function<void()> arrange;
    int16_t error;
    std::vector<std::string> pagesKept;
    std::size_t fileSizeLimit = 0;  // none
  };
  void ExpectFailure(const FailureCase& c) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> lines = NumberedLines(130);
    const std::map<std::string, std::string> model = ModelPages(lines, "LTR");
    RemovePages();
    std::error_code ignored;
    std::filesystem::remove_all(dir / "SRCDIR", ignored);
    std::filesystem::remove(dir / "LTR002.ASC", ignored);
    std::filesystem::remove(dir / "LTR068.ASC", ignored);
    SourcePath = "SRC.TXT";
    FilePrefix = "LTR";
    WriteHostFile(dir / "SRC.TXT", Join(lines));
    c.arrange();
    const ProgramExit exit = RunWithFileSizeLimit(c.fileSizeLimit);
    EXPECT_EQ(exit.status, 1);
    EXPECT_TRUE(exit.report.starts_with(std::string(ErrorText(c.error)) + " in module "))
        << exit.report;
    std::map<std::string, std::string> expected;
    for (const std::string& name : c.pagesKept) expected[name] = model.at(name);
    std::map<std::string, std::string> pages = PageFiles();
    if (c.fileSizeLimit != 0) {
      // The page the disk filled in holds what fitted of its text.
      EXPECT_EQ(pages["LTR002.ASC"], model.at("LTR002.ASC").substr(0, c.fileSizeLimit));
      pages.erase("LTR002.ASC");
    }
    EXPECT_EQ(pages, expected);
  }

  // A run over `lines` numbered lines that fails after `arrange` in module `module`.
  struct PlaceCase {
    const char* what;
    std::function<void()> arrange;
    int lines;
    const char* module;
    std::size_t fileSizeLimit = 0;  // none
  };
  // The place the stop report names (" in module NAME at address ..."), checked for its module.
  std::string FailingPlace(const PlaceCase& c) {
    RemovePages();
    std::error_code ignored;
    std::filesystem::remove(dir / "LTR002.ASC", ignored);
    SourcePath = "SRC.TXT";
    WriteHostFile(dir / "SRC.TXT", Join(NumberedLines(c.lines)));
    c.arrange();
    const ProgramExit exit = RunWithFileSizeLimit(c.fileSizeLimit);
    const std::size_t at = exit.report.find(" in module ");
    EXPECT_NE(at, std::string::npos) << c.what << ": " << exit.report;
    if (at == std::string::npos) return c.what;
    const std::string place = exit.report.substr(at);
    EXPECT_TRUE(place.starts_with(std::string(" in module ") + c.module))
        << c.what << ": " << place;
    return place;
  }

  // As the run cycle formats: the DOS line ends, the count shown.
  FormatSettings settings;
};

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_FORMATTER_FORMATTER_FIXTURE_H_
