#pragma once

// What both fuzz targets set up once per process.

#include <QGuiApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace fuzzsetup {

// Warnings of the toolkit about hostile input would drown the fuzzer's own output.
inline void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

// The application lives as long as the process, as the fuzzer never returns.
inline void startApplication(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    new QGuiApplication(*argc, *argv);
}

} // namespace fuzzsetup
