/*
 * Installs Qt's own translation catalogue for the chosen language into the application, replacing
 * any earlier one.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QtTranslations::QtTranslations(QObject* parent) : QObject(parent) {}

QtTranslations::~QtTranslations() {
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
    }
}

bool QtTranslations::apply(Language language) {
    if (translator_) {
        // Removed first so catalogues never stack; a failed load below then leaves none installed.
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    if (language == Language::English) {
        return true;
    }
    auto translator = std::make_unique<QTranslator>();
    // "qt" gathers the modules' catalogues: qtbase holds the widgets' texts.
    if (!translator->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qt"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
    return true;
}
