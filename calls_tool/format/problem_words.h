// SPDX-License-Identifier: MIT
#pragma once

#include "format/span.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What the calls are about: the words and two-word phrases of a text field
// (Problem, Action) over many calls, each counted once per call however often
// the call has it, with the common words of English left out. A word is a
// run of letters and digits of two characters or more, folded to lower case;
// a phrase is two such words one after the other with no common word or
// other word between them. Memory grows with the distinct words and phrases.
namespace CallsTool {

// The common words left out: the built-in list, which a file can add to.
class CommonWords
{
public:
    CommonWords();
    // One word a line; a line that begins with # and blank lines are skipped.
    // False, with error set, when the file cannot be read.
    bool addFile(const QString &path, QString &error);
    bool contains(const std::string &folded) const { return m_words.count(folded) > 0; }

private:
    std::unordered_set<std::string> m_words;
};

struct CountedWord
{
    QByteArray text; // UTF-8, folded
    std::int64_t calls = 0;
    // The first call it came in: its number, and its desk in a database.
    std::int64_t example = 0;
    QByteArray desk;
};

class FieldWords
{
public:
    explicit FieldWords(const CommonWords &common) : m_common(&common) {}
    // A call's field in the code page's bytes, or in UTF-8 from a database.
    void add(Span field, std::int64_t times, std::int64_t position, const QByteArray &desk = {});
    void addUtf8(Span field, std::int64_t times, std::int64_t position, const QByteArray &desk);
    // The `keep` most frequent, most calls first, then by name.
    std::vector<CountedWord> words(std::size_t keep) const { return most(m_words, keep); }
    std::vector<CountedWord> phrases(std::size_t keep) const { return most(m_phrases, keep); }

private:
    struct Count
    {
        std::int64_t calls = 0;
        std::int64_t example = 0;
        QByteArray desk;
    };
    using Counts = std::unordered_map<std::string, Count>;
    void addTokens(std::int64_t times, std::int64_t position, const QByteArray &desk);
    static std::vector<CountedWord> most(const Counts &counts, std::size_t keep);

    const CommonWords *m_common;
    Counts m_words;
    Counts m_phrases;
    // The call's tokens as they are read, reused from call to call; an
    // empty one stands for a common word, which breaks a phrase.
    std::vector<std::string> m_tokens;
    std::vector<std::string> m_seen;
};

} // namespace CallsTool
