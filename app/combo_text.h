// Exact, case-sensitive searches in combo boxes (the control's own search
// ignores case).
#pragma once

#include <afxwin.h>

#include "mode_tables.h"

// The first item whose whole text equals `text`, or CB_ERR.
int FindExactComboItem(const CComboBox& combo, LPCWSTR text);
// Selects that item; FALSE (selection untouched) when there is none.
BOOL SelectExactComboItem(CComboBox& combo, LPCWSTR text);
// Selects the label of row `index` of a mode table; FALSE (selection
// untouched) when the list lacks it or the index names no row.
BOOL SelectModeRow(CComboBox& combo, const ModeRow* table, int index);
// The current item's text; empty when no item is selected.
CString CurrentComboText(const CComboBox& combo);
