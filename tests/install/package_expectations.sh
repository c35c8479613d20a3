# What every colourlink package holds and depends on, whatever its architecture: sourced by
# the package checks.
# shellcheck shell=bash

# The files (no folders), sorted.
package_expected_files=$(sort <<'LIST'
./usr/bin/colourlink
./usr/bin/colourlink-monitor
./usr/lib/colourlink/wait-for-display
./usr/lib/colourlink/with-options
./usr/lib/systemd/system/colourlink-monitor.service
./usr/lib/systemd/system/colourlink-xinit@.service
./usr/lib/systemd/user/colourlink@.service
./usr/share/colourlink/colourlink-autostart.desktop
./usr/share/colourlink/colourlink.lua
./usr/share/colourlink/configuration/networkId.xml
./usr/share/colourlink/configuration/networkSettings.xml
./usr/share/doc/colourlink/README.Debian
./usr/share/doc/colourlink/changelog.gz
./usr/share/doc/colourlink/copyright
./usr/share/man/man1/colourlink-monitor.1.gz
./usr/share/man/man1/colourlink.1.gz
LIST
)

# The packages Depends must name (regular expressions of package names); x11-utils: the
# units' wait for the display runs xdpyinfo; libsodium: the room's key.
package_expected_libraries=(libc6 'libstdc\+\+6' libgl1 libglu1 'libglut[0-9.]*' 'libtinyxml[0-9.]*v5' libx11-6 x11-utils
  'libsodium[0-9]*')

# Fails unless DEB holds the expected files and names the expected libraries.
package_check_contents() {  # deb
  local contents depends library
  contents=$(dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort)
  [ "$contents" = "$package_expected_files" ] || fail "files differ from the expected list:
$(diff <(echo "$package_expected_files") <(echo "$contents"))"
  depends=$(dpkg-deb -f "$1" Depends)
  for library in "${package_expected_libraries[@]}"; do
    [[ $depends =~ (^|[,|] )$library( |,|$) ]] || fail "Depends lacks $library: $depends"
  done
  # The system unit starts an X server of its own.
  [ "$(dpkg-deb -f "$1" Recommends)" = "xinit, xserver-xorg" ] ||
    fail "Recommends: '$(dpkg-deb -f "$1" Recommends)'"
  [ "$(dpkg-deb --fsys-tarfile "$1" | tar -tvf - ./usr/lib/colourlink/wait-for-display | cut -c1-10)" = -rwxr-xr-x ] ||
    fail "the wait for the display is not executable"
}
