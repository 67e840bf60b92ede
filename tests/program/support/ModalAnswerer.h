#pragma once

#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;

// Answers the modal dialogs a test provokes (message boxes, the file dialog)
// and remembers what the message boxes said.
class ModalAnswerer {
public:
    struct Message {
        QString objectName;
        QString title;
        QString text;
        int icon;
        QString informativeText;  // what the box shows under its text
    };

    ModalAnswerer();
    ~ModalAnswerer();

    // The file dialog is answered with this path (empty: cancelled).
    void setFileDialogAnswer(const QString& path) { fileAnswer_ = path; }
    // The print preview is answered with its print button, and Qt's print
    // dialog then with "Print to File (PDF)" to this path (empty: both are
    // cancelled).
    void setPrintAnswer(const QString& pdfPath) { printAnswer_ = pdfPath; }
    // Sees every modal dialog as it comes up, before it is answered.
    void setInspector(std::function<void(QWidget*)> inspector) {
        inspector_ = std::move(inspector);
    }
    const std::vector<Message>& messages() const { return messages_; }
    void clear() { messages_.clear(); }

private:
    void answer();
    void answerPrintPreview(QWidget* preview);
    void answerPrintDialog(QWidget* dialog);

    QTimer timer_;
    QString fileAnswer_;
    QString printAnswer_;
    std::function<void(QWidget*)> inspector_;
    std::vector<Message> messages_;
};
