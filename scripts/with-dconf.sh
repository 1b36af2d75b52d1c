#!/usr/bin/env bash
# Runs a command with a private session bus and a private dconf database, so that GSettings
# reads and writes real desktop keys (the installed schemas, dconf's own service) without
# touching the user's: dbus-run-session starts the bus, dconf-service is activated on it and
# writes under a temporary XDG_CONFIG_HOME.
# Usage: with-dconf.sh command [args...]
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 command..." >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-dconf.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/config" "$work/runtime" "$work/data" "$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export GSETTINGS_BACKEND=dconf
unset GSETTINGS_SCHEMA_DIR DBUS_SESSION_BUS_ADDRESS

set +e
dbus-run-session -- "$@"
rc=$?
exit $rc
