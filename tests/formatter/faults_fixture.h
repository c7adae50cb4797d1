// The fixture of the whole runs that meet failing files and too little memory: a run over
// SRC.TXT with prefix LTR, page 68 already there with text of its own.
#ifndef QUIREFOLD_TESTS_FORMATTER_FAULTS_FIXTURE_H_
#define QUIREFOLD_TESTS_FORMATTER_FAULTS_FIXTURE_H_

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dos_files/host_files.h"
#include "formatter/formatter.h"
#include "run_cycle/run_test_util.h"

namespace quirefold::testing {

// Page 68 as it stood before the run: two lines, a Ctrl-Z and bytes after it that the new text
// writes over.
inline const std::string kOldTail =
    std::string("old one\r\nold two\r\n\x1A") + "junk after the mark";

// The lines, each ended by CR LF.
inline std::string Join(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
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

  HostFiles real{dir.path()};
};

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_FORMATTER_FAULTS_FIXTURE_H_
