// SPDX-License-Identifier: MIT
// The start-up as a user or a test tool sees it, from outside the program:
// starts PROGRAM and asks the X server, over and over, for a top-level window
// that is viewable and carries TITLE. Prints two times in milliseconds from
// just before the exec: when the poll first found that window, and when the
// server reported the mapping of a new top-level window (MapNotify on the
// root, read as it arrives). Then ends the program (SIGTERM) and waits for it.
//   window_poll TITLE PROGRAM [ARGUMENT...]
// Plain xcb: the poller must not itself load what it measures.

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::string property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 256), nullptr);
    std::string value;
    if (reply && reply->format == 8)
        value.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

bool viewable(xcb_connection_t *c, xcb_window_t w)
{
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return shown;
}

std::set<xcb_window_t> topLevels(xcb_connection_t *c, xcb_window_t root)
{
    std::set<xcb_window_t> windows;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        windows.insert(children, children + xcb_query_tree_children_length(tree));
    }
    std::free(tree);
    return windows;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_poll TITLE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const std::string title = argv[1];
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "window_poll: no X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netName = intern(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // The windows that were there before: none of them is the program's.
    const std::set<xcb_window_t> before = topLevels(c, root);

    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "window_poll: cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }

    double found = -1;
    double mapped = -1;
    // The mapping's moment is when the event is read: at the latest in the
    // turn that finds the window, whose replies come after it.
    const auto readEvents = [&] {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && mapped < 0 && !before.count(map->window))
                mapped = nowMs() - start;
            std::free(event);
        }
    };
    while (found < 0 && nowMs() - start < 20000) {
        readEvents();
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "window_poll: the program ended before its window was found\n");
            return 1;
        }
        for (const xcb_window_t w : topLevels(c, root)) {
            if (before.count(w))
                continue;
            std::string name = property(c, w, netName, utf8);
            if (name.empty())
                name = property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            if (name == title && viewable(c, w)) {
                found = nowMs() - start;
                break;
            }
        }
    }
    readEvents();
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    xcb_disconnect(c);
    if (found < 0) {
        std::fprintf(stderr, "window_poll: no viewable window \"%s\" within 20 s\n", title.c_str());
        return 1;
    }
    std::printf("%.2f %.2f\n", found, mapped);
    return 0;
}
