#!/usr/bin/env bash
# Runs one test program on an X server of its own, so test programs running side by side share
# no server load and no GLX contexts. -noreset: a server resets when its last client leaves and
# drops the connections that arrive meanwhile, which made a program started a moment after a
# probe closed its connection fail to start its toolkit. The server dies with this script, even
# when ctest kills it.
set -u
number_file=$(mktemp)
setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
  3>"$number_file" >/dev/null 2>&1 &
server=$!
for _ in $(seq 600); do
  [[ $(<"$number_file") == *[0-9] ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
number=$(<"$number_file")
rm -f "$number_file"
if [[ -z $number ]]; then
  echo "own-display: Xvfb did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
