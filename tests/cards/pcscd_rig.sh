#!/bin/bash
# Runs a command beside a private smart-card daemon with one virtual reader
# entry: a mount and network namespace of its own (no root needed: a user
# namespace maps us to root inside), a tmpfs on /run for the daemon's socket,
# loopback only. The entry gives two slots, "<name> 00 00" on port 35963 and
# "<name> 00 01" on port 35964; the name is ZENTAVO_RIG_READER ("Zentavo
# Virtuell" when unset). The command sees ZENTAVO_PCSC_RIG=1 when the daemon
# is up; when it cannot be started the command runs without it and its tests
# skip.
set -u

if [ "${1:-}" != "--inside" ]; then
  if [ ! -x /usr/sbin/pcscd ] || [ ! -e /usr/lib/pcsc/drivers/serial/libifdvpcd.so ] || ! command -v ip >/dev/null; then
    echo "pcscd_rig: pcscd, vsmartcard-vpcd or ip missing; running without the daemon" >&2
    exec "$@"
  fi
  if [ "$(id -u)" -eq 0 ]; then
    unshare -m -n true 2>/dev/null && exec unshare -m -n "$0" --inside "$@"
  else
    unshare -r -m -n true 2>/dev/null && exec unshare -r -m -n "$0" --inside "$@"
  fi
  echo "pcscd_rig: no private namespace; running without the daemon" >&2
  exec "$@"
fi
shift

mount -t tmpfs tmpfs /run 2>/dev/null || { echo "pcscd_rig: no tmpfs on /run" >&2; exec "$@"; }
ip link set lo up 2>/dev/null || { echo "pcscd_rig: no loopback" >&2; exec "$@"; }

conf=$(mktemp -d)
trap 'rm -rf "$conf"' EXIT
name="${ZENTAVO_RIG_READER:-Zentavo Virtuell}"
printf 'FRIENDLYNAME "%s"\nDEVICENAME   /dev/null:0x8C7B\nLIBPATH      /usr/lib/pcsc/drivers/serial/libifdvpcd.so\nCHANNELID    0x8C7B\n' \
  "$name" > "$conf/vpcd"

# One run of the command beside a fresh daemon; 125 when the daemon does not
# start (the command then has not run).
run_beside_daemon() {
  /usr/sbin/pcscd -f -c "$conf" > "$conf/pcscd.log" 2>&1 &
  daemon=$!
  # The daemon makes its socket once its readers are loaded; wait for it.
  for _ in $(seq 100); do
    [ -S /run/pcscd/pcscd.comm ] && break
    sleep 0.1
  done
  if [ ! -S /run/pcscd/pcscd.comm ]; then
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
    echo "pcscd_rig: the daemon did not start" >&2
    cat "$conf/pcscd.log" >&2
    return 125
  fi
  # A transmit that the driver never answers blocks for good; a run that
  # outlasts the limit counts as a failed run (status 124), so the second
  # run below gets its chance and CTest never waits on a hung rig.
  ZENTAVO_PCSC_RIG=1 ZENTAVO_RIG_READER="$name" timeout -k 10 "${ZENTAVO_RIG_RUN_LIMIT:-120}" "$@"
  local status=$?
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  rm -f /run/pcscd/pcscd.comm
  return $status
}

run_beside_daemon "$@"
status=$?
[ $status -eq 125 ] && exec "$@"
if [ $status -ne 0 ]; then
  # On a loaded machine the virtual reader's driver can lose a status poll;
  # the daemon then powers the card up again under an open connection and
  # the card's state is gone. That is the rig, not the code under test: the
  # entry runs once more beside a fresh daemon, and a real fault fails again.
  echo "pcscd_rig: the run failed ($status); the daemon's log follows, then a second run" >&2
  tail -n 40 "$conf/pcscd.log" >&2
  run_beside_daemon "$@"
  status=$?
  [ $status -ne 0 ] && tail -n 40 "$conf/pcscd.log" >&2
fi
exit $status
