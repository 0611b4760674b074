# Sourced by the suites that talk to taxsim. start_taxsim SUITE BIN [ARGS...]
# starts BIN on a free loopback port with its output in $WORK/sim.out (the
# caller's cleanup kills $SIM_PID), and sets PORT and URL: taxsim reached
# through a host name, the path users take - the machine's own name when it
# resolves to 127.0.0.1, where taxsim listens, else "localhost". Fails with
# a message when taxsim does not start.
start_taxsim() {
  local suite=$1 bin=$2
  shift 2
  "$bin" --port 0 "$@" >"$WORK/sim.out" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 100); do grep -q "listening on" "$WORK/sim.out" 2>/dev/null && break; sleep 0.1; done
  PORT=$(sed -n 's/^taxsim listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/sim.out")
  if [ -z "$PORT" ]; then
    echo "$suite: taxsim did not start: $(cat "$WORK/sim.out")" >&2
    return 1
  fi
  local host
  host=$(hostname 2>/dev/null || true)
  [ "$(getent ahostsv4 "$host" 2>/dev/null | awk 'NR==1{print $1}')" = 127.0.0.1 ] || host=localhost
  URL="http://$host:$PORT"
  echo "# taxsim at $URL"
}
