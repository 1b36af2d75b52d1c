// The picture list with "Include Subfolders" and "All Picture Types": the order of relative
// paths, a tree with a loop, links to folders listed elsewhere, a hidden folder and one that
// cannot be read, and each position of a selection naming the picture at that place.
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "folder/selection.h"
#include "tests/folder/select_next.h"

namespace tavrel {
namespace {

TEST(PicturePaths, FolderNameByFolderNameWithoutRegardToCase) {
  const std::vector<std::string> ordered = {"A/z.jpg", "a/y.jpg", "a.b/x.jpg", "a.bmp",
                                            "B/a/b.jpg", "b/B.jpg", "b.jpg", "b0.jpg", "c/d/e.jpg"};
  std::vector<std::string> names = ordered;
  std::reverse(names.begin(), names.end());
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return PicturePathLess(a, b); });
  EXPECT_EQ(names, ordered);
}

class PictureTreeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    top_ = pics_ + "/top";
    for (const char* file : {"A.bmp", "b.jpg", "c.png", ".hidden.jpg", "a/y.jpg", "a/z.png",
                             "a.b/x.jpg", "a.b/notes.txt", ".hidden/h.jpg", "sub/s.jpg",
                             "sub/deep/d.JPG", "locked/l.jpg", "empty/inner/none.txt"}) {
      const std::string path = top_ + "/" + file;
      ASSERT_TRUE(MakeFolders(FolderPart(path)));
      ASSERT_TRUE(WriteFileAtomic(path, "x"));
    }
    // A loop back to the top, a second way to "a" (listed first as "a"), and a second way to
    // "sub/deep" that comes first in the list ("link-first" before "sub").
    ASSERT_EQ(symlink("../..", (top_ + "/sub/loop").c_str()), 0);
    ASSERT_EQ(symlink("../a", (top_ + "/sub/again").c_str()), 0);
    ASSERT_EQ(symlink("sub/deep", (top_ + "/link-first").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (top_ + "/dangling").c_str()), 0);
    ASSERT_EQ(chmod((top_ + "/locked").c_str(), 0), 0);
  }
  void TearDown() override { chmod((top_ + "/locked").c_str(), 0700); }

  // The list as an ordinary user gets it: as root every folder can be read, so there it is
  // listed by a child process that has become the user "nobody".
  std::vector<std::string> ListAsUser(PictureOptions options) {
    std::vector<std::string> names;
    if (geteuid() != 0) {
      EXPECT_TRUE(ListPictures(top_, names, options));
      return names;
    }
    // Only the test's own folders are opened to others, the locked one kept locked.
    for (std::string at = top_; at.size() >= services_->Root().size(); at = FolderPart(at))
      chmod(at.c_str(), 0755);
    nftw(top_.c_str(), [](const char* path, const struct stat* st, int type, FTW*) {
      if (type == FTW_D && (st->st_mode & 0700) == 0700) chmod(path, 0755);
      return 0;
    }, 16, FTW_PHYS);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return names;
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      if (access(top_.c_str(), R_OK | X_OK) != 0) _exit(5);  // a TMPDIR only root can enter
      std::vector<std::string> listed;
      if (!ListPictures(top_, listed, options)) _exit(3);
      std::string out;
      for (const std::string& name : listed) out += name + '\n';
      if (write(pipeFds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(4);
      _exit(0);
    }
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 5) {
      ADD_FAILURE() << "the test folder cannot be reached by nobody; set TMPDIR to /tmp";
      return names;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the listing as nobody failed";
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      names.push_back(out.substr(start, end - start));
    return names;
  }

  std::string top_;
};

TEST_F(PictureTreeTest, TheOptionsOffListTheFolderItselfAsBefore) {
  std::vector<std::string> names;
  ASSERT_TRUE(ListPictures(top_, names));
  EXPECT_EQ(names, (std::vector<std::string>{"A.bmp", "b.jpg"}));
}

// Hidden folders and files are left out, the locked folder is passed over, the loop and the
// second way to "a" add nothing, and "sub/deep" is listed once, as "link-first".
TEST_F(PictureTreeTest, SubfoldersListEachFolderOnceInTheOrderOfTheirPaths) {
  const std::vector<std::string> bmpAndJpg = {"a/y.jpg", "a.b/x.jpg", "A.bmp", "b.jpg",
                                              "link-first/d.JPG", "sub/s.jpg"};
  EXPECT_EQ(ListAsUser({false, true}), bmpAndJpg);
  EXPECT_EQ(ListAsUser({true, true}),
            (std::vector<std::string>{"a/y.jpg", "a/z.png", "a.b/x.jpg", "A.bmp", "b.jpg", "c.png",
                                      "link-first/d.JPG", "sub/s.jpg"}));
  if (geteuid() != 0) {
    // The locked folder, readable again, is listed in its place.
    ASSERT_EQ(chmod((top_ + "/locked").c_str(), 0700), 0);
    std::vector<std::string> names;
    ASSERT_TRUE(ListPictures(top_, names, {false, true}));
    EXPECT_EQ(names, (std::vector<std::string>{"a/y.jpg", "a.b/x.jpg", "A.bmp", "b.jpg",
                                               "link-first/d.JPG", "locked/l.jpg", "sub/s.jpg"}));
  }
}

// A selection sorts only along the path to its picture: every position still names the picture
// at that place of the whole list, the folder joined by one "/".
TEST_F(PictureTreeTest, EachPositionNamesThePictureAtThatPlaceOfTheList) {
  for (int i = 0; i < 60; ++i) {
    char path[64];
    std::snprintf(path, sizeof path, "%s/%c%d/%s%d.jpg", top_.c_str(), "xYz"[i % 3], i % 4,
                  i % 2 ? "IMG_" : "img_", (i * 37) % 100);
    ASSERT_TRUE(MakeFolders(FolderPart(path)));
    ASSERT_TRUE(WriteFileAtomic(path, "x"));
  }
  ASSERT_EQ(chmod((top_ + "/locked").c_str(), 0700), 0);
  std::vector<std::string> listed;
  ASSERT_TRUE(ListPictures(top_, listed, {true, true}));
  ASSERT_EQ(listed.size(), 69u);
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                             [](const std::string& a, const std::string& b) { return PicturePathLess(a, b); }));
  State.PaperFolder = top_;
  State.PaperIndex = -1;
  for (size_t i = 0; i < listed.size(); ++i) {
    std::string path;
    ASSERT_TRUE(ChooseNextPaper(false, path, {true, true}));
    EXPECT_EQ(State.PaperIndex, static_cast<int>(i));
    EXPECT_EQ(path, top_ + "/" + listed[i]) << "position " << i;
  }
  std::string path;
  ASSERT_TRUE(ChooseNextPaper(false, path, {true, true}));
  EXPECT_EQ(path, top_ + "/" + listed[0]) << "wraps";
}

// A selection with the options previews the pictures below the folder; the top folder that
// cannot be read changes nothing.
TEST_F(PictureTreeTest, SelectNextPaperWalksTheSubfolders) {
  const std::string root = pics_ + "/walk";
  for (const char* name : {"b/two.bmp", "a/one.png", "c.bmp"}) {
    const std::string path = root + "/" + name;
    ASSERT_TRUE(MakeFolders(FolderPart(path)));
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
  }
  State.PaperFolder = root;
  State.PaperIndex = -1;
  page_.AllTypes = true;
  for (const char* want : {"a/one.png", "b/two.bmp", "c.bmp", "a/one.png"}) {
    SelectNextPaper(page_, false, true);
    EXPECT_EQ(State.PreviewPaper.Paper, root + "/" + want);
  }
  page_.AllTypes = false;
  State.PaperIndex = -1;
  SelectNextPaper(page_, false, true);
  EXPECT_EQ(State.PreviewPaper.Paper, root + "/b/two.bmp") << "without All Picture Types";
  State.PaperFolder = root + "/missing";
  SelectNextPaper(page_, false, true);
  EXPECT_EQ(State.PaperIndex, 0);
}

}  // namespace
}  // namespace tavrel
