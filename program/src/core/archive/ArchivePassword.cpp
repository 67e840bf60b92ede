#include "ArchivePassword.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "ApplicationNames.h"

#ifdef VESK_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace {

const QString kService =
    ApplicationNames::organization() + QLatin1Char(' ') + ApplicationNames::application();
const QString kKey = QStringLiteral("archive PostgreSQL password");

// A password is one short line; anything longer is not a password file.
constexpr qint64 kMaxFileBytes = 4096;

constexpr QFileDevice::Permissions kOthersMayUse =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

enum class Operation { Read, Write, Remove };

struct KeyringAnswer {
    bool answered = false;  // the keyring did what was asked (a read: found the password)
    QString text;
    QString why;
};

#ifdef VESK_HAVE_KEYCHAIN

QKeychain::Job* newJob(Operation operation, const QString& password) {
    QKeychain::Job* job = nullptr;
    switch (operation) {
        case Operation::Read:
            job = new QKeychain::ReadPasswordJob(kService);
            break;
        case Operation::Write: {
            auto* write = new QKeychain::WritePasswordJob(kService);
            write->setTextData(password);
            job = write;
            break;
        }
        case Operation::Remove:
            job = new QKeychain::DeletePasswordJob(kService);
            break;
    }
    job->setKey(kKey);
    return job;  // deletes itself once finished
}

QThread* keyringThread = nullptr;

void stopKeyringThread() {
    keyringThread->quit();
    // A keyring that still owes an answer is not waited for.
    keyringThread->wait(2000);
}

// QtKeychain queues its jobs in one object that lives on the thread of the
// first job, and needs that thread's event loop for every later one: all
// jobs run on this one thread, for the whole run. Neither the window's loop
// nor the archive thread's (with its queued jobs) runs while they wait.
QObject* keyringContext() {
    static QObject* const context = [] {
        keyringThread = new QThread;
        keyringThread->setObjectName(QStringLiteral("ArchiveKeyring"));
        auto* object = new QObject;
        object->moveToThread(keyringThread);
        QObject::connect(keyringThread, &QThread::finished, object, &QObject::deleteLater);
        keyringThread->start();
        // Stopped before Qt's own globals go: with the application object,
        // or at exit in a tool that has none (qelscale).
        if (QCoreApplication::instance() != nullptr) {
            qAddPostRoutine(stopKeyringThread);
        } else {
            std::atexit(stopKeyringThread);
        }
        return object;
    }();
    return context;
}

struct KeyringCall {
    KeyringAnswer answer;
    QSemaphore done;
};

// Waits at most kKeyringWaitMs; a keyring that does not answer in time
// counts as none, and its late answer goes nowhere.
KeyringAnswer askKeyring(Operation operation, const QString& password = QString()) {
    auto call = std::make_shared<KeyringCall>();
    QMetaObject::invokeMethod(
        keyringContext(),
        [call, operation, password] {
            QKeychain::Job* job = newJob(operation, password);
            QObject::connect(job, &QKeychain::Job::finished,
                             [call, operation](QKeychain::Job* done) {
                                 call->answer.answered = done->error() == QKeychain::NoError;
                                 call->answer.why = done->errorString();
                                 if (operation == Operation::Read && call->answer.answered) {
                                     call->answer.text =
                                         static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
                                 }
                                 call->done.release();
                             });
            job->start();
        },
        Qt::QueuedConnection);
    if (!call->done.tryAcquire(1, ArchivePassword::kKeyringWaitMs)) {
        qWarning("the keyring did not answer within %d ms", ArchivePassword::kKeyringWaitMs);
        return {false, {}, QStringLiteral("the keyring did not answer")};
    }
    return call->answer;
}

#else

KeyringAnswer askKeyring(Operation, const QString& = QString()) {
    return {false, {}, QStringLiteral("built without QtKeychain")};
}

#endif

QString readFromFile() {
    const QString path = ArchivePassword::privateFile();
    if (!QFileInfo::exists(path)) {
        return {};
    }
    QString password;
    QString error;
    if (!ArchivePassword::readPrivateFile(path, &password, &error)) {
        qWarning("archive password not read: %s", qPrintable(error));
        return {};
    }
    return password;
}

// Readable by the owner alone before the password is written into it, and
// whole or not at all.
QString writeToFile(const QString& password) {
    const QString path = ArchivePassword::privateFile();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("cannot create the folder of %1").arg(path);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    file.write(password.toUtf8() + '\n');
    if (!file.commit()) {
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    return {};
}

void removeFile() {
    QFile::remove(ArchivePassword::privateFile());
}

}  // namespace

QString ArchivePassword::find() {
    const KeyringAnswer keyring = askKeyring(Operation::Read);
    if (keyring.answered) {
        return keyring.text;
    }
    // Not found there, or no keyring: kept in the file when none answered.
    return readFromFile();
}

ArchivePassword::Stored ArchivePassword::keep(const QString& password) {
    if (password.isEmpty()) {
        askKeyring(Operation::Remove);
        removeFile();
        return {};
    }
    const KeyringAnswer keyring = askKeyring(Operation::Write, password);
    if (keyring.answered) {
        removeFile();
        return {Place::Keyring, {}};
    }
    const QString error = writeToFile(password);
    if (!error.isEmpty()) {
        return {Place::None, QStringLiteral("%1; the keyring: %2").arg(error, keyring.why)};
    }
    return {Place::File, {}};
}

QString ArchivePassword::privateFile() {
#ifdef Q_OS_WIN
    // The settings live in the registry: the user's configuration folder.
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(ApplicationNames::organization());
#else
    // Beside the settings file.
    const QString folder =
        QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope,
                            ApplicationNames::organization(), ApplicationNames::application())
                      .fileName())
            .absolutePath();
#endif
    return QDir(folder).filePath(ApplicationNames::application() +
                                 QStringLiteral("-archive-password"));
}

bool ArchivePassword::readPrivateFile(const QString& path, QString* password, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("%1 is not a file").arg(path);
        return false;
    }
#ifndef Q_OS_WIN
    if (info.permissions() & kOthersMayUse) {
        *error = QStringLiteral(
                     "%1 may be read or changed by other users; make it the owner's "
                     "alone (chmod 600)")
                     .arg(path);
        return false;
    }
#endif
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray content = file.read(kMaxFileBytes + 1);
    if (content.size() > kMaxFileBytes) {
        *error = QStringLiteral("%1 is too long for a password file").arg(path);
        return false;
    }
    QByteArray line =
        content.left(content.indexOf('\n') < 0 ? content.size() : content.indexOf('\n'));
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    *password = QString::fromUtf8(line);
    return true;
}
