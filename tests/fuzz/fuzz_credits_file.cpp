// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as the credits file. The reader's lines
// are checked against a plain byte-by-byte reading of the same bytes, and
// against the limits (3000 lines, the byte cap); a broken promise aborts
// with a message. An input that starts with the byte 0xff is repeated
// until the file is past the byte cap, so the cap's edge is fuzzed too.

#include "code_page.h"
#include "credits_file.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using FuzzSupport::broken;
using FuzzSupport::check;

const QString &creditsPath()
{
    static const QString path = FuzzSupport::privateDirectory() + QLatin1Char('/') + Credits::FileName;
    return path;
}

// The lines as a reader that looks at one byte at a time finds them: a CR
// ends a line and swallows one LF right behind it; the end of the bytes ends
// the last line if anything is left.
QStringList plainReading(const QByteArray &bytes)
{
    QStringList lines;
    QByteArray line;
    bool afterCr = false;
    bool open = false;
    for (const char byte : bytes) {
        if (lines.size() == Credits::MaxLines)
            return lines;
        if (afterCr && byte == '\n') {
            afterCr = false;
            continue;
        }
        afterCr = false;
        if (byte == '\r') {
            lines.append(CodePage::decode(line.constData(), line.size()));
            line.clear();
            open = false;
            afterCr = true;
            continue;
        }
        line.append(byte);
        open = true;
    }
    if (open && lines.size() < Credits::MaxLines)
        lines.append(CodePage::decode(line.constData(), line.size()));
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (size > 1 && data[0] == 0xff) {
        const QByteArray unit = bytes.mid(1);
        bytes.clear();
        while (bytes.size() <= Credits::MaxBytes)
            bytes += unit;
    }

    QFile file(creditsPath());
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
          "cannot write the credits file");
    file.close();

    const Credits::ReadResult read = Credits::readFile(creditsPath());
    check(read.opened, "a regular file was not opened");
    check(read.lines.size() <= Credits::MaxLines, "more lines than the window holds", read.lines.size());
    qsizetype characters = 0;
    for (const QString &line : read.lines) {
        check(!line.contains(QLatin1Char('\r')), "a line holds a CR");
        characters += line.size();
    }
    check(characters <= Credits::MaxBytes, "more characters than the byte cap", characters);

    const QStringList expected = plainReading(bytes.left(Credits::MaxBytes));
    check(read.lines.size() == expected.size(), "line count differs from a plain reading", read.lines.size(),
          expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        check(read.lines.at(i) == expected.at(i), "a line differs from a plain reading", i, read.lines.at(i).size());

    // The writer always leaves the 12 lines, whatever was there.
    check(Credits::writeFile(creditsPath()), "the writer failed");
    const Credits::ReadResult written = Credits::readFile(creditsPath());
    check(written.lines.size() == 12 && written.lines.first() == QLatin1String("DIALVANE"),
          "the writer's file does not read back as its 12 lines", written.lines.size());
    return 0;
}
