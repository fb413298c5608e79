// The resources of the small programs the framework tests run.
#pragma once

#define IDD_TEST_DIALOG 100
#define IDD_CHILD_DIALOG 101
#define IDS_TEST_TITLE 200
#define IDC_AUTO_CHECK 1001
#define IDC_SORTED_COMBO 1002
#define IDC_SLIDER 1003
#define IDC_PUSH 1004
#define IDC_PLAIN_CHECK 1005
#define IDC_THREE_STATE 1006
#define IDC_RADIO_A 1007
#define IDC_RADIO_B 1008
#define IDC_RADIO_C 1009
#define IDC_UNSORTED_COMBO 1010
#define IDC_HIDDEN_BUTTON 1011
#define IDC_DISABLED_BUTTON 1012
