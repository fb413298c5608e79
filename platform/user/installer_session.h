// What a test can do with the stand-in installer: open a session that a
// custom action is called with, its properties set as the package sets them.
#pragma once

#include <msi.h>

#include <map>
#include <string>

namespace standin::test {

// A new session handle; property names compare with regard to case.
MSIHANDLE OpenInstallerSession(const std::map<std::wstring, std::wstring>& properties);
void CloseInstallerSession(MSIHANDLE session);

} // namespace standin::test
