#!/usr/bin/env bash
# Runs a command in a Wayland session of its own: weston on its headless
# backend with XWayland, and a private session bus, the way a user's Wayland
# session looks to the program. Nothing of the user's session is touched.
#
#   wayland-session.sh [--screen WxH] COMMAND [ARGS...]
#
# The command gets WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, DISPLAY (the
# display XWayland listens on), DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR
# and XDG_CONFIG_HOME of the session; its exit status is the script's.
# Every process the script started is stopped when the command ends.
#
# Weston chooses XWayland's display itself (the first free one) and puts it
# in the environment of the clients it starts; a client started by weston
# (its [autolaunch] program) writes that environment down for us. XWayland
# itself starts when the first X client connects.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/session-common.sh"
session_begin wayland-session "$@"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

cat >"$D/session-env.sh" <<EOF
#!/bin/sh
env >"$D/session.env.part" && mv "$D/session.env.part" "$D/session.env"
EOF
chmod +x "$D/session-env.sh"
# No panel: the whole screen is the windows' to place.
cat >"$D/weston.ini" <<EOF
[shell]
panel-position=none
[autolaunch]
path=$D/session-env.sh
EOF

weston --backend=headless-backend.so --xwayland --width="${screen%x*}" --height="${screen#*x}" \
  --socket=wayland-vellicue --config="$D/weston.ini" --log="$D/weston.log" >/dev/null 2>&1 &
session_started $!
wait_for '[[ -s $D/session.env ]]' || { cat "$D/weston.log" >&2; exit 1; }
display=$(sed -n 's/^DISPLAY=//p' "$D/session.env")
[[ -n $display ]] || { echo "wayland-session: weston started no XWayland" >&2; cat "$D/weston.log" >&2; exit 1; }
export WAYLAND_DISPLAY=wayland-vellicue XDG_SESSION_TYPE=wayland DISPLAY=$display

start_session_bus

"${command[@]}"
