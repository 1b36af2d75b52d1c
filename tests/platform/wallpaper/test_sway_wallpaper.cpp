// The sway backend on a real headless sway with two outputs: sway's own swaybg draws the user's
// wallpaper of sway's configuration; Tavrel changes it through sway's IPC only, and gives it back
// whole. grim takes the screenshots. sway will not run as root, so a test run by root becomes
// nobody first: Tavrel and sway are one user, as in a session.
#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <cstdlib>

#include "platform/files.h"
#include "platform/wallpaper/swaybg_wallpaper.h"
#include "tests/platform/wallpaper/desktop_session.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using session::WaitFor;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kYellow = qRgb(255, 255, 0);
// Each headless output is 1280x720; grim puts them side by side.
constexpr int kWidth = 1280;

std::string Solid(QRgb colour, int width = 64, int height = 48) {
  return fixtures::Bmp24(width, height, [&](int, int) { return colour; });
}

using session::Expected;
using session::Grim;
using session::Near;
::testing::AssertionResult OutputsShow(const std::vector<Expected>& pixels) {
  return session::ScreenShows(pixels, Grim);
}

// The user's wallpaper: on the first output the "*" one filling it, on the second one of its
// own, centred on a colour of its own.
const std::vector<Expected> kUsers = {{kWidth / 2, 360, kRed}, {60, 60, kRed},
                                      {kWidth + 640, 360, kGreen}, {kWidth + 5, 5, kBlue}};

std::vector<SwaybgWallpaper::Instance> Swaybgs() { return SwaybgWallpaper::Running(); }

class SwayWallpaperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_sway_wallpaper";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (getuid() == 0) {
      ASSERT_EQ(setgroups(0, nullptr), 0);
      ASSERT_EQ(setresgid(65534, 65534, 65534), 0);
      ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
      // The sanitizers read this process's /proc files, which a change of user keeps from it.
      prctl(PR_SET_DUMPABLE, 1);
    }

    char pattern[] = "/tmp/tavrel-sway.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    const std::string runtime = root_ + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    // The user's pictures, in a folder whose name sway's configuration quotes.
    const std::string pictures = root_ + "/my pictures";
    ASSERT_TRUE(MakeFolders(pictures));
    mine_ = fixtures::WriteFixture(pictures + "/mine.bmp", Solid(kRed));
    second_ = fixtures::WriteFixture(pictures + "/second one.bmp", Solid(kGreen));
    ASSERT_TRUE(WriteFileAtomic(root_ + "/config",
                                "output * bg \"" + mine_ + "\" fill\n"
                                "output HEADLESS-2 bg \"" + second_ + "\" center #0000ff\n"));

    ASSERT_NO_FATAL_FAILURE(session::StartHeadlessSway(sway_, root_, runtime, 2));
    ASSERT_TRUE(WaitFor([&] { return !IpcSocket().empty(); }, 10s));
    ASSERT_TRUE(OutputsShow(kUsers)) << Log();
  }
  static void TearDownTestSuite() {
    if (sway_) {
      sway_->terminate();
      sway_->waitForFinished();
      delete sway_;
    }
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  static std::string Log() { return session::Read(root_ + "/sway.log"); }
  // sway's IPC socket, in its runtime folder.
  static std::string IpcSocket() {
    const QStringList found = QDir(QString::fromStdString(root_ + "/runtime"))
                                  .entryList({"sway-ipc.*.sock"}, QDir::System);
    return found.isEmpty() ? std::string() : root_ + "/runtime/" + found.front().toStdString();
  }
  void SetUp() override {
    static int n = 0;
    data_ = root_ + "/data" + std::to_string(++n);
    pics_ = root_ + "/pics" + std::to_string(n);
    ASSERT_TRUE(MakeFolders(data_) && MakeFolders(pics_));
  }
  std::string Picture(const std::string& name, QRgb colour) {
    const std::string file = fixtures::WriteFixture(pics_ + "/" + name, Solid(colour));
    return file;
  }

  static inline QProcess* sway_ = nullptr;
  static inline std::string root_, mine_, second_;
  std::string data_, pics_;
};

std::optional<std::string> Value(const DesktopSnapshot& snapshot, const std::string& key) {
  for (const auto& [k, v] : snapshot.Values)
    if (k == key) return v.value_or("<absent>");
  return std::nullopt;
}

TEST_F(SwayWallpaperTest, ShowsTavrelsPicturesOnEveryOutputAndGivesTheUsersBackWhole) {
  SwayWallpaper backend(data_, IpcSocket());
  const std::optional<DesktopSnapshot> users = backend.ReadSnapshot();
  ASSERT_TRUE(users);
  EXPECT_EQ(users->Backend, "sway");
  EXPECT_EQ(Value(*users, "output * image"), mine_);
  EXPECT_EQ(Value(*users, "output * mode"), "fill");
  EXPECT_EQ(Value(*users, "output * colour"), "<absent>");
  EXPECT_EQ(Value(*users, "output HEADLESS-2 image"), second_);
  EXPECT_EQ(Value(*users, "output HEADLESS-2 mode"), "center");
  EXPECT_EQ(Value(*users, "output HEADLESS-2 colour"), "#0000ff");
  const std::optional<DesktopWallpaper> current = backend.Current();
  ASSERT_TRUE(current);
  EXPECT_EQ(*current, (DesktopWallpaper{mine_, WallpaperStyle::Centred, false}));

  // Tavrel's working bitmap, tiled on both outputs; sway's own swaybg draws it.
  const std::string working = data_ + "/$Install.bmp";
  fixtures::WriteFixture(working, fixtures::Bmp24(64, 48, [](int x, int y) {
                           return x < 32 && y < 24 ? kYellow : kBlue;
                         }));
  ASSERT_TRUE(backend.Apply(working, WallpaperStyle::Tiled));
  EXPECT_TRUE(OutputsShow({{5, 5, kYellow}, {40, 5, kBlue}, {kWidth + 5, 5, kYellow}, {kWidth + 40, 5, kBlue}}));
  std::vector<SwaybgWallpaper::Instance> running = Swaybgs();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_TRUE(running.front().Compositor) << "sway's own swaybg draws Tavrel's picture";
  const std::optional<DesktopWallpaper> tavrels = backend.Current();
  ASSERT_TRUE(tavrels);
  EXPECT_TRUE(tavrels->Own);
  EXPECT_EQ(FolderPart(tavrels->File), data_);
  EXPECT_EQ(tavrels->Style, WallpaperStyle::Tiled);

  // A picture of the user's with a name sway's parser would split or expand.
  const std::string odd = Picture("a 'b' $HOME ~ (c).bmp", kGreen);
  ASSERT_TRUE(backend.Apply(odd, WallpaperStyle::Stretched));
  EXPECT_TRUE(OutputsShow({{60, 60, kGreen}, {kWidth + 60, 60, kGreen}}));
  EXPECT_EQ(backend.Current(), (DesktopWallpaper{odd, WallpaperStyle::Stretched, false}));
  EXPECT_FALSE(FileExists(tavrels->File)) << "the copy sway no longer names is gone";

  // One that no quoting carries whole goes as a copy.
  const std::string unquotable = Picture("semi;colon, \"quoted\".bmp", kYellow);
  ASSERT_TRUE(backend.Apply(unquotable, WallpaperStyle::Tiled));
  EXPECT_TRUE(OutputsShow({{5, 5, kYellow}, {kWidth + 5, 5, kYellow}}));
  const std::optional<DesktopWallpaper> copied = backend.Current();
  ASSERT_TRUE(copied);
  EXPECT_EQ(FolderPart(copied->File), data_);

  ASSERT_TRUE(backend.WriteSnapshot(*users));
  EXPECT_EQ(backend.ReadSnapshot(), users);
  EXPECT_TRUE(OutputsShow(kUsers));
  running = Swaybgs();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_TRUE(running.front().Compositor);
  EXPECT_FALSE(FileExists(copied->File)) << "no copy of Tavrel's is left behind";
}

TEST_F(SwayWallpaperTest, GivingBackAStateSwayHasTouchesNothing) {
  SwayWallpaper backend(data_, IpcSocket());
  const std::optional<DesktopSnapshot> users = backend.ReadSnapshot();
  ASSERT_TRUE(users);
  ASSERT_EQ(Swaybgs().size(), 1u);
  const pid_t swaybg = Swaybgs().front().Pid;
  ASSERT_TRUE(backend.WriteSnapshot(*users));
  ASSERT_EQ(Swaybgs().size(), 1u);
  EXPECT_EQ(Swaybgs().front().Pid, swaybg) << "sway was asked to restart its swaybg";

  // Another backend's snapshot is refused, and so is one no sway command can carry.
  DesktopSnapshot other = *users;
  other.Backend = "swaybg";
  EXPECT_FALSE(backend.WriteSnapshot(other));
  DesktopSnapshot injected{"sway", {{"output * image", "/tmp/x\"; exec touch " + root_ + "/owned"},
                                    {"output * mode", "fill"},
                                    {"output * colour", std::nullopt}}};
  EXPECT_FALSE(backend.WriteSnapshot(injected));
  DesktopSnapshot badMode{"sway", {{"output * image", mine_}, {"output * mode", "fill; exec true"},
                                   {"output * colour", std::nullopt}}};
  EXPECT_FALSE(backend.WriteSnapshot(badMode));
  // A sway that had no background cannot get that back: its IPC cannot remove one.
  EXPECT_FALSE(backend.WriteSnapshot({"sway", {}}));
  EXPECT_EQ(Swaybgs().front().Pid, swaybg);
  EXPECT_FALSE(FileExists(root_ + "/owned"));
  EXPECT_EQ(backend.ReadSnapshot(), users);
}

TEST_F(SwayWallpaperTest, NoPictureShowsTheFirstOutputsColourAndTheUsersComesBack) {
  SwayWallpaper backend(data_, IpcSocket());
  const std::optional<DesktopSnapshot> users = backend.ReadSnapshot();
  ASSERT_TRUE(users);
  ASSERT_TRUE(backend.Apply("", WallpaperStyle::Centred));
  EXPECT_TRUE(OutputsShow({{5, 5, kBlue}, {kWidth / 2, 360, kBlue}, {kWidth + 640, 360, kBlue}}));
  const std::optional<DesktopWallpaper> current = backend.Current();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->File, "");
  ASSERT_TRUE(backend.WriteSnapshot(*users));
  EXPECT_EQ(backend.ReadSnapshot(), users);
  EXPECT_TRUE(OutputsShow(kUsers));
}

TEST(SwayCommandQuoting, NamesThatNoQuotingCarriesAreRefused) {
  EXPECT_EQ(SwayWallpaper::QuotedFile("/a b/c.bmp"), "\"'/a b/c.bmp'\"");
  EXPECT_EQ(SwayWallpaper::QuotedFile("/it's.bmp"), "\"'/it'\\''s.bmp'\"");
  for (const char* name : {"", "/a\"b", "/a\\b", "/a,b", "/a;b", "/a  b", "/a\nb", "/caf\xe9"})
    EXPECT_EQ(SwayWallpaper::QuotedFile(name), std::nullopt) << name;
}

TEST(SwayBackgrounds, ReadsTheGroupsOfSwaysSwaybgCommandLine) {
  using B = SwayWallpaper::Background;
  EXPECT_EQ(SwayWallpaper::BackgroundsOf({"-o", "*", "-i", "/a.jpg", "-m", "fill", "-o", "HDMI-A-1",
                                          "-i", "/b c.png", "-m", "center", "-c", "#0000ff", "-o",
                                          "DP-2", "-c", "#00ff00"}),
            (std::vector<B>{{"*", "/a.jpg", "fill", std::nullopt},
                            {"HDMI-A-1", "/b c.png", "center", "#0000ff"},
                            {"DP-2", std::nullopt, std::nullopt, "#00ff00"}}));
}

}  // namespace
}  // namespace tavrel
