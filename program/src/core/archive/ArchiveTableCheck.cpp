#include "ArchiveTableCheck.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <vector>

#include "ArchiveDatabase.h"

namespace {

using Kind = ArchiveProblem::Kind;

// Key is the single-column id; typeName() gives it a different type name on each backend.
enum class Type { Key, BigInt, Int, Text, Bytes };

struct Column {
    const char* name;
    Type type;
    bool notNull;
};

struct ForeignKey {
    const char* column;
    const char* table;  // its column id
};

struct Table {
    const char* name;
    std::vector<Column> columns;
    const char* primaryKey;           // columns, comma-separated
    std::vector<const char*> unique;  // each a comma-separated column list
    std::vector<ForeignKey> foreignKeys;
    // Every table in the list has none, so any trigger found on an archive table counts as a
    // difference.
    std::vector<const char*> triggers;  // the archive's own, by name
};

// The tables as ArchiveSchema creates them.
const std::vector<Table>& archiveTables() {
    // Built once, on the first call. Its order is the order in which check() visits the tables,
    // and each table's column order is the order the catalogue must show.
    static const std::vector<Table> tables = {
        {"archive_meta",
         {{"name", Type::Text, false}, {"value", Type::Text, true}},
         "name",
         {},
         {},
         {}},
        {"scale",
         {{"id", Type::Key, true},
          {"type", Type::Text, true},
          {"serial_number", Type::BigInt, true},
          {"first_seen", Type::Text, true}},
         "id",
         {"type,serial_number"},
         {},
         {}},
        {"memory",
         {{"id", Type::Key, true},
          {"scale_id", Type::BigInt, true},
          {"created_at", Type::Text, true},
          {"newest_record", Type::BigInt, true},
          {"unbroken_top", Type::BigInt, true},
          {"record_count", Type::BigInt, true},
          {"last_read_id", Type::BigInt, true}},
         "id",
         {},
         {{"scale_id", "scale"}},
         {}},
        {"alibi_read",
         {{"id", Type::Key, true},
          {"scale_id", Type::BigInt, true},
          {"memory_id", Type::BigInt, false},
          {"started_at", Type::Text, true},
          {"finished_at", Type::Text, true},
          {"archived_at", Type::Text, true},
          {"connection", Type::Text, true},
          {"kind", Type::Text, true},
          {"stop_after", Type::BigInt, true},
          {"announced_count", Type::BigInt, true},
          {"fetched_count", Type::BigInt, true},
          {"added_count", Type::BigInt, true},
          {"complete", Type::Int, true},
          {"type", Type::Text, true},
          {"serial_number", Type::BigInt, true},
          {"production_date", Type::Text, true},
          {"column_line", Type::Text, true}},
         "id",
         {},
         {{"scale_id", "scale"}, {"memory_id", "memory"}},
         {}},
        {"record",
         {{"memory_id", Type::BigInt, true},
          {"record_no", Type::BigInt, true},
          {"read_id", Type::BigInt, true},
          {"line", Type::Bytes, true},
          {"rec_date", Type::Bytes, true},
          {"rec_time", Type::Bytes, true},
          {"number", Type::Int, true},
          {"user_id", Type::Bytes, true},
          {"product_id", Type::Bytes, true},
          {"net", Type::Text, true},
          {"gross", Type::Text, true},
          {"tare", Type::Text, true},
          {"unit", Type::Int, true},
          {"decimals", Type::Int, true},
          {"stable", Type::Int, true}},
         "memory_id,record_no",
         {},
         {},
         {}},
        {"read_line",
         {{"read_id", Type::BigInt, true},
          {"position", Type::BigInt, true},
          {"line", Type::Bytes, true}},
         "read_id,position",
         {},
         {{"read_id", "alibi_read"}},
         {}},
    };
    return tables;
}

// For example, Key becomes "integer" on SQLite and "bigint" on PostgreSQL, and Bytes becomes
// "blob" or "bytea".
QString typeName(Type type, bool sqlite) {
    switch (type) {
        case Type::Key:
            return sqlite ? QStringLiteral("integer") : QStringLiteral("bigint");
        case Type::BigInt:
            return QStringLiteral("bigint");
        case Type::Int:
            return QStringLiteral("integer");
        case Type::Text:
            return QStringLiteral("text");
        case Type::Bytes:
            return sqlite ? QStringLiteral("blob") : QStringLiteral("bytea");
    }
    // Not reached for the listed enumerators; it keeps every path returning a value.
    return {};
}

// A table as the catalogue describes it, in words both backends share.
// A key or column that is anything but plain carries a mark ("partial",
// "collated", "generated"), so that it differs from the expected text.
struct Shape {
    QString notPlain;     // why the name is no plain table; empty when it is one
    // For example "id integer not null" for the SQLite key column once markKeyNotNull() has run.
    QStringList columns;  // "name type" or "name type not null"
    QString primaryKey;
    QStringList unique;
    QStringList foreignKeys;  // "column > table.column"
    QStringList triggers;
};

// The type is lower-cased, so catalogue type names compare with the expected lower-case ones. For
// example ("serial_number", "BIGINT", true) gives "serial_number bigint not null".
QString columnText(const QString& name, const QString& type, bool notNull) {
    return QStringLiteral("%1 %2%3").arg(name, type.toLower(),
                                         notNull ? QStringLiteral(" not null") : QString());
}

// Builds the expected side of the comparison from the table list, using the backend's type names;
// every foreign key points to the referenced table's id column.
Shape expectedShape(const Table& table, bool sqlite) {
    Shape shape;
    for (const Column& column : table.columns) {
        shape.columns.append(
            columnText(QLatin1String(column.name), typeName(column.type, sqlite), column.notNull));
    }
    shape.primaryKey = QLatin1String(table.primaryKey);
    for (const char* unique : table.unique) {
        shape.unique.append(QLatin1String(unique));
    }
    for (const ForeignKey& key : table.foreignKeys) {
        shape.foreignKeys.append(
            QStringLiteral("%1 > %2.id").arg(QLatin1String(key.column), QLatin1String(key.table)));
    }
    for (const char* trigger : table.triggers) {
        shape.triggers.append(QLatin1String(trigger));
    }
    return shape;
}

// A catalogue query's rows; a failed query ends the check.
struct Rows {
    ArchiveProblem problem;
    std::vector<QVariantList> rows;
};

// When run() reports a problem, no row is read. Otherwise every row's values are copied in column
// order.
Rows select(ArchiveDatabase& db, const QString& sql, const QVariantList& values) {
    Rows result;
    QSqlQuery query = db.query();
    query.setForwardOnly(true);
    result.problem = db.run(query, sql, values);
    while (result.problem.ok() && query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i) {
            row.append(query.value(i));
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

// The foreign keys (rows of column, table, referenced column) and the
// triggers (rows of a name), read alike on both backends.
ArchiveProblem readKeysAndTriggers(ArchiveDatabase& db, const QString& foreignKeySql,
                                   const QString& triggerSql, const QVariant& table, Shape& shape) {
    // The table value binds to the query's single placeholder: the name on SQLite, the oid on
    // PostgreSQL.
    const Rows keys = select(db, foreignKeySql, {table});
    for (const QVariantList& key : keys.rows) {
        shape.foreignKeys.append(QStringLiteral("%1 > %2.%3")
                                     .arg(key[0].toString(), key[1].toString(), key[2].toString()));
    }
    // The trigger query runs only when the foreign key query succeeded.
    if (!keys.problem.ok()) {
        return keys.problem;
    }
    const Rows triggers = select(db, triggerSql, {table});
    for (const QVariantList& trigger : triggers.rows) {
        shape.triggers.append(trigger[0].toString());
    }
    return triggers.problem;
}

// A single-column primary key holds no NULL on either backend, whatever the
// catalogue says of the column (SQLite's INTEGER PRIMARY KEY is the rowid).
void markKeyNotNull(Shape& shape) {
    // A composite key such as "memory_id,record_no" is skipped; its columns carry their own NOT
    // NULL.
    if (shape.primaryKey.contains(u',')) {
        return;
    }
    for (QString& column : shape.columns) {
        // Matches on the first word of the column text, which is the name. For example, with the
        // key "id", "id integer" becomes "id integer not null". Applied to both shapes, so they
        // differ only where the catalogue really does.
        if (column.section(u' ', 0, 0) == shape.primaryKey && !column.endsWith(u" not null")) {
            column += QStringLiteral(" not null");
        }
    }
}

ArchiveProblem sqliteShape(ArchiveDatabase& db, const QString& table, Shape& shape) {
    // The name is compared in lower case, and views are looked up too, so a view with an archive
    // table's name is reported as a view rather than as missing.
    Rows kind = select(db,
                       QStringLiteral("SELECT type, sql FROM sqlite_master WHERE lower(name) = ? "
                                      "AND type IN ('table', 'view')"),
                       {table});
    if (!kind.problem.ok()) {
        return kind.problem;
    }
    if (kind.rows.empty()) {
        shape.notPlain = QStringLiteral("missing");
        return {};
    }
    const QString type = kind.rows[0][0].toString();
    // A virtual table is listed with type "table", so its CREATE text is what tells it apart;
    // simplified() drops leading and repeated white space before the prefix test.
    if (type != u"table" || kind.rows[0][1].toString().simplified().startsWith(
                                u"CREATE VIRTUAL", Qt::CaseInsensitive)) {
        shape.notPlain =
            type == u"table" ? QStringLiteral("a virtual table") : QStringLiteral("a view");
        return {};
    }
    // table_xinfo also lists hidden columns. Those get the generated mark, so they never match an
    // expected column.
    Rows columns = select(db,
                          QStringLiteral("SELECT name, type, \"notnull\", pk, hidden FROM "
                                         "pragma_table_xinfo(?) ORDER BY cid"),
                          {table});
    if (!columns.problem.ok()) {
        return columns.problem;
    }
    std::vector<std::pair<int, QString>> key;
    for (const QVariantList& column : columns.rows) {
        QString text =
            columnText(column[0].toString(), column[1].toString(), column[2].toInt() != 0);
        if (column[4].toInt() != 0) {
            text += QStringLiteral(" generated");
        }
        shape.columns.append(text);
        // pk is the column's 1-based position in the primary key, or 0 when the column is not part
        // of it.
        if (column[3].toInt() > 0) {
            key.emplace_back(column[3].toInt(), column[0].toString());
        }
    }
    // Sorted by that position. For example, record_no with pk 2 and memory_id with pk 1 join as
    // "memory_id,record_no".
    std::sort(key.begin(), key.end());
    QStringList keyColumns;
    for (const auto& [position, name] : key) {
        keyColumns.append(name);
    }
    shape.primaryKey = keyColumns.join(u',');
    Rows indexes = select(db,
                          QStringLiteral("SELECT name, origin, partial FROM pragma_index_list(?) "
                                         "WHERE \"unique\" = 1"),
                          {table});
    if (!indexes.problem.ok()) {
        return indexes.problem;
    }
    for (const QVariantList& index : indexes.rows) {
        Rows parts = select(db,
                            QStringLiteral("SELECT coalesce(name, '(expression)'), coll FROM "
                                           "pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno"),
                            {index[0]});
        if (!parts.problem.ok()) {
            return parts.problem;
        }
        QStringList names;
        // A partial index, or any key part with a collation other than BINARY, marks the whole key
        // as collated.
        bool plain = index[2].toInt() == 0;
        for (const QVariantList& part : parts.rows) {
            names.append(part[0].toString());
            plain = plain && part[1].toString().compare(u"BINARY", Qt::CaseInsensitive) == 0;
        }
        const QString text = names.join(u',') + (plain ? QString() : QStringLiteral(" collated"));
        // Origin "pk" is the index behind a PRIMARY KEY that is not the rowid. It replaces the key
        // read from table_xinfo only when it carries a mark, so a plain one never shows up as a
        // unique key.
        if (index[1].toString() == u"pk") {
            if (!plain) {
                shape.primaryKey = text;
            }
        } else {
            shape.unique.append(text);
        }
    }
    return readKeysAndTriggers(
        db,
        QStringLiteral("SELECT \"from\", lower(\"table\"), coalesce(\"to\", '?') FROM "
                       "pragma_foreign_key_list(?)"),
        QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'trigger' AND lower(tbl_name) = ?"),
        table, shape);
}

ArchiveProblem postgresShape(ArchiveDatabase& db, const QString& table, Shape& shape) {
    // Only the current schema is searched. Index, sequence and composite kinds are excluded, so
    // views and other relation kinds are found and named.
    Rows kind = select(
        db,
        QStringLiteral("SELECT c.oid::bigint, c.relkind::text, c.relhasrules, c.relhassubclass, "
                       "c.relispartition, c.relrowsecurity FROM pg_class c JOIN pg_namespace n ON "
                       "n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relname = "
                       "? AND c.relkind NOT IN ('i', 'I', 'S', 'c')"),
        {table});
    if (!kind.problem.ok()) {
        return kind.problem;
    }
    if (kind.rows.empty()) {
        shape.notPlain = QStringLiteral("missing");
        return {};
    }
    const QVariantList& relation = kind.rows[0];
    // Checked in this order, keeping only the first reason. For example, relkind "v" gives "of
    // kind v, not a table".
    if (relation[1].toString() != u"r") {
        shape.notPlain = QStringLiteral("of kind %1, not a table").arg(relation[1].toString());
    } else if (relation[2].toBool()) {
        shape.notPlain = QStringLiteral("rewritten by rules");
    } else if (relation[3].toBool() || relation[4].toBool()) {
        shape.notPlain = QStringLiteral("inherited or partitioned");
    } else if (relation[5].toBool()) {
        shape.notPlain = QStringLiteral("under row security");
    }
    if (!shape.notPlain.isEmpty()) {
        return {};
    }
    // The oid travels as bigint and is cast back to oid in each later query.
    const QVariant oid = relation[0];
    // A generated column, or one whose collation is outside the two accepted ones, gets the
    // generated mark.
    Rows columns = select(
        db,
        QStringLiteral("SELECT a.attname::text, format_type(a.atttypid, a.atttypmod), "
                       "a.attnotnull, a.attgenerated <> '' OR a.attcollation NOT IN (0, 100) FROM "
                       "pg_attribute a WHERE a.attrelid = ?::bigint::oid AND a.attnum > 0 AND NOT "
                       "a.attisdropped ORDER BY a.attnum"),
        {oid});
    if (!columns.problem.ok()) {
        return columns.problem;
    }
    for (const QVariantList& column : columns.rows) {
        shape.columns.append(
            columnText(column[0].toString(), column[1].toString(), column[2].toBool()) +
            (column[3].toBool() ? QStringLiteral(" generated") : QString()));
    }
    // Each unique index gives its key columns in index order, joined by commas, with
    // "(expression)" for an expression part. A partial index, an expression index or an unaccepted
    // collation adds the collated mark.
    Rows indexes = select(
        db,
        QStringLiteral("SELECT i.indisprimary, (SELECT string_agg(coalesce(a.attname::text, "
                       "'(expression)'), ',' ORDER BY k.ord) FROM unnest(i.indkey::int2[]) WITH "
                       "ORDINALITY k(attnum, ord) LEFT JOIN pg_attribute a ON a.attrelid = "
                       "i.indrelid AND a.attnum = k.attnum), i.indpred IS NOT NULL OR i.indexprs "
                       "IS NOT NULL OR EXISTS (SELECT 1 FROM unnest(i.indcollation::oid[]) c "
                       "WHERE c NOT IN (0, 100)) FROM pg_index i WHERE i.indrelid = "
                       "?::bigint::oid AND i.indisunique"),
        {oid});
    if (!indexes.problem.ok()) {
        return indexes.problem;
    }
    for (const QVariantList& index : indexes.rows) {
        const QString text =
            index[1].toString() + (index[2].toBool() ? QStringLiteral(" collated") : QString());
        // The primary key's index sets the key; every other unique index becomes a unique key.
        if (index[0].toBool()) {
            shape.primaryKey = text;
        } else {
            shape.unique.append(text);
        }
    }
    // Each side's column names are aggregated without an order; the archive's foreign keys have a
    // single column each, giving for example "scale_id > scale.id". Internal triggers, such as
    // those behind foreign key constraints, are left out.
    return readKeysAndTriggers(
        db,
        QStringLiteral("SELECT (SELECT string_agg(a.attname::text, ',') FROM pg_attribute a WHERE "
                       "a.attrelid = con.conrelid AND a.attnum = ANY (con.conkey)), "
                       "r.relname::text, (SELECT string_agg(a.attname::text, ',') FROM "
                       "pg_attribute a WHERE a.attrelid = con.confrelid AND a.attnum = ANY "
                       "(con.confkey)) FROM pg_constraint con JOIN pg_class r ON r.oid = "
                       "con.confrelid WHERE con.conrelid = ?::bigint::oid AND con.contype = 'f'"),
        QStringLiteral("SELECT tgname::text FROM pg_trigger WHERE tgrelid = ?::bigint::oid AND "
                       "NOT tgisinternal"),
        oid, shape);
}

// The first difference between the two shapes, in words; empty when none.
QString difference(const Shape& found, const Shape& expected) {
    // Unique keys, foreign keys and triggers are compared sorted, as sets; columns are compared in
    // their order.
    auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    auto differs = [](const QString& what, const QStringList& was, const QStringList& due) {
        return QStringLiteral("%1 \"%2\" where \"%3\" was due")
            .arg(what, was.join(QStringLiteral("; ")), due.join(QStringLiteral("; ")));
    };
    // A table that is not plain is reported without comparing anything else.
    if (!found.notPlain.isEmpty()) {
        return QStringLiteral("is %1").arg(found.notPlain);
    }
    // For example, a found "net real not null" where "net text not null" was due reports both full
    // column lists, each joined by "; ".
    if (found.columns != expected.columns) {
        return differs(QStringLiteral("has the columns"), found.columns, expected.columns);
    }
    if (found.primaryKey != expected.primaryKey) {
        return differs(QStringLiteral("has the primary key"), {found.primaryKey},
                       {expected.primaryKey});
    }
    if (sorted(found.unique) != sorted(expected.unique)) {
        return differs(QStringLiteral("has the unique keys"), sorted(found.unique),
                       sorted(expected.unique));
    }
    if (sorted(found.foreignKeys) != sorted(expected.foreignKeys)) {
        return differs(QStringLiteral("has the foreign keys"), sorted(found.foreignKeys),
                       sorted(expected.foreignKeys));
    }
    if (sorted(found.triggers) != sorted(expected.triggers)) {
        return differs(QStringLiteral("has the triggers"), sorted(found.triggers),
                       sorted(expected.triggers));
    }
    return {};
}

}  // namespace

// Tables are checked in archiveTables() order. The check stops at the first table that differs or
// whose catalogue cannot be read.
ArchiveProblem ArchiveTableCheck::check(ArchiveDatabase& db) {
    for (const Table& table : archiveTables()) {
        const QString name = QLatin1String(table.name);
        Shape found;
        const ArchiveProblem problem =
            db.isSqlite() ? sqliteShape(db, name, found) : postgresShape(db, name, found);
        if (!problem.ok()) {
            return problem;
        }
        markKeyNotNull(found);
        Shape expected = expectedShape(table, db.isSqlite());
        markKeyNotNull(expected);
        const QString why = difference(found, expected);
        if (!why.isEmpty()) {
            // For example: the archive's table scale has the unique keys "" where
            // "type,serial_number" was due.
            return ArchiveProblem::make(Kind::Damaged,
                                        QStringLiteral("the archive's table %1 %2").arg(name, why));
        }
    }
    return {};
}
