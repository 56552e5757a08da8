// SPDX-License-Identifier: MIT
#pragma once

// The locale the environment names, with a UTF-8 character type.
namespace Utf8Locale {

// Qt from 6.5 on switches LC_CTYPE to a UTF-8 locale by itself when the
// environment names another character set (LANG unset in a cron job, an
// EUC-JP desk), and prints a four-line notice about it at every start. Made
// beforehand, through the environment Qt reads, the same switch is quiet: the
// character type becomes the language's UTF-8 locale (or C.UTF-8), and every
// other category, the time and date formats above all, stays as named. Call it
// before the application object; with an older Qt it does nothing.
void chooseBeforeQt();

} // namespace Utf8Locale
