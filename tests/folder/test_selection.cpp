// The picture list of a folder and the selection of the next and previous picture.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "folder/selection.h"
#include "tests/folder/select_next.h"

namespace tavrel {
namespace {

TEST(PictureList, OrderIgnoresCaseAndThenTakesTheBytes) {
  std::vector<std::string> names = {"b.jpg", "c.BMP", "A.bmp", "a.bmp", "a_b.jpg", "ab.JPG",
                                    "\xff.bmp", "B.jpg"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return PictureNameLess(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"A.bmp", "a.bmp", "a_b.jpg", "ab.JPG", "B.jpg",
                                             "b.jpg", "c.BMP", "\xff.bmp"}));
}

// Names that are UTF-8 compare after Unicode's simple case folding, code point by code point;
// names that are not, byte by byte with A-Z lowered.
TEST(PictureList, UnicodeNamesIgnoreCaseByFoldingEachCodePoint) {
  const std::vector<std::vector<std::string>> ordered = {
      {"\xc3\xa9" "a.bmp", "\xc3\x89" "b.bmp"},                        // éa, Éb
      {"\xc3\x89" "a.bmp", "\xc3\xa9" "a.bmp"},                        // Éa, éa: the bytes decide
      {"\xcf\x83" "a.jpg", "\xce\xa3" "b.jpg", "\xcf\x82" "c.jpg"},    // σa, Σb, final ςc
      {"ka.bmp", "\xe2\x84\xaa" "b.bmp", "kc.bmp"},                     // the Kelvin sign is K
      {"\xd1\x8f" "a.bmp", "\xd0\xaf" "b.bmp"},                        // яa, Яb
      {"\xc3\x9f" "a.bmp", "\xe1\xba\x9e" "b.bmp"},                    // ßa, capital ẞb
      {"\xf0\x90\x90\xa8" "a.bmp", "\xf0\x90\x90\x80" "b.bmp"},      // Deseret, 4 bytes
      {"ib.bmp", "\xc4\xb0" "a.bmp"},                                  // İ has no simple folding
      {"\xc3\x28" "b.bmp", "\xc3\xa9" "a.bmp"},  // not UTF-8: bytes, and 0x28 is before 0xa9
      {"Z.bmp", "\xc3\x89.bmp", "\xff.bmp"},
  };
  for (const std::vector<std::string>& expected : ordered) {
    std::vector<std::string> names(expected.rbegin(), expected.rend());
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return PictureNameLess(a, b); });
    EXPECT_EQ(names, expected);
  }
}

// Sorting needs a strict order over every mix of names, UTF-8 or not, or it may run off the list.
TEST(PictureList, TheOrderIsStrictAndTransitiveOverMixedNames) {
  const std::vector<std::string> names = {
      "a", "A", "b", "\xc3\xa9", "\xc3\x89", "\xc3\xa9" "b", "\xc3\x89" "c", "\xc3\x90",
      "\xc3\x90\xff", "\xc3\xa9\xff", "\xc3\x89\xff" "a", "\xff", "\xe2\x84\xaa", "k", "K\xff",
      "\xed\xa0\x80", "\xc0\xaf", "\xce\xa3", "\xcf\x82", "\xcf\x83", ""};
  auto less = [](const std::string& a, const std::string& b) { return PictureNameLess(a, b); };
  for (const std::string& a : names) {
    EXPECT_FALSE(less(a, a));
    for (const std::string& b : names) {
      if (a != b) {
        EXPECT_NE(less(a, b), less(b, a)) << a << " " << b;
      }
      for (const std::string& c : names) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
        }
      }
    }
  }
}

TEST(PictureList, NamesOfPictures) {
  for (const char* name : {"a.bmp", "A.BMP", "x.Jpg", "two.dots.jpg", "\xff\xfe.bmp", "..bmp.jpg"}) {
    if (std::string(name) == "..bmp.jpg") {
      EXPECT_FALSE(IsPictureName(name)) << "hidden";
    } else {
      EXPECT_TRUE(IsPictureName(name)) << name;
    }
  }
  for (const char* name : {".a.bmp", ".bmp", "a.gif", "a.jpeg", "a.bmpx", "a.bmp.txt", "bmp", ""}) {
    EXPECT_FALSE(IsPictureName(name)) << name;
  }
}

// A seeded generator: a draw of the current position becomes the next one, so that position
// comes twice as often as each other one and the current one never.
TEST(RandomSelection, NeverTheCurrentPositionAndTheNextOneTwiceAsLikely) {
  SeedRandom(20240607);
  constexpr int Draws = 60000, Count = 5;
  std::map<int, int> seen;
  for (int i = 0; i < Draws; ++i) ++seen[NextPaperIndex(2, Count, true)];
  EXPECT_EQ(seen[2], 0);
  EXPECT_NEAR(seen[3] / double(Draws), 2.0 / Count, 0.01);
  for (int p : {0, 1, 4}) EXPECT_NEAR(seen[p] / double(Draws), 1.0 / Count, 0.01) << p;

  // After a folder change (-1) or when the folder lost files, every draw is used unchanged.
  for (int start : {-1, 7}) {
    seen.clear();
    for (int i = 0; i < Draws; ++i) ++seen[NextPaperIndex(start, Count, true)];
    for (int p = 0; p < Count; ++p) {
      EXPECT_NEAR(seen[p] / double(Draws), 1.0 / Count, 0.01) << start << " " << p;
    }
  }
  // One picture: chosen again.
  EXPECT_EQ(NextPaperIndex(0, 1, true), 0);
}

TEST(RandomSelection, TheSameSeedGivesTheSameDraws) {
  std::vector<int> first, second;
  SeedRandom(7);
  for (int i = 0; i < 20; ++i) first.push_back(RandomBelow(1000));
  SeedRandom(7);
  for (int i = 0; i < 20; ++i) second.push_back(RandomBelow(1000));
  EXPECT_EQ(first, second);
  EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 10u);
}

TEST(SequenceSelection, WrapsAndAFolderThatLostFilesWrapsTheSameWay) {
  EXPECT_EQ(NextPaperIndex(-1, 3, false), 0);
  EXPECT_EQ(NextPaperIndex(0, 3, false), 1);
  EXPECT_EQ(NextPaperIndex(2, 3, false), 0);
  EXPECT_EQ(NextPaperIndex(7, 3, false), 2);
  EXPECT_EQ(NextPaperIndex(0x7FFFFFFF, 3, false), static_cast<int32_t>((0x80000000LL) % 3));
}

// One walk through a folder: what is in it, where the index starts, the buttons pressed ('N'
// "Next", 'P' "Previous") and the picture previewed after each press ("own.bmp": the user's own
// wallpaper is still the preview).
struct Walk {
  const char* what;
  std::vector<std::string> entries;  // "<kind>:<name>", kinds below
  int32_t startIndex;
  bool randomize;
  std::string presses;
  std::vector<std::string> previews;
  int32_t endIndex;
};

class SelectionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    own_ = Picture("own.bmp", 8, 6, {Qt::white});
    StartAfresh("walk");
  }

  // A new empty folder as PaperFolder, the user's own wallpaper as the preview, nothing before it.
  void StartAfresh(const std::string& name) {
    folder_ = services_->Root() + "/" + name;
    ASSERT_TRUE(MakeFolders(folder_));
    State.DefaultPaper = TPaper{own_, own_, "own.bmp (Default)", true, false};
    State.PreviewPaper = State.DefaultPaper;
    State.PreviousPaper = TPaper{};
    State.PaperFolder = folder_;
    State.PaperIndex = 0;
    page_ = FakePage{};
  }

  // pic: a BMP picture; jpg: a JPEG picture; bad: a file that is no picture; dir: a folder; fifo;
  // link: a link to a picture elsewhere; dangling: a link to nothing.
  void Make(const std::string& entry) {
    const std::string kind = entry.substr(0, entry.find(':'));
    const std::string name = entry.substr(entry.find(':') + 1);
    const std::string path = folder_ + "/" + name;
    if (kind == "pic" || kind == "jpg") {
      const std::string made = Picture("made", 40, 30, {Qt::red}, kind == "pic" ? "BMP" : "JPG");
      ASSERT_TRUE(MoveFileTo(made, path));
    } else if (kind == "bad") {
      ASSERT_TRUE(WriteFileAtomic(path, "not a picture"));
    } else if (kind == "dir") {
      ASSERT_TRUE(MakeFolders(path));
    } else if (kind == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "link") {
      ASSERT_EQ(symlink(Picture("target.bmp", 40, 30, {Qt::blue}).c_str(), path.c_str()), 0);
    } else if (kind == "dangling") {
      ASSERT_EQ(symlink((folder_ + "/nothing").c_str(), path.c_str()), 0);
    } else {
      FAIL() << "unknown kind " << kind;
    }
  }

  std::string own_;
  std::string folder_;
};

TEST_F(SelectionTest, WalksThroughAFolder) {
  const std::vector<std::string> abc = {"jpg:b.jpg", "pic:A.bmp", "pic:c.BMP"};
  const std::vector<Walk> walks = {
      {"after a folder change", abc, -1, false, "NNNN", {"A.bmp", "b.jpg", "c.BMP", "A.bmp"}, 0},
      {"after start-up", abc, 0, false, "NNN", {"b.jpg", "c.BMP", "A.bmp"}, 0},
      {"one picture in sequence", {"pic:only.bmp"}, 0, false, "NN", {"only.bmp", "only.bmp"}, 0},
      {"one picture at random", {"pic:only.bmp"}, -1, true, "NN", {"only.bmp", "only.bmp"}, 0},
      {"two pictures at random alternate", {"pic:x.bmp", "pic:y.bmp"}, 0, true, "NNNNN",
       {"y.bmp", "x.bmp", "y.bmp", "x.bmp", "y.bmp"}, 1},
      {"only things that are not pictures",
       {"pic:.hidden.bmp", "dir:sub.jpg", "fifo:pipe.bmp", "pic:x.gif", "dangling:gone.jpg"}, 0,
       false, "NN", {"own.bmp", "own.bmp"}, 0},
      {"pictures among things that are not", {"pic:b.bmp", "link:a.jpg.bmp", "pic:.hidden.bmp",
       "dir:sub.jpg", "fifo:pipe.bmp", "pic:x.gif", "dangling:gone.jpg"}, -1, false, "NNN",
       {"a.jpg.bmp", "b.bmp", "a.jpg.bmp"}, 0},
      {"names that differ only in case", {"pic:a.bmp", "pic:A.bmp"}, -1, false, "NN",
       {"A.bmp", "a.bmp"}, 1},
      {"a name that is not UTF-8", {"pic:\xff\xfe.bmp", "pic:a.bmp"}, -1, false, "NN",
       {"a.bmp", "\xff\xfe.bmp"}, 1},
      {"a picture that fails to load advances the index", {"pic:A.bmp", "bad:b.jpg", "pic:c.bmp"},
       -1, false, "NNN", {"A.bmp", "A.bmp", "c.bmp"}, 2},
      {"Previous twice toggles and leaves the index", abc, -1, false, "NNPPN",
       {"A.bmp", "b.jpg", "A.bmp", "b.jpg", "c.BMP"}, 2},
      {"Previous right after start-up shows the user's own wallpaper", abc, 0, false, "NP",
       {"b.jpg", "own.bmp"}, 1},
      {"Previous before any preview changes nothing", abc, 0, false, "P", {"own.bmp"}, 0},
  };
  for (size_t i = 0; i < walks.size(); ++i) {
    const Walk& walk = walks[i];
    SCOPED_TRACE(walk.what);
    StartAfresh("walk" + std::to_string(i));
    for (const std::string& entry : walk.entries) Make(entry);
    State.PaperIndex = walk.startIndex;
    std::vector<std::string> previews;
    for (char press : walk.presses) {
      if (press == 'N') SelectNextPaper(page_, walk.randomize);
      if (press == 'P') PreviewPreviousPaper(page_);
      previews.push_back(FileNamePart(State.PreviewPaper.Paper));
    }
    EXPECT_EQ(previews, walk.previews);
    EXPECT_EQ(State.PaperIndex, walk.endIndex);
  }
}

TEST_F(SelectionTest, TheTextOfTheFolderBuildsThePath) {
  Make("pic:A.bmp");
  // A folder text ending in "/" gives a doubled one, which loads all the same.
  State.PaperFolder = folder_ + "/";
  State.PaperIndex = -1;
  SelectNextPaper(page_, false);
  EXPECT_EQ(State.PreviewPaper.Paper, folder_ + "//A.bmp");
  EXPECT_EQ(page_.DimensionsLabel, "40 x 30");
}

TEST_F(SelectionTest, AMissingOrEmptyFolderChangesNothing) {
  Make("pic:A.bmp");
  for (const std::string& folder : {folder_ + "/vanished", std::string(), folder_ + "/A.bmp"}) {
    State.PaperFolder = folder;
    State.PaperIndex = 0;
    SelectNextPaper(page_, true);
    EXPECT_EQ(State.PreviewPaper, State.DefaultPaper) << folder;
    EXPECT_EQ(State.PaperIndex, 0) << folder;
  }
  // The folder deleted after it was chosen.
  State.PaperFolder = folder_;
  ASSERT_EQ(unlink((folder_ + "/A.bmp").c_str()), 0);
  ASSERT_EQ(rmdir(folder_.c_str()), 0);
  SelectNextPaper(page_, false);
  EXPECT_EQ(State.PreviewPaper, State.DefaultPaper);
  EXPECT_EQ(page_.PreviewLabel, "No Preview");
}

TEST_F(SelectionTest, AFolderThatCannotBeReadChangesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Make("pic:A.bmp");
  ASSERT_EQ(chmod(folder_.c_str(), 0300), 0);
  std::vector<std::string> names;
  EXPECT_FALSE(ListPictures(folder_, names));
  State.PaperIndex = -1;
  SelectNextPaper(page_, false);
  EXPECT_EQ(State.PaperIndex, -1);
  chmod(folder_.c_str(), 0700);
}

// A selection places only the chosen name, without sorting the whole list: every position must
// still name the picture at that place of the sorted list.
TEST_F(SelectionTest, EachPositionNamesThePictureAtThatPlaceOfTheList) {
  std::vector<std::string> made = {"a.bmp", "A.bmp", "a.BMP", "\xff\xfe.bmp", "\xc3\xa9t\xc3\xa9.jpg",
                                   "a b.jpg", "a-b.jpg", "a.b.jpg", "_.bmp", "Zeta.JPG"};
  for (int i = 0; i < 150; ++i) {
    const char* forms[] = {"IMG_%04d.JPG", "img_%d.jpg", "Holiday %d.Bmp"};
    char name[32];
    std::snprintf(name, sizeof name, forms[i % 3], (i * 7919) % 1000);
    made.emplace_back(name);
  }
  for (const std::string& name : made) Make("bad:" + name);
  std::vector<std::string> listed;
  ASSERT_TRUE(ListPictures(folder_, listed));
  ASSERT_EQ(listed.size(), made.size());
  State.PaperIndex = -1;
  for (size_t i = 0; i < listed.size(); ++i) {
    std::string path;
    ASSERT_TRUE(ChooseNextPaper(false, path));
    EXPECT_EQ(State.PaperIndex, static_cast<int>(i));
    EXPECT_EQ(path, folder_ + "/" + listed[i]) << "position " << i;
  }
}

// Pictures added between two selections are found at the next one.
TEST_F(SelectionTest, TheFolderIsListedAfreshForEverySelection) {
  Make("pic:b.bmp");
  State.PaperIndex = -1;
  SelectNextPaper(page_, false);
  EXPECT_EQ(FileNamePart(State.PreviewPaper.Paper), "b.bmp");
  Make("pic:a.bmp");
  Make("pic:c.bmp");
  SelectNextPaper(page_, false);
  EXPECT_EQ(FileNamePart(State.PreviewPaper.Paper), "b.bmp") << "position 1 is now b.bmp";
  SelectNextPaper(page_, false);
  EXPECT_EQ(FileNamePart(State.PreviewPaper.Paper), "c.bmp");
}

}  // namespace
}  // namespace tavrel
