#include <QTest>

#include "LibraryText.h"

// Texts from the scale reach the window through fromLibraryText: whatever
// bytes arrive, every one of them must show, and UTF-8 must read as UTF-8.
class LibraryTextTest : public QObject {
    Q_OBJECT

private slots:
    void decodes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("WLC 6/12/C2") << QStringLiteral("WLC 6/12/C2");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("UTF-8") << QByteArray("Mąka żytnia") << QStringLiteral("Mąka żytnia");
        // "ąka" in the Polish single-byte code page: not UTF-8, so each byte
        // stands for itself.
        QTest::newRow("8-bit code page")
            << QByteArray("M\xB1ka") << QString::fromLatin1(QByteArray("M\xB1ka"));
        QTest::newRow("UTF-8 cut short")
            << QByteArray("ab\xC4") << QString::fromLatin1(QByteArray("ab\xC4"));
        QTest::newRow("encoded surrogate")
            << QByteArray("\xED\xA0\x80") << QString::fromLatin1(QByteArray("\xED\xA0\x80"));
    }

    void decodes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(fromLibraryText(QByteArrayView(bytes)), shown);
        QCOMPARE(fromLibraryText(bytes.isNull() ? nullptr : bytes.constData()),
                 bytes.isEmpty() ? QString() : shown);
    }

    void nullReadsAsEmpty() {
        QVERIFY(fromLibraryText(static_cast<const char*>(nullptr)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(LibraryTextTest)
#include "tst_LibraryText.moc"
