// SPDX-License-Identifier: MIT
// A libpq.so.5 that loads but holds none of the functions sync looks up.
extern "C" int dialvane_not_libpq()
{
    return 0;
}
