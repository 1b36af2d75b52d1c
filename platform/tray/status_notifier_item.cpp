/*
 * Publishes a tray icon with a flat menu on the session bus, under the StatusNotifierItem and
 * dbusmenu interfaces, and turns the host's calls into Qt signals. One Shared state joins two
 * threads: the setters, on the creating thread, store under the mutex what the host may read and
 * then send a change signal, while ItemObject and MenuObject answer the host from a thread of
 * their own. Clicks go back through Shared::ToFront as queued calls, so slots run on the creating
 * thread. The constructor exports the objects, claims a service name and registers it with the
 * watcher, in that order; the destructor takes all this down on the item's thread before stopping
 * it.
 */
#include "platform/tray/status_notifier_item.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <unistd.h>

namespace tavrel::sni {

// The wire types of the two interfaces.
struct IconPixmap {
  // Travels as (iiay). The receiver has nothing but the two sizes to cut the bytes into rows, so
  // argb must hold exactly width * height * 4 bytes with no padding between rows.
  int width = 0;
  int height = 0;
  QByteArray argb;  // ARGB32, in network byte order
};
using IconPixmapList = QList<IconPixmap>;

// Travels as (sa(iiay)ss), so the order of the fields in the stream operators is part of the
// protocol.
struct ToolTip {
  QString iconName;
  IconPixmapList pixmaps;
  QString title;
  QString text;
};

// One node of a dbusmenu layout: (ia{sv}av), its children as variants of the same structure.
struct MenuLayout {
  // 0 is the root; entry i of the list given to SetMenu has the id i + 1.
  int id = 0;
  QVariantMap properties;
  QList<MenuLayout> children;
};

// Travels as (ia{sv}); both the GetGroupProperties reply and the ItemsPropertiesUpdated signal
// carry lists of these.
struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// Travels as (ias), an item and the names of properties it has lost. SetMenu sends an empty list
// of these, but the type must still be registered, because the signature of the signal is made
// from it.
struct MenuItemKeys {
  int id = 0;
  QStringList names;
};
using MenuItemKeysList = QList<MenuItemKeys>;

// Each pair of stream operators must write and read the same fields in the same order: Qt derives
// the D-Bus signature of a type from what its << writes.
QDBusArgument& operator<<(QDBusArgument& arg, const IconPixmap& p) {
  arg.beginStructure();
  arg << p.width << p.height << p.argb;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, IconPixmap& p) {
  arg.beginStructure();
  arg >> p.width >> p.height >> p.argb;
  arg.endStructure();
  return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& t) {
  arg.beginStructure();
  arg << t.iconName << t.pixmaps << t.title << t.text;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& t) {
  arg.beginStructure();
  arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
  arg.endStructure();
  return arg;
}
// Only declared here: the bodies put a MenuLayout into a QVariant or take one out, which relies on
// the metatype declarations further down.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& item);
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item) {
  arg.beginStructure();
  arg << item.id << item.properties;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item) {
  arg.beginStructure();
  arg >> item.id >> item.properties;
  arg.endStructure();
  return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemKeys& item) {
  arg.beginStructure();
  arg << item.id << item.names;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemKeys& item) {
  arg.beginStructure();
  arg >> item.id >> item.names;
  arg.endStructure();
  return arg;
}

}  // namespace tavrel::sni

// QVariant and qDBusRegisterMetaType find these types through the declarations, which have to
// stand at global scope, outside the namespace of the types.
Q_DECLARE_METATYPE(tavrel::sni::IconPixmap)
Q_DECLARE_METATYPE(tavrel::sni::ToolTip)
Q_DECLARE_METATYPE(tavrel::sni::MenuLayout)
Q_DECLARE_METATYPE(tavrel::sni::MenuItemProperties)
Q_DECLARE_METATYPE(tavrel::sni::MenuItemKeys)

namespace tavrel::sni {

// Writes the node and, through the variants, its whole subtree: marshalling a child's variant
// calls this operator again for that child.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& item) {
  arg.beginStructure();
  arg << item.id << item.properties;
  // The element type is named explicitly so that a node without children still writes an empty
  // array of variants (av) and the signature stays (ia{sv}av).
  arg.beginArray(qMetaTypeId<QDBusVariant>());
  for (const MenuLayout& child : item.children) arg << QDBusVariant(QVariant::fromValue(child));
  arg.endArray();
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& item) {
  arg.beginStructure();
  arg >> item.id >> item.properties;
  // The target may already hold children; without this the ones read would be added to them.
  item.children.clear();
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    // The variant holds a structure not yet decoded; the cast decodes it with this same operator,
    // one level deeper.
    item.children << qdbus_cast<MenuLayout>(child.variant());
  }
  arg.endArray();
  arg.endStructure();
  return arg;
}

namespace {

constexpr const char* ItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* MenuInterface = "com.canonical.dbusmenu";
constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* WatcherPath = "/StatusNotifierWatcher";

// Has to run before any of these types goes into a message, since Qt cannot marshal a type it has
// no registered operators for. The static initialiser makes the registration happen once, however
// many items are created.
void RegisterTypes() {
  static const bool done = [] {
    qDBusRegisterMetaType<IconPixmap>();
    qDBusRegisterMetaType<IconPixmapList>();
    qDBusRegisterMetaType<ToolTip>();
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<MenuItemPropertiesList>();
    qDBusRegisterMetaType<MenuItemKeys>();
    qDBusRegisterMetaType<MenuItemKeysList>();
    return true;
  }();
  (void)done;
}

// Renders the icon in each size it has, so that the host can choose one. This works with QPixmap,
// which belongs on the GUI thread, so it is called from SetIcon and not while answering the host.
IconPixmapList PixmapsOf(const QIcon& icon) {
  QList<QSize> sizes = icon.availableSizes();
  // An icon that can be drawn at any size, such as a vector one, may list no sizes; it is then
  // rendered at these common ones.
  if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
  IconPixmapList list;
  for (const QSize& size : sizes) {
    // The device pixel ratio of 1.0 keeps the size in real pixels. The icon may still give a
    // smaller picture than asked for, which is why the code below takes its measures from the
    // image and not from size.
    QImage image = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // A size the icon cannot render is left out; if none can be rendered the list is empty and the
    // host gets no picture.
    if (image.isNull()) continue;
    IconPixmap pixmap{image.width(), image.height(), {}};
    // The multiplication is done in qsizetype. A 22 x 22 picture takes 22 * 22 * 4 = 1936 bytes.
    pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.argb.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
      // A pixel is a native 32-bit number 0xAARRGGBB, which lies in memory as B, G, R, A on a
      // little-endian machine. The protocol wants A first: 0xFF336699 is written as the bytes FF
      // 33 66 99.
      for (int x = 0; x < image.width(); ++x, out += 4) qToBigEndian(row[x], out);
    }
    list << pixmap;
  }
  return list;
}

// A separator gets neither a label nor an enabled state, so asking for its "label" through
// GetProperty ends in an error.
QVariantMap EntryProperties(const StatusMenuEntry& entry) {
  QVariantMap properties;
  if (entry.separator) {
    properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
  } else {
    properties.insert(QStringLiteral("label"), entry.label);
    properties.insert(QStringLiteral("enabled"), entry.enabled);
  }
  properties.insert(QStringLiteral("visible"), entry.visible);
  return properties;
}

QVariantMap Filtered(const QVariantMap& properties, const QStringList& names) {
  // In dbusmenu an empty list of names asks for all properties. Names the item does not have are
  // dropped without an error.
  if (names.isEmpty()) return properties;
  QVariantMap kept;
  for (const QString& name : names) {
    if (properties.contains(name)) kept.insert(name, properties.value(name));
  }
  return kept;
}

}  // namespace
}  // namespace tavrel::sni

namespace tavrel {

using namespace sni;

// The state both threads work on. It is held by shared_ptr because the two D-Bus objects and the
// callbacks on the item's thread keep it too. Those objects are in turn children of context, so
// the references form a ring that the destructor of StatusNotifierItem breaks by deleting them.
struct StatusNotifierItem::Shared {
  QString id;
  QString title;
  // Set on the item's thread while the constructor waits, and not changed afterwards, so both
  // threads read it without the mutex. It is filled only after both objects and the name are
  // registered, and so also tells SendSignal and the destructor whether there is anything on the
  // bus.
  QString serviceName;  // empty: no session bus
  std::atomic<bool> watcherPresent{false};
  QPointer<StatusNotifierItem> front;  // lives on the creating thread

  // What the host reads, written by the creating thread, read by the item's thread.
  mutable QMutex mutex;
  IconPixmapList icon;
  QString toolTip;
  QList<StatusMenuEntry> menu;
  // Goes up by one with each change of the menu. It is guarded together with menu, so that a
  // layout is never handed out with the number of another one.
  uint revision = 1;

  // Keyed by QIcon::cacheKey(). It needs no lock as long as SetIcon is called on the creating
  // thread alone.
  QHash<qint64, IconPixmapList> iconCache;  // the creating thread's only
  // A QThread must not be destroyed while it runs, so the destructor of StatusNotifierItem waits
  // for its end before the last reference to this state can go.
  QThread thread;
  // Calls are posted to this object to run on the item's thread, and it is the parent of what
  // lives there.
  QObject* context = nullptr;  // lives on the item's thread

  // Qt's own connection to the session bus, which its tray icon and Tavrel's desktop calls use
  // too: one connection set up at start-up, not two (without a bus, one failed attempt).
  static QDBusConnection Connection() { return QDBusConnection::sessionBus(); }

  // The setters call this after releasing the mutex and after storing the new value, so a host
  // that reads the property as soon as the signal arrives gets the new one.
  void SendSignal(const char* path, const char* interface, const char* name,
                  const QVariantList& arguments = {}) const {
    if (serviceName.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(path), QLatin1String(interface),
                                                     QLatin1String(name));
    signal.setArguments(arguments);
    Connection().send(signal);
  }

  // Hands a call of the host to the creating thread; the host's call is answered at once.
  template <typename F>
  void ToFront(F f) {
    QPointer<StatusNotifierItem> target = front;
    if (!target) return;
    // Queued, so the caller on the item's thread does not wait for the slots. The pointer is
    // checked again when the call runs, since the item may have been destroyed in the meantime.
    QMetaObject::invokeMethod(
        target.data(), [target, f] { if (target) f(target.data()); }, Qt::QueuedConnection);
  }
};

namespace {

using Shared = StatusNotifierItem::Shared;

void SendError(const QDBusMessage& call, const QDBusConnection& connection, const char* name,
               const QString& text) {
  connection.send(call.createErrorReply(QLatin1String(name), text));
}

// A Properties call on one of the two objects: Get and GetAll of the given interface.
bool HandleProperties(const QDBusMessage& call, const QDBusConnection& connection,
                      const QString& interface, const QVariantMap& properties) {
  // Here and in the handlers below the signature is compared before an argument is used; that is
  // what makes args.at() with a fixed index valid.
  const QVariantList args = call.arguments();
  if (call.member() == QLatin1String("Get") && call.signature() == QLatin1String("ss")) {
    const QString name = args.at(1).toString();
    if (args.at(0).toString() != interface || !properties.contains(name)) {
      SendError(call, connection, "org.freedesktop.DBus.Error.UnknownProperty",
                QStringLiteral("No property %1").arg(name));
    } else {
      // Get returns a variant (v) and not the bare value, hence the QDBusVariant around it.
      connection.send(call.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
    }
    return true;
  }
  if (call.member() == QLatin1String("GetAll") && call.signature() == QLatin1String("s")) {
    // A question about another interface gets an empty map and no error, unlike Get.
    connection.send(call.createReply(
        QVariant::fromValue(args.at(0).toString() == interface ? properties : QVariantMap())));
    return true;
  }
  // Refused whatever its arguments are, so the signature is not looked at.
  if (call.member() == QLatin1String("Set")) {
    SendError(call, connection, "org.freedesktop.DBus.Error.PropertyReadOnly",
              QStringLiteral("The properties are read-only"));
    return true;
  }
  // False means that the call was not answered; Qt then sends the caller an error itself.
  return false;
}

// Answers for the icon. It is created on the item's thread and its calls are handled there, so a
// busy creating thread does not hold up the host.
class ItemObject : public QDBusVirtualObject {
 public:
  explicit ItemObject(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  // The names and types given here must agree with what Properties() returns and handleMessage()
  // accepts: the text is written by hand and nothing compares them.
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierItem\">"
        "<property name=\"Category\" type=\"s\" access=\"read\"/>"
        "<property name=\"Id\" type=\"s\" access=\"read\"/>"
        "<property name=\"Title\" type=\"s\" access=\"read\"/>"
        "<property name=\"Status\" type=\"s\" access=\"read\"/>"
        "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
        "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
        "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
        "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
        "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
        "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
        "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
        "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/>"
        "<signal name=\"NewOverlayIcon\"/><signal name=\"NewToolTip\"/>"
        "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override {
    if (call.interface() == QLatin1String(PropertiesInterface)) {
      return HandleProperties(call, connection, QLatin1String(ItemInterface), Properties());
    }
    // D-Bus allows a method call without an interface; such a call is matched by its member name
    // alone.
    if (!call.interface().isEmpty() && call.interface() != QLatin1String(ItemInterface)) return false;
    const QString member = call.member();
    const QVariantList args = call.arguments();
    if ((member == QLatin1String("Activate") || member == QLatin1String("ContextMenu") ||
         member == QLatin1String("SecondaryActivate")) &&
        call.signature() == QLatin1String("ii")) {
      // The host's coordinates are passed on unchanged. The lambdas take x and y by value, because
      // they run on the creating thread after this call has returned.
      const int x = args.at(0).toInt(), y = args.at(1).toInt();
      if (member == QLatin1String("Activate")) {
        shared_->ToFront([x, y](StatusNotifierItem* item) { emit item->Activated(x, y); });
      } else if (member == QLatin1String("ContextMenu")) {
        shared_->ToFront([x, y](StatusNotifierItem* item) { emit item->ContextMenuRequested(x, y); });
      }
      // The middle button has no action on the icon.
      connection.send(call.createReply());
      return true;
    }
    // Accepted without effect: the empty reply spares the host an error for a wheel turn or an
    // activation token that is not used here.
    if ((member == QLatin1String("Scroll") && call.signature() == QLatin1String("is")) ||
        (member == QLatin1String("ProvideXdgActivationToken") && call.signature() == QLatin1String("s"))) {
      connection.send(call.createReply());
      return true;
    }
    return false;
  }

 private:
  // Builds the complete map for each Properties call, even for a single Get. The lock makes icon
  // and tooltip come from one moment; copying them is cheap, since Qt's containers share their
  // data.
  QVariantMap Properties() const {
    QMutexLocker lock(&shared_->mutex);
    const QString none;
    // Names and pictures that are not used are present but empty, so a host asking for them gets a
    // value of the right type. The tooltip text goes into the title field, with the longer text
    // left empty. ItemIsMenu is false so that the host sends Activate for a plain click, and Menu
    // leads it to the MenuObject.
    return {
        {QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
        {QStringLiteral("Id"), shared_->id},
        {QStringLiteral("Title"), shared_->title},
        {QStringLiteral("Status"), QStringLiteral("Active")},
        {QStringLiteral("WindowId"), 0},
        {QStringLiteral("IconThemePath"), none},
        {QStringLiteral("IconName"), none},
        {QStringLiteral("IconPixmap"), QVariant::fromValue(shared_->icon)},
        {QStringLiteral("OverlayIconName"), none},
        {QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(IconPixmapList())},
        {QStringLiteral("AttentionIconName"), none},
        {QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(IconPixmapList())},
        {QStringLiteral("AttentionMovieName"), none},
        {QStringLiteral("ToolTip"), QVariant::fromValue(ToolTip{none, {}, shared_->toolTip, none})},
        {QStringLiteral("ItemIsMenu"), false},
        {QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(QLatin1String(StatusMenuPath)))},
    };
  }

  std::shared_ptr<Shared> shared_;
};

// Answers for the menu, which has one level: the root with id 0 and below it the entries with the
// ids 1 to menu.size(). Like ItemObject it works on the item's thread.
class MenuObject : public QDBusVirtualObject {
 public:
  explicit MenuObject(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"com.canonical.dbusmenu\">"
        "<property name=\"Version\" type=\"u\" access=\"read\"/>"
        "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
        "<property name=\"Status\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
        "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
        "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
        "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
        "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
        "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
        "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
        "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
        "<arg type=\"s\" name=\"name\" direction=\"in\"/>"
        "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
        "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
        "<arg type=\"s\" name=\"eventId\" direction=\"in\"/>"
        "<arg type=\"v\" name=\"data\" direction=\"in\"/>"
        "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
        "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
        "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
        "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
        "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
        "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
        "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
        "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
        "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
        "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>"
        "<signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/>"
        "<arg type=\"i\" name=\"parent\"/></signal>"
        "<signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/>"
        "<arg type=\"u\" name=\"timestamp\"/></signal>"
        "</interface>");
  }

  // Returns true once a reply or an error has been sent, false for a call it does not know.
  bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override {
    if (call.interface() == QLatin1String(PropertiesInterface)) {
      const QVariantMap properties = {
          {QStringLiteral("Version"), 3u},
          {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
          {QStringLiteral("Status"), QStringLiteral("normal")},
          {QStringLiteral("IconThemePath"), QStringList()},
      };
      return HandleProperties(call, connection, QLatin1String(MenuInterface), properties);
    }
    if (!call.interface().isEmpty() && call.interface() != QLatin1String(MenuInterface)) return false;
    const QString member = call.member();
    const QString signature = call.signature();
    const QVariantList args = call.arguments();
    // Menu and revision are copied under one lock, so they belong together, and the lock is
    // released before answering. The rest of the call works on the copy, so a SetMenu meanwhile
    // cannot shift the ids under it.
    QMutexLocker lock(&shared_->mutex);
    const QList<StatusMenuEntry> menu = shared_->menu;
    const uint revision = shared_->revision;
    lock.unlock();
    // With three entries the ids 0 to 3 are known, and id 3 is menu.at(2).
    auto known = [&](int id) { return id >= 0 && id <= menu.size(); };
    // To be called only with a known id, as menu.at() does not accept an index out of range. The
    // root has no entry of its own; its one property tells the host that it has children.
    auto properties = [&](int id) {
      return id == 0 ? QVariantMap{{QStringLiteral("children-display"), QStringLiteral("submenu")}}
                     : EntryProperties(menu.at(id - 1));
    };
    // Returns true although it reports an error: the call has been answered, and Qt must not send
    // a second reply.
    auto unknown = [&](int id) {
      SendError(call, connection, "org.freedesktop.DBus.Error.InvalidArgs",
                QStringLiteral("No menu item %1").arg(id));
      return true;
    };

    if (member == QLatin1String("GetLayout") && signature == QLatin1String("iias")) {
      const int parent = args.at(0).toInt(), depth = args.at(1).toInt();
      const QStringList names = args.at(2).toStringList();
      if (!known(parent)) return unknown(parent);
      MenuLayout layout{parent, Filtered(properties(parent), names), {}};
      // A depth of 0 asks for the node alone, -1 for all levels. With a single level below the
      // root, every depth but 0 gives the same result; for an entry the list of children stays
      // empty.
      if (parent == 0 && depth != 0) {
        for (int id = 1; id <= menu.size(); ++id) {
          layout.children << MenuLayout{id, Filtered(properties(id), names), {}};
        }
      }
      // The host can compare this revision with the one in LayoutUpdated to tell whether its
      // layout is current.
      connection.send(call.createReply({revision, QVariant::fromValue(layout)}));
      return true;
    }
    if (member == QLatin1String("GetGroupProperties") && signature == QLatin1String("aias")) {
      QList<int> ids = qdbus_cast<QList<int>>(args.at(0));
      // An empty list asks for all items, the root included.
      if (ids.isEmpty()) {
        for (int id = 0; id <= menu.size(); ++id) ids << id;
      }
      MenuItemPropertiesList list;
      for (int id : ids) {
        // Unknown ids are left out of the reply, so it may be shorter than the list asked for.
        if (known(id)) list << MenuItemProperties{id, Filtered(properties(id), args.at(1).toStringList())};
      }
      connection.send(call.createReply(QVariant::fromValue(list)));
      return true;
    }
    if (member == QLatin1String("GetProperty") && signature == QLatin1String("is")) {
      const int id = args.at(0).toInt();
      // An unknown id gives an empty map, so one test below covers both a missing item and a
      // property the item does not have.
      const QVariantMap all = known(id) ? properties(id) : QVariantMap();
      if (!all.contains(args.at(1).toString())) return unknown(id);
      connection.send(call.createReply(QVariant::fromValue(QDBusVariant(all.value(args.at(1).toString())))));
      return true;
    }
    if (member == QLatin1String("Event") && signature == QLatin1String("isvu")) {
      const int id = args.at(0).toInt();
      if (!known(id)) return unknown(id);
      // Events other than a click, such as hovering, are also answered with an empty reply;
      // Clicked ignores them.
      Clicked(id, args.at(1).toString(), menu);
      connection.send(call.createReply());
      return true;
    }
    if (member == QLatin1String("EventGroup") && signature == QLatin1String("a(isvu)")) {
      QList<int> errors;
      // An array of structures arrives as an undecoded QDBusArgument and is read field by field.
      // Reading moves forward only, so data and timestamp have to be taken out too, though they
      // are not used; otherwise the next event would start in the wrong place.
      const auto events = args.at(0).value<QDBusArgument>();
      events.beginArray();
      while (!events.atEnd()) {
        int id = 0;
        QString eventId;
        QDBusVariant data;
        uint timestamp = 0;
        events.beginStructure();
        events >> id >> eventId >> data >> timestamp;
        events.endStructure();
        if (known(id)) {
          Clicked(id, eventId, menu);
        } else {
          // One unknown id does not stop the others: the clicks on known items are still passed on
          // and the unknown ids are returned to the host.
          errors << id;
        }
      }
      events.endArray();
      connection.send(call.createReply(QVariant::fromValue(errors)));
      return true;
    }
    // The captions are kept current at every change, so the host never needs to update first.
    if (member == QLatin1String("AboutToShow") && signature == QLatin1String("i")) {
      const int id = args.at(0).toInt();
      if (!known(id)) return unknown(id);
      connection.send(call.createReply(false));
      return true;
    }
    if (member == QLatin1String("AboutToShowGroup") && signature == QLatin1String("ai")) {
      QList<int> errors;
      for (int id : qdbus_cast<QList<int>>(args.at(0))) {
        if (!known(id)) errors << id;
      }
      // The first list names the items that need an update and is always empty, for the same
      // reason as in AboutToShow; the second holds the unknown ids.
      connection.send(call.createReply({QVariant::fromValue(QList<int>()), QVariant::fromValue(errors)}));
      return true;
    }
    return false;
  }

 private:
  // Expects an id that known() has accepted. Entry 0 of the list is id 1 on the bus, so a click on
  // id 3 is reported as index 2 of the list given to SetMenu.
  void Clicked(int id, const QString& eventId, const QList<StatusMenuEntry>& menu) {
    if (id == 0 || eventId != QLatin1String("clicked")) return;
    const StatusMenuEntry& entry = menu.at(id - 1);
    // The host is expected not to offer these, but what it sends is checked again here, so that a
    // disabled or hidden entry cannot be triggered over the bus.
    if (entry.separator || !entry.enabled || !entry.visible) return;
    shared_->ToFront([index = id - 1](StatusNotifierItem* item) { emit item->MenuEntryClicked(index); });
  }

  std::shared_ptr<Shared> shared_;
};

// The watcher gets only the service name and finds the item at the protocol's fixed path, so the
// object has to be exported and the name claimed before this is called.
void RegisterWithWatcher(const QDBusConnection& connection, const QString& service) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(StatusNotifierWatcherService), QLatin1String(WatcherPath),
      QLatin1String(StatusNotifierWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
  call << service;
  // Not waited for: a watcher that refuses the item leaves Tavrel without an icon, as a tray
  // that is not there does.
  connection.asyncCall(call);
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(const QString& id, const QString& title, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
  RegisterTypes();
  // Together with the process id this makes a name of its own for each item created, so one made
  // after another was destroyed does not reuse its name: in process 4711 the second is
  // org.kde.StatusNotifierItem-4711-2.
  static std::atomic<int> counter{0};
  const int n = ++counter;
  shared_->id = id;
  shared_->title = title;
  shared_->front = this;
  shared_->thread.setObjectName(QStringLiteral("StatusNotifierItem"));
  shared_->thread.start();
  // Created without a parent, because an object with a parent cannot be moved to another thread.
  // Calls posted to it wait until the event loop of the thread runs.
  shared_->context = new QObject;
  shared_->context->moveToThread(&shared_->thread);

  // Set up on the item's thread, so that the objects and the watch of the watcher live there;
  // waited for, so that WatcherPresent() holds from the start.
  std::shared_ptr<Shared> shared = shared_;
  // The blocking call needs the item's thread to be a different one: constructing an item on that
  // thread would wait for itself. On an early return serviceName stays empty; the item then exists
  // without a tray icon and its signals are not sent.
  QMetaObject::invokeMethod(shared->context, [shared, n] {
    QDBusConnection connection = Shared::Connection();
    if (!connection.isConnected()) return;
    auto* item = new ItemObject(shared);
    auto* menu = new MenuObject(shared);
    item->setParent(shared->context);
    menu->setParent(shared->context);
    // One item per program: the paths are the protocol's fixed ones on the program's connection.
    if (!connection.registerVirtualObject(QLatin1String(StatusNotifierItemPath), item)) return;
    if (!connection.registerVirtualObject(QLatin1String(StatusMenuPath), menu)) {
      // The icon names the path of the menu, so it is not left on the bus without one.
      connection.unregisterObject(QLatin1String(StatusNotifierItemPath));
      return;
    }
    const QString service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(n);
    if (!connection.registerService(service)) return;
    shared->serviceName = service;

    // The watch is set up before the check for a running watcher below, so one that starts between
    // the two is not missed.
    auto* watch = new QDBusServiceWatcher(QLatin1String(StatusNotifierWatcherService), connection,
                                          QDBusServiceWatcher::WatchForOwnerChange, shared->context);
    QObject::connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, shared->context,
                     [shared](const QString&, const QString&, const QString& owner) {
                       // The new owner is empty when the watcher has left the bus. When one
                       // watcher directly replaces another it is not empty, and the item registers
                       // again.
                       const bool present = !owner.isEmpty();
                       // A new watcher knows nothing of the items of the one before.
                       if (present) RegisterWithWatcher(shared->Connection(), shared->serviceName);
                       // Stored before the signal is queued, so a slot of WatcherChanged that asks
                       // WatcherPresent() does not find the state from before.
                       shared->watcherPresent = present;
                       shared->ToFront([present](StatusNotifierItem* item) { emit item->WatcherChanged(present); });
                     });
    if (connection.interface()->isServiceRegistered(QLatin1String(StatusNotifierWatcherService))) {
      RegisterWithWatcher(connection, service);
      shared->watcherPresent = true;
    }
  }, Qt::BlockingQueuedConnection);
}

// Must run on a thread other than the item's, since it blocks on work done there. The local copy
// keeps the shared state alive until the thread has ended.
StatusNotifierItem::~StatusNotifierItem() {
  std::shared_ptr<Shared> shared = shared_;
  // Cleared first, so that calls of the host arriving during the teardown are no longer passed to
  // an object being destroyed.
  shared->front = nullptr;
  QMetaObject::invokeMethod(shared->context, [shared] {
    if (!shared->serviceName.isEmpty()) {
      QDBusConnection connection = shared->Connection();
      // The name is given up before the objects, so the host sees the item leave before its paths
      // stop answering.
      connection.unregisterService(shared->serviceName);
      connection.unregisterObject(QLatin1String(StatusNotifierItemPath));
      connection.unregisterObject(QLatin1String(StatusMenuPath));
    }
    // The two objects and the watch of the watcher.
    const QObjectList children = shared->context->children();
    // Deleted on the thread they live on, from a copy of the list, because each deletion changes
    // the children of context. This also releases the references to the shared state that the two
    // objects and the watch's callback hold.
    qDeleteAll(children);
  }, Qt::BlockingQueuedConnection);
  // Only now, as the call above needed the event loop. Once wait() returns, nothing runs on that
  // thread any more, and context can be deleted from this one.
  shared->thread.quit();
  shared->thread.wait();
  delete shared->context;
}

// Readable without the mutex because the flag is atomic; the item's thread changes it whenever the
// watcher comes or goes.
bool StatusNotifierItem::WatcherPresent() const { return shared_->watcherPresent; }

QString StatusNotifierItem::ServiceName() const { return shared_->serviceName; }

void StatusNotifierItem::SetIcon(const QIcon& icon) {
  // Rendering an icon in all its sizes is slow compared with a lookup, so going back to an icon
  // shown before costs no new rendering. The cache gains one entry for each different cacheKey().
  auto cached = shared_->iconCache.find(icon.cacheKey());
  if (cached == shared_->iconCache.end()) cached = shared_->iconCache.insert(icon.cacheKey(), PixmapsOf(icon));
  {
    QMutexLocker lock(&shared_->mutex);
    shared_->icon = *cached;
  }
  // The signal carries no picture; the host reads IconPixmap again. It is sent even when the same
  // icon is set twice.
  shared_->SendSignal(StatusNotifierItemPath, ItemInterface, "NewIcon");
}

void StatusNotifierItem::SetToolTip(const QString& text) {
  {
    QMutexLocker lock(&shared_->mutex);
    // An unchanged text sends no signal, so the caller may set it as often as it likes without
    // making the host read it again.
    if (shared_->toolTip == text) return;
    shared_->toolTip = text;
  }
  shared_->SendSignal(StatusNotifierItemPath, ItemInterface, "NewToolTip");
}

// Stores the new list and tells the host in up to two signals. With three entries of which the
// second gets another label, ItemsPropertiesUpdated carries id 2 with all its properties, and
// LayoutUpdated follows with the new revision.
void StatusNotifierItem::SetMenu(const QList<StatusMenuEntry>& entries) {
  MenuItemPropertiesList updated;
  uint revision = 0;
  {
    QMutexLocker lock(&shared_->mutex);
    if (shared_->menu == entries) return;
    // Entries are compared place by place, which makes sense only while the number stays the same.
    // After an insertion or removal the ids stand for other entries, so updated stays empty and
    // the host is told of the new layout alone.
    if (shared_->menu.size() == entries.size()) {
      for (int i = 0; i < entries.size(); ++i) {
        if (!(shared_->menu.at(i) == entries.at(i))) updated << MenuItemProperties{i + 1, EntryProperties(entries.at(i))};
      }
    }
    shared_->menu = entries;
    // Copied out under the lock so that the signal below can carry the number after the lock is
    // released.
    revision = ++shared_->revision;
  }
  if (!updated.isEmpty()) {
    shared_->SendSignal(StatusMenuPath, MenuInterface, "ItemsPropertiesUpdated",
                        {QVariant::fromValue(updated), QVariant::fromValue(MenuItemKeysList())});
  }
  // Sent for every change, with 0 as the parent, meaning that the whole menu is to be read again.
  // This also covers changes the first signal cannot express, such as an entry that has become a
  // separator and lost its label.
  shared_->SendSignal(StatusMenuPath, MenuInterface, "LayoutUpdated", {revision, 0});
}

}  // namespace tavrel
