// The one waiting step of every loop that polls the chip: dispatches the
// messages that are waiting and lets the application do its idle work.
#pragma once

void PumpPendingMessages(void);
