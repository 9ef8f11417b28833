// libFuzzer target of the reading road: built only with -DVELMORA_FUZZ=ON (see the README).

#include "readerroad.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir *folder = nullptr;

// Warnings of the toolkit about hostile input would drown the fuzzer's own output.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    // The application lives as long as the process, as the fuzzer never returns.
    new QGuiApplication(*argc, *argv);
    folder = new QTemporaryDir;
    if (!folder->isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QString problem;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const RoadOutcome outcome = readerRoad(bytes, folder->path(), &problem);
    if (outcome == RoadOutcome::Broken || outcome == RoadOutcome::Changed) {
        std::fprintf(stderr, "reader road: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
