#!/usr/bin/env bash
# Checks of the Windows build's own files, one step per call:
#   check.sh icon      ICO ICON_TREE              the .ico holds the theme's PNGs, byte for byte
#   check.sh resources RC VERSION OUT_DIR         the resource script compiles; icon, version, manifest
#   check.sh installer SOURCE_DIR VERSION RC ICO OUT_DIR
#       builds a stand-in program with the resource script, packs it with the installer settings,
#       installs it silently under wine, then removes it: the per-user data stays
set -euo pipefail
export LC_ALL=C.UTF-8

step=$1
shift

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The sizes the icon carries, from the smallest.
sizes=(16 24 32 48 64 128 256)

case $step in
icon)
  ico=$1 tree=$2
  listed=$(icotool -l "$ico" | grep -oP -- '--width=\K[0-9]+' | tr '\n' ' ')
  [[ $listed == "${sizes[*]} " ]] || fail "$ico holds the sizes '$listed', not '${sizes[*]}'"
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  icotool -x -o "$out" "$ico"
  for i in "${!sizes[@]}"; do
    size=${sizes[i]}
    extracted=$(find "$out" -name "*_$((i + 1))_${size}x${size}x32.png")
    [[ -n $extracted ]] || fail "no ${size}x${size} image in $ico"
    cmp -s "$extracted" "$tree/hicolor/${size}x${size}/apps/org.domusfeld.Domusfeld.png" ||
      fail "the ${size}x${size} image differs from the theme's PNG"
  done
  echo "icon: ${#sizes[@]} sizes, each the theme's PNG"
  ;;

resources)
  rc=$1 version=$2 out=$3
  rm -rf "$out"
  mkdir -p "$out"
  x86_64-w64-mingw32-windres "$rc" -O coff -o "$out/domusfeld.res.o"
  # Read back from the compiled resources, not from the script.
  x86_64-w64-mingw32-windres -J coff -i "$out/domusfeld.res.o" -O rc >"$out/decompiled.rc"
  text=$(grep -v '^ *0x' "$out/decompiled.rc")
  IFS=. read -r major minor patch <<<"$version"
  grep -q "FILEVERSION $major, $minor, $patch, 0" <<<"$text" || fail "no FILEVERSION $version"
  grep -q "PRODUCTVERSION $major, $minor, $patch, 0" <<<"$text" || fail "no PRODUCTVERSION $version"
  for key in FileVersion ProductVersion; do
    grep -qF "VALUE \"$key\", \"$version\"" <<<"$text" || fail "$key is not $version"
  done
  # 寓衡簿 as UTF-16: the script's UTF-8 was read as UTF-8.
  grep -qF 'VALUE "ProductName", L"\x5bd3\x8861\x7c3f Domusfeld"' <<<"$text" || fail "ProductName is not 寓衡簿 Domusfeld"
  grep -qF 'VALUE "Translation", 0x804, 1200' <<<"$text" || fail "the version is not marked Simplified Chinese"
  grep -q "Has ${#sizes[@]} elements" <<<"$text" || fail "the icon group does not hold ${#sizes[@]} images"
  grep -q '1 24 /\* RT_MANIFEST \*/' <<<"$text" || fail "no manifest resource"
  grep -q 'activeCodePage.*>UTF-8<' <<<"$text" || fail "the manifest does not set the UTF-8 code page"
  grep -q 'longPathAware.*>true<' <<<"$text" || fail "the manifest does not allow long paths"
  echo "resources: icon, version $version and manifest"
  ;;

installer)
  source_dir=$1 version=$2 rc=$3 ico=$4 out=$5
  rm -rf "$out"
  mkdir -p "$out"
  cmake -S "$source_dir/tests/windows/installer" -B "$out/build" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_CXX_COMPILER="$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++)" \
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres -DCMAKE_BUILD_TYPE=Release \
    -DDOMUS_SOURCE_DIR="$source_dir" -DDOMUS_VERSION="$version" -DDOMUS_RC="$rc" -DDOMUS_ICO="$ico" >/dev/null
  cmake --build "$out/build" >/dev/null
  (cd "$out/build" && cpack -B "$out/package" >/dev/null)
  installer="$out/package/domusfeld-$version-win64.exe"
  [[ -f $installer ]] || fail "cpack made no $installer: $(ls "$out/package")"
  file -b "$installer" | grep -q '^PE32+ executable (GUI) x86-64' || fail "not a 64-bit installer: $(file -b "$installer")"

  # A prefix of its own, stopped again whatever happens.
  export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wine cmd /c exit >/dev/null 2>&1
  drive="$WINEPREFIX/drive_c"
  appdata=$(find "$drive/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' -not -path '*/Public/*' | head -1)
  [[ -d $appdata ]] || fail "wine made no %APPDATA%"
  # A landlord's books from before, which neither installing nor removing may touch.
  mkdir -p "$appdata/Domusfeld"
  printf 'books' >"$appdata/Domusfeld/domusfeld.db"

  wine "$installer" /S
  wineserver -w
  programs="$drive/Program Files/Domusfeld"
  menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/寓衡簿 Domusfeld"
  [[ -f $programs/domusfeld.exe ]] || fail "domusfeld.exe is not in Program Files\\Domusfeld"
  [[ -f $programs/Uninstall.exe ]] || fail "no uninstaller in Program Files\\Domusfeld"
  [[ -f "$menu/寓衡簿 Domusfeld.lnk" ]] || fail "no start menu entry 寓衡簿 Domusfeld"
  entry=$(grep -aA12 -F '[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Domusfeld]' "$WINEPREFIX/system.reg")
  grep -qF '"DisplayName"="\x5bd3\x8861\x7c3f Domusfeld"' <<<"$entry" || fail "the uninstall entry is not named 寓衡簿 Domusfeld"
  grep -qF "\"DisplayVersion\"=\"$version\"" <<<"$entry" || fail "the uninstall entry is not version $version"

  # Removed while Uninstall.exe is still held for a while, as it is when the copy it starts from
  # %TEMP% outpaces it exiting.
  wine "$out/build/hold.exe" "C:\\Program Files\\Domusfeld\\Uninstall.exe" "C:\\held" 2000 &
  for _ in $(seq 100); do [[ -e $drive/held ]] && break; sleep 0.1; done
  [[ -e $drive/held ]] || fail "could not hold Uninstall.exe open"
  wine "C:\\Program Files\\Domusfeld\\Uninstall.exe" /S
  wineserver -w
  [[ ! -e $programs ]] || fail "removing left: $(find "$programs")"
  [[ ! -e $menu ]] || fail "removing left the start menu folder"
  ! grep -qF '[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Domusfeld]' "$WINEPREFIX/system.reg" ||
    fail "removing left the uninstall entry"
  [[ $(cat "$appdata/Domusfeld/domusfeld.db") == books ]] || fail "the data in %APPDATA%\\Domusfeld did not survive"
  echo "installer: $(basename "$installer") installs, registers and removes itself; %APPDATA%\\Domusfeld stays"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
