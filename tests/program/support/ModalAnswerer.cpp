#include "ModalAnswerer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>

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
    if (inspector_) {
        inspector_(modal);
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
    if (qobject_cast<QPrintPreviewDialog*>(modal) != nullptr) {
        answerPrintPreview(modal);
        return;
    }
    if (qobject_cast<QPrintDialog*>(modal) != nullptr) {
        answerPrintDialog(modal);
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    }
}

// Its print button, found by its text in the language in force. Pressed
// after this answer returns: the print dialog it opens is answered by the
// next one.
void ModalAnswerer::answerPrintPreview(QWidget* preview) {
    if (printAnswer_.isEmpty()) {
        static_cast<QDialog*>(preview)->reject();
        return;
    }
    const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    for (QAction* action : preview->findChildren<QAction*>()) {
        if (action->text() == print) {
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
            return;
        }
    }
    static_cast<QDialog*>(preview)->reject();
}

// As an operator saves a PDF: the printer "Print to File (PDF)" and the
// file's name.
void ModalAnswerer::answerPrintDialog(QWidget* dialog) {
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    const int toFile = printers == nullptr ? -1
                                           : printers->findText(QCoreApplication::translate(
                                                 "QPrintDialog", "Print to File (PDF)"));
    if (printAnswer_.isEmpty() || toFile < 0 || fileName == nullptr) {
        static_cast<QDialog*>(dialog)->reject();
        return;
    }
    printers->setCurrentIndex(toFile);
    fileName->setText(printAnswer_);
    QMetaObject::invokeMethod(dialog, "accept");
}
