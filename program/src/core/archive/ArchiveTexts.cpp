/*
 * Turns archive problems and notices into texts in the chosen language, looking each one up in
 * LanguageTexts under keys prefixed with "archive.". notice() picks the key from the notice's kind
 * and fills its placeholders with the notice's fields. Numbers are formatted by the given locale,
 * and the failure kinds also get the text of the notice's problem.
 */
#include "ArchiveTexts.h"

namespace {

// Kind::None yields an empty key, so problem() looks up the bare prefix.
const char* problemKey(ArchiveProblem::Kind kind) {
    using Kind = ArchiveProblem::Kind;
    switch (kind) {
        case Kind::Settings:
            return "problemSettings";
        case Kind::NoDriver:
            return "problemNoDriver";
        case Kind::CannotOpen:
            return "problemCannotOpen";
        case Kind::Locked:
            return "problemLocked";
        case Kind::Damaged:
            return "problemDamaged";
        case Kind::NewerVersion:
            return "problemNewerVersion";
        case Kind::Failed:
            return "problemFailed";
        case Kind::Cancelled:
            return "problemCancelled";
        case Kind::NotOpen:
            return "problemNotOpen";
        case Kind::None:
            break;
    }
    return "";
}

}  // namespace

QString ArchiveTexts::text(Language language, QStringView key) {
    // Every archive key lives under the "archive." prefix; for example "noticeReady" is looked up
    // as "archive.noticeReady".
    return LanguageTexts::text(language, QStringLiteral("archive.") + key.toString());
}

QString ArchiveTexts::text(Language language, const char* key) {
    return text(language, QString::fromLatin1(key));
}

QString ArchiveTexts::problem(Language language, ArchiveProblem::Kind kind) {
    return text(language, problemKey(kind));
}

QString ArchiveTexts::notice(Language language, const ArchiveNotice& notice,
                             const QLocale& locale) {
    using Kind = ArchiveNotice::Kind;
    auto t = [language](const char* key) { return text(language, key); };
    auto number = [&locale](qint64 value) { return locale.toString(value); };
    // Worked out for every kind, though only Unavailable, NotArchived, SnapshotFailed and
    // BrowseFailed use it.
    const QString why = problem(language, notice.problem.kind);
    switch (notice.kind) {
        case Kind::Opening:
            return t("noticeOpening");
        case Kind::Ready:
            return t("noticeReady").arg(notice.location);
        case Kind::Unavailable:
            return t("noticeUnavailable").arg(why);
        case Kind::Incremental:
            return t("noticeIncremental").arg(number(notice.fresh), number(notice.fromArchive));
        case Kind::FullArchived:
            return t("noticeFullArchived").arg(number(notice.fresh));
        case Kind::Fallback:
            return t("noticeFallback");
        case Kind::OlderMissing:
            return t("noticeOlderMissing");
        case Kind::NotArchived:
            return t("noticeNotArchived").arg(why);
        case Kind::PartArchived:
            return t("noticePartArchived").arg(number(notice.fresh));
        case Kind::NoAnswer:
            return t("noticeNoAnswer");
        case Kind::SnapshotFailed:
            return t("noticeSnapshotFailed").arg(why);
        case Kind::Browsing:
            // The scale item text is filled first, with the scale and then the serial number, and
            // is then placed together with the count into the browsing text.
            return t("noticeBrowsing")
                .arg(t("scaleItem").arg(notice.scale).arg(notice.serialNumber),
                     number(notice.count));
        case Kind::BrowseFailed:
            return t("noticeBrowseFailed").arg(why);
    }
    // Reached only for a kind outside the cases above, and gives an empty text.
    return {};
}
