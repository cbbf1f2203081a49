#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Idempotent: packages already present are skipped; a package that cannot be
# had stops the script with an error.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # GUI toolkit (Widgets, Test) and its X11 platform plugin
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # tests, benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # sanitizers and libFuzzer
  clang-14 libclang-rt-14-dev clang-format-14 ccache
  # HTTPS for orbtallix serve (libssl-dev); test certificates made with the openssl command
  libssl-dev openssl
  # JSON module files for the simulator
  nlohmann-json3-dev
  # headless GUI runs, screenshots, accessibility checks
  xvfb xauth x11-utils xdotool imagemagick dbus at-spi2-core python3-pyatspi
  # CJK font so that the Chinese captions render
  fonts-wqy-microhei
  # network namespaces for the private test bed
  iproute2 procps
  # decoding captures with the Wireshark dissector in the tests
  tshark
  # pyserial: the program on orbtallix tty's terminal and its RFC 2217 client in the tests
  python3-serial
  # the example provisioning playbook, run once in the test bed
  ansible-core
  # nft: doctor reads the firewall rules; its test plants one in the test bed
  nftables
  # socat: the hand-made pty-to-TCP bridge the serial benchmark measures orbtallix tty against
  socat
  # the Debian package and its checks
  dpkg-dev fakeroot desktop-file-utils appstream lintian help2man man-db bash-completion
  # the browser page's tests: Debian's Chromium, driven by playwright-core from npm (tests/browser)
  chromium nodejs
  # promtool checks the metrics and rules; a real Prometheus scrapes serve in the test bed
  prometheus
  # the Windows cross build and its tests under Wine
  g++-mingw-w64-x86-64-posix googletest wine64 wine
)

# Debian's npm; a Node.js that brings its own npm conflicts with that package.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(npm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

install_packages() {
  if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#PACKAGES[@]} packages present"
    return
  fi

  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
      echo "install-deps: missing packages (${missing[*]}) and not root; run as root" >&2
      exit 1
    fi
  fi

  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # tshark's package asks whether non-root users may capture: no (tests only
  # read files), answered ahead so that the install never stops to ask.
  if printf '%s\n' "${missing[@]}" | grep -qx tshark; then
    echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

  for p in "${missing[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      echo "install-deps: package $p could not be installed" >&2
      exit 1
    fi
  done
  echo "install-deps: done"
}
install_packages

# The browser tests' two npm packages (tests/browser/package-lock.json):
# playwright-core drives Debian's Chromium (no browser of its own is
# downloaded), axe-core checks the page's accessibility. Skipped when the
# tree was installed from this very lock file.
browser="$(dirname "$0")/../tests/browser"
if [ -f "$browser/package-lock.json" ] &&
  ! cmp -s "$browser/package-lock.json" "$browser/node_modules/.installed-lock.json" 2>/dev/null; then
  echo "install-deps: npm ci in tests/browser"
  (cd "$browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.installed-lock.json)
else
  echo "install-deps: tests/browser's npm packages present"
fi
