#!/usr/bin/env bash
# cmake --install into a temporary prefix: the tree, the desktop entry and
# metainfo through their validators, the file types through the MIME
# database as a desktop resolves them, the man pages, and the installed
# programs run from there.
# usage: install_tree_test.sh BUILD_DIR
source "$(dirname "$0")/common.sh"
build=$1
prefix=$work/prefix
app_id=works.quorvin.KestrovaSuite
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/kestrova-suite bin/kestrova-convert bin/kestrova-backup bin/kestrova-screenshots \
            libexec/kestrova-suite/kestrova-convert-full share/kestrova-suite/README.md \
            share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
            share/mime/packages/kestrova-suite.xml share/icons/hicolor/scalable/apps/$app_id.svg \
            share/man/man1/kestrova-convert.1.gz share/man/man1/kestrova-backup.1.gz; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for size in 16 24 32 48 64 128 256; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png" ] || fail "no ${size}px application icon"
done
for type in document workbook presentation drawing backup; do
  [ -f "$prefix/share/icons/hicolor/scalable/mimetypes/application-x-kestrova-$type.svg" ] || fail "no icon for $type"
done
# Nothing of the build or source tree in the installed tree.
leftovers=$(find "$prefix" -name 'CMake*' -o -name '*.cpp' -o -name '*.h' | head -3)
expect_eq "build files installed" "$leftovers" ""

desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml")"

# The file types as a desktop resolves them: the MIME database and the
# desktop entry's cache built over the installed tree alone.
update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || fail "update-mime-database"
update-desktop-database "$prefix/share/applications"
export XDG_DATA_DIRS=$prefix/share XDG_DATA_HOME=$work/data-home XDG_CONFIG_HOME=$work/config-home
export XDG_CONFIG_DIRS=$work/config-dirs
printf '{"format_version": 1}' > "$work/letter.kdoc"
printf '{}' > "$work/budget.ksheet"
printf '{}' > "$work/talk.kdeck"
printf '{}' > "$work/plan.kdraw"
printf 'PK\005\006%018d' 0 > "$work/profile.kbackup"
expect_eq "type of .kdoc" "$(xdg-mime query filetype "$work/letter.kdoc")" application/x-kestrova-document
expect_eq "type of .ksheet" "$(xdg-mime query filetype "$work/budget.ksheet")" application/x-kestrova-workbook
expect_eq "type of .kdeck" "$(xdg-mime query filetype "$work/talk.kdeck")" application/x-kestrova-presentation
expect_eq "type of .kdraw" "$(xdg-mime query filetype "$work/plan.kdraw")" application/x-kestrova-drawing
expect_eq "type of .kbackup" "$(xdg-mime query filetype "$work/profile.kbackup")" application/x-kestrova-backup
grep -qx 'application/x-kestrova-backup application/zip' "$prefix/share/mime/subclasses" ||
  fail "a backup is not a kind of ZIP archive"
for type in document workbook presentation drawing; do
  expect_eq "opens $type" "$(xdg-mime query default application/x-kestrova-$type)" "$app_id.desktop"
done
unset XDG_DATA_DIRS XDG_DATA_HOME XDG_CONFIG_HOME XDG_CONFIG_DIRS

for page in kestrova-convert kestrova-backup; do
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  expect_eq "$page man page warnings" "$warnings" ""
  expect_eq "$page --version" "$("$prefix/bin/$page" --version)" "$page 0.8.0"
  "$prefix/bin/$page" --help | grep -q "^usage: $page" || fail "$page --help"
done

check_convert "$prefix/bin"
start_offscreen "$prefix/bin"
finish
