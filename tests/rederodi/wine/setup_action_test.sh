#!/usr/bin/env bash
# The program setup action in a real installer session under Wine: a package
# built with wixl installs the control panel (a stand-in image) and the
# setup's files and runs the action's entries as deferred custom actions;
# Wine's msiexec installs it, a second version upgrades it while the first
# one's control panel still runs, and the second version is removed.
#   setup_action_test.sh PREFIX WORKDIR [REDERODI.DLL RAZEVEZ.EXE]
# PREFIX is the Wine prefix (made on first use, shared with the other tests
# of the run), WORKDIR a folder of its own for the packages and logs; the
# action's DLL and the stand-in control panel come from the build, or are
# built here with the cross compiler when not given.
set -euo pipefail
# Wine's processes run without address space randomisation, which can put
# the loader's heap where Wine has to map a page of its own (see
# tests/wine/wine-run).
if [ -z "${DE_WINE_FIXED_LAYOUT:-}" ]; then
  export DE_WINE_FIXED_LAYOUT=1
  exec setarch "$(uname -m)" -R "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../../.." && pwd)
[ $# -eq 2 ] || [ $# -eq 4 ] || {
  echo "usage: $0 PREFIX WORKDIR [REDERODI.DLL RAZEVEZ.EXE]" >&2
  exit 2
}
prefix=$(realpath -m "$1")
work=$2
mkdir -p "$work"
work=$(cd "$work" && pwd)
bin=$work/bin
mkdir -p "$bin"

# Nothing here reads input; a run without any (as in CI) is the same run.
exec </dev/null

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No runtime or browser engine to offer: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# --- the binaries -----------------------------------------------------------
if [ $# -ge 4 ]; then
  cp "$3" "$bin/Rederodi.dll"
  cp "$4" "$bin/Razevez.exe"
else
  cxx=x86_64-w64-mingw32-g++-posix
  flags=(-std=c++20 -O2 -Wall -Wextra -Werror -Wno-unknown-pragmas -DUNICODE -D_UNICODE)
  "$cxx" "${flags[@]}" -I"$source_root/common" -I"$source_root/core" -I"$source_root/setup/rederodi" \
    -shared -static-libgcc -static-libstdc++ -o "$bin/Rederodi.dll" "$source_root"/setup/rederodi/*.cpp \
    "$source_root/core/shell_command.cpp" "$source_root/setup/rederodi/Rederodi.def" -lmsi
  "$cxx" "${flags[@]}" -municode -mwindows -static -o "$bin/Razevez.exe" "$here/panel_stub.cpp"
fi

# --- the packages -----------------------------------------------------------
# Version 1 and version 2, each with setup files of its own.
v1_code=6E1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8
v2_code=0F7C2D41-93B8-4A5E-8D26-1B4E6A9C0F53
make_setup_files() { # FOLDER ICON LOGO REGISTRY-LINES
  mkdir -p "$1"
  printf '%s' "$2" >"$1/company.ico"
  printf '%s' "$3" >"$1/company.BMP"
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dededero\\Razevez]\r\n%s' \
    "$4" >"$1/Configuration.reg"
}
make_setup_files "$work/v1" "icon 1" "logo 1" $'"VGA_Enable"=dword:00000001\r\n"Auto_Detect_Output"=dword:00000001\r\n'
# Version 2's file holds a line the editor cannot read: it is left out and
# the lines around it go in.
make_setup_files "$work/v2" "icon 2" "logo 2" \
  $'"VGA_Enable"=dword:00000000\r\n"HDMI_Enable"=dword:xyz\r\n"Panel_Name"="second"\r\n'
# wixl takes its source files by paths relative to where it runs.
bin_from_work=$(realpath --relative-to="$work" "$bin")
for v in 1 2; do
  code_var=v${v}_code
  (cd "$work" && wixl -a x64 -D Version=$v.0.0 -D ProductCode=${!code_var} -D SetupFiles=v$v \
    -D Binaries="$bin_from_work" -o v$v.msi "$here/Rederodi.wxs")
done

# --- the prefix -------------------------------------------------------------
"$source_root/tests/wine/wine-run" "$WINEPREFIX"
# One server for the whole run, kept a while between the steps, and its
# services started by a process of their own: neither holds this script's
# output streams, which a test runner waits on.
start_server() {
  if wineserver -p20 </dev/null >/dev/null 2>&1; then
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  fi
}
start_server
# The control panel shows a window, which needs a display driver: the null
# one, headless. A prefix made without it gets it here, from the server's
# next start on (no other test uses the prefix meanwhile).
if ! wine reg query 'HKCU\Software\Wine\Drivers' /v Graphics 2>/dev/null | grep -q null; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  wineserver -k
  wineserver -w
  start_server
fi

drive_c=$WINEPREFIX/drive_c
program_dir='C:\Program Files\Dededero\De6718 Control Center'
program_dir_unix="$drive_c/Program Files/Dededero/De6718 Control Center"
machine_key='HKLM\Software\Dededero\Razevez'
command_key='HKCR\Directory\Background\Shell\HDMI_DVI_VGA Control\Command'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
panel_log=$drive_c/panel_stub.log

# A run in a prefix that an earlier run used starts from the same state.
wine msiexec /x "{$v1_code}" /qn >/dev/null 2>&1 || true
wine msiexec /x "{$v2_code}" /qn >/dev/null 2>&1 || true
wine reg delete 'HKLM\Software\Dededero' /f >/dev/null 2>&1 || true
wine reg delete 'HKCR\Directory\Background\Shell\HDMI_DVI_VGA Control' /f >/dev/null 2>&1 || true
rm -rf "$drive_c/Program Files/Dededero" "$panel_log"

# --- checks -----------------------------------------------------------------
passed=0
failed=0
check() { # NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
    echo "ok: $1"
  else
    failed=$((failed + 1))
    echo "FAILED: $1"
    echo "  expected: $2"
    echo "  actual:   $3"
  fi
}
file_text() { cat "$1" 2>/dev/null || echo "(missing)"; }
# A key's values and subkeys as `reg query` lists them, empty when the key
# is not there: one query serves every check of a step.
reg_dump() { wine reg query "$1" 2>/dev/null | tr -d '\r' || true; }
# One value of a dump as "TYPE DATA", "(missing)" when it is not there;
# the default value is named "(Default)".
value_of() { # DUMP NAME
  printf '%s\n' "$1" | awk -F'    ' -v name="$2" '$2 == name && /REG_/ { print $3 " " $4; found = 1; exit }
    END { if (!found) print "(missing)" }'
}
has_subkey() { printf '%s\n' "$1" | grep -qiF "\\$2" && echo yes || echo no; } # DUMP NAME
# Waits, at most 20 seconds, until the control panel's log has LINES lines:
# the action starts the program without waiting for it.
panel_log_lines() { # LINES
  for _ in $(seq 200); do
    [ "$(wc -l <"$panel_log" 2>/dev/null || echo 0)" -ge "$1" ] && break
    sleep 0.1
  done
  tr -d '\r' <"$panel_log" 2>/dev/null || true
}
# A host path as the prefix sees it, on its drive Z:.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
run_installer() { # LOG ARGUMENTS...
  local log=$1
  shift
  wine msiexec "$@" /qn /l*v "$(windows_path "$log")" >/dev/null 2>&1 && echo 0 || echo $?
}
# How often the deferred action ran, by the installer's log: a deferred
# action shows once when the script is written and once when it runs.
action_runs() { # LOG ACTION
  tr -d '\r' <"$1" | grep -ac "Action ended.*: $2\. Return value 1\." || true
}
started_line="start|\"$program_dir\\Razevez.exe\"|$program_dir\\Setup|mutex-free"

echo "# install version 1"
check "installer result" 0 "$(run_installer "$work/install-v1.log" /i "$(windows_path "$work/v1.msi")")"
check "install entry ran" 2 "$(action_runs "$work/install-v1.log" RederodiInstall)"
check "icon copied into the program folder" "icon 1" "$(file_text "$program_dir_unix/company.ico")"
check "logo copied into the program folder" "logo 1" "$(file_text "$program_dir_unix/company.BMP")"
machine=$(reg_dump "$machine_key")
check "machine key imported: VGA_Enable" "REG_DWORD 0x1" "$(value_of "$machine" VGA_Enable)"
check "machine key imported: Auto_Detect_Output" "REG_DWORD 0x1" "$(value_of "$machine" Auto_Detect_Output)"
desktop_command="REG_SZ \"$program_dir\\Razevez.exe\""
check "desktop command" "$desktop_command" "$(value_of "$(reg_dump "$command_key")" "(Default)")"
check "program started from the program folder, in the setup folder" "$started_line" "$(panel_log_lines 1)"

echo "# upgrade to version 2 while version 1's control panel runs"
check "installer result" 0 "$(run_installer "$work/install-v2.log" /i "$(windows_path "$work/v2.msi")")"
check "install entry ran" 2 "$(action_runs "$work/install-v2.log" RederodiInstall)"
products=$(reg_dump "$uninstall_key")
check "version 1 removed" no "$(has_subkey "$products" "{$v1_code}")"
check "version 2 installed" yes "$(has_subkey "$products" "{$v2_code}")"
check "icon overwritten" "icon 2" "$(file_text "$program_dir_unix/company.ico")"
check "logo overwritten" "logo 2" "$(file_text "$program_dir_unix/company.BMP")"
machine=$(reg_dump "$machine_key")
check "machine key imported again: VGA_Enable" "REG_DWORD 0x0" "$(value_of "$machine" VGA_Enable)"
check "machine key imported again: Panel_Name" "REG_SZ second" "$(value_of "$machine" Panel_Name)"
check "unreadable line left out" "(missing)" "$(value_of "$machine" HDMI_Enable)"
check "machine key keeps what the new file leaves out" "REG_DWORD 0x1" "$(value_of "$machine" Auto_Detect_Output)"
check "running panel told to end, new one started after it let go of its mutex" \
  "$(printf '%s\n%s\n%s' "$started_line" exit-command "$started_line")" "$(panel_log_lines 3)"

echo "# remove version 2"
# The control panel ends first, as a user ends it before removing it: a
# running program's image cannot be deleted.
wine "$program_dir\\Razevez.exe" /end >/dev/null 2>&1 || true
check "control panel ended" "end|ended" "$(panel_log_lines 5 | tail -n 1)"
check "installer result" 0 "$(run_installer "$work/remove-v2.log" /x "$(windows_path "$work/v2.msi")")"
check "uninstall entry ran" 2 "$(action_runs "$work/remove-v2.log" RederodiUninstall)"
check "install entry did not run" 0 "$(action_runs "$work/remove-v2.log" RederodiInstall)"
check "version 2 removed" no "$(has_subkey "$(reg_dump "$uninstall_key")" "{$v2_code}")"
check "program removed" no "$([ -e "$program_dir_unix/Razevez.exe" ] && echo yes || echo no)"
check "setup files removed" no "$([ -e "$program_dir_unix/Setup/Configuration.reg" ] && echo yes || echo no)"
check "copied icon stays" "icon 2" "$(file_text "$program_dir_unix/company.ico")"
check "copied logo stays" "logo 2" "$(file_text "$program_dir_unix/company.BMP")"
check "machine key stays" "REG_DWORD 0x0" "$(value_of "$(reg_dump "$machine_key")" VGA_Enable)"
check "desktop command stays" "$desktop_command" "$(value_of "$(reg_dump "$command_key")" "(Default)")"
check "no program started" 5 "$(panel_log_lines 5 | wc -l)"

echo "setup action under Wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
