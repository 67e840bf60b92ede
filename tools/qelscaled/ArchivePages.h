#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "ArchiveConfig.h"
#include "ArchiveThread.h"
#include "HttpAnswer.h"
#include "LanguageTexts.h"
#include "RecordPageReader.h"

// The archive's side of the API: pages of a scale's records (JSON, or the
// window's CSV) and its memories, made on the archive's own thread so that
// the HTTP thread never waits for the database. The archive is opened with
// the first page asked for, and again after it was lost.
//
// Threads: create and call on the main thread; `done` runs there, while
// `context` exists.
class ArchivePages {
public:
    using Done = std::function<void(const HttpAnswer&)>;

    explicit ArchivePages(ArchiveConfig config) : config_(std::move(config)) {}

    // `csvLanguage` set: the window's CSV in that language; else JSON.
    void records(const RecordPageQuery& query, std::optional<Language> csvLanguage,
                 QObject* context, Done done);
    void memories(const ScaleKey& scale, QObject* context, Done done);

private:
    ArchiveConfig config_;
    ArchiveThread archive_;
};
