#!/usr/bin/env bash
# Checks the Debian package made from an already built tree: lintian finds no error, it holds what an
# installed program needs, and the programs run from a copy unpacked into a temporary root, writing
# into a temporary XDG data folder and nowhere beside themselves.
# Arguments: build dir, source dir; optionally a package already made (else it is made here by CPack).
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2") deb=${3:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ -z $deb ]]; then
    cpack -G DEB -B "$work/cpack" --config "$build/CPackConfig.cmake" >/dev/null
    deb=$(echo "$work"/cpack/tarvix_*_amd64.deb)
fi
[[ -f $deb ]] || fail "no package: $deb"
echo "package: $(basename "$deb")"

# The sanitizers' build goes without the distribution's hardening (the sanitizers take its place);
# every other build has it.
hardening_tags=hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro
suppressed=()
if grep -q '^VORN_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    suppressed=(--suppress-tags "$hardening_tags")
else
    hardening=$(lintian --display-info --tags "$hardening_tags" "$deb" || true)
    [[ -z $hardening ]] || fail "lintian: $hardening"
fi
# No other tag at all, down to the pedantic ones; the Portuguese words lintian's spelling check does
# not know are overridden in the package.
tags=$(lintian --pedantic --display-info "${suppressed[@]}" --fail-on error,warning,info,pedantic "$deb" 2>/dev/null) ||
    fail "lintian: $tags"

[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "no dependencies computed"
# apt can satisfy them from this system's archives (a simulation: nothing is installed).
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.txt" 2>&1 ||
    { cat "$work/apt.txt"; fail "apt cannot install the package"; }
root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/share/tarvix/VornNFeServicos.ini usr/share/applications/tarvix.desktop \
    usr/share/icons/hicolor/scalable/apps/tarvix.svg usr/lib/systemd/user/tarvix-sync.service \
    usr/lib/systemd/user/tarvix-sync.timer usr/share/doc/tarvix/copyright; do
    [[ -f $root/$file ]] || fail "missing /$file"
done
cmp -s "$root/usr/share/tarvix/VornNFeServicos.ini" "$source/dfe/resources/VornNFeServicos.ini" ||
    fail "address book differs from the source"
for xsd in "$source"/Schemas/*.xsd; do
    [[ -f $root/usr/share/tarvix/Schemas/$(basename "$xsd") ]] || fail "schema $(basename "$xsd") missing"
done
# Every program built is packaged, with its manual page.
for program in tarvix tarvix-cli; do
    if [[ -x $build/bin/$program ]]; then
        [[ -x $root/usr/bin/$program ]] || fail "$program missing"
        [[ -f $root/usr/share/man/man1/$program.1.gz ]] || fail "manual page of $program missing"
    fi
done

# The unpacked programs run as installed ones: their folders go under XDG_DATA_HOME.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"
if [[ -x $root/usr/bin/tarvix-cli ]]; then
    "$root/usr/bin/tarvix-cli" --help >"$work/help.txt" || fail "tarvix-cli --help"
    # The sync unit's command, with its own options, is one the program takes.
    read -r -a unit_args < <(sed -n 's|^ExecStart=/usr/bin/tarvix-cli ||p' "$root/usr/lib/systemd/user/tarvix-sync.service" |
        sed 's/\$TARVIX_SYNC_OPTIONS//')
    # No certificate is named here: the run fails, but not on its command line (64).
    unit_status=0
    "$root/usr/bin/tarvix-cli" "${unit_args[@]}" </dev/null >/dev/null 2>&1 || unit_status=$?
    [[ $unit_status -ne 64 ]] || fail "tarvix-cli ${unit_args[*]}, which the timer runs"
    if [[ -x $source/scripts/demo.sh ]]; then
        BUILD_DIR=$build TARVIX_CLI=$root/usr/bin/tarvix-cli bash "$source/scripts/demo.sh" >"$work/demo.txt" 2>&1 ||
            { cat "$work/demo.txt"; fail "demo download from the unpacked package"; }
        find "$XDG_DATA_HOME/tarvix/XMLS" -maxdepth 1 -name '*-nfe.xml' | grep -q . ||
            fail "the demo's invoice is not in $XDG_DATA_HOME/tarvix/XMLS"
    fi
fi
leftovers=$(find "$root/usr/bin" -mindepth 1 ! -name 'tarvix*')
[[ -z $leftovers ]] || fail "the programs wrote beside themselves: $leftovers"
echo "package checks passed"
