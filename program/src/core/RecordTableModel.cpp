/*
 * Holds the record table as rows of fixed value slots, with their texts kept in one TextArena, and
 * serves them to Qt views. The table goes through a cycle: defineFields opens it with fields,
 * appendRows adds batches, and closeTable hands the rows back out. Each of these steps is wrapped
 * in a model reset and increments generation counters that other code can compare to see a change.
 * appendCellText formats a cell by its field type and caches day and time texts. setDisplayFormats
 * clears that cache.
 */
#include "RecordTableModel.h"

#include <charconv>
#include <cstring>

#include "FreedMemory.h"

RecordTableModel::RecordTableModel(QObject* parent) : QAbstractTableModel(parent) {}

RecordBatch RecordTableModel::closeTable() {
    beginResetModel();
    // Rows and texts are moved out together, so the batch's text references still resolve against
    // its own arena.
    RecordBatch held{std::move(rows_), std::move(texts_)};
    open_ = false;
    firstAdded_ = -1;
    layout_ = RecordLayout();
    dropRows();
    ++layoutGeneration_;
    ++dataGeneration_;
    endResetModel();
    return held;
}

// Assigning {} would keep the vector's storage: 88 MB for a million rows.
void RecordTableModel::dropRows() {
    rows_ = std::vector<RecordRow>();
    texts_ = TextArena();
}

void RecordTableModel::defineFields(const RecordLayout& layout) {
    // Read before the reset, because dropRows empties rows_.
    const bool heldRows = !rows_.empty();
    beginResetModel();
    open_ = true;
    firstAdded_ = -1;
    layout_ = layout;
    dropRows();
    ++layoutGeneration_;
    ++dataGeneration_;
    endResetModel();
    // A new read defines the table again while it brings its records on
    // other threads, which cannot reuse what the old rows left in this
    // thread's heap: given back now, a repeat read never holds the old table
    // beside the new one.
    if (heldRows) {
        giveFreedMemoryBack();
    }
}

void RecordTableModel::appendRows(RecordBatch&& batch) {
    if (!open_ || batch.rows.empty()) {
        return;
    }
    beginResetModel();
    // An empty table takes the batch's rows and arena whole, so no text reference needs shifting.
    if (rows_.empty()) {
        rows_ = std::move(batch.rows);
        texts_ = std::move(batch.texts);
    } else {
        // Otherwise the batch's texts are appended to this arena, starting at offset. Each
        // non-null text slot is moved by that offset; a null slot holds no reference and is left
        // alone.
        const quint64 offset = texts_.append(batch.texts);
        for (RecordRow& row : batch.rows) {
            // Only columns that exist both in the layout and among the row's kValueCount slots.
            for (int i = 0; i < layout_.fieldCount() && i < RecordRow::kValueCount; ++i) {
                if (layout_.fields()[i].type == FieldType::Text && !row.isNull(i)) {
                    row.values[i] = TextArena::moved(row.values[i], offset);
                }
            }
            rows_.push_back(row);
        }
    }
    ++dataGeneration_;
    endResetModel();
}

void RecordTableModel::setDisplayFormats(const DisplayFormats& formats) {
    formats_ = formats;
    // Cached day and time texts were formatted the old way, so they are dropped and rebuilt on
    // demand.
    forgetFormattedTexts();
    if (!rows_.empty()) {
        // Skipped when the table is empty, since index(-1, …) would be invalid.
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : layout_.fieldCount();
}

bool RecordTableModel::validCell(const QModelIndex& index) const {
    // Also rejects an index that belongs to another model.
    return index.isValid() && index.model() == this && index.row() >= 0 &&
           index.row() < rowCount() && index.column() >= 0 && index.column() < columnCount();
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    if (!validCell(index)) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return cellText(index.row(), index.column());
        case Qt::TextAlignmentRole: {
            const FieldType type = layout_.fields()[index.column()].type;
            const bool numeric = type == FieldType::Integer64 || type == FieldType::Real;
            // Numbers are right-aligned, and dates and texts are left-aligned.
            return int((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        }
        case kAddedRole:
            // With firstAdded_ at 7, rows 7 and onwards answer true; -1 makes every row answer
            // false.
            return firstAdded_ >= 0 && index.row() >= firstAdded_;
        default:
            return {};
    }
}

void RecordTableModel::markAddedFrom(int row) {
    // An out-of-range row means none. For example, markAddedFrom(5) on a table of 5 rows sets
    // firstAdded_ to -1.
    firstAdded_ = row >= 0 && row < rowCount() ? row : -1;
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {kAddedRole});
    }
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount()) {
            return {};
        }
        return layout_.fields()[section].name;
    }
    if (section < 0 || section >= rowCount()) {
        return {};
    }
    // Row headers count from 1.
    return section + 1;
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const {
    if (!validCell(index)) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

qint64 RecordTableModel::integerAt(int row, int column) const {
    return static_cast<qint64>(rows_[row].values[column]);
}

double RecordTableModel::realAt(int row, int column) const {
    double value;
    // The slot's 64 bits are read back as a double by copying, not by a pointer cast.
    std::memcpy(&value, &rows_[row].values[column], sizeof value);
    return value;
}

QStringView RecordTableModel::textAt(int row, int column) const {
    return texts_.view(rows_[row].values[column]);
}

QString RecordTableModel::cellText(int row, int column) const {
    QString text;
    appendCellText(row, column, text);
    return text;
}

void RecordTableModel::appendCellText(int row, int column, QString& out) const {
    // An out-of-range or null cell appends nothing, so cellText returns an empty string for it.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount() ||
        isNull(row, column)) {
        return;
    }
    switch (layout_.fields()[column].type) {
        case FieldType::Integer64: {
            // 24 characters hold any qint64, whose longest form, sign included, is 20 characters.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, integerAt(row, column));
            out += QLatin1StringView(digits, end.ptr - digits);
            return;
        }
        case FieldType::DateTime: {
            const qint64 value = integerAt(row, column);
            out += dayText(decodeDate(value));
            const QTime time = decodeTime(value);
            // A time of exactly midnight is left out, so a date-only value shows just its day.
            if (time != QTime(0, 0)) {
                out += u' ';
                out += timeText(time);
            }
            return;
        }
        case FieldType::Real:
            out += formats_.number(realAt(row, column));
            return;
        case FieldType::Text:
            out += textAt(row, column);
            return;
    }
}

namespace {
// Dates beyond any real memory (corrupt records) must not grow it forever.
constexpr qsizetype kMaxFormattedTexts = 200'000;

template <typename Key, typename Format>
const QString& cachedText(QHash<Key, QString>& texts, Key key, Format format) {
    auto text = texts.constFind(key);
    if (text == texts.constEnd()) {
        // When the cache reaches kMaxFormattedTexts entries, it is emptied whole before the next
        // insert. The returned reference is meant to be used at once, since a later insert or
        // clear can invalidate it.
        if (texts.size() >= kMaxFormattedTexts) {
            texts.clear();
        }
        text = texts.insert(key, format());
    }
    return *text;
}

}  // namespace

const QString& RecordTableModel::dayText(QDate date) const {
    // Keyed by Julian day number.
    return cachedText(dayTexts_, date.toJulianDay(), [&] { return formats_.date(date); });
}

const QString& RecordTableModel::timeText(QTime time) const {
    // Keyed by milliseconds since midnight, so at most 86,400,000 keys, and fewer if times are
    // whole seconds.
    return cachedText(timeTexts_, time.msecsSinceStartOfDay(), [&] { return formats_.time(time); });
}

void RecordTableModel::forgetFormattedTexts() {
    dayTexts_.clear();
    timeTexts_.clear();
}

// A row's texts lie together in the arena, in the order of its fields.
void RecordTableModel::prefetchTexts(int row) const {
    // Stops at the first non-null text column. Since a row's texts lie together, fetching that one
    // brings the rest near.
    for (int column = 0; column < layout_.fieldCount() && column < RecordRow::kValueCount;
         ++column) {
        if (layout_.fields()[column].type == FieldType::Text && !isNull(row, column)) {
            const QStringView text = textAt(row, column);
            __builtin_prefetch(text.data());
            return;
        }
    }
}

int RecordTableModel::compare(int rowA, int rowB, int column) const {
    const bool nullA = isNull(rowA, column);
    const bool nullB = isNull(rowB, column);
    if (nullA || nullB) {
        // Nulls sort before values: null against a value gives -1, and two nulls tie.
        return nullA == nullB ? 0 : (nullA ? -1 : 1);
    }
    switch (layout_.fields()[column].type) {
        case FieldType::Integer64:
        case FieldType::DateTime: {
            const qint64 a = integerAt(rowA, column);
            const qint64 b = integerAt(rowB, column);
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        case FieldType::Real: {
            const double a = realAt(rowA, column);
            const double b = realAt(rowB, column);
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        case FieldType::Text: {
            const QStringView a = textAt(rowA, column);
            const QStringView b = textAt(rowB, column);
            // Equal texts are common (a few products, a few users): settle
            // them without folding case.
            if (a == b) {
                return 0;
            }
            // Case is folded first, and ties are broken by a case-sensitive comparison. This puts
            // "abc" and "ABC" in a fixed order instead of treating them as equal.
            const int folded = a.compare(b, Qt::CaseInsensitive);
            return folded != 0 ? folded : a.compare(b, Qt::CaseSensitive);
        }
    }
    return 0;
}

size_t RecordTableModel::memoryBytes() const {
    // Uses capacity rather than size, so storage reserved but unused is counted too.
    return rows_.capacity() * sizeof(RecordRow) + texts_.capacity() * sizeof(char16_t);
}
