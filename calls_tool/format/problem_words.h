// SPDX-License-Identifier: MIT
#pragma once

#include "format/span.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

// Numbers by a 64-bit key, open addressing: no allocation a lookup, where
// the hot loop looks up every word of every call.
class FlatIndex
{
public:
    FlatIndex() : m_keys(16), m_values(16, -1) {}
    // The value of the first key equal to key for which same(value) holds;
    // -1 for none.
    template <typename Same>
    std::int32_t find(std::uint64_t key, const Same &same) const
    {
        for (std::size_t at = slotOf(key);; at = (at + 1) & (m_keys.size() - 1)) {
            if (m_values[at] < 0)
                return -1;
            if (m_keys[at] == key && same(m_values[at]))
                return m_values[at];
        }
    }
    void insert(std::uint64_t key, std::int32_t value);

private:
    void place(std::uint64_t key, std::int32_t value);
    // The product's top bits: its low bits see only the key's low half, and
    // a phrase's key holds its first word in the high half.
    std::size_t slotOf(std::uint64_t key) const
    {
        return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> m_shift);
    }
    std::vector<std::uint64_t> m_keys;
    std::vector<std::int32_t> m_values;
    std::size_t m_used = 0;
    int m_shift = 60; // 64 - log2 of the slots
};

class FieldWords
{
public:
    explicit FieldWords(const CommonWords &common) : m_common(&common) {}
    // A call's field in the code page's bytes, or in UTF-8 from a database.
    void add(Span field, std::int64_t times, std::int64_t position, const QByteArray &desk = {});
    void addUtf8(Span field, std::int64_t times, std::int64_t position, const QByteArray &desk);
    // The `keep` most frequent, most calls first, then by name.
    std::vector<CountedWord> words(std::size_t keep) const;
    std::vector<CountedWord> phrases(std::size_t keep) const;
    // Another's counts of other calls added to these: each word's first call
    // is the earlier of the two.
    void merge(const FieldWords &other);

private:
    struct Count
    {
        std::int64_t calls = 0;
        std::int64_t example = 0;
        QByteArray desk;
        std::uint64_t lastCall = 0; // so a call counts once
    };
    struct Word : Count
    {
        bool left = false; // a common word, or of one character
        std::uint64_t hash = 0;
    };
    void add(Count &count, const Count &other) const;
    // The word's number; each distinct word is kept once.
    std::int32_t wordOf(std::string_view folded, int characters, std::uint64_t hash);
    // The number of the word a code-page spelling folds to: the bytes as they
    // stand are looked up first, and folded only the first time they come.
    // spelling lies in m_padded, which has at least 8 zero bytes after it.
    std::int32_t wordOfSpelling(Span spelling);
    // The phrase of the two word numbers in pair, added uncounted if new.
    Count &phraseOf(std::uint64_t pair);
    std::int32_t foldedWordOf(Span spelling);
    // earliest: the example is the call of the lowest position rather than
    // the first given.
    void addWords(std::int64_t times, std::int64_t position, const QByteArray &desk, bool earliest);
    void bump(Count &count, std::int64_t times, std::int64_t position, const QByteArray &desk, bool earliest) const
    {
        if (count.lastCall == m_call)
            return;
        count.lastCall = m_call;
        // A log's calls may come in runs out of order (on threads): the
        // example is the earliest call. A database's is the first given.
        if (count.calls == 0 || (earliest && position < count.example)) {
            count.example = position;
            count.desk = desk;
        }
        count.calls += times;
    }

    const CommonWords *m_common;
    std::vector<std::unique_ptr<std::string>> m_owned; // by word number
    std::vector<Word> m_words;
    FlatIndex m_index;       // by the hash of the word's text
    FlatIndex m_phraseIndex; // by the two word numbers
    // Each distinct spelling's bytes, each padded with zeros to a multiple
    // of 8, and its word.
    struct Spelling
    {
        std::size_t offset = 0;
        std::size_t size = 0;
        std::int32_t word = -1;
    };
    std::string m_spellingBytes;
    std::vector<Spelling> m_spellings;
    FlatIndex m_spellingIndex;  // by the hash of the spelling's bytes
    FlatIndex m_shortIndex;     // words by the bytes of a spelling of up to 8
    std::vector<char> m_padded; // the field being read, zeros after it
    std::vector<Count> m_phrases;
    std::vector<std::uint64_t> m_phraseWords;
    std::uint64_t m_call = 0;
    // The call's words in order; -1 parts them (punctuation, a word left out).
    std::vector<std::int32_t> m_ids;
};

} // namespace CallsTool
