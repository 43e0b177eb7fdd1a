#!/usr/bin/env bash
# The Debian package made from this build: it holds what an installation
# needs, under /usr, with dependencies read from the programs' libraries;
# lintian finds no error in it; and what it installs passes the desktop's own
# validators (AppStream metadata, menu entry).
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps test installs it)"
done

scratch=$(mktemp -d /tmp/gloxen-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack could not make the package"; }
deb=$(ls "$scratch"/gloxen_*.deb)
[ -f "$deb" ] || fail "no gloxen_*.deb made"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
expect_path() {
    grep -qE "^\./$1\$" <<<"$contents" || fail "the package lacks /$1"
}
expect_path 'usr/bin/gloxen-convert'
expect_path 'usr/lib/([a-z0-9_-]+/)?gloxen/gloxen-convert'
expect_path 'usr/share/man/man1/gloxen-convert\.1\.gz'
expect_path 'usr/share/bash-completion/completions/gloxen-convert'
expect_path 'usr/share/zsh/vendor-completions/_gloxen-convert'
expect_path 'usr/share/fish/vendor_completions\.d/gloxen-convert\.fish'
expect_path 'usr/share/doc/gloxen/copyright'
expect_path 'usr/share/doc/gloxen/changelog\.gz'
if [ -x "$build/cli/gloxen-ico" ] || [ -x "$build/ico/gloxen-ico" ]; then
    expect_path 'usr/bin/gloxen-ico'
    expect_path 'usr/share/man/man1/gloxen-ico\.1\.gz'
    expect_path 'usr/share/bash-completion/completions/gloxen-ico'
fi
if [ -x "$build/shell/gloxen" ]; then
    expect_path 'usr/bin/gloxen'
    expect_path 'usr/lib/([a-z0-9_-]+/)?gloxen/gloxen'
    expect_path 'usr/lib/([a-z0-9_-]+/)?gloxen/DUI/Options\.dat'
    expect_path 'usr/share/applications/gloxen\.desktop'
    expect_path 'usr/share/icons/hicolor/48x48/apps/gloxen\.png'
    expect_path 'usr/share/metainfo/example\.narvell\.Gloxen\.metainfo\.xml'
    expect_path 'usr/share/man/man1/gloxen\.1\.gz'
fi
# Nothing outside /usr.
if grep -vE '^\./(usr(/.*)?)?$' <<<"$contents"; then fail "the package installs outside /usr"; fi

# The dependencies come from the linked libraries.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libjpeg62-turbo libpng16-16 libgif7; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# lintian: no error. Warnings and notes are shown for the record.
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
cat "$scratch/lintian.log"
if grep -q '^E: ' "$scratch/lintian.log"; then fail "lintian reports errors"; fi

# What the package installs passes the desktop's validators.
dpkg-deb -x "$deb" "$scratch/root"
if [ -x "$build/shell/gloxen" ]; then
    appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/example.narvell.Gloxen.metainfo.xml" ||
        fail "the AppStream metadata does not validate"
    desktop-file-validate "$scratch/root/usr/share/applications/gloxen.desktop" ||
        fail "the menu entry does not validate"
    id=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' \
        "$scratch/root/usr/share/metainfo/example.narvell.Gloxen.metainfo.xml")
    [ -f "$scratch/root/usr/share/applications/$id" ] || fail "the metadata launches $id, which is not installed"
fi
echo "package ok: $(basename "$deb")"
