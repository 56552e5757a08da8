// SPDX-License-Identifier: MIT
#include "sync/file_view.h"

#include "phone_data.h"
#include "read/log_reader.h"
#include "sync/hash.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace CallsTool {

namespace {

constexpr std::size_t Record = PhoneData::RecordLength;

} // namespace

void FileView::digest()
{
    digests.assign(1, 0);
    digests.reserve(hashes.size() + 1);
    for (const std::uint64_t hash : hashes)
        digests.push_back(nextDigest(digests.back(), hash));
}

// One read of the file under its shared lock. Records are held for the
// positions `wanted` says yes to; `expect`, when given, are the hashes an
// earlier read saw, and a difference ends the read as a changed file.
Read readFile(const QString &path, FileView &view, const std::function<bool(std::int64_t, std::uint64_t)> &wanted,
              const std::vector<std::uint64_t> *expect, QString &error)
{
    view = FileView();
    const std::int64_t size = QFileInfo(path).size();
    view.hashes.reserve(std::size_t(size / std::int64_t(Record)) + 1);
    view.heldAt.reserve(std::size_t(size / std::int64_t(Record)) + 1);
    bool changed = false;
    Shape shape;
    const ReadResult read = readCalls(
        path,
        [&](const char *record, std::int64_t position) {
            const std::uint64_t hash = recordHash(record);
            if (expect && (position > std::int64_t(expect->size()) || (*expect)[std::size_t(position - 1)] != hash)) {
                changed = true;
                return false;
            }
            view.hashes.push_back(hash);
            if (wanted(position, hash)) {
                view.heldAt.push_back(std::int64_t(view.held.size()));
                view.held.insert(view.held.end(), record, record + Record);
            } else {
                view.heldAt.push_back(-1);
            }
            return true;
        },
        shape);
    if (changed || (expect && read.ok && view.hashes.size() != expect->size()))
        return Read::Changed;
    if (!read.ok) {
        error = read.error;
        return Read::Failed;
    }
    view.digest();
    return Read::Ok;
}

Read readWhole(const QString &path, FileView &view, const std::function<std::int64_t(std::int64_t)> &holdAfter,
               QString &error)
{
    view = FileView();
    std::int64_t from = 0;
    Shape shape;
    const ParallelReadResult read = readRecordsInParallel(
        path,
        [&](std::int64_t records) {
            from = std::clamp<std::int64_t>(holdAfter(records), 0, std::max<std::int64_t>(records - 1, 0));
            view.hashes.resize(std::size_t(records));
            view.heldAt.assign(std::size_t(records), -1);
            view.held.resize(std::size_t(records - from) * Record);
            for (std::int64_t p = from + 1; p <= records; ++p)
                view.heldAt[std::size_t(p - 1)] = (p - from - 1) * std::int64_t(Record);
            return true;
        },
        [&](const char *records, std::size_t count, std::int64_t first) {
            for (std::size_t i = 0; i < count; ++i) {
                const char *record = records + i * Record;
                const std::int64_t position = first + std::int64_t(i);
                view.hashes[std::size_t(position - 1)] = recordHash(record);
                if (position > from)
                    std::memcpy(view.held.data() + std::size_t(position - from - 1) * Record, record, Record);
            }
            return true;
        },
        shape, readerThreads());
    if (read.cut)
        return Read::Changed;
    if (!read.ok) {
        error = read.error;
        return Read::Failed;
    }
    view.hashes.resize(std::size_t(shape.calls));
    view.heldAt.resize(std::size_t(shape.calls));
    view.digest();
    return Read::Ok;
}

Read readAfter(const QString &path, FileView &view, std::int64_t known, QString &error)
{
    const auto afterKnown = [known](std::int64_t) { return known; };
    return readWhole(path, view, afterKnown, error);
}

bool held(const FileView &view, std::int64_t from)
{
    for (std::int64_t p = from; p <= view.calls(); ++p) {
        if (!view.record(p))
            return false;
    }
    return true;
}

} // namespace CallsTool
