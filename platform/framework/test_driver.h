// The framework's part of the test driver: the program image, and the
// answers the user gives in file dialogs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace standin::framework {

// Makes `fileName` ("Razevez.exe") a startable image whose process runs the
// application object of this binary (AfxWinMain), as the real image does.
void RegisterApplicationImage(const std::wstring& fileName);

// What a program asked of a file dialog, and what it got.
struct FileDialogRecord {
    uint32_t processId = 0;
    bool openDialog = true;
    std::wstring title;
    std::wstring filter; // with '|' separators, as the program gave it
    std::wstring defaultExtension;
    std::wstring initialFolder;
    DWORD flags = 0;
    std::map<int, std::wstring> controlTexts; // SetControlText by control id
    INT_PTR result = IDCANCEL;
    std::wstring path;
};

// The user's answer to the next file dialog: IDOK with a full path, or
// IDCANCEL. The dialog stays up `openForMilliseconds` of virtual time first,
// the thread's messages being dispatched meanwhile. Without a queued answer
// a file dialog is cancelled.
void AnswerNextFileDialog(INT_PTR result, const std::wstring& path = L"", unsigned openForMilliseconds = 0);
std::vector<FileDialogRecord> FileDialogsShown();
// Answers queued and not yet taken by a file dialog.
size_t PendingFileDialogAnswers();

} // namespace standin::framework
