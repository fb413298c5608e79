// The sets of the main dialog's controls that are shown, hidden, enabled and
// disabled together. Every handler names its groups from here, so a control
// that joins or leaves a group does so once, for the start-up layout, the
// apply, the poll, the toggles and the list refreshes alike.
#pragma once

#include "resource.h"

// The HDMI/DVI mode list and its label.
inline constexpr int HdmiControls[] = {IDC_HDMI_MODE_LABEL, IDC_HDMI_MODE};

// The VGA mode list and its label.
inline constexpr int VgaListControls[] = {IDC_VGA_MODE_LABEL, IDC_VGA_MODE};

// The five VGA position buttons.
inline constexpr int VgaPositionButtons[] = {IDC_VGA_UP, IDC_VGA_DOWN, IDC_VGA_LEFT, IDC_VGA_RIGHT,
                                             IDC_VGA_CENTER};

// The VGA position box and its buttons.
inline constexpr int VgaPositionControls[] = {IDC_POSITION_GROUP, IDC_VGA_UP,    IDC_VGA_DOWN,
                                              IDC_VGA_LEFT,       IDC_VGA_RIGHT, IDC_VGA_CENTER};

// Everything that belongs to the VGA output: its list and its position.
inline constexpr int VgaControls[] = {IDC_VGA_MODE_LABEL, IDC_VGA_MODE, IDC_POSITION_GROUP, IDC_VGA_UP,
                                      IDC_VGA_DOWN,       IDC_VGA_LEFT, IDC_VGA_RIGHT,      IDC_VGA_CENTER};

// The two scaling trackbars with their icons and "Restore Default". The poll
// and the toggles switch these alone: they show the scaling box by itself and
// leave its enabled state as it is.
inline constexpr int ScalingControls[] = {IDC_H_SCALE_ICON, IDC_V_SCALE_ICON, IDC_H_SCALE, IDC_V_SCALE,
                                          IDC_RESTORE_DEFAULT};

// The scaling controls with their box. The start-up layout shows, hides,
// enables and disables the box with the controls in it (except with a VGA
// monitor alone, where it takes ScalingControls).
inline constexpr int ScalingControlsWithBox[] = {IDC_SCALING_GROUP, IDC_H_SCALE_ICON, IDC_V_SCALE_ICON,
                                                 IDC_H_SCALE,       IDC_V_SCALE,      IDC_RESTORE_DEFAULT};

// What an external output's picture is adjusted with: the scaling controls
// and the quality box, which the toggles and the layout after an apply
// enable and disable together.
inline constexpr int PictureControls[] = {IDC_H_SCALE_ICON, IDC_V_SCALE_ICON,    IDC_H_SCALE,
                                          IDC_V_SCALE,      IDC_RESTORE_DEFAULT, IDC_QUALITY};

// The notebook desktop's mode list and its label (never shown; enabled
// while the panel is on).
inline constexpr int NotebookControls[] = {IDC_NOTEBOOK_MODE_LABEL, IDC_NOTEBOOK_MODE};

// The two output toggles; which output each serves depends on what is
// attached.
inline constexpr int OutputToggles[] = {IDC_HDMI_TOGGLE, IDC_VGA_TOGGLE};

// What a refresh of the HDMI/DVI list shows: the display box, the list and
// the scaling controls with their box.
inline constexpr int HdmiListRefreshControls[] = {
    IDC_DISPLAY_GROUP, IDC_HDMI_MODE_LABEL, IDC_HDMI_MODE, IDC_SCALING_GROUP,  IDC_H_SCALE_ICON,
    IDC_V_SCALE_ICON,  IDC_H_SCALE,         IDC_V_SCALE,   IDC_RESTORE_DEFAULT};

// What a refresh of the VGA list shows before the position buttons: the
// display box, the list, the scaling controls with their box and the
// position box.
inline constexpr int VgaListRefreshControls[] = {
    IDC_DISPLAY_GROUP, IDC_VGA_MODE_LABEL, IDC_VGA_MODE, IDC_SCALING_GROUP,   IDC_H_SCALE_ICON,
    IDC_V_SCALE_ICON,  IDC_H_SCALE,        IDC_V_SCALE,  IDC_RESTORE_DEFAULT, IDC_POSITION_GROUP};

// The group boxes, whose captions get the larger font.
inline constexpr int GroupBoxes[] = {IDC_DISPLAY_GROUP, IDC_SCALING_GROUP, IDC_POSITION_GROUP};
