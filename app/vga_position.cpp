// The five VGA position buttons: while the VGA output is on, each press moves
// the picture at once on the chip, in the shadow register file and in the
// stored user settings.
#include "razevez_dlg.h"

#include "chip_access.h"
#include "device_channel.h"
#include "machine_settings.h"
#include "program_state.h"
#include "register_model.h"
#include "user_settings_dialog.h"

namespace {

#define POSITION_PAGE 0
#define POSITION_HIGH_REGISTER 0x39 // bits 11:8: horizontal in 3:0, vertical in 7:4
#define POSITION_H_LOW_REGISTER 0x3A
#define POSITION_V_LOW_REGISTER 0x3B

// One axis of the position: the member and setting that hold it, the
// register with its bits 7:0, where its bits 11:8 sit in the shared register
// and its shadow field.
struct PositionAxis {
    int CRazevezDlg::*member;
    USHORT* setting;
    UCHAR lowRegister;
    UCHAR highShift;
    ULONG field;
};

const PositionAxis HorizontalAxis = {&CRazevezDlg::m_vgaHPosition, &H_Position, POSITION_H_LOW_REGISTER, 0,
                                     FIELD_VGA_H_POSITION};
const PositionAxis VerticalAxis = {&CRazevezDlg::m_vgaVPosition, &V_Position, POSITION_V_LOW_REGISTER, 4,
                                   FIELD_VGA_V_POSITION};

// The VGA output is on when the toggle serving it is checked; beside an
// HDMI/DVI sink only while the HDMI/DVI toggle is not, since with both on
// the HDMI/DVI row runs.
BOOL VgaOutputOn(CRazevezDlg& dialog) {
    if (dialog.m_vgaConnected != 1 || dialog.IsDlgButtonChecked(dialog.VgaOutputToggle()) != BST_CHECKED)
        return FALSE;
    return dialog.m_hdmiConnected != 1 || dialog.IsDlgButtonChecked(IDC_HDMI_TOGGLE) != BST_CHECKED;
}

int ClampPosition(int position) {
    if (position < 0)
        return 0;
    return position > VGA_POSITION_MAX ? VGA_POSITION_MAX : position;
}

void StorePosition(CRazevezDlg& dialog, const PositionAxis& axis, int position) {
    dialog.*axis.member = position;
    *axis.setting = (USHORT)position;
}

// Moves one axis by `delta`, within 0..4095, keeping the other axis' bits
// 11:8 in the shared register.
void MovePosition(CRazevezDlg& dialog, const PositionAxis& axis, int delta) {
    const int position = ClampPosition(dialog.*axis.member + delta);
    StorePosition(dialog, axis, position);

    SelectRegisterPage(POSITION_PAGE);
    const UCHAR high = GetChipRegister(POSITION_HIGH_REGISTER);
    const UCHAR ownBits = (UCHAR)(0x0F << axis.highShift);
    WriteSelectedRegister(axis.lowRegister, (UCHAR)(position & 0xFF));
    WriteSelectedRegister(POSITION_HIGH_REGISTER,
                          (UCHAR)((high & ~ownBits) | (((position >> 8) & 0x0F) << axis.highShift)));
    SetRegisterField(axis.field, (ULONG)position);
}

void CentrePosition(CRazevezDlg& dialog) {
    StorePosition(dialog, HorizontalAxis, VGA_POSITION_CENTRE);
    StorePosition(dialog, VerticalAxis, VGA_POSITION_CENTRE);
    SelectRegisterPage(POSITION_PAGE);
    WriteSelectedRegister(POSITION_H_LOW_REGISTER, 0x00);
    WriteSelectedRegister(POSITION_V_LOW_REGISTER, 0x00);
    WriteSelectedRegister(POSITION_HIGH_REGISTER, 0x88);
    SetRegisterField(FIELD_VGA_V_POSITION, VGA_POSITION_CENTRE);
    SetRegisterField(FIELD_VGA_H_POSITION, VGA_POSITION_CENTRE);
}

enum PositionButton { POSITION_CENTER, POSITION_LEFT, POSITION_RIGHT, POSITION_UP, POSITION_DOWN };

// What each button moves, and which way; no axis: the centre.
const struct {
    const PositionAxis* axis;
    int direction;
} PositionMoves[] = {
    {NULL, 0}, {&HorizontalAxis, -1}, {&HorizontalAxis, 1}, {&VerticalAxis, 1}, {&VerticalAxis, -1},
};

// Stops the poll, moves the picture and saves the user settings; nothing at
// all while the VGA output is off.
void PressPositionButton(CRazevezDlg& dialog, PositionButton button) {
    if (!VgaOutputOn(dialog))
        return;
    dialog.StopPollTimer();
    const PositionAxis* axis = PositionMoves[button].axis;
    if (axis == NULL)
        CentrePosition(dialog);
    else
        MovePosition(dialog, *axis, PositionMoves[button].direction * dialog.m_positionStep);
    LoadMode = 0;
    SyncUserSettings(&dialog);
    dialog.StartPollTimer();
}

} // namespace

void CRazevezDlg::OnVgaPositionCenter() {
    PressPositionButton(*this, POSITION_CENTER);
}

void CRazevezDlg::OnVgaPositionLeft() {
    PressPositionButton(*this, POSITION_LEFT);
}

void CRazevezDlg::OnVgaPositionRight() {
    PressPositionButton(*this, POSITION_RIGHT);
}

void CRazevezDlg::OnVgaPositionUp() {
    PressPositionButton(*this, POSITION_UP);
}

void CRazevezDlg::OnVgaPositionDown() {
    PressPositionButton(*this, POSITION_DOWN);
}
