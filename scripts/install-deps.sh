#!/usr/bin/env bash
# Installs, with apt-get, whichever of the Debian packages the program needs is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libwxgtk3.2-dev libopencv-dev libopencv-contrib-dev libturbojpeg0-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libcpp-httplib-dev libmicrohttpd-dev libqrcodegencpp-dev libepoxy-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  curl openssl chromium fonts-liberation xdg-utils ffmpeg iproute2 python3
  xvfb xauth openbox libxtst-dev libgl1-mesa-dri libx11-dev libxcomposite-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
