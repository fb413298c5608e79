// The two register-map file formats that the service import reads, decoded
// without touching a file or the chip: the file kind by name, a register
// line of an all-page file and a binary record of a single-page file.
#pragma once

#include <windows.h>

// The file kind, chosen by the name's last three characters, case-sensitive.
enum RegisterMapKind {
    REGISTER_MAP_UNKNOWN = 0,
    REGISTER_MAP_ALL_PAGE,    // "txt": register lines, page select included
    REGISTER_MAP_SINGLE_PAGE, // "rem": a header line and 128 binary records
};
RegisterMapKind RegisterMapKindOfPath(LPCWSTR path);

// One or two hexadecimal digits (0-9, A-F, a-f) to a byte; any other
// character or length gives FALSE.
BOOL ParseHexByte(LPCSTR text, SIZE_T length, UCHAR* out);

// An all-page line of `length` bytes: 'x' or 'X', a register of one or two
// hexadecimal digits, then from the first character that ends it the next
// 'x' or 'X', a value of one or two digits and a character that is no digit.
// The line need not be terminated and may hold any byte.
BOOL ParseRegisterText(LPCSTR line, SIZE_T length, UCHAR* reg, UCHAR* value);

// The single-page file: its first line, and register i's record of eight
// '0'/'1' characters, most significant bit first, at a fixed byte offset.
#define REGISTER_MAP_HEADER L"- REGISTER MAP -"
#define SINGLE_PAGE_REGISTER_COUNT 128
#define SINGLE_PAGE_FIRST_RECORD 78
#define SINGLE_PAGE_RECORD_SIZE 26
#define SINGLE_PAGE_VALUE_CHARS 8

LONG SinglePageRecordOffset(int reg);
// FALSE unless all SINGLE_PAGE_VALUE_CHARS characters were read and each
// is '0' or '1'.
BOOL DecodeSinglePageRecord(const char* chars, UINT count, UCHAR* value);
// The message that names a record that is not imported.
void FormatBadRecordMessage(int reg, LPWSTR buffer, size_t bufferChars);
#define BAD_RECORD_MESSAGE_CHARS 160
