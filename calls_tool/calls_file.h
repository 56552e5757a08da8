#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The data file as dialvane-calls sees it: read once, never written. The
// calls are records 1 to k of a file whose last record is the trailing blank
// one. A damaged file is read by the same rule the store appends by: a partial
// last record counts as a whole one padded with spaces, and a last record that
// is not blank is a call (the file simply lacks its blank record).
namespace CallsTool {

struct CallsFile
{
    QString path;
    std::int64_t length = 0;       // bytes on disk
    std::int64_t records = 0;      // whole records, a partial last one included
    std::int64_t partialBytes = 0; // bytes of a partial last record; 0 when there is none
    bool lastRecordBlank = false;  // false for an empty file, which has no records
    std::int64_t calls = 0;
    QByteArray bytes; // the file's bytes, padded with spaces to whole records

    // The 830 bytes of record 1..records.
    const char *record(std::int64_t position) const;
};

// Works out the layout of the bytes of a data file.
CallsFile layOut(QByteArray bytes, const QString &path = QString());

struct LoadResult
{
    bool ok = false;
    QString error; // one line, "PATH: no such file", when !ok
};
// Reads the whole file through the store, without creating it.
LoadResult load(const QString &path, CallsFile &file);

} // namespace CallsTool
