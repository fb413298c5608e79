#!/bin/sh
# The program's manifest: well-formed XML, an assembly manifest of version
# 1.0 that asks to run as its invoker and binds the common controls 6.0.0.0.
set -eu
manifest=$1
xmllint --noout "$manifest"

value() {
    xmllint --xpath "string($1)" "$manifest"
}
expect() {
    got=$(value "$2")
    if [ "$got" != "$3" ]; then
        echo "$1: '$got', expected '$3'" >&2
        exit 1
    fi
}

asm="namespace-uri()='urn:schemas-microsoft-com:asm.v1'"
asm3="namespace-uri()='urn:schemas-microsoft-com:asm.v3'"
expect "manifest version" "/*[local-name()='assembly' and $asm]/@manifestVersion" "1.0"
expect "execution level" \
    "/*/*[local-name()='trustInfo' and $asm3]/*[local-name()='security']/*[local-name()='requestedPrivileges']/*[local-name()='requestedExecutionLevel']/@level" \
    "asInvoker"
controls="/*/*[local-name()='dependency' and $asm]/*[local-name()='dependentAssembly']/*[local-name()='assemblyIdentity' and @name='Microsoft.Windows.Common-Controls']"
expect "common controls version" "$controls/@version" "6.0.0.0"
expect "common controls type" "$controls/@type" "win32"
expect "common controls key" "$controls/@publicKeyToken" "6595b64144ccf1df"
echo "manifest ok"
