#!/usr/bin/env bash
# Builds the Debian package (CPack) from the default build and checks it:
# the files it must hold, the desktop entry and AppStream metainfo through
# their validators, the manual pages through man, the completion through
# bash, and lintian with no errors. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target orbtallixconfig orbtallix manpages package_changelog
rm -rf build/default/package
(cd build/default && cpack -G DEB >/dev/null)
deb=$(ls build/default/package/orbtallixconfig_*_*.deb)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
fail=0
for f in usr/bin/orbtallixconfig usr/bin/orbtallix \
         usr/share/applications/orbtallixconfig.desktop \
         usr/share/icons/hicolor/scalable/apps/orbtallixconfig.svg \
         usr/share/icons/hicolor/48x48/apps/orbtallixconfig.png \
         usr/share/icons/hicolor/256x256/apps/orbtallixconfig.png \
         usr/share/metainfo/io.github.orbtallix.OrbTallixConfig.metainfo.xml \
         usr/share/man/man1/orbtallixconfig.1.gz usr/share/man/man1/orbtallix.1.gz \
         usr/share/bash-completion/completions/orbtallix \
         usr/share/doc/orbtallixconfig/copyright lib/systemd/system/orbtallix-tty@.service \
         lib/systemd/system/orbtallix-serve.service \
         usr/share/doc/orbtallixconfig/examples/tty-example.conf \
         usr/share/doc/orbtallixconfig/examples/serve-example.conf; do
  [ -s "$work/root/$f" ] || { echo "package: missing $f" >&2; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libssl3; do
  [[ "$depends" == *"$lib"* ]] || { echo "package: Depends lacks $lib: $depends" >&2; fail=1; }
done

desktop-file-validate "$work/root/usr/share/applications/orbtallixconfig.desktop" || fail=1
appstreamcli validate --no-net "$work/root/usr/share/metainfo/io.github.orbtallix.OrbTallixConfig.metainfo.xml" || fail=1
for page in orbtallixconfig orbtallix; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || fail=1
  [ -z "$out" ] || { echo "package: man $page: $out" >&2; fail=1; }
done
# Every command of the program has its section in the manual page.
for cmd in $("$work/root/usr/bin/orbtallix" --help | sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p' | grep -vx help); do
  zgrep -q "^\.SS \"$cmd\"" "$work/root/usr/share/man/man1/orbtallix.1.gz" || { echo "package: man orbtallix lacks $cmd" >&2; fail=1; }
done
# The service units, as systemd reads them, with ExecStart pointing into the package.
if command -v systemd-analyze >/dev/null 2>&1; then
  for u in orbtallix-tty@:orbtallix-tty@check orbtallix-serve:orbtallix-serve; do
    unit="$work/${u#*:}.service"
    sed "s#/usr/bin/orbtallix#$work/root/usr/bin/orbtallix#" "$work/root/lib/systemd/system/${u%%:*}.service" > "$unit"
    out=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail=1
    [ -z "$out" ] || { echo "package: systemd-analyze verify ${u%%:*}: $out" >&2; fail=1; }
  done
fi
# The serve unit's command line, as systemd would run it with the defaults
# and a token file made as its comment says: listens, prints its URL.
serve_dir="$work/serve-etc"
mkdir -p "$serve_dir"
(umask 077; openssl rand -hex 16 > "$serve_dir/serve.token")
exec_line=$(sed -n 's/^ExecStart=//p' "$work/root/lib/systemd/system/orbtallix-serve.service" |
  sed -e "s#/usr/bin/orbtallix#$work/root/usr/bin/orbtallix#" -e "s#/etc/orbtallix#$serve_dir#" \
      -e 's#${LISTEN}#127.0.0.1:0#' -e 's#$OPTIONS##')
# shellcheck disable=SC2086  # the unit's words, split as systemd splits them
url=$(ORBTALLIX_ADAPTER=127.0.0.1 ORBTALLIX_TEST_DESTINATION=127.0.0.1:9 timeout 5 $exec_line 2>&1 | head -1) || true
[[ "$url" == http://127.0.0.1:*/ ]] || { echo "package: the serve unit's command printed: $url" >&2; fail=1; }
bash -n "$work/root/usr/share/bash-completion/completions/orbtallix" || fail=1
# The completion offers the commands after "orbtallix ".
words=$(bash -c 'source /usr/share/bash-completion/bash_completion 2>/dev/null; source "$1";
  COMP_WORDS=(orbtallix se); COMP_CWORD=1; COMP_LINE="orbtallix se"; COMP_POINT=${#COMP_LINE};
  _orbtallix; echo "${COMPREPLY[*]}"' _ "$work/root/usr/share/bash-completion/completions/orbtallix")
[ "$words" = "search serve" ] || { echo "package: completion of 'se' gave '$words'" >&2; fail=1; }

# Errors fail; warnings are listed (the kept ones are explained in docs/PACKAGING.md).
lintian --tag-display-limit 0 --fail-on error "$deb" || fail=1

[ "$fail" -eq 0 ] || { echo "package: checks failed" >&2; exit 1; }
echo "package: $deb"
