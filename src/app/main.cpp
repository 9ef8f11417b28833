#include "mainwindow.h"
#include "settingsstore.h"
#include "widgetmessagebox.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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
