// SPDX-License-Identifier: MIT
#include "sync/file_view.h"

#include "data_file.h"
#include "phone_data.h"
#include "read/log_reader.h"
#include "sync/hash.h"

#include <algorithm>
#include <cstring>

namespace CallsTool {

namespace {

constexpr std::size_t Record = PhoneData::RecordLength;
// A digest is kept every this many calls: 8 KB at a million.
constexpr std::int64_t DigestStep = 1024;
// The most calls a piece read again holds: 1.7 MB.
constexpr std::int64_t PieceCalls = 2048;

const char *blankRecord()
{
    static const QByteArray blank(qsizetype(Record), ' ');
    return blank.constData();
}

} // namespace

const char *FileView::record(std::int64_t position) const
{
    if (position < heldFrom || position > calls())
        return nullptr;
    return held.data() + std::size_t(position - heldFrom) * Record;
}

void FileView::digest()
{
    m_checkpoints.assign(1, 0);
    std::uint64_t digest = 0;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        digest = nextDigest(digest, hashes[i]);
        if ((i + 1) % std::size_t(DigestStep) == 0)
            m_checkpoints.push_back(digest);
    }
}

std::uint64_t FileView::digestAt(std::int64_t count) const
{
    count = std::clamp<std::int64_t>(count, 0, calls());
    const std::int64_t step = std::min<std::int64_t>(count / DigestStep, std::int64_t(m_checkpoints.size()) - 1);
    std::uint64_t digest = step >= 0 ? m_checkpoints[std::size_t(step)] : 0;
    for (std::int64_t p = std::max<std::int64_t>(step, 0) * DigestStep; p < count; ++p)
        digest = nextDigest(digest, hashes[std::size_t(p)]);
    return digest;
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
            view.held.resize(std::size_t(records - from) * Record);
            view.heldFrom = from + 1;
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
    view.digest();
    return Read::Ok;
}

Read readAfter(const QString &path, FileView &view, std::int64_t known, QString &error)
{
    // The last calls only: in the usual case the new ones.
    constexpr std::int64_t TailCalls = 256;
    const auto tail = [known](std::int64_t records) { return std::max(known, records - TailCalls); };
    return readWhole(path, view, tail, error);
}

QString readProblem(const QString &path)
{
    Shape shape;
    const auto stop = [](const char *, std::int64_t) { return false; };
    return readCalls(path, stop, shape).error;
}

void Positions::add(std::int64_t position)
{
    if (!m_runs.empty() && m_runs.back().second + 1 == position)
        ++m_runs.back().second;
    else
        m_runs.emplace_back(position, position);
    ++m_count;
}

std::int64_t Positions::at(std::size_t i, std::int64_t &runLast) const
{
    const auto index = std::int64_t(i);
    if (m_run >= m_runs.size() || index < m_runStart) {
        m_run = 0;
        m_runStart = 0;
    }
    while (m_run < m_runs.size()) {
        const auto &[first, last] = m_runs[m_run];
        runLast = last;
        if (index - m_runStart <= last - first)
            return first + (index - m_runStart);
        m_runStart += last - first + 1;
        ++m_run;
    }
    return 0;
}

const char *RecordSource::record(std::int64_t position, std::int64_t runEnd)
{
    if (const char *kept = m_view->record(position))
        return kept;
    if (position < 1 || position > m_view->calls()) {
        m_changed = true;
        return blankRecord();
    }
    if (m_from == 0 || position < m_from || position >= m_from + m_count)
        fill(position, std::min({runEnd, position + PieceCalls - 1, m_view->calls()}));
    if (position >= m_from + m_count)
        return blankRecord();
    return m_piece.constData() + std::size_t(position - m_from) * Record;
}

// Calls from..last, as the first read saw them; else the run is to be made
// again, and the next first read says why if the file cannot be read.
void RecordSource::fill(std::int64_t from, std::int64_t last)
{
    m_from = from;
    m_count = 0;
    const std::size_t wanted = std::size_t(std::max<std::int64_t>(last - from + 1, 1)) * Record;
    m_piece.resize(qsizetype(wanted));
    std::size_t got = 0;
    if (!PhoneData::ReadDataFileAt((from - 1) * std::int64_t(Record), m_piece, got, m_path)) {
        m_changed = true;
        return;
    }
    // A partial last record counts as a whole one padded, as the first read
    // took it.
    const std::size_t whole = std::min(wanted, (got + Record - 1) / Record * Record);
    std::memset(m_piece.data() + got, ' ', whole - got);
    m_count = std::int64_t(whole / Record);
    for (std::int64_t i = 0; i < m_count; ++i) {
        if (recordHash(m_piece.constData() + std::size_t(i) * Record) != m_view->hashes[std::size_t(from + i - 1)]) {
            m_count = i;
            break;
        }
    }
    if (m_count < last - from + 1)
        m_changed = true;
}

} // namespace CallsTool
