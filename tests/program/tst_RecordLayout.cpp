/*
 * Tests how RecordLayout::fromColumnLine turns a semicolon-separated column line from the scale
 * into named, typed fields. Known names map to the field names of the chosen language, and unknown
 * names inside the line are dropped. The final piece follows its own rules: CR LF and trailing
 * blanks are stripped and an unknown name is kept as a Text field. A name appearing twice throws
 * RecordTableError. Lookups by name with indexOf ignore case.
 */
#include <QTest>

#include "CoreTestSupport.h"
#include "RecordLayout.h"
#include "RecordTableError.h"

namespace {

// Collects the field names in layout order so whole layouts compare in one QCOMPARE.
QStringList names(const RecordLayout& layout) {
    QStringList list;
    for (const FieldDefinition& field : layout.fields()) {
        list.append(field.name);
    }
    return list;
}

}  // namespace

class RecordLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void wellFormedLineGivesTheTenFields_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("expected");
        // Both languages give the same ten fields in the same order, and only the names differ;
        // RecID and Date_Time-style names come from the language texts.
        QTest::newRow("Polish") << int(Language::Polish)
                                << QStringList{"RecID",          "Data_Czas",   "Numer",
                                               "ID_uzytkownika", "ID_produktu", "Netto",
                                               "Brutto",         "Tara",        "Jednostka",
                                               "Stabilnosc"};
        QTest::newRow("English") << int(Language::English)
                                 << QStringList{"RecID",     "Date_Time", "Number", "UserID",
                                                "ProductID", "Net",       "Gross",  "Tare",
                                                "Unit",      "Stability"};
    }

    void wellFormedLineGivesTheTenFields() {
        QFETCH(int, language);
        QFETCH(QStringList, expected);
        const RecordLayout layout = RecordLayout::fromColumnLine(
            standardColumnLine(), LanguageTexts(static_cast<Language>(language)));
        QCOMPARE(names(layout), expected);
        // Types follow position: a 64-bit id, one date-time, three masses as Real, and the rest
        // Text.
        const std::vector<FieldType> types{
            FieldType::Integer64, FieldType::DateTime, FieldType::Text, FieldType::Text,
            FieldType::Text,      FieldType::Real,     FieldType::Real, FieldType::Real,
            FieldType::Text,      FieldType::Text};
        for (size_t i = 0; i < types.size(); ++i) {
            QCOMPARE(layout.fields()[i].type, types[i]);
        }
    }

    void unknownNamesAreSkipped() {
        // The scale's own line carries DATE and DEC, which the table does not show.
        const RecordLayout layout = RecordLayout::fromColumnLine(
            QStringLiteral("REC_ID;DATE;TIME;NUM;USER_ID;PROD_ID;NET;GROSS;TARE;UNIT;DEC;STB\r\n"),
            LanguageTexts(Language::English));
        // The line names twelve pieces; without DATE and DEC ten remain, with TIME becoming the
        // date-time field.
        QCOMPARE(layout.fieldCount(), 10);
        QCOMPARE(layout.fields()[1].name, QStringLiteral("Date_Time"));
        QCOMPARE(layout.fields()[9].name, QStringLiteral("Stability"));
    }

    // Only exact names count: rec_id in lower case, " TIME" and "NUM " with blanks are skipped.
    // NET becomes Netto, and the final X becomes a text field.
    void namesMatchExactly() {
        const RecordLayout layout = RecordLayout::fromColumnLine(
            QStringLiteral("rec_id; TIME;NUM ;NET;X"), LanguageTexts());
        QCOMPARE(names(layout), (QStringList{"Netto", "X"}));
    }

    // STB inside the line gives Stabilnosc as field 9, and the unknown XYZ at the end becomes
    // field 10.
    void unknownLastPieceBecomesATextField() {
        const RecordLayout layout = RecordLayout::fromColumnLine(
            QStringLiteral("REC_ID;TIME;NUM;USER_ID;PROD_ID;NET;GROSS;TARE;UNIT;STB;XYZ\r\n"),
            LanguageTexts());
        QCOMPARE(layout.fieldCount(), 11);
        QCOMPARE(layout.fields()[10].name, QStringLiteral("XYZ"));
        QCOMPARE(layout.fields()[10].type, FieldType::Text);
    }

    void lastPieceWithStb_data() {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("added");
        // These rows pin how the final piece is read: blanks and CR LF go, XSTB gives Stabilnosc
        // and then X, lower-case stb gives Stabilnosc and then stb, and an empty final piece adds
        // nothing.
        QTest::newRow("STB") << "STB\r\n" << QStringList{"Stabilnosc"};
        QTest::newRow("STB with blanks") << "STB  \t\r\n" << QStringList{"Stabilnosc"};
        QTest::newRow("XSTB") << "XSTB" << QStringList{"Stabilnosc", "X"};
        QTest::newRow("lower case stays") << "stb" << QStringList{"Stabilnosc", "stb"};
        QTest::newRow("empty after CR LF") << "\r\n" << QStringList{};
    }

    void lastPieceWithStb() {
        QFETCH(QString, last);
        QFETCH(QStringList, added);
        const RecordLayout layout =
            RecordLayout::fromColumnLine(QStringLiteral("REC_ID;") + last, LanguageTexts());
        QCOMPARE(names(layout), QStringList{"RecID"} + added);
    }

    // With no semicolon the whole line is the final piece, so REC_ID is kept as its own text name
    // instead of RecID.
    void lineWithoutSeparatorIsOneLastPiece() {
        const RecordLayout layout =
            RecordLayout::fromColumnLine(QStringLiteral("REC_ID\r\n"), LanguageTexts());
        QCOMPARE(names(layout), QStringList{"REC_ID"});
    }

    void duplicateNameFails_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("NET twice") << "REC_ID;NET;NET;STB\r\n";
        QTest::newRow("STB and last STB") << "REC_ID;STB;STB\r\n";
        // netto at the end clashes with the Netto already taken from NET, even though the two
        // differ only in case.
        QTest::newRow("last piece names a field") << "REC_ID;NET;netto\r\n";
    }

    void duplicateNameFails() {
        QFETCH(QString, line);
        QVERIFY_THROWS_EXCEPTION(RecordTableError,
                                 RecordLayout::fromColumnLine(line, LanguageTexts()));
    }

    // standardLayout uses the Polish names, so Brutto is found at 6 in any case, while the English
    // Gross gives -1.
    void indexOfIgnoresCase() {
        const RecordLayout layout = standardLayout();
        QCOMPARE(layout.indexOf(u"recid"), 0);
        QCOMPARE(layout.indexOf(u"BRUTTO"), 6);
        QCOMPARE(layout.indexOf(u"Gross"), -1);
    }
};

QTEST_GUILESS_MAIN(RecordLayoutTest)
#include "tst_RecordLayout.moc"
