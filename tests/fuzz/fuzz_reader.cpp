// libFuzzer target of the reading road: built only with -DVELMORA_FUZZ=ON (see the README).

#include "fuzzsetup.h"
#include "readerroad.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Created once in LLVMFuzzerInitialize and never deleted; every input reuses this same folder.
QTemporaryDir *folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Sets up an offscreen application with quiet messages before any input is read.
    fuzzsetup::startApplication(argc, argv);
    folder = new QTemporaryDir;
    // Without a usable temporary folder no input can run, so the process aborts at once.
    if (!folder->isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QString problem;
    // fromRawData wraps the fuzzer's buffer without copying it, so bytes must not outlive this
    // call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const RoadOutcome outcome = readerRoad(bytes, folder->path(), &problem);
    // A Broken or Changed outcome aborts, so libFuzzer records the input as a crash; every other
    // outcome returns normally.
    if (outcome == RoadOutcome::Broken || outcome == RoadOutcome::Changed) {
        std::fprintf(stderr, "reader road: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
