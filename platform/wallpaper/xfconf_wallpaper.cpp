#include "platform/wallpaper/xfconf_wallpaper.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QVariantMap>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/x11/x11_session.h"

namespace tavrel {

namespace {

constexpr int kCallTimeoutMs = 10000;
// xfdesktop draws a changed picture within some tens of milliseconds.
constexpr std::chrono::milliseconds kDrawTimeout{3000};
const QString kChannel = QStringLiteral("xfce4-desktop");
const QString kLastImage = QStringLiteral("last-image");
const QString kImageStyle = QStringLiteral("image-style");

QDBusMessage Call(const QString& method, const QVariantList& arguments) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"),
                                     QStringLiteral("org.xfce.Xfconf"), method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
}

// The channel's properties under /backdrop; empty when the channel has none yet, nothing when
// xfconf cannot be reached.
std::optional<QVariantMap> BackdropProperties() {
  const QDBusMessage reply =
      Call(QStringLiteral("GetAllProperties"), {kChannel, QStringLiteral("/backdrop")});
  if (reply.type() == QDBusMessage::ErrorMessage) {
    // xfconf's own errors say the channel or the folder does not exist yet.
    if (reply.errorName().startsWith(QStringLiteral("org.xfce.Xfconf.Error."))) return QVariantMap();
    return std::nullopt;
  }
  if (reply.arguments().size() != 1) return std::nullopt;
  QVariantMap properties;
  const QVariant value = reply.arguments().front();
  if (value.canConvert<QDBusArgument>()) {
    value.value<QDBusArgument>() >> properties;
  } else {
    properties = value.toMap();
  }
  return properties;
}

bool SetProperty(const QString& property, const QVariant& value) {
  const QDBusMessage reply = Call(QStringLiteral("SetProperty"),
                                  {kChannel, property, QVariant::fromValue(QDBusVariant(value))});
  return reply.type() == QDBusMessage::ReplyMessage;
}

QVariant Unwrapped(const QVariant& value) {
  return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

// The picture keys there are, in order.
QStringList PictureKeys(const QVariantMap& properties) {
  static const QRegularExpression key(
      QStringLiteral("^/backdrop/screen[0-9]+/monitor[^/]+/workspace[0-9]+/last-image$"));
  QStringList keys;
  for (auto it = properties.keyBegin(); it != properties.keyEnd(); ++it)
    if (key.match(*it).hasMatch()) keys << *it;
  return keys;
}

QString StyleKeyOf(const QString& pictureKey) {
  return pictureKey.left(pictureKey.size() - kLastImage.size()) + kImageStyle;
}

// The monitors as xfdesktop names them: the RandR output names that Qt's screens carry.
QStringList MonitorNames() {
  QStringList names;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    for (const QScreen* screen : QGuiApplication::screens())
      if (!screen->name().isEmpty() && !screen->name().contains(QLatin1Char('/'))) names << screen->name();
  return names;
}

QStringList NewPictureKeys() {
  QStringList keys;
  const int workspaces = X11DesktopCount();
  for (const QString& monitor : MonitorNames())
    for (int workspace = 0; workspace < workspaces; ++workspace)
      keys << QStringLiteral("/backdrop/screen0/monitor%1/workspace%2/last-image").arg(monitor).arg(workspace);
  return keys;
}

// Every picture key Tavrel shows its pictures through: those there are (monitors connected
// before included) and those of every connected monitor on every workspace, made when missing,
// so that no workspace shows xfdesktop's default instead. Sorted, for a snapshot in one order.
QStringList AllPictureKeys(const QVariantMap& properties) {
  QStringList keys = PictureKeys(properties);
  for (const QString& key : NewPictureKeys())
    if (!keys.contains(key)) keys << key;
  keys.sort();
  return keys;
}

// Whether xfdesktop shows the picture key now: one of a connected monitor on the current
// workspace.
bool VisibleNow(const QString& pictureKey, const QStringList& monitors, int workspace) {
  static const QRegularExpression key(
      QStringLiteral("^/backdrop/screen[0-9]+/monitor([^/]+)/workspace([0-9]+)/last-image$"));
  const QRegularExpressionMatch match = key.match(pictureKey);
  return match.hasMatch() && monitors.contains(match.captured(1)) && match.captured(2).toInt() == workspace;
}

struct Change {
  QString Property;
  QVariant Value;  // invalid: the property is removed, xfdesktop's default shows again
  bool Visible;    // xfdesktop shows it now
};

bool ResetProperty(const QString& property) {
  const QDBusMessage reply =
      Call(QStringLiteral("ResetProperty"), {kChannel, property, false});
  return reply.type() == QDBusMessage::ReplyMessage;
}

// Writes the changes in order. xfdesktop loads its picture anew at each change of a key it shows,
// and dies (in its image loader) when the next change comes while that load still runs, as it
// does with PNG and JPEG pictures when a picture and its style are set one right after the other.
// So after each such change this waits until xfdesktop has drawn, which also means that it no
// longer reads the picture it showed before. Keys it does not show now load nothing and are
// written first, without waiting.
bool Write(std::vector<Change> changes) {
  std::stable_partition(changes.begin(), changes.end(), [](const Change& c) { return !c.Visible; });
  const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  const bool desktopRuns = bus && bus->isServiceRegistered(QStringLiteral("org.xfce.xfdesktop"));
  std::optional<X11RootPictureWatch> watch;
  if (desktopRuns && !changes.empty() && changes.back().Visible) watch.emplace();
  for (const Change& change : changes) {
    if (!(change.Value.isValid() ? SetProperty(change.Property, change.Value)
                                 : ResetProperty(change.Property)))
      return false;
    if (change.Visible && watch) watch->WaitForNewPicture(kDrawTimeout);
  }
  return true;
}

// xfdesktop's other styles (scaled, zoomed, spanning screens) are no mode of Tavrel's and are
// taken as centred.
WallpaperStyle StyleOfImageStyle(int imageStyle) {
  switch (imageStyle) {
    case 2: return WallpaperStyle::Tiled;
    case 3: return WallpaperStyle::Stretched;
    default: return WallpaperStyle::Centred;
  }
}

// A value as the snapshot keeps it: its xfconf type, ":", its text. Nothing for a type Tavrel
// could not write back as it was.
std::optional<std::string> SnapshotText(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::QString: return "string:" + value.toString().toStdString();
    case QMetaType::Int: return "int:" + std::to_string(value.toInt());
    case QMetaType::UInt: return "uint:" + std::to_string(value.toUInt());
    case QMetaType::LongLong: return "int64:" + std::to_string(value.toLongLong());
    case QMetaType::ULongLong: return "uint64:" + std::to_string(value.toULongLong());
    case QMetaType::Bool: return std::string(value.toBool() ? "bool:true" : "bool:false");
    default: return std::nullopt;
  }
}

std::optional<QVariant> SnapshotValue(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string type = text.substr(0, colon);
  const QString value = QString::fromStdString(text.substr(colon + 1));
  if (type == "string") return QVariant(value);
  if (type == "bool" && (value == "true" || value == "false")) return QVariant(value == "true");
  bool ok = false;
  QVariant number;
  if (type == "int") number = value.toInt(&ok);
  if (type == "uint") number = value.toUInt(&ok);
  if (type == "int64") number = value.toLongLong(&ok);
  if (type == "uint64") number = value.toULongLong(&ok);
  if (!ok) return std::nullopt;
  return number;
}

// Whether a snapshot key is one Tavrel changes: a monitor's and workspace's picture or style.
bool IsSnapshotKey(const QString& key) {
  static const QRegularExpression pattern(QStringLiteral(
      "^/backdrop/screen[0-9]+/monitor[^/]+/workspace[0-9]+/(last-image|image-style)$"));
  return pattern.match(key).hasMatch();
}

// The picture shown, as the properties read just now hold it (see Current).
std::optional<DesktopWallpaper> CurrentOf(const QVariantMap& properties, const DesktopCopies& copies) {
  const QStringList keys = PictureKeys(properties);
  if (keys.isEmpty()) return std::nullopt;
  QString key = keys.front();
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen()) {
    const QString primary = QStringLiteral("/backdrop/screen0/monitor%1/workspace0/last-image")
                                .arg(QGuiApplication::primaryScreen()->name());
    if (keys.contains(primary)) key = primary;
  }
  // xfdesktop's default style is zoomed.
  const QVariant styleValue = Unwrapped(properties.value(StyleKeyOf(key), 5));
  const int imageStyle = styleValue.toInt();
  DesktopWallpaper wallpaper;
  if (imageStyle == 0) return wallpaper;  // no picture: the colour alone
  wallpaper.File = QFile::encodeName(Unwrapped(properties.value(key)).toString()).toStdString();
  if (wallpaper.File.empty()) return std::nullopt;
  wallpaper.Style = StyleOfImageStyle(imageStyle);
  wallpaper.Own = copies.IsCopy(wallpaper.File);
  return wallpaper;
}

}  // namespace

XfconfWallpaper::XfconfWallpaper(std::string dataDir) : copies_(std::move(dataDir)) {}

int XfconfWallpaper::ImageStyleFor(WallpaperStyle style) {
  switch (style) {
    case WallpaperStyle::Centred: return 1;
    case WallpaperStyle::Tiled: return 2;
    case WallpaperStyle::Stretched: return 3;
  }
  return 1;
}

bool XfconfWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  const std::optional<QVariantMap> properties = BackdropProperties();
  if (!properties) return false;
  const QStringList keys = AllPictureKeys(*properties);
  if (keys.isEmpty()) return false;

  std::string shown;
  if (!bmpFile.empty()) {
    const std::optional<DesktopWallpaper> now = CurrentOf(*properties, copies_);
    const std::string source = FullPathName(bmpFile);
    shown = copies_.Prepare(source, now ? now->File : std::string(), !NameIsText(source));
    if (shown.empty()) return false;
    if (!NameIsText(shown)) {
      copies_.Finish(shown, false);
      return false;
    }
  }
  const QString path = QFile::decodeName(QByteArray::fromStdString(shown));
  const int imageStyle = shown.empty() ? 0 : ImageStyleFor(style);

  // Only what differs: xfconf tells xfdesktop of nothing else, so nothing else is waited for.
  const QStringList monitors = MonitorNames();
  const int workspace = X11CurrentDesktop();
  std::vector<Change> changes;
  const auto change = [&](const QString& property, const QVariant& value, bool visible) {
    const QVariant now = Unwrapped(properties->value(property));
    if (!now.isValid() || now != value) changes.push_back({property, value, visible});
  };
  for (const QString& key : keys) {
    const bool visible = VisibleNow(key, monitors, workspace);
    if (!shown.empty()) change(key, path, visible);
    change(StyleKeyOf(key), imageStyle, visible);
  }
  const bool ok = Write(std::move(changes));
  if (!shown.empty()) copies_.Finish(shown, ok);
  return ok;
}

std::optional<DesktopWallpaper> XfconfWallpaper::Current() {
  const std::optional<QVariantMap> properties = BackdropProperties();
  if (!properties) return std::nullopt;
  return CurrentOf(*properties, copies_);
}

std::optional<DesktopSnapshot> XfconfWallpaper::ReadSnapshot() {
  const std::optional<QVariantMap> properties = BackdropProperties();
  if (!properties) return std::nullopt;
  DesktopSnapshot snapshot{SnapshotBackend, {}};
  for (const QString& pictureKey : AllPictureKeys(*properties)) {
    for (const QString& key : {pictureKey, StyleKeyOf(pictureKey)}) {
      std::optional<std::string> text;
      if (properties->contains(key)) {
        text = SnapshotText(Unwrapped(properties->value(key)));
        if (!text) return std::nullopt;
      }
      snapshot.Values.emplace_back(key.toStdString(), std::move(text));
    }
  }
  return snapshot;
}

bool XfconfWallpaper::WriteSnapshot(const DesktopSnapshot& snapshot) {
  if (snapshot.Backend != SnapshotBackend) return false;
  const std::optional<QVariantMap> properties = BackdropProperties();
  if (!properties) return false;
  const QStringList monitors = MonitorNames();
  const int workspace = X11CurrentDesktop();
  std::vector<Change> changes;
  for (const auto& [name, text] : snapshot.Values) {
    const QString key = QString::fromStdString(name);
    if (!IsSnapshotKey(key)) return false;
    QVariant value;  // invalid: remove
    if (text) {
      const std::optional<QVariant> parsed = SnapshotValue(*text);
      if (!parsed) return false;
      value = *parsed;
    }
    // Only what differs, as for a picture.
    const bool exists = properties->contains(key);
    const QVariant now = Unwrapped(properties->value(key));
    if (value.isValid() ? exists && now == value && now.metaType() == value.metaType() : !exists)
      continue;
    const QString pictureKey = key.endsWith(kLastImage)
                                   ? key
                                   : key.left(key.size() - kImageStyle.size()) + kLastImage;
    changes.push_back({key, value, VisibleNow(pictureKey, monitors, workspace)});
  }
  return Write(std::move(changes));
}

}  // namespace tavrel
