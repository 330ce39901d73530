#!/usr/bin/env bash
# Runs a command on a desktop of its own: an X server (Xvfb) with a real
# window manager (openbox unless --wm names another: xfwm4, kwin_x11, muffin,
# gnome-shell or gnome-wayland) and a private session bus, the way a user's
# session looks to the program.
# Nothing of the user's session is touched.
#
#   desktop-session.sh [--screen WxH] [--wm NAME] COMMAND [ARGS...]
#
# The command gets DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and
# XDG_CONFIG_HOME of the session; its exit status is the script's. Every
# process the script started is stopped when the command ends.
#
# gnome-wayland is GNOME Shell as a Wayland compositor, nested: its screen is
# a window on the X server, and the command runs under its XWayland. DISPLAY
# is then XWayland's, WAYLAND_DISPLAY the compositor's, and SCREEN_DISPLAY
# the X server that shows the compositor's screen (for screenshots).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/session-common.sh"
wm=openbox
options=()
while (($# >= 2)); do
  case $1 in
    --wm) wm=$2 ;;
    --screen) options+=("$1" "$2") ;;
    *) break ;;
  esac
  shift 2
done
session_begin desktop-session "${options[@]}" "$@"

# The X server picks a free display and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$D/display" >"$D/xvfb.log" 2>&1 &
session_started $!
wait_for '[[ -s $D/display ]]' || exit 1
export DISPLAY=:$(head -n1 "$D/display")

start_session_bus

# openbox runs its start-up command once it manages the screen; another
# window manager is taken to manage it once it names itself on the root
# window, as EWMH has it (_NET_SUPPORTING_WM_CHECK). GNOME Shell is the
# compositing window manager of a GNOME session on X11; it asks logind on
# the system bus (one of the session's own here) and, in its usual mode,
# opens the overview at start-up, over every window, so it runs in that
# mode without the overview. As a nested Wayland compositor it names the X
# display of its XWayland in its log, writes that display's authority file
# in the runtime folder, and is the window manager of the display's clients.
ready='xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
case $wm in
  openbox)
    openbox --sm-disable --startup "touch $D/wm-ready" >"$D/wm.log" 2>&1 &
    ready='[[ -e $D/wm-ready ]]'
    ;;
  gnome-shell | gnome-wayland)
    mkdir -p "$D/data/gnome-shell/modes"
    echo '{"parentMode": "user", "hasOverview": false}' >"$D/data/gnome-shell/modes/no-overview.json"
    start_system_bus || exit 1
    shell_options=(--x11 --replace)
    if [[ $wm == gnome-wayland ]]; then
      shell_options=(--nested --wayland)
      xwayland_env() {
        DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\),.*/\1/p' "$D/wm.log")
        XAUTHORITY=$(compgen -G "$XDG_RUNTIME_DIR/.mutter-Xwaylandauth.*")
      }
      ready="(xwayland_env && [[ -n \$DISPLAY ]] && export DISPLAY XAUTHORITY && $ready)"
    fi
    DBUS_SYSTEM_BUS_ADDRESS=$system_bus XDG_DATA_DIRS=$D/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share} \
      MUTTER_DEBUG_DUMMY_MODE_SPECS=$screen gnome-shell "${shell_options[@]}" --mode=no-overview >"$D/wm.log" 2>&1 &
    ;;
  *)
    "$wm" >"$D/wm.log" 2>&1 &
    ;;
esac
session_started $!
wait_for "$ready" || { cat "$D/wm.log" >&2; exit 1; }
if [[ $wm == gnome-wayland ]]; then
  export SCREEN_DISPLAY=$DISPLAY WAYLAND_DISPLAY=wayland-0
  xwayland_env
  export DISPLAY XAUTHORITY
fi

"${command[@]}"
