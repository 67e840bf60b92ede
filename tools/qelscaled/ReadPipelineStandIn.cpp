// STAND-IN, TO BE REPLACED: the read pipeline (program/src/core/read) is
// being built on its own branch; until it is merged, this answers every
// collection with a failure so that the rest of the service builds and runs.
// Delete this file and its line in CMakeLists.txt when ReadPipeline.cpp is in.
#include <QTimer>

#include "ArchiveThread.h"
#include "ReadPipeline.h"

class ReadPipeline::Run {};

ReadPipeline::ReadPipeline(CVESKScaleInterface*, std::optional<ArchiveConfig>, QObject* parent)
    : QObject(parent) {}

ReadPipeline::~ReadPipeline() = default;

void ReadPipeline::start(const ReadRequest&) {
    QTimer::singleShot(0, this, [this] {
        ReadResult result;
        result.end = ReadResult::End::Failed;
        result.failure = QStringLiteral("collections need the read pipeline, not in this build");
        emit finished(result);
    });
}

void ReadPipeline::stop() {}

bool ReadPipeline::isRunning() const {
    return false;
}
