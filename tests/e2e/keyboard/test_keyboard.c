// SPDX-License-Identifier: MIT
// One keyboard for the whole of an end-to-end test on a wlroots compositor:
// wtype makes a keyboard for each call, and every one that goes leaves the
// seat without a keymap for a moment (which Qt warns of) and can take the
// focus with it. Reads commands from standard input, one a line, and says
// "ok" once the compositor has each:
//   key MODS NAME   presses and lets go the key of keysym NAME (an X keysym
//                   name: h, Return, U20AC) with the modifiers MODS held
//                   (a mask: 1 Shift, 4 Control, 8 Alt, 64 Logo)
// Every keysym gets a key code of its own; the keymap grows as names come.
#define _GNU_SOURCE
#include "virtual-keyboard-client.h"

#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum { MaxKeys = 200 };

static struct zwp_virtual_keyboard_manager_v1 *manager;
static struct wl_seat *seat;
static char *names[MaxKeys];
static int key_count;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The keymap: key code 9 + i types names[i]; the types and modifiers are
// xkbcommon's complete set, so Alt is Mod1 as everywhere.
static void upload_keymap(struct zwp_virtual_keyboard_v1 *keyboard)
{
    char *text = NULL;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    fprintf(out, "xkb_keymap {\nxkb_keycodes \"test\" {\nminimum = 8;\nmaximum = %d;\n", 9 + MaxKeys);
    for (int i = 0; i < key_count; ++i)
        fprintf(out, "<K%d> = %d;\n", i, 9 + i);
    fprintf(out, "};\nxkb_types \"test\" { include \"complete\" };\n"
                 "xkb_compatibility \"test\" { include \"complete\" };\nxkb_symbols \"test\" {\n");
    for (int i = 0; i < key_count; ++i)
        fprintf(out, "key <K%d> {[ %s ]};\n", i, names[i]);
    fprintf(out, "};\n};\n");
    fclose(out);
    int fd = memfd_create("test-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size + 1) != (ssize_t)(size + 1)) {
        fprintf(stderr, "test_keyboard: no keymap\n");
        exit(1);
    }
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)(size + 1));
    close(fd);
    free(text);
}

static int key_of(struct zwp_virtual_keyboard_v1 *keyboard, const char *name)
{
    for (int i = 0; i < key_count; ++i)
        if (strcmp(names[i], name) == 0)
            return i;
    if (key_count == MaxKeys)
        return -1;
    names[key_count] = strdup(name);
    ++key_count;
    upload_keymap(keyboard);
    return key_count - 1;
}

int main(void)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "test_keyboard: no Wayland compositor\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!manager || !seat) {
        fprintf(stderr, "test_keyboard: the compositor has no virtual keyboards\n");
        return 1;
    }
    struct zwp_virtual_keyboard_v1 *keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    // A keymap before any key: the compositor hands it to every client.
    key_of(keyboard, "Shift_L");
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);

    char line[256], name[128];
    unsigned mods;
    while (fgets(line, sizeof line, stdin)) {
        if (sscanf(line, "key %u %127s", &mods, name) == 2) {
            const int key = key_of(keyboard, name);
            if (key < 0) {
                printf("too many keys\n");
                fflush(stdout);
                continue;
            }
            if (mods) {
                zwp_virtual_keyboard_v1_modifiers(keyboard, mods, 0, 0, 0);
                wl_display_roundtrip(display);
            }
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), (uint32_t)key + 1, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_display_roundtrip(display);
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), (uint32_t)key + 1, WL_KEYBOARD_KEY_STATE_RELEASED);
            wl_display_roundtrip(display);
            if (mods) {
                zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
                wl_display_roundtrip(display);
            }
        }
        printf("ok\n");
        fflush(stdout);
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
