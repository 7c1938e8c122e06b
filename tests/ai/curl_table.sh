#!/usr/bin/env bash
# Checks the AI control server's HTTP answers with curl and jq: status,
# header names in order, exact body bytes. The server runs at MCP_PORT with
# the key in ORVEX_MCP_KEY (read from the environment, never printed).
set -uo pipefail

port="${MCP_PORT:?}"
key="${ORVEX_MCP_KEY:?}"
base="http://127.0.0.1:$port"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# request <method> <path> <body or @file or -> [extra curl args...]
# Leaves status in $status, header names (comma separated) in $heads, the
# header dump in $work/h and the body in $work/b.
request() {
    local method="$1" path="$2" body="$3"
    shift 3
    local args=(-s -o "$work/b" -D "$work/h" -w '%{http_code}' -X "$method" -H 'Expect:' "$@")
    [ "$body" != "-" ] && args+=(--data-binary "$body")
    status=$(curl "${args[@]}" "$base$path")
    heads=$(tail -n +2 "$work/h" | tr -d '\r' | sed -n 's/^\([^:]*\):.*/\1/p' | paste -sd, -)
}

auth() { printf 'Authorization: Bearer %s' "$key"; }

fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

expect() { # <case name> <status> <heads or *> <body or *>
    local name="$1" want="$2" wantHeads="$3" wantBody="$4"
    [ "$status" = "$want" ] || fail "$name: status $status, wanted $want"
    [ "$wantHeads" = "*" ] || [ "$heads" = "$wantHeads" ] || fail "$name: heads $heads, wanted $wantHeads"
    if [ "$wantBody" != "*" ]; then
        printf '%s' "$wantBody" | cmp -s - "$work/b" || fail "$name: body $(head -c 200 "$work/b"), wanted $wantBody"
    fi
}

expect_jq() { # <case name> <jq filter that must print true>
    local out
    out=$(jq -e "$2" "$work/b" 2>&1) || fail "$1: jq '$2' gave ${out:-nothing} on $(head -c 300 "$work/b")"
}

session() { tr -d '\r' < "$work/h" | sed -n 's/^Mcp-Session-Id: //p'; }

ping='{"jsonrpc":"2.0","id":1,"method":"ping"}'
plain='Content-Type,Content-Length,Cache-Control,Connection'
rpcHeads='Content-Type,Content-Length,Cache-Control,Mcp-Session-Id,Connection'
forbidden='{"error":"Web pages may not use Orvex'"'"'s AI control."}'
notFound='{"error":"The MCP address is /mcp."}'
badKey='{"error":"The key is missing or wrong."}'

# ---- Origins: refused before the path and the key are looked at ----
request POST /nope "$ping" -H 'Origin: http://evil.example'
expect "foreign origin, wrong path, no key" 403 "$plain" "$forbidden"
for origin in 'http://evil.example' 'null' 'http://localhost/' 'http://127.0.0.1.nip.io' \
              'http://localhost.evil.example' 'http://localhost:123456'; do
    request POST /mcp "$ping" -H "$(auth)" -H "Origin: $origin"
    expect "origin $origin" 403 "$plain" "$forbidden"
done
for origin in 'http://localhost:5173' 'http://[::1]:8080' 'http://127.0.0.1' ''; do
    if [ -n "$origin" ]; then
        request POST /mcp "$ping" -H "$(auth)" -H "Content-Type: application/json" -H "Origin: $origin"
    else
        request POST /mcp "$ping" -H "$(auth)" -H "Content-Type: application/json"
    fi
    expect "origin '$origin' passes" 200 "$rpcHeads" '*'
done

# ---- Path ----
request POST /MCP "$ping" -H "$(auth)"
expect "path in capitals" 404 "$plain" "$notFound"
request POST /MCP "$ping" -H "Authorization: Bearer wrong"
expect "wrong path before wrong key" 404 "$plain" "$notFound"
request POST '/mcp?x=1' "$ping" -H "$(auth)"
expect "query string served" 200 "$rpcHeads" '*'

# ---- Key ----
keyHeads='Content-Type,Content-Length,Cache-Control,WWW-Authenticate,Connection'
request POST /mcp "$ping"
expect "no key" 401 "$keyHeads" "$badKey"
grep -q $'^WWW-Authenticate: Bearer\r$' "$work/h" || fail "401 lacks WWW-Authenticate: Bearer"
request POST /mcp "$ping" -H "Authorization: Bearer ${key%?}"
expect "key one short" 401 "$keyHeads" "$badKey"
request POST /mcp "$ping" -H "Authorization: Bearer ${key}0"
expect "key one longer" 401 "$keyHeads" "$badKey"
request POST /mcp "$ping" -H "authorization: bearer $key"
expect "lower-case bearer" 200 "$rpcHeads" '*'

# ---- Methods ----
request GET /mcp - -H "$(auth)"
expect "GET" 405 'Content-Type,Content-Length,Cache-Control,Allow,Connection' '{}'
grep -q $'^Allow: POST\r$' "$work/h" || fail "405 lacks Allow: POST"
request DELETE /mcp - -H "$(auth)"
expect "DELETE" 200 "$plain" '{}'

# ---- Bodies ----
for body in '42' '{bad' '"text"' ''; do
    request POST /mcp "$body" -H "$(auth)"
    expect "body '$body'" 400 "$plain" '*'
    expect_jq "body '$body'" '.id == null and .error.code == -32700 and .error.message == "Not JSON-RPC." and (keys_unsorted == ["jsonrpc","id","error"])'
done
request POST /mcp '{"jsonrpc":"2.0","method":"notifications/initialized"}' -H "$(auth)"
expect "notification" 202 "$plain" ''
grep -q $'^Content-Length: 0\r$' "$work/h" || fail "202 is not Content-Length 0"
request POST /mcp '{"jsonrpc":"2.0","id":"a","method":"foo"}' -H "$(auth)"
expect "unknown method" 200 "$rpcHeads" '*'
expect_jq "unknown method" '. == {"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"No method foo."}}'
head -c 4194305 /dev/zero | tr '\0' ' ' > "$work/big"
request POST /mcp "@$work/big" -H "$(auth)"
expect "4194305 bytes" 413 "$plain" '{}'

# ---- initialize ----
for asked in '"2025-03-26"' '"2024-11-05"' '"2025-06-18"' '"1999-01-01"' 'null'; do
    want=$asked
    [ "$asked" = '"1999-01-01"' ] || [ "$asked" = 'null' ] && want='"2025-06-18"'
    params='{}'
    [ "$asked" != 'null' ] && params="{\"protocolVersion\":$asked,\"capabilities\":{},\"clientInfo\":{\"name\":\"c\",\"version\":\"1\"}}"
    request POST /mcp "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"initialize\",\"params\":$params}" -H "$(auth)"
    expect "initialize $asked" 200 "$rpcHeads" '*'
    expect_jq "initialize $asked" ".result.protocolVersion == $want"
done
expect_jq "initialize members" 'keys_unsorted == ["jsonrpc","id","result"] and .id == 7'
expect_jq "initialize result" '.result | keys_unsorted == ["protocolVersion","capabilities","serverInfo","instructions"]'
expect_jq "capabilities" '(.result.capabilities | tojson) == "{\"tools\":{\"listChanged\":false}}"'
expect_jq "serverInfo" '(.result.serverInfo | keys_unsorted) == ["name","title","version"] and .result.serverInfo.name == "Tarrow"'
expect_jq "instructions" '.result.instructions | startswith("Controls the Orvex app on this computer")'

# ---- Session id: the same on every 200, for every client ----
first=$(session)
[[ "$first" =~ ^[0-9a-f]{32}$ ]] || fail "session id '$first' is not 32 hex digits"
request POST /mcp '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' -H "$(auth)" -H "Mcp-Session-Id: other"
[ "$(session)" = "$first" ] || fail "session id changed between requests"
expect_jq "tools/list" '(.result | keys_unsorted) == ["tools"] and ([.result.tools[].name] == ["echo","fail","slow","count"]) and (.result.tools[0] | keys_unsorted) == ["name","description","inputSchema"]'
request POST /mcp '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"nope"}}' -H "$(auth)"
expect_jq "unknown tool" '.result == {"content":[{"type":"text","text":"No tool named nope."}],"isError":true} and (.result | keys_unsorted) == ["content","isError"]'
request POST /mcp '42' -H "$(auth)"
[ -z "$(session)" ] || fail "400 carries a session id"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
