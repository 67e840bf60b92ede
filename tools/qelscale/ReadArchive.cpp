/*
 * Chooses the archive that a read files into and words its outcome. archiveForRead prefers
 * --archive-url over --archive. For --archive it reads the stored settings, and with an SQLite
 * backend it resolves the file while ProgramNames temporarily gives QCoreApplication the program's
 * names. archiveSummary and archiveFailure build the texts printed after an archived read.
 */
#include "ReadArchive.h"

#include <QCoreApplication>

#include "ApplicationNames.h"
#include "ArchiveSettings.h"
#include "CommandLine.h"
#include "ReadResult.h"

namespace {

// The archive's default file lies in the program's data folder, named after
// the application; while it is looked up, this tool goes by the program's
// names.
class ProgramNames {
public:
    // Saves the current names and installs the program's; the destructor puts the saved ones back,
    // and copying is deleted so that restore happens once.
    ProgramNames()
        : organization_(QCoreApplication::organizationName()),
          application_(QCoreApplication::applicationName()) {
        QCoreApplication::setOrganizationName(ApplicationNames::organization());
        QCoreApplication::setApplicationName(ApplicationNames::application());
    }
    ~ProgramNames() {
        QCoreApplication::setOrganizationName(organization_);
        QCoreApplication::setApplicationName(application_);
    }
    ProgramNames(const ProgramNames&) = delete;
    ProgramNames& operator=(const ProgramNames&) = delete;

private:
    QString organization_;
    QString application_;
};

QString problemText(const ArchiveProblem& problem) {
    return QStringLiteral("%1: %2").arg(archiveProblemName(problem.kind), problem.detail);
}

}  // namespace

std::optional<ArchiveConfig> archiveForRead(const Invocation& invocation, QString* error) {
    // When both options are given, the URL wins.
    if (invocation.isSet(QStringLiteral("archive-url"))) {
        return ArchiveConfig::fromUrl(invocation.value(QStringLiteral("archive-url")), error);
    }
    if (!invocation.isSet(QStringLiteral("archive"))) {
        return std::nullopt;
    }
    // Other backends are returned as the settings give them.
    ArchiveConfig config = ArchiveSettings::read();
    if (config.backend == ArchiveBackend::SQLite) {
        const ProgramNames names;
        // The resolved path is stored so later use no longer depends on the application names,
        // which are restored when names leaves scope.
        config.sqliteFile = config.effectiveSqliteFile();
    }
    return config;
}

QString archiveSummary(const ReadResult& result, const ArchiveConfig& archive) {
    const WriteOutcome& filed = result.archived;
    // "already in the archive" adds the records taken from the archive to those it already held:
    // received 1000, added 50, fromArchive 949, alreadyHeld 1 gives "50 new, 950 already".
    QString text = QStringLiteral("%1 records: %2 new, %3 already in the archive")
                       .arg(result.outcome.received)
                       .arg(filed.added)
                       .arg(result.fromArchive + filed.alreadyHeld);
    if (filed.setAside > 0) {
        text += QStringLiteral(", %1 set aside").arg(filed.setAside);
    }
    text += QStringLiteral("; %1 fetched from the scale").arg(result.fetched);
    // Only an incremental read mentions how many records it took from the archive.
    if (result.kind == ReadResult::Kind::Incremental) {
        text += QStringLiteral(", %1 taken from the archive").arg(result.fromArchive);
    }
    return text + QStringLiteral(" (%1)\n").arg(archive.location());
}

QString archiveFailure(const ReadResult& result) {
    // An archive that could not be opened says why in the read's notice.
    if (result.archived.problem.kind == ArchiveProblem::Kind::NotOpen &&
        !result.notice.problem.ok()) {
        return QStringLiteral("the record archive could not be opened: %1")
            .arg(problemText(result.notice.problem));
    }
    // Otherwise the archive's own problem is reported.
    return QStringLiteral("the record archive did not take the read: %1")
        .arg(problemText(result.archived.problem));
}
