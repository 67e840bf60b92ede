/*
 * Checks SettingsStore against temporary settings. The store is created only on demand and never
 * by a read. Value names match in any letter case, and a write leaves one key in place of a
 * differently cased twin. Each connection value reads back, and a non-text value reads as empty.
 * On Windows the values go under the user's registry key. The language survives a new store
 * object, and a refused write is reported. init clears the temporary settings before each test, so
 * no test sees another's values.
 */
#include <QSettings>
#include <QTest>

#include "CoreTestSupport.h"
#include "SettingsStore.h"

class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init() { settings_.clear(); }

    void storeStartsMissingAndEnsureCreatesIt() {
        SettingsStore store;
        QVERIFY(!store.exists());
        // ensureExists creates the store with nothing in it, so the connection it then reads is
        // empty.
        store.ensureExists();
        QVERIFY(store.exists());
        QVERIFY(settings_.storeExists());
        const StoredConnection stored = store.readConnection();
        QVERIFY(stored.lastUsed.isEmpty());
        QVERIFY(stored.ethIp.isEmpty());
    }

    // What a start reads before it looks for the store (the window's place,
    // say) must not make a new machine look used.
    void readingDoesNotCreateTheStore() {
        SettingsStore store;
        // A single value, the window geometry and the connection are each read while the store
        // stays missing.
        QVERIFY(store.value(QStringLiteral("Eth_ip")).isEmpty());
        QVERIFY(!store.readWindow().geometry);
        QVERIFY(!store.exists());
        QVERIFY(store.readConnection().ethPort.isEmpty());
        QVERIFY(!store.exists());
    }

    void valueNamesMatchRegardlessOfCase() {
        SettingsStore store;
        QVERIFY(store.setValues({{QStringLiteral("USB_bits"), QStringLiteral("7")},
                                 {QStringLiteral("USB_parity"), QStringLiteral("Odd")}}));
        // Written as USB_bits, the value is read back both as USB_Bits and through readConnection.
        QCOMPARE(store.value(QStringLiteral("USB_Bits")), QStringLiteral("7"));
        const StoredConnection stored = store.readConnection();
        QCOMPARE(stored.usbBits, QStringLiteral("7"));
        QCOMPARE(stored.usbParity, QStringLiteral("Odd"));
    }

    void aWriteReplacesTheDifferentlyCasedTwin() {
        // The raw settings hold the key with a capital B, as another writer might leave it.
        settings_.writeRaw("[General]\nUSB_Bits=8\n");
        SettingsStore store;
        QCOMPARE(store.value(QStringLiteral("usb_bits")), QStringLiteral("8"));
        QVERIFY(store.setValues({{QStringLiteral("USB_bits"), QStringLiteral("7")}}));
        QSettings raw(QStringLiteral("VESK"), QStringLiteral("Tarvo"));
        // After the write only the newly cased key remains, so no stale twin can be read later.
        QCOMPARE(raw.childKeys(), QStringList{QStringLiteral("USB_bits")});
        QCOMPARE(store.value(QStringLiteral("USB_Bits")), QStringLiteral("7"));
    }

    void readsEveryValue() {
        SettingsStore store;
        QVERIFY(store.setValues({{QStringLiteral("Last Used"), QStringLiteral("COM")},
                                 {QStringLiteral("COM_port"), QStringLiteral("12")},
                                 {QStringLiteral("COM_baudrate"), QStringLiteral("9600")},
                                 {QStringLiteral("COM_parity"), QStringLiteral("Even")},
                                 {QStringLiteral("COM_bits"), QStringLiteral("8")},
                                 {QStringLiteral("USB_device"), QStringLiteral("2")},
                                 {QStringLiteral("USB_baud"), QStringLiteral("19200")},
                                 {QStringLiteral("Eth_ip"), QStringLiteral("10.0.0.5")},
                                 {QStringLiteral("Eth_port"), QStringLiteral("4001")}}));
        const StoredConnection stored = store.readConnection();
        QCOMPARE(stored.lastUsed, QStringLiteral("COM"));
        QCOMPARE(stored.comPort, QStringLiteral("12"));
        QCOMPARE(stored.comBaudrate, QStringLiteral("9600"));
        QCOMPARE(stored.comParity, QStringLiteral("Even"));
        QCOMPARE(stored.comBits, QStringLiteral("8"));
        QCOMPARE(stored.usbDevice, QStringLiteral("2"));
        QCOMPARE(stored.usbBaud, QStringLiteral("19200"));
        QCOMPARE(stored.ethIp, QStringLiteral("10.0.0.5"));
        QCOMPARE(stored.ethPort, QStringLiteral("4001"));
    }

    void nonTextValueReadsAsEmpty() {
        settings_.writeRaw(
            "[General]\nCOM_port=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x12QStringList)\n");
        // A value stored as a non-string variant gives an empty string, not a converted one.
        QCOMPARE(SettingsStore().value(QStringLiteral("COM_port")), QString());
    }

    // Windows keeps the values in the user's registry, under the key that
    // other tools (and the operator's regedit) look at.
    void windowsStoresInTheUsersRegistryKey() {
        // A registry-backed QSettings reports a file name starting with a backslash. Any other
        // name means the settings are a file.
        if (!settings_.fileName().startsWith(u'\\')) {
            QSKIP("the settings live in a file on this system");
        }
        QCOMPARE(settings_.fileName(),
                 QStringLiteral("\\HKEY_CURRENT_USER\\Software\\VESK\\Tarvo"));
        QVERIFY(SettingsStore().setValues({{QStringLiteral("Eth_port"), QStringLiteral("4001")}}));
        // The key is opened by its full registry path, so this check does not depend on how
        // SettingsStore names it.
        const QSettings key(QStringLiteral("HKEY_CURRENT_USER\\Software\\VESK\\Tarvo"),
                            QSettings::NativeFormat);
        QCOMPARE(key.value(QStringLiteral("Eth_port")).toString(), QStringLiteral("4001"));
    }

    void languageRoundTrip() {
        SettingsStore store;
        QVERIFY(store.saveLanguage(QStringLiteral("ENG")));
        // A fresh store object reads the language back, so the value must have reached the
        // settings.
        QCOMPARE(SettingsStore().language(), QStringLiteral("ENG"));
    }

    void unwritableStoreReportsFailure() {
        // If refuseWrites returns false, writes are still allowed and the failure case cannot be
        // made, so the test is skipped.
        if (!settings_.refuseWrites()) {
            QSKIP(
                "this system lets a read-only registry key create subkeys (wine does): "
                "a run on Windows checks this");
        }
        const bool saved =
            SettingsStore().setValues({{QStringLiteral("Eth_ip"), QStringLiteral("1")}});
        // activate runs before the check, because a failing QVERIFY returns from the slot at once
        // and would skip it.
        settings_.activate();
        QVERIFY(!saved);
    }

private:
    TemporarySettings settings_;
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_SettingsStore.moc"
