#!/usr/bin/env bash
# The real program capturing a long text that xclip puts on the clipboard:
# its resident and anonymous memory before, at the peak (sampled every
# 0.1 s) and 30 s after the entry is stored, how long the capture took, the
# slowest answer to `velmora --toggle-panel` while it ran, and how much the
# store files grew.
#
#   xvfb-run -a -s "-screen 0 1920x1080x24" scripts/with-session bench/real-large-text.sh build 200
#
# Runs in a throwaway home; never touches the user's files.
set -u
BUILD=${1:-build}
MB=${2:-200}
BIN=$(realpath "$BUILD/src/app/velmora")
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export HOME=$T XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_STATE_HOME=$T/state
export XDG_RUNTIME_DIR=$T/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

python3 - "$T/text" "$MB" <<'PY'
import sys
size = int(sys.argv[2]) * 1000 * 1000
line = b'The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz\n'
with open(sys.argv[1], 'wb') as f:
    f.write((line * (size // len(line) + 1))[:size])
PY

"$BIN" >"$T/log" 2>&1 &
PID=$!
memory() { awk '/^Rss:/{r=$2} /^Anonymous:/{a=$2} END{printf "%.1f %.1f", r/1024, a/1024}' /proc/$PID/smaps_rollup; }
store() { find "$XDG_DATA_HOME" -name 'default.store' | head -1; }
entries() { sqlite3 -cmd ".timeout 2000" "$(store)" "SELECT count(*) FROM ClipboardItemEntity" 2>/dev/null || echo 0; }
storeBytes() { du -cb "$(dirname "$(store)")"/default.store* 2>/dev/null | tail -1 | cut -f1; }

for _ in $(seq 1 100); do [ -n "$(store)" ] && break; sleep 0.1; done
sleep 3
before=$(memory)
count=$(entries)
bytes=$(storeBytes)
echo "before (RSS, anonymous MB): $before; store $((bytes / 1000000)) MB"

# Toggles the panel every half second while the capture runs; records the
# slowest answer.
(
    worst=0
    while [ ! -e "$T/stop" ]; do
        t0=$(date +%s%N)
        timeout 20 "$BIN" --toggle-panel >/dev/null 2>&1
        ms=$((($(date +%s%N) - t0) / 1000000))
        [ $ms -gt $worst ] && worst=$ms && echo $worst >"$T/worst"
        sleep 0.5
    done
) &
TOGGLER=$!

xclip -quiet -selection clipboard -i "$T/text" >/dev/null 2>&1 &
XCLIP=$!
start=$(date +%s%N)
peakRss=0
peakAnon=0
stored=""
while [ -z "$stored" ] && [ $((($(date +%s%N) - start) / 1000000000)) -lt 120 ]; do
    read -r rss anon <<<"$(memory)"
    peakRss=$(echo "if ($rss > $peakRss) $rss else $peakRss" | bc)
    peakAnon=$(echo "if ($anon > $peakAnon) $anon else $peakAnon" | bc)
    [ "$(entries)" != "$count" ] && stored=$((($(date +%s%N) - start) / 1000000))
    sleep 0.1
done
touch "$T/stop"
wait $TOGGLER
echo "stored after ${stored:-(not stored)} ms; peak RSS $peakRss MB, anonymous $peakAnon MB; slowest --toggle-panel $(cat "$T/worst" 2>/dev/null || echo '?') ms"
for after in 5 30; do
    sleep $([ $after = 5 ] && echo 5 || echo 25)
    echo "${after} s after (RSS, anonymous MB): $(memory)"
done
echo "store grew by $((($(storeBytes) - bytes) / 1000000)) MB"
kill $XCLIP 2>/dev/null
kill $PID
wait $PID 2>/dev/null
grep -iE "warn|error|dropped" "$T/log" | head -5
