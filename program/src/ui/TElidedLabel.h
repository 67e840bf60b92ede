#pragma once

#include <QLabel>

// A one-line label that never widens its window: a text longer than the room
// it gets is drawn cut in the middle ("Zapisano ... /home/.../raport.csv"),
// where a path says least, and shown whole in its tool tip.
class TElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
