/*
 * Keeps the grid's rows as one vector of table rows, shown_, built from the filter and sort column
 * that were asked for, and maps indexes between the grid and the table through it. setCriteria and
 * sort record the request and call requestPass, which either runs a pass at once or starts a
 * single-shot frame timer. runPass compares what was asked with the shown* fields and then does
 * nothing, makes a layout change, or resets around rebuild. A structural change of the table is
 * wrapped in a reset with tableChanging_ set, during which passes are skipped and mapping gives
 * invalid indexes. keepShownRowsThrough stores shown_ in kept_, so the reset that ends a refill
 * can reuse it instead of sifting the rows again.
 */
#include "RecordFilterProxy.h"

#include <numeric>

#include "RecordPredicate.h"
#include "RecordTableModel.h"

RecordFilterProxy::RecordFilterProxy(RecordTableModel* table, QObject* parent)
    : QAbstractProxyModel(parent), table_(table), sortOrderOfTable_(*table) {
    passTimer_.setSingleShot(true);
    passTimer_.setInterval(kFrameMs);
    connect(&passTimer_, &QTimer::timeout, this, &RecordFilterProxy::runPass);
    QAbstractProxyModel::setSourceModel(table);
    // The table changes by resets; any other structural change is taken as one.
    connect(table, &QAbstractItemModel::modelAboutToBeReset, this,
            &RecordFilterProxy::beginTableChange);
    connect(table, &QAbstractItemModel::modelReset, this, &RecordFilterProxy::endTableChange);
    auto begin = [this] { beginTableChange(); };
    auto end = [this] { endTableChange(); };
    connect(table, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
    connect(table, &QAbstractItemModel::rowsInserted, this, end);
    connect(table, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
    connect(table, &QAbstractItemModel::rowsRemoved, this, end);
    connect(table, &QAbstractItemModel::rowsAboutToBeMoved, this, begin);
    connect(table, &QAbstractItemModel::rowsMoved, this, end);
    connect(table, &QAbstractItemModel::columnsAboutToBeInserted, this, begin);
    connect(table, &QAbstractItemModel::columnsInserted, this, end);
    connect(table, &QAbstractItemModel::columnsAboutToBeRemoved, this, begin);
    connect(table, &QAbstractItemModel::columnsRemoved, this, end);
    connect(table, &QAbstractItemModel::columnsAboutToBeMoved, this, begin);
    connect(table, &QAbstractItemModel::columnsMoved, this, end);
    connect(table, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
    connect(table, &QAbstractItemModel::layoutChanged, this, end);
    connect(table, &QAbstractItemModel::dataChanged, this, &RecordFilterProxy::forwardDataChanged);
    connect(table, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation, int first, int last) {
                if (orientation == Qt::Horizontal) {
                    emit headerDataChanged(orientation, first, last);
                } else if (!shown_.empty()) {
                    emit headerDataChanged(orientation, 0, rowCount() - 1);
                }
            });
    // The first shown rows are built here without a reset, before any view can be attached.
    rebuild();
}

void RecordFilterProxy::setCriteria(const FilterCriteria& criteria) {
    // An equal filter asks for no pass, so repeated identical calls cost nothing.
    if (criteria == criteria_) {
        return;
    }
    criteria_ = criteria;
    requestPass();
}

void RecordFilterProxy::sort(int column, Qt::SortOrder order) {
    // Any negative column is stored as -1, meaning unsorted; a column beyond the table is kept and
    // handled by effectiveSortColumn.
    sortColumn_ = std::max(column, -1);
    sortOrder_ = order;
    requestPass();
}

void RecordFilterProxy::applyPendingChanges() {
    if (passTimer_.isActive()) {
        runPass();
    }
}

void RecordFilterProxy::requestPass() {
    if (tableChanging_) {
        return;  // the table's own change ends with a pass
    }
    // The timer starts only when idle and is not restarted, so requests within one frame share one
    // pass, which comes at most kFrameMs after the first request and applies the latest filter and
    // order.
    if (table_->rowCount() >= deferredPassRows_) {
        if (!passTimer_.isActive()) {
            passTimer_.start();
        }
        return;
    }
    runPass();
}

void RecordFilterProxy::runPass() {
    // Stopping the timer first means a direct call, from a small table or applyPendingChanges,
    // cancels a pass that was waiting.
    passTimer_.stop();
    const bool sameRows =
        criteria_ == shownCriteria_ && table_->dataGeneration() == shownGeneration_;
    // There are three outcomes: nothing changed; only the order changed, giving a layout change
    // that keeps the current row and selection; or the filter or data changed, giving a reset.
    // passApplied is emitted in each case.
    if (sameRows && shownOrderIsAsked()) {
        emit passApplied();
        return;
    }
    if (sameRows) {
        applyOrderOnly();
    } else {
        beginResetModel();
        rebuild();
        endResetModel();
    }
    emit passApplied();
}

int RecordFilterProxy::effectiveSortColumn() const {
    // sortColumn_ itself is left unchanged, so the order returns once a later definition has that
    // column again.
    return sortColumn_ < table_->columnCount() ? sortColumn_ : -1;
}

bool RecordFilterProxy::shownOrderIsAsked() const {
    const int column = effectiveSortColumn();
    // With no sort column the direction does not matter, so two unsorted states compare equal
    // whatever sortOrder_ holds.
    return column == shownSortColumn_ && (column < 0 || sortOrder_ == shownSortOrder_);
}

void RecordFilterProxy::rebuild() {
    // computeShownRows must run before the shown* fields are updated, because its narrowing test
    // compares against the state shown_ was made from.
    shown_ = computeShownRows();
    positionsValid_ = false;
    shownCriteria_ = criteria_;
    shownSortColumn_ = effectiveSortColumn();
    shownSortOrder_ = sortOrder_;
    shownGeneration_ = table_->dataGeneration();
}

std::vector<int> RecordFilterProxy::computeShownRows() {
    const RecordPredicate predicate(criteria_, *table_);
    // A predicate that excludes every row gives an empty list without reading any row.
    if (predicate.passesNoRow()) {
        return {};
    }
    // Typing on in a text condition only narrows what is shown already.
    if (table_->dataGeneration() == shownGeneration_ && shownOrderIsAsked() &&
        criteria_.narrows(shownCriteria_)) {
        // The kept rows stay in their shown order, so no sort is needed; the condition above
        // checks that the data and the order are unchanged.
        std::vector<int> rows;
        std::copy_if(shown_.begin(), shown_.end(), std::back_inserter(rows),
                     [&](int row) { return predicate.accepts(row); });
        return rows;
    }
    const int count = table_->rowCount();
    const int column = effectiveSortColumn();
    if (column < 0) {
        std::vector<int> rows;
        if (predicate.passesEveryRow()) {
            // When every row passes and there is no sort, the result is 0, 1, ..., count-1, the
            // arrival order.
            rows.resize(static_cast<size_t>(count));
            std::iota(rows.begin(), rows.end(), 0);
            return rows;
        }
        for (int row = 0; row < count; ++row) {
            if (predicate.accepts(row)) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    const std::vector<int>& ordered = sortOrderOfTable_.rows(column, sortOrder_);
    if (predicate.passesEveryRow()) {
        // Returns a copy of the table's sorted order for that column and direction.
        return ordered;
    }
    // The rows are tested in the table's order, which reads memory in sequence.
    std::vector<char> passes(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        passes[static_cast<size_t>(row)] = predicate.accepts(row);
    }
    std::vector<int> rows;
    // For rows sorted as 3,1,4,0,2 where only rows 1 and 4 pass, the result is 1,4: the sorted
    // order kept where the flags are set.
    std::copy_if(ordered.begin(), ordered.end(), std::back_inserter(rows),
                 [&](int row) { return passes[static_cast<size_t>(row)] != 0; });
    return rows;
}

// The same rows in another order: the view keeps its current row and
// selection, which follow their records.
void RecordFilterProxy::applyOrderOnly() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are turned into table rows before rebuild replaces shown_, then back into
    // shown positions; the same set of rows is shown, so every table row found has a position.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> tableRows;
    tableRows.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before) {
        tableRows.push_back(shown_[static_cast<size_t>(index.row())]);
    }
    rebuild();
    QModelIndexList after;
    after.reserve(before.size());
    if (!before.isEmpty()) {
        const std::vector<int>& positions = positionsOfTableRows();
        for (qsizetype i = 0; i < before.size(); ++i) {
            after.append(index(positions[static_cast<size_t>(tableRows[i])], before[i].column()));
        }
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecordFilterProxy::beginTableChange() {
    // While this is set, requestPass does nothing and mapping returns invalid indexes, since
    // shown_ may name rows the table no longer has.
    tableChanging_ = true;
    beginResetModel();
}

void RecordFilterProxy::endTableChange() {
    tableChanging_ = false;
    // The end of the reset applies the latest filter and order itself, so a waiting pass would
    // only repeat it.
    passTimer_.stop();
    if (!restoreKeptRows()) {
        rebuild();
    }
    endResetModel();
    emit passApplied();
}

void RecordFilterProxy::keepShownRowsThrough(const FilterCriteria& renamed,
                                             const std::function<void()>& refill) {
    // A waiting pass runs first, so shownCriteria_ holds the latest filter before it is compared
    // with the renamed one; if the conditions differ, nothing is kept and the refill's resets
    // rebuild as usual.
    applyPendingChanges();
    if (renamed.sameConditions(shownCriteria_)) {
        kept_ = KeptRows{shown_,           table_->rowCount(), table_->columnCount(),
                         shownSortColumn_, shownSortOrder_,    renamed};
    }
    refill();
    // Cleared after the refill whether or not a reset used it, so a later table change never
    // restores these rows.
    kept_.reset();
}

// The refill's last step brings the rows back: they are shown as before.
// The steps before it (an empty table) are shown as they are.
bool RecordFilterProxy::restoreKeptRows() {
    // An empty table, such as the refill's first reset, or changed row or column counts lead to a
    // rebuild and leave kept_ for a later reset.
    if (!kept_ || table_->rowCount() == 0 || table_->rowCount() != kept_->tableRows ||
        table_->columnCount() != kept_->columns) {
        return false;
    }
    shown_ = std::move(kept_->shown);
    positionsValid_ = false;
    // criteria_ takes the renamed filter too, so a later setCriteria with that filter finds it
    // equal and asks for no pass.
    criteria_ = shownCriteria_ = kept_->renamed;
    shownSortColumn_ = kept_->sortColumn;
    shownSortOrder_ = kept_->sortOrder;
    shownGeneration_ = table_->dataGeneration();
    kept_.reset();
    return true;
}

void RecordFilterProxy::forwardDataChanged(const QModelIndex& topLeft,
                                           const QModelIndex& bottomRight,
                                           const QList<int>& roles) {
    // A changed table cell may be shown at any position, so the change is sent for every shown row
    // across the changed columns.
    if (shown_.empty() || !topLeft.isValid() || !bottomRight.isValid()) {
        return;
    }
    emit dataChanged(index(0, topLeft.column()), index(rowCount() - 1, bottomRight.column()),
                     roles);
}

const std::vector<int>& RecordFilterProxy::positionsOfTableRows() const {
    // Built lazily from shown_ and built again only after rebuild or restoreKeptRows clears
    // positionsValid_; rows that are not shown stay -1. With shown_ = {3,1} on a four-row table,
    // the positions are {-1,1,-1,0}.
    if (!positionsValid_) {
        positions_.assign(static_cast<size_t>(table_->rowCount()), -1);
        for (size_t position = 0; position < shown_.size(); ++position) {
            positions_[static_cast<size_t>(shown_[position])] = static_cast<int>(position);
        }
        positionsValid_ = true;
    }
    return positions_;
}

QModelIndex RecordFilterProxy::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid() || proxyIndex.model() != this || tableChanging_ ||
        proxyIndex.row() >= rowCount()) {
        return {};
    }
    return table_->index(shown_[static_cast<size_t>(proxyIndex.row())], proxyIndex.column());
}

QModelIndex RecordFilterProxy::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid() || sourceIndex.model() != table_ || tableChanging_) {
        return {};
    }
    const std::vector<int>& positions = positionsOfTableRows();
    const auto row = static_cast<size_t>(sourceIndex.row());
    // A hidden table row has position -1, which index rejects, so it maps to an invalid index.
    return row < positions.size() ? index(positions[row], sourceIndex.column()) : QModelIndex();
}

QModelIndex RecordFilterProxy::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex RecordFilterProxy::parent(const QModelIndex&) const {
    return {};
}

QModelIndex RecordFilterProxy::sibling(int row, int column, const QModelIndex&) const {
    return index(row, column);
}

int RecordFilterProxy::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int RecordFilterProxy::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_->columnCount();
}

bool RecordFilterProxy::hasChildren(const QModelIndex& parent) const {
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

QVariant RecordFilterProxy::data(const QModelIndex& index, int role) const {
    return table_->data(mapToSource(index), role);
}

// Titles come from the table whether or not any row is shown; a row's
// indicator is that of its table row.
QVariant RecordFilterProxy::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        return table_->headerData(section, orientation, role);
    }
    if (section < 0 || section >= rowCount()) {
        return {};
    }
    return table_->headerData(shown_[static_cast<size_t>(section)], orientation, role);
}
