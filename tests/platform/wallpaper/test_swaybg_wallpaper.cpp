// The swaybg backend on a real headless sway with the real swaybg; grim takes the screenshots.
// sway will not run as root, so a test run by root runs sway as nobody (the swaybg processes
// that Tavrel starts then run as root and draw on nobody's display, which root may).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/files.h"
#include "platform/wallpaper/swaybg_wallpaper.h"
#include "tests/platform/wallpaper/desktop_session.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using session::WaitFor;

// Every channel of these four is 0 or 255, which keeps them well away from the grey of kBare, so a
// sample can be put down to a picture or to the bare compositor.
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kYellow = qRgb(255, 255, 0);
// sway's own background where nothing draws.
constexpr QRgb kBare = qRgb(63, 63, 63);

// Paints the top left quarter in `corner` and the other three in `rest`, which shows position,
// scale and orientation at once. At 64x48 the corner is x < 32 and y < 24, so a tiled picture has
// `corner` at (5, 5), `rest` at (40, 5) and `corner` again at (69, 53), which is (5, 5) of the
// next tile. Passing one colour twice gives a plain picture.
std::string Quarters(QRgb corner, QRgb rest, int width = 64, int height = 48) {
  return fixtures::Bmp24(width, height, [&](int x, int y) {
    return x < width / 2 && y < height / 2 ? corner : rest;
  });
}

using session::Expected;
using session::Grim;
using session::Near;
::testing::AssertionResult OutputsShow(const std::vector<Expected>& pixels) {
  return session::ScreenShows(pixels, Grim);
}

std::optional<std::string> Option(const SwaybgWallpaper::Instance& instance, const std::string& name) {
  // Stops one short of the end, so an option that comes last without a value yields nullopt and an
  // empty list is never read. The name is compared exactly: "-i" does not find "--image".
  for (size_t i = 0; i + 1 < instance.Arguments.size(); ++i)
    if (instance.Arguments[i] == name) return instance.Arguments[i + 1];
  return std::nullopt;
}

// One sway serves the whole suite, so the swaybg processes and the colour a test leaves behind are
// what the next one starts from. The first test relies on sway's own swaybg still being the only
// one; tests that need an empty start end all of them and wait until none is left. Only the data
// and picture folders are new for each test.
class SwaybgWallpaperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv, so all three are static and outlive this
    // function.
    static int argc = 1;
    static char name[] = "test_swaybg_wallpaper";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    // An array and not a pointer to a literal, as mkdtemp writes the final name over the X's.
    char pattern[] = "/tmp/tavrel-sway.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    const std::string runtime = root_ + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    // sway's own wallpaper, a plain red, which Tavrel's must replace.
    ASSERT_TRUE(WriteFileAtomic(root_ + "/config", "output * bg #ff0000 solid_color\n"));
    // mkdtemp makes the folder for its owner only. When sway runs as nobody it could not reach its
    // configuration there, so folder and file are opened for reading.
    chmod(root_.c_str(), 0755);
    chmod((root_ + "/config").c_str(), 0644);

    QStringList command;
    // 65534 is nobody. The runtime folder has mode 0700, so it must belong to the user sway runs
    // as before sway starts. For any other user the command prefix stays empty and sway runs as
    // that user.
    if (getuid() == 0) {
      ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
      command << "setpriv" << "--reuid=65534" << "--regid=65534" << "--clear-groups";
    }
    ASSERT_NO_FATAL_FAILURE(session::StartHeadlessSway(sway_, root_, runtime, 1, command));
    // sway's swaybg is up once red fills the screen.
    ASSERT_TRUE(OutputsShow({{5, 5, kRed}, {600, 400, kRed}}));
  }
  static void TearDownTestSuite() {
    // The swaybg processes the backend starts are not children of this test, so no QProcess would
    // end them.
    for (const auto& instance : SwaybgWallpaper::Running()) kill(instance.Pid, SIGTERM);
    // Null if the set-up failed before sway was started. The wait lets sway finish before its
    // folder is removed below.
    if (sway_) {
      sway_->terminate();
      sway_->waitForFinished();
      delete sway_;
    }
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  void SetUp() override {
    static int n = 0;
    // The counter rises here and is reused on the next line, so the order matters: the first test
    // gets data1/tavrel and pics1.
    data_ = root_ + "/data" + std::to_string(++n) + "/tavrel";
    pics_ = root_ + "/pics" + std::to_string(n);
    ASSERT_TRUE(MakeFolders(data_) && MakeFolders(pics_));
  }

  static inline QProcess* sway_ = nullptr;
  static inline std::string root_;
  std::string data_, pics_;
};

TEST_F(SwaybgWallpaperTest, ShowsThePictureInEachModeWithOneSwaybgLeft) {
  SwaybgWallpaper backend(data_);
  const std::vector<SwaybgWallpaper::Instance> before = SwaybgWallpaper::Running();
  ASSERT_EQ(before.size(), 1u) << "sway's own swaybg";
  const std::optional<DesktopWallpaper> colourOnly = backend.Current();
  ASSERT_TRUE(colourOnly);
  EXPECT_EQ(colourOnly->File, "");

  const QImage screen = Grim();
  const int width = screen.width(), height = screen.height();
  // The top left pixel of a centred 64x48 picture: (608, 336) on a 1280x720 screen. Its corner
  // quarter ends 32 right of and 24 below that.
  const int left = (width - 64) / 2, top = (height - 48) / 2;
  const std::string picture = fixtures::WriteFixture(pics_ + "/quarters.bmp", Quarters(kYellow, kBlue));
  // The samples tell the modes apart. On 1280x720 the first two stretched ones, (620, 340) and
  // (660, 380), lie on either side of the middle, but a centred picture would show the same
  // colours there; the third, (1240, 40), is blue only if the picture reaches the edge, and red if
  // it is centred.
  const struct {
    WallpaperStyle Style;
    const char* Mode;
    std::vector<Expected> Pixels;
  } cases[] = {
      {WallpaperStyle::Tiled, "tile", {{5, 5, kYellow}, {40, 5, kBlue}, {64 + 5, 48 + 5, kYellow}}},
      // Around the centred picture: sway's own colour, carried over.
      {WallpaperStyle::Centred, "center", {{left + 5, top + 5, kYellow}, {left + 40, top + 30, kBlue}, {5, 5, kRed}}},
      {WallpaperStyle::Stretched, "stretch",
       {{width / 2 - 20, height / 2 - 20, kYellow}, {width / 2 + 20, height / 2 + 20, kBlue}, {width - 40, 40, kBlue}}},
  };
  // Starts with sway's own swaybg, so the first round also proves that one was replaced.
  pid_t previous = before.front().Pid;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    ASSERT_TRUE(backend.Apply(picture, c.Style));
    // Read without waiting: Apply may return only when the new swaybg runs and the old one is
    // gone.
    const std::vector<SwaybgWallpaper::Instance> running = SwaybgWallpaper::Running();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_NE(running.front().Pid, previous) << "a new swaybg for every change";
    previous = running.front().Pid;
    EXPECT_EQ(Option(running.front(), "-i"), picture);
    EXPECT_EQ(Option(running.front(), "-m"), c.Mode);
    // Checked in every round, since after the first one sway's own swaybg is gone and the colour
    // must pass from one Tavrel swaybg to the next.
    EXPECT_EQ(Option(running.front(), "-c"), "#ff0000");
    EXPECT_TRUE(OutputsShow(c.Pixels));
    const std::optional<DesktopWallpaper> current = backend.Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->File, picture);
    EXPECT_EQ(current->Style, c.Style);
    EXPECT_FALSE(current->Own);
  }

  // The same working file with a new picture shows the new picture, from a name that stays.
  const std::string working = data_ + "/$Install.bmp";
  std::string shown[2];
  for (int i = 0; i < 2; ++i) {
    fixtures::WriteFixture(working, i == 0 ? Quarters(kGreen, kBlue) : Quarters(kBlue, kGreen));
    ASSERT_TRUE(backend.Apply(working, WallpaperStyle::Tiled));
    // With the working file gone, the file that "-i" names below can only be a copy in the data
    // folder. The copy needs a new name for each picture, and the previous copy is removed once it
    // is no longer shown.
    DeleteFileQuiet(working);
    EXPECT_TRUE(OutputsShow({{5, 5, i == 0 ? kGreen : kBlue}, {40, 5, i == 0 ? kBlue : kGreen}}));
    const std::vector<SwaybgWallpaper::Instance> running = SwaybgWallpaper::Running();
    ASSERT_EQ(running.size(), 1u);
    shown[i] = Option(running.front(), "-i").value_or("");
    EXPECT_EQ(FolderPart(shown[i]), data_);
    EXPECT_TRUE(FileExists(shown[i]));
    const std::optional<DesktopWallpaper> current = backend.Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->File, shown[i]);
    EXPECT_TRUE(current->Own);
  }
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_FALSE(FileExists(shown[0]));

  // A name that is not UTF-8 cannot pass through an argument list of text; a copy's can.
  const std::string latin1 = fixtures::WriteFixture(pics_ + "/caf\xe9.bmp", Quarters(kRed, kGreen));
  ASSERT_TRUE(backend.Apply(latin1, WallpaperStyle::Tiled));
  EXPECT_TRUE(OutputsShow({{5, 5, kRed}, {40, 5, kGreen}}));
  EXPECT_EQ(FolderPart(Option(SwaybgWallpaper::Running().front(), "-i").value_or("")), data_);

  // The swaybg lives on its own, not as a child of Tavrel's nor in its session, so it stays when
  // Tavrel ends.
  const SwaybgWallpaper::Instance last = SwaybgWallpaper::Running().front();
  EXPECT_NE(getsid(last.Pid), getsid(0));
  std::string stat;
  ASSERT_TRUE(ReadWholeFile("/proc/" + std::to_string(last.Pid) + "/stat", stat));
  // The line reads "pid (name) state parent ...". The name may itself hold spaces or brackets, so
  // the search is for the last ')'; four characters on, past ") S ", the parent's number begins.
  // From "812 (swaybg) S 1 812" this reads 1.
  EXPECT_NE(std::stoi(stat.substr(stat.rfind(')') + 4)), getpid()) << "its parent";
}

TEST_F(SwaybgWallpaperTest, TheScreenNeverShowsTheBareCompositorWhileTheSwaybgChanges) {
  SwaybgWallpaper backend(data_);
  const QImage screen = Grim();
  // A large picture takes swaybg a while to read and scale; while it does, the one before must
  // stay on the screen.
  const std::string small = fixtures::WriteFixture(pics_ + "/small.bmp", Quarters(kGreen, kGreen));
  // Three times the screen each way: 3840x2160 for a 1280x720 output, about 25 MB of pixels to
  // read and scale down.
  const std::string large = fixtures::WriteFixture(
      pics_ + "/large.bmp", Quarters(kBlue, kBlue, 3 * screen.width(), 3 * screen.height()));
  ASSERT_TRUE(backend.Apply(small, WallpaperStyle::Tiled));
  // Green must be on the screen before the watcher starts, or its first samples could hold the
  // colour an earlier test left.
  ASSERT_TRUE(OutputsShow({{5, 5, kGreen}}));

  std::atomic<bool> done = false;
  std::vector<QRgb> seen;
  // Only the watcher touches `seen` until it is joined, so the vector needs no lock; `done` is
  // shared while both threads run and is therefore atomic. Screenshots that failed come back null
  // and are skipped.
  std::thread watcher([&] {
    while (!done) {
      const QImage shot = Grim();
      if (!shot.isNull()) seen.push_back(shot.pixel(shot.width() / 2, shot.height() / 2));
    }
  });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(backend.Apply(large, WallpaperStyle::Stretched));
    ASSERT_TRUE(backend.Apply(small, WallpaperStyle::Tiled));
  }
  done = true;
  watcher.join();
  // Too few samples would let the checks below pass without having watched the changes.
  ASSERT_GT(seen.size(), 10u);
  for (const QRgb colour : seen) {
    EXPECT_FALSE(Near(colour, kBare)) << "the bare compositor showed between two swaybg";
    EXPECT_TRUE(Near(colour, kGreen) || Near(colour, kBlue)) << std::hex << colour;
  }
  EXPECT_EQ(SwaybgWallpaper::Running().size(), 1u);
}

TEST_F(SwaybgWallpaperTest, AFailedChangeKeepsTheWallpaperShownBefore) {
  SwaybgWallpaper backend(data_);
  const std::string good = fixtures::WriteFixture(pics_ + "/good.bmp", Quarters(kGreen, kBlue));
  ASSERT_TRUE(backend.Apply(good, WallpaperStyle::Tiled));
  // The same process must still run at the end: a swaybg restarted with the same picture would not
  // count as kept.
  const pid_t shown = SwaybgWallpaper::Running().front().Pid;

  // swaybg cannot read this picture and ends at once.
  const std::string broken = fixtures::WriteFixture(pics_ + "/broken.png", "not a picture");
  EXPECT_FALSE(backend.Apply(broken, WallpaperStyle::Tiled));
  EXPECT_FALSE(backend.Apply(pics_ + "/missing.bmp", WallpaperStyle::Tiled));
  {
    const char* path = std::getenv("PATH");
    // Copied, because setenv may invalidate the pointer getenv returned.
    const std::string saved = path ? path : "";
    setenv("PATH", (root_ + "/nowhere").c_str(), 1);
    // An EXPECT and not an ASSERT, so that a failure still reaches the line that restores PATH.
    EXPECT_FALSE(backend.Apply(good, WallpaperStyle::Centred)) << "no swaybg to start";
    setenv("PATH", saved.c_str(), 1);
  }
  const std::vector<SwaybgWallpaper::Instance> running = SwaybgWallpaper::Running();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running.front().Pid, shown);
  EXPECT_TRUE(OutputsShow({{5, 5, kGreen}, {40, 5, kBlue}}));
}

TEST_F(SwaybgWallpaperTest, ReadsWhatTheOldestSwaybgDraws) {
  for (const auto& instance : SwaybgWallpaper::Running()) kill(instance.Pid, SIGTERM);
  ASSERT_TRUE(WaitFor([] { return SwaybgWallpaper::Running().empty(); }, 5s));
  SwaybgWallpaper backend(data_);
  const std::optional<DesktopWallpaper> nothing = backend.Current();
  // No swaybg at all is a valid answer with an empty file name, not a failed reading.
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->File, "");

  // The user's own swaybg, started in the pictures' folder with a relative name, as a sway
  // configuration may have it; a newer one lies below it.
  const std::string mine = fixtures::WriteFixture(pics_ + "/mine.bmp", Quarters(kGreen, kGreen));
  const std::string other = fixtures::WriteFixture(pics_ + "/other.bmp", Quarters(kBlue, kBlue));
  // "fill" and "fit" have no style of their own here and are read as Centred.
  const struct {
    const char* Mode;
    WallpaperStyle Style;
  } modes[] = {{"tile", WallpaperStyle::Tiled}, {"center", WallpaperStyle::Centred},
               {"stretch", WallpaperStyle::Stretched}, {"fill", WallpaperStyle::Centred},
               {"fit", WallpaperStyle::Centred}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.Mode);
    // Lives for one round only: the next round waits for exactly one swaybg, which needs both of
    // this round's to have ended.
    session::Programs programs;
    programs.Start("swaybg", {"-i", "mine.bmp", "-m", m.Mode},
                   QProcessEnvironment::systemEnvironment(), QString::fromStdString(pics_));
    // The first must be up before the second starts, which settles which of them is the oldest.
    ASSERT_TRUE(WaitFor([] { return SwaybgWallpaper::Running().size() == 1; }, 5s));
    programs.Start("swaybg", {"-i", QString::fromStdString(other), "-m", "tile"});
    ASSERT_TRUE(WaitFor([] { return SwaybgWallpaper::Running().size() == 2; }, 5s));
    const std::optional<DesktopWallpaper> current = backend.Current();
    ASSERT_TRUE(current);
    // The command line says only "mine.bmp"; the full path comes from joining it to the folder
    // that swaybg runs in.
    EXPECT_EQ(current->File, mine);
    EXPECT_EQ(current->Style, m.Style);
    EXPECT_FALSE(current->Own);
  }
}

TEST_F(SwaybgWallpaperTest, NoPictureLeavesTheDesktopsColour) {
  for (const auto& instance : SwaybgWallpaper::Running()) kill(instance.Pid, SIGTERM);
  ASSERT_TRUE(WaitFor([] { return SwaybgWallpaper::Running().empty(); }, 5s));
  SwaybgWallpaper backend(data_);
  // Without a swaybg there is no colour but the compositor's own.
  ASSERT_TRUE(backend.Apply("", WallpaperStyle::Centred));
  // With no picture and no colour to carry on there is nothing to draw, so Apply succeeds without
  // starting a swaybg.
  EXPECT_TRUE(SwaybgWallpaper::Running().empty());
  EXPECT_TRUE(OutputsShow({{5, 5, kBare}}));

  // The colour of the swaybg shown (as sway's configuration gives it) is carried on.
  session::Programs programs;
  programs.Start("swaybg", {"-c", "#ff0000", "-m", "solid_color"});
  ASSERT_TRUE(OutputsShow({{5, 5, kRed}}));
  ASSERT_TRUE(backend.Apply("", WallpaperStyle::Centred));
  const std::vector<SwaybgWallpaper::Instance> running = SwaybgWallpaper::Running();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(Option(running.front(), "-c"), "#ff0000");
  EXPECT_EQ(Option(running.front(), "-m"), "solid_color");
  EXPECT_TRUE(OutputsShow({{5, 5, kRed}, {300, 300, kRed}}));
  const std::optional<DesktopWallpaper> current = backend.Current();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->File, "");
}

// On a compositor that leaves swaybg to the user, the snapshot is the user's swaybg command
// lines; written back, exactly those run again, in their folders, up before Tavrel's swaybg ends.
TEST_F(SwaybgWallpaperTest, TheUsersSwaybgCommandLinesComeBackWhole) {
  for (const auto& instance : SwaybgWallpaper::Running()) kill(instance.Pid, SIGTERM);
  ASSERT_TRUE(WaitFor([] { return SwaybgWallpaper::Running().empty(); }, 5s));
  fixtures::WriteFixture(pics_ + "/mine one.bmp", Quarters(kGreen, kYellow));
  session::Programs programs;
  // As a compositor's configuration starts it: by its name on $PATH.
  programs.Start("sh", {"-c", "exec swaybg -i 'mine one.bmp' -m fill -c '#0000ff'"},
                 QProcessEnvironment::systemEnvironment(), QString::fromStdString(pics_));
  ASSERT_TRUE(WaitFor([] { return SwaybgWallpaper::Running().size() == 1; }, 5s));
  // The second is for an output that is not connected: two on one output would race for the top.
  programs.Start("swaybg", {"--output", "HEADLESS-9", "--color", "#ff0000", "--mode", "solid_color"});
  ASSERT_TRUE(WaitFor([] { return SwaybgWallpaper::Running().size() == 2; }, 5s));
  // "fill" scales 64x48 by 20 to 1280x960 and cuts 120 rows off the top and bottom, so the green
  // quarter ends at (640, 360): (100, 100) is green and (1000, 700) yellow.
  ASSERT_TRUE(OutputsShow({{100, 100, kGreen}, {1000, 700, kYellow}}));
  const QImage users = Grim();

  SwaybgWallpaper backend(data_);
  const std::optional<DesktopSnapshot> snapshot = backend.ReadSnapshot();
  ASSERT_TRUE(snapshot);
  // The second swaybg was started without a folder and so inherits the test's own.
  std::string here;
  {
    char folder[4096];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    here = folder;
  }
  // An ordered list with repeated keys, one "argument" entry per word of the command line. The
  // name with a space stays one entry and stays relative, which is why the folder is recorded too.
  const DesktopSnapshot expected{"swaybg",
                                 {{"swaybg 0 folder", pics_},
                                  {"swaybg 0 program", "swaybg"},
                                  {"swaybg 0 argument", "-i"},
                                  {"swaybg 0 argument", "mine one.bmp"},
                                  {"swaybg 0 argument", "-m"},
                                  {"swaybg 0 argument", "fill"},
                                  {"swaybg 0 argument", "-c"},
                                  {"swaybg 0 argument", "#0000ff"},
                                  {"swaybg 1 folder", here},
                                  {"swaybg 1 program", SwaybgWallpaper::Running()[1].Program},
                                  {"swaybg 1 argument", "--output"},
                                  {"swaybg 1 argument", "HEADLESS-9"},
                                  {"swaybg 1 argument", "--color"},
                                  {"swaybg 1 argument", "#ff0000"},
                                  {"swaybg 1 argument", "--mode"},
                                  {"swaybg 1 argument", "solid_color"}}};
  EXPECT_EQ(*snapshot, expected);

  const std::string working = data_ + "/$Install.bmp";
  fixtures::WriteFixture(working, Quarters(kBlue, kBlue));
  ASSERT_TRUE(backend.Apply(working, WallpaperStyle::Tiled));
  ASSERT_TRUE(OutputsShow({{5, 5, kBlue}}));
  ASSERT_EQ(SwaybgWallpaper::Running().size(), 1u) << "Tavrel's swaybg replaced the user's";
  const SwaybgWallpaper::Instance tavrels = SwaybgWallpaper::Running().front();

  std::atomic<bool> done = false;
  std::vector<QRgb> seen;
  std::thread watcher([&] {
    while (!done) {
      const QImage shot = Grim();
      if (!shot.isNull()) seen.push_back(shot.pixel(100, 100));
    }
  });
  // Kept in a variable and asserted only after the join, since a failed ASSERT would leave the
  // function with the watcher still running.
  const bool written = backend.WriteSnapshot(*snapshot);
  done = true;
  watcher.join();
  ASSERT_TRUE(written);
  for (const QRgb colour : seen)
    EXPECT_TRUE(Near(colour, kBlue) || Near(colour, kGreen)) << "#" << std::hex << (colour & 0xffffff);
  EXPECT_EQ(backend.ReadSnapshot(), snapshot);
  const std::vector<SwaybgWallpaper::Instance> back = SwaybgWallpaper::Running();
  EXPECT_TRUE(std::none_of(back.begin(), back.end(), [&](const auto& i) { return i.Pid == tavrels.Pid; }));
  // Compares the whole screen, not single pixels, so that scaling and position must match as well.
  EXPECT_TRUE(WaitFor([&] { return Grim() == users; }, 5s)) << "the screen differs from the user's";
  EXPECT_FALSE(FileExists(Option(tavrels, "-i").value_or(""))) << "Tavrel's copy is left behind";

  // Written again, nothing is touched.
  ASSERT_TRUE(backend.WriteSnapshot(*snapshot));
  const std::vector<SwaybgWallpaper::Instance> again = SwaybgWallpaper::Running();
  ASSERT_EQ(again.size(), back.size());
  // Equal process numbers in the same order show that no swaybg was restarted.
  for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].Pid, back[i].Pid);

  // A snapshot without a swaybg ends them all; another backend's is refused.
  EXPECT_FALSE(backend.WriteSnapshot({"sway", {}}));
  ASSERT_TRUE(backend.WriteSnapshot({"swaybg", {}}));
  EXPECT_TRUE(SwaybgWallpaper::Running().empty());
}

}  // namespace
}  // namespace tavrel
