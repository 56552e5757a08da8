// SPDX-License-Identifier: MIT
#include "utf8_locale.h"

#include <QtGlobal>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <langinfo.h>
#include <locale.h>

namespace Utf8Locale {

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
namespace {

struct Category
{
    int id;
    const char *name;
};

// Every category glibc has but the character type, whose name is chosen anew.
constexpr std::array<Category, 11> OtherCategories = {{
    {LC_COLLATE, "LC_COLLATE"},
    {LC_MONETARY, "LC_MONETARY"},
    {LC_NUMERIC, "LC_NUMERIC"},
    {LC_TIME, "LC_TIME"},
    {LC_MESSAGES, "LC_MESSAGES"},
    {LC_PAPER, "LC_PAPER"},
    {LC_NAME, "LC_NAME"},
    {LC_ADDRESS, "LC_ADDRESS"},
    {LC_TELEPHONE, "LC_TELEPHONE"},
    {LC_MEASUREMENT, "LC_MEASUREMENT"},
    {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
}};

bool isUtf8(const char *codeset)
{
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

bool exists(const std::string &name)
{
    locale_t probe = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (probe == static_cast<locale_t>(nullptr))
        return false;
    ::freelocale(probe);
    return true;
}

// The language's own UTF-8 locale ("ja_JP.EUC-JP" gives "ja_JP.UTF-8",
// "de_DE@euro" "de_DE.UTF-8"), else C.UTF-8: the names Qt itself tries.
std::string utf8Ctype(std::string name)
{
    name = name.substr(0, name.find_first_of(".@"));
    for (const std::string &candidate : {name + ".UTF-8", std::string("C.UTF-8"), std::string("C.utf8")}) {
        if (exists(candidate))
            return candidate;
    }
    return std::string();
}

} // namespace
#endif

void chooseBeforeQt()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // A name the C library does not know fails the whole environment, which
    // then leaves every category "C"; so does Qt's own look at it.
    const bool named = std::setlocale(LC_ALL, "") != nullptr;
    if (named && isUtf8(::nl_langinfo(CODESET)))
        return;
    const std::string ctype = utf8Ctype(named ? std::setlocale(LC_CTYPE, nullptr) : "C");
    if (ctype.empty())
        return;
    std::array<std::string, OtherCategories.size()> names;
    for (std::size_t i = 0; i < OtherCategories.size(); ++i) {
        const char *name = named ? std::setlocale(OtherCategories[i].id, nullptr) : nullptr;
        names[i] = name ? name : "C";
    }
    ::unsetenv("LC_ALL");
    for (std::size_t i = 0; i < OtherCategories.size(); ++i)
        ::setenv(OtherCategories[i].name, names[i].c_str(), 1);
    ::setenv("LC_CTYPE", ctype.c_str(), 1);
    std::setlocale(LC_ALL, "");
#endif
}

} // namespace Utf8Locale
