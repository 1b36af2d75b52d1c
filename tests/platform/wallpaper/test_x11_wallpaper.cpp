// The X11 root-window backend on a real X server (Xvfb): the pixels it shows, how it publishes
// the root pixmap, and that repeated changes leave nothing behind on the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "platform/files.h"
#include "platform/wallpaper/x11_wallpaper.h"
#include "tests/platform/wallpaper/wallpaper_fixtures.h"
#include "tests/support/fake_services.h"

// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <xcb/xcb.h>

namespace tavrel {
namespace {

using fixtures::Bmp24;
using fixtures::Bmp8;
using fixtures::WriteFixture;

constexpr QRgb kTeal = 0xff008080;
constexpr QRgb kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff, kYellow = 0xffffff00,
               kMagenta = 0xffff00ff, kCyan = 0xff00ffff, kWhite = 0xffffffff, kBlack = 0xff000000;
const std::vector<QRgb> kEight = {kRed, kGreen, kBlue, kYellow, kMagenta, kCyan, kWhite, kBlack};

// Collects X errors of the test's own requests (a pixmap that should exist but does not).
int xErrors = 0;
int CountError(Display*, XErrorEvent*) {
  ++xErrors;
  return 0;
}

// The test's own connection to the server, opened afresh wherever a check needs one.
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {}
  ~Connection() {
    if (display_) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* get() const { return display_; }
  int Screen() const { return DefaultScreen(display_); }
  Window Root() const { return RootWindow(display_, Screen()); }
  int Width() const { return DisplayWidth(display_, Screen()); }
  int Height() const { return DisplayHeight(display_, Screen()); }
  Visual* TheVisual() const { return DefaultVisual(display_, Screen()); }

  std::optional<Pixmap> Property(const char* name) const {
    Atom atom = XInternAtom(display_, name, False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<Pixmap> result;
    if (XGetWindowProperty(display_, Root(), atom, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1)
      result = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return result;
  }

  void SetProperty(const char* name, Pixmap value) const {
    XChangeProperty(display_, Root(), XInternAtom(display_, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// A drawable's pixels as RGB, decoded with the visual's channel masks.
struct Pixels {
  int Width = 0, Height = 0;
  int Tolerance = 0;  // what the visual's channel depth can lose of an 8-bit channel
  std::vector<QRgb> Data;
  QRgb At(int x, int y) const { return Data[static_cast<size_t>(y) * Width + x]; }
};

int ChannelOf(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = __builtin_ctzl(mask);
  unsigned long max = mask >> shift;
  return static_cast<int>((((pixel & mask) >> shift) * 255 + max / 2) / max);
}

Pixels Read(const Connection& c, Drawable drawable, int width, int height) {
  Pixels out;
  XImage* image = XGetImage(c.get(), drawable, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return out;
  Visual* v = c.TheVisual();
  out.Width = width;
  out.Height = height;
  int tolerance = 0;
  for (unsigned long mask : {v->red_mask, v->green_mask, v->blue_mask}) {
    unsigned long max = mask >> __builtin_ctzl(mask);
    if (max < 255) tolerance = std::max(tolerance, static_cast<int>(255 / max / 2 + 1));
  }
  out.Tolerance = tolerance;
  out.Data.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      out.Data[static_cast<size_t>(y) * width + x] = qRgb(
          ChannelOf(p, v->red_mask), ChannelOf(p, v->green_mask), ChannelOf(p, v->blue_mask));
    }
  XDestroyImage(image);
  return out;
}

Pixels ReadRoot() {
  Connection c;
  return Read(c, c.Root(), c.Width(), c.Height());
}

bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance &&
         std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string Hex(QRgb c) {
  char text[16];
  snprintf(text, sizeof text, "#%06x", c & 0xffffff);
  return text;
}

// Compares every pixel with the expected picture and reports the first few differences.
::testing::AssertionResult Shows(const Pixels& shown,
                                 const std::function<QRgb(int, int)>& expected) {
  if (shown.Data.empty()) return ::testing::AssertionFailure() << "nothing read";
  int wrong = 0;
  std::string first;
  for (int y = 0; y < shown.Height; ++y)
    for (int x = 0; x < shown.Width; ++x)
      if (!Near(shown.At(x, y), expected(x, y), shown.Tolerance)) {
        if (++wrong <= 5)
          first += " (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                   Hex(shown.At(x, y)) + " not " + Hex(expected(x, y)) + ";";
      }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ:" << first;
}

// What the X-Resource extension tells about clients other than the given connection.
struct ServerCount {
  int Clients = 0;
  int Pixmaps = 0;
};

ServerCount CountOthers(const Connection& c) {
  // Our own client is the one whose ID range holds a resource we create.
  Pixmap probe = XCreatePixmap(c.get(), c.Root(), 1, 1, DefaultDepth(c.get(), c.Screen()));
  XSync(c.get(), False);
  ServerCount count;
  int n = 0;
  XResClient* clients = nullptr;
  XResQueryClients(c.get(), &n, &clients);
  for (int i = 0; i < n; ++i) {
    if ((probe & ~clients[i].resource_mask) == clients[i].resource_base) continue;
    ++count.Clients;
    int types = 0;
    XResType* resources = nullptr;
    XResQueryClientResources(c.get(), clients[i].resource_base, &types, &resources);
    for (int t = 0; t < types; ++t)
      if (resources[t].resource_type == XA_PIXMAP) count.Pixmaps += resources[t].count;
    XFree(resources);
  }
  XFree(clients);
  XFreePixmap(c.get(), probe);
  return count;
}

class X11RootWallpaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Connection c;
    ASSERT_NE(c.get(), nullptr) << "needs an X server ($DISPLAY)";
    width_ = c.Width();
    height_ = c.Height();
    trueColour_ = c.TheVisual()->c_class == TrueColor;
    // Pixels of 32 bits with 8-bit channels in their usual places: a draft can be drawn.
    direct_ = trueColour_ && DefaultDepth(c.get(), c.Screen()) == 24 &&
              c.TheVisual()->red_mask == 0xff0000 && c.TheVisual()->blue_mask == 0xff;
  }
  std::string Fixture(const std::string& name, const std::string& bytes) {
    return WriteFixture(home_.Root() + "/" + name, bytes);
  }

  FakeServices home_;  // only for its temporary folder
  X11RootWallpaper backend_{home_.DataDir()};
  int width_ = 0, height_ = 0;
  bool trueColour_ = false;
  bool direct_ = false;
};

TEST_F(X11RootWallpaperTest, TiledRepeatsThePictureFromTheTopLeftCorner) {
  ASSERT_TRUE(trueColour_);
  // A 3 x 2 true-colour picture and a 4 x 3 palette picture (width and height that do not
  // divide the screen's, so the last tiles are cut).
  const std::vector<QRgb> six = {kRed, kGreen, kBlue, kYellow, kMagenta, kWhite};
  struct Case {
    std::string Bytes;
    int W, H;
    std::function<QRgb(int, int)> Colour;
  } cases[] = {
      {Bmp24(3, 2, [&](int x, int y) { return six[y * 3 + x]; }), 3, 2,
       [&](int x, int y) { return six[y * 3 + x]; }},
      {Bmp8(4, 3, kEight, [](int x, int y) { return (x + 3 * y) % 8; }), 4, 3,
       [](int x, int y) { return kEight[(x + 3 * y) % 8]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    ASSERT_TRUE(backend_.Apply(Fixture("tile.bmp", c.Bytes), WallpaperStyle::Tiled));
    EXPECT_TRUE(Shows(ReadRoot(), [&](int x, int y) { return c.Colour(x % c.W, y % c.H); }));
  }
}

// The part of a picture that is read for the root window holds all it shows, on the root window
// and on every monitor smaller than it.
TEST(PartShown, HoldsAllTheRootWindowShows) {
  for (WallpaperStyle style : {WallpaperStyle::Tiled, WallpaperStyle::Centred, WallpaperStyle::Stretched}) {
    for (QSize size : {QSize(40, 30), QSize(46, 60), QSize(51, 61), QSize(7, 100), QSize(50, 31)}) {
      QImage picture(size, QImage::Format_BGR888);
      for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) picture.setPixel(x, y, qRgb(x * 5, y * 3, 77));
      for (QSize screen : {QSize(45, 30), QSize(44, 31), QSize(46, 32)}) {
        SCOPED_TRACE(testing::Message() << int(style) << " " << size.width() << "x" << size.height()
                                        << " on " << screen.width() << "x" << screen.height());
        const QRect shown = PartShown(size, style, screen.width(), screen.height());
        const PicturePart part{picture.copy(shown), shown.topLeft(), size};
        for (int less = 0; less <= 5; ++less) {
          const int w = screen.width() - less, h = screen.height() - less / 2;
          EXPECT_EQ(ComposeRootImage(part, style, w, h), ComposeRootImage(picture, style, w, h))
              << "a monitor of " << w << "x" << h;
        }
      }
    }
  }
}

TEST_F(X11RootWallpaperTest, CentredSitsOnTheBackgroundColourAndIsClippedWhenLarger) {
  ASSERT_TRUE(trueColour_);
  ASSERT_EQ(width_, 1024);
  ASSERT_EQ(height_, 768);
  // Rows one to seven apart differ, so that a row drawn from the wrong place shows.
  auto colour = [](int x, int y) { return kEight[(x + 3 * y) % 8]; };
  struct Case {
    int W, H;
    int Left, Top;  // where the picture's top-left corner lands on a 1024 x 768 screen
  } cases[] = {
      {5, 3, 509, 382},       // (1024 - 5) / 2 = 509.5 and (768 - 3) / 2 = 382.5 truncate
      {1024, 768, 0, 0},      // exactly the screen
      {1027, 771, -1, -1},    // -1.5 truncates towards zero, not down to -2
      {1030, 100, -3, 334},   // wider only
      {101, 1001, 461, -116}, // taller only: whole rows, the top and bottom ones cut off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    ASSERT_TRUE(backend_.Apply(Fixture("centre.bmp", Bmp24(c.W, c.H, colour)),
                               WallpaperStyle::Centred));
    EXPECT_TRUE(Shows(ReadRoot(), [&](int x, int y) {
      const int px = x - c.Left, py = y - c.Top;
      return px >= 0 && px < c.W && py >= 0 && py < c.H ? colour(px, py) : kTeal;
    }));
  }
}

// A bitmap of exactly the screen's size shows pixel for pixel in every placement.
TEST_F(X11RootWallpaperTest, AScreenSizedBitmapShowsPixelForPixelInEveryPlacement) {
  ASSERT_TRUE(trueColour_);
  auto colour = [](int x, int y) { return kEight[(x / 3 + y / 2) % 8]; };
  const std::string file = Fixture("screen.bmp", Bmp24(width_, height_, colour));
  for (WallpaperStyle style : {WallpaperStyle::Tiled, WallpaperStyle::Centred, WallpaperStyle::Stretched}) {
    SCOPED_TRACE(static_cast<int>(style));
    ASSERT_TRUE(backend_.Apply(file, style));
    EXPECT_TRUE(Shows(ReadRoot(), colour));
  }
}

TEST_F(X11RootWallpaperTest, StretchedFillsTheScreenWithoutSmoothing) {
  ASSERT_TRUE(trueColour_);
  const QRgb quad[4] = {kRed, kGreen, kBlue, kWhite};
  ASSERT_TRUE(backend_.Apply(Fixture("s.bmp", Bmp24(2, 2, [&](int x, int y) { return quad[y * 2 + x]; })),
                             WallpaperStyle::Stretched));
  EXPECT_TRUE(Shows(ReadRoot(), [&](int x, int y) {
    return quad[(y < height_ / 2 ? 0 : 2) + (x < width_ / 2 ? 0 : 1)];
  }));

  // A 3 x 1 picture does not divide the width: columns are repeated, never blended.
  const QRgb three[3] = {kRed, kGreen, kBlue};
  ASSERT_TRUE(backend_.Apply(Fixture("s3.bmp", Bmp24(3, 1, [&](int x, int) { return three[x]; })),
                             WallpaperStyle::Stretched));
  const Pixels shown = ReadRoot();
  std::set<QRgb> seen(shown.Data.begin(), shown.Data.end());
  for (QRgb c : seen)
    EXPECT_TRUE(Near(c, kRed, shown.Tolerance) || Near(c, kGreen, shown.Tolerance) ||
                Near(c, kBlue, shown.Tolerance))
        << Hex(c) << " is a blend";
  EXPECT_TRUE(Near(shown.At(0, 0), kRed, shown.Tolerance));
  EXPECT_TRUE(Near(shown.At(width_ / 2, height_ - 1), kGreen, shown.Tolerance));
  EXPECT_TRUE(Near(shown.At(width_ - 1, 0), kBlue, shown.Tolerance));
}

TEST_F(X11RootWallpaperTest, EmptyNameClearsToTheBackgroundColour) {
  ASSERT_TRUE(trueColour_);
  ASSERT_TRUE(backend_.Apply(Fixture("a.bmp", Bmp24(2, 2, [](int, int) { return kRed; })),
                             WallpaperStyle::Tiled));
  for (WallpaperStyle style : {WallpaperStyle::Tiled, WallpaperStyle::Stretched}) {
    ASSERT_TRUE(backend_.Apply("", style));
    EXPECT_TRUE(Shows(ReadRoot(), [](int, int) { return kTeal; }));
  }
}

TEST_F(X11RootWallpaperTest, UnreadableBitmapFailsAndLeavesThePictureShown) {
  ASSERT_TRUE(trueColour_);
  const std::string good = Bmp24(4, 4, [](int x, int y) { return kEight[(x + y) % 8]; });
  ASSERT_TRUE(backend_.Apply(Fixture("good.bmp", good), WallpaperStyle::Tiled));
  const Pixels before = ReadRoot();
  const auto pixmapBefore = Connection().Property("_XROOTPMAP_ID");
  ASSERT_TRUE(pixmapBefore);

  std::string zeroWidth = good;
  zeroWidth[18] = zeroWidth[19] = zeroWidth[20] = zeroWidth[21] = 0;
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(100, 'x');
  struct Case {
    const char* What;
    std::string Path;
  } cases[] = {
      {"missing file", home_.Root() + "/nothing-here.bmp"},
      {"empty file", Fixture("empty.bmp", "")},
      {"text", Fixture("text.bmp", "this is not a picture at all\n")},
      {"BMP headers only", Fixture("headers.bmp", good.substr(0, 54))},
      {"zero width", Fixture("zero.bmp", zeroWidth)},
      {"huge size, no pixels",
       Fixture("huge.bmp", fixtures::BmpHeaders(40000, 40000, 24, 0, 0, 0) + "0123456789")},
      {"another format", Fixture("png.bmp", png)},
      {"a folder", home_.Root()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (WallpaperStyle style :
         {WallpaperStyle::Tiled, WallpaperStyle::Centred, WallpaperStyle::Stretched})
      EXPECT_FALSE(backend_.Apply(c.Path, style));
    EXPECT_EQ(Connection().Property("_XROOTPMAP_ID"), pixmapBefore);
  }
  EXPECT_TRUE(Shows(ReadRoot(), [&](int x, int y) { return before.At(x, y); }));
}

TEST_F(X11RootWallpaperTest, WithoutADisplayFails) {
  const std::string file = Fixture("a.bmp", Bmp24(2, 2, [](int, int) { return kRed; }));
  const std::string display = getenv("DISPLAY");
  unsetenv("DISPLAY");
  const bool applied = backend_.Apply(file, WallpaperStyle::Tiled);
  const auto current = backend_.Current();
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_FALSE(applied);
  EXPECT_EQ(current, std::nullopt);
}

TEST_F(X11RootWallpaperTest, PictureOutlivesTheSetterAndIsPublishedAsTheRootPixmap) {
  ASSERT_TRUE(trueColour_);
  const QRgb quad[4] = {kRed, kGreen, kBlue, kYellow};
  ASSERT_TRUE(backend_.Apply(Fixture("q.bmp", Bmp24(2, 2, [&](int x, int y) { return quad[y * 2 + x]; })),
                             WallpaperStyle::Tiled));
  // Every connection of the backend is closed by now; a new one still finds the pixmap.
  Connection fresh;
  const auto root = fresh.Property("_XROOTPMAP_ID");
  const auto esetroot = fresh.Property("ESETROOT_PMAP_ID");
  ASSERT_TRUE(root);
  EXPECT_EQ(root, esetroot);

  xErrors = 0;
  XErrorHandler previous = XSetErrorHandler(&CountError);
  Window rootWindow;
  int x, y;
  unsigned w = 0, h = 0, border, depth = 0;
  XGetGeometry(fresh.get(), *root, &rootWindow, &x, &y, &w, &h, &border, &depth);
  XSync(fresh.get(), False);
  XSetErrorHandler(previous);
  ASSERT_EQ(xErrors, 0) << "the published pixmap is gone";
  EXPECT_EQ(static_cast<int>(w), width_);
  EXPECT_EQ(static_cast<int>(h), height_);
  EXPECT_EQ(static_cast<int>(depth), DefaultDepth(fresh.get(), fresh.Screen()));
  EXPECT_TRUE(Shows(Read(fresh, *root, width_, height_),
                    [&](int px, int py) { return quad[(py % 2) * 2 + px % 2]; }));
}

TEST_F(X11RootWallpaperTest, RepeatedChangesLeaveOneRetainedClientWithOnePixmap) {
  ASSERT_TRUE(trueColour_);
  const std::string a = Fixture("a.bmp", Bmp24(3, 3, [](int x, int) { return kEight[x]; }));
  const std::string b = Fixture("b.bmp", Bmp24(600, 500, [](int, int y) { return kEight[y % 8]; }));
  ASSERT_TRUE(backend_.Apply(a, WallpaperStyle::Tiled));
  Connection c;
  const ServerCount baseline = CountOthers(c);
  EXPECT_GE(baseline.Clients, 1);  // the retained setter

  const WallpaperStyle styles[3] = {WallpaperStyle::Tiled, WallpaperStyle::Centred,
                                    WallpaperStyle::Stretched};
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(backend_.Apply(i % 5 == 4 ? "" : (i % 2 ? a : b), styles[i % 3])) << i;

  const ServerCount after = CountOthers(c);
  EXPECT_EQ(after.Clients, baseline.Clients);
  EXPECT_EQ(after.Pixmaps, baseline.Pixmaps);
}

// The rows of a 24-bit bitmap file (as fixtures::Bmp24 writes them) handed to a draft in batches
// of the given height, as a conversion hands them over: top to bottom, each batch bottom row
// first.
void FeedRows(WallpaperDraft& draft, const std::string& bmp, int width, int height, int batch,
              int upTo = -1, int from = 0) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
  const unsigned char* rows = reinterpret_cast<const unsigned char*>(bmp.data()) + 54;
  for (int top = from; top < (upTo < 0 ? height : upTo); top += batch) {
    const int count = std::min(batch, height - top);
    // The file holds row y at height - 1 - y: the batch's bottom row comes first.
    draft.Rows(top, count, rows + static_cast<size_t>(height - top - count) * stride, stride);
  }
}

// A draft made from a picture's rows shows exactly the pixels that the file it stands for shows:
// the picture itself centred, or its nearest-neighbour copy of the screen's size stretched.
TEST_F(X11RootWallpaperTest, ADraftShowsExactlyWhatItsFileShows) {
  ASSERT_TRUE(trueColour_);
  // Neighbouring rows and columns differ, so that one taken from the wrong place shows.
  auto colour = [](int x, int y) { return qRgb((x * 7 + y) & 255, (y * 5) & 255, (x ^ y) & 255); };
  struct Case {
    int W, H;
    bool Stretch;
    int Batch;
  } cases[] = {
      {5, 3, false, 2},        {1027, 771, false, 64}, {1030, 100, false, 7},
      {101, 1001, false, 300}, {2000, 1500, true, 33}, {300, 200, true, 1},
      {width_, height_, true, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + (c.Stretch ? " stretched" : ""));
    const std::string picture = Bmp24(c.W, c.H, colour);
    // What the install hands over: the picture, or its copy of the screen's size.
    const std::string file = Fixture("drafted.bmp", c.Stretch ? Bmp24(width_, height_, [&](int x, int y) {
      return colour(static_cast<int>(int64_t(x) * c.W / width_), static_cast<int>(int64_t(y) * c.H / height_));
    }) : picture);
    const WallpaperStyle style = c.Stretch ? WallpaperStyle::Stretched : WallpaperStyle::Centred;
    ASSERT_TRUE(backend_.Apply(file, style));
    const Pixels fromFile = ReadRoot();
    ASSERT_TRUE(backend_.Apply(Fixture("other.bmp", Bmp24(4, 4, [](int, int) { return kRed; })),
                               WallpaperStyle::Tiled));

    std::unique_ptr<WallpaperDraft> draft = backend_.Draft(c.W, c.H, c.Stretch);
    if (!direct_) {  // other pixels go through the file's own way only
      EXPECT_EQ(draft, nullptr);
      continue;
    }
    ASSERT_NE(draft, nullptr);
    FeedRows(*draft, picture, c.W, c.H, c.Batch);
    ASSERT_TRUE(backend_.ApplyDrafted(file, style, std::move(draft)));
    const Pixels drafted = ReadRoot();
    EXPECT_EQ(drafted.Data, fromFile.Data);
  }
}

// A draft that cannot stand for the file is not used: the file shows, as without one.
TEST_F(X11RootWallpaperTest, ADraftMissingRowsOrOfAnotherPictureGivesWayToTheFile) {
  ASSERT_TRUE(trueColour_);
  if (!direct_) GTEST_SKIP() << "no drafts on this visual";
  const std::string picture = Bmp24(40, 30, [](int, int y) { return kEight[y % 8]; });
  const std::string file = Fixture("p.bmp", picture);
  const std::string other = Bmp24(40, 30, [](int x, int) { return kEight[x % 8]; });
  auto expected = [&](int x, int y) {
    const int px = x - (width_ - 40) / 2, py = y - (height_ - 30) / 2;
    return px >= 0 && px < 40 && py >= 0 && py < 30 ? kEight[py % 8] : kTeal;
  };
  struct Case {
    const char* What;
    std::function<std::unique_ptr<WallpaperDraft>()> Make;
    WallpaperStyle Style;
  } cases[] = {
      {"rows missing at the end", [&] {
         auto d = backend_.Draft(40, 30, false);
         FeedRows(*d, other, 40, 30, 4, 20);
         return d;
       }, WallpaperStyle::Centred},
      {"rows skipped", [&] {
         auto d = backend_.Draft(40, 30, false);
         FeedRows(*d, other, 40, 30, 4, 8);
         d->Rows(12, 18, reinterpret_cast<const unsigned char*>(other.data()) + 54, 120);
         return d;
       }, WallpaperStyle::Centred},
      {"another size", [&] {
         auto d = backend_.Draft(41, 30, false);
         FeedRows(*d, Bmp24(41, 30, [](int, int) { return kRed; }), 41, 30, 5);
         return d;
       }, WallpaperStyle::Centred},
      {"another placement", [&] {
         auto d = backend_.Draft(40, 30, true);
         FeedRows(*d, other, 40, 30, 5);
         return d;
       }, WallpaperStyle::Centred},
      {"tiled", [&] {
         auto d = backend_.Draft(40, 30, false);
         FeedRows(*d, other, 40, 30, 5);
         return d;
       }, WallpaperStyle::Tiled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_TRUE(backend_.ApplyDrafted(file, c.Style, c.Make()));
    if (c.Style == WallpaperStyle::Tiled)
      EXPECT_TRUE(Shows(ReadRoot(), [](int, int y) { return kEight[(y % 30) % 8]; }));
    else
      EXPECT_TRUE(Shows(ReadRoot(), expected));
  }
}

// Drafts used or dropped leave nothing on the server but the one retained setter's pixmap.
TEST_F(X11RootWallpaperTest, DraftsUsedOrDroppedLeaveOneRetainedClientWithOnePixmap) {
  ASSERT_TRUE(trueColour_);
  if (!direct_) GTEST_SKIP() << "no drafts on this visual";
  const std::string picture = Bmp24(300, 200, [](int x, int y) { return kEight[(x + y) % 8]; });
  const std::string file = Fixture("p.bmp", picture);
  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Centred));
  Connection c;
  const ServerCount baseline = CountOthers(c);
  for (int i = 0; i < 12; ++i) {
    std::unique_ptr<WallpaperDraft> draft = backend_.Draft(300, 200, false);
    ASSERT_NE(draft, nullptr);
    FeedRows(*draft, picture, 300, 200, 17, i % 3 == 2 ? 100 : -1);
    if (i % 3 == 1) continue;  // dropped unused
    ASSERT_TRUE(backend_.ApplyDrafted(file, WallpaperStyle::Centred, std::move(draft))) << i;
  }
  const ServerCount after = CountOthers(c);
  EXPECT_EQ(after.Clients, baseline.Clients);
  EXPECT_EQ(after.Pixmaps, baseline.Pixmaps);
}

TEST_F(X11RootWallpaperTest, KillsThePreviousSetterOnlyWhenBothPropertiesNameItsPixmap) {
  ASSERT_TRUE(trueColour_);
  const std::string file = Fixture("a.bmp", Bmp24(2, 2, [](int, int) { return kBlue; }));
  Connection observer;

  // A live program that published a pixmap under one of the names only is left alone.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window root = DefaultRootWindow(other);
  const Pixmap p = XCreatePixmap(other, root, 8, 8, DefaultDepth(other, DefaultScreen(other)));
  const Pixmap q = XCreatePixmap(other, root, 8, 8, DefaultDepth(other, DefaultScreen(other)));
  XSync(other, False);
  const int othersBefore = CountOthers(observer).Clients;

  observer.SetProperty("_XROOTPMAP_ID", p);
  observer.SetProperty("ESETROOT_PMAP_ID", q);
  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Tiled));
  observer.SetProperty("_XROOTPMAP_ID", p);
  XDeleteProperty(observer.get(), observer.Root(), XInternAtom(observer.get(), "ESETROOT_PMAP_ID", False));
  XSync(observer.get(), False);
  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Tiled));

  // Still connected: the program itself and one retained setter beside what was there before
  // (the setter retained by the first of the two changes above was not named by both names when
  // the second one came, so it stays).
  const int othersAfter = CountOthers(observer).Clients;
  EXPECT_EQ(othersAfter, othersBefore + 2);
  XSync(other, False);  // a killed connection would end the test here
  XCloseDisplay(other);

  // Both names on something of a live program that is not a pixmap: not a setter's picture.
  Display* third = XOpenDisplay(nullptr);
  ASSERT_NE(third, nullptr);
  const Window window = XCreateSimpleWindow(third, DefaultRootWindow(third), 0, 0, 4, 4, 0, 0, 0);
  XSync(third, False);
  const int withThird = CountOthers(observer).Clients;
  observer.SetProperty("_XROOTPMAP_ID", window);
  observer.SetProperty("ESETROOT_PMAP_ID", window);
  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Tiled));
  EXPECT_EQ(CountOthers(observer).Clients, withThird + 1);
  XSync(third, False);
  XCloseDisplay(third);

  // Both names on an ID that no client owns: the kill fails with an X error, which is caught.
  observer.SetProperty("_XROOTPMAP_ID", 0x1fe00123);
  observer.SetProperty("ESETROOT_PMAP_ID", 0x1fe00123);
  EXPECT_TRUE(backend_.Apply(file, WallpaperStyle::Centred));
  EXPECT_TRUE(Shows(ReadRoot(), [&](int x, int y) {
    return x >= 511 && x < 513 && y >= 383 && y < 385 ? kBlue : kTeal;
  }));
}

TEST_F(X11RootWallpaperTest, NeverKillsTheProgramsOwnConnection) {
  ASSERT_TRUE(trueColour_);
  static int argc = 1;
  static char name[] = "test_x11_wallpaper";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* qt = x11->connection();
  ASSERT_NE(qt, nullptr);

  // Even when both names point at a pixmap of Tavrel's own connection, it is not killed.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(qt)).data;
  const xcb_pixmap_t own = xcb_generate_id(qt);
  xcb_create_pixmap(qt, screen->root_depth, own, screen->root, 8, 8);
  free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
  Connection observer;
  observer.SetProperty("_XROOTPMAP_ID", own);
  observer.SetProperty("ESETROOT_PMAP_ID", own);

  const std::string file = Fixture("a.bmp", Bmp24(2, 2, [](int, int) { return kGreen; }));
  EXPECT_TRUE(backend_.Apply(file, WallpaperStyle::Tiled));
  free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
  EXPECT_EQ(xcb_connection_has_error(qt), 0);
  EXPECT_TRUE(Shows(ReadRoot(), [](int, int) { return kGreen; }));
  xcb_free_pixmap(qt, own);
}

TEST_F(X11RootWallpaperTest, AStalePixmapNamedByBothPropertiesIsNotTakenForTheNewOne) {
  ASSERT_TRUE(trueColour_);
  // A setter that publishes and exits without keeping its pixmap: both names go stale. The
  // server then gives the next connection the same ID range, so the backend's new pixmap gets
  // the stale ID; taking it for the previous setter's and killing its client ends Tavrel.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Display* setter = XOpenDisplay(nullptr);
    ASSERT_NE(setter, nullptr);
    const Window root = DefaultRootWindow(setter);
    const Pixmap gone = XCreatePixmap(setter, root, 16, 16, DefaultDepth(setter, DefaultScreen(setter)));
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
      XChangeProperty(setter, root, XInternAtom(setter, name, False), XA_PIXMAP, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&gone), 1);
    XCloseDisplay(setter);

    const QRgb colour = kEight[round];
    const std::string file = Fixture("a.bmp", Bmp24(2, 2, [&](int, int) { return colour; }));
    ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Tiled));
    Connection c;
    const auto published = c.Property("_XROOTPMAP_ID");
    ASSERT_TRUE(published);
    EXPECT_TRUE(Shows(Read(c, *published, width_, height_), [&](int, int) { return colour; }))
        << "the published pixmap must be the new picture";
    EXPECT_TRUE(Shows(ReadRoot(), [&](int, int) { return colour; }));
  }
}

// What an X wallpaper setter does: a root-sized pixmap drawn with the colour function, published
// under both names as the root's background, kept after the setter's connection closes.
Pixmap PublishAsAnotherSetter(const std::function<QRgb(int, int)>& colour) {
  Display* setter = XOpenDisplay(nullptr);
  if (!setter) return None;
  const int screen = DefaultScreen(setter);
  const Window root = RootWindow(setter, screen);
  const int width = DisplayWidth(setter, screen), height = DisplayHeight(setter, screen);
  Visual* visual = DefaultVisual(setter, screen);
  const Pixmap pixmap = XCreatePixmap(setter, root, width, height, DefaultDepth(setter, screen));
  XImage* image = XGetImage(setter, pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
  auto encode = [](int value, unsigned long mask) {
    const int shift = __builtin_ctzl(mask);
    const unsigned long max = mask >> shift;
    return ((static_cast<unsigned long>(value) * max + 127) / 255) << shift;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const QRgb c = colour(x, y);
      XPutPixel(image, x, y,
                encode(qRed(c), visual->red_mask) | encode(qGreen(c), visual->green_mask) |
                    encode(qBlue(c), visual->blue_mask));
    }
  GC gc = XCreateGC(setter, pixmap, 0, nullptr);
  XPutImage(setter, pixmap, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(setter, gc);
  XDestroyImage(image);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(setter, root, XInternAtom(setter, name, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pixmap), 1);
  XSetWindowBackgroundPixmap(setter, root, pixmap);
  XClearWindow(setter, root);
  XSetCloseDownMode(setter, RetainPermanent);
  XCloseDisplay(setter);
  return pixmap;
}

// Every property of the root window, as another program reads them: name, type, format, bytes.
std::map<std::string, std::string> RootState(const Connection& c) {
  std::map<std::string, std::string> state;
  int count = 0;
  Atom* atoms = XListProperties(c.get(), c.Root(), &count);
  for (int i = 0; i < count; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    char* name = XGetAtomName(c.get(), atoms[i]);
    std::string value;
    if (XGetWindowProperty(c.get(), c.Root(), atoms[i], 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success && data) {
      // Format 32 comes back as longs.
      const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
      value = std::to_string(type) + "/" + std::to_string(format) + ":" +
              std::string(reinterpret_cast<char*>(data), items * unit);
    }
    if (data) XFree(data);
    state[name ? name : "?"] = value;
    if (name) XFree(name);
  }
  if (atoms) XFree(atoms);
  return state;
}

// A draft shows itself through requests on its own connection that nothing waits for: what they
// do is awaited, for two seconds at most.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A draft is shown as soon as the rows the screen shows are in, while the rest of the picture is
// still to come. Published, it stays as shown and its predecessor goes; dropped, or given way to
// the file, the root gets back exactly what it had first. With nothing on the root to go back
// to, it waits for its publication.
TEST_F(X11RootWallpaperTest, ADraftShowsOnceTheScreensRowsAreInAndGivesTheRootBackWhenDropped) {
  ASSERT_TRUE(trueColour_);
  if (!direct_) GTEST_SKIP() << "no drafts on this visual";
  const int W = std::max(width_ / 3, 1), H = 2 * height_ + 9, batch = 7;
  auto colour = [](int x, int y) { return qRgb((x * 7 + y) & 255, (y * 5) & 255, (x ^ y) & 255); };
  const std::string picture = Bmp24(W, H, colour);
  const std::string file = Fixture("tall.bmp", picture);
  const int left = (width_ - W) / 2, top = (height_ - H) / 2;
  auto centred = [&](int x, int y) {
    const int px = x - left, py = y - top;
    return px >= 0 && px < W ? colour(px, py) : kTeal;
  };
  // The batches that reach the screen's last row, and the rest.
  const int shownRows = height_ - top, rest = (shownRows + batch - 1) / batch * batch;
  ASSERT_LT(rest, H);
  auto before = [](int x, int y) { return kEight[(x / 16 + y / 16) % 8]; };

  enum class End { Published, Dropped, TiledInstead };
  for (End end : {End::Published, End::Dropped, End::TiledInstead}) {
    SCOPED_TRACE(static_cast<int>(end));
    const Pixmap setter = PublishAsAnotherSetter(before);
    ASSERT_NE(setter, None);
    Connection c;
    const auto state = RootState(c);
    const ServerCount baseline = CountOthers(c);
    std::unique_ptr<WallpaperDraft> draft = backend_.Draft(W, H, false);
    ASSERT_NE(draft, nullptr);
    FeedRows(*draft, picture, W, H, batch, shownRows);
    ASSERT_TRUE(Eventually([&] { return c.Property("_XROOTPMAP_ID") != setter; }))
        << "not shown before the last rows";
    const auto shown = c.Property("_XROOTPMAP_ID");
    ASSERT_TRUE(shown);
    EXPECT_NE(RootState(c), state);
    EXPECT_TRUE(Eventually([&] { return static_cast<bool>(Shows(ReadRoot(), centred)); }));
    if (end == End::Dropped) {
      draft.reset();
      EXPECT_EQ(RootState(c), state);
      EXPECT_TRUE(Shows(ReadRoot(), before));
      const ServerCount after = CountOthers(c);
      EXPECT_EQ(after.Clients, baseline.Clients);
      EXPECT_EQ(after.Pixmaps, baseline.Pixmaps);
      continue;
    }
    FeedRows(*draft, picture, W, H, batch, -1, rest);
    if (end == End::Published) {
      ASSERT_TRUE(backend_.ApplyDrafted(file, WallpaperStyle::Centred, std::move(draft)));
      EXPECT_EQ(c.Property("_XROOTPMAP_ID"), shown);
      EXPECT_TRUE(Shows(ReadRoot(), centred));
    } else {
      ASSERT_TRUE(backend_.ApplyDrafted(file, WallpaperStyle::Tiled, std::move(draft)));
      EXPECT_TRUE(Shows(ReadRoot(), [&](int x, int y) { return colour(x % W, y); }));
    }
    // The other setter's client went, Tavrel's one retained came.
    const ServerCount after = CountOthers(c);
    EXPECT_EQ(after.Clients, baseline.Clients);
    EXPECT_EQ(after.Pixmaps, baseline.Pixmaps);
  }

  Connection c;
  XDeleteProperty(c.get(), c.Root(), XInternAtom(c.get(), "_XROOTPMAP_ID", False));
  XSync(c.get(), False);
  std::unique_ptr<WallpaperDraft> draft = backend_.Draft(W, H, false);
  ASSERT_NE(draft, nullptr);
  FeedRows(*draft, picture, W, H, batch, shownRows);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time to show, were it shown
  EXPECT_EQ(c.Property("_XROOTPMAP_ID"), std::nullopt);
  FeedRows(*draft, picture, W, H, batch, -1, rest);
  ASSERT_TRUE(backend_.ApplyDrafted(file, WallpaperStyle::Centred, std::move(draft)));
  EXPECT_TRUE(c.Property("_XROOTPMAP_ID"));
  EXPECT_TRUE(Shows(ReadRoot(), centred));

  // A picture of the screen's size shows the same in every placement, so its draft, shown, is
  // published as it is whatever placement the install hands over.
  const std::string screenPicture = Bmp24(width_, height_, colour);
  const std::string screenFile = Fixture("screen.bmp", screenPicture);
  for (WallpaperStyle style : {WallpaperStyle::Centred, WallpaperStyle::Tiled}) {
    SCOPED_TRACE(static_cast<int>(style));
    const Pixmap setter = PublishAsAnotherSetter(before);
    ASSERT_NE(setter, None);
    std::unique_ptr<WallpaperDraft> whole = backend_.Draft(width_, height_, true);
    ASSERT_NE(whole, nullptr);
    FeedRows(*whole, screenPicture, width_, height_, 50);
    ASSERT_TRUE(Eventually([&] { return c.Property("_XROOTPMAP_ID") != setter; }));
    const auto shown = c.Property("_XROOTPMAP_ID");
    ASSERT_TRUE(backend_.ApplyDrafted(screenFile, style, std::move(whole)));
    EXPECT_EQ(c.Property("_XROOTPMAP_ID"), shown);
    EXPECT_TRUE(Shows(ReadRoot(), colour));
  }
}

TEST_F(X11RootWallpaperTest, ReadsJpegAndPngPictures) {
  ASSERT_TRUE(trueColour_);
  // Four colour blocks of 16 x 16, wide enough that JPEG's blocks keep their colours.
  QImage picture(32, 32, QImage::Format_RGB32);
  const QRgb quad[4] = {kRed, kGreen, kBlue, kWhite};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) picture.setPixel(x, y, quad[(y / 16) * 2 + x / 16]);
  for (const char* format : {"png", "jpg"}) {
    SCOPED_TRACE(format);
    const std::string path = home_.Root() + "/own." + format;
    ASSERT_TRUE(picture.save(QString::fromStdString(path), format == std::string("jpg") ? "JPEG" : "PNG", 100));
    ASSERT_TRUE(backend_.Apply(path, WallpaperStyle::Tiled));
    Pixels shown = ReadRoot();
    shown.Tolerance = std::max(shown.Tolerance, 24);  // JPEG's loss at the block edges
    EXPECT_TRUE(Shows(shown, [&](int x, int y) {
      const int px = x % 32, py = y % 32;
      // The pixels next to a colour edge are left out of a lossy comparison.
      if ((px % 16 == 0 || px % 16 == 15 || py % 16 == 0 || py % 16 == 15)) return shown.At(x, y);
      return quad[(py / 16) * 2 + px / 16];
    }));
  }
}

// The pixel of an 8-bit-per-channel colour in the screen's default colour map.
unsigned long PixelOf(const Connection& c, QRgb colour) {
  XColor x{};
  x.red = static_cast<unsigned short>(qRed(colour) * 257);
  x.green = static_cast<unsigned short>(qGreen(colour) * 257);
  x.blue = static_cast<unsigned short>(qBlue(colour) * 257);
  XAllocColor(c.get(), DefaultColormap(c.get(), c.Screen()), &x);
  return x.pixel;
}

// A root window as a session's start-up leaves it without a wallpaper setter (xsetroot): nothing
// published, its own background of one colour, or of a 2 x 2 pattern of two.
void SetPlainRoot(const Connection& c, QRgb colour, std::optional<QRgb> other = std::nullopt) {
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XDeleteProperty(c.get(), c.Root(), XInternAtom(c.get(), name, False));
  if (other) {
    Pixmap pattern = XCreatePixmap(c.get(), c.Root(), 2, 2, DefaultDepth(c.get(), c.Screen()));
    GC gc = XCreateGC(c.get(), pattern, 0, nullptr);
    XSetForeground(c.get(), gc, PixelOf(c, colour));
    XFillRectangle(c.get(), pattern, gc, 0, 0, 2, 2);
    XSetForeground(c.get(), gc, PixelOf(c, *other));
    XDrawPoint(c.get(), pattern, gc, 1, 1);
    XFreeGC(c.get(), gc);
    XSetWindowBackgroundPixmap(c.get(), c.Root(), pattern);
    XFreePixmap(c.get(), pattern);
  } else {
    XSetWindowBackground(c.get(), c.Root(), PixelOf(c, colour));
  }
  XClearWindow(c.get(), c.Root());
  XSync(c.get(), False);
}

// A window of another colour over a part of the root, as long as the connection lives.
Window CoverRoot(const Connection& c, QRect part, QRgb colour) {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = PixelOf(c, colour);
  const Window w = XCreateWindow(
      c.get(), c.Root(), part.x(), part.y(), static_cast<unsigned>(part.width()),
      static_cast<unsigned>(part.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
      CWOverrideRedirect | CWBackPixel, &a);
  XMapWindow(c.get(), w);
  XSync(c.get(), False);
  return w;
}

// Windows mapped and destroyed while the desktop's colour is read (a tray icon docking at the
// same moment) never make the plain colour unknown: clearing the wallpaper still shows it.
TEST_F(X11RootWallpaperTest, ThePlainColourIsToldWhileOtherWindowsComeAndGo) {
  ASSERT_TRUE(trueColour_);
  const QRgb plain = qRgb(0x20, 0x30, 0x40);
  {
    Connection c;
    SetPlainRoot(c, plain);
  }
  const pid_t churn = fork();
  ASSERT_GE(churn, 0);
  if (churn == 0) {
    Connection c;
    for (;;) {
      const Window w = CoverRoot(c, QRect(10, 10, 50, 50), kRed);
      XDestroyWindow(c.get(), w);
      XSync(c.get(), False);
    }
  }
  int unknown = 0;
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(backend_.Current(), std::nullopt);
    if (!FileExists(home_.DataDir() + "/DesktopColour")) ++unknown;
  }
  kill(churn, SIGKILL);
  waitpid(churn, nullptr, 0);
  EXPECT_EQ(unknown, 0) << "readings that lost the desktop's colour";
  EXPECT_TRUE(backend_.Apply("", WallpaperStyle::Centred));
  EXPECT_TRUE(Shows(ReadRoot(), [plain](int, int) { return plain; }));
}

TEST_F(X11RootWallpaperTest, CurrentSavesAnotherSettersPictureAndKnowsTavrelsOwn) {
  ASSERT_TRUE(trueColour_);
  Connection c;
  const Atom rootPmap = XInternAtom(c.get(), "_XROOTPMAP_ID", False);
  XDeleteProperty(c.get(), c.Root(), rootPmap);
  XSync(c.get(), False);
  EXPECT_EQ(backend_.Current(), std::nullopt) << "nothing published tells nothing";

  const std::string file = Fixture("a.bmp", Bmp24(3, 3, [](int x, int y) { return kEight[x + y]; }));
  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Centred));
  EXPECT_EQ(backend_.Current(), (DesktopWallpaper{"", WallpaperStyle::Tiled, true}));

  // Another setter's pictures are saved, each under a name of its own, and show pixel for pixel
  // when that copy is tiled again.
  const std::function<QRgb(int, int)> pictures[2] = {
      [](int x, int y) { return kEight[(x / 7 + y / 5) % 8]; },
      [](int x, int y) { return qRgb(x % 256, y % 256, (x * y) % 256); },
  };
  std::vector<std::string> saved;
  for (const auto& picture : pictures) {
    ASSERT_NE(PublishAsAnotherSetter(picture), static_cast<Pixmap>(None));
    const auto current = backend_.Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->Style, WallpaperStyle::Tiled);
    EXPECT_FALSE(current->Own);
    EXPECT_EQ(current->File, home_.DataDir() + "/" + X11RootWallpaper::CaptureName(saved.size() + 1));
    EXPECT_EQ(backend_.Current(), current) << "the same picture met again is not saved again";
    saved.push_back(current->File);
  }
  EXPECT_FALSE(FileExists(home_.DataDir() + "/" + X11RootWallpaper::CaptureName(3)));
  for (size_t i = 0; i < saved.size(); ++i) {
    ASSERT_TRUE(backend_.Apply("", WallpaperStyle::Tiled));
    ASSERT_TRUE(backend_.Apply(saved[i], WallpaperStyle::Tiled));
    EXPECT_TRUE(Shows(ReadRoot(), pictures[i]));
  }

  // A published pixmap that is gone tells nothing.
  c.SetProperty("_XROOTPMAP_ID", 0x1fe00777);
  EXPECT_EQ(backend_.Current(), std::nullopt);
}

TEST_F(X11RootWallpaperTest, NoWallpaperShowsThePlainDesktopColourMetBefore) {
  ASSERT_TRUE(trueColour_);
  const QRgb plain = qRgb(0x20, 0x30, 0x40);
  const std::string file = Fixture("a.bmp", Bmp24(3, 3, [](int x, int y) { return kEight[x + y]; }));
  auto clearedShows = [&](X11RootWallpaper& backend, QRgb colour) {
    EXPECT_TRUE(backend.Apply(file, WallpaperStyle::Tiled));
    EXPECT_TRUE(backend.Apply("", WallpaperStyle::Centred));
    return Shows(ReadRoot(), [colour](int, int) { return colour; });
  };
  {
    Connection c;
    SetPlainRoot(c, plain);
    CoverRoot(c, QRect(100, 100, 300, 200), kRed);  // the windows on the desktop are not its colour
    // A window that only takes input (as some window managers lay over the screen) shows nothing.
    XSetWindowAttributes input{};
    input.override_redirect = True;
    XMapWindow(c.get(), XCreateWindow(c.get(), c.Root(), 0, 0, static_cast<unsigned>(width_),
                                      static_cast<unsigned>(height_), 0, 0, InputOnly,
                                      CopyFromParent, CWOverrideRedirect, &input));
    XSync(c.get(), False);
    EXPECT_EQ(backend_.Current(), std::nullopt) << "a colour is no wallpaper";
  }
  EXPECT_TRUE(clearedShows(backend_, plain));
  // Tavrel's own picture on the root tells no colour; a later run still knows the one met before.
  EXPECT_EQ(backend_.Current(), (DesktopWallpaper{"", WallpaperStyle::Tiled, true}));
  X11RootWallpaper later(home_.DataDir());
  EXPECT_TRUE(clearedShows(later, plain));
  EXPECT_FALSE(FileExists(home_.DataDir() + "/" + X11RootWallpaper::CaptureName(1)));

  // A desktop whose colour cannot be told from the root's pixels clears to the background colour.
  Connection c;
  SetPlainRoot(c, plain, kWhite);
  EXPECT_EQ(backend_.Current(), std::nullopt);
  EXPECT_TRUE(clearedShows(backend_, kTeal)) << "a pattern";
  SetPlainRoot(c, plain);
  const Window cover = CoverRoot(c, QRect(0, 0, width_, height_), kRed);
  EXPECT_EQ(backend_.Current(), std::nullopt);
  XUnmapWindow(c.get(), cover);
  XSync(c.get(), False);
  EXPECT_TRUE(clearedShows(backend_, kTeal)) << "a root covered all over";
}

// Two Tavrels of two settings folders on one display: the second starts while the first one's
// picture shows, so it never sees the plain desktop itself. Whichever clears last still shows
// the desktop's own colour.
TEST_F(X11RootWallpaperTest, ASecondTavrelLearnsTheDesktopColourFromTheFirst) {
  ASSERT_TRUE(trueColour_);
  const QRgb plain = qRgb(0x20, 0x30, 0x40);
  const std::string file = Fixture("a.bmp", Bmp24(3, 3, [](int x, int y) { return kEight[x + y]; }));
  {
    Connection c;
    SetPlainRoot(c, plain);
  }
  EXPECT_EQ(backend_.Current(), std::nullopt);
  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Tiled));
  const std::string otherData = home_.Root() + "/other-data";
  ASSERT_TRUE(MakeFolders(otherData));
  X11RootWallpaper second(otherData);
  EXPECT_EQ(second.Current(), (DesktopWallpaper{"", WallpaperStyle::Tiled, true}));
  ASSERT_TRUE(backend_.Apply("", WallpaperStyle::Centred));  // the first one exits
  EXPECT_TRUE(second.Apply("", WallpaperStyle::Centred));    // then the second
  EXPECT_TRUE(Shows(ReadRoot(), [plain](int, int) { return plain; }));
  // A Tavrel that knows no colour tells none: the one told before does not outlive it.
  {
    Connection c;
    SetPlainRoot(c, plain, kWhite);
  }
  EXPECT_EQ(backend_.Current(), std::nullopt);
  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Tiled));
  X11RootWallpaper third(home_.Root() + "/third-data");
  EXPECT_EQ(third.Current(), (DesktopWallpaper{"", WallpaperStyle::Tiled, true}));
  EXPECT_TRUE(third.Apply("", WallpaperStyle::Centred));
  EXPECT_TRUE(Shows(ReadRoot(), [](int, int) { return kTeal; }));
}

// Two RandR monitors of different sizes with a gap between them, for one test's lifetime.
class TwoMonitors {
 public:
  TwoMonitors() {
    ok_ = std::system("xrandr --setmonitor Left 600/150x480/120+0+0 screen >/dev/null 2>&1") == 0 &&
          std::system("xrandr --setmonitor Right 384/96x768/192+640+0 none >/dev/null 2>&1") == 0;
  }
  ~TwoMonitors() {
    std::system("xrandr --delmonitor Right >/dev/null 2>&1");
    std::system("xrandr --delmonitor Left >/dev/null 2>&1");
  }
  bool Ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST_F(X11RootWallpaperTest, EachMonitorShowsThePictureAsAScreenOfItsSize) {
  ASSERT_TRUE(trueColour_);
  ASSERT_EQ(width_, 1024);
  ASSERT_EQ(height_, 768);
  TwoMonitors monitors;
  ASSERT_TRUE(monitors.Ok()) << "xrandr --setmonitor (package x11-xserver-utils)";
  const QRect left(0, 0, 600, 480), right(640, 0, 384, 768);
  auto colour = [](int x, int y) { return kEight[(x % 4) + 4 * (y % 2)]; };
  const std::string file = Fixture("m.bmp", Bmp24(5, 3, colour));
  auto inMonitor = [&](int x, int y) -> const QRect* {
    for (const QRect* m : {&left, &right})
      if (m->contains(x, y)) return m;
    return nullptr;
  };

  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Centred));
  // (600 - 5) / 2 = 297, (480 - 3) / 2 = 238; 640 + (384 - 5) / 2 = 829, (768 - 3) / 2 = 382.
  EXPECT_TRUE(Shows(ReadRoot(), [&](int x, int y) {
    const QRect* m = inMonitor(x, y);
    if (!m) return kTeal;
    const int px = x - m->x() - (m->width() - 5) / 2, py = y - m->y() - (m->height() - 3) / 2;
    return px >= 0 && px < 5 && py >= 0 && py < 3 ? colour(px, py) : kTeal;
  }));

  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Tiled));
  EXPECT_TRUE(Shows(ReadRoot(), [&](int x, int y) {
    const QRect* m = inMonitor(x, y);
    return m ? colour((x - m->x()) % 5, (y - m->y()) % 3) : kTeal;
  }));

  // A captured root picture comes back across both monitors as it was.
  const auto picture = [](int x, int y) { return kEight[(x / 9 + y / 4) % 8]; };
  ASSERT_NE(PublishAsAnotherSetter(picture), static_cast<Pixmap>(None));
  const auto current = backend_.Current();
  ASSERT_TRUE(current);
  ASSERT_TRUE(backend_.Apply(file, WallpaperStyle::Stretched));
  ASSERT_TRUE(backend_.Apply(current->File, current->Style));
  EXPECT_TRUE(Shows(ReadRoot(), picture));
}

// Run only on a server whose default visual is not true-colour (the 8-bit run in CMake).
TEST_F(X11RootWallpaperTest, DISABLED_FailsCleanlyWithoutTrueColour) {
  ASSERT_FALSE(trueColour_) << "run this on a PseudoColor screen";
  const std::string file = Fixture("a.bmp", Bmp24(2, 2, [](int, int) { return kBlue; }));
  Connection c;
  const ServerCount before = CountOthers(c);
  EXPECT_FALSE(backend_.Apply(file, WallpaperStyle::Tiled));
  EXPECT_FALSE(backend_.Apply("", WallpaperStyle::Tiled));
  EXPECT_EQ(c.Property("_XROOTPMAP_ID"), std::nullopt);
  EXPECT_EQ(CountOthers(c).Clients, before.Clients);
}

}  // namespace
}  // namespace tavrel
