#pragma once

#include <QObject>
#include <memory>

#include "LanguageTexts.h"

class QTranslator;

// Qt's own texts (the file dialog, the buttons of the message boxes, the
// print dialog) in the language in force, from Qt's translations installed
// on the system (Debian's qt6-translations-l10n). English is Qt's own.
class QtTranslations : public QObject {
    Q_OBJECT

public:
    explicit QtTranslations(QObject* parent = nullptr);
    ~QtTranslations() override;

    // False when the language's translation is not installed: Qt's texts
    // then stay English.
    bool apply(Language language);

private:
    std::unique_ptr<QTranslator> translator_;
};
