#include "appinfo.h"
#include "mainwindow.h"
#include "settingsstore.h"
#include "widgetmessagebox.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(AppInfo::version));
    // Lets the desktop match the window to velmora.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    // Before anything constructs a QSettings.
    configureSettingsStore(QCoreApplication::applicationDirPath());
    installWidgetMessageBox();
    int result = 0;
    {
        MainWindow window;
        window.show();
        result = app.exec();
    }
    return result;
}
