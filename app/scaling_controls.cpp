// The two scaling trackbars and "Restore Default": they only record the
// scaling for the output that is on and leave the chip to the next apply.
#include "razevez_dlg.h"

#include "machine_settings.h"
#include "program_state.h"

namespace {

// The values restored by "Restore Default", per output; not the settings'
// own defaults.
const ULONG HdmiRestoredScaling = 8;
const ULONG VgaRestoredScaling = 10;

// Where a trackbar's position goes, per output bit.
struct ScalingTarget {
    ULONG outputBit;
    ULONG* horizontal;
    ULONG* vertical;
    ULONG restored;
};

const ScalingTarget ScalingTargets[] = {
    {OUTPUT_HDMI_DVI, &H_Scan_Mode, &V_Scan_Mode, HdmiRestoredScaling},
    {OUTPUT_VGA, &H_Scan_Mode_CRT, &V_Scan_Mode_CRT, VgaRestoredScaling},
};

// Records a trackbar's position for every output that is on; the apply that
// follows asks no keep-settings question.
void RecordScaling(ULONG* ScalingTarget::*value, int position) {
    ApplyPending = 1;
    LoadMode = 1;
    for (size_t i = 0; i < ARRAYSIZE(ScalingTargets); ++i) {
        if (Output_Channel & ScalingTargets[i].outputBit)
            *(ScalingTargets[i].*value) = (ULONG)position;
    }
}

} // namespace

void CRazevezDlg::OnHScaleReleased(NMHDR*, LRESULT* pResult) {
    RecordScaling(&ScalingTarget::horizontal, m_hScaleSlider.GetPos());
    *pResult = 0;
}

void CRazevezDlg::OnVScaleReleased(NMHDR*, LRESULT* pResult) {
    RecordScaling(&ScalingTarget::vertical, m_vScaleSlider.GetPos());
    *pResult = 0;
}

void CRazevezDlg::OnRestoreDefaultScaling() {
    ApplyPending = 1;
    for (size_t i = 0; i < ARRAYSIZE(ScalingTargets); ++i) {
        const ScalingTarget& target = ScalingTargets[i];
        if (!(Output_Channel & target.outputBit))
            continue;
        m_hScaleSlider.SetPos((int)target.restored);
        m_vScaleSlider.SetPos((int)target.restored);
        *target.horizontal = target.restored;
        *target.vertical = target.restored;
    }
}
