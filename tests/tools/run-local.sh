#!/usr/bin/env bash
# The README's road to the local server: run-local.sh starts it, writes the address book and prints a
# tarvix-cli command; that command, with one of the printed keys, downloads the invoice.
# Arguments: build dir, source dir.
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")
work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; [[ -f $work/err ]] && cat "$work/err" >&2; exit 1; }

BUILD_DIR=$build TARVIX_LOCAL_DIR=$work/local bash "$source/tools/nfe-server/run-local.sh" >"$work/out" 2>"$work/err" &
script_pid=$!
trap 'kill "$script_pid" 2>/dev/null; wait "$script_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 300); do
    grep -q "^  TARVIX_PFX_PASSWORD=" "$work/err" 2>/dev/null && break
    kill -0 "$script_pid" 2>/dev/null || fail "run-local.sh ended"
    sleep 0.1
done
command=$(sed -n 's/^  \(TARVIX_PFX_PASSWORD=.*\)$/\1/p' "$work/err")
[[ -n $command ]] || fail "no command printed"
grep -q "^listening on https://127.0.0.1:" "$work/out" || fail "no address printed"
key=$(sed -n '/^test invoices/{n;s/^  //p}' "$work/err")
[[ ${#key} -eq 44 ]] || fail "no key printed"
[[ -f $work/local/VornNFeServicos.ini ]] || fail "no address book written"

cd "$work"
for road in "" "--current-services"; do
    # shellcheck disable=SC2086 # the printed command is split as a shell would
    eval "${command/ download KEY/ $road download $key}" >"$work/cli.out" 2>&1 ||
        { cat "$work/cli.out" >&2; fail "the printed command failed ($road)"; }
    grep -q "^Download do xml efetuado com sucesso" "$work/cli.out" || fail "no invoice ($road)"
done
echo "run-local.sh and its command work"
