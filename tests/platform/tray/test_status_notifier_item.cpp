// The StatusNotifierItem and its D-Bus menu as a tray host sees them, on a private session bus:
// the host's calls go over a connection of the test's own, as from another process.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>

#include "platform/tray/status_notifier_item.h"

namespace menu_test {
// One event of an EventGroup call: (isvu).
struct MenuEvent {
  // The order and types of the fields give the signature: int is i, QString is s, QDBusVariant is
  // v and uint is u.
  int id;
  QString eventId;
  QDBusVariant data;
  uint timestamp;
};
// The structure brackets make the four values one D-Bus struct; without them they would be written
// as separate values.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& e) {
  arg.beginStructure();
  arg << e.id << e.eventId << e.data << e.timestamp;
  arg.endStructure();
  return arg;
}
// The tests send events but do not read any; registering the type with Qt D-Bus still needs both
// operators.
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& e) {
  arg.beginStructure();
  arg >> e.id >> e.eventId >> e.data >> e.timestamp;
  arg.endStructure();
  return arg;
}

}  // namespace menu_test
// Has to stand outside any namespace, because it specializes a template of Qt. That is why the
// type is in a named namespace and not in the unnamed one of the tests.
Q_DECLARE_METATYPE(menu_test::MenuEvent)

namespace tavrel {
namespace {

using menu_test::MenuEvent;

// Creates the application on the first call and returns the same one afterwards. QGuiApplication
// keeps a reference to argc and uses argv as long as it lives, so both are static.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "test_status_notifier_item";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

// A connection of its own: the item is on the program's default one, and calls between the two
// go through the bus as a host's do.
QDBusConnection Host() {
  // Opened once; the copies returned are handles to the same connection, so objects and names
  // registered through one call can be removed through another.
  static const QDBusConnection host =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("test-host"));
  return host;
}

QDBusMessage Call(const QString& service, const QString& path, const QString& interface,
                  const QString& member, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
  call.setArguments(args);
  // Block waits without running this thread's event loop. The item was created on this very
  // thread, so its answers must not depend on that loop. An error or a wait of over five seconds
  // comes back as an error message, not as an exception.
  return Host().call(call, QDBus::Block, 5000);
}

QDBusMessage Menu(const StatusNotifierItem& item, const QString& member, const QVariantList& args) {
  return Call(item.ServiceName(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
              member, args);
}

// Get returns the property inside a variant, which is unwrapped here. If the call fails, value(0)
// gives an empty QVariant, so the test fails through the check above and not by reading past the
// arguments.
QVariant ItemProperty(const StatusNotifierItem& item, const QString& name) {
  QDBusMessage reply = Call(item.ServiceName(), QStringLiteral("/StatusNotifierItem"),
                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                            {QStringLiteral("org.kde.StatusNotifierItem"), name});
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
  return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// A layout node as read off the wire: (ia{sv}av).
struct Node {
  int id = 0;
  QVariantMap props;
  // On the wire the children are an array of variants, since a D-Bus signature cannot contain
  // itself.
  QList<Node> children;
};
// Reads one node and, by recursion, those below it. The calls must follow the wire order exactly,
// as each one moves the read position of the argument on.
Node ReadNode(const QDBusArgument& arg) {
  Node node;
  arg.beginStructure();
  arg >> node.id >> node.props;
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    // Qt does not know the type inside the variant, so it hands it over still encoded, ready for
    // the next call of this function.
    node.children << ReadNode(child.variant().value<QDBusArgument>());
  }
  arg.endArray();
  arg.endStructure();
  return node;
}

// The entries' properties as read off the wire: a(ia{sv}).
QList<std::pair<int, QVariantMap>> ReadEntryProperties(const QDBusArgument& arg) {
  // A list instead of a map keeps the order of the reply and would show an entry sent twice.
  QList<std::pair<int, QVariantMap>> entries;
  arg.beginArray();
  while (!arg.atEnd()) {
    int id = 0;
    QVariantMap props;
    arg.beginStructure();
    arg >> id >> props;
    arg.endStructure();
    entries.append({id, props});
  }
  arg.endArray();
  return entries;
}

// Runs the event loop until the condition holds or two seconds have passed.
template <typename F>
bool Until(F condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more after the time is up, so a change made by the last round of events still
  // counts. The condition may run many times and should only look, not change anything.
  return condition();
}

// The fields after the label are separator, enabled and visible. The menu ids are the positions
// plus one, as 0 is the root: "Next" is 1, "Start Timer" is 2, the separator 3 and "Hidden" 4.
const QList<StatusMenuEntry> Entries = {
    {QStringLiteral("Next")},
    {QStringLiteral("Start Timer"), false, false, true},  // disabled
    {QString(), true},                                     // separator
    {QStringLiteral("Hidden"), false, true, false},
};

class StatusNotifierItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application comes first, as the item and its icon need one; later tests get the existing
    // object.
    App();
    ASSERT_TRUE(Host().isConnected()) << "no private session bus";
    item_ = std::make_unique<StatusNotifierItem>(QStringLiteral("tavrel"), QStringLiteral("Tavrel"));
    ASSERT_FALSE(item_->ServiceName().isEmpty());
    item_->SetMenu(Entries);
  }
  std::unique_ptr<StatusNotifierItem> item_;
};

TEST_F(StatusNotifierItemTest, LayoutHoldsTheEntriesWithTheirStates) {
  // The arguments are the entry to start from (0, the root), the depth (-1, no limit) and the
  // wanted properties (an empty list asks for all of them).
  QDBusMessage reply = Menu(*item_, QStringLiteral("GetLayout"), {0, -1, QStringList()});
  ASSERT_EQ(reply.signature(), QStringLiteral("u(ia{sv}av)")) << qPrintable(reply.errorMessage());
  const Node root = ReadNode(reply.arguments().at(1).value<QDBusArgument>());
  EXPECT_EQ(root.id, 0);
  EXPECT_EQ(root.props.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
  // The hidden entry is counted too: it is sent with visible set to false, not left out.
  ASSERT_EQ(root.children.size(), 4);
  EXPECT_EQ(root.children[0].props.value(QStringLiteral("label")).toString(), QStringLiteral("Next"));
  // A property that is not sent would read as false here, so the item has to state enabled even
  // for an ordinary entry.
  EXPECT_TRUE(root.children[0].props.value(QStringLiteral("enabled")).toBool());
  EXPECT_FALSE(root.children[1].props.value(QStringLiteral("enabled")).toBool());
  EXPECT_EQ(root.children[2].props.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
  EXPECT_FALSE(root.children[2].props.contains(QStringLiteral("label")));
  EXPECT_FALSE(root.children[3].props.value(QStringLiteral("visible")).toBool());
  // Nothing marks a default entry (hosts would show it bold, the tray menu has none there).
  for (const Node& child : root.children) {
    EXPECT_FALSE(child.props.contains(QStringLiteral("toggle-type")));
    EXPECT_TRUE(child.children.isEmpty());
  }

  // Asked for some properties only, or for one entry, or for the root without its children.
  reply = Menu(*item_, QStringLiteral("GetLayout"), {0, -1, QStringList{QStringLiteral("label")}});
  const Node labels = ReadNode(reply.arguments().at(1).value<QDBusArgument>());
  EXPECT_EQ(labels.children[1].props.keys(), QStringList{QStringLiteral("label")});
  // The separator has no label, so nothing is left of its properties, but its node stays and the
  // positions do not shift.
  EXPECT_TRUE(labels.children[2].props.isEmpty());
  reply = Menu(*item_, QStringLiteral("GetLayout"), {2, -1, QStringList()});
  const Node one = ReadNode(reply.arguments().at(1).value<QDBusArgument>());
  EXPECT_EQ(one.id, 2);
  EXPECT_EQ(one.props.value(QStringLiteral("label")).toString(), QStringLiteral("Start Timer"));
  reply = Menu(*item_, QStringLiteral("GetLayout"), {0, 0, QStringList()});
  EXPECT_TRUE(ReadNode(reply.arguments().at(1).value<QDBusArgument>()).children.isEmpty());
  // An entry that is not there is an error, not an empty answer.
  reply = Menu(*item_, QStringLiteral("GetLayout"), {9, -1, QStringList()});
  EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);

  reply = Menu(*item_, QStringLiteral("GetProperty"), {1, QStringLiteral("label")});
  EXPECT_EQ(reply.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Next"));
  // An unknown id in a group is skipped and does not spoil the rest: 1, 2 and 9 are asked for, 1
  // and 2 come back.
  reply = Menu(*item_, QStringLiteral("GetGroupProperties"),
               {QVariant::fromValue(QList<int>{1, 2, 9}), QStringList{QStringLiteral("label")}});
  ASSERT_EQ(reply.signature(), QStringLiteral("a(ia{sv})"));
  QList<int> ids;
  for (const auto& [id, props] : ReadEntryProperties(reply.arguments().at(0).value<QDBusArgument>())) ids << id;
  EXPECT_EQ(ids, (QList<int>{1, 2}));
}

TEST_F(StatusNotifierItemTest, ClicksReachTheCreatingThreadForEnabledEntriesOnly) {
  QList<int> clicked;
  // The signal carries the position in the list, one less than the menu id: a click on id 1
  // arrives as 0.
  QObject::connect(item_.get(), &StatusNotifierItem::MenuEntryClicked, [&](int index) { clicked << index; });
  auto event = [&](int id, const QString& what) {
    // The types matter: the data has to be wrapped as a variant and the timestamp has to be
    // unsigned to fit the signature of Event.
    return Menu(*item_, QStringLiteral("Event"), {id, what, QVariant::fromValue(QDBusVariant(0)), 0u});
  };
  // Events without effect are still acknowledged: a hover, and clicks on the disabled entry and
  // the separator. An id that does not exist is an error.
  EXPECT_EQ(event(1, QStringLiteral("hovered")).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(event(2, QStringLiteral("clicked")).type(), QDBusMessage::ReplyMessage);  // disabled
  EXPECT_EQ(event(3, QStringLiteral("clicked")).type(), QDBusMessage::ReplyMessage);  // separator
  EXPECT_EQ(event(9, QStringLiteral("clicked")).type(), QDBusMessage::ErrorMessage);
  // The valid click comes last, so a click wrongly reported for an earlier event would be in the
  // list by the time this one arrives; the extra processEvents below catches a late one.
  EXPECT_EQ(event(1, QStringLiteral("clicked")).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(Until([&] { return clicked.size() >= 1; }));
  QCoreApplication::processEvents();
  ASSERT_EQ(clicked.size(), 1);
  EXPECT_EQ(clicked.at(0), 0);

  // waybar sends its clicks as groups; the entries that are not there come back.
  qDBusRegisterMetaType<MenuEvent>();
  // The list needs a registration of its own besides the one for its element, as it is the list
  // that is sent.
  qDBusRegisterMetaType<QList<MenuEvent>>();
  const QList<MenuEvent> events = {{1, QStringLiteral("clicked"), QDBusVariant(0), 0},
                                   {7, QStringLiteral("clicked"), QDBusVariant(0), 0}};
  QDBusMessage reply = Menu(*item_, QStringLiteral("EventGroup"), {QVariant::fromValue(events)});
  ASSERT_EQ(reply.signature(), QStringLiteral("ai")) << qPrintable(reply.errorMessage());
  // The reply names the ids that were not found, here 7, while the click on id 1 in the same group
  // still takes effect.
  EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().at(0)), QList<int>{7});
  ASSERT_TRUE(Until([&] { return clicked.size() >= 2; }));
  EXPECT_EQ(clicked.at(1), 0);
}

TEST_F(StatusNotifierItemTest, ActivationAndContextMenuCarryTheHostsPoint) {
  QList<QPoint> activated, context;
  QObject::connect(item_.get(), &StatusNotifierItem::Activated, [&](int x, int y) { activated << QPoint(x, y); });
  QObject::connect(item_.get(), &StatusNotifierItem::ContextMenuRequested,
                   [&](int x, int y) { context << QPoint(x, y); });
  const QString path = QStringLiteral("/StatusNotifierItem"), interface = QStringLiteral("org.kde.StatusNotifierItem");
  EXPECT_EQ(Call(item_->ServiceName(), path, interface, QStringLiteral("Activate"), {3, 4}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(Call(item_->ServiceName(), path, interface, QStringLiteral("ContextMenu"), {5, 6}).type(),
            QDBusMessage::ReplyMessage);
  // Acknowledged to the host, but the point (7, 8) is expected in neither list.
  EXPECT_EQ(Call(item_->ServiceName(), path, interface, QStringLiteral("SecondaryActivate"), {7, 8}).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_TRUE(Until([&] { return activated.size() == 1 && context.size() == 1; }));
  EXPECT_EQ(activated.at(0), QPoint(3, 4));
  EXPECT_EQ(context.at(0), QPoint(5, 6));
}

TEST_F(StatusNotifierItemTest, PropertiesAndTheIconInNetworkByteOrder) {
  QImage image(32, 32, QImage::Format_ARGB32);
  // Four different bytes, so that a swapped order shows. On a little-endian machine the pixel lies
  // in memory as 30 20 10 ff, while the wire needs ff 10 20 30.
  image.fill(qRgba(0x10, 0x20, 0x30, 0xff));
  item_->SetIcon(QIcon(QPixmap::fromImage(image)));
  item_->SetToolTip(QStringLiteral("dune.jpg (800 x 600)"));

  EXPECT_EQ(ItemProperty(*item_, QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
  EXPECT_FALSE(ItemProperty(*item_, QStringLiteral("ItemIsMenu")).toBool());
  EXPECT_EQ(ItemProperty(*item_, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
  EXPECT_EQ(ItemProperty(*item_, QStringLiteral("Title")).toString(), QStringLiteral("Tavrel"));

  // An array of structures has no ready Qt type here, so the value stays encoded and is taken
  // apart by hand.
  const auto pixmaps = ItemProperty(*item_, QStringLiteral("IconPixmap")).value<QDBusArgument>();
  ASSERT_EQ(pixmaps.currentSignature(), QStringLiteral("a(iiay)"));
  int width = 0, height = 0, count = 0;
  QByteArray argb;
  pixmaps.beginArray();
  while (!pixmaps.atEnd()) {
    pixmaps.beginStructure();
    pixmaps >> width >> height >> argb;
    pixmaps.endStructure();
    ++count;
  }
  pixmaps.endArray();
  // The icon was made from a single pixmap of 32 by 32, so one size is expected, with 32 * 32 * 4
  // = 4096 bytes of pixels.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  ASSERT_EQ(argb.size(), 32 * 32 * 4);
  EXPECT_EQ(argb.left(4), QByteArray::fromHex("ff102030")) << "alpha, red, green, blue, in this order";

  const auto tip = ItemProperty(*item_, QStringLiteral("ToolTip")).value<QDBusArgument>();
  // An icon name, an array of pixmaps, a title and a text.
  EXPECT_EQ(tip.currentSignature(), QStringLiteral("(sa(iiay)ss)"));

  QDBusMessage unknown = Call(item_->ServiceName(), QStringLiteral("/StatusNotifierItem"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                              {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Nothing")});
  EXPECT_EQ(unknown.type(), QDBusMessage::ErrorMessage);
}

// A changed caption is told to the host at once, for that entry only.
class Listener : public QObject {
  Q_OBJECT
 public:
  // The ids whose new label is "Stop Timer"; updates with other content are passed over.
  QList<int> updatedIds;
  QList<uint> revisions;
 public slots:
  // Taking the whole message leaves the argument encoded for ReadEntryProperties, so no type has
  // to be registered for it.
  void ItemsPropertiesUpdated(const QDBusMessage& signal) {
    for (const auto& [id, props] : ReadEntryProperties(signal.arguments().at(0).value<QDBusArgument>())) {
      if (props.value(QStringLiteral("label")) == QStringLiteral("Stop Timer")) updatedIds << id;
    }
  }
  // The second argument is unused but has to be declared, as the slot is matched to the signal by
  // its argument types.
  void LayoutUpdated(uint revision, int) { revisions << revision; }
};

TEST_F(StatusNotifierItemTest, ACaptionChangeIsSignalledForItsEntry) {
  Listener listener;
  // The unique name of the item's connection, which is what the bus puts on a signal as its
  // sender.
  const QString owner = Host().interface()->serviceOwner(item_->ServiceName());
  ASSERT_TRUE(Host().connect(owner, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                             QStringLiteral("ItemsPropertiesUpdated"), &listener,
                             SLOT(ItemsPropertiesUpdated(QDBusMessage))));
  ASSERT_TRUE(Host().connect(owner, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                             QStringLiteral("LayoutUpdated"), &listener, SLOT(LayoutUpdated(uint, int))));
  // The first value of a GetLayout reply is the revision of the menu, kept here to compare with
  // the one signalled after the change.
  const uint before = Menu(*item_, QStringLiteral("GetLayout"), {0, -1, QStringList()}).arguments().at(0).toUInt();
  QList<StatusMenuEntry> changed = Entries;
  changed[1].label = QStringLiteral("Stop Timer");
  item_->SetMenu(changed);
  // The two signals arrive separately, so both are waited for before either is checked.
  ASSERT_TRUE(Until([&] { return !listener.updatedIds.isEmpty() && !listener.revisions.isEmpty(); }));
  // The changed entry is at position 1 and so has id 2; a list with further ids would mean that
  // unchanged entries were reported with it.
  EXPECT_EQ(listener.updatedIds, QList<int>{2});
  EXPECT_GT(listener.revisions.last(), before);
  const Node root = ReadNode(Menu(*item_, QStringLiteral("GetLayout"), {0, -1, QStringList()}).arguments().at(1).value<QDBusArgument>());
  EXPECT_EQ(root.children[1].props.value(QStringLiteral("label")).toString(), QStringLiteral("Stop Timer"));
}

// The watcher of the test: records the items that register.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
 public:
  QStringList registered;
 public slots:
  // The slot is exported under its own name, so it has to be spelled like the D-Bus method that
  // items call.
  void RegisterStatusNotifierItem(const QString& service) { registered << service; }
};

TEST_F(StatusNotifierItemTest, RegistersWithEachWatcherThatAppears) {
  QList<bool> changed;
  QObject::connect(item_.get(), &StatusNotifierItem::WatcherChanged, [&](bool present) { changed << present; });
  EXPECT_FALSE(item_->WatcherPresent());
  // Two rounds, as when a tray host is restarted: the item must notice the loss and register again
  // without being told to.
  for (int round = 1; round <= 2; ++round) {
    Watcher watcher;
    // The object is exported before the name is taken, because the item may call as soon as the
    // name appears on the bus.
    ASSERT_TRUE(Host().registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(Host().registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(Until([&] { return !watcher.registered.isEmpty() && item_->WatcherPresent(); })) << round;
    EXPECT_EQ(watcher.registered, QStringList{item_->ServiceName()});
    Host().unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    Host().unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    // The loss has to be seen before the next round starts; otherwise its check for a present
    // watcher could pass on the old state.
    ASSERT_TRUE(Until([&] { return !item_->WatcherPresent(); })) << round;
  }
  // Two rounds with one arrival and one departure each give four changes.
  ASSERT_TRUE(Until([&] { return changed.size() == 4; }));
  EXPECT_EQ(changed, (QList<bool>{true, false, true, false}));
}

// The reads a host makes while the creating thread is busy are answered meanwhile, not after.
TEST_F(StatusNotifierItemTest, AnswersWhileTheCreatingThreadIsBusy) {
  // Fetched before the thread starts, so that the thread works with a copy and does not touch the
  // item.
  const QString service = item_->ServiceName();
  // Both values are shared by the two threads, hence atomic.
  std::atomic<bool> busy{true};
  std::atomic<int> answer{0};  // 1: while busy, 2: after
  QThread* host = QThread::create([&] {
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("busy-host"));
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
    // The timeout of ten seconds is longer than the three for which the other thread stays busy,
    // so a late reply can still arrive and be told apart from none.
    const QDBusMessage reply = connection.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage) answer = busy ? 1 : 2;
  });
  host->start();
  // This thread busy, as with a big preview, running no event loop, until the answer came or
  // for three seconds.
  for (int i = 0; i < 300 && answer == 0; ++i) QThread::msleep(10);
  busy = false;
  // The thread uses local variables of this function, so it must have ended before they go, and
  // before it is deleted.
  host->wait();
  delete host;
  // A named connection stays open until it is closed by name; by now the thread that used it has
  // ended.
  QDBusConnection::disconnectFromBus(QStringLiteral("busy-host"));
  EXPECT_EQ(answer, 1) << "0: no answer; 2: the read waited for the busy thread";
}

}  // namespace
}  // namespace tavrel

#include "test_status_notifier_item.moc"
