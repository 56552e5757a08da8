#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a data file of N calls of realistic length for the dialvane-calls
benchmarks: every field filled, Problem over two lines, a few hundred
companies, five call-takers, dates over a year.

  make_calls.py FILE N [--awkward] [--callers K]

--awkward mixes in what the tool must get right at any size: Windows-1252
letters, quotes and commas, tabs and NUL bytes, cells a spreadsheet would
take for formulas, fields filled to their last byte and fields that are all
padding. --callers K makes the callers K names over and over, where each
call otherwise has a caller of its own. The same N and flags always give the
same bytes in one locale.

Dates and times are written in the locale the script runs in, the short date
and long time that the program stores (strftime "%x" and "%X", a 12-hour
clock's hour without its leading zero), so that the tool reads them back as
the desk's own calls."""
import datetime
import locale
import random
import sys

WIDTHS = [20, 20, 10, 10, 250, 250, 250, 20]
WORDS = ("printer network password email screen reboot cable licence invoice "
         "backup server laptop modem driver update").split()
TAKERS = ["Marwenna", "Tristan", "Kerensa", "Jago", "Morwenna"]
AWKWARD = ["Caf\xe9 Zo\xeb", "\u20ac B\u0161rk", "Big, \"Best\" Co", "=SUM(A1:A9)", "+44 1872 555",
           "-minus", "@home", "\tTabbed", "Tab\tinside", "trailing   ", "   leading", "x" * 20, ""]


def call_time(hour, minute, second):
    written = datetime.time(hour, minute, second).strftime("%X")
    half = datetime.time(hour).strftime("%p")
    if half and half in written and written.startswith("0"):
        written = written[1:]
    return written


def call_date(day, month):
    return datetime.date(2026, month, day).strftime("%x")


def text(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    awkward = "--awkward" in sys.argv[3:]
    callers = int(sys.argv[sys.argv.index("--callers") + 1]) if "--callers" in sys.argv[3:] else count
    locale.setlocale(locale.LC_ALL, "")
    # The same cycles as ever: 28 days a month, months over a year, hours 8 to 17.
    dates = [call_date(1 + i % 28, 1 + (i // 28) % 12) for i in range(28 * 12)]
    times = [call_time(8 + i % 10, i % 60, i % 59) for i in range(10 * 60 * 59)]
    rng = random.Random(13)
    blank = b" " * 830
    with open(path, "wb") as out:
        chunk = bytearray()
        for i in range(count):
            fields = ["Company %d" % (i % 700), "Caller %d" % (i % callers), times[i % len(times)],
                      dates[i % len(dates)], text(rng, 18) + "\r\n" + text(rng, 12),
                      text(rng, 30), text(rng, 20), rng.choice(TAKERS)]
            if awkward and i % 7 == 0:
                for k in rng.sample(range(8), 3):
                    fields[k] = rng.choice(AWKWARD)
            if awkward and i % 101 == 0:
                fields[1] = "A\0B"
            record = bytearray()
            for width, value in zip(WIDTHS, fields):
                record += value.encode("cp1252")[:width].ljust(width, b" ")
            chunk += record
            if len(chunk) >= 1 << 22:
                out.write(chunk)
                chunk.clear()
        chunk += blank
        out.write(chunk)


if __name__ == "__main__":
    main()
