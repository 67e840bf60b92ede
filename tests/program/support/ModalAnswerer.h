#pragma once

#include <QString>
#include <QTimer>
#include <vector>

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
    const std::vector<Message>& messages() const { return messages_; }
    void clear() { messages_.clear(); }

private:
    void answer();

    QTimer timer_;
    QString fileAnswer_;
    std::vector<Message> messages_;
};
