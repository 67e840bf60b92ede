/*
 * Builds a table's field list from the scale's column line. Pieces separated by ";" are matched
 * against the known scale columns, and each match gives a field its type and a language key whose
 * text becomes its name. The piece after the last ";" is handled on its own and may add a
 * stability field and a text field under its own name. inLanguage rebuilds the same fields under
 * another language's texts, and add keeps names unique regardless of case.
 */
#include "RecordLayout.h"

#include "RecordTableError.h"

namespace {

constexpr const char* kStabilityKey = "stb";

struct KnownColumn {
    const char* column;  // as the scale names it
    const char* key;     // language key of the field name; null: fixed "RecID"
    FieldType type;
};

constexpr KnownColumn kKnownColumns[] = {
    {"REC_ID", nullptr, FieldType::Integer64},
    {"TIME", "dateTime", FieldType::DateTime},
    {"NUM", "Nr", FieldType::Text},
    {"USER_ID", "userID", FieldType::Text},
    {"PROD_ID", "prodID", FieldType::Text},
    {"NET", "net", FieldType::Real},
    {"GROSS", "gross", FieldType::Real},
    {"TARE", "tare", FieldType::Real},
    {"UNIT", "unit", FieldType::Text},
    {"STB", kStabilityKey, FieldType::Text},
};

QString fieldName(const KnownColumn& known, const LanguageTexts& texts) {
    return known.key == nullptr ? QStringLiteral("RecID") : texts.text(QLatin1String(known.key));
}

// Trailing blanks and control characters end the column line (CR LF).
QString withoutTrailingControls(const QString& text) {
    qsizetype end = text.size();
    // Characters up to 0x20 include space, tab, CR and LF, so "STB\r\n" becomes "STB".
    while (end > 0 && text[end - 1].unicode() <= 0x20) {
        --end;
    }
    return text.left(end);
}

}  // namespace

RecordLayout RecordLayout::fromColumnLine(const QString& columnLine, const LanguageTexts& texts) {
    RecordLayout layout;
    QString rest = columnLine;
    // Each piece before a ";" is looked up by exact, case-sensitive name, and an unknown piece
    // adds no field; the text after the last ";" is not looked up here. "REC_ID;TIME;NET;STB\r\n"
    // gives RecID, the dateTime text and the net text.
    for (qsizetype separator = rest.indexOf(u';'); separator >= 0; separator = rest.indexOf(u';')) {
        const QString piece = rest.left(separator);
        rest.remove(0, separator + 1);
        for (const KnownColumn& known : kKnownColumns) {
            if (piece == QLatin1String(known.column)) {
                layout.add(fieldName(known, texts), known.type, known.key);
                break;
            }
        }
    }
    QString last = withoutTrailingControls(rest);
    if (last.isEmpty()) {
        return layout;
    }
    // A last piece "STB" adds the stability field and leaves nothing; "XSTB" adds the stability
    // field and then a text field named "X".
    if (last.contains(QLatin1String("STB"), Qt::CaseInsensitive)) {
        layout.add(texts.text(QLatin1String(kStabilityKey)), FieldType::Text, kStabilityKey);
        last.remove(QLatin1String("STB"), Qt::CaseSensitive);
    }
    if (!last.isEmpty()) {
        layout.add(last, FieldType::Text);
    }
    return layout;
}

RecordLayout RecordLayout::inLanguage(const LanguageTexts& texts) const {
    RecordLayout layout;
    for (const FieldDefinition& field : fields_) {
        // Fields without a key, RecID and a last piece kept under its own name, keep their names.
        layout.add(field.key == nullptr ? field.name : texts.text(QLatin1String(field.key)),
                   field.type, field.key);
    }
    return layout;
}

void RecordLayout::add(const QString& name, FieldType type, const char* key) {
    // indexOf ignores case, so "Net" after "NET" counts as a duplicate and throws.
    if (indexOf(name) >= 0) {
        throw RecordTableError("Duplicate field name '" + name.toStdString() + "'");
    }
    fields_.push_back({name, type, key});
}

int RecordLayout::indexOf(QStringView name) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (name.compare(fields_[i].name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
