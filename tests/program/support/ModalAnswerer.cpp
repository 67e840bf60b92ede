#include "ModalAnswerer.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        messages_.push_back({box->objectName(), box->windowTitle(), box->text(),
                             static_cast<int>(box->icon()), box->informativeText()});
        box->done(QMessageBox::Ok);
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (fileAnswer_.isEmpty()) {
            dialog->reject();
            return;
        }
        // As an operator does: go to the folder and type the name; a folder
        // that does not exist can only be typed as part of the name.
        const QFileInfo answer(fileAnswer_);
        const bool folderExists = QFileInfo(answer.absolutePath()).isDir();
        if (folderExists) {
            dialog->setDirectory(answer.absolutePath());
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) {
            dialog->selectFile(fileAnswer_);
        } else {
            name->setText(folderExists ? answer.fileName() : answer.absoluteFilePath());
        }
        QMetaObject::invokeMethod(dialog, "accept");
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    }
}
