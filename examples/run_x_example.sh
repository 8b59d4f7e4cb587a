#!/usr/bin/env bash
# Runs one of the X examples on the X server of $DISPLAY (started by scripts/with_xvfb.sh) and
# plays its user with xdotool:
#   view_image     opens the picture resize_methods made, resizes the window twice (the picture
#                  must follow: a screenshot is compared in size), then presses q
#   ask_question   presses Tab twice and Enter: the answer must be 1 (No)
#
#   run_x_example.sh NAME PROGRAM OUTPUT_DIRECTORY
set -u
name=$1 program=$2 out=$3

# The id of the program's window once it is mapped, by its title.
window_of() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

case $name in
view_image)
    # The picture resize_methods wrote; without it (a stage that ran only the display tests) the
    # viewer shows a picture made here.
    picture=$(ls "$out"/resize_methods.* 2>/dev/null | head -1)
    if [ -z "$picture" ]; then
        picture="$out/resize_methods.ppm"
        convert -size 320x200 gradient:red-blue -depth 8 "$picture" || exit 1
    fi
    "$program" "$picture" &
    pid=$!
    win=$(window_of "resize_methods") || { echo "no viewer window"; kill $pid; exit 1; }
    for size in "500 300" "260 400"; do
        xdotool windowsize "$win" $size
        sleep 0.5
        got=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w" "h}')
        [ "$got" = "$size" ] || { echo "window is $got, asked for $size"; kill $pid; exit 1; }
    done
    # What the window shows, for a person to look at.
    xwd -silent -id "$win" > "$out/view_image.xwd"
    xdotool windowfocus "$win" key q
    wait $pid
    ;;
ask_question)
    "$program" > "$out/ask_question.txt" &
    pid=$!
    win=$(window_of "Question") || { echo "no dialog window"; kill $pid; exit 1; }
    sleep 0.2
    xdotool windowfocus "$win" key Tab key Tab key Return  # selects 0, then 1, then picks it
    wait $pid
    status=$?
    cat "$out/ask_question.txt"
    [ $status -eq 0 ] && grep -qx "answer: 1 (No)" "$out/ask_question.txt"
    ;;
*)
    echo "unknown example $name" >&2
    exit 2
    ;;
esac
