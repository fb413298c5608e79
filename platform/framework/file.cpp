// Files on the machine's disk, and the file dialog.
#include <afxdlgs.h>
#include <afxwin.h>

#include "framework_internal.h"
#include "test_driver.h"

#include "platform/user/process.h"
#include "platform/user/process_table.h"
#include "platform/user/windowing.h"

#include <algorithm>
#include <deque>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile() { Open(lpszFileName, nOpenFlags); }

CFile::~CFile() {
    if (m_hFile != INVALID_HANDLE_VALUE)
        Close();
}

// The file's content is read at opening; what is written goes to the disk
// at Close.
BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    // Reopening closes the previous file first, so its pending writes reach the disk.
    if (m_hFile != INVALID_HANDLE_VALUE)
        Close();
    // The low two bits of the flags hold the access mode.
    const UINT access = nOpenFlags & 3;
    const bool writing = access == modeWrite || access == modeReadWrite;
    DWORD disposition = OPEN_EXISTING;
    if (nOpenFlags & modeCreate)
        disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    const DWORD desired = (access == modeRead ? GENERIC_READ : 0) | (writing ? GENERIC_WRITE : 0) |
                          (access == modeReadWrite ? GENERIC_READ : 0);
    // GENERIC_READ is always requested because the whole content is read into memory, even for
    // write-only access. Other opens are allowed to read only.
    HANDLE h = ::CreateFileW(lpszFileName, desired | GENERIC_READ, FILE_SHARE_READ, NULL, disposition,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        if (pError) {
            pError->m_lOsError = static_cast<LONG>(::GetLastError());
            pError->m_cause = pError->m_lOsError == ERROR_FILE_NOT_FOUND ? CFileException::fileNotFound
                                                                         : CFileException::genericException;
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    // The whole file is read at once. A failed size query counts as empty, and m_bytes is cut to
    // the bytes actually read.
    const DWORD size = ::GetFileSize(h, NULL);
    m_bytes.assign(size == INVALID_FILE_SIZE ? 0 : size, '\0');
    DWORD read = 0;
    if (!m_bytes.empty())
        ::ReadFile(h, m_bytes.data(), static_cast<DWORD>(m_bytes.size()), &read, NULL);
    m_bytes.resize(read);
    m_hFile = h;
    m_position = 0;
    m_openFlags = nOpenFlags;
    m_dirty = false;
    // Close rewrites the file at this resolved path.
    m_strFileName = standin::CurrentProcess().ResolvePath(lpszFileName).c_str();
    return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (m_hFile == INVALID_HANDLE_VALUE || m_position >= m_bytes.size())
        return 0;
    // With 10 bytes and the position at 8, a request for 5 copies 2.
    const size_t n = std::min<size_t>(nCount, m_bytes.size() - m_position);
    std::copy_n(m_bytes.data() + m_position, n, static_cast<char*>(lpBuf));
    m_position += n;
    return static_cast<UINT>(n);
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    // A write on a file opened for reading only is ignored.
    if (m_hFile == INVALID_HANDLE_VALUE || (m_openFlags & 3) == modeRead)
        return;
    // Writing past the end grows the buffer and zero-fills the gap. With size 4 and the position
    // at 6, a 2-byte write gives size 8, with bytes 4 and 5 set to zero.
    if (m_bytes.size() < m_position + nCount)
        m_bytes.resize(m_position + nCount);
    std::copy_n(static_cast<const char*>(lpBuf), nCount, m_bytes.data() + m_position);
    m_position += nCount;
    m_dirty = true;
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    LONGLONG base = nFrom == current ? static_cast<LONGLONG>(m_position)
                                     : nFrom == end ? static_cast<LONGLONG>(m_bytes.size()) : 0;
    // A target before the start is clamped to 0. A target past the end is kept, so a later Write
    // fills the gap.
    m_position = static_cast<size_t>(std::max<LONGLONG>(0, base + lOff));
    return m_position;
}

ULONGLONG CFile::GetLength() const { return m_bytes.size(); }
ULONGLONG CFile::GetPosition() const { return m_position; }

void CFile::Close() {
    if (m_hFile == INVALID_HANDLE_VALUE)
        return;
    ::CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    // The whole file is rewritten with CREATE_ALWAYS only when something was written. If reopening
    // the file fails, the buffered bytes are discarded.
    if (m_dirty) {
        HANDLE h = ::CreateFileW(m_strFileName, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(h, m_bytes.data(), static_cast<DWORD>(m_bytes.size()), &written, NULL);
            ::CloseHandle(h);
        }
    }
    m_bytes.clear();
    m_position = 0;
    m_dirty = false;
}

void CFile::Abort() {
    // Clearing the dirty flag first makes Close discard the buffered writes.
    m_dirty = false;
    Close();
}

CStdioFile::CStdioFile() = default;
CStdioFile::CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile(lpszFileName, nOpenFlags) {}
CStdioFile::~CStdioFile() = default;

// One character as the C run-time's text mode reads it; -1 at the end.
int CStdioFile::ReadChar() {
    if (m_hFile == INVALID_HANDLE_VALUE || m_position >= m_bytes.size())
        return -1;
    const auto c = static_cast<unsigned char>(m_bytes[m_position]);
    if (m_openFlags & typeBinary) {
        ++m_position;
        return c;
    }
    // Byte 0x1A ends reading in text mode. The position does not move past it, so every later call
    // also returns -1.
    if (c == 0x1A)
        return -1;
    // A CR LF pair is read as one '\n'. A lone '\r' is returned unchanged.
    if (c == '\r' && m_position + 1 < m_bytes.size() && m_bytes[m_position + 1] == '\n') {
        m_position += 2;
        return '\n';
    }
    ++m_position;
    return c;
}

// Reading goes through ReadChar, so the text-mode translation applies. The count returned is
// characters delivered, not bytes consumed.
UINT CStdioFile::Read(void* lpBuf, UINT nCount) {
    auto* out = static_cast<unsigned char*>(lpBuf);
    UINT n = 0;
    for (; n < nCount; ++n) {
        const int c = ReadChar();
        if (c < 0)
            break;
        out[n] = static_cast<unsigned char>(c);
    }
    return n;
}

BOOL CStdioFile::ReadString(CString& rString) {
    // FALSE is returned only when nothing is left to read. The newline is dropped, and each byte
    // widens to one character.
    rString.Empty();
    int c = ReadChar();
    if (c < 0)
        return FALSE;
    for (; c >= 0 && c != '\n'; c = ReadChar())
        rString += static_cast<WCHAR>(c);
    return TRUE;
}

LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax) {
    if (!lpsz || nMax == 0)
        return NULL;
    UINT n = 0;
    // At most nMax - 1 characters are stored, and the newline is kept. NULL means nothing was
    // read.
    while (n + 1 < nMax) {
        const int c = ReadChar();
        if (c < 0)
            break;
        lpsz[n++] = static_cast<WCHAR>(c);
        if (c == '\n')
            break;
    }
    lpsz[n] = L'\0';
    return n ? lpsz : NULL;
}

void CStdioFile::WriteString(LPCTSTR lpsz) {
    for (; lpsz && *lpsz; ++lpsz) {
        // Each character is truncated to its low byte. In text mode, '\n' is written as CR LF.
        if (*lpsz == L'\n' && !(m_openFlags & typeBinary)) {
            const char crlf[2] = {'\r', '\n'};
            Write(crlf, 2);
        } else {
            const char c = static_cast<char>(*lpsz);
            Write(&c, 1);
        }
    }
}

// ---------------------------------------------------------------------------
// The file dialog

namespace {

// Dialogs shown and queued answers are kept for the whole process. The object is allocated once
// and never deleted, so it stays usable during static destruction.
struct FileDialogs {
    std::vector<standin::framework::FileDialogRecord> shown;
    struct Answer {
        INT_PTR result;
        std::wstring path;
        unsigned openFor;
    };
    std::deque<Answer> answers;
};

FileDialogs& F() {
    static auto* dialogs = new FileDialogs;
    return *dialogs;
}

// This points at the current record only while OnInitDialog runs, so SetControlText calls made at
// any other time are dropped.
thread_local standin::framework::FileDialogRecord* t_open = nullptr;

} // namespace

namespace standin::framework {

void AnswerNextFileDialog(INT_PTR result, const std::wstring& path, unsigned openForMilliseconds) {
    // Answers are consumed first in, first out, one per DoModal.
    F().answers.push_back({result, path, openForMilliseconds});
}

std::vector<FileDialogRecord> FileDialogsShown() { return F().shown; }
size_t PendingFileDialogAnswers() { return F().answers.size(); }

void RegisterApplicationImage(const std::wstring& fileName) {
    standin::RegisterImage(fileName, [] {
        // The command line is copied because AfxWinMain needs a writable buffer.
        std::wstring commandLine = standin::CurrentProcess().commandLine;
        return AfxWinMain(::GetModuleHandleW(NULL), NULL, commandLine.data(), SW_SHOWDEFAULT);
    });
}

} // namespace standin::framework

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)

CCommonDialog::CCommonDialog(CWnd* pParentWnd) : CDialog(static_cast<LPCTSTR>(NULL), pParentWnd) {}

IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd, DWORD dwSize, BOOL bVistaStyle)
    : CCommonDialog(pParentWnd), m_ofn(), m_bOpenFileDialog(bOpenFileDialog), m_bVistaStyle(bVistaStyle),
      m_szFileTitle(), m_szFileName() {
    // A dwSize of zero means the size of OPENFILENAMEW.
    m_ofn.lStructSize = dwSize ? dwSize : sizeof(OPENFILENAMEW);
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = 64;
    m_ofn.Flags = dwFlags | OFN_ENABLEHOOK | OFN_EXPLORER;
    m_ofn.lpstrDefExt = lpszDefExt;
    // At most MAX_PATH - 1 characters are copied; the rest of the buffer stays zero from its
    // initialisation.
    if (lpszFileName)
        for (int i = 0; lpszFileName[i] && i < MAX_PATH - 1; ++i)
            m_szFileName[i] = lpszFileName[i];
    if (lpszFilter) {
        m_strFilter = lpszFilter;
        // The '|' separators become nulls, as the filter in OPENFILENAME needs. The filter as
        // given is kept separately for the record.
        m_strFilter.Replace(L'|', L'\0');
        m_ofn.lpstrFilter = m_strFilter;
    }
    m_filterAsGiven = lpszFilter ? lpszFilter : L"";
}

CFileDialog::~CFileDialog() = default;

BOOL CFileDialog::OnInitDialog() { return TRUE; }

INT_PTR CFileDialog::DoModal() {
    standin::framework::FileDialogRecord record;
    record.processId = standin::CurrentProcess().Id();
    record.openDialog = m_bOpenFileDialog != FALSE;
    record.title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : L"";
    record.filter = m_filterAsGiven;
    record.defaultExtension = m_ofn.lpstrDefExt ? m_ofn.lpstrDefExt : L"";
    record.initialFolder = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : L"";
    record.flags = m_ofn.Flags;

    // With no queued answer, the dialog ends at once with IDCANCEL and an empty path.
    FileDialogs::Answer answer{IDCANCEL, L"", 0};
    if (!F().answers.empty()) {
        answer = F().answers.front();
        F().answers.pop_front();
    }
    // Modal to the process's main window while it is up.
    HWND owner = PreModal();
    const bool enableOwner = owner && ::IsWindowEnabled(owner);
    if (enableOwner)
        ::EnableWindow(owner, FALSE);
    t_open = &record;
    OnInitDialog();
    t_open = nullptr;
    // A nonzero openFor keeps pumping the thread's messages until openFor, scaled by 1000 to
    // Now()'s units, has passed. A WM_QUIT is posted again so the caller's loop still sees it.
    if (answer.openFor) {
        const uint64_t until = standin::user::Now() + uint64_t(answer.openFor) * 1000;
        auto& self = standin::user::CurrentThread();
        while (standin::user::Now() < until) {
            if (!standin::user::WaitForMessageOrTime(self, until))
                break;
            MSG msg;
            if (!::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
                continue;
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    if (enableOwner && ::IsWindow(owner))
        ::EnableWindow(owner, TRUE);

    if (answer.result == IDOK) {
        const std::wstring& path = answer.path;
        // The path is cut to nMaxFile - 1 characters. For "C:\d\a.txt", nFileOffset is 5 and
        // nFileExtension is 7. For "C:\d.x\a", the dot lies before the offset, so nFileExtension
        // is the length, 8.
        const size_t n = std::min<size_t>(path.size(), m_ofn.nMaxFile ? m_ofn.nMaxFile - 1 : 0);
        std::copy_n(path.begin(), n, m_ofn.lpstrFile);
        m_ofn.lpstrFile[n] = L'\0';
        const std::wstring stored(m_ofn.lpstrFile);
        const size_t slash = stored.find_last_of(L"\\/");
        m_ofn.nFileOffset = static_cast<WORD>(slash == std::wstring::npos ? 0 : slash + 1);
        const size_t dot = stored.rfind(L'.');
        m_ofn.nFileExtension =
            static_cast<WORD>(dot == std::wstring::npos || dot < m_ofn.nFileOffset ? stored.size() : dot + 1);
    }
    // The record is appended only after the dialog ends, and it keeps the path only for IDOK.
    record.result = answer.result;
    record.path = answer.result == IDOK ? answer.path : L"";
    F().shown.push_back(record);
    return answer.result;
}

CString CFileDialog::GetPathName() const { return CString(m_ofn.lpstrFile); }

CString CFileDialog::GetFileName() const {
    const CString path = GetPathName();
    // Taking the later of the two separators handles both slash kinds. With neither present, slash
    // is -1 and the whole path is returned.
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return path.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind(L'.');
    // Only the last dot counts, so "a.b.txt" gives the extension "txt" and the title "a.b". A name
    // with no dot gives an empty extension.
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind(L'.');
    return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
    const CString path = GetPathName();
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    // A path with no separator gives an empty folder, and "C:\a.txt" gives "C:".
    return slash < 0 ? CString() : path.Left(slash);
}

void CFileDialog::SetControlText(int nID, LPCTSTR lpsz) {
    if (t_open)
        t_open->controlTexts[nID] = lpsz ? lpsz : L"";
}
