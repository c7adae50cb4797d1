// The fixture of the whole runs that meet failing files and too little memory: a run over
// SRC.TXT with prefix LTR, page 68 already there with text of its own, and the source whose
// tail outgrows page 68's write buffer.
#ifndef QUIREFOLD_TESTS_FORMATTER_FAULTS_FIXTURE_H_
#define QUIREFOLD_TESTS_FORMATTER_FAULTS_FIXTURE_H_

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formatter/formatter.h"
#include "formatter/page_model.h"
#include "run_cycle/run_test_util.h"

namespace quirefold::testing {

// Page 68 as it stood before the run: two lines, a Ctrl-Z and bytes after it that the new text
// writes over.
inline const std::string kOldTail =
    std::string("old one\r\nold two\r\n\x1A") + "junk after the mark";

// 130 lines: 1 to 119 short, 120 to 130 of 20,000 bytes, so that page 68 gets more than its
// write buffer holds. With `longLine`, line 125 outgrows the memory held and goes through the
// scratch file.
inline std::vector<std::string> SourceLines(bool longLine) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 130; ++n) {
    lines.push_back(n < 120 ? "line " + std::to_string(n)
                            : std::string(20000, static_cast<char>('a' + n % 26)));
  }
  if (longLine) lines[124] = std::string((4 << 20) + 1000, 'L');
  return lines;
}

// Page 68 once the tail of `lines` is appended to kOldTail: written over the Ctrl-Z.
inline std::string NewTail(const std::vector<std::string>& lines) {
  const std::string added = ModelPages(lines, "LTR").at("LTR068.ASC");
  const std::string kept = kOldTail.substr(0, kOldTail.find('\x1A'));
  const std::string rest = kOldTail.substr(kept.size());
  return kept + added + (added.size() < rest.size() ? rest.substr(added.size()) : "");
}

class FaultsTest : public RunTest {
 protected:
  FaultsTest() { ResetFormatterState(); }
  ~FaultsTest() override { machine.SetFiles(nullptr); }

  // A fresh run over SRC.TXT with prefix LTR and page 68 as kOldTail.
  void Arrange(const std::string& source) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove_all(entry.path());
    }
    WriteHostFile(dir / "SRC.TXT", source);
    WriteHostFile(dir / "LTR068.ASC", kOldTail);
    TypeLine("SRC.TXT");
    TypeLine("LTR");
  }

  std::set<std::string> PageNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().extension() == ".ASC") names.insert(entry.path().filename().string());
    }
    return names;
  }
};

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_FORMATTER_FAULTS_FIXTURE_H_
