/*
 * Controls the Plasma shell with small JavaScript programs whose printed text is the only answer.
 * The scripts mark their result line with a word such as "tavrel-current", and the C++ side looks
 * for that marker to find a count or a JSON value. Apply first asks what is shown, has copies_
 * prepare a file, sends the script and then tells copies_ how it went. Snapshots are flat lists of
 * keys and values, grouped again by containment before they are written back. Nothing about the
 * desktop is cached, so its state is read from the shell each time.
 */
#include "platform/wallpaper/plasma_wallpaper.h"

#include <dirent.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>

#include "platform/files.h"

namespace tavrel {

namespace {

// Calls block the calling thread, so this bounds the wait for a shell that hangs. Apply with a
// picture makes two calls and can wait twice this long.
constexpr int kCallTimeoutMs = 10000;

// Runs a script in the shell; what it printed, or nothing when the call failed.
std::optional<QString> Evaluate(const std::string& script) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
      QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
  call << QString::fromUtf8(script);
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
  // An error or a timeout comes back as a message of another type. Empty printed text is still a
  // success here; the callers notice the missing marker.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return {};
  return reply.arguments().front().toString();
}

// The text after the marker on the printed line that starts with it.
std::optional<QString> PrintedAfter(const QString& output, const QString& marker) {
  // The first matching line wins. JSON.stringify without indentation escapes line breaks inside
  // strings, so a JSON result always fits on its one line.
  for (const QString& line : output.split(QLatin1Char('\n')))
    if (line.startsWith(marker)) return line.mid(marker.size());
  return std::nullopt;
}

// Runs a script that changes desktops and prints how many; whether it reached at least one.
bool ChangedDesktops(const std::string& script) {
  const std::optional<QString> output = Evaluate(script);
  // The scripts print the count last, so one that throws halfway leaves no marker and counts as
  // failed. "tavrel-desktops 2" gives 2; text that is no number gives 0, which fails too.
  const std::optional<QString> count =
      output ? PrintedAfter(*output, QStringLiteral("tavrel-desktops ")) : std::nullopt;
  return count && count->toInt() > 0;
}

// The byte path of a file:// URL (or of a plain absolute path); empty for anything else.
std::string LocalFileOf(const std::string& url) {
  std::string rest;
  if (url.rfind("file://", 0) == 0) {
    rest = url.substr(7);
    // Nine characters go and the slash stays: "localhost/usr/a.png" becomes "/usr/a.png". Any
    // other host leaves text that does not start with "/", which is refused below.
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
  // The folder must not be empty, since back() needs a character; Current checks that before it
  // calls.
  const std::string images = (folder.back() == '/' ? folder : folder + "/") + "contents/images";
  DIR* dir = opendir(images.c_str());
  if (!dir) return {};
  std::string best;
  // Below zero, so that a picture without a size in its name, which counts as area 0, can still be
  // chosen when there is nothing better.
  long long bestArea = -1;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string ext = ExtractFileExt(name);
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") continue;
    long long width = 0, height = 0;
    if (std::sscanf(name.c_str(), "%lldx%lld", &width, &height) != 2) width = height = 0;
    // 2560x1440 (3686400) beats 1920x1080 (2073600). Equal areas go to the name that sorts first,
    // so the result does not depend on the order in which readdir lists the files.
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
    // The 6 that FillModeFor gives for centred lands here as well, so Tavrel's three styles
    // survive being written and read back.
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
  // Reached only by a value outside the enumeration, which is shown centred.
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
      // An escape takes six characters and the terminating NUL, as a UTF-16 unit never needs more
      // than four hexadecimal digits.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      literal += escape;
    }
  }
  return literal + "\"";
}

// The scripts are fixed text; only literals made by JsStringLiteral and numbers go into them.
std::string PlasmaWallpaper::SetScript(const std::string& url, int fillMode) {
  // writeConfig writes into the group chosen by currentConfigGroup, so that assignment must come
  // before both writes on each desktop.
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
  // Only the plugin changes. The picture plugin's "Image" and "FillMode" keep their values, and no
  // colour is written, so the desktop's own one shows.
  return "var all = desktops();\n"
         "for (var i = 0; i < all.length; i++) all[i].wallpaperPlugin = \"org.kde.color\";\n"
         "print(\"tavrel-desktops \" + all.length);\n";
}

std::string PlasmaWallpaper::ReadScript() {
  // Without a desktop on screen 0 the first in the list stands in; without any desktop nothing is
  // printed and Current returns nothing. The settings are read from the active plugin's own group.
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
    // The name shown now must be known before Prepare, which picks a different one for a copy.
    // When it cannot be told, as with a slideshow, an empty name is passed and the change still
    // goes ahead.
    const std::optional<DesktopWallpaper> now = Current();
    shown = copies_.Prepare(bmpFile, now ? now->File : std::string());
    // No script has been sent yet, so the desktops stay as they were.
    if (shown.empty()) return false;
    script = SetScript(FileUrl(shown), FillModeFor(style));
  }
  const bool ok = ChangedDesktops(script);
  // Called after success and failure alike, once the shell has answered; the name is empty when
  // the picture was cleared.
  copies_.Finish(shown, ok);
  return ok;
}

std::optional<DesktopWallpaper> PlasmaWallpaper::Current() {
  const std::optional<QString> output = Evaluate(ReadScript());
  if (!output) return std::nullopt;
  const std::optional<QString> json = PrintedAfter(*output, QStringLiteral("tavrel-current "));
  if (!json) return std::nullopt;
  // Malformed JSON gives an empty object, whose empty plugin name is turned down by the checks
  // below.
  const QJsonObject current = QJsonDocument::fromJson(json->toUtf8()).object();
  const QString plugin = current.value(QStringLiteral("plugin")).toString();
  // An empty wallpaper means that no picture is shown, while nullopt means that it cannot be told.
  if (plugin == QStringLiteral("org.kde.color")) return DesktopWallpaper{};
  if (plugin != QStringLiteral("org.kde.image")) return std::nullopt;
  std::string file = LocalFileOf(current.value(QStringLiteral("image")).toString().toStdString());
  if (!file.empty() && IsDirectory(file)) file = PackagePicture(file);
  // Also the case for an empty "Image", where Plasma shows its default picture without naming it.
  if (file.empty()) return std::nullopt;
  DesktopWallpaper wallpaper;
  wallpaper.File = file;
  // A fill mode that is not a number becomes NaN in the script and null in the JSON, so it is read
  // as 2 and taken as centred.
  wallpaper.Style = StyleOfFillMode(current.value(QStringLiteral("fillMode")).toInt(2));
  wallpaper.Own = copies_.IsCopy(file);
  return wallpaper;
}

namespace {

constexpr const char* kPlasmaBackend = "plasma";

std::string ContainmentKey(long long id, const char* what) {
  // ContainmentsOf parses this form, as in "containment 12 Image", so the two must change
  // together.
  return "containment " + std::to_string(id) + " " + what;
}

// The containments of a snapshot, in its order; nothing for one that is not Plasma's.
std::optional<std::vector<PlasmaWallpaper::Containment>> ContainmentsOf(const DesktopSnapshot& snapshot) {
  std::vector<PlasmaWallpaper::Containment> containments;
  for (const auto& [key, value] : snapshot.Values) {
    long long id = 0;
    char what[32] = {};
    int used = 0;
    // %n is not counted in the result, so a full match gives 2. The length must match too:
    // "containment 12 Image" sets used to 20, the whole key, while trailing text or a field name
    // over 31 characters leaves it short and is refused.
    if (std::sscanf(key.c_str(), "containment %lld %31s%n", &id, what, &used) != 2 ||
        static_cast<size_t>(used) != key.size())
      return std::nullopt;
    // A new entry starts when the id differs from the previous key's, so the keys of one
    // containment must stand together.
    if (containments.empty() || containments.back().Id != id) containments.push_back({id, {}, {}, {}});
    auto& containment = containments.back();
    const std::string field = what;
    // A plugin key without a value matches none of the branches and is refused, whereas the other
    // two may lack one, meaning an absent key.
    if (field == "wallpaperPlugin" && value) containment.Plugin = *value;
    else if (field == "Image") containment.Image = value;
    else if (field == "FillMode") containment.FillMode = value;
    else return std::nullopt;
  }
  for (const auto& containment : containments)
    if (containment.Plugin.empty()) return std::nullopt;
  return containments;
}

}  // namespace

// One print: Plasma's print() adds no line break of its own.
std::string PlasmaWallpaper::SnapshotScript() {
  // The picture plugin's group is read even when another plugin is active, because Apply
  // overwrites it. The present table tells a missing key (null) from one that holds an empty text.
  // configKeys is accepted both as a property and as a function.
  return "var all = desktops();\n"
         "var out = [];\n"
         "for (var i = 0; i < all.length; i++) {\n"
         "  var d = all[i];\n"
         "  var plugin = String(d.wallpaperPlugin);\n"
         "  d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
         "  var keys = d.configKeys;\n"
         "  if (typeof keys === \"function\") keys = d.configKeys();\n"
         "  var present = {};\n"
         "  for (var k = 0; k < keys.length; k++) present[String(keys[k])] = true;\n"
         "  out.push({id: Number(d.id), plugin: plugin,\n"
         "      image: present.Image ? String(d.readConfig(\"Image\", \"\")) : null,\n"
         "      fillMode: present.FillMode ? String(d.readConfig(\"FillMode\", \"\")) : null});\n"
         "}\n"
         "print(\"tavrel-snapshot \" + JSON.stringify(out));\n";
}

std::string PlasmaWallpaper::WriteSnapshotScript(const std::vector<Containment>& containments) {
  auto literal = [](const std::optional<std::string>& value) {
    // The bare word null differs from the literal "" under the script's strict comparison, so
    // absent and empty stay apart.
    return value ? JsStringLiteral(*value) : std::string("null");
  };
  std::string wanted = "var wanted = [\n";
  for (const Containment& c : containments)
    wanted += "  {id: " + std::to_string(c.Id) + ", plugin: " + JsStringLiteral(c.Plugin) +
              ", image: " + literal(c.Image) + ", fillMode: " + literal(c.FillMode) + "},\n";
  // JavaScript ignores the comma after the last entry, so wanted.length is exact. In the script,
  // done also counts containments that needed no write, and ones that are gone are skipped, so the
  // call fails only when none is left. A fill mode of digits such as "6" is written as a number,
  // other text as it is.
  wanted += "];\n";
  // Only what differs is written: a key that is as it was stays untouched, absent or not. The
  // picture's settings come first, so the plugin shows the user's picture when it starts.
  return wanted +
         "var all = desktops();\n"
         "var done = 0;\n"
         "for (var w = 0; w < wanted.length; w++) {\n"
         "  for (var i = 0; i < all.length; i++) {\n"
         "    var d = all[i];\n"
         "    if (Number(d.id) !== wanted[w].id) continue;\n"
         "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
         "    var keys = d.configKeys;\n"
         "    if (typeof keys === \"function\") keys = d.configKeys();\n"
         "    var present = {};\n"
         "    for (var k = 0; k < keys.length; k++) present[String(keys[k])] = true;\n"
         "    var image = present.Image ? String(d.readConfig(\"Image\", \"\")) : null;\n"
         "    var fillMode = present.FillMode ? String(d.readConfig(\"FillMode\", \"\")) : null;\n"
         "    if (image !== wanted[w].image)\n"
         "      d.writeConfig(\"Image\", wanted[w].image === null ? \"\" : wanted[w].image);\n"
         "    if (fillMode !== wanted[w].fillMode) {\n"
         "      var mode = wanted[w].fillMode === null ? \"2\" : wanted[w].fillMode;\n"
         "      d.writeConfig(\"FillMode\", /^-?[0-9]+$/.test(mode) ? Number(mode) : mode);\n"
         "    }\n"
         "    if (String(d.wallpaperPlugin) !== wanted[w].plugin) d.wallpaperPlugin = wanted[w].plugin;\n"
         "    done++;\n"
         "  }\n"
         "}\n"
         "print(\"tavrel-desktops \" + done);\n";
}

std::optional<DesktopSnapshot> PlasmaWallpaper::ReadSnapshot() {
  const std::optional<QString> output = Evaluate(SnapshotScript());
  if (!output) return std::nullopt;
  const std::optional<QString> json = PrintedAfter(*output, QStringLiteral("tavrel-snapshot "));
  if (!json) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8(), &error);
  // Checked here, unlike in Current, because a damaged answer would otherwise pass for a snapshot
  // without desktops.
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  DesktopSnapshot snapshot;
  snapshot.Backend = kPlasmaBackend;
  auto text = [](const QJsonValue& value) -> std::optional<std::string> {
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    return value.toString().toStdString();
  };
  for (const QJsonValue& entry : document.array()) {
    const QJsonObject containment = entry.toObject();
    // A missing or non-numeric id becomes -1 and is refused below.
    const long long id = static_cast<long long>(containment.value(QStringLiteral("id")).toDouble(-1));
    const QString plugin = containment.value(QStringLiteral("plugin")).toString();
    // One unusable entry drops the whole snapshot, so a partial state is never returned as
    // complete.
    if (id < 0 || plugin.isEmpty()) return std::nullopt;
    snapshot.Values.emplace_back(ContainmentKey(id, "wallpaperPlugin"), plugin.toStdString());
    snapshot.Values.emplace_back(ContainmentKey(id, "Image"), text(containment.value(QStringLiteral("image"))));
    snapshot.Values.emplace_back(ContainmentKey(id, "FillMode"),
                                 text(containment.value(QStringLiteral("fillMode"))));
  }
  return snapshot;
}

bool PlasmaWallpaper::WriteSnapshot(const DesktopSnapshot& snapshot) {
  if (snapshot.Backend != kPlasmaBackend) return false;
  const std::optional<std::vector<Containment>> containments = ContainmentsOf(snapshot);
  // A snapshot taken when there were no desktops has nothing to restore and is refused.
  if (!containments || containments->empty()) return false;
  // If the state cannot be read, the comparison is false and the write is still tried.
  if (ReadSnapshot() == snapshot) return true;
  // True once at least one containment of the snapshot was found, even if others have gone.
  const bool ok = ChangedDesktops(WriteSnapshotScript(*containments));
  // The desktop names none of Tavrel's copies any more.
  if (ok) copies_.Finish(std::string(), true);
  return ok;
}

}  // namespace tavrel
