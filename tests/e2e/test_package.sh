#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed Debian package (scripts/test builds and installs it before the
# end-to-end tests): its files are in place and valid, and /usr/bin/dialvane,
# started from a directory of its own, writes its credits there, scrolls them
# in Help > About and stores a submitted call there; /usr/bin/dialvane-calls
# exports calls, and the manual pages and the copyright file are in place.
# It runs the package installed system-wide, so nothing runs beside it:
# e2e: runs alone
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

installed=/usr/bin/dialvane
app_id=org.dialvane.dialvane

owner=$(dpkg-query -S "$installed" 2>/dev/null | cut -d: -f1)
[ "$owner" = dialvane ] || e2e_fail "$installed is not from the dialvane package; build and install it first:
  (cd build && cpack -G DEB) && apt-get install -y --reinstall ./build/dialvane_*.deb"

for file in /usr/share/applications/$app_id.desktop \
            /usr/share/metainfo/$app_id.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/$app_id.svg \
            /usr/share/icons/hicolor/48x48/apps/$app_id.png \
            /usr/share/icons/hicolor/128x128/apps/$app_id.png \
            /usr/share/icons/hicolor/256x256/apps/$app_id.png; do
  [ -s "$file" ] || e2e_fail "the package did not install $file"
done
desktop-file-validate /usr/share/applications/$app_id.desktop \
  || e2e_fail "the installed desktop entry does not validate"
grep -qx 'Exec=dialvane' /usr/share/applications/$app_id.desktop \
  || e2e_fail "the desktop entry does not start dialvane"
for size in 48 128 256; do
  got=$(identify -format '%wx%h' /usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png 2>/dev/null)
  [ "$got" = "${size}x${size}" ] || e2e_fail "the ${size}x${size} icon is $got"
done
depends=$(dpkg-query -W -f='${Depends}' dialvane)
depends_on() { [[ ", $depends," == *", $1"[\ ,]* ]]; }
for needed in fonts-liberation2 qt6-qpa-plugins qt6-wayland; do
  depends_on "$needed" || e2e_fail "the package does not depend on $needed: $depends"
done
# Every library the programs load comes from a package it depends on, by
# whatever name this release gives it (libqt6core6 on Debian 12, libqt6core6t64
# on 13).
libraries=$(readelf -d /usr/bin/dialvane /usr/bin/dialvane-calls | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
[ -n "$libraries" ] || e2e_fail "readelf lists no library the programs need"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null) || e2e_fail "dpkg-architecture is missing (dpkg-dev)"
for library in $libraries; do
  # The native library, not a 32-bit copy of it (libc6-i386 has a libm.so.6 too).
  provider=$(dpkg-query -S "*/$multiarch/$library" 2>/dev/null | head -n 1 | cut -d: -f1)
  [ -n "$provider" ] || e2e_fail "no installed package holds $library"
  depends_on "$provider" || e2e_fail "the programs need $library from $provider, which the package does not depend on: $depends"
done
# sync's database libraries and its record hash come in for dialvane-calls
# alone.
for needed in libpq5 libsqlite3-0 libxxhash0; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || e2e_fail "the package does not depend on $needed: $depends"
done
readelf -d "$installed" | grep -Eq 'NEEDED.*(libpq|libsqlite3|libxxhash)' && e2e_fail "$installed links a library of sync's"
[ -s /usr/lib/systemd/user/dialvane-sync.service ] || e2e_fail "the package did not install the sync user service"
# The window icon is a PNG: nothing the program needs comes from Qt's SVG support.
[[ ", $depends," == *", libqt6svg6"[\ ,]* ]] && e2e_fail "the package still depends on libqt6svg6: $depends"

# The documentation Debian wants: copyright, both changelogs, manual pages.
for file in /usr/share/doc/dialvane/copyright /usr/share/doc/dialvane/changelog.gz \
            /usr/share/doc/dialvane/changelog.Debian.gz \
            /usr/share/man/man1/dialvane.1.gz /usr/share/man/man1/dialvane-calls.1.gz; do
  [ -s "$file" ] || e2e_fail "the package did not install $file"
done
zcat /usr/share/doc/dialvane/changelog.gz | grep -q '^## 1.0.0' \
  || e2e_fail "changelog.gz is not the project's CHANGELOG.md"
for page in dialvane dialvane-calls; do
  text=$(MANWIDTH=80 man "$page" 2>/dev/null) || e2e_fail "man $page does not show its page"
  grep -q "^NAME" <<<"$text" || e2e_fail "man $page shows no NAME section"
done

# dialvane-calls, installed beside the program, exports a data file it never writes.
calls_dir=$(mktemp -d)
printf '%-20s%-20s%-10s%-10s%-250s%-250s%-250s%-20s%830s' "Packaged, Co" "Pat" "09:00:00" "24.12.2026" \
  "Line one" "" "" "Marwenna" "" >"$calls_dir/PrevCallers.dat"
before=$(sha256sum <"$calls_dir/PrevCallers.dat")
(cd "$calls_dir" && /usr/bin/dialvane-calls export -o calls.csv) \
  || e2e_fail "the installed dialvane-calls could not export"
expected=$'Company,Caller,CallTime,CallDate,Problem,Response,Action,TakenBy\r\n"Packaged, Co",Pat,09:00:00,24.12.2026,Line one,,,Marwenna\r'
[ "$(cat "$calls_dir/calls.csv")" = "$expected" ] || e2e_fail "the installed dialvane-calls exported: $(cat -A "$calls_dir/calls.csv")"
[ "$(sha256sum <"$calls_dir/PrevCallers.dat")" = "$before" ] || e2e_fail "dialvane-calls changed the data file"
/usr/bin/dialvane-calls --version | grep -qx "dialvane-calls [0-9.]*" || e2e_fail "dialvane-calls --version"
rm -rf "$calls_dir"

# The About window must find the credits in the working directory, since the
# installed program has none beside it.
[ -e "/usr/bin/DV Credits.txt" ] && e2e_fail "a stray /usr/bin/DV Credits.txt would hide what this test checks"

e2e_begin
e2e_start_app "$installed"
e2e_wait_window Dialvane 30
main=$E2E_WINDOW
[ -f "$E2E_WORK/DV Credits.txt" ] || e2e_fail "the installed program wrote no \"DV Credits.txt\" into its working directory"
grep -q '^DIALVANE' "$E2E_WORK/DV Credits.txt" || e2e_fail "\"DV Credits.txt\" does not hold the credits"

# Help > About: the panel is the blue gradient alone (no red at all) until the
# credits come up from below, and the window closes itself after the last line.
e2e_open_about "$main"
about=$E2E_WINDOW
lit=0
for shot in 1 2 3 4 5 6 7 8 9 10; do
  sleep 0.2
  path=$(e2e_screenshot "about-$shot" "$about") || break
  # The panel, inside its border: 8,8 and 433 x 281 pixels in the client area.
  red=$(convert "$path" -crop 417x265+16+16 +repage -channel R -separate -threshold 40% \
        -format '%[fx:mean]' info: 2>/dev/null)
  if [ -n "$red" ] && awk -v r="$red" 'BEGIN { exit !(r > 0.001) }'; then
    lit=1
    break
  fi
done
[ "$lit" = 1 ] || e2e_fail "no credits rose in the About panel (screenshots in $E2E_TMP)"
e2e_wait_gone "$about" 60

# A call submitted from the installed program lands in the working directory.
e2e_activate "$main"
e2e_type "Packaged Co"
e2e_key alt+s
e2e_answer_saved "$main"
data="$E2E_WORK/PrevCallers.dat"
[ -f "$data" ] || e2e_fail "Submit wrote no PrevCallers.dat into the working directory"
[ "$(stat -c %s "$data")" -eq 1660 ] || e2e_fail "PrevCallers.dat is $(stat -c %s "$data") bytes, not 1660"
e2e_expect_bytes "$data" 0 20 'Packaged Co' "Company"
e2e_expect_bytes "$data" 810 20 '(Select a name)' "TakenBy"

e2e_exit "$main"

e2e_pass
