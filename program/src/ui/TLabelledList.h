#pragma once

#include <QComboBox>

// A drop-down list that assistive technology announces by its label (its
// accessible name, or the label it is the buddy of) and not by the item it
// shows: "Prędkość", then "9600" as its value.
class TLabelledList : public QComboBox {
    Q_OBJECT

public:
    explicit TLabelledList(QWidget* parent = nullptr);

    // An editable list asks for room for the text typed into it as well as
    // for its items: a device path the library does not list
    // (/dev/serial/by-id/...) is shown whole.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QSize withRoomForEditText(QSize hint) const;
};
