#!/usr/bin/env bash
# Runs a command on a private X server of its own, with a scratch HOME and
# in-memory settings, so that no test touches the user's desktop or files.
#   run_with_xvfb.sh [--wm] [--asound null|broken] command args...
set -u
wm=0
asound=""
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --asound) asound="$2"; shift 2 ;;
    *) break ;;
  esac
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/skarvel-x.XXXXXX")
mkdir -p "$scratch/home" "$scratch/run" "$scratch/tmp"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_A11Y=none TMPDIR="$scratch/tmp"
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
case "$asound" in
  null) printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$HOME/.asoundrc" ;;
  broken) printf 'pcm.!default { type hw card 97 }\n' > "$HOME/.asoundrc" ;;
esac

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "run_with_xvfb: Xvfb did not start" >&2
  cat "$scratch/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null
  rm -rf "$scratch"
  exit 1
fi
export DISPLAY=":$(cat "$scratch/display")"
wm_pid=""
if [ "$wm" = 1 ]; then
  openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 0.5
fi

"$@"
status=$?

[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
kill "$xvfb" 2>/dev/null
wait 2>/dev/null
rm -rf "$scratch"
exit $status
