// A StatusNotifierItem tray for the tests, on the session bus of DBUS_SESSION_BUS_ADDRESS, calling
// items as the real ones do (Plasma's system tray, waybar, GNOME's AppIndicator extension).
//
//   sni_host watcher <log>   the watcher org.kde.StatusNotifierWatcher with a host on it: logs
//                            "registered <service>" for each item that registers, then, as a
//                            host reads it, "menu <path>" from the item's properties, "icon red=N
//                            yellow=N ms=T" for the icon read at every NewIcon, "layout-updated"
//                            and "label <id> <label>" for the menu's signals.
//   sni_host call <service> <what> [args]   one call to an item, its answer on standard output:
//       layout                the menu's entries, one a line ("-" for a separator)
//       event <label>         the entry with that label clicked
//       about-to-show         AboutToShow of the menu's root: "true" or "false"
//       activate|context-menu <x> <y>
//       tooltip               the tip's title
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// The interface names of the item, of its menu and of the standard property calls. An item and its
// menu are separate objects: the item sits at /StatusNotifierItem, the menu at the path its Menu
// property names.
constexpr const char* ItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* MenuInterface = "com.canonical.dbusmenu";
constexpr const char* Properties = "org.freedesktop.DBus.Properties";

QDBusConnection Bus() { return QDBusConnection::sessionBus(); }

// Blocks for at most 5 seconds. A failure comes back as an error message instead of being thrown,
// so it is the reply's type that tells whether its arguments are an answer.
QDBusMessage Call(const QString& service, const QString& path, const QString& interface,
                  const QString& member, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
  call.setArguments(args);
  return Bus().call(call, QDBus::Block, 5000);
}

// Get answers with the value wrapped in a variant, which is taken off here. A failed call gives an
// invalid QVariant.
QVariant Property(const QString& service, const QString& path, const QString& interface,
                  const QString& name) {
  QDBusMessage reply = Call(service, path, QLatin1String(Properties), QStringLiteral("Get"),
                            {interface, name});
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// The busy marks of an icon: the pixels of a red or a yellow dot where the busy pictures have
// theirs (6 x 6 pixels at 0,3 of the 32-pixel picture).
QString Marks(const QVariant& pixmaps) {
  int red = 0, yellow = 0;
  const auto arg = pixmaps.value<QDBusArgument>();
  // The property is an array of (width, height, bytes) structures, one for each size of the icon,
  // and must be read in exactly that order.
  arg.beginArray();
  while (!arg.atEnd()) {
    int width = 0, height = 0;
    QByteArray argb;
    arg.beginStructure();
    arg >> width >> height >> argb;
    arg.endStructure();
    // The dot's place is known for the 32-pixel picture only, so other sizes are skipped; their
    // structure is already closed, so the loop goes on with the next. The length test (4096 bytes)
    // keeps the pixel reads below inside the data.
    if (width != 32 || height != 32 || argb.size() != 32 * 32 * 4) continue;
    for (int y = 3; y < 9; ++y) {
      for (int x = 0; x < 6; ++x) {
        // Four bytes a pixel in the order alpha, red, green, blue: the pixel at x=2, y=3 starts at
        // byte (3 * 32 + 2) * 4 = 392.
        const auto* p = reinterpret_cast<const uchar*>(argb.constData()) + (y * 32 + x) * 4;
        if (p[0] < 128) continue;  // transparent
        // Pure red (255,0,0) counts as red and pure yellow (255,255,0) as yellow. No pixel counts
        // as both, since red needs green below 90 and yellow needs it above 178; an orange with
        // green at 120 is neither.
        const bool r = p[1] > 178, g = p[2] > 178, b = p[3] > 89;
        if (r && p[2] < 90 && !b) ++red;
        if (r && g && !b) ++yellow;
      }
    }
  }
  arg.endArray();
  return QStringLiteral("red=%1 yellow=%2").arg(red).arg(yellow);
}

QString ReadIcon(const QString& service) {
  QElapsedTimer clock;
  // Started before the property is asked for, so that ms covers the item's time to answer.
  clock.start();
  const QVariant pixmaps =
      Property(service, QStringLiteral("/StatusNotifierItem"), QLatin1String(ItemInterface),
               QStringLiteral("IconPixmap"));
  return QStringLiteral("%1 ms=%2").arg(Marks(pixmaps)).arg(clock.elapsed());
}

// The id is what a click is sent to, the text is what a test names the entry by.
struct Entry {
  int id;
  QString text;  // the label, or "-" for a separator
};

// Lists the entries directly under the menu's root, in menu order. The list is empty when the call
// fails or the answer has another shape. The arguments ask for parent 0 (the root), unlimited
// depth and all properties.
QList<Entry> Layout(const QString& service, const QString& menuPath) {
  QDBusMessage reply = Call(service, menuPath, QLatin1String(MenuInterface),
                            QStringLiteral("GetLayout"), {0, -1, QStringList()});
  QList<Entry> entries;
  // The reading below relies on this shape: a revision, then the root as its id, its properties
  // and its children, each child in a variant.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u(ia{sv}av)")) {
    std::fprintf(stderr, "GetLayout: %s %s\n", qPrintable(reply.errorName()),
                 qPrintable(reply.signature()));
    return entries;
  }
  const auto root = reply.arguments().at(1).value<QDBusArgument>();
  int id = 0;
  QVariantMap props;
  root.beginStructure();
  root >> id >> props;
  root.beginArray();
  while (!root.atEnd()) {
    QDBusVariant child;
    // A child has to be taken out of its variant first; inside is a structure built like the
    // root's.
    root >> child;
    const auto item = child.variant().value<QDBusArgument>();
    int childId = 0;
    QVariantMap childProps;
    item.beginStructure();
    item >> childId >> childProps;
    // The child's own children are left unread, so entries of submenus are not listed.
    item.endStructure();
    const bool separator = childProps.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    QString text = separator ? QStringLiteral("-") : childProps.value(QStringLiteral("label")).toString();
    // The menu protocol leaves out properties that have their default value, so an absent
    // "enabled" or "visible" counts as true. The marks become part of the text: a greyed "Quit" is
    // listed as "Quit (disabled)".
    if (!childProps.value(QStringLiteral("enabled"), true).toBool()) text += QStringLiteral(" (disabled)");
    if (!childProps.value(QStringLiteral("visible"), true).toBool()) text += QStringLiteral(" (hidden)");
    entries << Entry{childId, text};
  }
  root.endArray();
  root.endStructure();
  return entries;
}

// Empty when the property cannot be read or holds no object path.
QString MenuPath(const QString& service) {
  return Property(service, QStringLiteral("/StatusNotifierItem"), QLatin1String(ItemInterface),
                  QStringLiteral("Menu"))
      .value<QDBusObjectPath>()
      .path();
}

// The watcher, and the host that shows what registers with it.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

 public:
  explicit Watcher(const QString& logPath) : log_(logPath) {
    // Unbuffered, so that a test can follow the log while the watcher runs; Append keeps the lines
    // already in the file.
    log_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
  }
  QStringList Items() const { return items_; }
  bool HostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }

 public slots:
  // QtDBus fills in the message parameter itself; callers pass the service string only. Its
  // service() is the caller's unique name, so ":1.42" registering "/some/path" is noted as
  // ":1.42".
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    // An item may give its object path only; it is then served under the caller's name.
    const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
    items_ << name;
    Log(QStringLiteral("registered ") + name);
    emit StatusNotifierItemRegistered(name);
    // The host comes back to it once the call is answered, as real ones do.
    QMetaObject::invokeMethod(this, [this, name] { Show(name); }, Qt::QueuedConnection);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private slots:
  // The signal brings no picture, so the icon is read back from the sender, here under its unique
  // name.
  void NewIcon(const QDBusMessage& signal) { Log(QStringLiteral("icon ") + ReadIcon(signal.service())); }
  void LayoutUpdated(uint revision, int) { Log(QStringLiteral("layout-updated %1").arg(revision)); }
  void ItemsPropertiesUpdated(const QDBusMessage& signal) {
    // The first argument lists the entries with changed properties, as (id, properties)
    // structures.
    const auto updated = signal.arguments().at(0).value<QDBusArgument>();
    updated.beginArray();
    while (!updated.atEnd()) {
      int id = 0;
      QVariantMap props;
      updated.beginStructure();
      updated >> id >> props;
      updated.endStructure();
      // Only a changed label is logged: entry 3 renamed to "Resume" gives "label 3 Resume", while
      // an entry that was merely disabled gives no line.
      if (props.contains(QStringLiteral("label"))) {
        Log(QStringLiteral("label %1 %2").arg(id).arg(props.value(QStringLiteral("label")).toString()));
      }
    }
    updated.endArray();
  }

 private:
  // Runs from the event loop after the registration has returned. Its blocking calls go to the
  // item, which may itself be waiting for the answer to that registration.
  void Show(const QString& name) {
    QDBusMessage all = Call(name, QStringLiteral("/StatusNotifierItem"), QLatin1String(Properties),
                            QStringLiteral("GetAll"), {QLatin1String(ItemInterface)});
    const QVariantMap props = qdbus_cast<QVariantMap>(all.arguments().value(0));
    const QString menu = props.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    Log(QStringLiteral("menu ") + menu);
    Log(QStringLiteral("first-icon ") + Marks(props.value(QStringLiteral("IconPixmap"))));
    // The signals come from the item's unique name, whatever name it registered with.
    const QString owner = Bus().interface()->serviceOwner(name);
    // The slot takes the whole message because it needs the sender's name to read the icon from.
    Bus().connect(owner, QStringLiteral("/StatusNotifierItem"), QLatin1String(ItemInterface),
                  QStringLiteral("NewIcon"), this, SLOT(NewIcon(QDBusMessage)));
    // The menu's signals come from the menu's own object, so these connections need the path read
    // above.
    Bus().connect(owner, menu, QLatin1String(MenuInterface), QStringLiteral("LayoutUpdated"), this,
                  SLOT(LayoutUpdated(uint, int)));
    Bus().connect(owner, menu, QLatin1String(MenuInterface), QStringLiteral("ItemsPropertiesUpdated"),
                  this, SLOT(ItemsPropertiesUpdated(QDBusMessage)));
    // Logged after the connections are made, so a test that waits for this line knows the host is
    // listening to the item.
    Log(QStringLiteral("shown ") + name);
  }

  void Log(const QString& line) { log_.write((line + QLatin1Char('\n')).toUtf8()); }

  QFile log_;
  QStringList items_;
};

int RunWatcher(const QString& logPath) {
  Watcher watcher(logPath);
  // The object is registered before the names, so that an item which sees the watcher's name
  // appear finds the object there. The host's name ends in the process id, as in
  // org.kde.StatusNotifierHost-1234.
  if (!Bus().registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
      !Bus().registerService(QLatin1String("org.kde.StatusNotifierWatcher")) ||
      !Bus().registerService(QStringLiteral("org.kde.StatusNotifierHost-%1").arg(getpid()))) {
    std::fprintf(stderr, "sni_host: the watcher's names are taken\n");
    return 1;
  }
  return QCoreApplication::exec();
}

// The arguments start after "call": service, command, then the command's own. Returns 0 when the
// item answered, 1 when it failed to, and 2 for wrong usage.
int RunCall(const QStringList& args) {
  if (args.size() < 2) return 2;
  const QString service = args.at(0), what = args.at(1);
  QTextStream out(stdout);
  // Shared by the two commands that take a point. A missing or unreadable coordinate becomes 0, as
  // value() gives an empty string past the end of the list.
  auto point = [&](const char* member) {
    QDBusMessage reply = Call(service, QStringLiteral("/StatusNotifierItem"), QLatin1String(ItemInterface),
                              QLatin1String(member), {args.value(2).toInt(), args.value(3).toInt()});
    if (reply.type() != QDBusMessage::ReplyMessage) {
      std::fprintf(stderr, "%s: %s\n", member, qPrintable(reply.errorMessage()));
      return 1;
    }
    return 0;
  };
  if (what == QLatin1String("activate")) return point("Activate");
  if (what == QLatin1String("context-menu")) return point("ContextMenu");
  if (what == QLatin1String("tooltip")) {
    const auto tip = Property(service, QStringLiteral("/StatusNotifierItem"), QLatin1String(ItemInterface),
                              QStringLiteral("ToolTip"))
                         .value<QDBusArgument>();
    QString iconName, title, text;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    // The pictures are read and dropped, because the title comes after them in the structure.
    while (!tip.atEnd()) {
      int w, h;
      QByteArray bytes;
      tip.beginStructure();
      tip >> w >> h >> bytes;
      tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    out << title << "\n";
    return 0;
  }
  // The commands from here on talk to the menu's object, so its path is needed first.
  const QString menu = MenuPath(service);
  if (menu.isEmpty()) {
    std::fprintf(stderr, "sni_host: the item has no Menu\n");
    return 1;
  }
  if (what == QLatin1String("layout")) {
    const QList<Entry> entries = Layout(service, menu);
    for (const Entry& entry : entries) out << entry.text << "\n";
    // A failed call and a menu without entries both end in 1.
    return entries.isEmpty() ? 1 : 0;
  }
  if (what == QLatin1String("about-to-show")) {
    QDBusMessage reply = Call(service, menu, QLatin1String(MenuInterface), QStringLiteral("AboutToShow"), {0});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("b")) return 1;
    out << (reply.arguments().at(0).toBool() ? "true" : "false") << "\n";
    return 0;
  }
  if (what == QLatin1String("event")) {
    // The menu is read anew to find the id behind the text. The text must match whole, marks
    // included, and the first of several equal entries is clicked.
    for (const Entry& entry : Layout(service, menu)) {
      if (entry.text != args.value(2)) continue;
      // The types matter as much as the values: Event takes an int, a string, a variant and an
      // unsigned timestamp, hence 0u and the wrapped 0.
      QDBusMessage reply = Call(service, menu, QLatin1String(MenuInterface), QStringLiteral("Event"),
                                {entry.id, QStringLiteral("clicked"),
                                 QVariant::fromValue(QDBusVariant(0)), 0u});
      return reply.type() == QDBusMessage::ReplyMessage ? 0 : 1;
    }
    std::fprintf(stderr, "sni_host: no entry %s\n", qPrintable(args.value(2)));
    return 1;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The program's own name is dropped; value(0) below then gives an empty string when nothing was
  // passed, which leads to the usage text.
  const QStringList args = app.arguments().mid(1);
  if (!Bus().isConnected()) {
    std::fprintf(stderr, "sni_host: no session bus\n");
    return 1;
  }
  if (args.value(0) == QLatin1String("watcher") && args.size() == 2) return RunWatcher(args.at(1));
  if (args.value(0) == QLatin1String("call")) return RunCall(args.mid(1));
  std::fprintf(stderr, "usage: sni_host watcher <log> | call <service> <what> [args]\n");
  return 2;
}

#include "sni_host.moc"
