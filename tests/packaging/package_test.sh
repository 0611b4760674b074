#!/usr/bin/env bash
# The client's Debian package as a person gets it: made with CPack, unpacked
# into a temporary root (no root rights needed), its desktop entry checked,
# then the unpacked client started on empty XDG folders, without OVRA_ROOT:
# its first login must replace the shipped administrator password, and it
# runs the off-screen tour against taxsim.
set -euo pipefail
BUILD=$1
CPACK=${2:-cpack}
DIST="$BUILD/dist"
WORK=$(mktemp -d)
TAXSIM_PID=""
cleanup() {
  if [ -n "$TAXSIM_PID" ]; then kill "$TAXSIM_PID" 2>/dev/null || true; wait "$TAXSIM_PID" 2>/dev/null || true; fi
  if [ -n "${OVRA_KEEP_TEST_DATA:-}" ]; then echo "kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }

# --- the package ---------------------------------------------------------------
if ! "$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1; then
  cat "$WORK/cpack.log" >&2
  echo "FAIL: cpack did not make the package" >&2
  exit 1
fi
DEB=$(ls "$WORK"/pkg/*.deb)
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $DEPENDS"
# The libraries come from dpkg-shlibdeps (the module and the PDF plug-in
# included); the rest is what the client loads or starts by name.
for need in libqt6webenginewidgets6 libqt6pdfwidgets6 libsqlite3-0 libxml2 libcurl4 libzip4 libqpdf \
  libssl3 libqt6webenginecore6-bin fonts-noto-cjk qt6-translations-l10n; do
  check "Depends names $need" grep -q "\b$need" <<<"$DEPENDS"
done

dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|' >"$WORK/contents"
for f in /usr/bin/tamb /usr/lib/ovra/tamb /usr/lib/ovra/libtamb.so /usr/lib/ovra/ovra.app \
  /usr/lib/ovra/plugins/libtambpdf.so /usr/lib/ovra/resources/other/wendlow.exe \
  /usr/lib/ovra/resources/db/001_host.sql /usr/lib/ovra/resources/misc/js/lib/chart.min.js \
  /usr/lib/ovra/resources/stb/jquery.min.js /usr/lib/ovra/resources/config/settings.ini \
  /usr/lib/ovra/images/courseware.png /usr/lib/ovra/sollent.dll /usr/lib/ovra/ukey/ca.crt \
  /usr/share/applications/ovra.desktop /usr/share/icons/hicolor/48x48/apps/ovra.png \
  /usr/share/icons/hicolor/scalable/apps/ovra.svg; do
  check "the package holds $f" grep -qxF "$f" "$WORK/contents"
done
# Nothing of the demo: the simulator, its taxpayers, the demo keys' secrets,
# the stand-in personal-income-tax client, what the downloader wrote.
check "the package holds nothing of the demo" \
  bash -c '! grep -E "taxsim|demo_world|/ukey/token|^/usr/lib/ovra/demo/|Marlinsk" "$1"' _ "$WORK/contents"

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
check "the desktop entry is valid" desktop-file-validate "$ROOT/usr/share/applications/ovra.desktop"
check "the desktop entry starts tamb" \
  grep -qx -e "Exec=tamb" "$ROOT/usr/share/applications/ovra.desktop"
check "the desktop entry's icon is installed" grep -qx "Icon=ovra" "$ROOT/usr/share/applications/ovra.desktop"
for f in tamb ovra.app plugins/libtambpdf.so; do
  check "$f finds its libraries in the installation, not the build" \
    bash -c '! readelf -d "$1" | grep -E "R(UN)?PATH" | grep -qF "$2"' _ "$ROOT/usr/lib/ovra/$f" "$BUILD"
done

# --- the installed client ------------------------------------------------------
"$DIST/taxsim" --port 0 --bureau-internal-host 127.0.0.2 --bureau-public-host 127.0.0.3 >"$WORK/taxsim.log" 2>&1 &
TAXSIM_PID=$!
for _ in $(seq 100); do grep -q "listening on" "$WORK/taxsim.log" && break; sleep 0.1; done
URL=$(sed -n 's/^taxsim listening on //p' "$WORK/taxsim.log" | head -1)
[ -n "$URL" ] || { cat "$WORK/taxsim.log" >&2; echo "FAIL: taxsim did not start" >&2; exit 1; }

export HOME="$WORK/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME/ovra" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset OVRA_ROOT OVRA_DATA_DIR OVRA_CONFIG_DIR OVRA_DEMO_LOGIN OVRA_DEMO_NEW_PASSWORD
cat >"$XDG_CONFIG_HOME/ovra/settings.ini" <<INI
[General]
TAX_GATEWAY_URL=$URL
CA_SUPPORT_URL=$URL/ca/revocation
TZGGXQ_URL=$URL/tzgg/detail
STB_INTERNAL_HOST=127.0.0.2
STB_PUBLIC_HOST=127.0.0.3
CA_SOFT_CERT_FILE=ukey/token3.crt
CA_SOFT_KEY_FILE=ukey/token3.key
INI

TAMB="$ROOT/usr/bin/tamb"
DB="$XDG_DATA_HOME/ovra/ovra.db"
run_tamb() { # LOGIN NEW_PASSWORD SHOTS; prints the exit code
  local status=0
  OVRA_DEMO_LOGIN=$1 OVRA_DEMO_NEW_PASSWORD=$2 timeout 600 "$TAMB" --tour "$3" >"$WORK/out" 2>"$WORK/err" || status=$?
  echo "$status"
}

# First start: a new password that is too short is turned down, and
# nothing else is possible.
status=$(run_tamb admin:123456 abc "$WORK/shots0")
check "a first login without a good new password ends the client (exit $status)" test "$status" = 3
check "it says why" grep -q "首次登录必须修改初始密码：新密码至少需要6位" "$WORK/err"
check "the database was made in the XDG data folder" test -f "$DB"
last=$(ls "$ROOT/usr/lib/ovra/resources/db" | sed -n 's/^0*\([0-9]\+\)_.*\.sql$/\1/p' | sort -n | tail -1)
check "its schema is complete" test "$(sqlite3 "$DB" 'PRAGMA user_version')" = "$last"
check "it holds no taxpayer" test "$(sqlite3 "$DB" 'SELECT COUNT(*) FROM t_taxpayers')" = 0
check "its administrator still has the shipped password" \
  test "$(sqlite3 "$DB" "SELECT password FROM xt_user WHERE id='admin'")" = e10adc3949ba59abbe56e057f20f883e

# The demo taxpayer and its USB key, as a user brings them from the
# platform and the key's folder, so the tour has a taxpayer to show.
sqlite3 "$DB" <"$DIST/resources/db/003_demo_world.sql"
mkdir -p "$XDG_DATA_HOME/ovra/ukey"
cp "$DIST/ukey/token3.crt" "$DIST/ukey/token3.key" "$XDG_DATA_HOME/ovra/ukey/"

status=$(OVRA_DEMO_STB_SECRET=Bc2026 run_tamb admin:123456 'Nsr#2026' "$WORK/shots")
if [ "$status" != 0 ]; then tail -40 "$WORK/err" >&2; fi
check "the tour runs from the unpacked package (exit $status)" test "$status" = 0
check "the first login showed the new-password dialog" grep -q -- "-password\.png$" "$WORK/out"
check "the tour reached the main window" grep -q -- "-main\.png$" "$WORK/out"
shots=$(grep -c "\.png$" "$WORK/out" || true)
echo "screenshots: $shots"
check "the administrator's password was replaced" \
  test "$(sqlite3 "$DB" "SELECT password FROM xt_user WHERE id='admin'")" != e10adc3949ba59abbe56e057f20f883e

status=$(run_tamb admin:123456 'Other#2026' "$WORK/shots2")
check "the shipped password opens nothing any more (exit $status)" test "$status" = 3
check "it reads as a wrong password" grep -q "登录用户名或者密码错误" "$WORK/err"

# The client keeps to its XDG folders.
extra=$(find "$HOME" -mindepth 1 -maxdepth 1 ! -name .local ! -name .config ! -name .cache)
check "nothing outside the XDG folders in HOME: ${extra:-none}" test -z "$extra"
extra=$(find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" -mindepth 1 -maxdepth 1 ! -name ovra)
check "nothing beside ovra/ in the data and config folders: ${extra:-none}" test -z "$extra"

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures checks failed" >&2
  exit 1
fi
echo "package test: all checks passed"
