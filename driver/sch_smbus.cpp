// Transactions on the SCH-type SMBus host controller: byte, word and block
// transfers through its host registers, one status poll loop each. The
// family has no semaphore and no I2C transfers.
#include "vizizov.h"

#define SCH_HOST_CONTROL 0x00
#define SCH_HOST_STATUS 0x01
#define SCH_SLAVE_ADDRESS 0x04
#define SCH_COMMAND 0x05
#define SCH_DATA0 0x06
#define SCH_DATA1 0x07
#define SCH_BLOCK_DATA 0x20

#define SCH_START 0x10
#define SCH_STATUS_DONE 0x01

#define SCH_CMD_BYTE_DATA 0x02
#define SCH_CMD_WORD_DATA 0x03
#define SCH_CMD_BLOCK 0x05

#define SCH_BLOCK_MAX 32

#define SCH_DELAY_PORT ((PUCHAR)(ULONG_PTR)0xCFC)

UCHAR ReadSchRegister(PVizizovFdoData Fdo, ULONG Offset) {
    if (Fdo->PortBase == NULL)
        return 0;
    return READ_PORT_UCHAR(Fdo->PortBase + Offset);
}

VOID WriteSchRegister(PVizizovFdoData Fdo, ULONG Offset, UCHAR Value) {
    if (Fdo->PortBase == NULL)
        return;
    WRITE_PORT_UCHAR(Fdo->PortBase + Offset, Value);
}

// The controller keeps its status bits until software clears them; a stale
// done left by the previous transaction must not pass for this one's.
static VOID ClearSchStatus(PVizizovFdoData Fdo) {
    const UCHAR status = ReadSchRegister(Fdo, SCH_HOST_STATUS);
    if (status != 0)
        WriteSchRegister(Fdo, SCH_HOST_STATUS, status);
}

// Starts the command and polls the status until it reads exactly done or the
// budget of status reads is used up. A transaction that never showed done is
// stopped (host control written without START) so that the next one can run.
static NTSTATUS RunSchTransaction(PVizizovFdoData Fdo, UCHAR Command, ULONG Budget) {
    ClearSchStatus(Fdo);
    WriteSchRegister(Fdo, SCH_HOST_CONTROL, Command);
    WriteSchRegister(Fdo, SCH_HOST_CONTROL, (UCHAR)(Command | SCH_START));
    UCHAR status = 0;
    for (ULONG reads = 0; reads < Budget; ++reads) {
        status = ReadSchRegister(Fdo, SCH_HOST_STATUS);
        if (status == SCH_STATUS_DONE)
            return STATUS_SUCCESS;
        READ_PORT_UCHAR(SCH_DELAY_PORT);
    }
    if (!(status & SCH_STATUS_DONE))
        WriteSchRegister(Fdo, SCH_HOST_CONTROL, 0x00);
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS SchSmbusReadByteData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PUCHAR Value) {
    *Value = 0;
    WriteSchRegister(Fdo, SCH_COMMAND, Register);
    WriteSchRegister(Fdo, SCH_SLAVE_ADDRESS, (UCHAR)(Address | 1));
    const NTSTATUS status = RunSchTransaction(Fdo, SCH_CMD_BYTE_DATA, 4000);
    if (NT_SUCCESS(status))
        *Value = ReadSchRegister(Fdo, SCH_DATA0);
    return status;
}

NTSTATUS SchSmbusWriteByteData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, UCHAR Value) {
    WriteSchRegister(Fdo, SCH_COMMAND, Register);
    WriteSchRegister(Fdo, SCH_SLAVE_ADDRESS, (UCHAR)(Address & 0xFE));
    WriteSchRegister(Fdo, SCH_DATA0, Value);
    return RunSchTransaction(Fdo, SCH_CMD_BYTE_DATA, 3000);
}

NTSTATUS SchSmbusReadWordData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, PULONG Value) {
    *Value = 0;
    WriteSchRegister(Fdo, SCH_COMMAND, Register);
    WriteSchRegister(Fdo, SCH_SLAVE_ADDRESS, (UCHAR)(Address | 1));
    const NTSTATUS status = RunSchTransaction(Fdo, SCH_CMD_WORD_DATA, 5000);
    if (NT_SUCCESS(status)) {
        const ULONG high = ReadSchRegister(Fdo, SCH_DATA1);
        *Value = (high << 8) | ReadSchRegister(Fdo, SCH_DATA0);
    }
    return status;
}

NTSTATUS SchSmbusWriteWordData(PVizizovFdoData Fdo, UCHAR Address, UCHAR Register, USHORT Value) {
    WriteSchRegister(Fdo, SCH_COMMAND, Register);
    WriteSchRegister(Fdo, SCH_SLAVE_ADDRESS, (UCHAR)(Address & 0xFE));
    WriteSchRegister(Fdo, SCH_DATA0, (UCHAR)(Value & 0xFF));
    WriteSchRegister(Fdo, SCH_DATA1, (UCHAR)(Value >> 8));
    return RunSchTransaction(Fdo, SCH_CMD_WORD_DATA, 4000);
}

NTSTATUS SchSmbusBlockRead(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer,
                           UCHAR MaximumCount) {
    Buffer[0] = 0;
    WriteSchRegister(Fdo, SCH_SLAVE_ADDRESS, (UCHAR)(Address | 1));
    WriteSchRegister(Fdo, SCH_DATA0, 0);
    WriteSchRegister(Fdo, SCH_COMMAND, Command);
    const NTSTATUS status = RunSchTransaction(Fdo, SCH_CMD_BLOCK, 128000);
    if (!NT_SUCCESS(status))
        return status;
    UCHAR count = ReadSchRegister(Fdo, SCH_DATA0);
    if (count > MaximumCount)
        count = MaximumCount;
    if (count > SCH_BLOCK_MAX)
        count = SCH_BLOCK_MAX;
    Buffer[0] = count;
    ReadSchRegister(Fdo, SCH_HOST_CONTROL);
    for (ULONG i = 0; i < count; ++i)
        Buffer[1 + i] = ReadSchRegister(Fdo, SCH_BLOCK_DATA + i);
    return status;
}

NTSTATUS SchSmbusBlockWrite(PVizizovFdoData Fdo, UCHAR Address, UCHAR Command, PUCHAR Buffer) {
    UCHAR count = Buffer[0];
    if (count == 0)
        return STATUS_SUCCESS; // nothing to send: the controller is not touched
    if (count > SCH_BLOCK_MAX)
        count = SCH_BLOCK_MAX;
    WriteSchRegister(Fdo, SCH_SLAVE_ADDRESS, (UCHAR)(Address & 0xFE));
    WriteSchRegister(Fdo, SCH_DATA0, count);
    WriteSchRegister(Fdo, SCH_COMMAND, Command);
    ReadSchRegister(Fdo, SCH_HOST_CONTROL);
    for (ULONG i = 0; i < count; ++i)
        WriteSchRegister(Fdo, SCH_BLOCK_DATA + i, Buffer[1 + i]);
    return RunSchTransaction(Fdo, SCH_CMD_BLOCK, 32000);
}
