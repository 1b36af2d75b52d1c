/*
 * Reads and sets xfdesktop's wallpaper through the xfconf service on the session bus. Both Apply
 * and Current start from the listing of the properties under /backdrop. Apply writes a style and a
 * picture for every picture key found, or for keys built from Qt's screens and the workspace count
 * when there are none. Current lets a single key answer for the whole desktop. The file that Apply
 * publishes comes from copies_, which is told afterwards whether publishing worked.
 */
#include "platform/xfconf_wallpaper.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QVariantMap>
#include <optional>

#include "platform/files.h"
#include "platform/x11_session.h"

namespace tavrel {

namespace {

// Calls block the calling thread, so each one can hold it for up to ten seconds.
constexpr int kCallTimeoutMs = 10000;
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
  // Qt delivers a container inside a reply as a QDBusArgument still to be unpacked; a value that
  // is already a map takes the other branch.
  if (value.canConvert<QDBusArgument>()) {
    value.value<QDBusArgument>() >> properties;
  } else {
    properties = value.toMap();
  }
  return properties;
}

bool SetProperty(const QString& property, const QVariant& value) {
  // The QDBusVariant makes the third argument a D-Bus variant; a bare QVariant would be sent as
  // its plain content type.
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

// The key must end in last-image: its 10 characters are cut off, so .../workspace0/last-image
// becomes .../workspace0/image-style.
QString StyleKeyOf(const QString& pictureKey) {
  return pictureKey.left(pictureKey.size() - kLastImage.size()) + kImageStyle;
}

// The monitors as xfdesktop names them: the RandR output names that Qt's screens carry.
QStringList MonitorNames() {
  QStringList names;
  // Screens exist only under a QGuiApplication; without one the list stays empty. A name with a
  // slash would add a level to the property path.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    for (const QScreen* screen : QGuiApplication::screens())
      if (!screen->name().isEmpty() && !screen->name().contains(QLatin1Char('/'))) names << screen->name();
  return names;
}

// One key for each monitor and workspace: two monitors and four workspaces give eight.
QStringList NewPictureKeys() {
  QStringList keys;
  const int workspaces = X11DesktopCount();
  for (const QString& monitor : MonitorNames())
    for (int workspace = 0; workspace < workspaces; ++workspace)
      keys << QStringLiteral("/backdrop/screen0/monitor%1/workspace%2/last-image").arg(monitor).arg(workspace);
  return keys;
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
  QStringList keys = PictureKeys(*properties);
  if (keys.isEmpty()) keys = NewPictureKeys();
  if (keys.isEmpty()) return false;

  // An empty name asks for no picture: style 0 is set on every key and the picture properties keep
  // their values.
  if (bmpFile.empty()) {
    for (const QString& key : keys)
      if (!SetProperty(StyleKeyOf(key), 0)) return false;
    return true;
  }

  const std::optional<DesktopWallpaper> now = Current();
  const std::string source = FullPathName(bmpFile);
  // D-Bus strings must be valid UTF-8, so the name is tested here and the prepared one again
  // before anything is written.
  const std::string shown =
      copies_.Prepare(source, now ? now->File : std::string(), !NameIsText(source));
  if (shown.empty()) return false;
  const QString path = QFile::decodeName(QByteArray::fromStdString(shown));
  bool ok = NameIsText(shown);
  // The first failure ends the loop; keys written before it keep their new values.
  for (int i = 0; ok && i < keys.size(); ++i)
    ok = SetProperty(StyleKeyOf(keys[i]), ImageStyleFor(style)) && SetProperty(keys[i], path);
  // Reached with failure as well as success, once Prepare has given a name.
  copies_.Finish(shown, ok);
  return ok;
}

std::optional<DesktopWallpaper> XfconfWallpaper::Current() {
  const std::optional<QVariantMap> properties = BackdropProperties();
  if (!properties) return std::nullopt;
  const QStringList keys = PictureKeys(*properties);
  if (keys.isEmpty()) return std::nullopt;
  // The first key in sorted order answers unless the primary screen's workspace 0 has one of its
  // own.
  QString key = keys.front();
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen()) {
    const QString primary = QStringLiteral("/backdrop/screen0/monitor%1/workspace0/last-image")
                                .arg(QGuiApplication::primaryScreen()->name());
    if (keys.contains(primary)) key = primary;
  }
  // xfdesktop's default style is zoomed.
  const QVariant styleValue = Unwrapped(properties->value(StyleKeyOf(key), 5));
  const int imageStyle = styleValue.toInt();
  DesktopWallpaper wallpaper;
  if (imageStyle == 0) return wallpaper;  // no picture: the colour alone
  wallpaper.File = QFile::encodeName(Unwrapped(properties->value(key)).toString()).toStdString();
  // A style that wants a picture but names no file counts as unknown, unlike style 0 above, which
  // is a known answer with an empty File.
  if (wallpaper.File.empty()) return std::nullopt;
  wallpaper.Style = StyleOfImageStyle(imageStyle);
  wallpaper.Own = copies_.IsCopy(wallpaper.File);
  return wallpaper;
}

}  // namespace tavrel
