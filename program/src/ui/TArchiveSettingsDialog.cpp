/*
 * A form for the archive settings, offering either an SQLite file or a PostgreSQL server, with a
 * group of fields for each; followBackend enables only the group that matches the chosen radio
 * button. setConfig loads an ArchiveConfig into the fields and keeps a copy, and config() returns
 * that copy with the edited fields laid over it. accept() keeps the dialog open while problem()
 * reports incomplete server settings and shows the reason in a red label. Labels are registered in
 * labels_ with their text keys so that applyCaptions can translate them again.
 */
#include "TArchiveSettingsDialog.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ArchiveTexts.h"
#include "NamedWidgets.h"

namespace {

QLineEdit* newEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QLabel* hint(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    QFont small = label->font();
    small.setItalic(true);
    label->setFont(small);
    return label;
}

}  // namespace

TArchiveSettingsDialog::TArchiveSettingsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ArchiveSettingsDialog"));
    auto* column = new QVBoxLayout(this);
    auto* kinds = new QHBoxLayout;
    lbRodzajArchiwum = new QLabel(this);
    // The radio captions are fixed product names and are not translated.
    rbArchiwumSqlite = new QRadioButton(QStringLiteral("SQLite"), this);
    rbArchiwumSqlite->setObjectName(QStringLiteral("rbArchiwumSqlite"));
    rbArchiwumPostgres = new QRadioButton(QStringLiteral("PostgreSQL"), this);
    rbArchiwumPostgres->setObjectName(QStringLiteral("rbArchiwumPostgres"));
    kinds->addWidget(lbRodzajArchiwum);
    kinds->addWidget(rbArchiwumSqlite);
    kinds->addWidget(rbArchiwumPostgres);
    kinds->addStretch(1);
    column->addLayout(kinds);
    buildSqlite(this);
    column->addWidget(gbArchiwumSqlite);
    buildServer(this);
    column->addWidget(gbArchiwumSerwer);
    lbArchiwumBlad = new QLabel(this);
    lbArchiwumBlad->setObjectName(QStringLiteral("lbArchiwumBlad"));
    lbArchiwumBlad->setWordWrap(true);
    lbArchiwumBlad->setStyleSheet(QStringLiteral("color: #b00000"));
    lbArchiwumBlad->hide();
    column->addWidget(lbArchiwumBlad);

    auto* buttons = new QHBoxLayout;
    btnArchiwumZapisz = NamedWidgets::button(this, "btnArchiwumZapisz");
    btnArchiwumZapisz->setDefault(true);
    btnArchiwumAnuluj = NamedWidgets::button(this, "btnArchiwumAnuluj");
    buttons->addStretch(1);
    buttons->addWidget(btnArchiwumZapisz);
    buttons->addWidget(btnArchiwumAnuluj);
    column->addLayout(buttons);

    // The two radio buttons share a parent and so exclude each other, and toggled fires on both
    // checking and unchecking, so this one connection follows either choice.
    connect(rbArchiwumSqlite, &QRadioButton::toggled, this, &TArchiveSettingsDialog::followBackend);
    // btnArchiwumPlik exists at this point because buildSqlite ran above.
    connect(btnArchiwumPlik, &QPushButton::clicked, this, &TArchiveSettingsDialog::chooseFile);
    connect(btnArchiwumZapisz, &QPushButton::clicked, this, &TArchiveSettingsDialog::accept);
    connect(btnArchiwumAnuluj, &QPushButton::clicked, this, &TArchiveSettingsDialog::reject);
    // Fields and group states are filled before the first show, then the captions of the default
    // language are applied.
    setConfig(ArchiveConfig());
    applyCaptions(language_);
}

void TArchiveSettingsDialog::buildSqlite(QWidget* parent) {
    gbArchiwumSqlite = new QGroupBox(QStringLiteral("SQLite"), parent);
    gbArchiwumSqlite->setObjectName(QStringLiteral("gbArchiwumSqlite"));
    auto* rows = new QVBoxLayout(gbArchiwumSqlite);
    auto* file = new QHBoxLayout;
    auto* label = new QLabel(gbArchiwumSqlite);
    // Each label is paired with its text key so that applyCaptions can set the label and its
    // buddy's accessible name.
    labels_.append({label, "sqliteFile"});
    leArchiwumPlik = newEdit(gbArchiwumSqlite, "leArchiwumPlik");
    leArchiwumPlik->setMinimumWidth(280);
    label->setBuddy(leArchiwumPlik);
    btnArchiwumPlik = NamedWidgets::button(gbArchiwumSqlite, "btnArchiwumPlik");
    file->addWidget(label);
    file->addWidget(leArchiwumPlik, 1);
    file->addWidget(btnArchiwumPlik);
    rows->addLayout(file);
    lbArchiwumPlikInfo = hint(gbArchiwumSqlite, "lbArchiwumPlikInfo");
    rows->addWidget(lbArchiwumPlikInfo);
}

void TArchiveSettingsDialog::buildServer(QWidget* parent) {
    gbArchiwumSerwer = new QGroupBox(parent);
    gbArchiwumSerwer->setObjectName(QStringLiteral("gbArchiwumSerwer"));
    auto* form = new QFormLayout(gbArchiwumSerwer);
    auto add = [this, form](const char* name, const char* key) {
        QLineEdit* edit = newEdit(gbArchiwumSerwer, name);
        auto* label = new QLabel(gbArchiwumSerwer);
        label->setBuddy(edit);
        labels_.append({label, key});
        form->addRow(label, edit);
        return edit;
    };
    leArchiwumHost = add("leArchiwumHost", "host");
    leArchiwumPort = add("leArchiwumPort", "port");
    // The validator still lets an empty field stand, so problem() checks the port again.
    leArchiwumPort->setValidator(new QIntValidator(1, 65535, leArchiwumPort));
    leArchiwumBaza = add("leArchiwumBaza", "database");
    leArchiwumUzytkownik = add("leArchiwumUzytkownik", "user");
    leArchiwumHaslo = add("leArchiwumHaslo", "password");
    leArchiwumHaslo->setEchoMode(QLineEdit::Password);
    lbArchiwumHasloInfo = hint(gbArchiwumSerwer, "lbArchiwumHasloInfo");
    form->addRow(lbArchiwumHasloInfo);
    leArchiwumOpcje = add("leArchiwumOpcje", "options");
    // The placeholder only shows an example of an option string; nothing is filled in.
    leArchiwumOpcje->setPlaceholderText(QStringLiteral("sslmode=require"));
}

void TArchiveSettingsDialog::applyCaptions(Language language) {
    language_ = language;
    auto t = [language](const char* key) { return ArchiveTexts::text(language, key); };
    setWindowTitle(t("archiveSettings"));
    lbRodzajArchiwum->setText(t("archiveKind"));
    gbArchiwumSerwer->setTitle(t("server"));
    for (const auto& [label, key] : labels_) {
        label->setText(t(key));
        label->buddy()->setAccessibleName(t(key));
    }
    btnArchiwumPlik->setText(t("chooseFile"));
    lbArchiwumPlikInfo->setText(t("sqliteFileHint"));
    lbArchiwumHasloInfo->setText(t("passwordHint"));
    btnArchiwumZapisz->setText(t("save"));
    btnArchiwumAnuluj->setText(t("cancel"));
}

void TArchiveSettingsDialog::setConfig(const ArchiveConfig& config) {
    // A copy is kept so that config() carries forward the members this form does not edit.
    config_ = config;
    const bool sqlite = config.backend == ArchiveBackend::SQLite;
    rbArchiwumSqlite->setChecked(sqlite);
    rbArchiwumPostgres->setChecked(!sqlite);
    leArchiwumPlik->setText(config.sqliteFile);
    // The default file name appears as a placeholder while the field is empty.
    leArchiwumPlik->setPlaceholderText(ArchiveConfig::defaultSqliteFile());
    leArchiwumHost->setText(config.host);
    leArchiwumPort->setText(QString::number(config.port));
    leArchiwumBaza->setText(config.database);
    leArchiwumUzytkownik->setText(config.user);
    leArchiwumHaslo->setText(config.password);
    leArchiwumOpcje->setText(config.options);
    lbArchiwumBlad->hide();
    // Called directly because setChecked does not emit toggled when the state does not change, so
    // the groups would otherwise keep a stale enabled state.
    followBackend();
}

ArchiveConfig TArchiveSettingsDialog::config() const {
    ArchiveConfig config = config_;
    config.backend =
        rbArchiwumPostgres->isChecked() ? ArchiveBackend::PostgreSQL : ArchiveBackend::SQLite;
    config.sqliteFile = leArchiwumPlik->text().trimmed();
    config.host = leArchiwumHost->text().trimmed();
    // An empty or non-numeric port becomes 0.
    config.port = leArchiwumPort->text().trimmed().toInt();
    config.database = leArchiwumBaza->text().trimmed();
    config.user = leArchiwumUzytkownik->text().trimmed();
    // The password is not trimmed, so leading and trailing spaces are kept as typed.
    config.password = leArchiwumHaslo->text();
    config.options = leArchiwumOpcje->text().trimmed();
    // An edited configuration carries no problem left over from loading the settings.
    config.settingsProblem.clear();
    return config;
}

QString TArchiveSettingsDialog::problem() const {
    // The SQLite choice is never blocked, even with an empty file field, which shows the default
    // file as its placeholder.
    if (!rbArchiwumPostgres->isChecked()) {
        return {};
    }
    const int port = leArchiwumPort->text().trimmed().toInt();
    // An empty port or "0" reads as 0 and gives "portInvalid"; this is checked before the host and
    // the database.
    if (port < 1 || port > 65535) {
        return ArchiveTexts::text(language_, "portInvalid");
    }
    if (leArchiwumHost->text().trimmed().isEmpty() || leArchiwumBaza->text().trimmed().isEmpty()) {
        return ArchiveTexts::text(language_, "serverIncomplete");
    }
    return {};
}

void TArchiveSettingsDialog::accept() {
    const QString wrong = problem();
    if (!wrong.isEmpty()) {
        lbArchiwumBlad->setText(wrong);
        lbArchiwumBlad->show();
        return;
    }
    lbArchiwumBlad->hide();
    // QDialog::accept closes the dialog and emits accepted, which TArchiveControls uses to save.
    QDialog::accept();
}

void TArchiveSettingsDialog::followBackend() {
    const bool sqlite = rbArchiwumSqlite->isChecked();
    gbArchiwumSqlite->setEnabled(sqlite);
    gbArchiwumSerwer->setEnabled(!sqlite);
}

void TArchiveSettingsDialog::chooseFile() {
    // A save dialog lets the operator name a new file. With no overwrite prompt, picking an
    // existing file raises no question, and a cancelled choice leaves the field as it was.
    const QString chosen = QFileDialog::getSaveFileName(
        this, ArchiveTexts::text(language_, "sqliteFile"), leArchiwumPlik->text(),
        QStringLiteral("SQLite (*.sqlite *.db);;* (*)"), nullptr,
        QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty()) {
        leArchiwumPlik->setText(chosen);
    }
}
