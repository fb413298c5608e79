/*
 * Decodes the two register-map file formats from memory only. It finds the kind from a path's
 * suffix, a register and value from an all-page text line, and a byte from a single-page record of
 * eight binary digits. The line parser builds on the position finders and ParseHexByte. The
 * single-page helpers give a record's byte offset, decode the record and word the message for a
 * record that fails.
 */
#include "register_map_format.h"

#include <strsafe.h>

namespace {

// Holds both cases of each letter, so IsHexDigit accepts exactly the characters HexDigitValue
// decodes.
const char HexDigits[] = "0123456789aAbBcCdDeEfF";

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsHexDigit(char c) {
    for (const char* d = HexDigits; *d != '\0'; ++d) {
        if (*d == c)
            return true;
    }
    return false;
}

bool IsMarker(char c) {
    return c == 'x' || c == 'X';
}

// The first position at or after `from` whose character is (or is not) a
// marker or a digit; `length` when there is none.
SIZE_T FindMarker(LPCSTR line, SIZE_T length, SIZE_T from) {
    while (from < length && !IsMarker(line[from]))
        ++from;
    return from;
}

SIZE_T FindNonHex(LPCSTR line, SIZE_T length, SIZE_T from) {
    while (from < length && IsHexDigit(line[from]))
        ++from;
    return from;
}

} // namespace

RegisterMapKind RegisterMapKindOfPath(LPCWSTR path) {
    if (path == NULL)
        return REGISTER_MAP_UNKNOWN;
    size_t length = 0;
    if (FAILED(StringCchLengthW(path, STRSAFE_MAX_CCH, &length)) || length < 3)
        return REGISTER_MAP_UNKNOWN;
    // The suffix is compared character by character, so "map.TXT" or "map.Rem" is unknown.
    LPCWSTR last3 = path + length - 3;
    if (last3[0] == L'r' && last3[1] == L'e' && last3[2] == L'm')
        return REGISTER_MAP_SINGLE_PAGE;
    if (last3[0] == L't' && last3[1] == L'x' && last3[2] == L't')
        return REGISTER_MAP_ALL_PAGE;
    return REGISTER_MAP_UNKNOWN;
}

BOOL ParseHexByte(LPCSTR text, SIZE_T length, UCHAR* out) {
    if (text == NULL || out == NULL || length < 1 || length > 2)
        return FALSE;
    // At most two digits are allowed, so value stays at or below 0xFF and the cast loses nothing.
    int value = 0;
    for (SIZE_T i = 0; i < length; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0)
            return FALSE;
        value = value * 16 + digit;
    }
    *out = (UCHAR)value;
    return TRUE;
}

BOOL ParseRegisterText(LPCSTR line, SIZE_T length, UCHAR* reg, UCHAR* value) {
    if (line == NULL || reg == NULL || value == NULL)
        return FALSE;
    // For the line x1F x0A followed by a carriage return: a = 0, b = 3 at the space, c = 4, and d
    // = 7 at the carriage return. Both spans are 3, so the register is 0x1F and the value is 0x0A.
    const SIZE_T a = FindMarker(line, length, 0);
    if (a == length)
        return FALSE;
    const SIZE_T b = FindNonHex(line, length, a + 1);
    // The register's digits must also be followed by a character, or there would be nowhere to
    // look for the value's marker.
    if (b == length)
        return FALSE;
    const SIZE_T c = FindMarker(line, length, b);
    if (c == length)
        return FALSE;
    const SIZE_T d = FindNonHex(line, length, c + 1);
    if (d == length)
        return FALSE; // the value's digits must be followed by a character
    // Each span includes its marker, so 2 or 3 means one or two digits; "x" with no digits, or
    // "x123", is rejected.
    if (b - a < 2 || b - a > 3 || d - c < 2 || d - c > 3)
        return FALSE;
    UCHAR parsedReg = 0;
    UCHAR parsedValue = 0;
    if (!ParseHexByte(line + a + 1, b - a - 1, &parsedReg) ||
        !ParseHexByte(line + c + 1, d - c - 1, &parsedValue))
        return FALSE;
    *reg = parsedReg;
    *value = parsedValue;
    return TRUE;
}

// Register 2's record starts at 78 + 26 * 2 = 130.
LONG SinglePageRecordOffset(int reg) {
    return SINGLE_PAGE_FIRST_RECORD + SINGLE_PAGE_RECORD_SIZE * reg;
}

BOOL DecodeSinglePageRecord(const char* chars, UINT count, UCHAR* value) {
    if (chars == NULL || value == NULL || count < SINGLE_PAGE_VALUE_CHARS)
        return FALSE;
    UINT bits = 0;
    // Digits are read most significant first: "00010010" gives 0x12.
    for (int k = 0; k < SINGLE_PAGE_VALUE_CHARS; ++k) {
        if (chars[k] != '0' && chars[k] != '1')
            return FALSE;
        bits = (bits << 1) | (UINT)(chars[k] - '0');
    }
    *value = (UCHAR)bits;
    return TRUE;
}

void FormatBadRecordMessage(int reg, LPWSTR buffer, size_t bufferChars) {
    // Registers below 16 get a leading zero so that two digits always show: register 10 reads 0Ah.
    StringCchPrintfW(buffer, bufferChars,
                     reg < 16
                         ? L"The import data value at register: 0%Xh is not correct!"
                           L"\n\nThis data will be ignored and will not be imported to\nthe register map."
                         : L"The import data value at register: %Xh is not correct!"
                           L"\n\nThis data will be ignored and will not be imported to\nthe register map.",
                     reg);
}
