// The four rotation buttons (hidden in the dialog): each records the
// rotation for the next apply. Rotation needs a desktop of at most 800 x 600.
#include "razevez_dlg.h"

#include "program_state.h"

namespace {

const DWORD MaxRotatedWidth = 800;
const DWORD MaxRotatedHeight = 600;

#define ROTATION_0 0
#define ROTATION_90 1
#define ROTATION_180 2
#define ROTATION_270 3

void RotateWithinDesktopLimit(const DEVMODEW& desktop, int rotation) {
    if (desktop.dmPelsWidth <= MaxRotatedWidth && desktop.dmPelsHeight <= MaxRotatedHeight)
        Rotation = rotation;
}

} // namespace

void CRazevezDlg::OnRotate0() {
    Rotation = ROTATION_0;
}

void CRazevezDlg::OnRotate90() {
    RotateWithinDesktopLimit(m_currentDesktopMode, ROTATION_90);
}

void CRazevezDlg::OnRotate180() {
    RotateWithinDesktopLimit(m_currentDesktopMode, ROTATION_180);
}

void CRazevezDlg::OnRotate270() {
    RotateWithinDesktopLimit(m_currentDesktopMode, ROTATION_270);
}
