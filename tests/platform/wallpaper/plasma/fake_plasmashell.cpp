// A stand-in for Plasma's desktop shell on the session bus: org.kde.plasmashell /PlasmaShell
// evaluateScript. Each script is kept in the record folder (script-1.js, script-2.js, ...) and run
// by node with desktop_shell.js against the state file; what it prints is the reply, and a script
// error is an error reply, as Plasma gives.
// Usage: fake_plasmashell <desktop_shell.js> <state.json> <record folder>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>

class PlasmaShell : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")

 public:
  PlasmaShell(QString harness, QString state, QString record)
      : harness_(std::move(harness)), state_(std::move(state)), record_(std::move(record)) {}

 public slots:
  QString evaluateScript(const QString& script) {
    QFile kept(QDir(record_).filePath(QStringLiteral("script-%1.js").arg(++count_)));
    if (kept.open(QIODevice::WriteOnly)) kept.write(script.toUtf8());
    kept.close();
    QProcess node;
    node.start(QStringLiteral("node"), {harness_, state_});
    node.write(script.toUtf8());
    node.closeWriteChannel();
    node.waitForFinished(10000);
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
      sendErrorReply(QDBusError::Failed, QString::fromUtf8(node.readAllStandardError()));
      return {};
    }
    return QString::fromUtf8(node.readAllStandardOutput());
  }

 private:
  QString harness_, state_, record_;
  int count_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) return 2;
  PlasmaShell shell(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                    QString::fromLocal8Bit(argv[3]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/PlasmaShell"), &shell, QDBusConnection::ExportAllSlots))
    return 1;
  if (!bus.registerService(QStringLiteral("org.kde.plasmashell"))) return 1;
  return app.exec();
}

#include "fake_plasmashell.moc"
