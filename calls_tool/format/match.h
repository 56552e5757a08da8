// SPDX-License-Identifier: MIT
#pragma once

#include "format/fields.h"
#include "phone_data.h"
#include "read/scan.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace CallsTool {

// Case-insensitive search for one text, with the same folding as
// QString::contains(text, Qt::CaseInsensitive) on the decoded field.
class Matcher
{
public:
    explicit Matcher(const QString &text);
    bool matches(Span haystack) const;
    // In the one field given, or in any.
    bool matchesCall(const char *record, std::optional<PhoneData::Field> field) const;
    // The same for count calls of 830 bytes one after another: the indexes
    // of those that match, in order, appended to found.
    void matchRun(const char *records, std::size_t count, std::optional<PhoneData::Field> field,
                  std::vector<std::size_t> &found) const;

private:
    bool matchesAt(const char *data, std::size_t i) const;
    // The whole text at byte `at` of a record, within the field's text;
    // when not, next is the first byte of the record where it may be.
    bool holdsAt(const char *record, std::size_t at, PhoneData::Field field, std::size_t &next) const;

    std::vector<char16_t> m_needle; // case-folded
    bool m_impossible = false;      // holds a character no byte decodes to
    bool m_probed = false;          // m_probes can find every match
    Scan::Probes m_probes;
};

} // namespace CallsTool
