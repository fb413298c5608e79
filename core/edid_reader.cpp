/*
 * Reads a monitor's EDID by driving the chip's display data channel engine, one 16-byte window at
 * a time. For each window it writes the window number to the block register, starts the read,
 * polls the status register until the connector's ready test passes or its time runs out, and
 * copies the 16 window registers from page 1. ReadEdidFromChip repeats whole attempts up to five
 * times and keeps the last completed one. A static flag refuses a second read started from the
 * wait routine. Each connector reads into its own shared buffer.
 */
#include "edid_reader.h"

#include "device_channel.h"
#include "register_model.h"

ULONG VgaEdidBuffer[EDID_BUFFER_ENTRIES];
ULONG HdmiEdidBuffer[EDID_BUFFER_ENTRIES];

const UCHAR EdidRegs[EDID_WINDOW_BYTES] = {0x26, 0x27, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                           0x6A, 0x51, 0x52, 0x53, 0x57, 0x58, 0x59, 0x5A};
const UCHAR EdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

const EdidConnector VgaEdidConnector = {DDC_VGA_BLOCK, VGA_EDID_WAIT_MS, TRUE, FALSE};
const EdidConnector HdmiEdidConnector = {0x00, HDMI_EDID_WAIT_MS, FALSE, TRUE};

// One read at a time: the engine is shared by both connectors, and a handler
// run from the wait routine must not start a second read into it.
static BOOL EdidReadInProgress = FALSE;

// A valid block's 128 bytes sum to 0 modulo 256.
UCHAR EdidBlockChecksum(const ULONG* block) {
    UCHAR sum = 0;
    for (int k = 0; k < EDID_BLOCK_BYTES; ++k)
        sum = (UCHAR)(sum + (block[k] & 0xFF));
    return sum;
}

BOOL EdidHeaderMatches(const ULONG* buffer) {
    for (int k = 0; k < (int)sizeof(EdidHeader); ++k)
        if ((buffer[k] & 0xFF) != EdidHeader[k])
            return FALSE;
    return TRUE;
}

UCHAR EdidExtensionCount(const ULONG* edid) {
    return (UCHAR)(edid[EDID_EXTENSION_COUNT_BYTE] & 0xFF);
}

BOOL EdidNamesDviSink(const ULONG* edid) {
    return EdidExtensionCount(edid) == 0;
}

// VGA needs status exactly 0x01. HDMI accepts bit 0 set with bit 6 clear, so 0x81 is ready only
// for HDMI. The 0xFF of a failed read is ready for neither, since 0xFF & 0x41 is 0x41.
static BOOL IsReady(const EdidConnector* connector, UCHAR status) {
    if (connector->exactReady)
        return status == 0x01;
    return (status & (DDC_BUSY | 0x01)) == 0x01;
}

// Fetches window n into entries 16n..16n+15; FALSE when it never became ready.
static BOOL ReadEdidWindow(const EdidConnector* connector, int n, ULONG* attempt, EdidWaitRoutine wait) {
    SelectRegisterPage(0);
    // The block number is the base plus n: 0x80..0x87 for VGA, and 0..7 or 8..15 for HDMI with its
    // extension.
    WriteChipRegister(CurrentBusDevice, DDC_BLOCK_REGISTER, (UCHAR)(connector->blockSelectBase + n), NULL);
    WriteChipRegister(CurrentBusDevice, DDC_STATUS_REGISTER, DDC_READ_BLOCK, NULL);

    const DWORD start = GetTickCount();
    BOOL ready = FALSE;
    // Unsigned subtraction keeps the timeout right across the tick counter's wrap at 2^32 ms.
    while (!ready && GetTickCount() - start < connector->blockWaitMs) {
        // A handler run from the wait routine may have left another page selected.
        SelectRegisterPage(0);
        ready = IsReady(connector, GetChipRegister(DDC_STATUS_REGISTER));
        if (!ready && wait != NULL)
            wait();
    }
    if (!ready)
        return FALSE;

    SelectRegisterPage(1);
    for (int k = 0; k < EDID_WINDOW_BYTES; ++k)
        attempt[n * EDID_WINDOW_BYTES + k] = GetChipRegister(EdidRegs[k]);
    SelectRegisterPage(0);
    return TRUE;
}

// One attempt; FALSE when it was abandoned.
static BOOL ReadEdidAttempt(const EdidConnector* connector, ULONG* attempt, EdidWaitRoutine wait) {
    // Entries left unread stay 0. A block that was never read therefore sums to 0, so a VGA read
    // or a base-only EDID still passes the second checksum.
    for (int k = 0; k < EDID_BUFFER_ENTRIES; ++k)
        attempt[k] = 0;

    SelectRegisterPage(0);
    // A busy engine abandons the attempt before any read is started.
    if (GetChipRegister(DDC_STATUS_REGISTER) & DDC_BUSY)
        return FALSE;

    for (int n = 0; n < EDID_WINDOWS_PER_BLOCK; ++n)
        if (!ReadEdidWindow(connector, n, attempt, wait))
            return FALSE;
    // Only the first extension fits the buffer; further ones are not requested.
    if (connector->readsExtension && EdidExtensionCount(attempt) != 0)
        for (int n = EDID_WINDOWS_PER_BLOCK; n < 2 * EDID_WINDOWS_PER_BLOCK; ++n)
            if (!ReadEdidWindow(connector, n, attempt, wait))
                return FALSE;
    return TRUE;
}

int ReadEdidFromChip(const EdidConnector* connector, ULONG* buffer, int* valid, int* headerOk,
                     EdidWaitRoutine wait) {
    if (EdidReadInProgress)
        return -1;
    EdidReadInProgress = TRUE;

    int result = -1;
    ULONG attempt[EDID_BUFFER_ENTRIES];
    // The loop stops at the first valid attempt. A complete but invalid attempt still overwrites
    // buffer and sets *valid to 0, and a later one may overwrite it again. If every attempt is
    // abandoned, buffer and the outputs stay as the caller left them.
    for (int a = 0; a < EDID_READ_ATTEMPTS && result != 0; ++a) {
        if (!ReadEdidAttempt(connector, attempt, wait))
            continue;
        const BOOL header = EdidHeaderMatches(attempt);
        const BOOL sums =
            EdidBlockChecksum(attempt) == 0 && EdidBlockChecksum(attempt + EDID_BLOCK_BYTES) == 0;
        for (int k = 0; k < EDID_BUFFER_ENTRIES; ++k)
            buffer[k] = attempt[k];
        if (headerOk != NULL)
            *headerOk = header ? 1 : 0;
        *valid = header && sums ? 1 : 0;
        if (*valid)
            result = 0;
    }

    // Leaves page 0 selected on every path, including a refused retry.
    SelectRegisterPage(0);
    EdidReadInProgress = FALSE;
    return result;
}
