#!/usr/bin/env bash
# Runs a command inside a private desktop: Xvfb with openbox, a private D-Bus session,
# the AT-SPI bus, PulseAudio with a null sink whose monitor is the default source, and
# an unlocked gnome-keyring. Everything started here ends with the command.
# Usage: scripts/test-desktop.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

if [ -z "${VOXMIRE_IN_TEST_DESKTOP:-}" ]; then
  # Re-enter under a private session bus that ends with us.
  export VOXMIRE_IN_TEST_DESKTOP=1
  exec dbus-run-session -- bash "$0" "$@"
fi

# Leak reports name only our own leaks (see the file for what it leaves out).
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

workdir=$(mktemp -d /tmp/voxmire-desktop.XXXXXX)
chmod 700 "$workdir"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  pulseaudio --kill 2>/dev/null || true
  wait 2>/dev/null || true
  # The document portal (started by the bus for the desktop portal) mounts its files in the
  # runtime folder and lives as long as the bus: let go of the mount, so that its files are
  # never removed and its folder can be.
  fusermount3 -u -z "$XDG_RUNTIME_DIR/doc" 2>/dev/null || true
  rm -rf --one-file-system "$workdir" || true
}
trap cleanup EXIT

export HOME="$workdir/home" XDG_RUNTIME_DIR="$workdir/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The services the bus starts (the document portal and permission store behind the desktop
# portal, dconf) get the private folders too. Otherwise they use the caller's: the document
# portal would mount its files at the same place as every other desktop on the machine, where
# a stuck or ending one stalls or unmounts ours, and the desktop portal with it.
dbus-update-activation-environment HOME XDG_RUNTIME_DIR

# X server and window manager. Xvfb picks a free display itself, so desktops started at the
# same moment never share one; -noreset keeps it from starting over each time its last client
# leaves, as the probes below do. A start that fails is tried again on a new display.
start_x() {
  local displayfd display
  exec {displayfd}<> <(:)
  Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp -noreset >"$workdir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  read -r -t 10 display <&"$displayfd" || { exec {displayfd}<&-; return 1; }
  exec {displayfd}<&-
  export DISPLAY=":$display"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || return 1
  openbox >"$workdir/openbox.log" 2>&1 &
  openbox_pid=$!
  pids+=("$openbox_pid")
  # A window mapped before the window manager runs is never managed nor focused: wait until
  # openbox has announced itself on the root window.
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    kill -0 "$openbox_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
for attempt in 1 2 3; do
  xvfb_pid= openbox_pid=
  start_x && break
  echo "the X desktop did not start (attempt $attempt of 3)" >&2
  cat "$workdir/xvfb.log" "$workdir/openbox.log" >&2 2>/dev/null || true
  kill $xvfb_pid $openbox_pid 2>/dev/null || true
  wait $xvfb_pid $openbox_pid 2>/dev/null || true
  [ "$attempt" -lt 3 ] || exit 1
done

# Accessibility bus, so that AT-SPI clients and Qt's bridge find each other.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$workdir/atspi.log" 2>&1 &
pids+=($!)
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0

# Sound: a null sink; its monitor is the default source, so what is played into the
# sink is what the microphone hears.
pulseaudio -D --exit-idle-time=-1 -n --system=false --disallow-exit \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=vsink" >"$workdir/pulse.log" 2>&1 || {
  echo "PulseAudio did not start" >&2; cat "$workdir/pulse.log" >&2; exit 1; }
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink vsink
pactl set-default-source vsink.monitor

# Keyring: unlocked with a non-empty password, so libsecret never prompts.
eval "$(printf 'voxmire-test\n' | gnome-keyring-daemon --daemonize --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

"$@"
