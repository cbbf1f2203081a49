# Helpers for running the real program on a private Xvfb display.
# Sourced by the system tests and scripts/screenshots.sh.

# Starts Xvfb on the first free display from :90; sets XVFB_PID and DISPLAY.
# The program keeps its window's size in the user's settings: runs here get
# a settings folder of their own (XDG_CONFIG_HOME), removed by xvfb_stop.
# Returns 1 when it cannot start.
xvfb_start() {
  local n
  XVFB_CONFIG_HOME=$(mktemp -d "${TMPDIR:-/tmp}/orb-settings.XXXXXX")
  export XDG_CONFIG_HOME=$XVFB_CONFIG_HOME
  for n in $(seq 90 160); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    Xvfb ":${n}" -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":${n}"
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
      if ! kill -0 "$XVFB_PID" 2>/dev/null; then break; fi   # lost the race for this display
      xdpyinfo >/dev/null 2>&1 && return 0
      sleep 0.05
    done
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  done
  return 1
}

xvfb_stop() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
  if [ -n "${XVFB_CONFIG_HOME:-}" ]; then
    rm -rf "$XVFB_CONFIG_HOME"
    XVFB_CONFIG_HOME=
  fi
}

# Prints the id of the mapped window of process $1 whose title is exactly
# $2, waiting up to $3 seconds (default 30). Returns 1 when it does not
# appear. The process is checked because the X server may still list a window
# of a program that has just ended. Titles are compared here: xdotool's own
# pattern match does not take Chinese text.
wait_window() {
  local pid=$1 title=$2 deadline=$((SECONDS + ${3:-30})) id
  while [ $SECONDS -lt $deadline ]; do
    for id in $(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null); do
      if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$title" ]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# When our child process $1 has ended, collects it, sets WAIT_RC to its exit
# code and returns 0; returns 1 while it still runs.
reap_if_ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null || true)
  [ -z "$state" ] || [ "${state:0:1}" = Z ] || return 1
  WAIT_RC=0
  wait "$1" || WAIT_RC=$?
  return 0
}

# Waits up to $2 seconds (default 10) for our child process $1 to end and
# sets WAIT_RC to its exit code. Returns 1 when it is still running. Not for
# use in a subshell: only the parent shell can collect the code.
wait_exit() {
  local pid=$1 deadline=$((SECONDS + ${2:-10}))
  WAIT_RC=
  while [ $SECONDS -lt $deadline ]; do
    reap_if_ended "$pid" && return 0
    sleep 0.05
  done
  return 1
}

# Presses key $3 in window $2 of our child process $1 until the process
# ends, for up to $4 seconds (default 30); sets WAIT_RC to its exit code.
# Returns 1 when it is still running. A key that arrives before the program
# has taken the keyboard focus is dropped, so the key is pressed again until
# the program reacts.
press_until_exit() {
  local pid=$1 wid=$2 key=$3 deadline=$((SECONDS + ${4:-30})) i
  WAIT_RC=
  while [ $SECONDS -lt $deadline ]; do
    # A key that closes the window makes xdotool's release event fail; the
    # key would then stay down in the server and repeat into the next
    # program's window. Release it at the server as well.
    xdotool key --window "$wid" "$key" >/dev/null 2>&1 || true
    xdotool keyup "$key" >/dev/null 2>&1 || true
    for i in 1 2 3 4 5 6; do
      reap_if_ended "$pid" && return 0
      sleep 0.05
    done
  done
  return 1
}
