// SPDX-License-Identifier: MIT
// A libpq.so.5 the loader refuses: it needs a function no library has, and
// the tool loads it with every symbol bound at once.
extern "C" int dialvane_nowhere_to_be_found();

extern "C" int PQclear()
{
    return dialvane_nowhere_to_be_found();
}
