// SPDX-License-Identifier: MIT
// The record hash a sync computes from a record's bytes, against the hash of
// the row the same record becomes: the fields decoded to UTF-8, their padding
// gone, a NUL byte as U+FFFD.
#include "format/fields.h"
#include "phone_data.h"
#include "sync/hash.h"

#include <QTest>

#include <random>

using CallsTool::fieldsHash;
using CallsTool::fieldSpan;
using CallsTool::recordHash;

namespace {

std::uint64_t rowHash(const QByteArray &record)
{
    std::vector<QByteArray> fields;
    for (const PhoneData::Field field : PhoneData::AllFields) {
        QByteArray text = CallsTool::toUtf8(fieldSpan(record.constData(), field));
        text.replace(QByteArray(1, '\0'), QByteArray("\xEF\xBF\xBD"));
        fields.push_back(text);
    }
    return fieldsHash(fields);
}

} // namespace

class TestRecordHash : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheRow_data();
    void sameAsTheRow();
};

void TestRecordHash::sameAsTheRow_data()
{
    QTest::addColumn<QByteArray>("rare"); // bytes among the ASCII letters, now and then
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    QTest::newRow("ASCII alone") << QByteArray();
    QTest::newRow("NUL bytes") << QByteArray(1, '\0');
    QTest::newRow("bytes of 0x80 and over") << QByteArray("\x80\x9d\xe9\xff");
    QTest::newRow("every byte") << every;
}

// Records of ASCII text with a rare byte at any place, fields filled to any
// length (to the last byte, or none), padding before and after the text.
void TestRecordHash::sameAsTheRow()
{
    QFETCH(QByteArray, rare);
    std::mt19937 random(13);
    const auto below = [&](int n) { return int(random() % unsigned(n)); };
    for (int n = 0; n < 3000; ++n) {
        QByteArray record(PhoneData::RecordLength, ' ');
        const int from = below(PhoneData::RecordLength);
        const int to = from + below(PhoneData::RecordLength - from + 1);
        for (int i = from; i < to; ++i) {
            const bool odd = !rare.isEmpty() && below(24) == 0;
            record[i] = odd ? rare[below(int(rare.size()))] : char('a' + below(26) - (below(8) == 0 ? 32 : 0));
            if (below(12) == 0)
                record[i] = ' ';
        }
        QVERIFY2(recordHash(record.constData()) == rowHash(record), qPrintable(QStringLiteral("record %1").arg(n)));
    }
}

QTEST_GUILESS_MAIN(TestRecordHash)
#include "tst_record_hash.moc"
