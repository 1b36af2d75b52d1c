// The GSettings backends of GNOME, Cinnamon and MATE against the desktops' own installed schemas
// and a real dconf (scripts/with-dconf.sh: a private session bus and database). What the desktop
// holds is read back by the gsettings command, a process of its own, as the desktop would read it.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/desktop.h"
#include "platform/desktop_store.h"
#include "platform/wallpaper/gsettings_wallpaper.h"
#include "platform/linux_services.h"
#include "platform/snapshot_file.h"
#include "platform/wallpaper/x11_wallpaper.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"
#include "tests/support/fake_services.h"

namespace tavrel {
namespace {

// Runs a program with the arguments; its standard output.
std::string Output(std::vector<std::string> args) {
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = -1;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    g_free(out);
    ADD_FAILURE() << args[0] << " " << args[1] << " failed";
    return "<failed>";
  }
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

// Runs gsettings with the arguments; its standard output without the final newline.
std::string Gsettings(std::vector<std::string> args) {
  args.insert(args.begin(), "gsettings");
  std::string text = Output(std::move(args));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A string key as the desktop holds it.
std::string Get(const char* schema, const char* key) {
  const std::string printed = Gsettings({"get", schema, key});
  GVariant* value = g_variant_parse(G_VARIANT_TYPE_STRING, printed.c_str(), nullptr, nullptr, nullptr);
  if (!value) return "<not a string: " + printed + ">";
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

void Set(const char* schema, const char* key, const std::string& value) {
  gchar* printed = g_variant_print(g_variant_new_string(value.c_str()), FALSE);
  Gsettings({"set", schema, key, printed});
  g_free(printed);
}

struct Desktop {
  const char* Name;          // as $XDG_CURRENT_DESKTOP names it
  const GSettingsBackground* Background;
  std::function<std::unique_ptr<GSettingsWallpaper>(const std::string&)> Make;
};

std::ostream& operator<<(std::ostream& out, const Desktop& desktop) { return out << desktop.Name; }

const Desktop kDesktops[] = {
    {"GNOME", &GnomeBackground,
     [](const std::string& dir) { return std::make_unique<GSettingsWallpaper>(dir); }},
    {"X-Cinnamon", &CinnamonBackground,
     [](const std::string& dir) { return std::make_unique<CinnamonWallpaper>(dir); }},
    {"MATE", &MateBackground,
     [](const std::string& dir) { return std::make_unique<MateWallpaper>(dir); }},
};

// The test's services, with the desktop's real backend in place of the recording one.
class DesktopServices : public FakeServices {
 public:
  explicit DesktopServices(const Desktop& desktop) : backend_(desktop.Make(DataDir())) {}
  WallpaperBackend& Wallpaper() override { return *backend_; }
  GSettingsWallpaper& Backend() { return *backend_; }

 private:
  std::unique_ptr<GSettingsWallpaper> backend_;
};

class GSettingsDesktopTest : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    ASSERT_STREQ(getenv("GSETTINGS_BACKEND"), "dconf") << "run through scripts/with-dconf.sh";
    ASSERT_TRUE(GSettingsWallpaper::Available(*background_))
        << background_->Schema << " is not installed (scripts/deps.sh)";
    for (const char* key : {background_->PictureKey, background_->OptionsKey})
      Gsettings({"reset", background_->Schema, key});
  }
  std::string Picture() const { return Get(background_->Schema, background_->PictureKey); }
  std::string Options() const { return Get(background_->Schema, background_->OptionsKey); }
  void SetDesktop(const std::string& file, const char* options) const {
    Set(background_->Schema, background_->PictureKey, ValueOf(file));
    Set(background_->Schema, background_->OptionsKey, options);
  }
  // How the picture key names a file.
  std::string ValueOf(const std::string& file) const {
    if (background_->PlainPath) return file;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
  }
  std::string Copy(int i) { return os_.DataDir() + "/" + GSettingsWallpaper::CopyNames[i]; }
  std::string StoreValue(const char* name) {
    DesktopStore store(os_.ConfigDir() + "/Desktop.ini");
    EXPECT_TRUE(store.Open(std::nullopt));
    return store.Read(name).value_or("<absent>");
  }

  const GSettingsBackground* background_ = GetParam().Background;
  DesktopServices os_{GetParam()};
};

TEST_P(GSettingsDesktopTest, TiledCentredAndStretchedInstallsReadBack) {
  const std::string install = os_.DataDir() + "/$Install.bmp";
  const struct {
    WallpaperStyle Style;
    const char* Options;
    QRgb Colour;
  } cases[] = {
      {WallpaperStyle::Tiled, "wallpaper", 0xffff0000},
      {WallpaperStyle::Centred, "centered", 0xff00ff00},
      {WallpaperStyle::Stretched, "stretched", 0xff0000ff},
      {WallpaperStyle::Tiled, "wallpaper", 0xffffffff},
  };
  std::string previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    // Tavrel's working bitmap, rewritten under the same name for every picture.
    const std::string bytes = fixtures::Bmp24(4, 3, [&](int, int) { return c.Colour; });
    fixtures::WriteFixture(install, bytes);
    ASSERT_TRUE(os_.Backend().Apply(install, c.Style));
    EXPECT_EQ(Options(), c.Options);
    const std::string shown = Picture();
    EXPECT_TRUE(shown == ValueOf(Copy(0)) || shown == ValueOf(Copy(1))) << shown;
    EXPECT_NE(shown, previous) << "the desktop reloads a picture only when its name changes";
    previous = shown;
    std::string copy;
    ASSERT_TRUE(ReadWholeFile(shown == ValueOf(Copy(0)) ? Copy(0) : Copy(1), copy));
    EXPECT_EQ(copy, bytes) << "the named file holds the new picture";
    if (background_->DarkPictureKey) {
      EXPECT_EQ(Get(background_->Schema, background_->DarkPictureKey), shown);
    }
    EXPECT_EQ(os_.Backend().Current(),
              (DesktopWallpaper{shown == ValueOf(Copy(0)) ? Copy(0) : Copy(1), c.Style, true}));
  }
}

TEST_P(GSettingsDesktopTest, TheUsersOwnPictureIsShownWhereItLiesAndNoPictureClears) {
  const std::string folder = os_.Root() + "/my pictures";
  ASSERT_TRUE(MakeFolders(folder));
  const std::string own = fixtures::WriteFixture(folder + "/dune sea 50%.jpg", "a photo");
  ASSERT_TRUE(os_.Backend().Apply(own, WallpaperStyle::Centred));
  EXPECT_EQ(Picture(), ValueOf(own));
  EXPECT_EQ(Options(), "centered");
  EXPECT_EQ(os_.Backend().Current(), (DesktopWallpaper{own, WallpaperStyle::Centred}));

  ASSERT_TRUE(os_.Backend().Apply("", WallpaperStyle::Centred));
  if (background_->HasNoneOption) {
    EXPECT_EQ(Options(), "none");
  } else {
    EXPECT_EQ(Picture(), "");
  }
  EXPECT_EQ(os_.Backend().Current(), DesktopWallpaper{});
}

TEST_P(GSettingsDesktopTest, TheStoreIsSeededFromTheDesktopAndFollowsItAtEveryStart) {
  const std::string own = fixtures::WriteFixture(os_.Root() + "/own.jpg", "a photo");
  const std::string other = fixtures::WriteFixture(os_.Root() + "/other.png", "a drawing");
  SetDesktop(own, "wallpaper");
  FollowDesktopWallpaper();  // the first start creates the store
  EXPECT_EQ(StoreValue("Wallpaper"), own);
  EXPECT_EQ(StoreValue("TileWallpaper"), "1");
  EXPECT_EQ(StoreValue("WallpaperStyle"), "0");

  // Changed in the desktop's own settings between two runs of Tavrel.
  const struct {
    std::string File;
    const char* Options;
    const char *Tile, *Style;
  } changes[] = {
      {other, "stretched", "0", "2"},
      {other, "centered", "0", "0"},
      {own, "zoom", "0", "0"},  // the desktop's own mode, taken as the nearest Tavrel has
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.Options);
    SetDesktop(change.File, change.Options);
    FollowDesktopWallpaper();
    EXPECT_EQ(StoreValue("Wallpaper"), change.File);
    EXPECT_EQ(StoreValue("TileWallpaper"), change.Tile);
    EXPECT_EQ(StoreValue("WallpaperStyle"), change.Style);
  }

  // What Tavrel itself showed is not the user's choice.
  fixtures::WriteFixture(os_.DataDir() + "/$Install.bmp",
                         fixtures::Bmp24(2, 2, [](int, int) { return 0xff808080; }));
  ASSERT_TRUE(SetDeskWallpaper(os_.DataDir() + "/$Install.bmp"));
  FollowDesktopWallpaper();
  EXPECT_EQ(StoreValue("Wallpaper"), own);
}

// The user's state as the desktop's own settings tool leaves it: the picture, GNOME's dark
// picture of its own, and the desktop's default placement (zoom, left at the schema's default on
// GNOME and MATE; Cinnamon's tool writes 'scaled').
TEST_P(GSettingsDesktopTest, TheUsersWholeStateComesBackAfterTavrelsPictures) {
  const char* schema = background_->Schema;
  GSettingsSchema* found =
      g_settings_schema_source_lookup(g_settings_schema_source_get_default(), schema, TRUE);
  ASSERT_TRUE(found);
  const std::string path = g_settings_schema_get_path(found);  // where dconf keeps its keys
  g_settings_schema_unref(found);
  Output({"dconf", "reset", "-f", path});
  ASSERT_TRUE(MakeFolders(os_.Root() + "/my pictures"));
  const std::string own = fixtures::WriteFixture(os_.Root() + "/my pictures/own.jpg", "a photo");
  Set(schema, background_->PictureKey, ValueOf(own));
  if (background_->DarkPictureKey) {
    Set(schema, background_->DarkPictureKey, ValueOf(os_.Root() + "/my pictures/own-dark.jpg"));
  }
  if (background_ == &CinnamonBackground) Set(schema, background_->OptionsKey, "scaled");
  const std::string all = Output({"gsettings", "list-recursively", schema});
  const std::string users = Output({"dconf", "dump", path});
  ASSERT_NE(users.find("picture"), std::string::npos) << users;

  FollowDesktopWallpaper();  // the first start
  SettleDesktopSnapshot(true);
  const std::string install = os_.DataDir() + "/$Install.bmp";
  for (QRgb colour : {0xffff0000u, 0xff0000ffu}) {
    fixtures::WriteFixture(install, fixtures::Bmp24(4, 3, [=](int, int) { return colour; }));
    ASSERT_TRUE(SetDeskWallpaper(install));
  }
  // Tavrel's picture in light and dark mode.
  const std::string shown = Picture();
  EXPECT_TRUE(shown == ValueOf(Copy(0)) || shown == ValueOf(Copy(1))) << shown;
  if (background_->DarkPictureKey) {
    EXPECT_EQ(Get(schema, background_->DarkPictureKey), shown);
  }
  EXPECT_NE(Output({"dconf", "dump", path}), users);

  // A snapshot of another backend, of a key Tavrel does not change or with a value of the wrong
  // type is refused whole.
  std::optional<DesktopSnapshot> snapshot = os_.Backend().ReadSnapshot();
  ASSERT_TRUE(snapshot);
  const std::string tavrels = Output({"dconf", "dump", path});
  for (const DesktopSnapshot& bad :
       {DesktopSnapshot{"xfconf", snapshot->Values},
        DesktopSnapshot{snapshot->Backend, {{background_->PictureKey, "'x'"}, {"primary-color", "'#000000'"}}},
        DesktopSnapshot{snapshot->Backend, {{background_->PictureKey, "'x'"}, {background_->OptionsKey, "'sideways'"}}},
        DesktopSnapshot{snapshot->Backend, {{background_->PictureKey, "42"}}}}) {
    EXPECT_FALSE(os_.Backend().WriteSnapshot(bad));
    EXPECT_EQ(Output({"dconf", "dump", path}), tavrels);
  }

  // Given back: every key as it was, the ones that were unset unset again.
  ASSERT_TRUE(GiveBackDesktopSnapshot(own));
  EXPECT_EQ(Output({"gsettings", "list-recursively", schema}), all);
  EXPECT_EQ(Output({"dconf", "dump", path}), users);
  // Given back again (a second "Restore Default"), it stays so.
  ASSERT_TRUE(GiveBackDesktopSnapshot(own));
  EXPECT_EQ(Output({"dconf", "dump", path}), users);
  // Tavrel's next picture comes under the other name: the desktop may still cache the old one's.
  ASSERT_TRUE(SetDeskWallpaper(install));
  EXPECT_NE(Picture(), shown);
  // So also after the user's picture was shown as a picture, its copies removed.
  const std::string next = Picture();
  ASSERT_TRUE(os_.Backend().Apply(own, WallpaperStyle::Centred));
  EXPECT_FALSE(FileExists(Copy(0)) || FileExists(Copy(1)));
  ASSERT_TRUE(SetDeskWallpaper(install));
  EXPECT_NE(Picture(), next);
  Output({"dconf", "reset", "-f", path});
}

TEST_P(GSettingsDesktopTest, TheSessionChoosesTheBackend) {
  setenv("XDG_CURRENT_DESKTOP", GetParam().Name, 1);
  LinuxServices services;
  WallpaperBackend& chosen = services.Wallpaper();
  unsetenv("XDG_CURRENT_DESKTOP");
  const auto made = GetParam().Make(os_.DataDir());
  EXPECT_EQ(typeid(chosen), typeid(*made));
}

INSTANTIATE_TEST_SUITE_P(Desktops, GSettingsDesktopTest, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) {
                           std::string name = info.param.Name;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace tavrel
