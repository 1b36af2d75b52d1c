// Takes a screenshot of a running GNOME Shell into a PNG file: shell_screenshot <file>.
// GNOME Shell answers its screenshot interface only to a few programs of its own, which it knows
// by the bus names they hold; this one takes the name of GNOME's screenshot tool first, which a
// test's private session bus lets it do.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: shell_screenshot <file.png>\n");
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerService(QStringLiteral("org.gnome.Screenshot"))) {
    std::fprintf(stderr, "shell_screenshot: cannot take the name org.gnome.Screenshot\n");
    return 1;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
      QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
  call << false << false << QString::fromLocal8Bit(argv[1]);  // no cursor, no flash
  const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool()) {
    std::fprintf(stderr, "shell_screenshot: %s\n", qPrintable(reply.errorMessage()));
    return 1;
  }
  return 0;
}
