/*
 * Builds and runs the connection settings panel inside a scroll area that tells the window how
 * wide its contents are. The panel holds the device identity, two language buttons, the connection
 * kind with its line or network settings, the save and refresh buttons and the archive group.
 * Checking a kind shows its group and selects that kind's saved line settings. COM and USB share
 * one group and its baud, bits and parity lists, but keep separate values in the Saved fields.
 * applyStored fills those fields, setPortLists refills the port lists while keeping the operator's
 * port, and choice and valuesToStore read the controls back. Language, save and refresh are only
 * emitted as signals.
 */
#include "TSettingsPanel.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

#include "ConnectionNames.h"
#include "NamedWidgets.h"
#include "QELScale.h"
#include "TArchiveGroup.h"
#include "TLabelledList.h"

using NamedWidgets::group;
using NamedWidgets::label;

namespace {

// Every list in the panel is made here, named, and given to its group as a plain combo box.
QComboBox* newList(QWidget* parent, const char* name) {
    auto* list = new TLabelledList(parent);
    list->setObjectName(QLatin1String(name));
    return list;
}

}  // namespace

TSettingsPanel::TSettingsPanel(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("PanUstawienia"));
    // The panel is as wide as its widest control asks, whatever the fonts
    // and the language, and takes its share of a wider window (the window
    // gives it a stretch); it scrolls rather than stretch the window when
    // its contents are taller than the grid beside it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // The controls inside take the focus; a stop on the scroll area itself
    // would be an unnamed, useless one.
    setFocusPolicy(Qt::NoFocus);
    setWidget(buildContent());
    // Watching the contents widget lets eventFilter pass their layout changes on to the window.
    widget()->installEventFilter(this);
    linkLabels();
    // Both groups start hidden. Only checking a kind shows one, so with no kind stored neither
    // shows.
    COM_group->hide();
    Ethernet_group->hide();
    // addFixedListItems ends by selecting the library's line settings, so the lists hold values
    // before any stored settings arrive.
    addFixedListItems();
    connectControls();
    // The panel starts hidden, whatever its contents.
    hide();
}

// The contents' own minimum, with room for the scroll bar that a short
// window shows beside them.
QSize TSettingsPanel::minimumSizeHint() const {
    // The width is the contents' minimum plus a vertical scroll bar's width, whether the bar shows
    // or not. The height is the scroll area's own, so a short window can still shrink the panel.
    return QSize(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(),
                 QScrollArea::minimumSizeHint().height());
}

QSize TSettingsPanel::sizeHint() const {
    // The preferred width equals the minimum width, so the panel asks for no more width than it
    // needs. Only the height comes from QScrollArea.
    return QSize(minimumSizeHint().width(), QScrollArea::sizeHint().height());
}

// A caption in another language, a longer port name: the window's layout
// learns the new width.
bool TSettingsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // updateGeometry makes the layout read the scroll area's hints again, so the new
        // minimumSizeHint reaches the window.
        updateGeometry();
    }
    // The event is passed on, so the contents' own layout request is still handled.
    return QScrollArea::eventFilter(watched, event);
}

QWidget* TSettingsPanel::buildContent() {
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("PanUstawieniaContent"));
    NamedWidgets::fillWhite(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    column->addWidget(buildIdentity(content));

    auto* flags = new QHBoxLayout;
    PL = new QToolButton(content);
    PL->setObjectName(QStringLiteral("PL"));
    ENG = new QToolButton(content);
    ENG->setObjectName(QStringLiteral("ENG"));
    // Each language is named in itself: whoever cannot read the other one
    // finds their own.
    PL->setAccessibleName(QStringLiteral("Polski"));
    PL->setToolTip(QStringLiteral("Polski"));
    ENG->setAccessibleName(QStringLiteral("English"));
    ENG->setToolTip(QStringLiteral("English"));
    for (QToolButton* flag : {PL, ENG}) {
        // The fixed size keeps the two buttons equal, whatever icons setFlagIcons gives them
        // later.
        flag->setFixedSize(41, 24);
        flag->setIconSize(QSize(32, 32));
        flag->setToolButtonStyle(Qt::ToolButtonIconOnly);
        flags->addWidget(flag);
    }
    // The stretch after the buttons keeps them at the left.
    flags->addStretch(1);
    column->addLayout(flags);

    column->addWidget(buildConnection(content));
    // This caption is only the first one; applyCaptions replaces it with the "refresh" text.
    btnRefresh = new QPushButton(QStringLiteral("Wykryj porty COM i USB"), content);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    column->addWidget(btnRefresh);
    gbArchiwum = new TArchiveGroup(content);
    column->addWidget(gbArchiwum);
    // The final stretch takes the spare height, so the groups above keep their natural heights at
    // the top.
    column->addStretch(1);
    return content;
}

QGroupBox* TSettingsPanel::buildIdentity(QWidget* parent) {
    GroupBox1 = group(parent, "GroupBox1", QStringLiteral(" Informacje o urządzeniu: "));
    auto* identity = new QGridLayout(GroupBox1);
    Label1 = label(GroupBox1, "Label1", QStringLiteral("Typ:"));
    lbTyp = label(GroupBox1, "lbTyp", QStringLiteral("---"));
    Label2 = label(GroupBox1, "Label2", QStringLiteral("Nr seryjny:"));
    lbNrSeryjny = label(GroupBox1, "lbNrSeryjny", QStringLiteral("---"));
    Label3 = label(GroupBox1, "Label3", QStringLiteral("Data produkcji:"));
    lbDataProdukcji = label(GroupBox1, "lbDataProdukcji", QStringLiteral("---"));
    int row = 0;
    // Each pair is one grid row, with the caption in column 0 and the bold value in column 1, for
    // rows 0 to 2.
    for (auto [caption, value] : {std::pair{Label1, lbTyp}, std::pair{Label2, lbNrSeryjny},
                                  std::pair{Label3, lbDataProdukcji}}) {
        NamedWidgets::makeBold(value);
        identity->addWidget(caption, row, 0);
        identity->addWidget(value, row++, 1);
    }
    return GroupBox1;
}

QGroupBox* TSettingsPanel::buildConnection(QWidget* parent) {
    Polaczenie = group(parent, "Polaczenie", QStringLiteral("Połączenie"));
    auto* connection = new QVBoxLayout(Polaczenie);
    Rodzaj = group(Polaczenie, "Rodzaj", QStringLiteral("Rodzaj"));
    auto* kinds = new QGridLayout(Rodzaj);
    kinds->setContentsMargins(6, 2, 6, 2);
    COM = new QRadioButton(QStringLiteral("COM"), Rodzaj);
    COM->setObjectName(QStringLiteral("COM"));
    USB = new QRadioButton(QStringLiteral("USB"), Rodzaj);
    USB->setObjectName(QStringLiteral("USB"));
    Eth = new QRadioButton(QStringLiteral("Ethernet"), Rodzaj);
    Eth->setObjectName(QStringLiteral("Eth"));
    kinds->addWidget(COM, 0, 0);
    kinds->addWidget(USB, 0, 1);
    // Ethernet spans both columns of the second row, under COM and USB.
    kinds->addWidget(Eth, 1, 0, 1, 2);
    connection->addWidget(Rodzaj);
    connection->addWidget(buildLineSettings(Polaczenie));
    connection->addWidget(buildNetworkSettings(Polaczenie));
    Zastosuj = new QPushButton(QStringLiteral("Zapisz Ustawienia"), Polaczenie);
    Zastosuj->setObjectName(QStringLiteral("Zastosuj"));
    connection->addWidget(Zastosuj);
    return Polaczenie;
}

// The line settings of a COM port or a USB converter: one group for both,
// with the two port lists in one place.
QGroupBox* TSettingsPanel::buildLineSettings(QWidget* parent) {
    COM_group = group(parent, "COM_group", QStringLiteral("COM"));
    auto* line = new QGridLayout(COM_group);
    Label4 = label(COM_group, "Label4", QStringLiteral("Port"));
    availCom = newList(COM_group, "availCom");
    // A typed device path (/dev/serial/by-id/...) is allowed.
    availCom->setEditable(true);
    availCom->setInsertPolicy(QComboBox::NoInsert);
    // availCom starts hidden: COMClick shows it and USBClick hides it again.
    availCom->hide();
    availUSB = newList(COM_group, "availUSB");
    Label6 = label(COM_group, "Label6", QStringLiteral("Prędkość"));
    baudRate = newList(COM_group, "baudRate");
    Label7 = label(COM_group, "Label7", QStringLiteral("Ilość bitów"));
    bits = newList(COM_group, "bits");
    Label8 = label(COM_group, "Label8", QStringLiteral("Parzystość"));
    parity = newList(COM_group, "parity");
    line->addWidget(Label4, 0, 0);
    // Both port lists sit in the same cell. The kind handlers show one and hide the other, so only
    // one fills the cell at a time.
    line->addWidget(availCom, 0, 1);
    line->addWidget(availUSB, 0, 1);
    line->addWidget(Label6, 1, 0);
    line->addWidget(baudRate, 1, 1);
    line->addWidget(Label7, 2, 0);
    line->addWidget(bits, 2, 1);
    line->addWidget(Label8, 3, 0);
    line->addWidget(parity, 3, 1);
    // Column 1 takes the spare width, so the lists grow with the group.
    line->setColumnStretch(1, 1);
    return COM_group;
}

QGroupBox* TSettingsPanel::buildNetworkSettings(QWidget* parent) {
    Ethernet_group = group(parent, "Ethernet_group", QStringLiteral("Ethernet"));
    auto* network = new QGridLayout(Ethernet_group);
    Label9 = label(Ethernet_group, "Label9", QStringLiteral("Adres IP"));
    ip = new QLineEdit(QStringLiteral("192.168.1.75"), Ethernet_group);
    ip->setObjectName(QStringLiteral("ip"));
    Label10 = label(Ethernet_group, "Label10", QStringLiteral("Port"));
    port = new QLineEdit(QStringLiteral("1001"), Ethernet_group);
    port->setObjectName(QStringLiteral("port"));
    // Only digits can be typed into the port field, and an empty field is accepted.
    port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port));
    network->addWidget(Label9, 0, 0);
    network->addWidget(ip, 0, 1);
    network->addWidget(Label10, 1, 0);
    network->addWidget(port, 1, 1);
    return Ethernet_group;
}

void TSettingsPanel::addFixedListItems() {
    parity->addItems({QStringLiteral("Even"), QStringLiteral("Odd"), QStringLiteral("None")});
    bits->addItems({QStringLiteral("7"), QStringLiteral("8")});
    // The baud rates are added from the last entry of kBaudRates to the first, so the list shows
    // them in the reverse of the library's order.
    for (int i = static_cast<int>(std::size(qelscale::kBaudRates)) - 1; i >= 0; --i) {
        baudRate->addItem(QString::number(qelscale::kBaudRates[i]));
    }
    // No USB device is selected until a refreshed list or a stored setting names one.
    availUSB->setCurrentIndex(-1);
    // Empty stored values make every line list show the library's value from the start.
    showLineSettings({}, {}, {});
}

// The stored line settings; where none is stored (a first start), the
// library's own, which a read would use anyway.
void TSettingsPanel::showLineSettings(const QString& storedBaud, const QString& storedBits,
                                      const QString& storedParity) {
    const ConnectionNames::LineSettingsTexts defaults = ConnectionNames::libraryDefaults();
    // Only an empty stored value falls back to the default. A stored value missing from a list
    // goes to selectItem as it is, which then selects no item.
    auto orDefault = [](const QString& stored, const QString& fallback) {
        return stored.isEmpty() ? fallback : stored;
    };
    selectItem(baudRate, orDefault(storedBaud, defaults.baudRate));
    selectItem(bits, orDefault(storedBits, defaults.bits));
    selectItem(parity, orDefault(storedParity, defaults.parity));
}

// The labels of the line and network settings name their controls: for the
// keyboard (the buddy) and for assistive technology (the accessible name,
// renewed with each language). Label4 names whichever port list is shown.
void TSettingsPanel::linkLabels() {
    // Label4 starts as availUSB's buddy; COMClick and USBClick move it to whichever list is shown.
    Label4->setBuddy(availUSB);
    Label6->setBuddy(baudRate);
    Label7->setBuddy(bits);
    Label8->setBuddy(parity);
    Label9->setBuddy(ip);
    Label10->setBuddy(port);
}

void TSettingsPanel::nameControls() {
    // Both port lists take Label4's text, since whichever one is shown sits beside it.
    for (auto [label, control] : {std::pair<QLabel*, QWidget*>{Label4, availCom},
                                  {Label4, availUSB},
                                  {Label6, baudRate},
                                  {Label7, bits},
                                  {Label8, parity},
                                  {Label9, ip},
                                  {Label10, port}}) {
        control->setAccessibleName(NamedWidgets::accessibleCaption(label->text()));
    }
    // The typing part of the editable port list is a child of its own.
    availCom->lineEdit()->setAccessibleName(availCom->accessibleName());
}

void TSettingsPanel::connectControls() {
    // The groups follow the checked kind however it was checked: a click,
    // the arrow keys, assistive technology or the stored settings.
    auto onChecked = [this](QRadioButton* kind, void (TSettingsPanel::*show)()) {
        // toggled fires on unchecking too. Only the newly checked button acts, so each change of
        // kind runs exactly one handler.
        connect(kind, &QRadioButton::toggled, this, [this, kind, show](bool checked) {
            if (checked) {
                NamedWidgets::giveTabStop(kind, {COM, USB, Eth});
                (this->*show)();
            }
        });
    };
    onChecked(COM, &TSettingsPanel::COMClick);
    onChecked(USB, &TSettingsPanel::USBClick);
    onChecked(Eth, &TSettingsPanel::EthClick);
    // Neither button changes anything here; each only emits languageChosen with its Language.
    connect(PL, &QToolButton::clicked, this, [this] { emit languageChosen(Language::Polish); });
    connect(ENG, &QToolButton::clicked, this, [this] { emit languageChosen(Language::English); });
    // Save and refresh are passed on as signals only.
    connect(Zastosuj, &QPushButton::clicked, this, &TSettingsPanel::saveRequested);
    connect(btnRefresh, &QPushButton::clicked, this, &TSettingsPanel::refreshRequested);
}

void TSettingsPanel::applyCaptions(const LanguageTexts& texts) {
    // Each key is looked up in the texts of the language in force.
    auto t = [&texts](const char* key) { return texts.text(QLatin1String(key)); };
    GroupBox1->setTitle(t("devInfo"));
    Polaczenie->setTitle(t("conn"));
    Rodzaj->setTitle(t("connKinds"));
    Label1->setText(t("type"));
    Label2->setText(t("nrSer"));
    Label3->setText(t("prodDate"));
    Label6->setText(t("baudrate"));
    Label7->setText(t("bits"));
    Label8->setText(t("parity"));
    Label9->setText(t("ipAdrr"));
    Zastosuj->setText(t("saveSet"));
    btnRefresh->setText(t("refresh"));
    // The archive group gets only the language, not the texts.
    gbArchiwum->applyCaptions(texts.language());
    // nameControls must run after the labels get their new text, because the accessible names are
    // taken from that text.
    nameControls();
}

void TSettingsPanel::setFlagIcons(const QIcon& english, const QIcon& polish) {
    ENG->setIcon(english);
    PL->setIcon(polish);
}

void TSettingsPanel::showIdentity(const QString& type, const QString& serialNumber,
                                  const QString& productionDate) {
    lbTyp->setText(type);
    lbNrSeryjny->setText(serialNumber);
    lbDataProdukcji->setText(productionDate);
}

QStringList TSettingsPanel::identity() const {
    // The order is type, serial number, production date, the same order TRecordPrint's identity
    // line reads by index.
    return {lbTyp->text(), lbNrSeryjny->text(), lbDataProdukcji->text()};
}

void TSettingsPanel::applyStored(const StoredConnection& stored) {
    // Port names are converted by ConnectionNames before they are kept; the line settings are kept
    // as stored.
    SavedComPort = ConnectionNames::comPortFromStored(stored.comPort);
    SavedComBaud = stored.comBaudrate;
    SavedComParity = stored.comParity;
    SavedComBits = stored.comBits;
    ip->setText(stored.ethIp);
    port->setText(stored.ethPort);
    SavedUsbDevice = ConnectionNames::usbDeviceFromStored(stored.usbDevice);
    SavedUsbBaud = stored.usbBaud;
    SavedUsbBits = stored.usbBits;
    SavedUsbParity = stored.usbParity;
    // Checking a kind shows its group and selects its stored line settings.
    if (stored.lastUsed == QLatin1String("COM")) {
        COM->setChecked(true);
    } else if (stored.lastUsed == QLatin1String("USB")) {
        USB->setChecked(true);
    } else if (stored.lastUsed == QLatin1String("Ethernet")) {
        Eth->setChecked(true);
    }
    // The ports are selected here, after the kind, because the kind handlers leave the port lists
    // alone. If the lists are still empty, availUSB selects nothing, while availCom keeps a stored
    // device path as typed text. setPortLists later selects again from the Saved fields.
    selectItem(availCom, SavedComPort);
    selectItem(availUSB, SavedUsbDevice);
}

void TSettingsPanel::setPortLists(const QStringList& comPorts, const QStringList& usbDevices,
                                  bool onlyPresentPaths) {
    // The current texts are saved first, because clear() below empties them. An empty current text
    // leaves the earlier saved value in place.
    if (!availCom->currentText().isEmpty()) {
        SavedComPort = availCom->currentText();
    }
    if (!availUSB->currentText().isEmpty()) {
        SavedUsbDevice = availUSB->currentText();
    }
    availUSB->clear();
    availCom->clear();
    availUSB->addItems(usbDevices);
    availCom->addItems(comPorts);
    // Selecting by text brings the operator's port back whenever the new list still holds it.
    selectItem(availCom, SavedComPort);
    selectItem(availUSB, SavedUsbDevice);
    // With onlyPresentPaths, a typed COM path that matches no item and no existing file is
    // dropped. For example, "/dev/ttyUSB9" that no longer exists empties the edit text, while a
    // listed "COM3" stays selected.
    if (onlyPresentPaths && availCom->currentIndex() < 0 &&
        !QFileInfo::exists(availCom->currentText())) {
        availCom->setEditText(QString());
    }
}

void TSettingsPanel::COMClick() {
    // COM and USB share COM_group; its title and the visible port list tell which kind is shown.
    COM_group->setTitle(QStringLiteral("COM"));
    COM_group->show();
    availUSB->hide();
    availCom->show();
    Label4->setBuddy(availCom);
    Ethernet_group->hide();
    // The COM kind's saved line settings replace whatever USB left in the shared lists.
    showLineSettings(SavedComBaud, SavedComBits, SavedComParity);
}

void TSettingsPanel::USBClick() {
    COM_group->setTitle(QStringLiteral("USB"));
    COM_group->show();
    availUSB->show();
    availCom->hide();
    Label4->setBuddy(availUSB);
    Ethernet_group->hide();
    // The USB kind's saved line settings replace whatever COM left in the shared lists.
    showLineSettings(SavedUsbBaud, SavedUsbBits, SavedUsbParity);
}

void TSettingsPanel::EthClick() {
    // Ethernet leaves the shared line lists untouched and only swaps the visible group.
    COM_group->hide();
    Ethernet_group->show();
}

// Selects the item equal to the text, or none. The editable port list keeps a
// device path that the library does not list, since Linux users often name
// their port by a stable path (/dev/serial/by-id/...).
void TSettingsPanel::selectItem(QComboBox* list, const QString& text) {
    // An empty text selects nothing, without searching. The match is exact, so "COM3" does not
    // select "COM30".
    const int index = text.isEmpty() ? -1 : list->findText(text, Qt::MatchExactly);
    list->setCurrentIndex(index);
    if (list->isEditable()) {
        // In the editable list, a found item shows its own text and an unlisted device path stays
        // as typed text. Any other text clears the edit field.
        const bool keepTyped = index < 0 && ConnectionNames::isDevicePath(text);
        list->setEditText(index >= 0 ? list->itemText(index) : (keepTyped ? text : QString()));
    }
}

ConnectionChoice TSettingsPanel::choice() const {
    // With no kind checked, kind keeps ConnectionChoice's default.
    ConnectionChoice choice;
    if (COM->isChecked()) {
        choice.kind = ConnectionChoice::Kind::Com;
    } else if (USB->isChecked()) {
        choice.kind = ConnectionChoice::Kind::Usb;
    } else if (Eth->isChecked()) {
        choice.kind = ConnectionChoice::Kind::Ethernet;
    }
    // Every field is read whatever the kind, so the choice carries both port texts and the network
    // fields. The shared lists give the line settings of the kind shown.
    choice.comPort = availCom->currentText();
    choice.usbDevice = availUSB->currentText();
    choice.baudRate = baudRate->currentText();
    choice.bits = bits->currentText();
    choice.parity = parity->currentText();
    choice.ip = ip->text();
    choice.port = port->text();
    return choice;
}

QList<QPair<QString, QString>> TSettingsPanel::valuesToStore() const {
    // Each kind returns "Last Used" and its own keys only. The line settings read from the shared
    // lists are stored under the checked kind's keys.
    switch (choice().kind) {
        case ConnectionChoice::Kind::Com:
            return {{QStringLiteral("Last Used"), QStringLiteral("COM")},
                    {QStringLiteral("COM_port"),
                     ConnectionNames::comStoredValue(availCom->currentText())},
                    {QStringLiteral("COM_baudrate"), baudRate->currentText()},
                    {QStringLiteral("COM_parity"), parity->currentText()},
                    {QStringLiteral("COM_bits"), bits->currentText()}};
        case ConnectionChoice::Kind::Usb:
            return {{QStringLiteral("Last Used"), QStringLiteral("USB")},
                    {QStringLiteral("USB_device"),
                     ConnectionNames::usbStoredValue(availUSB->currentText())},
                    {QStringLiteral("USB_baud"), baudRate->currentText()},
                    {QStringLiteral("USB_parity"), parity->currentText()},
                    {QStringLiteral("USB_bits"), bits->currentText()}};
        case ConnectionChoice::Kind::Ethernet:
            return {{QStringLiteral("Last Used"), QStringLiteral("Ethernet")},
                    {QStringLiteral("Eth_ip"), ip->text()},
                    {QStringLiteral("Eth_port"), port->text()}};
        // With no kind checked there is nothing to store, so the empty list after the switch is
        // returned.
        case ConnectionChoice::Kind::None:
            break;
    }
    return {};
}
