# Shared by desktop-session.sh and wayland-session.sh (sourced, not run):
# the session's own folder with its runtime and configuration folders, a
# record of every process started so all are stopped at the end, waiting for
# a condition, and a private session bus.
#
#   session_begin NAME "$@"   parses [--screen WxH] into $screen, makes $D,
#                             leaves the command in $command
#   session_started PID       stops PID when the session ends
#   wait_for CONDITION        waits up to 10 s for a shell condition
#   start_session_bus         a dbus-daemon of the session's own
#   start_system_bus          a system bus of the session's own, for a program
#                             that asks system services; its address in $system_bus

session_begin() {
  session_name=$1; shift
  screen=1920x1080
  if [[ ${1:-} == --screen ]]; then screen=$2; shift 2; fi
  [[ $# -gt 0 ]] || { echo "usage: $session_name [--screen WxH] COMMAND [ARGS...]" >&2; exit 2; }
  command=("$@")
  D=$(mktemp -d "${TMPDIR:-/tmp}/vellicue-$session_name.XXXXXX")
  pids=()
  trap session_end EXIT
  trap 'exit 143' TERM INT
  mkdir -m 700 "$D/run"
  mkdir -p "$D/config"
  export XDG_RUNTIME_DIR=$D/run XDG_CONFIG_HOME=$D/config
}

session_started() { pids+=("$1"); }

session_end() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$D"
}

wait_for() {
  for _ in $(seq 200); do eval "$1" && return 0; sleep 0.05; done
  echo "$session_name: timeout: $1" >&2
  return 1
}

start_session_bus() {
  dbus-daemon --session --fork --address="unix:path=$D/run/bus" --print-address=3 --print-pid=4 \
    3>"$D/bus.addr" 4>"$D/bus.pid" || exit 1
  session_started "$(cat "$D/bus.pid")"
  export DBUS_SESSION_BUS_ADDRESS=$(cat "$D/bus.addr")
}

start_system_bus() {
  cat >"$D/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$D/run/system-bus</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
  dbus-daemon --config-file="$D/system-bus.conf" --fork --print-address=3 --print-pid=4 \
    3>"$D/system-bus.addr" 4>"$D/system-bus.pid" || return 1
  session_started "$(cat "$D/system-bus.pid")"
  system_bus=$(cat "$D/system-bus.addr")
}
