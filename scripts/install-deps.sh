#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Voxmire needs.
# Idempotent: packages already present are skipped, and apt-get update runs once,
# only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential patch cmake ninja-build pkg-config clang-format
  # the fuzz targets (make fuzz): clang with libFuzzer
  clang-15 libfuzzer-15-dev
  # Qt 6 and QCoro
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-websockets-dev
  qt6-multimedia-dev qt6-httpserver-dev qcoro-qt6-dev libgl-dev
  # platform libraries
  libpulse-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libx11-dev libxi-dev libxtst-dev libxfixes-dev libevdev-dev libatspi2.0-dev
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev
  libsecret-1-dev libhunspell-dev hunspell-en-us libpocketsphinx-dev
  pocketsphinx-en-us zlib1g-dev libsodium-dev wamerican
  # the HTTP client (libcurl driven from the Qt event loop)
  libcurl4-openssl-dev
  # sound cues: Qt Multimedia's runtime plays WAV through PulseAudio itself (no GStreamer
  # or FFmpeg backend needed); python3 runs scripts/make-cues.py
  libqt6multimedia6 python3
  # the floating panels' window-manager hints (xcb); the clipboard (xcb with XFixes); the
  # process behind the active window (xcb with X-Resource)
  libxcb1-dev libxcb-xfixes0-dev libxcb-res0-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the private test desktop
  xvfb openbox dbus dbus-x11 at-spi2-core pulseaudio pulseaudio-utils
  espeak-ng gnome-keyring xdotool x11-utils x11-xkb-utils
  # the private Wayland desktop: headless sway, Qt's Wayland platform, screenshots, a
  # virtual keyboard that types into it, and another program on its clipboard
  sway qt6-wayland grim wtype wl-clipboard
  # the desktop portal in front of the fake GlobalShortcuts backend, and FUSE for the test
  # keyboard that libevdev reads (this kernel has no uinput)
  xdg-desktop-portal fuse3 libfuse3-dev
  # a tray host (XEmbed system tray) for the tray icon's desktop test
  tint2
  # programs the injection tests type into: a GTK 3 password dialog and editor, a GTK 4
  # editor, xterm, and the sandbox that gives a program its own process ids (and the
  # application its own /dev/input holding the FUSE test keyboard), and the D-Bus proxy a
  # sandbox reaches the accessibility bus through
  zenity mousepad gnome-text-editor xterm bubblewrap xdg-dbus-proxy libatk-adaptor
  # the browsers users sign in through, whose pages' password inputs get no take: Firefox
  # ESR, Chromium, and a small window on WebKitGTK (the engine of the desktop's mail clients,
  # help viewers and GNOME's browser), built by the tests
  firefox-esr chromium libwebkit2gtk-4.1-dev
  # a word processor whose document canvas announces no focus of its own: LibreOffice Writer
  # with both of its X11 toolkits (SAL_USE_VCLPLUGIN=gtk3, and gen from libreoffice-core)
  libreoffice-writer libreoffice-gtk3
  # terminals off the accessibility bus: kitty on X11, foot on sway, and xterm under
  # sway's XWayland
  kitty foot xwayland
  # the reference tools the benchmarks compare against
  curl
  ffmpeg
  # the generated Whisper test models (scripts/make-whisper-model.py)
  python3-numpy
)
# npm fetches the pinned whisper.cpp sources; a Node.js that ships its own npm is enough.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# whisper.cpp's sources, exactly as package-lock.json pins them; no install scripts run.
root=$(cd "$(dirname "$0")/.." && pwd)
stamp="$root/node_modules/.voxmire-package-lock.json"
if ! cmp -s "$root/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund)
  cp "$root/package-lock.json" "$stamp"
fi
