// SPDX-License-Identifier: MIT
#include "format/problem_words.h"

#include "format/bytes.h"
#include "format/report_html.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>

namespace CallsTool {

namespace {

// The common words of English that say nothing of a call: articles,
// pronouns, the forms of be, have and do, prepositions, conjunctions, and a
// few of the desk's own (call, called, customer). Any more are given in a
// file (report --common-words FILE).
const char *const BuiltInCommonWords[] = {
    "a",        "about", "after", "again",  "all",   "also", "am",   "an",    "and",    "any",   "are",   "as",
    "at",       "be",    "been",  "before", "being", "but",  "by",   "call",  "called", "calls", "can",   "could",
    "customer", "did",   "do",    "does",   "done",  "for",  "from", "get",   "got",    "had",   "has",   "have",
    "he",       "her",   "him",   "his",    "how",   "if",   "in",   "into",  "is",     "it",    "its",   "just",
    "me",       "my",    "no",    "not",    "now",   "of",   "off",  "on",    "or",     "our",   "out",   "over",
    "please",   "re",    "said",  "says",   "she",   "so",   "some", "than",  "that",   "the",   "their", "them",
    "then",     "there", "they",  "this",   "to",    "too",  "up",   "us",    "very",   "was",   "we",    "were",
    "what",     "when",  "which", "while",  "who",   "will", "with", "would", "you",    "your",
};

// FNV-1a over the folded characters, the same from both kinds of bytes.
constexpr std::uint64_t FnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FnvPrime = 0x100000001b3ULL;

// For each code-page byte: its folded character, as UTF-8 too, and whether
// it is a letter or digit.
struct WordBytes
{
    std::array<char16_t, 256> folded{};
    std::array<std::array<char, 4>, 256> utf8{};
    std::array<unsigned char, 256> size{};
    std::array<bool, 256> inWord{};
    WordBytes()
    {
        for (std::size_t b = 0; b < 256; ++b) {
            const QChar folded(Bytes::Table.folded[b]);
            this->folded[b] = folded.unicode();
            inWord[b] = folded.isLetterOrNumber();
            const QByteArray bytes = QString(folded).toUtf8();
            size[b] = static_cast<unsigned char>(std::min<qsizetype>(bytes.size(), 4));
            std::copy_n(bytes.constData(), size[b], utf8[b].begin());
        }
    }
};

const WordBytes &wordBytes()
{
    static const WordBytes table;
    return table;
}

std::vector<CountedWord> most(std::vector<CountedWord> all, std::size_t keep)
{
    const auto mostThenName = [](const CountedWord &a, const CountedWord &b) {
        return a.calls != b.calls ? a.calls > b.calls : ReportHtml::naturalLess(a.text, b.text);
    };
    const std::size_t shown = std::min(keep, all.size());
    std::partial_sort(all.begin(), all.begin() + std::ptrdiff_t(shown), all.end(), mostThenName);
    all.resize(shown);
    return all;
}

} // namespace

CommonWords::CommonWords() : m_words(std::begin(BuiltInCommonWords), std::end(BuiltInCommonWords)) {}

bool CommonWords::addFile(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        m_words.insert(line.toCaseFolded().toStdString());
    }
    return true;
}

void FlatIndex::insert(std::uint64_t key, std::int32_t value)
{
    if ((m_used + 1) * 2 > m_keys.size()) {
        // Twice the slots, every entry placed afresh.
        std::vector<std::uint64_t> keys(m_keys.size() * 2, 0);
        std::vector<std::int32_t> values(m_keys.size() * 2, -1);
        std::swap(keys, m_keys);
        std::swap(values, m_values);
        --m_shift;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (values[i] >= 0)
                place(keys[i], values[i]);
        }
    }
    place(key, value);
    ++m_used;
}

void FlatIndex::place(std::uint64_t key, std::int32_t value)
{
    std::size_t at = slotOf(key);
    while (m_values[at] >= 0)
        at = (at + 1) & (m_keys.size() - 1);
    m_keys[at] = key;
    m_values[at] = value;
}

std::int32_t FieldWords::wordOf(std::string_view folded, int characters, std::uint64_t hash)
{
    const auto same = [&](std::int32_t id) { return *m_owned[std::size_t(id)] == folded; };
    const std::int32_t found = m_index.find(hash, same);
    if (found >= 0)
        return found;
    const auto id = static_cast<std::int32_t>(m_words.size());
    m_owned.push_back(std::make_unique<std::string>(folded));
    Word word;
    word.left = characters < 2 || m_common->contains(*m_owned.back());
    word.hash = hash;
    m_words.push_back(word);
    m_index.insert(hash, id);
    return id;
}

std::int32_t FieldWords::foldedWordOf(Span spelling)
{
    const WordBytes &table = wordBytes();
    std::string token;
    std::uint64_t hash = FnvOffset;
    for (std::size_t i = 0; i < spelling.size; ++i) {
        const auto byte = static_cast<unsigned char>(spelling.data[i]);
        token.append(table.utf8[byte].data(), table.size[byte]);
        hash = (hash ^ table.folded[byte]) * FnvPrime;
    }
    return wordOf(token, static_cast<int>(spelling.size), hash);
}

namespace {

// Eight bytes of a spelling from at on, zeros past its end. The first bytes
// in memory are the low ones on a little-endian machine and the high ones on
// a big-endian one.
std::uint64_t chunkOf(Span spelling, std::size_t at)
{
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, spelling.data + at, 8);
    const std::size_t left = spelling.size - at;
    if (left >= 8)
        return chunk;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return chunk & (~std::uint64_t(0) >> (64 - 8 * left));
#else
    return chunk & ~(~std::uint64_t(0) >> (8 * left));
#endif
}

} // namespace

std::int32_t FieldWords::wordOfSpelling(Span spelling)
{
    // A spelling of up to eight bytes is its own key: its bytes are never
    // zero, so the zeros after them tell its length too.
    if (spelling.size <= 8) {
        const std::uint64_t chunk = chunkOf(spelling, 0);
        const std::int32_t found = m_shortIndex.find(chunk, [](std::int32_t) { return true; });
        if (found >= 0)
            return found;
        const std::int32_t word = foldedWordOf(spelling);
        m_shortIndex.insert(chunk, word);
        return word;
    }
    // Eight bytes at a time: the spellings are looked up far more often
    // than they are new.
    std::uint64_t hash = spelling.size * 0x9e3779b97f4a7c15ULL;
    for (std::size_t at = 0; at < spelling.size; at += 8) {
        hash = (hash ^ chunkOf(spelling, at)) * 0xff51afd7ed558ccdULL;
        hash ^= hash >> 32;
    }
    const auto same = [&](std::int32_t number) {
        const Spelling &known = m_spellings[std::size_t(number)];
        if (known.size != spelling.size)
            return false;
        for (std::size_t at = 0; at < spelling.size; at += 8) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, m_spellingBytes.data() + known.offset + at, 8);
            if (chunk != chunkOf(spelling, at))
                return false;
        }
        return true;
    };
    const std::int32_t found = m_spellingIndex.find(hash, same);
    if (found >= 0)
        return m_spellings[std::size_t(found)].word;
    const std::int32_t word = foldedWordOf(spelling);
    m_spellingIndex.insert(hash, static_cast<std::int32_t>(m_spellings.size()));
    m_spellings.push_back({m_spellingBytes.size(), spelling.size, word});
    m_spellingBytes.append(spelling.data, spelling.size);
    m_spellingBytes.append((8 - spelling.size % 8) % 8, '\0');
    return word;
}

void FieldWords::add(Span field, std::int64_t times, std::int64_t position, const QByteArray &desk)
{
    const WordBytes &table = wordBytes();
    m_ids.clear();
    m_padded.assign(field.size + 8, '\0');
    std::copy_n(field.data, field.size, m_padded.begin());
    const char *data = m_padded.data();
    for (std::size_t i = 0; i < field.size;) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (table.inWord[byte]) {
            // The zeros after the field end a word at its end.
            const std::size_t begin = i;
            do
                ++i;
            while (table.inWord[static_cast<unsigned char>(data[i])]);
            m_ids.push_back(wordOfSpelling({data + begin, i - begin}));
            continue;
        }
        // Punctuation parts a phrase, as a word left out does.
        if (byte != ' ' && byte != '\t' && !m_ids.empty() && m_ids.back() >= 0)
            m_ids.push_back(-1);
        ++i;
    }
    addWords(times, position, desk, true);
}

void FieldWords::addUtf8(Span field, std::int64_t times, std::int64_t position, const QByteArray &desk)
{
    m_ids.clear();
    QString token;
    const QString text = QString::fromUtf8(field.data, static_cast<qsizetype>(field.size));
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i].isLetterOrNumber()) {
            token += text[i].toCaseFolded();
            continue;
        }
        if (!token.isEmpty()) {
            const QByteArray utf8 = token.toUtf8();
            std::uint64_t hash = FnvOffset;
            for (const QChar c : token)
                hash = (hash ^ c.unicode()) * FnvPrime;
            m_ids.push_back(
                wordOf(std::string_view(utf8.constData(), std::size_t(utf8.size())), int(token.size()), hash));
            token.clear();
        }
        if (i < text.size() && text[i] != QLatin1Char(' ') && text[i] != QLatin1Char('\t') && !m_ids.empty()
            && m_ids.back() >= 0)
            m_ids.push_back(-1);
    }
    addWords(times, position, desk, false);
}

void FieldWords::addWords(std::int64_t times, std::int64_t position, const QByteArray &desk, bool earliest)
{
    ++m_call;
    for (std::int32_t &id : m_ids) {
        if (id < 0)
            continue;
        Word &word = m_words[std::size_t(id)];
        if (word.left) {
            id = -1;
            continue;
        }
        bump(word, times, position, desk, earliest);
    }
    for (std::size_t i = 1; i < m_ids.size(); ++i) {
        if (m_ids[i - 1] < 0 || m_ids[i] < 0)
            continue;
        const std::uint64_t pair = (std::uint64_t(std::uint32_t(m_ids[i - 1])) << 32) | std::uint32_t(m_ids[i]);
        bump(phraseOf(pair), times, position, desk, earliest);
    }
}

FieldWords::Count &FieldWords::phraseOf(std::uint64_t pair)
{
    std::int32_t at = m_phraseIndex.find(pair, [](std::int32_t) { return true; });
    if (at < 0) {
        at = static_cast<std::int32_t>(m_phrases.size());
        m_phrases.emplace_back();
        m_phraseWords.push_back(pair);
        m_phraseIndex.insert(pair, at);
    }
    return m_phrases[std::size_t(at)];
}

void FieldWords::add(Count &count, const Count &other) const
{
    if (other.calls == 0)
        return;
    if (count.calls == 0 || other.example < count.example) {
        count.example = other.example;
        count.desk = other.desk;
    }
    count.calls += other.calls;
}

void FieldWords::merge(const FieldWords &other)
{
    // The other's word numbers as this one's; a word it did not count has
    // no phrase either.
    std::vector<std::int32_t> ids(other.m_words.size(), -1);
    for (std::size_t id = 0; id < other.m_words.size(); ++id) {
        const Word &word = other.m_words[id];
        if (word.calls == 0)
            continue;
        // Counted, so neither common nor of one character.
        ids[id] = wordOf(*other.m_owned[id], 2, word.hash);
        add(m_words[std::size_t(ids[id])], word);
    }
    for (std::size_t i = 0; i < other.m_phrases.size(); ++i) {
        const std::uint64_t theirs = other.m_phraseWords[i];
        const std::uint64_t pair =
            (std::uint64_t(std::uint32_t(ids[theirs >> 32])) << 32) | std::uint32_t(ids[theirs & 0xffffffffU]);
        add(phraseOf(pair), other.m_phrases[i]);
    }
}

std::vector<CountedWord> FieldWords::words(std::size_t keep) const
{
    std::vector<CountedWord> all;
    for (std::size_t id = 0; id < m_words.size(); ++id) {
        if (m_words[id].calls > 0)
            all.push_back({QByteArray::fromStdString(*m_owned[id]), m_words[id].calls, m_words[id].example,
                           m_words[id].desk});
    }
    return most(std::move(all), keep);
}

std::vector<CountedWord> FieldWords::phrases(std::size_t keep) const
{
    std::vector<CountedWord> all;
    all.reserve(m_phrases.size());
    for (std::size_t i = 0; i < m_phrases.size(); ++i) {
        const std::uint64_t pair = m_phraseWords[i];
        all.push_back({QByteArray::fromStdString(*m_owned[pair >> 32] + ' ' + *m_owned[pair & 0xffffffffU]),
                       m_phrases[i].calls, m_phrases[i].example, m_phrases[i].desk});
    }
    return most(std::move(all), keep);
}

} // namespace CallsTool
