#include "TMainForm.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ArchiveBrowser.h"
#include "ConnectionFailureText.h"
#include "ConnectionNames.h"
#include "Pictures.h"
#include "QELScale.h"
#include "ReadEndMessages.h"
#include "ReadPace.h"
#include "RecordFilter.h"
#include "RecordFilterProxy.h"
#include "RecordTableModel.h"
#include "ScaleLibrary.h"
#include "SettingsStore.h"
#include "TAddedRows.h"
#include "TArchiveControls.h"
#include "TFilterPanel.h"
#include "TReadStatusBar.h"
#include "TRecordGrid.h"
#include "TSettingsPanel.h"
#include "WindowMemory.h"

TMainForm::TMainForm(const QStringList& librarySearchDirs, QWidget* parent) : QMainWindow(parent) {
    buildWindow();
    bindLibrary(librarySearchDirs);
    connectArchive();
    ReadStoredSettings();
    RefreshPortLists();
    PanUstawienia->setFlagIcons(Pictures::flag(0), Pictures::flag(1));
    ApplyLanguage();
    connectHandlers();
    setDisplayFormats(formats_);
    FormCreate();
    windowMemory_ = new WindowMemory(this, DBGrid1);
    windowMemory_->restore();
}

// However the window goes, its place and column widths are kept for the next run.
TMainForm::~TMainForm() {
    windowMemory_->save();
}

QStringList TMainForm::defaultLibrarySearchDirs() {
    return ScaleLibrary::defaultSearchDirs();
}

// ---- construction ----------------------------------------------------------

void TMainForm::buildWindow() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("QEL Tarvo v0.4"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(836, 588);
    move(200, 208);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Panel1 = new TFilterPanel(central);
    column->addWidget(Panel1);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    PanUstawienia = new TSettingsPanel(central);
    body->addWidget(PanUstawienia);
    buildGrid();
    body->addWidget(DBGrid1, 1);
    column->addLayout(body, 1);
    setCentralWidget(central);
    StatusBar1 = new TReadStatusBar(this);
    setStatusBar(StatusBar1);
}

void TMainForm::buildGrid() {
    grid_ = new TRecordGrid(this);
    ClientDataSet1 = grid_->table();
    DataSource1 = grid_->shown();
    DBGrid1 = grid_->view();
    addedRows_ = new TAddedRows(*ClientDataSet1, *DataSource1, *DBGrid1, this);
    formats_ = DisplayFormats();
    ClientDataSet1->setDisplayFormats(formats_);
}

void TMainForm::connectHandlers() {
    connect(Panel1->readButton(), &QPushButton::clicked, this, &TMainForm::btnOdczytajClick);
    connect(Panel1->settingsButton(), &QPushButton::clicked, this, &TMainForm::btnUstawieniaClick);
    connect(Panel1->exportButton(), &QPushButton::clicked, this, &TMainForm::btnCsvExportClick);
    connect(Panel1->stopButton(), &QPushButton::clicked, this, &TMainForm::btnPrzerwijClick);
    connect(Panel1, &TFilterPanel::filterChanged, this, &TMainForm::chbDataClick);
    connect(PanUstawienia, &TSettingsPanel::refreshRequested, this, &TMainForm::btnRefreshClick);
    connect(PanUstawienia, &TSettingsPanel::saveRequested, this, &TMainForm::ZastosujClick);
    connect(PanUstawienia, &TSettingsPanel::languageChosen, this, &TMainForm::chooseLanguage);
    // The shown rows follow the filter and the order at once on a small
    // table, within a frame on a large one: the count and the sort indicator
    // follow them.
    connect(DataSource1, &RecordFilterProxy::passApplied, this, [this] {
        DBGrid1->horizontalHeader()->setSortIndicatorShown(DataSource1->sortColumn() >= 0);
        if (countAwaitsPass_) {
            countAwaitsPass_ = false;
            Panel1->setRecordCount(QString::number(DataSource1->rowCount()));
        }
    });
    connectReadPipeline();
}

// The pipeline does the whole read off this thread; the window shows its
// progress and, at the end, its one result.
void TMainForm::connectReadPipeline() {
    ReadPipeline* pipeline = pipeline_.get();
    connect(pipeline, &ReadPipeline::progressChanged, this, &TMainForm::showReadProgress);
    connect(pipeline, &ReadPipeline::identityReceived, this, &TMainForm::ShowDeviceInfo);
    connect(pipeline, &ReadPipeline::settingsRefused, this,
            [this] { ShowMessage(texts_.text(u"failDevSet")); });
    connect(pipeline, &ReadPipeline::finished, this, &TMainForm::readFinished);
}

// The pipeline files every read in the archive; the archive's controls live
// in the settings panel and the status bar, and its browser fills the grid.
void TMainForm::connectArchive() {
    pipeline_ = std::make_unique<ReadPipeline>(ScaleObject, std::nullopt);
    archiveBrowser_ = new ArchiveBrowser(
        pipeline_->archiveThread(), [this] { return pipeline_->archiveNotice().problem; }, this);
    archiveControls_ = new TArchiveControls(
        *pipeline_, *archiveBrowser_, *PanUstawienia->archiveGroup(), *StatusBar1, texts_, formats_,
        [this] { return pipeline_->isRunning(); }, this);
    connect(archiveBrowser_, &ArchiveBrowser::memoryLoaded, this, &TMainForm::ShowArchivedMemory);
    archiveControls_->openStored();
}

const ArchiveNotice& TMainForm::archiveNotice() const {
    return archiveControls_->notice();
}

// ---- creation steps --------------------------------------------------------

void TMainForm::bindLibrary(const QStringList& searchDirs) {
    ScaleLibrary library;
    ScaleObject = library.createScale(searchDirs);
    if (ScaleObject == nullptr) {
        qWarning("QELScale: %s", qPrintable(library.errorString()));
        throw StartupError(kLibraryMissingText);
    }
    deviceInterface = ScaleObject;
}

void TMainForm::ReadStoredSettings() {
    SettingsStore store;
    if (store.exists()) {
        PanUstawienia->applyStored(store.readConnection());
    } else {
        PanUstawienia->setPortLists(
            ConnectionNames::comPortsFromAnswer(deviceInterface->GetParameter("comports")), {});
    }
}

void TMainForm::FormCreate() {
    Panel1->startDatesAt(QDate::currentDate());
}

void TMainForm::setDisplayFormats(const DisplayFormats& formats) {
    formats_ = formats;
    ClientDataSet1->setDisplayFormats(formats);
    Panel1->setDisplayFormats(formats);
}

// ---- language --------------------------------------------------------------

void TMainForm::ApplyLanguage() {
    ClientDataSet1->closeTable();
    SettingsStore store;
    store.ensureExists();
    texts_.setLanguage(LanguageTexts::fromStoredName(store.language()));
    Panel1->applyCaptions(texts_);
    PanUstawienia->applyCaptions(texts_);
    Panel1->setRecordCount(QStringLiteral("---"));
    PanUstawienia->showIdentity(QStringLiteral("---"), QStringLiteral("---"),
                                QStringLiteral("---"));
    archiveControls_->applyLanguage();
}

void TMainForm::SaveLanguage(const QString& language) {
    SettingsStore().saveLanguage(language);
}

void TMainForm::chooseLanguage(Language language) {
    SaveLanguage(LanguageTexts::storedName(language));
    ApplyLanguage();
}

void TMainForm::PLClick() {
    chooseLanguage(Language::Polish);
}

void TMainForm::ENGClick() {
    chooseLanguage(Language::English);
}

// ---- settings panel and ports -----------------------------------------------

void TMainForm::btnUstawieniaClick() {
    PanUstawienia->setVisible(PanUstawienia->isHidden());
}

// The operator asks for the ports there are: a device path that vanished
// (a converter pulled out) is not offered for the next read. At start the
// stored choice stays, so that a read names the port it could not open.
void TMainForm::btnRefreshClick() {
    RefreshPortLists(true);
}

void TMainForm::RefreshPortLists(bool onlyPresentPaths) {
    // A read in progress, or a connect it left behind, uses the device's
    // transport, which a change of the connection kind would destroy under it.
    if (pipeline_->isRunning() || pipeline_->isLineBusy()) {
        return;
    }
    QStringList usbDevices;
    try {
        deviceInterface->SetConnectionKind(qelscale::kConnectionUsb);
        usbDevices = ConnectionNames::usbDevicesFromCount(deviceInterface->GetParameter("count"));
    } catch (...) {
        usbDevices.clear();
    }
    deviceInterface->SetConnectionKind(qelscale::kConnectionSerial);
    PanUstawienia->setPortLists(
        ConnectionNames::comPortsFromAnswer(deviceInterface->GetParameter("comports")), usbDevices,
        onlyPresentPaths);
}

void TMainForm::ZastosujClick() {
    const QList<QPair<QString, QString>> values = PanUstawienia->valuesToStore();
    if (values.isEmpty()) {
        return;
    }
    if (!SettingsStore().setValues(values)) {
        ShowMessage(texts_.text(u"failRegSave"));
    }
}

// ---- reading ---------------------------------------------------------------

// One call starts the whole read: connecting, the transfer, the archive and,
// when the scale does not fit the archive, the full read that replaces it.
void TMainForm::btnOdczytajClick() {
    if (pipeline_->isRunning() || !askForConnectionKind()) {
        return;
    }
    AlibiCount = 0;
    setReadState(ReadState::Reading);
    showReadRunning(true);
    tableFill_.start(texts_);
    pipeline_->start(ApplyConnectionSettings());
}

void TMainForm::btnPrzerwijClick() {
    pipeline_->stop();
}

// Without a connection kind there is nothing sound to read: the operator is
// shown the settings and asked to choose one.
bool TMainForm::askForConnectionKind() {
    if (PanUstawienia->choice().kind != ConnectionChoice::Kind::None) {
        return true;
    }
    PanUstawienia->show();
    ShowMessage(texts_.text(u"chooseConnection"));
    return false;
}

void TMainForm::showReadRunning(bool running) {
    Panel1->showReadRunning(running);
    if (!running) {
        StatusBar1->setReadPace(QString());
    }
}

// The panel's choice, as the pipeline passes it to the device; the rows are
// made in the language and formats in force now.
ReadRequest TMainForm::ApplyConnectionSettings() {
    readChoice_ = PanUstawienia->choice();
    ReadRequest request;
    request.connection = readChoice_.toScaleConnection();
    request.mode = Panel1->fullReadBox()->isChecked() ? ReadMode::Full : ReadMode::Automatic;
    request.table = ReadSetup{texts_, formats_};
    // The grid holds the rows; the records themselves are the archive's.
    request.keepRecords = false;
    return request;
}

// Records arriving, then their copy into the table ("parse"); the status bar
// tells the records received out of those asked for, and the time left.
void TMainForm::showReadProgress(const ReadProgress& progress) {
    switch (progress.phase) {
        case ReadProgress::Phase::Transfer: {
            StatusBar1->setProgress(progress.percent);
            std::optional<qint64> secondsLeft;
            if (progress.timeLeft) {
                secondsLeft = progress.timeLeft->count();
            }
            StatusBar1->setReadPace(ReadPace::describe(progress.received, progress.toFetch,
                                                       secondsLeft, formats_.locale(), texts_));
            break;
        }
        // The records are all in: the archive files them, and they become
        // the table's rows.
        case ReadProgress::Phase::Filing:
        case ReadProgress::Phase::Converting:
            if (readState_ == ReadState::Reading) {
                setReadState(ReadState::Parsing);
                StatusBar1->setReadPace(QString());
            }
            StatusBar1->setProgress(progress.percent);
            break;
        case ReadProgress::Phase::Connecting:
        case ReadProgress::Phase::Identity:
            break;
    }
}

// The scale's identity, and with its column line the count and the fields
// of the table this read fills.
void TMainForm::ShowDeviceInfo(const ReadIdentity& identity, qint64 announced) {
    PanUstawienia->showIdentity(identity.type, QString::number(identity.serialNumber),
                                identity.productionDate);
    tableFill_.setColumnLine(identity.columnLine);
    if (identity.columnLine.isEmpty()) {
        return;
    }
    Panel1->setRecordCount(QString::number(announced));
    AlibiCount = announced;
    if (announced > 0) {
        DefineRecordFields();
    }
}

// The fields of the read's column line (set by ShowDeviceInfo). A column
// line that defines no table leaves it closed; the read then ends in error.
void TMainForm::DefineRecordFields() {
    if (tableFill_.defineFields(*ClientDataSet1, texts_)) {
        windowMemory_->fitColumns();
    }
}

void TMainForm::readFinished(const ReadResult& result) {
    using Cause = ReadResult::Cause;
    if (result.end != ReadResult::End::Failed) {
        FillRecordTable(result);
        return;
    }
    switch (result.cause) {
        case Cause::Connect:
            showConnectionError(
                ConnectionFailureText(result.connectFailure.value_or(ConnectionFailure()), texts_));
            EndReadInError();
            break;
        case Cause::NoColumnLine:
            showConnectionError();
            EndReadInError();
            break;
        case Cause::BadColumnLine:
            // The definition starts by closing the table; a failed one leaves it closed.
            ClientDataSet1->closeTable();
            EndReadInError();
            break;
        case Cause::NoAnswer:
        case Cause::None:
            endReadWithoutAnswer(nullptr);
            break;
    }
    StatusBar1->setProgress(0);
}

void TMainForm::FillRecordTable(const ReadResult& result) {
    // One reset for all rows: the grid repaints once.
    if (!fillRows(result.rows, result.layout)) {
        EndReadInError();
        return;
    }
    const ReadOutcome& outcome = result.outcome;
    windowMemory_->fitColumns();
    if (outcome.rowsKept() > 0 || result.end == ReadResult::End::Complete) {
        Panel1->exportButton()->setEnabled(true);
    }
    showReadRunning(false);
    chbDataClick();
    if (result.kind == ReadResult::Kind::Incremental) {
        addedRows_->show(result.fresh);
    }
    showReadEnd(result);
}

bool TMainForm::fillRows(const std::shared_ptr<RecordBatch>& rows,
                         const std::optional<RecordLayout>& layout) {
    if (!rows || rows->rows.empty()) {
        return true;
    }
    // Records after a count of none: the table takes the column line's fields.
    if (!tableFill_.fieldsAnnounced() && layout &&
        !tableFill_.defineFields(*ClientDataSet1, *layout, texts_)) {
        return false;
    }
    return tableFill_.appendRows(*ClientDataSet1, std::move(*rows), texts_);
}

void TMainForm::showReadEnd(const ReadResult& result) {
    StatusBar1->setProgress(0);
    switch (result.end) {
        case ReadResult::End::Silent:
            endReadWithoutAnswer(&result.outcome);
            return;
        case ReadResult::End::Stopped:
            setReadState(ReadState::Stopped);
            return;
        case ReadResult::End::Complete:
        case ReadResult::End::Failed:
            break;
    }
    if (!result.outcome.isComplete()) {
        setReadState(ReadState::Incomplete);
        ReadEndMessages::showOutcome(this, result.outcome, texts_, formats_.locale());
        return;
    }
    // "parse" is the copy into the table; a read with nothing to copy goes
    // through it all the same.
    setReadState(ReadState::Parsing);
    setReadState(ReadState::Success);
}

// An archived memory, browsed without a scale: the grid shows it as a read
// of it would have, and the records that cannot become rows are named.
void TMainForm::ShowArchivedMemory(const ArchivedMemoryRows& rows) {
    if (!rows.problem.ok() || !rows.batch || rows.language != texts_.language() ||
        pipeline_->isRunning()) {
        return;
    }
    tableFill_.start(texts_);
    tableFill_.setColumnLine(rows.identity.columnLine);
    PanUstawienia->showIdentity(rows.identity.type, QString::number(rows.identity.serialNumber),
                                rows.identity.productionDate);
    tableFill_.defineFields(*ClientDataSet1, rows.layout, texts_);
    if (!fillRows(rows.batch, rows.layout)) {
        return;
    }
    windowMemory_->fitColumns();
    if (rows.outcome.rowsKept() > 0) {
        Panel1->exportButton()->setEnabled(true);
    }
    chbDataClick();
    if (!rows.outcome.unreadable.isEmpty()) {
        ReadEndMessages::showOutcome(this, rows.outcome, texts_, formats_.locale());
    }
}

void TMainForm::EndReadInError() {
    setReadState(ReadState::Error);
    showReadRunning(false);
}

// A silent scale: the operator learns what to check, with the settings used.
void TMainForm::endReadWithoutAnswer(const ReadOutcome* outcome) {
    EndReadInError();
    ReadEndMessages::showNoAnswer(this, readChoice_, outcome, texts_, formats_.locale());
}

void TMainForm::setReadState(ReadState state) {
    readState_ = state;
    StatusBar1->setStateText(texts_.text(QLatin1String(readStateKey(state))));
}

QString TMainForm::stateText() const {
    return StatusBar1->stateText();
}

void TMainForm::showConnectionError(const QString& reason) {
    QMessageBox box(QMessageBox::Information, texts_.text(u"error"), texts_.text(u"connErr"),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ConnectionMessage"));
    // Shown under the fixed text, so that the message still opens with it.
    box.setInformativeText(reason);
    box.exec();
}

void TMainForm::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ShowMessage"));
    box.exec();
}

// ---- filter and export -----------------------------------------------------

void TMainForm::chbDataClick() {
    if (!ClientDataSet1->isOpen()) {
        return;
    }
    const RecordFilter filter = buildRecordFilter(Panel1->inputs(), texts_, formats_);
    for (int i = 0; i < filter.invalidMassBounds; ++i) {
        ShowMessage(texts_.text(u"forbiddenCharInfo"));
    }
    filterExpression_ = filter.expression;
    DBGrid1->setToolTip(filter.expression);
    DBGrid1->viewport()->setToolTip(filter.expression);
    DataSource1->setCriteria(filter.criteria);
    countAwaitsPass_ = DataSource1->isPassPending();
    if (!countAwaitsPass_) {
        Panel1->setRecordCount(QString::number(DataSource1->rowCount()));
    }
}

void TMainForm::btnCsvExportClick() {
    grid_->exportShownRows(texts_);
}
