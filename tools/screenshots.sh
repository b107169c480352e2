#!/usr/bin/env bash
# Takes the README's screenshots of the real program under Xvfb: the demo
# sandbox open in its window, the message log, the annotation and diff
# windows of one of its files, and a log window with branches (photographed
# by its window test on this display). Retake them after a change of the windows
# with
#
#   bash tools/screenshots.sh            # writes docs/screenshots/*.png
#
# The demo runs in a scratch folder (FW_DEMO_DIR), so your own demo and
# preferences are left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
command -v import >/dev/null || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi

out=$here/docs/screenshots
mkdir -p "$out"
scratch=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  # The program writes its preferences as it quits: let it finish first.
  [ -n "$app_pid" ] && wait "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of our own: the first free number from 90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

export FW_DEMO_DIR=$scratch/demo
export HOME=$scratch/home
mkdir -p "$HOME"
# A runtime folder of our own, so that the program started here never hands
# its folders over to another one running for the same user.
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
bash tools/demo.sh >"$scratch/demo.log" 2>&1 &
app_pid=$!

# Waits for a window whose title matches, then photographs it.
shoot() {
  local title=$1 file=$2 id=""
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    if ! kill -0 "$app_pid" 2>/dev/null; then
      echo "screenshots: the program ended; see its output:" >&2
      tail -n 30 "$scratch/demo.log" >&2
      exit 1
    fi
    sleep 0.5
  done
  if [ -z "$id" ]; then
    echo "screenshots: no window \"$title\" appeared" >&2
    exit 1
  fi
  # No window manager runs: raise the window by hand so that nothing covers it.
  xdotool windowraise "$id" 2>/dev/null || true
  sleep 2 # let it paint
  import -window "$id" "$out/$file"
  echo "wrote docs/screenshots/$file"
}

# The log window with its revision tree, on the log of a file with branches
# that the real cvs made: the window test shows it on this display and
# photographs it when asked to.
shoot_log_graph() {
  local build=${FW_BUILD_DIR:-build}
  cmake --build "$build" --target test_ui >"$scratch/log-graph-build.log" 2>&1 || {
    echo "screenshots: building test_ui failed; see $build" >&2
    exit 1
  }
  if ! FW_SCREENSHOT_DIR=$out "$build/tests/test_ui" \
      --gtest_filter=ResultWindows.LogGraphNodesChooseTheRevisionsToDiff >"$scratch/log-graph.log" 2>&1; then
    echo "screenshots: the log window test failed:" >&2
    tail -n 30 "$scratch/log-graph.log" >&2
    exit 1
  fi
  echo "wrote docs/screenshots/log-window.png"
}

# Gives the window whose title matches the keyboard and types the keys (no
# window manager runs: raising and focusing are done by hand).
keys_to() {
  local title=$1 id=""
  shift
  id=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1 || true)
  [ -n "$id" ] || return 1
  xdotool windowraise "$id" 2>/dev/null || true
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers "$@"
}

# Types a show command into the sandbox window until the result window whose
# title matches is there: the command stays off until the operation that
# makes the result has ended.
show_until() {
  local title=$1 key=$2
  for _ in $(seq 60); do
    xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 && return 0
    keys_to '^Sandbox ' "$key" || true
    sleep 1
  done
  return 1
}

# The result windows of the demo's modified file: its annotation (Annotate,
# then Show Annotation) and its diff (Diff, then Show Diff). The log window is
# taken by shoot_log_graph, on a log with branches.
shoot_results() {
  local build=${FW_BUILD_DIR:-build}
  # A second start hands the file to the running program, which selects it.
  "$build/fennelwright" "$FW_DEMO_DIR/sandbox/texts/hello.c" >/dev/null 2>&1 || true
  sleep 1
  keys_to '^Sandbox ' ctrl+alt+n
  show_until '^Annotation for ' ctrl+alt+a || { echo "screenshots: no annotation window appeared" >&2; exit 1; }
  shoot '^Annotation for ' annotation-window.png
  keys_to '^Sandbox ' ctrl+d
  show_until '^Diff ' ctrl+alt+d || { echo "screenshots: no diff window appeared" >&2; exit 1; }
  shoot '^Diff ' diff-window.png
}

shoot '^Sandbox ' sandbox-window.png
shoot '^Message Log' message-log.png
shoot_results
shoot_log_graph
