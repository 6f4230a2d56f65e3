#!/usr/bin/env bash
# The Debian package CPack builds from the install rules: its dependencies,
# and the suite and kestrova-convert run from a scratch root it is unpacked
# into (dpkg-deb -x).
# usage: debian_package_test.sh BUILD_DIR
source "$(dirname "$0")/common.sh"
build=$1
# gzip keeps the packing of a sanitizer build quick; releases use the default.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" \
      -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >/dev/null
deb=$(ls "$work/package"/kestrova-suite_0.8.0_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6network6 libzip4 libcurl4 qt6-qpa-plugins; do
  case "$depends" in *"$package"*) ;; *) fail "Depends lacks $package: $depends" ;; esac
done
case "$depends" in *libreoffice*) fail "LibreOffice is a dependency: $depends" ;; esac
case "$(dpkg-deb -f "$deb" Recommends)" in
  *libreoffice-writer*) ;;
  *) fail "LibreOffice is not recommended" ;;
esac
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/kestrova-suite ./usr/share/applications/works.quorvin.KestrovaSuite.desktop \
            ./usr/share/mime/packages/kestrova-suite.xml ./usr/share/man/man1/kestrova-backup.1.gz; do
  grep -q " $file\$" <<<"$contents" || fail "not in the package: $file"
done

dpkg-deb -x "$deb" "$work/root"
check_convert "$work/root/usr/bin"
start_offscreen "$work/root/usr/bin"
finish
