// "Quality Enhancement": dithering on or off, at once on the chip, in the
// shadow register file and in the stored user settings.
#include "razevez_dlg.h"

#include "chip_access.h"
#include "device_channel.h"
#include "machine_settings.h"
#include "program_state.h"
#include "register_model.h"
#include "user_settings_dialog.h"

namespace {

#define DITHER_PAGE 0
#define DITHER_REGISTER 0x19
#define DITHER_OFF_BIT 0x40

} // namespace

void CRazevezDlg::OnQualityEnhancement() {
    StopPollTimer();
    Dithering_Enable = IsDlgButtonChecked(IDC_QUALITY) == BST_CHECKED ? 1 : 0;

    SelectRegisterPage(DITHER_PAGE);
    const UCHAR value = GetChipRegister(DITHER_REGISTER);
    const UCHAR updated =
        Dithering_Enable == 1 ? (UCHAR)(value & ~DITHER_OFF_BIT) : (UCHAR)(value | DITHER_OFF_BIT);
    WriteSelectedRegister(DITHER_REGISTER, updated);
    SetRegisterField(FIELD_DITHER_OFF, Dithering_Enable == 1 ? 0 : 1);

    LoadMode = 0;
    SyncUserSettings(this);
    Sleep(10);
    StartPollTimer();
}
