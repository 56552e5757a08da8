# SPDX-License-Identifier: MIT
# Put on Orca's Python path as sitecustomize.py by the tests and benchmarks
# that run Orca listening. No speech server unless DIALVANE_ORCA_SPEECH is 1
# (the screen-reader tests, which start their own speech-dispatcher into a
# silent sound server): otherwise Orca logs what it would say and says
# nothing aloud, since a speech server without working audio stalls Orca's
# main loop, so the speechd module cannot be imported (whatever Orca puts
# ahead on its path). No braille display either: each failed connection
# costs Orca time. Orca writes its debug log through a block buffer, so a spoken line can
# sit unwritten for as long as Orca says nothing more; the log named by
# DIALVANE_ORCA_LOG is opened line buffered instead, so each line is in the
# file once it is said.
import builtins
import os
import sys

if os.environ.get("DIALVANE_ORCA_SPEECH") != "1":
    sys.modules["speechd"] = None
sys.modules["brlapi"] = None

_log = os.environ.get("DIALVANE_ORCA_LOG")
_open = builtins.open


def _open_log_line_buffered(file, mode="r", *args, **kwargs):
    if _log and file == _log and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return _open(file, mode, *args, **kwargs)


builtins.open = _open_log_line_buffered
