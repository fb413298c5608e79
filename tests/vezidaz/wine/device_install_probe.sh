#!/usr/bin/env bash
# On demand, not in CI: builds the driver-install action's probe and the
# 64-bit driver with the cross compilers and runs the probe under Wine with
# the bus INF, to show how far the platform's device installation serves the
# action (see device_install_probe.cpp).
#   device_install_probe.sh PREFIX WORKDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
[ $# -eq 2 ] || {
  echo "usage: $0 PREFIX WORKDIR" >&2
  exit 2
}
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
work=$(mkdir -p "$2" && cd "$2" && pwd)
cxx=x86_64-w64-mingw32-g++-posix

"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -Wno-unknown-pragmas -DUNICODE -D_UNICODE -municode -I"$root/common" \
  -I"$root/core" -I"$root/setup/vezidaz" -static -o "$work/device_install_probe.exe" "$here/device_install_probe.cpp" \
  "$root"/setup/vezidaz/*.cpp -lsetupapi -lcfgmgr32 -lmsi

# The driver as scripts/check-real-platform links it, beside its INF.
driver_flags=(-std=c++20 -O2 -Wall -Wextra -Werror -Wno-unknown-pragmas -ffreestanding -fno-exceptions -fno-rtti
  -DUNICODE -D_UNICODE -D__INTRINSIC_DEFINED_InterlockedBitTestAndSet -D__INTRINSIC_DEFINED_InterlockedBitTestAndReset
  -I/usr/share/mingw-w64/include/ddk -I"$root/common" -I"$root/driver")
mkdir -p "$work/driver"
for f in "$root"/driver/*.cpp; do
  "$cxx" "${driver_flags[@]}" -c -o "$work/driver/$(basename "$f" .cpp).o" "$f"
done
x86_64-w64-mingw32-windres -DVIZIZOV_NO_BINARY_MOF -I"$root/driver" -O coff -o "$work/driver/Vizizov.res.o" \
  "$root/driver/Vizizov.rc"
"$cxx" -o "$work/Vizizov.sys" "$work"/driver/*.o -shared -ffreestanding -nostdlib -Wl,--subsystem,native \
  -Wl,--entry,DriverEntry -lntoskrnl -lhal -lwmilib -lgcc
cp "$here/Vizizov.inf" "$work/"

[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
wine "$work/device_install_probe.exe" "Z:${work//\//\\}\\Vizizov.inf"
