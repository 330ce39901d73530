#!/usr/bin/env bash
# Runs a command on a desktop of its own: an X server (Xvfb) with a real
# window manager (openbox) and a private session bus, the way a user's
# session looks to the program. Nothing of the user's session is touched.
#
#   desktop-session.sh [--screen WxH] COMMAND [ARGS...]
#
# The command gets DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and
# XDG_CONFIG_HOME of the session; its exit status is the script's. Every
# process the script started is stopped when the command ends.
set -u
screen=1920x1080
if [[ ${1:-} == --screen ]]; then screen=$2; shift 2; fi
[[ $# -gt 0 ]] || { echo "usage: $0 [--screen WxH] COMMAND [ARGS...]" >&2; exit 2; }

D=$(mktemp -d "${TMPDIR:-/tmp}/vellicue-desktop.XXXXXX")
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$D"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

wait_for() { for _ in $(seq 200); do eval "$1" && return 0; sleep 0.05; done; echo "desktop-session: timeout: $1" >&2; return 1; }

mkdir -m 700 "$D/run"
mkdir -p "$D/config/openbox"
export XDG_RUNTIME_DIR=$D/run XDG_CONFIG_HOME=$D/config

# The X server picks a free display and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$D/display" >"$D/xvfb.log" 2>&1 &
pids+=($!)
wait_for '[[ -s $D/display ]]' || exit 1
export DISPLAY=:$(head -n1 "$D/display")

dbus-daemon --session --fork --address="unix:path=$D/run/bus" --print-address=3 --print-pid=4 \
  3>"$D/bus.addr" 4>"$D/bus.pid" || exit 1
pids+=("$(cat "$D/bus.pid")")
export DBUS_SESSION_BUS_ADDRESS=$(cat "$D/bus.addr")

# openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $D/wm-ready" >"$D/openbox.log" 2>&1 &
pids+=($!)
wait_for '[[ -e $D/wm-ready ]]' || { cat "$D/openbox.log" >&2; exit 1; }

"$@"
