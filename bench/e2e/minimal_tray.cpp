// The least a Qt 6 tray program does: an application, one icon in the tray, the event loop.
// Tavrel's start-up is measured against it.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QPixmap picture(22, 22);
  picture.fill(Qt::darkCyan);
  QSystemTrayIcon icon{QIcon(picture)};
  icon.show();
  return app.exec();
}
