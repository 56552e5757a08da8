// SPDX-License-Identifier: MIT
#pragma once

#include "format/span.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

// The form of a log's dates. A log is written under one locale and its dates
// are all of one form, which need not be the form of the locale it is read
// under: a log of "22.12.2026" read under en_US. Every distinct date text is
// seen first, then the form that reads the most calls is chosen, the locale's
// own where it reads as many as any other. Only the distinct texts are kept.
namespace CallsTool {

class DateForm
{
public:
    // utf8: the fields' bytes are UTF-8 (a database's) rather than the code
    // page's.
    explicit DateForm(bool utf8) : m_utf8(utf8) {}
    // Raw bytes of a date field, `times` calls with it.
    void see(Span field, std::int64_t times);
    // Chooses the form; read() reads by the locale's until then.
    void settle();
    std::optional<QDate> read(Span field) const;
    // The same without keeping the reading, for threads that keep their own.
    std::optional<QDate> readUncached(Span field) const;
    // Empty when the locale's own form is used, else such as "dd.mm.yyyy".
    QString name() const { return m_name; }
    // Whether another form reads every date just as well, so the day and the
    // month could be either way round.
    bool ambiguous() const { return m_ambiguous; }

private:
    QString decoded(const QByteArray &field) const;

    bool m_utf8;
    QHash<QByteArray, std::int64_t> m_seen;
    // The chosen form, -1 for the locale's.
    int m_form = -1;
    QString m_name;
    bool m_ambiguous = false;
    mutable QHash<QByteArray, std::optional<QDate>> m_read;
};

// A date in one of the fixed forms DateForm knows: the day, month and year
// in form's order between its separators. For the tests too.
std::optional<QDate> readDateInForm(const QByteArray &text, int form);
int dateFormCount();
QString dateFormName(int form);

} // namespace CallsTool
