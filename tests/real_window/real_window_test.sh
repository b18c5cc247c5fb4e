#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the built program in a real X window, as a person does: its own Xvfb display
# with a small window manager, keys and clicks from xdotool, and what a user can see or
# copy read back (the clipboard, the window's title and size).
#
#   real_window_test.sh CASE BIN_DIR
#
# CASE is one of the functions named case_* below. Each run has its own display, its own
# copy of the program (so the program's folder, and its data folder, are the test's) and
# its own HOME, so cases can run side by side. With OMBREL_SCREENSHOTS=DIR set, the
# screens a case passes through are saved there as PNG files.
set -euo pipefail

CASE=$1
BIN_DIR=$2

WORK=$(mktemp -d)
PIDS=()
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# How long a case waits for something the program is sure to do: only a hang guard, as a
# wait ends the moment its outcome is there, and a busy machine can take many seconds.
HANG_GUARD=60

# Runs the command (a function or program with its arguments) until it succeeds; false
# when the hang guard's time passes first.
eventually() {
    local deadline=$((SECONDS + HANG_GUARD))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

fail() {
    echo "FAIL ($CASE): $*" >&2
    shot "failure"
    # What the program printed, such as a sanitizer's report, which can take a few
    # seconds to finish while the window is already gone.
    if [[ -n ${PROGRAM:-} ]]; then
        timeout 10 tail --pid="$PROGRAM" -f /dev/null || true
        tail -n 60 "$WORK/program.log" >&2
    fi
    exit 1
}

# --- the display, the window manager and the program ------------------------------------

start_display() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/displayfd" >/dev/null 2>&1 &
    PIDS+=($!)
    # On a loaded machine the display and the window manager can take many seconds to
    # come up.
    eventually test -s "$WORK/displayfd" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$WORK/displayfd")"
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    PIDS+=($!)
    eventually window_manager_running ||
        fail "the window manager did not start: $(tail -n 5 "$WORK/openbox.log" | tr '\n' ' ')"
}
window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# The program runs from a folder of its own, next to its native library, as installed.
install_program() {
    mkdir -p "$WORK/app" "$WORK/home"
    cp "$BIN_DIR/ombrel" "$BIN_DIR/libkelbrin.so" "$WORK/app/"
}

start_program() {
    HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
        XDG_CACHE_HOME="$WORK/home/.cache" QT_QPA_PLATFORM=xcb LANG=en_US.UTF-8 LANGUAGE=en \
        "$WORK/app/ombrel" >>"$WORK/program.log" 2>&1 &
    PROGRAM=$!
    PIDS+=($!)
    WIN=$(timeout "$HANG_GUARD" xdotool search --sync --onlyvisible --name '^Calculator$' | head -n1) ||
        fail "the calculator window did not appear"
    # A person clicks the window or the window manager activates it; both give it the keyboard.
    xdotool windowactivate --sync "$WIN"
    sleep 0.5
}

# A vault made by the developer tool in the program's default data folder.
make_vault() {
    local password=$1
    mkdir -p "$WORK/files"
    convert -size 320x240 gradient:navy-orange "$WORK/files/sunset.png"
    echo "notes" >"$WORK/files/notes.txt"
    printf '%s' "$password" >"$WORK/password"
    "$BIN_DIR/ombrel-vaulttool" create --data-dir "$WORK/app/encrypted_data" --password-file "$WORK/password" \
        --from "$WORK/files" >/dev/null
}

# --- what a person does and sees ---------------------------------------------------------

# Window-relative geometry: the window is frameless, so its client area is all of it.
window_geometry() {
    local shape
    shape=$(xdotool getwindowgeometry --shell "$WIN" 2>/dev/null) || return 1
    eval "$shape"
    WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}

click_at() { # x y, relative to the window
    xdotool mousemove --window "$WIN" "$1" "$2" click 1
    sleep 0.3
}

type_keys() {
    xdotool type --delay 60 "$1"
    sleep 0.3
}

press() {
    xdotool key --delay 60 "$@"
    sleep 0.3
}

# The on-screen keyboard: nine rows of 56 px at the bottom, at most 500 px wide and
# centred, with four keys of equal width in the digit rows. Row 1 is the top row.
KEY_ROW_HEIGHT=56
click_digit_row_key() { # row column (both from 1)
    window_geometry
    local width=$((WW < 500 ? WW : 500))
    local left=$(((WW - width) / 2))
    local x=$((left + width * (2 * $2 - 1) / 8))
    local y=$((WH - (9 - $1) * KEY_ROW_HEIGHT - KEY_ROW_HEIGHT / 2))
    click_at "$x" "$y"
}

clipboard() {
    timeout 5 xclip -o -selection clipboard 2>/dev/null || true
}
clipboard_filled() {
    [[ -n "$(clipboard)" ]]
}

# The result line lies right above the keyboard (at full-height rows unless a y is
# given); a click on it copies the result. The keys and the click reach the program in
# the order they were sent, so what it copies is the result of every key before.
copied_result() {
    window_geometry
    # xclip stays behind to serve what it set; it must not hold the caller's output open.
    printf '' | xclip -selection clipboard >/dev/null 2>&1
    click_at $((WW - 60)) "${1:-$((WH - 9 * KEY_ROW_HEIGHT - 30))}"
    eventually clipboard_filled || true
    clipboard
}

expect_result() { # text [y of the result line]
    local want=$1 got
    got=$(copied_result "${2:-}")
    [[ "$got" == "$want" ]] || fail "the result line copied '$got', expected '$want'"
}

# The colour of one pixel of the screen, as #RRGGBB.
pixel_at() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1
}

# A dialog's rounded corners show what lies behind them, with or without a compositor:
# outside the rounding there is the window below, not a black square.
# (Looked at until the dialog has been drawn.)
expect_rounded_corners_see_through() {
    local dialog
    dialog=$(timeout "$HANG_GUARD" xdotool search --sync --onlyvisible --name "^$1\$" | head -n1) ||
        fail "no '$1' dialog"
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    eventually corners_see_through || true
    [[ "$CORNER" != "#000000" ]] || fail "the '$1' dialog has black corners"
    [[ "$CORNER" != "$INSIDE" ]] || fail "the '$1' dialog is square ($CORNER at its corner)"
}
corners_see_through() { # of the window at X, Y, WIDTH
    CORNER=$(pixel_at $((X + 1)) $((Y + 1)))
    INSIDE=$(pixel_at $((X + WIDTH / 2)) $((Y + 30)))
    [[ "$CORNER" != "#000000" && "$CORNER" != "$INSIDE" ]]
}

title_is() {
    [[ "$(xdotool getwindowname "$WIN")" == "$1" ]]
}

wait_for_title() {
    eventually title_is "$1" || fail "the window's title stayed '$(xdotool getwindowname "$WIN")', expected '$1'"
}

window_width_is() { # width [height]
    window_geometry || return 1
    ((WW == $1)) && [[ -z "${2:-}" || $WH == "$2" ]]
}
window_wider_than() {
    window_geometry
    ((WW > $1))
}

shot() {
    [[ -n "${OMBREL_SCREENSHOTS:-}" && -n "${DISPLAY:-}" ]] || return 0
    mkdir -p "$OMBREL_SCREENSHOTS"
    import -window root "$OMBREL_SCREENSHOTS/$CASE-$1.png" 2>/dev/null || true
}

# --- cases ------------------------------------------------------------------------------

# With a vault in the data folder, as for every user after the first day: no hint bubble
# is shown, so nothing but the screen's own focus rules puts the keyboard in the field.
case_typing_from_start() {
    make_vault "2468"
    start_program
    type_keys "12+30"
    shot "typed"
    expect_result "42"
}

case_keyboard_after_on_screen_keys() {
    make_vault "2468"
    start_program
    click_digit_row_key 7 1 # "1"
    type_keys "5"
    click_digit_row_key 5 4 # "+"
    type_keys "5"
    expect_result "20"
    # A click on the page outside any key leaves the keyboard with the field too.
    click_at 40 120
    type_keys "0"
    expect_result "65"
}

case_password_opens_vault() {
    make_vault "2468"
    start_program
    window_geometry
    local calc_width=$WW
    type_keys "2468"
    press Return
    wait_for_title "Vault"
    eventually window_wider_than "$calc_width" || fail "the window kept the calculator's width ($WW)"
    shot "vault"
}

# Opens a vault and its first file, a text: the viewer takes the whole screen and
# Escape gives the window back.
case_viewer_full_screen_and_back() {
    make_vault "2468"
    start_program
    type_keys "2468"
    press Return
    wait_for_title "Vault"
    shot "reminder"
    expect_rounded_corners_see_through "Hint"
    press Return # the weak-password reminder's OK
    sleep 0.5
    window_geometry
    local vault_width=$WW
    click_at 115 215 # the first tile: notes.txt
    eventually window_width_is 1280 1024 || fail "the viewer did not fill the screen (${WW}x$WH)"
    shot "file-page"
    press Escape
    eventually window_width_is "$vault_width" || fail "Escape left the window at ${WW}x$WH"
}

# The grid by the keyboard alone: Home and the arrows move the framed tile, Enter enters a
# folder and opens its picture full screen, Escape closes the viewer and Backspace goes
# back up to the root as it was.
case_grid_keyboard() {
    mkdir -p "$WORK/files/Trips"
    convert -size 320x240 gradient:navy-orange "$WORK/files/sunset.png"
    convert -size 320x240 gradient:white-teal "$WORK/files/Trips/beach.png"
    echo "notes" >"$WORK/files/notes.txt"
    printf '%s' "2468" >"$WORK/password"
    "$BIN_DIR/ombrel-vaulttool" create --data-dir "$WORK/app/encrypted_data" --password-file "$WORK/password" \
        --from "$WORK/files" >/dev/null
    start_program
    type_keys "2468"
    press Return
    wait_for_title "Vault"
    press Return # the weak-password reminder's OK
    sleep 0.5
    window_geometry
    local vault_width=$WW vault_height=$WH
    press End Home # the first tile: Trips
    sleep 1
    import -window "$WIN" "$WORK/root.png"
    shot "root"
    press Right Right Return # sunset.png, the third tile
    eventually window_width_is 1280 1024 || fail "Enter did not open the picture full screen (${WW}x$WH)"
    shot "picture"
    press Escape
    eventually window_width_is "$vault_width" "$vault_height" || fail "Escape left the window at ${WW}x$WH"
    press Home Return # into Trips
    eventually window_differs_from "$WORK/root.png" || fail "Enter did not enter the folder"
    press Home Return # beach.png
    eventually window_width_is 1280 1024 || fail "Enter did not open the folder's picture (${WW}x$WH)"
    press Escape
    eventually window_width_is "$vault_width" "$vault_height" || fail "Escape left the window at ${WW}x$WH"
    shot "folder"
    press BackSpace
    eventually window_shows "$WORK/root.png" || fail "Backspace did not go back to the root as it was"
}
window_shows() { # a picture of the window
    import -window "$WIN" "$WORK/now.png" 2>/dev/null || return 1
    compare -metric AE "$1" "$WORK/now.png" null: >/dev/null 2>&1
}

# A video played to its end starts again with Space: a second of red, then a second of
# blue; at the end the blue last frame stays, and Space brings the red start back.
case_video_again_after_the_end() {
    mkdir -p "$WORK/files"
    ffmpeg -v error -f lavfi -i "color=c=red:s=320x240:d=1:r=25" -f lavfi -i "color=c=blue:s=320x240:d=1:r=25" \
        -filter_complex "[0:v][1:v]concat=n=2:v=1[v]" -map "[v]" -c:v libx264 -pix_fmt yuv420p \
        "$WORK/files/clip.mp4"
    printf '%s' "2468" >"$WORK/password"
    "$BIN_DIR/ombrel-vaulttool" create --data-dir "$WORK/app/encrypted_data" --password-file "$WORK/password" \
        --from "$WORK/files" >/dev/null
    start_program
    type_keys "2468"
    press Return
    wait_for_title "Vault"
    press Return # the weak-password reminder's OK
    sleep 0.5
    press Home Return
    # The video's OpenGL view makes the toolkit build the window anew: it is found again.
    eventually find_window "Vault" || fail "the vault window is gone"
    eventually window_width_is 1280 1024 || fail "the video did not open full screen (${WW}x$WH)"
    eventually centre_is_blue || fail "the video did not reach its blue end (the centre is $CENTRE)"
    # The last frame stays once the end is reached; Space then plays from the start.
    sleep 3
    shot "ended"
    press space
    eventually centre_is_red || fail "Space after the end did not play the video again (the centre is $CENTRE)"
    shot "again"
    press Escape
    eventually window_width_is 1180 820 || fail "the vault window is ${WW}x$WH after the video"
}
find_window() { # title
    WIN=$(xdotool search --onlyvisible --name "^$1\$" | head -n1) && [[ -n "$WIN" ]] &&
        xdotool getwindowgeometry "$WIN" >/dev/null 2>&1
}
centre_colour() {
    window_geometry
    CENTRE=$(pixel_at $((WX + WW / 2)) $((WY + WH / 2)))
}
centre_is_blue() { # blue clearly above red and green
    centre_colour
    local r=$((16#${CENTRE:1:2})) g=$((16#${CENTRE:3:2})) b=$((16#${CENTRE:5:2}))
    ((b > 150 && r < 100 && g < 100))
}
centre_is_red() {
    centre_colour
    local r=$((16#${CENTRE:1:2})) g=$((16#${CENTRE:3:2})) b=$((16#${CENTRE:5:2}))
    ((r > 150 && g < 100 && b < 100))
}

# Shift+Esc leaves a vault at once: from the grid, and from the viewer in full screen,
# the calculator comes back in its own shape; the viewer's full screen is not the size
# the next vault opens in.
case_quick_return_key() {
    make_vault "2468"
    start_program
    type_keys "2468"
    press Return
    wait_for_title "Vault"
    timeout "$HANG_GUARD" xdotool search --sync --onlyvisible --name '^Hint$' >/dev/null ||
        fail "no weak-password reminder"
    press Return # its OK
    eventually window_width_is 1180 820 || fail "the vault window is ${WW}x$WH"
    shot "vault"
    press shift+Escape
    wait_for_title "Calculator"
    eventually window_width_is 440 780 || fail "the calculator came back at ${WW}x$WH"
    shot "calculator"

    # A fresh calculator: the password is all that is typed.
    type_keys "2468"
    press Return
    wait_for_title "Vault"
    eventually window_width_is 1180 820 || fail "the vault window is ${WW}x$WH the second time"
    click_at 115 215 # the first tile
    eventually window_width_is 1280 1024 || fail "the viewer did not fill the screen (${WW}x$WH)"
    shot "viewer"
    press shift+Escape
    wait_for_title "Calculator"
    eventually window_width_is 440 780 || fail "the calculator came back at ${WW}x$WH from the viewer"

    type_keys "2468"
    press Return
    wait_for_title "Vault"
    eventually window_width_is 1180 820 || fail "after the viewer the vault window is ${WW}x$WH"
    press shift+Escape
    wait_for_title "Calculator"
    type_keys "7*6"
    expect_result "42"
}

# A double click on the title bar maximises the window and a second one restores it.
case_title_bar_double_click() {
    start_program
    window_geometry
    local normal_width=$WW
    xdotool mousemove --window "$WIN" 300 24 click --repeat 2 --delay 80 1
    eventually window_width_is 1280 || fail "a double click on the title bar did not maximise (${WW}x$WH)"
    shot "maximised"
    xdotool mousemove --window "$WIN" 300 24 click --repeat 2 --delay 80 1
    eventually window_width_is "$normal_width" || fail "a second double click did not restore (${WW}x$WH)"
}

# At the smallest size the window allows, the bottom row of keys is still there to click.
case_smallest_window() {
    make_vault "2468"
    start_program
    xdotool windowsize --sync "$WIN" 380 640
    eventually window_width_is 380 640 || fail "the window is ${WW}x$WH"
    type_keys "7"
    click_at $((WW - 60)) $((WH - 12)) # the right half of the last row: submit
    click_at 60 $((WH - 12))           # its left end: pi
    shot "typed"
    expect_result "21.9911485751286" 146
}

case_escape_from_about() {
    start_program
    shot "start"
    click_at 28 24 # the menu button at the left of the window bar
    shot "about"
    press Escape
    type_keys "7*6"
    expect_result "42"
}

# A phone on the network, played by the phone simulator: it reads the invitation from the
# QR code on the screen and connects to this machine only. The codes are confirmed, the
# password opens its vault read-only, and with the phone frozen the close button still
# ends the program at once with exit code 0.
case_network_share() {
    mkdir -p "$WORK/phone" "$WORK/files"
    convert -size 320x240 gradient:navy-orange "$WORK/files/sunset.png"
    printf '%s' "2468" >"$WORK/password"
    "$BIN_DIR/ombrel-vaulttool" create --data-dir "$WORK/phone" --password-file "$WORK/password" \
        --from "$WORK/files" >/dev/null
    start_program
    click_at 28 24   # the menu
    click_at 120 264 # Connect to Phone, the first entry under the header
    eventually qr_shown || fail "the screen shows no QR code"
    shot "code"
    local invite=$QR
    "$BIN_DIR/ombrel-phonesim" --invite "$invite" --data-dir "$WORK/phone" --name "Pixel 8" \
        >"$WORK/phone.log" 2>&1 &
    local phone=$!
    PIDS+=($phone)
    # The phone prints the code once the handshake is done; the screen then trades the
    # QR code for the comparison.
    eventually grep -q '^code ' "$WORK/phone.log" || fail "the phone did not connect"
    eventually qr_gone || fail "the screen still shows the QR code"
    shot "compare"
    # The pointer rests on Codes match before the picture, so that its hover look is no
    # change.
    xdotool mousemove --window "$WIN" 302 495
    sleep 0.3
    import -window "$WIN" "$WORK/compare.png"
    click_at 302 495 # Codes match
    eventually window_differs_from "$WORK/compare.png" || fail "the codes' comparison stayed on the screen"
    shot "connected"
    click_at 220 477 # Done
    click_at 28 24   # back to the calculator
    type_keys "2468"
    press Return
    wait_for_title "Vault"
    sleep 2
    shot "vault"

    kill -STOP "$phone"
    window_geometry
    local start rc=0 ms
    start=$(date +%s%N)
    click_at $((WW - 23)) 24 # the window's close button
    # It ends by itself although the phone never answers: waited for with the hang guard
    # only, however long a busy machine takes to tear it down.
    eventually program_ended || fail "the program did not end while the phone was frozen"
    wait "$PROGRAM" || rc=$?
    ms=$((($(date +%s%N) - start) / 1000000))
    kill -CONT "$phone"
    ((rc == 0)) || fail "the program ended with exit code $rc"
    echo "the program ended $ms ms after the close button"
}
# A picture on this computer added with the mouse: the bar's Add, "Add files...", the
# desktop's file picker, Add in the dialog; the grid then shows the picture's thumbnail.
case_add_picture() {
    make_vault "2468"
    mkdir -p "$WORK/pictures"
    # Magenta with a green disc: colours nothing else on the vault screen has.
    convert -size 640x480 xc:'#D02090' -fill '#20C040' -draw 'circle 320,240 320,100' \
        "$WORK/pictures/flower.jpg"
    start_program
    type_keys "2468"
    press Return
    wait_for_title "Vault"
    timeout "$HANG_GUARD" xdotool search --sync --onlyvisible --name '^Hint$' >/dev/null ||
        fail "no weak-password reminder"
    press Return # its OK
    eventually reminder_gone || fail "the reminder stayed"
    window_geometry
    # Nothing on the screen has the picture's colour before it is added.
    ! thumbnail_shown || fail "magenta before adding ($MAGENTA)"
    # The bottom bar: Decrypt, Add, Delete, Refresh side by side; Add opens its menu over
    # the bar, "Add files..." first.
    click_at $((WW * 3 / 8)) $((WH - 32))
    shot "add-menu"
    click_at $((WW / 4 + 40)) $((WH - 64 + 18))
    local picker
    picker=$(timeout "$HANG_GUARD" xdotool search --sync --onlyvisible --name '^Choose the files to add to the vault$' |
        head -n1) || fail "the file picker did not open"
    xdotool windowactivate --sync "$picker" 2>/dev/null || true
    sleep 0.5
    type_keys "$WORK/pictures/flower.jpg"
    shot "picker"
    press Return
    local dialog
    dialog=$(timeout "$HANG_GUARD" xdotool search --sync --onlyvisible --name '^Add to vault$' | head -n1) ||
        fail "the add dialog did not open"
    shot "add-dialog"
    # Add is the dialog's last button, at its bottom right.
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove --window "$dialog" $((WIDTH - 70)) $((HEIGHT - 38)) click 1
    dialog=$(timeout "$HANG_GUARD" xdotool search --sync --onlyvisible --name '^Completed$' | head -n1) ||
        fail "the add run did not complete"
    shot "added"
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove --window "$dialog" $((WIDTH - 70)) $((HEIGHT - 38)) click 1 # OK, in Add's place
    eventually thumbnail_shown || fail "no thumbnail of the added picture in the grid (magenta share $MAGENTA)"
    shot "grid"
}
reminder_gone() {
    ! xdotool search --onlyvisible --name '^Hint$' >/dev/null 2>&1
}
# The share of the window's pixels in the added picture's magenta, in thousandths.
magenta_share() {
    convert "$1" -fuzz 12% -fill white -opaque '#D02090' -fill black +opaque white -colorspace gray \
        -format '%[fx:int(1000*mean)]' info: 2>/dev/null
}
thumbnail_shown() {
    import -window "$WIN" "$WORK/now.png" 2>/dev/null || return 1
    MAGENTA=$(magenta_share "$WORK/now.png")
    ((MAGENTA >= 10))
}
program_ended() { # gone, or a zombie waiting for this shell
    local stat
    stat=$(cat "/proc/$PROGRAM/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [[ ${stat%% *} == Z ]]
}
qr_shown() {
    import -window "$WIN" "$WORK/qr.png" 2>/dev/null || return 1
    QR=$(zbarimg --raw -q "$WORK/qr.png" 2>/dev/null) && [[ -n "$QR" ]]
}
window_differs_from() { # a picture of the window
    import -window "$WIN" "$WORK/now.png" 2>/dev/null || return 1
    local status=0
    compare -metric AE "$1" "$WORK/now.png" null: >/dev/null 2>&1 || status=$?
    ((status == 1))
}
qr_gone() {
    import -window "$WIN" "$WORK/now.png" 2>/dev/null && ! zbarimg --raw -q "$WORK/now.png" >/dev/null 2>&1
}

start_display
install_program
"case_$CASE"
echo "PASS ($CASE)"
