// SPDX-License-Identifier: MIT
#include "code_page.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace CodePage {

namespace {

constexpr char Unrepresentable = '?';
// ICU writes this for a character it cannot map; it must never reach the file.
constexpr char IcuSubstitute = '\x1a';

constexpr const char *CodePageName = "windows-1252";

// Opening an ICU converter costs more than converting a whole record, so each
// thread keeps one of each, reset before every use. The reset does not clear
// hasError() (Qt 6.4), so an unmapped character is recognised by ICU's
// substitute byte or a changed length, never by hasError().
QStringEncoder &sharedEncoder()
{
    thread_local QStringEncoder encoder(CodePageName);
    encoder.resetState();
    return encoder;
}

QStringDecoder &sharedDecoder()
{
    thread_local QStringDecoder decoder(CodePageName);
    decoder.resetState();
    return decoder;
}

QByteArray encodeUnit(QChar unit)
{
    if (unit.isSurrogate())
        return QByteArray(1, Unrepresentable);
    QByteArray out = sharedEncoder().encode(QStringView(&unit, 1));
    if (out.size() != 1 || (out.at(0) == IcuSubstitute && unit.unicode() != 0x1a))
        return QByteArray(1, Unrepresentable);
    return out;
}

} // namespace

QByteArray encode(const QString &text)
{
    QByteArray out = sharedEncoder().encode(text);
    bool clean = out.size() == text.size();
    for (qsizetype i = 0; clean && i < out.size(); ++i)
        clean = out.at(i) != IcuSubstitute || text.at(i).unicode() == 0x1a;
    if (clean)
        return out;

    out.clear();
    out.reserve(text.size());
    for (QChar unit : text)
        out.append(encodeUnit(unit));
    return out;
}

QString decode(const char *bytes, qsizetype size)
{
    QString text = sharedDecoder().decode(QByteArrayView(bytes, size));
    if (text.size() == size)
        return text;
    // Not expected with ICU's table, but a field must keep its width whatever happens.
    text.resize(size, QChar(u'?'));
    return text;
}

} // namespace CodePage
