# SPDX-License-Identifier: MIT
"""What speech-dispatcher did with each message, read from its own log
(LogLevel 5): one line a message, in the order the messages came,

    OUTCOME<TAB>QUEUED<TAB>BEGUN<TAB>ENDED<TAB>TEXT

OUTCOME is "played" (the sound ran to its end), "cut" (stopped while it
played), "dropped" (thrown out of the queue before any of it played) or
"pending" (still queued or playing when the log was read). The times are
seconds since the epoch, "-" where there is none: queued when the client
handed the message over, begun and ended as the audio output started and
stopped (the index marks speech-dispatcher's playback thread reports, not
the synthesiser's, which runs ahead of the sound).

    speech_log.py LOG
"""
import html
import re
import sys
import time

STAMP = re.compile(r"^\[(\w{3} \w{3} +\d+ \d\d:\d\d:\d\d \d{4}) : (\d+)\] speechd: +(.*)$")
# Only these entries matter; the rest of a level-5 log is most of it.
WANTED = re.compile(r"speechd: +(Queueing message|Command sent to output module: \|<speak|INDEX MARK: __spd_"
                    r"|\d+:DATA:\|(CANCEL|STOP) )")


def entries(lines):
    """Each log entry that matters as (time, text); an entry runs on over
    the lines that carry no stamp of their own."""
    seconds_of = {}
    current = None
    for line in lines:
        if line.startswith("["):
            if current:
                yield current
                current = None
            if not WANTED.search(line):
                continue
            match = STAMP.match(line)
            if not match:
                continue
            day = match.group(1)
            if day not in seconds_of:
                seconds_of[day] = time.mktime(time.strptime(day, "%a %b %d %H:%M:%S %Y"))
            current = [seconds_of[day] + int(match.group(2)) / 1e6, match.group(3)]
        elif current:
            current[1] += "\n" + line.rstrip("\n")
    if current:
        yield current


def plain(sent):
    """The words of a message as sent to the synthesiser: its SSML marks
    and wrapping gone, its entities decoded."""
    return html.unescape(re.sub(r"<[^>]*>", "", sent)).strip()


def words(text):
    return re.findall(r"[a-z0-9]+", text.lower())


def sent_as(message, sent):
    """Whether the words sent to the synthesiser are this message's:
    speech-dispatcher may have spelt out its punctuation ("Company colon"),
    so its words come in order among them, not alone."""
    remaining = iter(sent)
    return all(word in remaining for word in words(message["text"]))


def outcomes(lines):
    messages = []
    queued = []  # queued, not yet handed to the synthesiser
    playing = None
    for stamp, text in entries(lines):
        match = re.match(r"Queueing message \|(.*)\| with priority", text, re.S)
        if match:
            message = {"outcome": "pending", "queued": stamp, "begun": None, "ended": None,
                       "text": plain(match.group(1))}
            messages.append(message)
            queued.append(message)
            continue
        match = re.match(r"Command sent to output module: \|(.*)\| \(\d+\)", text, re.S)
        if match:
            sent = words(plain(match.group(1)))
            # The first one queued with these words; those ahead of it were
            # thrown out of the queue (a cancel, or a message of higher
            # priority).
            for index, message in enumerate(queued):
                if sent_as(message, sent):
                    for skipped in queued[:index]:
                        skipped["outcome"] = "dropped"
                    playing = message
                    del queued[: index + 1]
                    break
            continue
        if re.match(r"\d+:DATA:\|(CANCEL|STOP) ", text):
            # The client threw out what it had queued.
            for message in queued:
                message["outcome"] = "dropped"
            queued = []
            continue
        if text.startswith("INDEX MARK: __spd_begin") and playing:
            playing["begun"] = stamp
        elif text.startswith("INDEX MARK: __spd_end") and playing:
            playing["outcome"], playing["ended"] = "played", stamp
            playing = None
        elif text.startswith("INDEX MARK: __spd_stopped") and playing:
            playing["outcome"] = "cut" if playing["begun"] else "dropped"
            playing["ended"] = stamp
            playing = None
    return messages


def stamp(value):
    return "-" if value is None else "%.3f" % value


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
        for message in outcomes(log):
            print("\t".join([message["outcome"], stamp(message["queued"]), stamp(message["begun"]),
                             stamp(message["ended"]), message["text"].replace("\n", " ")]))


if __name__ == "__main__":
    main()
