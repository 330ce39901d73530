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
source "$(dirname "${BASH_SOURCE[0]}")/session-common.sh"
session_begin desktop-session "$@"

# The X server picks a free display and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$D/display" >"$D/xvfb.log" 2>&1 &
session_started $!
wait_for '[[ -s $D/display ]]' || exit 1
export DISPLAY=:$(head -n1 "$D/display")

start_session_bus

# openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $D/wm-ready" >"$D/openbox.log" 2>&1 &
session_started $!
wait_for '[[ -e $D/wm-ready ]]' || { cat "$D/openbox.log" >&2; exit 1; }

"${command[@]}"
