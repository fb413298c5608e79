// Reading a register-map file into the chip: the file kind by the name's
// last three characters, then every register value found, in file order,
// written straight to the chip on whatever page is selected.
#pragma once

#include <afxwin.h>

class CMyStdioFile : public CStdioFile {
public:
    CMyStdioFile();
    virtual ~CMyStdioFile();

    UCHAR m_register; // of the line parsed last
    UCHAR m_value;
};

// 1 = imported, 0 = not imported (unknown kind, no file, not a register map).
// `file` is not open yet; it is left closed.
int ImportRegisterMap(CMyStdioFile& file, LPCTSTR path);
int ImportAllPageRegisterFile(CMyStdioFile& file, LPCTSTR path);
int ImportSinglePageRegisterFile(CMyStdioFile& file, LPCTSTR path);

// An all-page line of `length` 8-bit characters; on success the register
// and value are kept in `file`.
bool ParseRegisterLine(LPCSTR line, SIZE_T length, CMyStdioFile& file);
