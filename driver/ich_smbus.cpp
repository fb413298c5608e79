// Transactions on the ICH-type SMBus host controller and the bus wrappers
// through which the driver reaches the selected controller family.
#include "vizizov.h"

// Host register offsets, added to PortBase.
#define HST_STS 0x00
#define HST_CNT 0x02
#define HST_CMD 0x03
#define XMIT_SLVA 0x04
#define HST_D0 0x05
#define HST_D1 0x06
#define HOST_BLOCK_DB 0x07
#define AUX_CTL 0x0D

// Status bits. Comparing the two masks gives HOST_BUSY as 0x01; IsDone treats 0x02 as the done
// bit.
#define STS_INUSE 0x40
#define STS_BYTE_DONE 0x80
#define STS_CLEAR_MASK 0x9F  // all but SMBALERT_STS and INUSE_STS
#define STS_FAILED_MASK 0x1D // HOST_BUSY, DEV_ERR, BUS_ERR, FAILED
#define STS_ERROR_MASK 0x1C  // DEV_ERR, BUS_ERR, FAILED

#define CNT_KILL 0x02
#define CNT_LAST_BYTE 0x20
#define CNT_START 0x40
#define CMD_BYTE_DATA 0x08
#define CMD_WORD_DATA 0x0C
#define CMD_BLOCK 0x14
#define CMD_I2C_READ 0x18

#define AUX_E32B 0x02

// Budgets count status reads, and four delay reads follow each one. BYTE_BUDGET allows 8000 status
// reads and 32000 delay reads; BLOCK_BUDGET is sixteen times that.
#define SEMAPHORE_READS 200
#define BYTE_BUDGET 8000
#define BLOCK_BUDGET 128000

#define DELAY_PORT ((PUCHAR)(ULONG_PTR)0xCFC)

// Done means bit 0x02 set with HOST_BUSY clear: 0x02 and 0x06 pass, 0x03 does not. A pass with
// error bits set is still failed by the callers' error checks.
static BOOLEAN IsDone(UCHAR status) {
    return (status & 0x03) == 0x02;
}
// A byte moved while the transaction is still running: BYTE_DONE and HOST_BUSY are both set, so
// 0x81 passes and 0x80 does not.
static BOOLEAN IsByteDone(UCHAR status) {
    return (status & 0x81) == 0x81;
}

// All controller access goes through the port routines stored in the extension, at PortBase plus
// the register offset.
static UCHAR ReadHost(PVizizovFdoData Fdo, ULONG Register) {
    return Fdo->ReadPort(Fdo->PortBase + Register);
}

static VOID WriteHost(PVizizovFdoData Fdo, ULONG Register, UCHAR Value) {
    Fdo->WritePort(Fdo->PortBase + Register, Value);
}

// The controller routines have no timer: a budget is a count of status
// reads, each followed by this delay of four configuration-port reads.
static VOID DelayUnit(VOID) {
    for (int i = 0; i < 4; ++i)
        READ_PORT_UCHAR(DELAY_PORT);
}

// Writes back only the set bits inside STS_CLEAR_MASK and skips the write when none are set.
// Status 0x42 writes 0x02, so INUSE (0x40) is left alone and the semaphore is kept.
static VOID ClearStatus(PVizizovFdoData Fdo) {
    const UCHAR status = ReadHost(Fdo, HST_STS);
    if (status & STS_CLEAR_MASK)
        WriteHost(Fdo, HST_STS, (UCHAR)(status & STS_CLEAR_MASK));
}

// Clamps a count to the 32-byte SMBus block limit: 40 becomes 32 and 0 stays 0.
static UCHAR CutCount(ULONG Count) {
    return (UCHAR)(Count > 32 ? 32 : Count);
}

// Waits without a timeout, so callers must be able to block.
VOID AcquireBusMutex(PVizizovFdoData Fdo) {
    KeWaitForSingleObject(&Fdo->BusMutex, Executive, KernelMode, FALSE, NULL);
}

VOID ReleaseBusMutex(PVizizovFdoData Fdo) {
    KeReleaseMutex(&Fdo->BusMutex, FALSE);
}

// Calls made while SemaphoreHeld is set return at once without touching the controller. A NULL
// PortBase fails. Every other path ends holding the semaphore and returns success, after at most
// SEMAPHORE_READS polls and a takeover.
NTSTATUS AcquireSmbusSemaphore(PVizizovFdoData Fdo) {
    if (Fdo->SemaphoreHeld)
        return STATUS_SUCCESS;
    if (Fdo->PortBase == NULL)
        return STATUS_UNSUCCESSFUL;
    UCHAR status = ReadHost(Fdo, HST_STS); // takes INUSE_STS when it was clear
    if (status & STS_INUSE) {
        for (int i = 0; i < SEMAPHORE_READS && (status & STS_INUSE); ++i) {
            DelayUnit();
            status = ReadHost(Fdo, HST_STS);
        }
        // Writing back the read status, INUSE included, clears the flag, and the next read sets it
        // again for this driver.
        if (status & STS_INUSE) {
            // Whoever holds it has had long enough: take it over.
            WriteHost(Fdo, HST_STS, status);
            ReadHost(Fdo, HST_STS);
        }
    }
    Fdo->SemaphoreHeld = TRUE;
    return STATUS_SUCCESS;
}

// Does nothing unless the semaphore is held. Writing INUSE frees the flag for the next status
// read; the OR makes sure the bit is written even when the read shows it clear.
VOID ReleaseSmbusSemaphore(PVizizovFdoData Fdo) {
    if (!Fdo->SemaphoreHeld)
        return;
    WriteHost(Fdo, HST_STS, (UCHAR)(ReadHost(Fdo, HST_STS) | STS_INUSE));
    Fdo->SemaphoreHeld = FALSE;
}

// Sets KILL, then writes 0, so HST_CNT is left with no command or start bit.
static VOID KillTransaction(PVizizovFdoData Fdo) {
    WriteHost(Fdo, HST_CNT, CNT_KILL);
    WriteHost(Fdo, HST_CNT, 0x00);
}

// Starts the command, waits for done within the budget and judges the end:
// a transaction that never shows done is killed and fails, as does one that
// ends with HOST_BUSY or an error bit.
static NTSTATUS RunTransaction(PVizizovFdoData Fdo, UCHAR Command, ULONG Budget) {
    // The command type is written first without START and then with it.
    WriteHost(Fdo, HST_CNT, Command);
    WriteHost(Fdo, HST_CNT, (UCHAR)(Command | CNT_START));
    DelayUnit();
    UCHAR status = 0;
    BOOLEAN done = FALSE;
    // status keeps the last read, so the checks below judge the final state even when the budget
    // runs out.
    for (ULONG reads = 0; reads < Budget; ++reads) {
        status = ReadHost(Fdo, HST_STS);
        if (IsDone(status)) {
            done = TRUE;
            break;
        }
        DelayUnit();
    }
    NTSTATUS result = STATUS_SUCCESS;
    if (!done) {
        KillTransaction(Fdo);
        result = STATUS_UNSUCCESSFUL;
    }
    // Checked even after a kill. Writing the bits back clears them before the next transaction.
    if (status & STS_FAILED_MASK) {
        WriteHost(Fdo, HST_STS, status);
        result = STATUS_UNSUCCESSFUL;
    }
    return result;
}

// Reads one byte from Register of the device at Address. Bit 0 of Address is overwritten to give
// the direction: Address | 1 reads and Address & 0xFE writes. *Value is 0 on every failure. The
// semaphore is released on every path after it was taken; BusMutex is left to the Bus wrappers.
NTSTATUS SmbusReadByteData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PUCHAR Value) {
    *Value = 0;
    if (!NT_SUCCESS(AcquireSmbusSemaphore(Fdo)))
        return STATUS_UNSUCCESSFUL;
    ClearStatus(Fdo);
    WriteHost(Fdo, HST_CMD, Register);
    WriteHost(Fdo, XMIT_SLVA, (UCHAR)(Address | 1));
    const NTSTATUS status = RunTransaction(Fdo, CMD_BYTE_DATA, BYTE_BUDGET);
    if (NT_SUCCESS(status))
        *Value = ReadHost(Fdo, HST_D0);
    ReleaseSmbusSemaphore(Fdo);
    return status;
}

// Same sequence as the byte read, with the write direction and the data loaded into HST_D0 before
// the start.
NTSTATUS SmbusWriteByteData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, UCHAR Value) {
    if (!NT_SUCCESS(AcquireSmbusSemaphore(Fdo)))
        return STATUS_UNSUCCESSFUL;
    ClearStatus(Fdo);
    WriteHost(Fdo, HST_CMD, Register);
    WriteHost(Fdo, XMIT_SLVA, (UCHAR)(Address & 0xFE));
    WriteHost(Fdo, HST_D0, Value);
    ReadHost(Fdo, HST_CNT);
    const NTSTATUS status = RunTransaction(Fdo, CMD_BYTE_DATA, BYTE_BUDGET);
    ReleaseSmbusSemaphore(Fdo);
    return status;
}

NTSTATUS SmbusReadWordData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PULONG Value) {
    *Value = 0;
    if (!NT_SUCCESS(AcquireSmbusSemaphore(Fdo)))
        return STATUS_UNSUCCESSFUL;
    ClearStatus(Fdo);
    WriteHost(Fdo, HST_CMD, Register);
    WriteHost(Fdo, XMIT_SLVA, (UCHAR)(Address | 1));
    const NTSTATUS status = RunTransaction(Fdo, CMD_WORD_DATA, BYTE_BUDGET);
    // D1 holds the high byte and D0 the low one: D1 0x12 and D0 0x34 give 0x1234.
    if (NT_SUCCESS(status)) {
        const ULONG high = ReadHost(Fdo, HST_D1);
        *Value = (high << 8) | ReadHost(Fdo, HST_D0);
    }
    ReleaseSmbusSemaphore(Fdo);
    return status;
}

NTSTATUS SmbusWriteWordData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, USHORT Value) {
    if (!NT_SUCCESS(AcquireSmbusSemaphore(Fdo)))
        return STATUS_UNSUCCESSFUL;
    ClearStatus(Fdo);
    WriteHost(Fdo, HST_CMD, Register);
    WriteHost(Fdo, XMIT_SLVA, (UCHAR)(Address & 0xFE));
    WriteHost(Fdo, HST_D0, (UCHAR)(Value & 0xFF));
    WriteHost(Fdo, HST_D1, (UCHAR)(Value >> 8));
    ReadHost(Fdo, HST_CNT);
    const NTSTATUS status = RunTransaction(Fdo, CMD_WORD_DATA, BYTE_BUDGET);
    ReleaseSmbusSemaphore(Fdo);
    return status;
}

// Ends a block transfer on every outcome: the controller is killed and cleared, then AUX_CTL gets
// back the value saved before E32B was set.
static VOID EndBlockTransaction(PVizizovFdoData Fdo, UCHAR SavedAuxControl) {
    WriteHost(Fdo, HST_CNT, CNT_KILL);
    WriteHost(Fdo, HST_CNT, 0x00);
    WriteHost(Fdo, AUX_CTL, SavedAuxControl);
}

// Buffer[0] receives the count and Buffer[1..count] the data, so Buffer needs MaximumCount + 1
// bytes, at most 33. The reported count is cut to MaximumCount and to 32: a device reporting 40
// with MaximumCount 16 yields 16 bytes. Buffer[0] is set to 0 first, so a failed call reports no
// bytes.
NTSTATUS SmbusBlockRead(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer,
                        UCHAR MaximumCount) {
    Buffer[0] = 0;
    if (!NT_SUCCESS(AcquireSmbusSemaphore(Fdo)))
        return STATUS_UNSUCCESSFUL;
    const UCHAR savedAux = ReadHost(Fdo, AUX_CTL);
    // AUX_E32B is set so the block moves through HOST_BLOCK_DB; EndBlockTransaction restores the
    // saved AUX_CTL.
    WriteHost(Fdo, AUX_CTL, AUX_E32B);
    ReadHost(Fdo, HST_CNT);
    WriteHost(Fdo, XMIT_SLVA, (UCHAR)(Address | 1));
    WriteHost(Fdo, HST_D0, 0);
    WriteHost(Fdo, HST_CMD, Command);
    ClearStatus(Fdo);
    const NTSTATUS status = RunTransaction(Fdo, CMD_BLOCK, BLOCK_BUDGET);
    if (NT_SUCCESS(status)) {
        UCHAR count = ReadHost(Fdo, HST_D0);
        if (count > MaximumCount)
            count = MaximumCount;
        if (count > 32)
            count = 32;
        Buffer[0] = count;
        ReadHost(Fdo, HST_CNT);
        for (ULONG i = 1; i <= count; ++i)
            Buffer[i] = ReadHost(Fdo, HOST_BLOCK_DB);
    }
    EndBlockTransaction(Fdo, savedAux);
    ReleaseSmbusSemaphore(Fdo);
    return status;
}

// Sends Buffer[0] bytes taken from Buffer[1] onward, cut to 32. The data is loaded into
// HOST_BLOCK_DB before the address, count and command are set.
NTSTATUS SmbusBlockWrite(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer) {
    const UCHAR count = CutCount(Buffer[0]);
    if (count == 0)
        return STATUS_SUCCESS; // nothing to send: the controller is not touched
    if (!NT_SUCCESS(AcquireSmbusSemaphore(Fdo)))
        return STATUS_UNSUCCESSFUL;
    const UCHAR savedAux = ReadHost(Fdo, AUX_CTL);
    WriteHost(Fdo, AUX_CTL, AUX_E32B);
    ReadHost(Fdo, HST_CNT);
    ClearStatus(Fdo);
    for (ULONG i = 1; i <= count; ++i)
        WriteHost(Fdo, HOST_BLOCK_DB, Buffer[i]);
    WriteHost(Fdo, XMIT_SLVA, (UCHAR)(Address & 0xFE));
    WriteHost(Fdo, HST_D0, count);
    WriteHost(Fdo, HST_CMD, Command);
    ReadHost(Fdo, HST_CNT);
    const NTSTATUS status = RunTransaction(Fdo, CMD_BLOCK, BLOCK_BUDGET);
    EndBlockTransaction(Fdo, savedAux);
    ReleaseSmbusSemaphore(Fdo);
    return status;
}

// Reads count bytes starting at Register in the controller's I2C read mode, one byte per BYTE_DONE
// with the block buffer off (AUX_CTL 0). This routine takes BusMutex itself before the semaphore
// and releases them in reverse order. AUX_CTL and the I2C enable go back to their saved values on
// every path once the semaphore is held. Count is cut to 32, and 0 returns success without
// touching the controller.
NTSTATUS SmbusI2cRead(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PUCHAR Buffer, UCHAR Count) {
    const UCHAR count = CutCount(Count);
    if (count == 0)
        return STATUS_SUCCESS;
    AcquireBusMutex(Fdo);
    if (!NT_SUCCESS(AcquireSmbusSemaphore(Fdo))) {
        ReleaseBusMutex(Fdo);
        return STATUS_UNSUCCESSFUL;
    }
    const BOOLEAN previous = SetSmbusI2cEnable(Fdo, TRUE);
    const UCHAR savedAux = ReadHost(Fdo, AUX_CTL);
    WriteHost(Fdo, AUX_CTL, 0x00);

    ClearStatus(Fdo);
    WriteHost(Fdo, XMIT_SLVA, (UCHAR)(Address & 0xFE));
    WriteHost(Fdo, HST_D0, count);
    WriteHost(Fdo, HST_D1, Register);
    WriteHost(Fdo, HST_CNT, CMD_I2C_READ);
    WriteHost(Fdo, HST_CNT, CMD_I2C_READ | CNT_START);

    ULONG received = 0;
    UCHAR status = 0;
    // The budget grows with the count: 4 bytes allow (4 + 128) * 1000 = 132000 status reads.
    const ULONG budget = (count + 128u) * 1000u;
    for (ULONG reads = 0; reads < budget; ++reads) {
        status = ReadHost(Fdo, HST_STS);
        if (status & STS_ERROR_MASK)
            break;
        // Each byte is read and BYTE_DONE is written back to move on. Bytes beyond count are read
        // and dropped.
        if (IsByteDone(status)) {
            const UCHAR data = ReadHost(Fdo, HOST_BLOCK_DB);
            WriteHost(Fdo, HST_STS, STS_BYTE_DONE);
            if (received < count)
                Buffer[received++] = data;
            // For count 3, LAST_BYTE is set after the second byte. START is masked out of the
            // value read back, so the write only adds LAST_BYTE.
            if (received == count - 1u) // the next byte is the last: not acknowledged
                WriteHost(Fdo, HST_CNT, (UCHAR)((ReadHost(Fdo, HST_CNT) & ~CNT_START) | CNT_LAST_BYTE));
        }
        DelayUnit();
        // Tests the status read at the top of this pass. On done, a final byte still in
        // HOST_BLOCK_DB is taken if fewer than count have arrived.
        if (IsDone(status)) {
            if (received < count) {
                Buffer[received++] = ReadHost(Fdo, HOST_BLOCK_DB);
                WriteHost(Fdo, HST_STS, STS_BYTE_DONE);
            }
            break;
        }
    }
    NTSTATUS result = STATUS_SUCCESS;
    // A timeout with neither done nor an error bit kills the transaction. Any bit in the failed
    // mask, or a short count, also fails the call; the saved settings are restored afterwards.
    if (!IsDone(status) && !(status & STS_ERROR_MASK)) {
        KillTransaction(Fdo);
        result = STATUS_UNSUCCESSFUL;
    }
    if ((status & STS_FAILED_MASK) || received < count)
        result = STATUS_UNSUCCESSFUL;

    WriteHost(Fdo, AUX_CTL, savedAux);
    SetSmbusI2cEnable(Fdo, previous);
    ReleaseSmbusSemaphore(Fdo);
    ReleaseBusMutex(Fdo);
    return result;
}

// Writes count bytes of Data after Register using the block command with the block buffer off, so
// bytes go one at a time. For count 3, Data[0] is loaded before START, Data[1] and Data[2] after
// the first two byte-done events, and 0 after the third, leaving sent at 3. Locking and restore
// order match SmbusI2cRead.
NTSTATUS SmbusI2cBlockWrite(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, const UCHAR* Data,
                            UCHAR Count) {
    const UCHAR count = CutCount(Count);
    if (count == 0)
        return STATUS_SUCCESS;
    AcquireBusMutex(Fdo);
    if (!NT_SUCCESS(AcquireSmbusSemaphore(Fdo))) {
        ReleaseBusMutex(Fdo);
        return STATUS_UNSUCCESSFUL;
    }
    const BOOLEAN previous = SetSmbusI2cEnable(Fdo, TRUE);
    const UCHAR savedAux = ReadHost(Fdo, AUX_CTL);
    WriteHost(Fdo, AUX_CTL, 0x00);

    ClearStatus(Fdo);
    WriteHost(Fdo, XMIT_SLVA, (UCHAR)(Address & 0xFE));
    WriteHost(Fdo, HST_D0, count);
    WriteHost(Fdo, HST_CMD, Register);
    WriteHost(Fdo, HST_CNT, CMD_BLOCK);
    WriteHost(Fdo, HOST_BLOCK_DB, Data[0]);
    WriteHost(Fdo, HST_CNT, CMD_BLOCK | CNT_START);

    ULONG sent = 0;
    UCHAR status = 0;
    const ULONG budget = (count + 128u) * 1000u;
    for (ULONG reads = 0; reads < budget; ++reads) {
        status = ReadHost(Fdo, HST_STS);
        // Error or done ends the loop before any byte is handled, so sent counts only byte-done
        // events seen while the transaction runs.
        if ((status & STS_ERROR_MASK) || IsDone(status))
            break;
        if (IsByteDone(status) && sent < count) {
            ++sent;
            WriteHost(Fdo, HOST_BLOCK_DB, sent < count ? Data[sent] : (UCHAR)0);
            WriteHost(Fdo, HST_STS, STS_BYTE_DONE);
        }
        DelayUnit();
    }
    NTSTATUS result = STATUS_SUCCESS;
    if (!IsDone(status) && !(status & STS_ERROR_MASK)) {
        KillTransaction(Fdo);
        result = STATUS_UNSUCCESSFUL;
    }
    if ((status & STS_FAILED_MASK) || sent < count)
        result = STATUS_UNSUCCESSFUL;

    WriteHost(Fdo, AUX_CTL, savedAux);
    SetSmbusI2cEnable(Fdo, previous);
    ReleaseSmbusSemaphore(Fdo);
    ReleaseBusMutex(Fdo);
    return result;
}

// The bus wrappers: one transaction of the selected family under BusMutex.
NTSTATUS BusReadByte(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PUCHAR Value) {
    // A family without this method fails at once without taking the mutex. ReadByte and ReadWord
    // zero the output first.
    if (Fdo->BusMethods.ReadByte == NULL) {
        *Value = 0;
        return STATUS_UNSUCCESSFUL;
    }
    AcquireBusMutex(Fdo);
    const NTSTATUS status = Fdo->BusMethods.ReadByte(Fdo, Address, Register, Value);
    ReleaseBusMutex(Fdo);
    return status;
}

NTSTATUS BusWriteByte(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, UCHAR Value) {
    if (Fdo->BusMethods.WriteByte == NULL)
        return STATUS_UNSUCCESSFUL;
    AcquireBusMutex(Fdo);
    const NTSTATUS status = Fdo->BusMethods.WriteByte(Fdo, Address, Register, Value);
    ReleaseBusMutex(Fdo);
    return status;
}

NTSTATUS BusReadWord(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PULONG Value) {
    if (Fdo->BusMethods.ReadWord == NULL) {
        *Value = 0;
        return STATUS_UNSUCCESSFUL;
    }
    AcquireBusMutex(Fdo);
    const NTSTATUS status = Fdo->BusMethods.ReadWord(Fdo, Address, Register, Value);
    ReleaseBusMutex(Fdo);
    return status;
}

NTSTATUS BusWriteWord(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, USHORT Value) {
    if (Fdo->BusMethods.WriteWord == NULL)
        return STATUS_UNSUCCESSFUL;
    AcquireBusMutex(Fdo);
    const NTSTATUS status = Fdo->BusMethods.WriteWord(Fdo, Address, Register, Value);
    ReleaseBusMutex(Fdo);
    return status;
}

// With no method, Buffer is left as it was, Buffer[0] included, unlike the read wrappers above.
NTSTATUS BusBlockRead(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer, UCHAR MaximumCount) {
    if (Fdo->BusMethods.BlockRead == NULL)
        return STATUS_UNSUCCESSFUL;
    AcquireBusMutex(Fdo);
    const NTSTATUS status = Fdo->BusMethods.BlockRead(Fdo, Address, Command, Buffer, MaximumCount);
    ReleaseBusMutex(Fdo);
    return status;
}

NTSTATUS BusBlockWrite(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer) {
    if (Fdo->BusMethods.BlockWrite == NULL)
        return STATUS_UNSUCCESSFUL;
    AcquireBusMutex(Fdo);
    const NTSTATUS status = Fdo->BusMethods.BlockWrite(Fdo, Address, Command, Buffer);
    ReleaseBusMutex(Fdo);
    return status;
}
