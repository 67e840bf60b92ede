#include "TLabelledList.h"

#include <QStyle>
#include <QStyleOptionComboBox>

#include "LabelledListAccessible.h"

TLabelledList::TLabelledList(QWidget* parent) : QComboBox(parent) {
    LabelledListAccessible::install();
    connect(this, &QComboBox::editTextChanged, this, [this] { updateGeometry(); });
}

QSize TLabelledList::sizeHint() const {
    return withRoomForEditText(QComboBox::sizeHint());
}

QSize TLabelledList::minimumSizeHint() const {
    return withRoomForEditText(QComboBox::minimumSizeHint());
}

// As the list measures an item: the text, then what the style puts around
// it; the editor's own margins take about a character more.
QSize TLabelledList::withRoomForEditText(QSize hint) const {
    if (!isEditable() || currentText().isEmpty()) {
        return hint;
    }
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    const QSize text(metrics.horizontalAdvance(currentText()) + metrics.horizontalAdvance(u'x'),
                     metrics.height());
    const QSize wanted = style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this);
    return QSize(std::max(hint.width(), wanted.width()), hint.height());
}
