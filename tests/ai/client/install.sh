#!/usr/bin/env bash
# Installs the test-only MCP client into <build dir>/mcp-client.
# Usage: install.sh <build dir> [--offline]
# With --offline only the local npm cache is used (no network).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
target="$1/mcp-client"
mode="${2:-}"
mkdir -p "$target"
exec 9>"$target/.lock"
flock -w 300 9
# Replace files only when they changed, and atomically: a client of another
# test may be reading them right now.
for f in package.json package-lock.json witness.mjs; do
    if ! cmp -s "$here/$f" "$target/$f"; then
        cp "$here/$f" "$target/.$f.new"
        mv -f "$target/.$f.new" "$target/$f"
    fi
done
if ! cmp -s "$here/package-lock.json" "$target/node_modules/.orvex-lock" 2>/dev/null; then
    if ! command -v npm >/dev/null; then
        echo "npm is missing: install Node.js 18 or later with npm" >&2
        exit 2
    fi
    extra=()
    [ "$mode" = "--offline" ] && extra+=(--offline)
    (cd "$target" && npm ci --no-audit --no-fund --loglevel=error "${extra[@]}")
    cp "$here/package-lock.json" "$target/node_modules/.orvex-lock"
fi
