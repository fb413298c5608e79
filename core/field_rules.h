// Field setters driven by tables: a field and where its value comes from.
#pragma once

#include "register_model.h"

template <typename Record> struct FieldRule {
    UCHAR field;
    ULONG (*value)(const Record& record);
};

template <typename Record, size_t Count>
void ApplyFieldRules(const FieldRule<Record> (&rules)[Count], const Record& record) {
    for (const FieldRule<Record>& rule : rules)
        SetRegisterField(rule.field, rule.value(record));
}

// A pixel-format code 0..3 over two one-bit fields (bit 0 to field 11,
// bit 1 to field 10); a larger code clears both.
void SetPixelFormatFields(ULONG code);
