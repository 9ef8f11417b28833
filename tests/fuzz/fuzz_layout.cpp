// libFuzzer target of the roads that lay text out: a document file read and laid out at a fixed
// width, and passages whose HTML comes from the fuzzer, decrypted, laid out, saved and read again
// (layoutroad.h). Built only with -DVELMORA_FUZZ=ON (see the README).

#include "fuzzsetup.h"
#include "layoutguard.h"
#include "layoutroad.h"
#include "loadwatch.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir *folder = nullptr;
LoadWatch *watch = nullptr; // the folder of the FIFO and the picture that the seeds name

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsetup::startApplication(argc, argv);
    // A deadline that leaves the fuzzer's time limit room for laying the content out once more.
    LayoutGuard::Limits limits = LayoutGuard::limits();
    limits.deadlineMs = 2000;
    LayoutGuard::setLimits(limits);
    folder = new QTemporaryDir;
    if (!folder->isValid() || !prepareLayoutFolder(folder->path()))
        std::abort();
    const QString resources = layoutResources(folder->path());
    watch = new LoadWatch(resources);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QString problem;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const RoadOutcome outcome = layoutRoad(bytes, folder->path(), &problem);
    if (outcome == RoadOutcome::Broken || outcome == RoadOutcome::Changed) {
        std::fprintf(stderr, "layout road: %s\n", qPrintable(problem));
        std::abort();
    }
    if (const QStringList opened = watch->opened(); !opened.isEmpty()) {
        std::fprintf(stderr, "layout road loaded %s\n", qPrintable(opened.join(QLatin1Char(','))));
        std::abort();
    }
    return 0;
}
