#include "platform/wallpaper/x11_wallpaper.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "picture/stretch.h"
#include "picture/wallpaper_file.h"

namespace tavrel {

namespace {

// Collects the X errors of one connection instead of letting Xlib's default handler end the
// process. The handler is process-wide, so errors of any other connection go on to the handler
// that was there before.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) {
    display_ = display;
    errors_ = 0;
    previous_ = XSetErrorHandler(&ErrorTrap::Handle);
  }
  ~ErrorTrap() {
    XSetErrorHandler(previous_);
    display_ = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to answer everything sent so far; returns the errors since last asked.
  int Collect() {
    XSync(display_, False);
    int n = errors_;
    errors_ = 0;
    return n;
  }

 private:
  static int Handle(Display* display, XErrorEvent* event) {
    if (display == display_) {
      ++errors_;
      return 0;
    }
    return previous_ ? previous_(display, event) : 0;
  }
  static inline Display* display_ = nullptr;
  static inline int errors_ = 0;
  static inline XErrorHandler previous_ = nullptr;
};

std::optional<Pixmap> PixmapProperty(Display* display, Window root, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Pixmap> result;
  if (XGetWindowProperty(display, root, property, 0, 1, False, XA_PIXMAP, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_PIXMAP && format == 32 && count == 1 && data) {
    // Format 32 property data comes back as an array of long.
    result = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return result;
}

// A stale property can name an ID whose client slot the server has since given to another
// connection; only a pixmap that exists is a setter's pixmap to free.
bool IsLivePixmap(Display* display, ErrorTrap& trap, Pixmap pixmap) {
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  const Status status = XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth);
  if (trap.Collect() != 0 || status == 0) return false;
  // A drawable is a window or a pixmap; only a window has window attributes.
  XWindowAttributes attributes;
  XGetWindowAttributes(display, pixmap, &attributes);
  return trap.Collect() != 0;
}

bool InRange(const xcb_setup_t* setup, XID id) {
  return setup && (id & ~static_cast<XID>(setup->resource_id_mask)) == setup->resource_id_base;
}

// Whether the ID belongs to the program's own X connection (Qt's), which is never killed.
bool IsOwnResource(XID id) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  return InRange(xcb_get_setup(x11->connection()), id);
}

// Whether the ID lies in the range of the given connection. The server hands a new connection
// the range of one that has gone, so a stale property can name an ID of the setter's own range,
// one that its new pixmap may even have taken.
bool IsConnectionResource(Display* display, XID id) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  return connection && InRange(xcb_get_setup(connection), id);
}

// The monitors RandR reports (version 1.5 and later); none without it.
std::vector<QRect> Monitors(Display* display, Window root) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5))
    return {};
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
  std::vector<QRect> monitors;
  for (int i = 0; info && i < count; ++i)
    if (info[i].width > 0 && info[i].height > 0)
      monitors.emplace_back(info[i].x, info[i].y, info[i].width, info[i].height);
  if (info) XRRFreeMonitors(info);
  return monitors;
}

struct Channel {
  int shift = 0;
  unsigned long max = 0;  // the channel's largest value, after the shift
  explicit Channel(unsigned long mask) {
    if (!mask) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
  }
  unsigned long Encode(unsigned value8) const {
    return ((value8 * max + 127) / 255) << shift;
  }
  unsigned Decode(unsigned long pixel) const {
    if (!max) return 0;
    return static_cast<unsigned>((((pixel >> shift) & max) * 255 + max / 2) / max);
  }
};

// A band of screen rows on the client side, a quarter of a megabyte at most, so that no single
// request outgrows what the server accepts; its pixels are held here, not by Xlib.
class RowBand {
 public:
  RowBand(Display* display, Visual* visual, int depth, int width, int height)
      : rows(std::clamp((256 * 1024) / (width * 4), 1, height)),
        image(XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                           static_cast<unsigned>(width), static_cast<unsigned>(rows),
                           BitmapPad(display), 0)) {
    if (!image) return;
    buffer_.resize(static_cast<size_t>(image->bytes_per_line) * rows);
    image->data = buffer_.data();
  }
  ~RowBand() {
    if (!image) return;
    image->data = nullptr;  // the buffer is ours
    XDestroyImage(image);
  }
  RowBand(const RowBand&) = delete;
  RowBand& operator=(const RowBand&) = delete;
  char* Row(int y) { return buffer_.data() + static_cast<size_t>(image->bytes_per_line) * y; }

  const int rows;
  XImage* const image;

 private:
  std::vector<char> buffer_;
};

// Draws the composed image into the pixmap band by band, so that the client never holds a second
// full-screen copy.
bool DrawImage(Display* display, Pixmap pixmap, Visual* visual, int depth, const QImage& image) {
  const int width = image.width();
  const int height = image.height();
  RowBand rowBand(display, visual, depth, width, height);
  if (!rowBand.image) return false;
  XImage* band = rowBand.image;
  const int rows = rowBand.rows;

  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  const bool hostLsbFirst = std::endian::native == std::endian::little;
  const bool direct = band->bits_per_pixel == 32 && visual->red_mask == 0xff0000 &&
                      visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff &&
                      (band->byte_order == LSBFirst) == hostLsbFirst;

  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  for (int top = 0; top < height; top += rows) {
    const int count = std::min(rows, height - top);
    for (int y = 0; y < count; ++y) {
      const auto* source = reinterpret_cast<const QRgb*>(image.constScanLine(top + y));
      if (direct) {
        std::memcpy(rowBand.Row(y), source, static_cast<size_t>(width) * 4);
        continue;
      }
      for (int x = 0; x < width; ++x) {
        const QRgb c = source[x];
        XPutPixel(band, x, y,
                  red.Encode(qRed(c)) | green.Encode(qGreen(c)) | blue.Encode(qBlue(c)));
      }
    }
    XPutImage(display, pixmap, gc, band, 0, 0, 0, top, static_cast<unsigned>(width),
              static_cast<unsigned>(count));
  }
  XFreeGC(display, gc);
  return true;
}

// A plain 24-bit Windows bitmap file (uncompressed, bottom row first), as Tavrel's conversion
// writes it: the rows a screen shows are read straight from the file into the pixmap's bands,
// with no image of the picture or of the screen in between. A file cut short fails the read.
class PlainBitmap {
 public:
  explicit PlainBitmap(const std::string& path) {
    if (path.empty()) return;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    unsigned char h[54];
    struct stat info;
    if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) ||
        pread(fd_, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) {
      Close();
      return;
    }
    const auto le = [&h](int at, int bytes) {
      uint32_t value = 0;
      for (int i = bytes - 1; i >= 0; --i) value = value << 8 | h[at + i];
      return value;
    };
    const uint32_t width = le(18, 4), height = le(22, 4);
    const bool plain = h[0] == 'B' && h[1] == 'M' && le(14, 4) == 40 && le(26, 2) == 1 &&
                       le(28, 2) == 24 && le(30, 4) == 0 && width > 0 && height > 0 &&
                       width <= 65535 && height <= 65535 && le(10, 4) >= 54;
    if (!plain) {
      Close();
      return;
    }
    size_ = QSize(static_cast<int>(width), static_cast<int>(height));
    offset_ = le(10, 4);
    stride_ = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
  }
  ~PlainBitmap() { Close(); }
  PlainBitmap(const PlainBitmap&) = delete;
  PlainBitmap& operator=(const PlainBitmap&) = delete;

  bool Ok() const { return fd_ >= 0; }
  QSize Size() const { return size_; }
  // Bytes from one row to the next in the file.
  uint64_t Stride() const { return stride_; }
  // Reads count pixels of row y (0 the top row) from column x, blue, green, red each.
  bool ReadRow(int y, int x, int count, unsigned char* to) const {
    return ReadAt(offset_ + uint64_t(size_.height() - 1 - y) * stride_ + uint64_t(x) * 3,
                  static_cast<size_t>(count) * 3, to);
  }
  // Reads the whole rows y to y + count - 1 (0 the top row) as the file holds them, bottom row
  // first, Stride() bytes each.
  bool ReadRows(int y, int count, unsigned char* to) const {
    return ReadAt(offset_ + uint64_t(size_.height() - y - count) * stride_,
                  static_cast<size_t>(count) * stride_, to);
  }

 private:
  bool ReadAt(uint64_t at, size_t length, unsigned char* to) const {
    size_t done = 0;
    while (done < length) {
      const ssize_t n = pread(fd_, to + done, length - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  QSize size_;
  uint64_t offset_ = 0;
  uint64_t stride_ = 0;
};

// Whether the server takes the screen's pixels as 32-bit words in the host's order with red,
// green and blue at their usual places, as DrawImage's straight copy needs.
bool DirectVisual(Display* display, Visual* visual, int depth) {
  XImage* probe = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               1, 1, BitmapPad(display), 0);
  if (!probe) return false;
  const bool hostLsbFirst = std::endian::native == std::endian::little;
  const bool direct = probe->bits_per_pixel == 32 && visual->red_mask == 0xff0000 &&
                      visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff &&
                      (probe->byte_order == LSBFirst) == hostLsbFirst;
  XDestroyImage(probe);
  return direct;
}

// Draws the bitmap centred on a screen of the pixmap's size (one of the screen's size fills it,
// which is also how it shows tiled or stretched), band by band from the file: the pixels that
// ComposeRootImage and DrawImage would give.
bool DrawRowsFromFile(Display* display, Pixmap pixmap, Visual* visual, int depth, int width,
                      int height, const PlainBitmap& bitmap) {
  RowBand rowBand(display, visual, depth, width, height);
  if (!rowBand.image) return false;
  XImage* band = rowBand.image;
  const int rows = rowBand.rows;
  const int pw = bitmap.Size().width(), ph = bitmap.Size().height();
  const int left = (width - pw) / 2, top = (height - ph) / 2;  // truncated towards zero
  const int x0 = std::max(left, 0), x1 = std::min(left + pw, width);
  const int y0 = std::max(top, 0), y1 = std::min(top + ph, height);
  // Where the screen shows whole rows of the picture (it is no wider than the screen), a band's
  // rows lie together in the file and are read at once; otherwise row by row, only what shows.
  const bool wholeRows = x0 == left && x1 == left + pw;
  const size_t stride = static_cast<size_t>(bitmap.Stride());
  std::vector<unsigned char> from(wholeRows ? stride * static_cast<size_t>(rows)
                                            : static_cast<size_t>(std::max(x1 - x0, 0)) * 3);
  const QRgb background = 0xff000000u | BackgroundColour;
  bool ok = true;
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  for (int bandTop = 0; ok && bandTop < height; bandTop += rows) {
    const int count = std::min(rows, height - bandTop);
    // The band's rows of the picture, bandFirst to bandLast - 1 of the screen.
    const int bandFirst = std::max(bandTop, y0), bandLast = std::min(bandTop + count, y1);
    if (wholeRows && bandFirst < bandLast)
      ok = bitmap.ReadRows(bandFirst - top, bandLast - bandFirst, from.data());
    for (int y = 0; ok && y < count; ++y) {
      auto* to = reinterpret_cast<QRgb*>(rowBand.Row(y));
      const int sy = bandTop + y;
      if (sy < y0 || sy >= y1 || x1 <= x0) {
        std::fill(to, to + width, background);
        continue;
      }
      std::fill(to, to + x0, background);
      std::fill(to + x1, to + width, background);
      const unsigned char* p = from.data();
      if (wholeRows)
        p += static_cast<size_t>(bandLast - 1 - sy) * stride;  // the file's order: bottom row first
      else
        ok = bitmap.ReadRow(sy - top, x0 - left, x1 - x0, from.data());
      for (int x = x0; x < x1; ++x, p += 3)
        to[x] = 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    if (ok)
      XPutImage(display, pixmap, gc, band, 0, 0, 0, bandTop, static_cast<unsigned>(width),
                static_cast<unsigned>(count));
  }
  XFreeGC(display, gc);
  return ok;
}

// The root-window property that tells the desktop's own colour under Tavrel's pixmap, as
// 0xRRGGBB, for as long as a Tavrel's pixmap is published. Another Tavrel on the same display
// (another settings folder) that starts meanwhile meets only that pixmap, and learns the colour
// from here that clearing the wallpaper has to give back.
constexpr const char* ColourProperty = "_TAVREL_DESKTOP_COLOUR";

std::optional<unsigned long> CardinalProperty(Display* display, Window root, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> result;
  if (XGetWindowProperty(display, root, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 1 && data) {
    result = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return result;
}

std::optional<QRgb> ColourUnderTavrel(Display* display, Window root) {
  const std::optional<unsigned long> value =
      CardinalProperty(display, root, XInternAtom(display, ColourProperty, False));
  if (!value) return std::nullopt;
  return qRgb(0, 0, 0) | (static_cast<QRgb>(*value) & 0xffffffu);
}

// What the root window tells of its wallpaper: the properties a publication changes.
struct RootProperties {
  Atom RootPmap = None, Esetroot = None, Own = None, Colour = None;
  std::optional<Pixmap> RootPmapValue, EsetrootValue, OwnValue;
  std::optional<unsigned long> ColourValue;

  explicit RootProperties(Display* display) {
    const Window root = DefaultRootWindow(display);
    const char* names[4] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", X11RootWallpaper::OwnProperty,
                            ColourProperty};
    Atom atoms[4] = {None, None, None, None};
    XInternAtoms(display, const_cast<char**>(names), 4, False, atoms);
    RootPmap = atoms[0], Esetroot = atoms[1], Own = atoms[2], Colour = atoms[3];
    RootPmapValue = PixmapProperty(display, root, RootPmap);
    EsetrootValue = PixmapProperty(display, root, Esetroot);
    OwnValue = PixmapProperty(display, root, Own);
    ColourValue = CardinalProperty(display, root, Colour);
  }

  // Whether _XROOTPMAP_ID names a pixmap that exists, and not one of this connection's: a stale
  // name can name an ID that the server has since given to this connection.
  bool NamesLivePixmap(Display* display, ErrorTrap& trap) const {
    return RootPmapValue && *RootPmapValue != None &&
           !IsConnectionResource(display, *RootPmapValue) && IsLivePixmap(display, trap, *RootPmapValue);
  }

  // Names the pixmap as the root's wallpaper, with the desktop's colour under it where known.
  // Requests only, never a reply: from any thread that has the connection to itself.
  void Publish(Display* display, Pixmap pixmap, std::optional<QRgb> colour) const {
    xcb_connection_t* c = XGetXCBConnection(display);
    const auto root = static_cast<xcb_window_t>(DefaultRootWindow(display));
    for (Atom property : {RootPmap, Esetroot, Own}) SetPixmap(c, root, property, pixmap);
    SetCardinal(c, root, Colour, colour ? std::optional<unsigned long>(*colour & 0xffffffu) : std::nullopt);
    SetBackground(c, root, pixmap);
  }

  // Puts back the values read, and the picture they named as the root's background.
  void Restore(Display* display) const {
    xcb_connection_t* c = XGetXCBConnection(display);
    const auto root = static_cast<xcb_window_t>(DefaultRootWindow(display));
    SetPixmap(c, root, RootPmap, RootPmapValue);
    SetPixmap(c, root, Esetroot, EsetrootValue);
    SetPixmap(c, root, Own, OwnValue);
    SetCardinal(c, root, Colour, ColourValue);
    if (RootPmapValue) SetBackground(c, root, *RootPmapValue);
  }

 private:
  static void SetPixmap(xcb_connection_t* c, xcb_window_t root, Atom property,
                        std::optional<Pixmap> value) {
    const auto id = static_cast<uint32_t>(value.value_or(None));
    if (value)
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, static_cast<xcb_atom_t>(property),
                          XCB_ATOM_PIXMAP, 32, 1, &id);
    else
      xcb_delete_property(c, root, static_cast<xcb_atom_t>(property));
  }
  static void SetCardinal(xcb_connection_t* c, xcb_window_t root, Atom property,
                          std::optional<unsigned long> value) {
    const auto number = static_cast<uint32_t>(value.value_or(0));
    if (value)
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, static_cast<xcb_atom_t>(property),
                          XCB_ATOM_CARDINAL, 32, 1, &number);
    else
      xcb_delete_property(c, root, static_cast<xcb_atom_t>(property));
  }
  static void SetBackground(xcb_connection_t* c, xcb_window_t root, Pixmap pixmap) {
    const auto id = static_cast<uint32_t>(pixmap);
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &id);
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    xcb_flush(c);
  }
};

// The whole screen as DrawRowsFromFile draws a converted picture, centred, or stretched to the
// screen as StretchToFile copies it, made from the picture's rows while they are converted: each
// band of screen rows goes to the server as soon as the rows it shows are in. On its own
// connection, which only one thread uses at a time; the X errors of its requests wait in the
// connection's queue until Publish or the destructor collects them.
//
// Once every screen row is in, the draft is shown at once, while the rest of the picture is still
// being converted, provided the root shows a live pixmap it can go back to: dropped unpublished
// (the conversion or the install failed after all), it puts back the root's properties and that
// pixmap. Its predecessor is only freed when it is published.
class X11RootDraft : public WallpaperDraft {
 public:
  X11RootDraft(Display* display, int width, int height, int pictureWidth, int pictureHeight,
               bool stretch, std::optional<QRgb> colour)
      : display_(display),
        connection_(XGetXCBConnection(display)),
        width_(width),
        height_(height),
        pw_(pictureWidth),
        ph_(pictureHeight),
        stretch_(stretch),
        colour_(colour),
        before_(display) {
    const int screen = DefaultScreen(display);
    const xcb_window_t root = static_cast<xcb_window_t>(RootWindow(display, screen));
    {
      // Asked before this connection makes a pixmap, which could take the ID of a stale name.
      ErrorTrap trap(display);
      early_ = before_.NamesLivePixmap(display, trap);
    }
    if (stretch_) {
      x0_ = 0, x1_ = width_, y0_ = 0, y1_ = height_;
      columns_ = StretchPicks(pw_, width_);
    } else {
      left_ = (width_ - pw_) / 2, top_ = (height_ - ph_) / 2;  // truncated towards zero
      x0_ = std::max(left_, 0), x1_ = std::min(left_ + pw_, width_);
      y0_ = std::max(top_, 0), y1_ = std::min(top_ + ph_, height_);
    }
    next_ = y0_;
    // Quarter-megabyte requests at most, as the file's bands.
    bandRows_ = std::clamp((128 * 1024) / (std::max(x1_ - x0_, 1) * 4), 1, std::max(height_, 1));
    band_.resize(static_cast<size_t>(std::max(x1_ - x0_, 0)) * static_cast<size_t>(bandRows_));
    pixmap_ = xcb_generate_id(connection_);
    gc_ = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, static_cast<uint8_t>(DefaultDepth(display, screen)), pixmap_,
                      root, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_));
    const uint32_t background = BackgroundColour;
    xcb_create_gc(connection_, gc_, pixmap_, XCB_GC_FOREGROUND, &background);
    // What the picture leaves of the screen, in one request.
    const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_)};
    if (x1_ - x0_ < width_ || y1_ - y0_ < height_) xcb_poly_fill_rectangle(connection_, pixmap_, gc_, 1, &all);
    xcb_flush(connection_);
  }
  ~X11RootDraft() override {
    if (!display_) return;
    // Closing waits for the server, whose errors for the draft's requests must not reach Xlib's
    // default handler, which ends the program.
    ErrorTrap trap(display_);
    if (shown_) before_.Restore(display_);
    trap.Collect();
    XCloseDisplay(display_);
  }
  X11RootDraft(const X11RootDraft&) = delete;
  X11RootDraft& operator=(const X11RootDraft&) = delete;

  void Rows(int Top, int Count, const unsigned char* BottomFirst, size_t Stride) override {
    if (Top != seen_) {  // rows skipped: the draft can never be whole
      seen_ = -1;
      return;
    }
    seen_ = Top + Count;
    const auto row = [&](int r) { return BottomFirst + static_cast<size_t>(Top + Count - 1 - r) * Stride; };
    for (; next_ < y1_; ++next_) {
      // The picture row that screen row next_ shows, once it is in.
      const int r = stretch_ ? StretchPick(next_, ph_, height_) : next_ - top_;
      if (r >= Top + Count) break;
      const unsigned char* p = row(r);
      uint32_t* to = band_.data() + static_cast<size_t>(bandFill_) * static_cast<size_t>(x1_ - x0_);
      if (stretch_) {
        for (int x = 0; x < width_; ++x) {
          const unsigned char* c = p + 3 * static_cast<size_t>(columns_[x]);
          to[x] = 0xff000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
        }
      } else {
        p += 3 * static_cast<size_t>(x0_ - left_);
        for (int x = x0_; x < x1_; ++x, p += 3)
          *to++ = 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
      if (++bandFill_ == bandRows_ || next_ + 1 == y1_) PutBand(next_ + 1 - bandFill_);
    }
    if (early_ && !shown_ && next_ == y1_ && seen_ > 0) {
      before_.Publish(display_, pixmap_, colour_);
      shown_ = true;
    }
  }

  // Whether every screen row is in the pixmap, as drawn for a screen of this size.
  bool Whole(int width, int height) const {
    return seen_ == ph_ && next_ == y1_ && width == width_ && height == height_;
  }
  // Whether a bitmap of this size shown in this style shows exactly the draft's pixels: the
  // picture itself centred, its copy of the screen's size stretched. One of the screen's size
  // shows the same in every style.
  bool StandsFor(QSize file, WallpaperStyle style) const {
    const QSize screen(width_, height_);
    if (file != (stretch_ ? screen : QSize(pw_, ph_))) return false;
    return file == screen || style == (stretch_ ? WallpaperStyle::Stretched : WallpaperStyle::Centred);
  }
  Display* Connection() const { return display_; }
  Pixmap Drawn() const { return pixmap_; }
  // Whether the root names the draft's pixmap already; then Before tells what it named before.
  bool Shown() const { return shown_; }
  const RootProperties& Before() const { return before_; }
  // The desktop's own colour as it was known when the draft was made.
  std::optional<QRgb> Colour() const { return colour_; }
  // Publish takes the connection over.
  Display* Release() { return std::exchange(display_, nullptr); }

 private:
  void PutBand(int top) {
    const int w = x1_ - x0_;
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, static_cast<uint16_t>(w),
                  static_cast<uint16_t>(bandFill_), static_cast<int16_t>(x0_), static_cast<int16_t>(top),
                  0, static_cast<uint8_t>(DefaultDepth(display_, DefaultScreen(display_))),
                  static_cast<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(bandFill_) * 4),
                  reinterpret_cast<const uint8_t*>(band_.data()));
    xcb_flush(connection_);
    bandFill_ = 0;
  }

  Display* display_;
  xcb_connection_t* connection_;
  const int width_, height_, pw_, ph_;
  const bool stretch_;
  int left_ = 0, top_ = 0, x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  std::vector<int> columns_;  // stretched: the picture column of each screen column
  int next_ = 0;              // the next screen row to make
  int seen_ = 0;              // the picture rows seen so far, -1 after a gap
  int bandRows_ = 1, bandFill_ = 0;
  std::vector<uint32_t> band_;
  xcb_pixmap_t pixmap_ = 0;
  xcb_gcontext_t gc_ = 0;
  const std::optional<QRgb> colour_;  // the desktop's own colour, published beside the pixmap
  const RootProperties before_;
  bool early_ = false;  // whether it may be shown before it is published
  bool shown_ = false;
};

// Everything that happens on the setter's own connection. On success the connection is left in
// RetainPermanent mode, so its pixmap outlives it once it is closed. colour: the desktop's own
// colour where it is known, told to other Tavrels beside the pixmap. The picture is read (Load)
// only when it does not go straight from the file. With a draft (whose connection display is) its
// pixmap is the one published, when it fits the screen as it is now; false otherwise.
bool Publish(Display* display, ErrorTrap& trap, PicturePart& picture, WallpaperStyle style,
             std::optional<QRgb> colour, const PlainBitmap& file,
             const std::function<bool(PicturePart&)>& Load, const X11RootDraft* draft = nullptr) {
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  if (visual->c_class != TrueColor) return false;

  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  const std::vector<QRect> monitors = Monitors(display, root);
  // A bitmap file centred on one screen, or filling it, goes from the file to the pixmap.
  const bool oneScreen =
      monitors.empty() || (monitors.size() == 1 && monitors[0] == QRect(0, 0, width, height));
  if (draft && (!oneScreen || !draft->Whole(width, height))) return false;
  const bool fromFile = !draft && file.Ok() && oneScreen && DirectVisual(display, visual, depth) &&
                        (style == WallpaperStyle::Centred || file.Size() == QSize(width, height));
  QImage image;
  if (!fromFile && !draft) {
    if (!Load(picture)) return false;
    image = ComposeMonitors(picture, style, width, height, monitors);
    if (image.isNull()) return false;
  }

  // The previous setter's retained pixmap is freed by killing the client that holds it, but only
  // when both properties name it: then it is a setter's pixmap by convention and not something a
  // live program owns. Whether it still exists is asked before this connection makes a pixmap of
  // its own, which can take the same ID when the property is stale. A draft shown already knows
  // what the root named before it.
  const bool shown = draft && draft->Shown();
  const RootProperties before = shown ? draft->Before() : RootProperties(display);
  const auto& previous = before.RootPmapValue;
  const bool killPrevious = previous && before.EsetrootValue == previous &&
                            !IsOwnResource(*previous) && before.NamesLivePixmap(display, trap);

  const Pixmap pixmap = draft ? draft->Drawn()
                              : XCreatePixmap(display, root, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), static_cast<unsigned>(depth));
  const bool drawn = draft      ? true
                     : fromFile ? DrawRowsFromFile(display, pixmap, visual, depth, width, height, file)
                                : DrawImage(display, pixmap, visual, depth, image);
  if (!drawn || trap.Collect() > 0) return false;

  if (killPrevious) {
    // It may have gone meanwhile; the kill's errors mean nothing then.
    XKillClient(display, *previous);
    trap.Collect();
  }

  if (!shown) before.Publish(display, pixmap, colour);
  if (trap.Collect() > 0) return false;

  XSetCloseDownMode(display, RetainPermanent);
  return trap.Collect() == 0;
}

// The pixels of a pixmap of the screen's depth, as an RGB32 image; null when it cannot be read.
QImage ReadPixmap(Display* display, ErrorTrap& trap, Pixmap pixmap) {
  Window root;
  int x, y;
  unsigned width = 0, height = 0, border, depth = 0;
  const Status status = XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth);
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  // A picture larger than any screen is not a wallpaper worth a gigabyte of memory.
  if (trap.Collect() != 0 || status == 0 || width == 0 || height == 0 ||
      static_cast<int>(depth) != DefaultDepth(display, screen) || visual->c_class != TrueColor ||
      static_cast<unsigned long long>(width) * height > 64ull * 1024 * 1024)
    return {};
  XImage* image = XGetImage(display, pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
  if (trap.Collect() != 0 || !image) {
    if (image) XDestroyImage(image);
    return {};
  }
  QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  for (int row = 0; !picture.isNull() && row < picture.height(); ++row) {
    auto* to = reinterpret_cast<QRgb*>(picture.scanLine(row));
    for (int column = 0; column < picture.width(); ++column) {
      const unsigned long p = XGetPixel(image, column, row);
      to[column] = qRgb(static_cast<int>(red.Decode(p)), static_cast<int>(green.Decode(p)),
                        static_cast<int>(blue.Decode(p)));
    }
  }
  XDestroyImage(image);
  return picture;
}

// The colour of the desktop itself, which a root window shows where no window covers it while no
// wallpaper is published (xsetroot -solid, or the server's plain default). X does not tell a
// window's background, so it is read from those pixels; a pattern, a root covered all over (a
// desktop program's window) or one that cannot be read tells nothing.
std::optional<QRgb> ReadPlainRootColour(Display* display, ErrorTrap& trap) {
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  if (visual->c_class != TrueColor || width <= 0 || height <= 0 ||
      static_cast<unsigned long long>(width) * height > 64ull * 1024 * 1024)
    return std::nullopt;
  // Held still while the windows and the pixels are read: a window mapped, moved or destroyed
  // in between (a tray icon docking at start-up) would make a plain colour look like a picture.
  struct ServerGrab {
    Display* display;
    ~ServerGrab() {
      XUngrabServer(display);
      XFlush(display);
    }
  } grab{display};
  XGrabServer(display);
  QRegion uncovered(0, 0, width, height);
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      // An input-only window shows nothing, so it covers nothing.
      if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
          a.c_class == InputOnly)
        continue;
      uncovered -= QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
    }
    if (children) XFree(children);
  }
  if (trap.Collect() != 0 || uncovered.isEmpty()) return std::nullopt;
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (trap.Collect() != 0 || !image) {
    if (image) XDestroyImage(image);
    return std::nullopt;
  }
  const unsigned long pixel = XGetPixel(image, uncovered.begin()->x(), uncovered.begin()->y());
  bool plain = true;
  for (const QRect& part : uncovered) {
    for (int y = part.top(); plain && y <= part.bottom(); ++y)
      for (int x = part.left(); plain && x <= part.right(); ++x) plain = XGetPixel(image, x, y) == pixel;
  }
  XDestroyImage(image);
  if (!plain) return std::nullopt;
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  return qRgb(static_cast<int>(red.Decode(pixel)), static_cast<int>(green.Decode(pixel)),
              static_cast<int>(blue.Decode(pixel)));
}

// Saves the picture as a bitmap under the first capture name not taken, unless a capture already
// holds exactly these bytes (the same picture met again at a later start). Empty on failure.
std::string SaveCapture(const std::string& dataDir, const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "BMP")) return {};
  const std::string data(bytes.constData(), static_cast<size_t>(bytes.size()));
  // A folder of their own: the user's wallpaper folder may become this one, and Tavrel's working
  // bitmaps must not show up there as pictures.
  if (!MakeFolders(dataDir + "/" + X11RootWallpaper::CaptureFolder)) return {};
  for (int number = 1; number < 10000; ++number) {
    const std::string path = dataDir + "/" + X11RootWallpaper::CaptureName(number);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return ReplaceFileAtomic(path, data) ? path : std::string();
    std::string existing;
    if (S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) == data.size() &&
        ReadWholeFile(path, existing) && existing == data)
      return path;
  }
  return {};
}

// Copies a block of the picture into the screen-format image at a point, converting its pixels
// row by row: the 24-bit pictures that bitmap files give straight, others through Qt.
void CopyBlock(const QImage& picture, const QRect& block, QImage& screen, QPoint at) {
  if (picture.format() == QImage::Format_BGR888) {
    for (int y = 0; y < block.height(); ++y) {
      const uchar* from = picture.constScanLine(block.y() + y) + 3 * block.x();
      auto* to = reinterpret_cast<QRgb*>(screen.scanLine(at.y() + y)) + at.x();
      for (int x = 0; x < block.width(); ++x, from += 3)
        to[x] = 0xff000000u | uint32_t(from[2]) << 16 | uint32_t(from[1]) << 8 | from[0];
    }
    return;
  }
  const QImage source = picture.copy(block).convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y)
    std::memcpy(reinterpret_cast<QRgb*>(screen.scanLine(at.y() + y)) + at.x(), source.constScanLine(y),
                static_cast<size_t>(source.width()) * sizeof(QRgb));
}

}  // namespace

QImage ComposeRootImage(const QImage& picture, WallpaperStyle style, int width, int height) {
  return ComposeRootImage(PicturePart{picture, QPoint(0, 0), picture.size()}, style, width, height);
}

QImage ComposeRootImage(const PicturePart& picture, WallpaperStyle style, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  QImage screen = NewImage(QSize(width, height), QImage::Format_RGB32);
  if (screen.isNull()) return screen;
  screen.fill(QColor::fromRgb(0xff000000u | BackgroundColour));
  const QImage& pixels = picture.Pixels;
  if (pixels.isNull()) return screen;

  // Only the part of the picture that shows is converted to the screen's format: a large photo
  // centred on a small screen costs the screen's pixels, not the photo's.
  if (style == WallpaperStyle::Stretched) {
    QPainter painter(&screen);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(0, 0, width, height),
                      pixels.hasAlphaChannel() ? pixels.convertToFormat(QImage::Format_RGB32) : pixels);
    return screen;
  }

  const int pw = picture.Size.width();
  const int ph = picture.Size.height();
  const QPoint at = picture.At;
  if (style == WallpaperStyle::Tiled) {
    const int tw = std::min(pw, width), th = std::min(ph, height);
    QImage source(tw, th, QImage::Format_RGB32);
    if (source.isNull()) return {};
    CopyBlock(pixels, QRect(0, 0, tw, th).translated(-at), source, QPoint(0, 0));
    for (int y = 0; y < height; ++y) {
      const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y % ph));
      auto* to = reinterpret_cast<QRgb*>(screen.scanLine(y));
      for (int x = 0; x < width; x += pw)
        std::memcpy(to + x, from, static_cast<size_t>(std::min(tw, width - x)) * sizeof(QRgb));
    }
    return screen;
  }

  // Centred: the offsets truncate towards zero, also when the picture is larger than the screen.
  const int left = (width - pw) / 2;
  const int top = (height - ph) / 2;
  const int x0 = std::max(left, 0), x1 = std::min(left + pw, width);
  const int y0 = std::max(top, 0), y1 = std::min(top + ph, height);
  CopyBlock(pixels, QRect(x0 - left, y0 - top, x1 - x0, y1 - y0).translated(-at), screen,
            QPoint(x0, y0));
  return screen;
}

QImage ComposeMonitors(const PicturePart& picture, WallpaperStyle style, int width, int height,
                       const std::vector<QRect>& monitors) {
  const QRect whole(0, 0, width, height);
  if (monitors.empty() || (monitors.size() == 1 && monitors[0] == whole) ||
      (style == WallpaperStyle::Tiled && picture.Size == whole.size()))
    return ComposeRootImage(picture, style, width, height);
  QImage root = ComposeRootImage(QImage(), style, width, height);
  if (root.isNull()) return root;
  QPainter painter(&root);
  for (const QRect& monitor : monitors) {
    if (!monitor.intersects(whole)) continue;
    const QImage shown = ComposeRootImage(picture, style, monitor.width(), monitor.height());
    if (shown.isNull()) return {};
    painter.drawImage(monitor.topLeft(), shown);
  }
  return root;
}

QRect PartShown(QSize picture, WallpaperStyle style, int width, int height) {
  const QRect whole(QPoint(0, 0), picture);
  if (style == WallpaperStyle::Tiled) return QRect(0, 0, width, height) & whole;
  if (style == WallpaperStyle::Centred) {
    // As ComposeRootImage centres: the offsets truncate towards zero. A monitor smaller than the
    // root window shows a part within this one.
    const int left = std::max((picture.width() - width) / 2, 0);
    const int top = std::max((picture.height() - height) / 2, 0);
    return QRect(left, top, width, height) & whole;
  }
  return whole;
}

X11RootWallpaper::X11RootWallpaper(std::string dataDir) : dataDir_(std::move(dataDir)) {}

std::string X11RootWallpaper::DesktopColourPath() const { return dataDir_ + "/DesktopColour"; }

std::optional<QRgb> X11RootWallpaper::DesktopColour() const {
  std::string text;
  if (!ReadWholeFile(DesktopColourPath(), text)) return std::nullopt;
  const QColor colour(QString::fromStdString(text).trimmed());
  if (!colour.isValid()) return std::nullopt;
  return colour.rgb();
}

void X11RootWallpaper::RememberDesktopColour(std::optional<QRgb> colour) const {
  // A desktop whose colour cannot be told now may have changed it: an old colour is dropped.
  if (!colour) {
    DeleteFileQuiet(DesktopColourPath());
  } else if (DesktopColour() != colour) {
    ReplaceFileAtomic(DesktopColourPath(), QColor(*colour).name().toStdString() + "\n");
  }
}

std::string X11RootWallpaper::CaptureName(int number) {
  return std::string(CaptureFolder) + "/RootWallpaper-" + std::to_string(number) + ".bmp";
}

std::unique_ptr<WallpaperDraft> X11RootWallpaper::Draft(int Width, int Height, bool Stretch) {
  if (Width <= 0 || Height <= 0 || Width > 65535 || Height > 65535) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  const std::vector<QRect> monitors = Monitors(display, root);
  // Only where Publish would draw the file's rows straight onto one screen.
  if (visual->c_class != TrueColor || !DirectVisual(display, visual, depth) ||
      !(monitors.empty() || (monitors.size() == 1 && monitors[0] == QRect(0, 0, width, height)))) {
    XCloseDisplay(display);
    return nullptr;
  }
  try {
    return std::make_unique<X11RootDraft>(display, width, height, Width, Height, Stretch,
                                          DesktopColour());
  } catch (...) {
    XCloseDisplay(display);
    return nullptr;
  }
}

bool X11RootWallpaper::ApplyDrafted(const std::string& bmpFile, WallpaperStyle style,
                                    std::unique_ptr<WallpaperDraft> draft) {
  auto* drafted = dynamic_cast<X11RootDraft*>(draft.get());
  const bool fits = drafted && !bmpFile.empty() && [&] {
    const PlainBitmap file(bmpFile);
    return file.Ok() && drafted->StandsFor(file.Size(), style);
  }();
  if (fits) {
    Display* display = drafted->Connection();
    PicturePart none;
    bool published;
    {
      ErrorTrap trap(display);
      published = Publish(display, trap, none, style, drafted->Colour(), PlainBitmap(""),
                          [](PicturePart&) { return false; }, drafted);
      if (published) XCloseDisplay(drafted->Release());  // RetainPermanent: the pixmap stays
    }
    if (published) return true;
  }
  draft.reset();  // before Apply's own connection: its pixmap goes, what it showed comes back
  return Apply(bmpFile, style);
}

bool X11RootWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  PicturePart picture;
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  const auto shown = [style, width, height](QSize size) { return PartShown(size, style, width, height); };
  const PlainBitmap file(bmpFile);
  const auto load = [&bmpFile, &shown](PicturePart& part) {
    return bmpFile.empty() || ReadWallpaperPart(bmpFile, part, shown);
  };
  if (!file.Ok() && !load(picture)) {
    XCloseDisplay(display);
    return false;
  }
  // No wallpaper: the desktop's own colour where it is known, as it showed before Tavrel.
  const std::optional<QRgb> known = DesktopColour();
  if (const std::optional<QRgb> colour = bmpFile.empty() ? known : std::nullopt) {
    picture.Pixels = QImage(width, height, QImage::Format_RGB32);
    picture.Pixels.fill(*colour);
    picture.Size = picture.Pixels.size();
    style = WallpaperStyle::Tiled;
  }
  bool ok;
  {
    ErrorTrap trap(display);
    // A picture read already (or none) is not read again.
    const bool read = !file.Ok();
    ok = Publish(display, trap, picture, style, known, file,
                 [&](PicturePart& part) { return read || load(part); });
    // Without RetainPermanent (any failure) closing frees everything this connection made.
    XCloseDisplay(display);
  }
  return ok;
}

std::optional<DesktopWallpaper> X11RootWallpaper::Current() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<DesktopWallpaper> result;
  QImage picture;
  {
    ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    const auto published =
        PixmapProperty(display, root, XInternAtom(display, "_XROOTPMAP_ID", False));
    const auto own = PixmapProperty(display, root, XInternAtom(display, OwnProperty, False));
    if (published && *published != None && IsLivePixmap(display, trap, *published)) {
      if (own == published) {
        result = DesktopWallpaper{"", WallpaperStyle::Tiled, true};
        // Published by this Tavrel or another one: what that one knew of the colour under it.
        if (const std::optional<QRgb> colour = ColourUnderTavrel(display, root))
          RememberDesktopColour(colour);
      }
      else
        picture = ReadPixmap(display, trap, *published);
    } else {
      // The desktop's colour is no wallpaper, but it is what clearing the wallpaper gives back.
      RememberDesktopColour(ReadPlainRootColour(display, trap));
    }
    XCloseDisplay(display);
  }
  if (!picture.isNull()) {
    const std::string file = SaveCapture(dataDir_, picture);
    if (!file.empty()) result = DesktopWallpaper{file, WallpaperStyle::Tiled, false};
  }
  return result;
}

}  // namespace tavrel
