#!/usr/bin/env bash
# Checks of the Debian package, one step per call:
#   check.sh build   BUILD_DIR OUT_DIR   makes the .deb with CPack into OUT_DIR
#   check.sh lintian OUT_DIR             Debian's package checker finds no error or warning
#   check.sh files   OUT_DIR             the menu entry, the metainfo and the icons agree with the files
#   check.sh install OUT_DIR             installs into an empty root, runs the installed program, removes it
set -euo pipefail
# The menu entry is checked for Chinese text: grep needs a UTF-8 locale whatever the caller's is.
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
step=$1
shift

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The one .deb in OUT_DIR.
the_deb() {
  local debs=("$1"/*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb in $1, found: ${debs[*]}"
  echo "${debs[0]}"
}

# Value of KEY in the [Desktop Entry] group of a desktop file.
desktop_key() {
  awk -v key="$2" -F= '
    /^\[/ { group = $0; next }
    group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$1"
}

case $step in
build)
  build_dir=$1 out=$2
  rm -rf "$out"
  mkdir -p "$out"
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out"
  rm -rf "$out/_CPack_Packages"
  deb=$(the_deb "$out")
  dpkg-deb --info "$deb"
  ;;

lintian)
  deb=$(the_deb "$1")
  # Every tag is shown; errors and warnings fail the check.
  lintian --fail-on error,warning --display-info --pedantic --no-tag-display-limit "$deb"
  echo "lintian: no error or warning"
  ;;

files)
  deb=$(the_deb "$1")
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  version=$(dpkg-deb -f "$deb" Version)
  depends=$(dpkg-deb -f "$deb" Depends)

  shopt -s nullglob
  desktops=("$root"/usr/share/applications/*.desktop)
  metainfos=("$root"/usr/share/metainfo/*.metainfo.xml)
  [[ ${#desktops[@]} -eq 1 ]] || fail "expected one desktop entry, found ${#desktops[@]}"
  [[ ${#metainfos[@]} -eq 1 ]] || fail "expected one metainfo file, found ${#metainfos[@]}"
  desktop=${desktops[0]} metainfo=${metainfos[0]}
  app_id=$(basename "$desktop" .desktop)

  desktop-file-validate "$desktop"
  echo "desktop-file-validate: no complaint"
  appstreamcli validate --no-net "$metainfo"
  # The tree check also finds the desktop entry the metainfo launches.
  appstreamcli validate-tree --no-net "$root"
  # Composing the catalogue data resolves the icon through the theme, as a software centre does.
  if [[ -x /usr/libexec/appstreamcli-compose ]]; then
    out=$(mktemp -d)
    appstreamcli compose --no-color --result-root="$out" --origin=domusfeld "$root" ||
      { rm -rf "$out"; fail "appstreamcli compose failed"; }
    icons=$(find "$out" -name "$app_id.png" | wc -l)
    rm -rf "$out"
    ((icons > 0)) || fail "appstreamcli compose found no icon for $app_id"
  else
    echo "appstreamcli compose is not installed: icon resolution left to the checks below"
  fi

  # What a launcher reads.
  [[ $(desktop_key "$desktop" Name) == '寓衡簿 Domusfeld' ]] || fail "Name is '$(desktop_key "$desktop" Name)'"
  [[ $(desktop_key "$desktop" Categories) == 'Office;Finance;' ]] || fail "Categories is '$(desktop_key "$desktop" Categories)'"
  comment=$(desktop_key "$desktop" Comment)
  grep -qP '\p{Han}' <<<"$comment" || fail "Comment '$comment' is not in Chinese"
  [[ $(desktop_key "$desktop" StartupWMClass) == Domusfeld ]] || fail "StartupWMClass is '$(desktop_key "$desktop" StartupWMClass)'"
  exec_line=$(desktop_key "$desktop" Exec)
  program=${exec_line%% *}
  [[ $program != */* ]] || fail "Exec names a path ($program): it should be found on PATH"
  [[ -x $root/usr/bin/$program ]] || fail "Exec runs '$program', which the package does not install in /usr/bin"

  icon=$(desktop_key "$desktop" Icon)
  [[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no scalable icon '$icon'"
  pngs=0
  for png in "$root"/usr/share/icons/hicolor/*x*/apps/"$icon".png; do
    dir=$(basename "$(dirname "$(dirname "$png")")")
    size=$(file -b "$png" | grep -oP '^PNG image data, \K[0-9]+ x [0-9]+' | tr -d ' ')
    [[ $size == "$dir" ]] || fail "$png is $size, not $dir"
    pngs=$((pngs + 1))
  done
  for needed in 16x16 32x32 48x48 64x64 128x128 256x256; do
    [[ -f $root/usr/share/icons/hicolor/$needed/apps/$icon.png ]] || fail "no $needed icon"
  done
  echo "icon '$icon': scalable and $pngs PNG sizes"

  # The metainfo speaks of the same application, program and version.
  grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $app_id.desktop"
  grep -q "<binary>$program</binary>" "$metainfo" || fail "metainfo does not provide $program"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"

  [[ -s $root/usr/share/doc/domusfeld/copyright ]] || fail "no copyright file"
  zcat "$root/usr/share/doc/domusfeld/changelog.gz" | head -1 | grep -qF "domusfeld ($version)" ||
    fail "the changelog does not begin with version $version"

  # Loaded at run time, so no library dependency names them.
  for runtime in libqt6webenginecore6-bin libqt6webengine6-data qt6-translations-l10n fonts-noto-cjk xdg-utils; do
    grep -qE "(^|, )$runtime( |,|$)" <<<"$depends" || fail "Depends lacks $runtime: $depends"
  done
  grep -q 'libqt6webenginecore6 (>=' <<<"$depends" || fail "Depends lacks the libraries' packages: $depends"
  echo "files: the desktop entry, the metainfo, the icons and the control fields agree"
  ;;

install)
  deb=$(the_deb "$1")
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  # An empty root whose package database holds this machine's records of the packages the .deb
  # depends on (none of their files), so dpkg itself checks every dependency, names and versions,
  # with nothing forced. A name that is no installed package here makes the install fail.
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  mapfile -t wanted < <(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/^ +| +$//g' | sort -u)
  dpkg-query --status "${wanted[@]}" >"$root/var/lib/dpkg/status" 2>/dev/null || true
  # Their file lists are empty there: they own no file in this root.
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${binary:Package}\n' |
    while read -r name; do : >"$root/var/lib/dpkg/info/$name.list"; done
  # Its own log, not the machine's; as an ordinary user it installs files owned by that user.
  dpkg_root=(dpkg --root="$root" --log=/dev/null)
  [[ $(id -u) -eq 0 ]] || dpkg_root+=(--force-not-root)
  "${dpkg_root[@]}" --install "$deb"
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' domusfeld | grep -qx 'install ok installed' ||
    fail "domusfeld is not installed in the new root"

  desktop=$(find "$root/usr/share/applications" -name '*.desktop' | head -1)
  exec_line=$(desktop_key "$desktop" Exec)
  installed="$root/usr/bin/${exec_line%% *}"
  DOMUSFELD_EXE="$installed" DOMUSFELD_DESKTOP_FILE="$desktop" \
    DOMUSFELD_ICON_DIR="$root/usr/share/icons/hicolor" \
    node --test "$here/installed.test.mjs"

  "${dpkg_root[@]}" --purge domusfeld
  left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
    -not -path './var/lib/dpkg/*' | sort)
  [[ -z $left ]] || fail "removing the package left: $left"
  echo "install: installed, ran and removed without leftovers"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
