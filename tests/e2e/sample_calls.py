#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a month of a support desk's calls as Dialvane stores them, dated
and timed in the current locale's formats (strftime %x and %X, cut to the
fields' ten characters), for the report's test and its screenshot.

  sample_calls.py FILE [--hostile]

--hostile adds calls whose text would be markup if it were not escaped."""
import datetime
import locale
import random
import sys

WIDTHS = [20, 20, 10, 10, 250, 250, 250, 20]
COMPANIES = ["Harbour Freight", "Brightwell Dental", "Caf\xe9 M\xfcller", "Penrose Legal", "Trevose Farms",
             "Kestle Print", "Nine Maidens Ltd", "St Ives Surf Co", "Polwhele Estates", "Redruth Motors",
             "Tamar Logistics", "Chy-an-Mor Hotel", "Lizard Pharmacy", "Roseland Vets", "Fowey Marine"]
TAKERS = ["Marwenna", "Kwame Asante", "Ilse Varga", "Tristan", "Li Wei"]
PROBLEMS = ["Printer jams after three pages", "Forgot the password", "Email will not send",
            "Screen stays black", "Invoice program crashes", "Network drive missing"]
HOURS = [8, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 12, 13, 14, 14, 14, 15, 15, 16, 17]


def main():
    locale.setlocale(locale.LC_ALL, "")
    path = sys.argv[1]
    rng = random.Random(7)
    weights = [1.0 / (k + 1) ** 0.9 for k in range(len(COMPANIES))]
    records = []
    day = datetime.date(2026, 11, 30)
    while day <= datetime.date(2026, 12, 23):
        if day.weekday() < 5:
            for _ in range(rng.randint(6, 22) + (8 if day.weekday() == 0 else 0)):
                moment = datetime.datetime.combine(day, datetime.time(rng.choice(HOURS), rng.randrange(60),
                                                                      rng.randrange(60)))
                records.append([rng.choices(COMPANIES, weights)[0], "Caller %d" % rng.randrange(900),
                                moment.strftime("%X"), moment.strftime("%x"), rng.choice(PROBLEMS),
                                "Talked it through", "Closed", rng.choice(TAKERS)])
        day += datetime.timedelta(days=1)
    if "--hostile" in sys.argv[2:]:
        # Enough calls to be among the ten companies that call most.
        for k in range(30):
            moment = datetime.datetime(2026, 12, 1 + k % 20, 9, k, 0)
            records.append(["<script>alert(1)" if k % 2 else "Tom & Jerry \"Ltd\"", "'quoted'",
                            moment.strftime("%X"), moment.strftime("%x"), "", "", "",
                            "<b>Bold</b>" if k == 0 else "Tristan"])
    out = bytearray()
    for fields in records:
        for width, value in zip(WIDTHS, fields):
            out += value.encode("cp1252", "replace")[:width].ljust(width, b" ")
    out += b" " * 830
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
