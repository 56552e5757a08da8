// SPDX-License-Identifier: MIT
#pragma once

#include "format/span.h"
#include "format/writer.h"
#include "phone_data.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

// A record's fields as dialvane-calls reads them: their names, their stored
// bytes without the padding, and those bytes as UTF-8. Everything works on the
// file's bytes with one table per code-page byte, so no string is built per
// field.
namespace CallsTool {

// The field names as the store spells them, in record order.
QString fieldName(PhoneData::Field field);
// Any case: "company", "TakenBy".
std::optional<PhoneData::Field> fieldFromName(const QString &name);

// A field's bytes without leading and trailing spaces, as FieldText gives it.
Span fieldSpan(const char *record, PhoneData::Field field);

// The bytes of the code page as UTF-8, unchanged otherwise.
QByteArray toUtf8(Span text);
void appendUtf8(Writer &out, Span text);
// For one line of a terminal or a chart label: every control character, line
// breaks too, a space.
QByteArray oneLine(Span text);

} // namespace CallsTool
