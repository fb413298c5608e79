// Stand-in platform: control ids of the common dialog boxes.
#pragma once

#define stc1 0x0440
#define stc2 0x0441
#define stc3 0x0442
#define stc4 0x0443
#define edt1 0x0480
#define cmb1 0x0470
#define cmb13 0x047c
#define lst1 0x0460
