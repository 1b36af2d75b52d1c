// The Plasma backend against a stand-in plasmashell on a private session bus (dbus-run-session):
// it runs each script with node against desktops held in a state file, so what the scripts do to
// the desktops is what is checked, for file names of every kind.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdlib>
#include <set>

#include "platform/files.h"
#include "platform/wallpaper/plasma_wallpaper.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"

namespace tavrel {
namespace {

// One key of a desktop's "config" object, slashes included, not a path through nested objects.
const QString kImageGroup = QStringLiteral("Wallpaper/org.kde.image/General");

std::string Bitmap(QRgb colour) {
  return fixtures::Bmp24(3, 2, [&](int, int) { return colour; });
}

// The marker keeps an unreadable file distinct from an empty one. It is not valid JSON either, so
// Desktops() turns it into an empty list.
std::string Read(const std::string& path) {
  std::string bytes;
  return ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

// The byte path a file:// URL names, decoded by GLib rather than by the code under test.
std::string FileOfUrl(const QString& url) {
  gchar* file = g_filename_from_uri(url.toUtf8().constData(), nullptr, nullptr);
  std::string result = file ? file : "<not a file URL: " + url.toStdString() + ">";
  g_free(file);
  return result;
}

// Without imageConfig the image group is left out altogether, which lets a test tell an absent
// setting from an empty one.
QJsonObject Desktop(int screen, const QString& plugin, const QJsonObject& imageConfig = {}) {
  QJsonObject config;
  if (!imageConfig.isEmpty()) config[kImageGroup] = imageConfig;
  return QJsonObject{{"screen", screen}, {"wallpaperPlugin", plugin}, {"config", config}};
}

// Each test has its own temporary folder with a state file, a record of the scripts run, the
// backend's data folder and a folder of the user's pictures. SetState decides which desktops the
// shell has, the backend acts on them over the bus, and Desktops() reads what became of them. The
// shell is started by the test itself, so that a test can also run without one.
class PlasmaWallpaperTest : public ::testing::Test {
 protected:
  // Qt's D-Bus and process classes need an application object. It keeps references to argc and
  // argv, so these are static too and live as long as it does.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_plasma_wallpaper";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }

  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a string
    // literal.
    char pattern[] = "/tmp/tavrel-plasma.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    data_ = root_ + "/data/tavrel";
    pics_ = root_ + "/pics";
    ASSERT_TRUE(MakeFolders(data_) && MakeFolders(pics_) && MakeFolders(root_ + "/record"));
    // Screen 1 is listed before screen 0 and only it shows a picture, so list order and screen
    // number cannot be mistaken for one another.
    SetState(QJsonArray{Desktop(1, "org.kde.image"), Desktop(0, "org.kde.color")});
  }

  void TearDown() override {
    // The shell goes first, as it works on files in the folder removed next.
    StopShell();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // Replaces the whole state, so failDesktops lasts only until the next call that does not ask for
  // it. Tests also call this while the shell is running, and the next script then sees the new
  // desktops.
  void SetState(const QJsonArray& desktops, bool failDesktops = false) {
    QJsonObject state{{"desktops", desktops}};
    if (failDesktops) state["failDesktops"] = true;
    ASSERT_TRUE(WriteFileAtomic(root_ + "/state.json", QJsonDocument(state).toJson().toStdString()));
  }
  // Missing or unparsable state gives an empty array, so a loop over the result would pass without
  // checking anything unless the size is asserted too.
  QJsonArray Desktops() const {
    return QJsonDocument::fromJson(QByteArray::fromStdString(Read(root_ + "/state.json")))
        .object()
        .value("desktops")
        .toArray();
  }

  // Needs TAVREL_SOURCE_DIR and TAVREL_BUILD_DIR in the environment, since a std::string cannot be
  // made from a null pointer.
  void StartShell() {
    const std::string source = std::getenv("TAVREL_SOURCE_DIR");
    const std::string build = std::getenv("TAVREL_BUILD_DIR");
    shell_.start(QString::fromStdString(build + "/tests/fake_plasmashell"),
                 {QString::fromStdString(source + "/tests/platform/wallpaper/plasma/desktop_shell.js"),
                  QString::fromStdString(root_ + "/state.json"),
                  QString::fromStdString(root_ + "/record")});
    ASSERT_TRUE(shell_.waitForStarted());
    // A started process is not yet on the bus, and a call made too early would fail. The name is
    // polled every 20 ms, 200 times, which allows about 4 seconds.
    for (int i = 0; i < 200; ++i) {
      if (QDBusConnection::sessionBus().interface()->isServiceRegistered(
              QStringLiteral("org.kde.plasmashell")))
        return;
      QThread::msleep(20);
    }
    FAIL() << "the stand-in plasmashell did not take its name";
  }
  // Does nothing when no shell is running, so TearDown can call it after a test already has.
  // Waiting for the name to go matters to a test that starts the shell again: StartShell would
  // otherwise find the old name and return before the new shell is ready.
  void StopShell() {
    if (shell_.state() == QProcess::NotRunning) return;
    shell_.terminate();
    shell_.waitForFinished();
    // The bus drops the name once it notices the connection has gone.
    for (int i = 0; i < 200 && QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                   QStringLiteral("org.kde.plasmashell"));
         ++i)
      QThread::msleep(20);
  }

  // data_ is the folder handed to the backend, where working bitmaps and copies lie; a file in
  // pics_ counts as the user's own.
  std::string root_, data_, pics_;
  QProcess shell_;
};

TEST_F(PlasmaWallpaperTest, EveryDesktopShowsExactlyTheFileWhateverItsName) {
  StartShell();
  // Pasted unescaped into a script, the first name would break its string literal, and the second
  // would close it and run the rest as a statement. The last is not valid UTF-8, so it has to
  // survive as bytes in the URL.
  const std::string names[] = {
      "it's \"a\" \\ back\\slash\nand newline.bmp",
      "\");desktops()[0].wallpaperPlugin=\"x\";x=(\".bmp",
      "${x}`'%22 +.bmp",
      "caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x8c\x84.bmp",  // é, U+2028 (a JavaScript line end), emoji
      "not utf-8 \xff\xfe.bmp",
  };
  const struct {
    WallpaperStyle Style;
    int FillMode;
  } styles[] = {{WallpaperStyle::Tiled, 3}, {WallpaperStyle::Centred, 6}, {WallpaperStyle::Stretched, 0}};
  PlasmaWallpaper backend(data_);
  int n = 0;
  for (const std::string& name : names) {
    // Goes round the three styles: the five names get Tiled, Centred, Stretched, Tiled, Centred.
    const auto& style = styles[n++ % 3];
    const std::string file = fixtures::WriteFixture(pics_ + "/" + name, Bitmap(qRgb(10, 20, 30)));
    SCOPED_TRACE(name);
    ASSERT_TRUE(backend.Apply(file, style.Style));
    const QJsonArray desktops = Desktops();
    ASSERT_EQ(desktops.size(), 2);
    for (const QJsonValue& value : desktops) {
      const QJsonObject desktop = value.toObject();
      EXPECT_EQ(desktop["wallpaperPlugin"].toString(), "org.kde.image");
      const QJsonObject config = desktop["config"].toObject()[kImageGroup].toObject();
      EXPECT_EQ(FileOfUrl(config["Image"].toString()), file);
      // The default of -1 matters: a missing FillMode would otherwise read as 0, which is the
      // value for Stretched.
      EXPECT_EQ(config["FillMode"].toInt(-1), style.FillMode);
    }
    // Read back through the shell: the user's own file, in its mode.
    const std::optional<DesktopWallpaper> current = backend.Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->File, file);
    EXPECT_EQ(current->Style, style.Style);
    EXPECT_FALSE(current->Own);
  }
  // What the shell was given is the same fixed text for every name: only the picture's literal
  // and the fill mode number differ.
  const QRegularExpression values(QStringLiteral("^var image = \"[ -~]*\";\nvar fillMode = [0-9];\n"));
  // With the two value lines cut off, the scripts should all collapse into one entry. The size of
  // exactly 1 checked below also fails if no such script was recorded.
  std::set<std::string> scripts;
  // The records are numbered from 1 without gaps, so the first missing number ends the loop.
  for (int i = 1; FileExists(root_ + "/record/script-" + std::to_string(i) + ".js"); ++i) {
    QString script = QString::fromStdString(Read(root_ + "/record/script-" + std::to_string(i) + ".js"));
    // Only the scripts that set a picture open with this line; others in the record are passed
    // over.
    if (!script.startsWith(QStringLiteral("var image"))) continue;
    ASSERT_TRUE(values.match(script).hasMatch()) << script.toStdString();
    // replace() changes the script in place, leaving only the part after the two values.
    scripts.insert(script.replace(values, QString()).toStdString());
  }
  EXPECT_EQ(scripts.size(), 1u);
}

TEST_F(PlasmaWallpaperTest, TheSameWorkingFileShowsTheNewPictureUnderAnotherName) {
  StartShell();
  PlasmaWallpaper backend(data_);
  const std::string working = data_ + "/$Install.bmp";
  std::string urls[3];
  const QRgb colours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    // The same path gets a new colour each round, so the shell can only notice the change through
    // another name.
    fixtures::WriteFixture(working, Bitmap(colours[i]));
    ASSERT_TRUE(backend.Apply(working, WallpaperStyle::Stretched));
    const QJsonObject config =
        Desktops()[0].toObject()["config"].toObject()[kImageGroup].toObject();
    urls[i] = FileOfUrl(config["Image"].toString());
    // The copy lies in the backend's data folder, next to the working file.
    EXPECT_EQ(FolderPart(urls[i]), data_);
    // The name shown holds this picture and stays when the working file goes.
    DeleteFileQuiet(working);
    // Read after the working file is deleted, so the bytes can only come from the copy.
    EXPECT_EQ(Read(urls[i]), Bitmap(colours[i]));
    const std::optional<DesktopWallpaper> current = backend.Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->File, urls[i]);
    EXPECT_TRUE(current->Own);
  }
  EXPECT_NE(urls[0], urls[1]);
  EXPECT_NE(urls[1], urls[2]);
  // Two names take turns: round 0 uses one, round 1 the other, and round 2 returns to the first,
  // which by then is free again.
  EXPECT_EQ(urls[0], urls[2]);
  // The name shown before is gone.
  EXPECT_FALSE(FileExists(urls[1]));

  // A file elsewhere is shown where it lies; the copies are no longer needed.
  const std::string own = fixtures::WriteFixture(pics_ + "/own.bmp", Bitmap(qRgb(1, 2, 3)));
  ASSERT_TRUE(backend.Apply(own, WallpaperStyle::Tiled));
  EXPECT_FALSE(FileExists(urls[0]) || FileExists(urls[1]));
}

TEST_F(PlasmaWallpaperTest, AnEmptyNameLeavesTheDesktopsColour) {
  StartShell();
  PlasmaWallpaper backend(data_);
  // The default state has one desktop with the image plugin and one with a plain colour, so the
  // first of them must really change.
  ASSERT_TRUE(backend.Apply("", WallpaperStyle::Centred));
  for (const QJsonValue& desktop : Desktops())
    EXPECT_EQ(desktop.toObject()["wallpaperPlugin"].toString(), "org.kde.color");
  const std::optional<DesktopWallpaper> current = backend.Current();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->File, "");
  EXPECT_FALSE(current->Own);
}

TEST_F(PlasmaWallpaperTest, ReadsTheFirstScreensDesktop) {
  const std::string file = fixtures::WriteFixture(pics_ + "/mine.jpg", "not checked");
  const std::string package = pics_ + "/Next";
  ASSERT_TRUE(MakeFolders(package + "/contents/images"));
  // The size is in the name: 3840x2160 is the largest, and "screenshot.png" names no size and must
  // not be chosen. The content is a single "x", so the choice cannot rest on decoding the
  // pictures.
  for (const char* size : {"1280x800.png", "3840x2160.png", "1920x1080.jpg", "screenshot.png"})
    fixtures::WriteFixture(package + "/contents/images/" + size, "x");
  const QString url = QString::fromStdString(PlasmaWallpaper::FileUrl(file));
  const struct {
    const char* What;
    QJsonArray Desktops;
    // Three outcomes are kept apart: a path for a picture, an empty string for a plain colour, and
    // nullopt where the desktop shows something that cannot be named as a local file.
    std::optional<std::string> File;
    WallpaperStyle Style;
  } cases[] = {
      {"screen 0 counts, not the first in the list",
       {Desktop(1, "org.kde.image", {{"Image", "file:///elsewhere.png"}, {"FillMode", 3}}),
        Desktop(0, "org.kde.image", {{"Image", url}, {"FillMode", 6}})},
       file, WallpaperStyle::Centred},
      {"tiled", {Desktop(0, "org.kde.image", {{"Image", url}, {"FillMode", 3}})}, file,
       WallpaperStyle::Tiled},
      {"stretched", {Desktop(0, "org.kde.image", {{"Image", url}, {"FillMode", 0}})}, file,
       WallpaperStyle::Stretched},
      {"scaled and cropped: no mode of Tavrel's",
       {Desktop(0, "org.kde.image", {{"Image", url}, {"FillMode", 2}})}, file, WallpaperStyle::Centred},
      {"scaled", {Desktop(0, "org.kde.image", {{"Image", url}, {"FillMode", 1}})}, file,
       WallpaperStyle::Centred},
      {"Plasma's default fill mode (scaled and cropped)", {Desktop(0, "org.kde.image", {{"Image", url}})},
       file, WallpaperStyle::Centred},
      {"a plain path", {Desktop(0, "org.kde.image", {{"Image", QString::fromStdString(file)}, {"FillMode", 6}})},
       file, WallpaperStyle::Centred},
      {"a wallpaper package: its largest picture",
       {Desktop(0, "org.kde.image", {{"Image", QString::fromStdString(PlasmaWallpaper::FileUrl(package + "/"))}})},
       package + "/contents/images/3840x2160.png", WallpaperStyle::Centred},
      {"no desktop on screen 0: the first", {Desktop(2, "org.kde.image", {{"Image", url}, {"FillMode", 0}})},
       file, WallpaperStyle::Stretched},
      {"a plain colour", {Desktop(0, "org.kde.color")}, "", WallpaperStyle::Centred},
      {"a slideshow", {Desktop(0, "org.kde.slideshow")}, std::nullopt, WallpaperStyle::Centred},
      {"the default picture, not in the settings", {Desktop(0, "org.kde.image")}, std::nullopt,
       WallpaperStyle::Centred},
      {"a remote picture", {Desktop(0, "org.kde.image", {{"Image", "https://example.org/a.png"}})},
       std::nullopt, WallpaperStyle::Centred},
      {"no desktops", {}, std::nullopt, WallpaperStyle::Centred},
  };
  StartShell();
  PlasmaWallpaper backend(data_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // One shell and one backend serve all cases, so Current() has to ask the shell anew each time
    // and not repeat an earlier answer.
    SetState(c.Desktops);
    const std::optional<DesktopWallpaper> current = backend.Current();
    // Has to be an assertion that stops the test, because File is dereferenced below whenever
    // current has a value.
    ASSERT_EQ(current.has_value(), c.File.has_value());
    if (!current) continue;
    EXPECT_EQ(current->File, *c.File);
    // Without a picture the style says nothing, so it is compared only for a named file.
    if (!c.File->empty()) {
      EXPECT_EQ(current->Style, c.Style);
    }
    EXPECT_FALSE(current->Own);
  }
}

TEST_F(PlasmaWallpaperTest, FailuresAreReported) {
  const std::string file = fixtures::WriteFixture(pics_ + "/a.bmp", Bitmap(qRgb(1, 1, 1)));
  PlasmaWallpaper backend(data_);
  // No shell on the bus.
  EXPECT_FALSE(backend.Apply(file, WallpaperStyle::Tiled));
  // Even the empty name needs the shell, as the desktop's colour is set by a script too.
  EXPECT_FALSE(backend.Apply("", WallpaperStyle::Tiled));
  EXPECT_EQ(backend.Current(), std::nullopt);

  StartShell();
  // The script fails in the shell, or there is no desktop to show it on.
  SetState({Desktop(0, "org.kde.color")}, true);
  EXPECT_FALSE(backend.Apply(file, WallpaperStyle::Tiled));
  EXPECT_EQ(backend.Current(), std::nullopt);
  SetState({});
  // With an empty list there is no desktop to set, and that counts as a failure rather than as
  // success on none.
  EXPECT_FALSE(backend.Apply(file, WallpaperStyle::Tiled));
  // A file that cannot be read, or a working bitmap that is no bitmap, never reaches the shell.
  SetState({Desktop(0, "org.kde.color")});
  EXPECT_FALSE(backend.Apply(pics_ + "/missing.bmp", WallpaperStyle::Tiled));
  // The text starts with the two letters of a bitmap's signature, so the check has to look further
  // than those.
  EXPECT_FALSE(backend.Apply(fixtures::WriteFixture(data_ + "/$Install.bmp", "BM broken"),
                             WallpaperStyle::Tiled));
  // The desktop still has the plugin set just above, so neither refused file changed it.
  EXPECT_EQ(Desktops()[0].toObject()["wallpaperPlugin"].toString(), "org.kde.color");
  // A working bitmap that is refused must not leave a copy behind under either name.
  EXPECT_FALSE(FileExists(data_ + "/" + DesktopCopies::Names[0]));
  EXPECT_FALSE(FileExists(data_ + "/" + DesktopCopies::Names[1]));
}

// The literal the scripts carry evaluates, in a JavaScript engine, to exactly the text.
TEST(PlasmaScript, StringLiteralsEvaluateToTheirText) {
  // Besides quotes and line ends, the list has a backslash followed by "u0041", which must come
  // back as those six characters and not as "A", as well as the separators U+2028 and U+2029,
  // control characters and a character beyond the 16-bit range.
  const std::string texts[] = {
      "", "plain", "quote \" and ' and `", "back\\slash \\u0041 \\", "new\nline\r\n",
      "line ends \xe2\x80\xa8\xe2\x80\xa9", "</script><!--", "${x} %22 %",
      "tab\t nul-free \x01\x1f\x7f", "\xf0\x9f\x8c\x84 caf\xc3\xa9",
      "\");print(\"escaped\");(\"",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string literal = PlasmaWallpaper::JsStringLiteral(text);
    // Allows 0x20 to 0x7e only, so control characters, 0x7f and every byte of a multi-byte
    // character have to be escaped in the literal.
    for (const char c : literal) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "raw byte in " << literal;
    QProcess node;
    // The literal goes in through standard input, so no command line quoting can alter it. The
    // script prints a marker if the value is not a string.
    node.start(QStringLiteral("node"),
               {QStringLiteral("-e"),
                QStringLiteral("const v = eval(require('fs').readFileSync(0, 'utf8'));"
                               "process.stdout.write(typeof v === 'string' ? v : '<not a string>');")});
    ASSERT_TRUE(node.waitForStarted());
    node.write(QByteArray::fromStdString(literal));
    // Node reads its input to the end before it evaluates, so without this it would wait for more.
    node.closeWriteChannel();
    ASSERT_TRUE(node.waitForFinished());
    EXPECT_EQ(node.readAllStandardOutput().toStdString(), text);
  }
}

// The snapshot holds every desktop's values as the shell has them, whatever they hold, and keys
// that are absent as absent; written back, each desktop has them again.
TEST_F(PlasmaWallpaperTest, TheSnapshotComesBackOnEveryDesktopWhateverItHolds) {
  const QString values[] = {
      "/pics/it's \"a\" \\ back\\slash\nand newline.png",
      "file:///pics/\");desktops()[0].wallpaperPlugin=\"x\";x=(\".png",
      "${x}`'%22 +.png",
      QString::fromUtf8("/caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x8c\x84/"),
  };
  for (const QString& value : values) {
    SCOPED_TRACE(value.toStdString());
    QJsonObject first = Desktop(0, "org.kde.image", {{"Image", value}, {"FillMode", 1}});
    // The ids 3 and 12 match neither the screen numbers nor the places in the list, so the
    // snapshot's keys can only have come from the ids.
    first["id"] = 3;
    QJsonObject second = Desktop(1, "org.kde.color");
    second["id"] = 12;
    SetState(QJsonArray{first, second});
    StartShell();
    PlasmaWallpaper backend(data_);
    const std::optional<DesktopSnapshot> users = backend.ReadSnapshot();
    ASSERT_TRUE(users);
    // Values are held as text, so the number 1 becomes "1". The colour desktop has no image group,
    // so its Image and FillMode are nullopt and not empty strings.
    const DesktopSnapshot expected{
        "plasma",
        {{"containment 3 wallpaperPlugin", "org.kde.image"},
         {"containment 3 Image", value.toStdString()},
         {"containment 3 FillMode", "1"},
         {"containment 12 wallpaperPlugin", "org.kde.color"},
         {"containment 12 Image", std::nullopt},
         {"containment 12 FillMode", std::nullopt}}};
    EXPECT_EQ(*users, expected);

    const std::string mine = fixtures::WriteFixture(pics_ + "/tavrel.bmp", Bitmap(qRgb(1, 2, 3)));
    // Puts both desktops on the image plugin with another file and mode, so that writing the
    // snapshot back has something to undo on each.
    ASSERT_TRUE(backend.Apply(mine, WallpaperStyle::Centred));
    ASSERT_TRUE(backend.WriteSnapshot(*users));
    const QJsonArray desktops = Desktops();
    ASSERT_EQ(desktops.size(), 2);
    EXPECT_EQ(desktops[0].toObject()["wallpaperPlugin"].toString(), "org.kde.image");
    const QJsonObject restored = desktops[0].toObject()["config"].toObject()[kImageGroup].toObject();
    EXPECT_EQ(restored["Image"].toString(), value);
    EXPECT_EQ(restored["FillMode"].toInt(), 1);
    // The keys that were absent get the values Plasma takes for an absent key.
    EXPECT_EQ(desktops[1].toObject()["wallpaperPlugin"].toString(), "org.kde.color");
    const QJsonObject absent = desktops[1].toObject()["config"].toObject()[kImageGroup].toObject();
    // The marker tells a key written as an empty string from one that is not there: after the
    // restore it exists and is empty.
    EXPECT_EQ(absent["Image"].toString("<absent>"), "");
    // A missing key would read as 0 here, so 2 shows that the value was written.
    EXPECT_EQ(absent["FillMode"].toInt(), 2);
    // Each round starts its own shell, and the one QProcess can be started again only after the
    // last has ended.
    StopShell();
  }
}

TEST_F(PlasmaWallpaperTest, GivingBackWhatTheShellHoldsWritesNothing) {
  StartShell();
  PlasmaWallpaper backend(data_);
  const std::optional<DesktopSnapshot> users = backend.ReadSnapshot();
  ASSERT_TRUE(users);
  // Taken after the first ReadSnapshot, so the comparison covers the writing back alone.
  const std::string before = Read(root_ + "/state.json");
  ASSERT_TRUE(backend.WriteSnapshot(*users));
  EXPECT_EQ(Read(root_ + "/state.json"), before);
  // Looks through every recorded script, those that read as well as those that write back, as none
  // of them has a reason to set a value here.
  for (int i = 1; FileExists(root_ + "/record/script-" + std::to_string(i) + ".js"); ++i)
    EXPECT_EQ(Read(root_ + "/record/script-" + std::to_string(i) + ".js").find("writeConfig"),
              std::string::npos);

  // Another backend's snapshot, or one of other keys, is refused.
  DesktopSnapshot other = *users;
  other.Backend = "swaybg";
  EXPECT_FALSE(backend.WriteSnapshot(other));
  // The backend name is right, but the key carries extra text after "Image"; such a key is refused
  // rather than cut down to the part that fits.
  EXPECT_FALSE(backend.WriteSnapshot({"plasma", {{"containment 1 Image; x", "y"}}}));
  // A snapshot without any values is refused as well, not taken as already restored.
  EXPECT_FALSE(backend.WriteSnapshot({"plasma", {}}));
  // The refusals must come before anything is changed, so the state is still the same byte for
  // byte.
  EXPECT_EQ(Read(root_ + "/state.json"), before);
}

}  // namespace
}  // namespace tavrel
