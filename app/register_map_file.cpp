/*
 * Imports a register-map file into the chip. ImportRegisterMap picks a reader by the path's kind.
 * Each reader opens the caller's CMyStdioFile, writes every value it decodes through
 * WriteSelectedRegister, closes the file and returns 1. The all-page reader parses text lines
 * through ParseRegisterLine, which leaves the last register and value in the file object's two
 * fields. The single-page reader checks a header line, then seeks to a fixed record for each
 * register. A 0 return means no file opened, an unknown kind or a wrong header.
 */
#include "register_map_file.h"

#include "chip_access.h"
#include "device_channel.h"
#include "register_map_format.h"
#include "register_model.h"

#include <vector>

CMyStdioFile::CMyStdioFile() : m_register(0), m_value(0) {}

CMyStdioFile::~CMyStdioFile() {}

int ImportRegisterMap(CMyStdioFile& file, LPCTSTR path) {
    switch (RegisterMapKindOfPath(path)) {
    case REGISTER_MAP_SINGLE_PAGE:
        return ImportSinglePageRegisterFile(file, path);
    case REGISTER_MAP_ALL_PAGE:
        return ImportAllPageRegisterFile(file, path);
    default:
        return 0;
    }
}

// Parses into locals first, so a rejected line leaves the file's fields holding the previous
// line's register and value.
bool ParseRegisterLine(LPCSTR line, SIZE_T length, CMyStdioFile& file) {
    UCHAR reg = 0;
    UCHAR value = 0;
    if (!ParseRegisterText(line, length, &reg, &value))
        return false;
    file.m_register = reg;
    file.m_value = value;
    return true;
}

int ImportAllPageRegisterFile(CMyStdioFile& file, LPCTSTR path) {
    if (!file.Open(path, CFile::modeRead | CFile::typeText))
        return 0;
    CString line;
    std::vector<char> text;
    while (file.ReadString(line)) {
        const int chars = line.GetLength();
        if (chars == 0)
            continue;
        // The line's own length sizes the 8-bit copy: no line is too long.
        const int bytes = WideCharToMultiByte(CP_THREAD_ACP, 0, line, chars, NULL, 0, NULL, NULL);
        if (bytes <= 0)
            continue;
        text.resize((size_t)bytes);
        // The buffer holds no terminating zero; the byte count passed to the parser is what bounds
        // it.
        if (WideCharToMultiByte(CP_THREAD_ACP, 0, line, chars, text.data(), bytes, NULL, NULL) != bytes)
            continue;
        // Two digits can name 0x80-0xFF, which is no register of a page (the
        // chip would take it for a low one, the page select among them).
        if (ParseRegisterLine(text.data(), (SIZE_T)bytes, file) && file.m_register < REGISTERS_PER_PAGE)
            WriteSelectedRegister(file.m_register, file.m_value);
    }
    file.Close();
    return 1;
}

int ImportSinglePageRegisterFile(CMyStdioFile& file, LPCTSTR path) {
    if (!file.Open(path, CFile::modeRead | CFile::typeText))
        return 0;
    file.Seek(0, CFile::begin);
    CString header;
    if (!file.ReadString(header) || header != REGISTER_MAP_HEADER) {
        file.Close();
        return 0;
    }
    for (int reg = 0; reg < SINGLE_PAGE_REGISTER_COUNT; ++reg) {
        char chars[SINGLE_PAGE_VALUE_CHARS];
        file.Seek(SinglePageRecordOffset(reg), CFile::begin);
        const UINT read = file.Read(chars, sizeof(chars));
        UCHAR value = 0;
        if (DecodeSinglePageRecord(chars, read, &value)) {
            WriteSelectedRegister((UCHAR)reg, value);
        } else {
            // A bad record is reported and skipped; later registers are still written and the
            // import still returns 1.
            WCHAR message[BAD_RECORD_MESSAGE_CHARS];
            FormatBadRecordMessage(reg, message, ARRAYSIZE(message));
            AfxMessageBox(message, MB_OK);
        }
    }
    file.Close();
    return 1;
}
