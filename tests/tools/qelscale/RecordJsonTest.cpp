// The JSON line of one record, as `qelscale read --format jsonl` writes it to
// files that scripts read and as the scale service serves its /records
// pages: texts from the scale in every shape they come, masses rounded as
// the scale shows them.
#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "RecordFormat.h"

namespace {

struct Texts {
    const char* date = "2024-05-01";
    const char* time = "12:00:07";
    const char* userId = "U1";
    const char* productId = "P1";
};

AlibiRecord Record(const Texts& texts, float net = 1.5f, qint16 decimals = 3) {
    AlibiRecord record{};
    record.recordId = 4294967301;
    record.date = texts.date;
    record.time = texts.time;
    record.number = -7;
    record.userId = texts.userId;
    record.productId = texts.productId;
    record.net = net;
    record.gross = 2.25f;
    record.tare = 0.75f;
    record.unit = qelscale::kUnitKilogram;
    record.decimals = decimals;
    record.stable = true;
    return record;
}

// Line writes into a buffer that already holds "previous;" so the test checks that appendJsonLine
// appends and leaves earlier bytes alone; mid(9) then cuts off exactly those nine bytes.
std::string Line(const AlibiRecord& record) {
    QByteArray out("previous;");
    RecordFormat::appendJsonLine(out, record);
    EXPECT_TRUE(out.startsWith("previous;"));
    return out.mid(9).toStdString();
}

// Expected rebuilds the whole line with its fixed key order and the closing newline. The userId
// comes already quoted and escaped so that each case can state the exact JSON text. Masses and
// decimals come as the strings they must be written as.
std::string Expected(const std::string& userId, const std::string& net = "1.500",
                     const std::string& decimals = "3", const std::string& others = "2.250",
                     const std::string& tare = "0.750") {
    return "{\"recordId\":4294967301,\"date\":\"2024-05-01\",\"time\":\"12:00:07\","
           "\"number\":-7,\"userId\":" +
           userId + ",\"productId\":\"P1\",\"net\":" + net + ",\"gross\":" + others +
           ",\"tare\":" + tare + ",\"unit\":\"kg\",\"decimals\":" + decimals +
           ",\"stable\":true}\n";
}

TEST(RecordJson, TextsFromTheScaleInEveryShape) {
    struct Case {
        const char* name;
        const char* userId;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "U1", "\"U1\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line ends and tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
        {"other control bytes and DEL", "\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"UTF-8 as it is", "K\xc3\xa4se \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"K\xc3\xa4se \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"a byte-order mark at the start is dropped", "\xef\xbb\xbfU\xef\xbb\xbf",
         "\"U\xef\xbb\xbf\""},
        {"not UTF-8: byte for byte as Latin-1", "K\xe4se\x01\x80",
         "\"K\xc3\xa4se\\u0001\xc2\x80\""},
        {"an encoded surrogate is no UTF-8", "\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},
        {"empty", "", "\"\""},
        {"null", nullptr, "\"\""},
    };
    for (const Case& c : cases) {
        Texts texts;
        texts.userId = c.userId;
        EXPECT_EQ(Line(Record(texts)), Expected(c.json)) << c.name;
    }
}

// Each case checks two things: the net mass is rounded to the record's decimals, and the decimals
// field is written as it came.
TEST(RecordJson, MassesWithTheRecordsDecimals) {
    struct Case {
        float net;
        qint16 decimals;
        std::string json;
        std::string decimalsJson;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // For example, 0.125f is exact in binary, so with 2 decimals it is a true tie and rounds away
    // from zero to "0.13". NaN and infinities have no JSON number and are written as null.
    const Case cases[] = {
        {1.5f, 0, "2", "0"},  // halves away from zero
        {-2.5f, 0, "-3", "0"},
        {0.125f, 2, "0.13", "2"},
        {-0.001f, 2, "-0.00", "2"},  // a negative value keeps its sign
        {-0.0f, 2, "0.00", "2"},     // negative zero does not
        {0.1f, 9, "0.100000001", "9"},
        {1e10f, 1, "10000000000.0", "1"},
        {3.4e38f, 0, "339999995214436424907732413799364296704", "0"},
        {1e-40f, 3, "0.000", "3"},
        {nan, 3, "null", "3"},
        {-infinity, 3, "null", "3"},
        {1.5f, -2, "2", "-2"},  // decimals outside 0..9 are shown as sent, masses clamped
        {1.5f, 12, "1.500000000", "12"},
    };
    for (const Case& c : cases) {
        // Gross and tare are formatted with the same places as net, clamped to 0..9, while the
        // decimals field keeps its sent value. For example, -2 gives 0 places, so gross 2.25 reads
        // "2", and 12 gives 9 places. The expected values come from QString::number, so they
        // follow Qt's own rounding.
        const int shown = std::clamp<int>(c.decimals, 0, 9);
        const std::string others = QString::number(2.25, 'f', shown).toStdString();
        const std::string tare = QString::number(0.75, 'f', shown).toStdString();
        EXPECT_EQ(Line(Record({}, c.net, c.decimals)),
                  Expected("\"U1\"", c.json, c.decimalsJson, others, tare))
            << c.net << " with " << c.decimals;
    }
}

// Every float the scale may send, with every number of decimals, reads as
// Qt's own fixed notation of it: files written before keep their bytes.
TEST(RecordJson, MassesReadAsQtsFixedNotation) {
    // A fixed seed gives the same 200000 cases on every run, so a failure can be reproduced.
    std::mt19937 random(25);
    for (int i = 0; i < 200000; ++i) {
        float net = 0;
        // Even rounds copy raw 32-bit patterns into the float, which reaches NaN, infinities,
        // subnormals and huge values. Odd rounds divide an integer in -1000000..1000000 by
        // 2^0..2^13, which gives exact binary fractions that often fall on a rounding tie, e.g. 5
        // / 4 = 1.25 at 1 decimal.
        if (i % 2 == 0) {
            const std::uint32_t bits = random();
            std::memcpy(&net, &bits, sizeof net);
        } else {
            net = float(int(random() % 2000001) - 1000000) / float(1 << (random() % 14));
        }
        // Only 0..9 decimals are used, the range that is passed through unclamped, so Qt's
        // notation is compared directly.
        const qint16 decimals = qint16(random() % 10);
        const QString qt = std::isfinite(net) ? QString::number(double(net), 'f', decimals)
                                              : QStringLiteral("null");
        const std::string line = Line(Record({}, net, decimals));
        // The mass starts right after the six characters of "net": and runs up to the comma before
        // "gross". ASSERT stops at the first mismatch rather than reporting thousands.
        const std::string net_ = line.substr(line.find("\"net\":") + 6);
        ASSERT_EQ(net_.substr(0, net_.find(',')), qt.toStdString()) << net << " with " << decimals;
    }
}

}  // namespace
