#!/usr/bin/env bash
# A private PipeWire session with a virtual camera "Test Camera" and a virtual
# microphone "Test Microphone", for the capture tests.
#
#   virtual-devices.sh start DIR   starts it, prints the environment to use
#                                  (also written to DIR/env)
#   virtual-devices.sh stop DIR    stops every process it started
#   virtual-devices.sh stop-camera DIR / start-camera DIR
#                                  takes the camera away / brings it back
#   virtual-devices.sh play DIR FILE
#                                  the microphone hears the sound file once
#                                  instead of its tone, then silence
#
# Everything lives in DIR: its own runtime folder, session bus, PipeWire,
# WirePlumber and PipeWire's PulseAudio server; nothing of the user's
# session is touched.
set -u
cmd=${1:-}; D=${2:-}
[[ -n $cmd && -n $D ]] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
R=$D/run
export XDG_RUNTIME_DIR=$R PIPEWIRE_RUNTIME_DIR=$R PULSE_SERVER=unix:$R/pulse/native
# Keep the user's settings and WirePlumber's saved stream state out.
export XDG_CONFIG_HOME=$D/config XDG_STATE_HOME=$D/state

background() { local name=$1; shift; setsid "$@" >"$D/$name.log" 2>&1 </dev/null & echo $! >"$D/$name.pid"; }
wait_for() { for _ in $(seq 200); do eval "$1" >/dev/null 2>&1 && return 0; sleep 0.05; done; echo "timeout: $1" >&2; return 1; }
alive() { local s; s=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $s != Z* ]]; }

stop() {
  for name in camera feed pipewire-pulse wireplumber pipewire dbus; do
    [[ -f $D/$name.pid ]] || continue
    local pid; pid=$(cat "$D/$name.pid")
    kill "$pid" 2>/dev/null
    for _ in $(seq 40); do alive "$pid" || break; sleep 0.05; done
    alive "$pid" && kill -9 "$pid" 2>/dev/null
    rm -f "$D/$name.pid"
  done
  rm -rf "$R"
}

# The camera alone, so a test can take it away in the middle of a recording.
start_camera() {
  # A provider without identity drop-allocation=true stops after a few readers.
  # One that crashes ends (no fault handler), as a camera that fails goes
  # away, rather than spinning with a node that never answers.
  background camera gst-launch-1.0 -q --no-fault videotestsrc is-live=true pattern=ball \
    ! video/x-raw,format=YUY2,width=640,height=480,framerate=30/1 \
    ! identity drop-allocation=true ! pipewiresink mode=provide \
    'stream-properties=props,media.class=Video/Source,node.name=test-camera,node.description="Test\ Camera"'
}

case $cmd in
  stop) stop; exit 0 ;;
  stop-camera)
    [[ -f $D/camera.pid ]] && { kill "$(cat "$D/camera.pid")" 2>/dev/null; rm -f "$D/camera.pid"; }
    wait_for "! pw-cli ls Node | grep -q '\"test-camera\"'"
    exit ;;
  start-camera)
    [[ -f $D/camera.pid ]] && alive "$(cat "$D/camera.pid")" && exit 0
    start_camera
    wait_for "pw-cli ls Node | grep -q '\"test-camera\"'"
    exit ;;
  play)
    F=${3:-}
    [[ -r $F ]] || { echo "no sound file to play: $F" >&2; exit 2; }
    [[ -f $D/feed.pid ]] && { kill "$(cat "$D/feed.pid")" 2>/dev/null; rm -f "$D/feed.pid"; }
    background feed gst-launch-1.0 -q filesrc location="$F" ! decodebin ! audioconvert ! audioresample \
      ! pulsesink device=test-mic-feed
    exit ;;
  start) ;;
  *) echo "usage: $0 start|stop|stop-camera|start-camera|play DIR [FILE]" >&2; exit 2 ;;
esac

stop
mkdir -p "$D" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$R"
dbus-daemon --session --fork --address="unix:path=$R/bus" --print-address=3 --print-pid=4 3>"$D/dbus.addr" 4>"$D/dbus.pid"
export DBUS_SESSION_BUS_ADDRESS=$(cat "$D/dbus.addr")
background pipewire pipewire
wait_for "[ -S $R/pipewire-0 ]" || { stop; exit 1; }
background wireplumber wireplumber
background pipewire-pulse pipewire-pulse
wait_for "pactl info" || { stop; exit 1; }
start_camera
# A provider-mode microphone gives its readers no data; a null sink fed by a
# tone, remapped as an ordinary source, behaves like a real microphone.
pactl load-module module-null-sink sink_name=test-mic-feed \
  sink_properties="\"device.description='Test Mic Feed'\"" >/dev/null
pactl load-module module-remap-source master=test-mic-feed.monitor source_name=test-mic \
  source_properties="\"device.description='Test Microphone' device.class=sound\"" >/dev/null
background feed gst-launch-1.0 -q audiotestsrc is-live=true freq=440 volume=0.3 ! pulsesink device=test-mic-feed
# Ready once the camera node exists and WirePlumber has linked the tone
# through the sink to the remapped source.
wait_for "pw-cli ls Node | grep -q '\"test-camera\"' && [ \$(pw-link -l | grep -c '|<-') -ge 4 ]" || { stop; exit 1; }
echo "XDG_RUNTIME_DIR=$R PIPEWIRE_RUNTIME_DIR=$R PULSE_SERVER=$PULSE_SERVER DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" | tee "$D/env"
