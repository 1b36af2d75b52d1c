/*
 * Drives the wallpaper of a running Plasma shell by sending it small JavaScript programs over the
 * session bus and reading back the marker line each one prints. Setting a picture first reads the
 * current one, has the copies object prepare a file, runs the script, then reports the outcome to
 * that object; clearing skips the first two steps. Reading turns the printed JSON back into a file
 * path and a style, and a missing marker line counts as failure throughout.
 */
#include "platform/plasma_wallpaper.h"

#include <dirent.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>

#include "platform/files.h"

namespace tavrel {

namespace {

// Each call blocks its caller for at most this long; setting a picture makes two calls, so a hung
// shell can hold it for about 20 seconds.
constexpr int kCallTimeoutMs = 10000;

// Runs a script in the shell; what it printed, or nothing when the call failed.
std::optional<QString> Evaluate(const std::string& script) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
      QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
  call << QString::fromUtf8(script);
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
  // An error reply, a timeout included, gives nothing, whereas a script that ran and printed
  // nothing gives an empty string.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return {};
  return reply.arguments().front().toString();
}

// The text after the marker on the printed line that starts with it.
std::optional<QString> PrintedAfter(const QString& output, const QString& marker) {
  for (const QString& line : output.split(QLatin1Char('\n')))
    if (line.startsWith(marker)) return line.mid(marker.size());
  return std::nullopt;
}

// The byte path of a file:// URL (or of a plain absolute path); empty for anything else.
std::string LocalFileOf(const std::string& url) {
  std::string rest;
  if (url.rfind("file://", 0) == 0) {
    rest = url.substr(7);
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
  } else {
    rest = url;
  }
  if (rest.empty() || rest[0] != '/') return {};
  return QByteArray::fromPercentEncoding(QByteArray::fromStdString(rest)).toStdString();
}

// The largest picture of a Plasma wallpaper package: its pictures are named after their size
// ("1920x1080.png") in contents/images.
std::string PackagePicture(const std::string& folder) {
  // The folder must not be empty, since back() on an empty string is undefined; Current checks
  // this before the call.
  const std::string images = (folder.back() == '/' ? folder : folder + "/") + "contents/images";
  DIR* dir = opendir(images.c_str());
  if (!dir) return {};
  std::string best;
  // Below zero, so that a picture whose name gives no size, and so counts as area 0, still beats
  // having none.
  long long bestArea = -1;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string ext = ExtractFileExt(name);
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") continue;
    long long width = 0, height = 0;
    if (std::sscanf(name.c_str(), "%lldx%lld", &width, &height) != 2) width = height = 0;
    // Equal areas go to the name that sorts first, which keeps the choice independent of the order
    // readdir returns: "1920x1080.jpg" wins over "1920x1080.png".
    if (width * height > bestArea || (width * height == bestArea && name < FileNamePart(best))) {
      bestArea = width * height;
      best = images + "/" + name;
    }
  }
  closedir(dir);
  return best;
}

// Plasma's other fill modes (scaled, scaled and cropped, tiled in one direction) are no mode of
// Tavrel's and are taken as centred.
WallpaperStyle StyleOfFillMode(int fillMode) {
  switch (fillMode) {
    case 0: return WallpaperStyle::Stretched;
    case 3: return WallpaperStyle::Tiled;
    default: return WallpaperStyle::Centred;
  }
}

}  // namespace

PlasmaWallpaper::PlasmaWallpaper(std::string dataDir) : copies_(std::move(dataDir)) {}

int PlasmaWallpaper::FillModeFor(WallpaperStyle style) {
  switch (style) {
    case WallpaperStyle::Tiled: return 3;
    case WallpaperStyle::Centred: return 6;
    case WallpaperStyle::Stretched: return 0;
  }
  return 6;
}

std::string PlasmaWallpaper::FileUrl(const std::string& path) {
  return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/").toStdString();
}

std::string PlasmaWallpaper::JsStringLiteral(const std::string& utf8) {
  const QString text = QString::fromUtf8(utf8);
  std::string literal = "\"";
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    const bool plain = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                       (unit >= u'0' && unit <= u'9') || std::u16string_view(u"/:._-%~").find(unit) != std::u16string_view::npos;
    if (plain) {
      literal += static_cast<char>(unit);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      literal += escape;
    }
  }
  return literal + "\"";
}

// The scripts are fixed text; only literals made by JsStringLiteral and numbers go into them.
std::string PlasmaWallpaper::SetScript(const std::string& url, int fillMode) {
  // The config group must be chosen before the writes, which go to whichever group is current. The
  // count is printed last, so a script that stops on an error prints none.
  return "var image = " + JsStringLiteral(url) + ";\n"
         "var fillMode = " + std::to_string(fillMode) + ";\n"
         "var all = desktops();\n"
         "for (var i = 0; i < all.length; i++) {\n"
         "  var d = all[i];\n"
         "  d.wallpaperPlugin = \"org.kde.image\";\n"
         "  d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
         "  d.writeConfig(\"Image\", image);\n"
         "  d.writeConfig(\"FillMode\", fillMode);\n"
         "}\n"
         "print(\"tavrel-desktops \" + all.length);\n";
}

std::string PlasmaWallpaper::ClearScript() {
  // Only the plugin changes; the script writes nothing to the stored image settings.
  return "var all = desktops();\n"
         "for (var i = 0; i < all.length; i++) all[i].wallpaperPlugin = \"org.kde.color\";\n"
         "print(\"tavrel-desktops \" + all.length);\n";
}

std::string PlasmaWallpaper::ReadScript() {
  // Prefers the desktop on screen 0, else takes the first, and prints nothing when there are none.
  // JSON.stringify escapes line ends inside values, which keeps the result on the one line
  // PrintedAfter looks for.
  return "var all = desktops();\n"
         "var d = null;\n"
         "for (var i = 0; i < all.length && !d; i++) if (all[i].screen === 0) d = all[i];\n"
         "if (!d && all.length) d = all[0];\n"
         "if (d) {\n"
         "  var plugin = String(d.wallpaperPlugin);\n"
         "  d.currentConfigGroup = [\"Wallpaper\", plugin, \"General\"];\n"
         "  print(\"tavrel-current \" + JSON.stringify({plugin: plugin,\n"
         "      image: String(d.readConfig(\"Image\", \"\")),\n"
         "      fillMode: Number(d.readConfig(\"FillMode\", 2))}));\n"
         "}\n";
}

bool PlasmaWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  std::string script;
  std::string shown;
  if (bmpFile.empty()) {
    script = ClearScript();
  } else {
    const std::optional<DesktopWallpaper> now = Current();
    shown = copies_.Prepare(bmpFile, now ? now->File : std::string());
    // Returns before any script is run, so the desktop stays as it was and Finish is not called.
    if (shown.empty()) return false;
    script = SetScript(FileUrl(shown), FillModeFor(style));
  }
  const std::optional<QString> output = Evaluate(script);
  const std::optional<QString> count =
      output ? PrintedAfter(*output, QStringLiteral("tavrel-desktops ")) : std::nullopt;
  // No desktops means nothing was changed, so a count of 0 is a failure, as is one that does not
  // parse, for which toInt gives 0.
  const bool ok = count && count->toInt() > 0;
  copies_.Finish(shown, ok);
  return ok;
}

std::optional<DesktopWallpaper> PlasmaWallpaper::Current() {
  const std::optional<QString> output = Evaluate(ReadScript());
  if (!output) return std::nullopt;
  const std::optional<QString> json = PrintedAfter(*output, QStringLiteral("tavrel-current "));
  if (!json) return std::nullopt;
  const QJsonObject current = QJsonDocument::fromJson(json->toUtf8()).object();
  const QString plugin = current.value(QStringLiteral("plugin")).toString();
  // A plain colour is a known state, returned as an empty wallpaper; nothing is returned when the
  // picture cannot be told, as with any other plugin.
  if (plugin == QStringLiteral("org.kde.color")) return DesktopWallpaper{};
  if (plugin != QStringLiteral("org.kde.image")) return std::nullopt;
  std::string file = LocalFileOf(current.value(QStringLiteral("image")).toString().toStdString());
  // The image setting may name a package folder instead of a picture; one without a usable picture
  // gives an empty path and so no result.
  if (!file.empty() && IsDirectory(file)) file = PackagePicture(file);
  if (file.empty()) return std::nullopt;
  DesktopWallpaper wallpaper;
  wallpaper.File = file;
  // A mode that is not a number arrives as null in the JSON and falls back to 2, which maps to
  // centred.
  wallpaper.Style = StyleOfFillMode(current.value(QStringLiteral("fillMode")).toInt(2));
  wallpaper.Own = copies_.IsCopy(file);
  return wallpaper;
}

}  // namespace tavrel
