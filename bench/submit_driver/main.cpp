// SPDX-License-Identifier: MIT
// Presses Submit in the running program again and again as a user at the
// keyboard would, and answers each "Data saved" box with Return: real key
// events through the XTest extension, into whichever window has the X focus.
// Each step waits for what the last one brings about (the box taking the
// focus, its window destroyed, the focus back in the main window), never a
// fixed time. Every SAMPLE Submits it prints the program's memory from /proc.
//
//   submit_driver MAIN_WINDOW PID COUNT [SAMPLE] [DATA_FILE]
//
// Output, tab-separated, one row a sample: Submits done, VmRSS, RssAnon,
// RssFile, RssShmem (kB), boxes whose window was destroyed, and the seconds
// since the start. With DATA_FILE, each sample also checks that the file has
// grown by one record a Submit (830 bytes, a blank record at the end).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>

namespace {

constexpr long RecordLength = 830;
constexpr int StepTimeoutMs = 30000;
// A key that has brought nothing about after this long is pressed again (see
// pressUntil).
constexpr int RepeatAfterMs = 3000;
constexpr int MostRepeats = 5;

Display *display = nullptr;
Window mainWindow = 0;
Window watchedBox = 0;
long boxesDestroyed = 0;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "submit_driver: %s\n", what.c_str());
    std::exit(1);
}

std::map<std::string, long> memoryOf(long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        fail("the program (pid " + std::to_string(pid) + ") has ended");
    std::map<std::string, long> found;
    std::string line;
    while (std::getline(status, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        if (key == "VmRSS" || key == "RssAnon" || key == "RssFile" || key == "RssShmem")
            found[key] = std::strtol(line.c_str() + colon + 1, nullptr, 10);
    }
    return found;
}

Window focusedWindow()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

// Handles the events that have come in: counts the boxes destroyed.
void drainEvents()
{
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == watchedBox) {
            ++boxesDestroyed;
            watchedBox = 0;
        }
    }
}

// Waits for an X event (any: the focus events on the main window, the box's
// destruction) at most the remaining time; false when the time ran out.
bool waitForEvent(std::chrono::steady_clock::time_point deadline)
{
    XFlush(display);
    if (XPending(display))
        return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR)
        fail(std::string("poll: ") + std::strerror(errno));
    return true;
}

// The window's id, title and owner, for a failure's message.
std::string describe(Window window)
{
    std::string text = std::to_string(window);
    if (window == None || window == PointerRoot)
        return text;
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        text += " \"" + std::string(name) + "\"";
        XFree(name);
    }
    Window owner = 0;
    if (XGetTransientForHint(display, window, &owner))
        text += ", over " + std::to_string(owner);
    return text + " (main window " + std::to_string(mainWindow) + ")";
}

// Waits until `done` holds, looking again after every event; false when
// `timeoutMs` passed first.
template <typename Condition>
bool waitFor(int timeoutMs, Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        drainEvents();
        if (done())
            return true;
        if (!waitForEvent(deadline))
            return false;
    }
}

template <typename Condition>
void waitUntil(const char *what, long submit, Condition done)
{
    if (!waitFor(StepTimeoutMs, done))
        fail(std::string("Submit ") + std::to_string(submit) + ": " + what + " within "
             + std::to_string(StepTimeoutMs / 1000) + " s (the focus is on " + describe(focusedWindow()) + ")");
}

void press(KeySym modifier, KeySym key)
{
    const KeyCode mod = modifier ? XKeysymToKeycode(display, modifier) : 0;
    const KeyCode code = XKeysymToKeycode(display, key);
    if (mod)
        XTestFakeKeyEvent(display, mod, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (mod)
        XTestFakeKeyEvent(display, mod, False, CurrentTime);
    XFlush(display);
}

// A box can be gone before its events are selected; that is no failure.
int ignoreBadWindow(Display *, XErrorEvent *error)
{
    if (error->error_code != BadWindow) {
        char text[256];
        XGetErrorText(error->display, error->error_code, text, sizeof text);
        fail(std::string("X error: ") + text);
    }
    return 0;
}

long fileSize(const char *path)
{
    struct stat info = {};
    return stat(path, &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4)
        fail("usage: submit_driver MAIN_WINDOW PID COUNT [SAMPLE] [DATA_FILE]");
    mainWindow = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const long pid = std::strtol(argv[2], nullptr, 10);
    const long count = std::strtol(argv[3], nullptr, 10);
    const long sample = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 100;
    const char *dataFile = argc > 5 ? argv[5] : nullptr;
    if (!mainWindow || pid <= 0 || count <= 0 || sample <= 0)
        fail("MAIN_WINDOW, PID, COUNT and SAMPLE must be positive numbers");

    display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the display");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        fail("the X server has no XTEST extension");
    XSetErrorHandler(ignoreBadWindow);
    XSelectInput(display, mainWindow, FocusChangeMask | StructureNotifyMask);

    const long startSize = dataFile ? fileSize(dataFile) : 0;
    const long startRecords = startSize > 0 ? startSize / RecordLength - 1 : 0;
    const auto start = std::chrono::steady_clock::now();
    const auto row = [&](long done) {
        std::map<std::string, long> memory = memoryOf(pid);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%.1f\n", done, memory["VmRSS"], memory["RssAnon"],
                    memory["RssFile"], memory["RssShmem"], boxesDestroyed, seconds);
        std::fflush(stdout);
        if (dataFile) {
            const long want = (startRecords + done + 1) * RecordLength;
            const long got = fileSize(dataFile);
            if (done > 0 && got != want)
                fail("after " + std::to_string(done) + " Submits the data file is " + std::to_string(got)
                     + " bytes, not " + std::to_string(want));
        }
    };

    // Without a window manager nobody gives the focus back when a box has
    // gone: it falls to the root window, and the driver puts it on the main
    // window as a click into it would.
    const auto focusOnMain = [] {
        const Window now = focusedWindow();
        if (now == mainWindow)
            return true;
        if (now == None || now == PointerRoot || now == DefaultRootWindow(display))
            XSetInputFocus(display, mainWindow, RevertToParent, CurrentTime);
        return false;
    };

    // The focus can leave the main window for a moment just after it came
    // back: the window manager passes it through a window of its own while it
    // answers the program's request to activate the main window. A key
    // pressed then goes to the window manager and the program never sees
    // it, so a key that has brought nothing about is pressed again: Alt+S
    // only while the data file has not grown (every Submit is still one
    // record in the file, which each sample checks), Return while the box
    // is still up.
    long repeats = 0;
    const auto pressUntil = [&repeats](long submit, const char *what, KeySym modifier, KeySym key, const auto &lost,
                                       const auto &done) {
        for (int attempt = 0;; ++attempt) {
            press(modifier, key);
            if (waitFor(RepeatAfterMs, done))
                return;
            if (attempt == MostRepeats || !lost())
                break;
            ++repeats;
        }
        waitUntil(what, submit, done);
    };

    row(0);
    for (long submit = 1; submit <= count; ++submit) {
        waitUntil("the main window did not get the focus back", submit, focusOnMain);
        const long before = dataFile ? fileSize(dataFile) : 0;
        Window box = 0;
        pressUntil(
            submit, "no box took the focus", XK_Alt_L, XK_s,
            [&] { return dataFile && fileSize(dataFile) == before && focusedWindow() == mainWindow; },
            [&box] {
                const Window now = focusedWindow();
                // The box is the program's window that stands over the main window.
                Window owner = 0;
                if (now == mainWindow || now == None || now == PointerRoot
                    || !XGetTransientForHint(display, now, &owner) || owner != mainWindow)
                    return false;
                box = now;
                return true;
            });
        // The program is done with the box once its window has been destroyed.
        watchedBox = box;
        XSelectInput(display, box, StructureNotifyMask);
        pressUntil(
            submit, "the box was not destroyed", 0, XK_Return,
            // A second Return is harmless: the box is gone or goes once.
            [box] { return watchedBox == box; }, [] { return watchedBox == 0; });
        if (submit % sample == 0 || submit == count) {
            waitUntil("the main window did not get the focus back", submit, focusOnMain);
            row(submit);
        }
    }
    std::fprintf(stderr, "submit_driver: %ld Submits, %ld keys pressed again\n", count, repeats);
    XCloseDisplay(display);
    return 0;
}
