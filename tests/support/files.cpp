// SPDX-License-Identifier: MIT
#include "files.h"

#include <QFile>

namespace TestSupport {

// Reads and writes whole files for the tests and builds fixed-width records for them to store or
// compare.
const QByteArray MissingFile("<missing>");

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MissingFile;
    return file.readAll();
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too, since the number of bytes taken must equal the number
    // given.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray callRecord(std::initializer_list<QByteArray> fields)
{
    static constexpr int Widths[8] = {20, 20, 10, 10, 250, 250, 250, 20};
    QByteArray record;
    int i = 0;
    for (const QByteArray &field : fields) {
        // A ninth field and those after it are dropped, as Widths has no entry for them.
        if (i == 8)
            break;
        QByteArray stored = field.left(Widths[i]);
        // A 3-byte first field gets 17 spaces here; one of 25 bytes was already cut to 20.
        stored.resize(Widths[i], ' ');
        record += stored;
        ++i;
    }
    for (; i < 8; ++i)
        record += QByteArray(Widths[i], ' ');
    return record;
}

} // namespace TestSupport
