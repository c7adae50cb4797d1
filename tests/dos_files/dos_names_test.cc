#include "dos_files/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quirefold::testing {
namespace {

// DOS folds a-z alone: every other byte, those of the PC's upper half included, stands for
// itself.
TEST(DosNamesTest, LetterCaseFoldsOnlyAToZ) {
  // The bytes @, [, ` and { stand just outside A-Z and a-z, so a range off by one at either end
  // shows.
  const struct {
    std::string name;
    std::string folded;
  } cases[] = {
      {"", ""},
      {"ltr001.asc", "LTR001.ASC"},
      {"C:\\Letters\\Offer.txt", "C:\\LETTERS\\OFFER.TXT"},
      {"az@[`{", "AZ@[`{"},
      {"\x84\x94\x81x", "\x84\x94\x81X"},  // the PC's a, o and u with umlauts stay as they are
  };
  for (const auto& c : cases) EXPECT_EQ(FoldDosCase(c.name), c.folded) << c.name;
}

TEST(DosNamesTest, NamesAreTheSameOnceFolded) {
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {"ltr001.asc", "LTR001.ASC", true},
      {"Ltr001.Asc", "lTR001.aSC", true},
      {"LTR001.ASC", "LTR001.ASC ", false},
      {"LTR001", "LTR002", false},
      {"\x84", "\x8E", false},  // no folding above 7Fh
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SameDosName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// A dot or blanks at a component's end stand for nothing, as DOS reads a name, on every host
// (Windows would strip them itself, and a POSIX host would look for them).
TEST(DosNamesTest, ComponentsTakeDossForm) {
  const struct {
    const char* component;
    const char* form;  // null: no name
  } cases[] = {
      {"D", "D"},         {"D.", "D"},      {"D ", "D"},
      {"D .", "D"},       {"D.  ", "D"},    {"OFFER.TXT ", "OFFER.TXT"},
      {"A B.C", "A B.C"}, {" A", " A"},     {".", "."},
      {"..", ".."},       {".ASC", ".ASC"}, {"OFFER.TXT.", nullptr},
      {"A.B .", nullptr}, {"...", nullptr}, {" ", nullptr},
      {" .", nullptr},
  };
  for (const auto& c : cases) {
    std::string form;
    const bool isName = DosComponentForm(c.component, form);
    EXPECT_EQ(isName, c.form != nullptr) << '"' << c.component << '"';
    if (isName && c.form != nullptr) {
      EXPECT_EQ(form, c.form) << '"' << c.component << '"';
    }
  }
  const DosPath path = SplitDosPath("c:\\Letters.\\Sub .\\Offer.txt  ");
  EXPECT_EQ(path.directories, (std::vector<std::string>{"Letters", "Sub"}));
  EXPECT_EQ(path.file, "Offer.txt");
  EXPECT_TRUE(path.wellFormed);
  EXPECT_FALSE(SplitDosPath("D.\\OFFER.TXT.").wellFormed);
  EXPECT_FALSE(SplitDosPath("... \\P").wellFormed);
}

TEST(DosNamesTest, CreatableNames) {
  for (const char* good :
       {"LTR001.ASC", "A", "ABCDEFGH.ABC", "C:\\X\\A.B", "c:a.b", "..\\A.", "DIR/SUB\\P068.ASC",
        "\xB3\xFF.X", "D.\\P001.ASC", "ABCDEFGH .", "A.B  "}) {
    EXPECT_TRUE(IsCreatableDosName(good)) << good;
  }
  for (const char* bad : {"A+B.ASC",
                          "A\"B",
                          "A,B",
                          "A;B",
                          "A<B",
                          "A=B",
                          "A>B",
                          "A[B",
                          "A]B",
                          "A|B",
                          "A*",
                          "A?",
                          "AB:C",
                          "C:A:B",
                          "ABCDEFGHI.A",
                          "A.ABCD",
                          "A.B.C",
                          ".ASC",
                          "",
                          "DIR\\",
                          "A\x01"
                          "B",
                          "A\tB",
                          "L+R\\A",
                          "P001.ASC.",
                          "OFFER.TXT.\\P",
                          "A\\ "}) {
    EXPECT_FALSE(IsCreatableDosName(bad)) << ::testing::PrintToString(std::string(bad));
  }
}

}  // namespace
}  // namespace quirefold::testing
