/*
 * Finds, selects and reads combo-box items by exact text. FindExactComboItem compares each item's
 * whole text with wcscmp; SelectExactComboItem and SelectModeRow build on it, and CurrentComboText
 * reads the selected item.
 */
#include "combo_text.h"

#include <wchar.h>

int FindExactComboItem(const CComboBox& combo, LPCWSTR text) {
    const int count = combo.GetCount();
    for (int i = 0; i < count; ++i) {
        // An item whose text length cannot be read is skipped, not read.
        if (combo.GetLBTextLen(i) == CB_ERR)
            continue;
        CString item;
        combo.GetLBText(i, item);
        if (wcscmp(item, text) == 0)
            return i;
    }
    return CB_ERR;
}

BOOL SelectExactComboItem(CComboBox& combo, LPCWSTR text) {
    const int item = FindExactComboItem(combo, text);
    if (item == CB_ERR)
        return FALSE;
    combo.SetCurSel(item);
    return TRUE;
}

BOOL SelectModeRow(CComboBox& combo, const ModeRow* table, int index) {
    const LPCWSTR label = ModeLabelAt(table, index);
    return label != NULL && SelectExactComboItem(combo, label);
}

CString CurrentComboText(const CComboBox& combo) {
    CString text;
    const int item = combo.GetCurSel();
    if (item != CB_ERR && combo.GetLBTextLen(item) != CB_ERR)
        combo.GetLBText(item, text);
    return text;
}
