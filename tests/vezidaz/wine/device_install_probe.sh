#!/usr/bin/env bash
# On demand, not in CI: builds the driver-install action's probe and the
# 64-bit driver with the cross compilers and runs the probe under Wine with
# the driver's own INF, to show how far the platform's device installation
# serves the action (see device_install_probe.cpp). Then the action in a real
# installer session: Vezidaz.dll in a package built with wixl, installed by
# Wine's msiexec with its question answered Yes, removed, and installed again
# with the question answered No; after each step the bus device nodes.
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
cp "$root/driver/Vizizov.inf" "$work/"

"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -Wno-unknown-pragmas -DUNICODE -D_UNICODE -I"$root/common" \
  -I"$root/core" -I"$root/setup/vezidaz" -shared -static-libgcc -static-libstdc++ -o "$work/Vezidaz.dll" \
  "$root"/setup/vezidaz/*.cpp "$root/setup/vezidaz/Vezidaz.def" -lsetupapi -lcfgmgr32 -lmsi
"$cxx" -O2 -Wall -Wextra -Werror -static -o "$work/answer_question.exe" "$here/answer_question.cpp"
(cd "$work" && wixl -a x64 -o bus.msi "$here/Vezidaz.wxs")

"$root/tests/wine/wine-run" "$WINEPREFIX"
windows_work="Z:${work//\//\\}"
echo "# the action's steps one by one"
wine "$work/device_install_probe.exe" "$windows_work\\Vizizov.inf"

bus_nodes() {
  echo "  bus device nodes: $(wine reg query 'HKLM\System\CurrentControlSet\Enum\ROOT' /s 2>/dev/null | tr -d '\r' |
    grep -ci 'HardwareID.*Vizizov$')"
}
# msiexec's exit code as the shell sees it: its low eight bits (1603 shows as 67).
install_answering() { # BUTTON LOG
  wine msiexec /i "$windows_work\\bus.msi" /qn /l*v "$windows_work\\$2" >/dev/null 2>&1 &
  local installer=$!
  wine "$work/answer_question.exe" "$1" || true
  local rc=0
  wait $installer || rc=$?
  echo "  msiexec exit $rc; $(tr -d '\r' <"$work/$2" | grep -a 'Action ended.*VezidazInstall\.' | tail -n 1)"
}
echo "# installed, the question answered Yes"
install_answering 6 install-yes.log
bus_nodes
echo "# removed"
wine msiexec /x "$windows_work\\bus.msi" /qn /l*v "$windows_work\\remove.log" >/dev/null 2>&1 && echo "  msiexec exit 0" ||
  echo "  msiexec exit $?"
tr -d '\r' <"$work/remove.log" | grep -a 'Action ended.*VezidazUninstall\.' | tail -n 1 | sed 's/^/  /'
bus_nodes
echo "# installed again, the question answered No"
install_answering 7 install-no.log
bus_nodes
