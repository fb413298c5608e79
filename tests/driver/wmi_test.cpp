// WMI: the driver's five data blocks as the device manager's power page
// reaches them (the user-mode data-block interface, through the kernel's
// WMI requests), their registration, and the library's dispositions.
#include "vizizov.h"

#include "platform/kernel/io_manager.h"
#include "wake_idle_fixture.h"
#include "wmi_blocks.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Local names for the shared block table; kBlocks and kBlockSizes are indexed alike, in the order
// the driver registers the blocks.
const GUID& kTraceLevel = test_support::kWmiTraceLevel;
const GUID& kWakeEnable = test_support::kWmiWakeEnable;
const GUID& kPowerSaveEnable = test_support::kWmiPowerSaveEnable;
const GUID& kIdleTimeoutDc = test_support::kWmiIdleTimeoutDc;
const GUID& kIdleTimeoutAc = test_support::kWmiIdleTimeoutAc;
// A GUID that no block uses, for the not-found paths.
const GUID kNotRegistered = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const auto& kBlocks = test_support::kWmiBlocks;
const auto& kBlockSizes = test_support::kWmiBlockSizes;
const auto& kInstance = test_support::kWmiInstance;
using Answer = test_support::WmiAnswer;

class WmiTest : public test_support::WakeIdleTest {
protected:
    // The started driver's device extension, which the tests read and sometimes write directly.
    PVizizovFdoData Fdo() { return static_cast<PVizizovFdoData>(driver_->Fdo()); }

    // Capabilities that name a wake state, as a stack that can wake reports.
    void SupportPowerManagement() {
        // Written after Boot because Boot's root bus names no wake state, and without one the two
        // switch blocks are not found.
        Fdo()->DeviceCaps.SystemWake = PowerSystemSleeping3;
        Fdo()->DeviceCaps.DeviceWake = PowerDeviceD2;
    }

    // A failed open records a test failure but still returns, handing back whatever handle the
    // call left, which starts out null.
    static WMIHANDLE OpenBlock(const GUID& guid, ULONG access = WMIGUID_QUERY | WMIGUID_SET) {
        WMIHANDLE handle = nullptr;
        GUID g = guid;
        EXPECT_EQ(WmiOpenBlock(&g, access, &handle), ERROR_SUCCESS);
        return handle;
    }

    static Answer Query(const GUID& guid, ULONG bufferSize = 0) {
        return test_support::WmiQuery(guid, bufferSize);
    }
    // Copies at most four little-endian bytes into a zeroed ULONG, so a one-byte switch reads as
    // its byte value. Any query error gives nullopt, which lets the tests compare values before
    // and after a refused request.
    static std::optional<ULONG> QueryValue(const GUID& guid) {
        const Answer a = Query(guid);
        if (a.error != ERROR_SUCCESS)
            return std::nullopt;
        ULONG value = 0;
        std::memcpy(&value, a.data.data(), std::min<size_t>(a.data.size(), sizeof value));
        return value;
    }
    static ULONG Set(const GUID& guid, std::vector<uint8_t> bytes) {
        return test_support::WmiSet(guid, std::move(bytes));
    }
    static std::vector<uint8_t> Bytes(ULONG value, size_t size) {
        return test_support::WmiBytes(value, size);
    }
};

// The registry entries must follow kBlocks order; the GUIDs are compared as 16 raw bytes.
TEST_F(WmiTest, StartRegistersTheFiveBlocksWithPdoInstanceNamesAndTheMofResource) {
    Boot();
    ASSERT_TRUE(Kernel().WmiRegistered(Node().Top()));
    const auto blocks = standin::WmiRegistry::Instance().All();
    ASSERT_EQ(blocks.size(), 5u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(std::memcmp(blocks[i].guid.data(), kBlocks[i], 16), 0) << i;
        EXPECT_EQ(blocks[i].instanceCount, 1u);
        EXPECT_EQ(blocks[i].flags, static_cast<uint32_t>(WMIREG_FLAG_INSTANCE_PDO));
        EXPECT_EQ(blocks[i].instanceNames, std::vector<std::wstring>{kInstance});
        EXPECT_EQ(blocks[i].mofResourceName, L"VizizovWMI");
        EXPECT_EQ(blocks[i].registryPath,
                  L"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vizizov");
    }
}

TEST_F(WmiTest, BlocksReadTheirDefaults) {
    Boot();
    SupportPowerManagement();
    // The defaults in kBlocks order: trace level 6, both switches off, and 15-second time-outs for
    // battery and mains.
    const ULONG expected[] = {6, 0, 0, 15, 15};
    for (size_t i = 0; i < std::size(kBlocks); ++i) {
        const Answer a = Query(*kBlocks[i]);
        ASSERT_EQ(a.error, ERROR_SUCCESS) << i;
        ASSERT_EQ(a.data.size(), kBlockSizes[i]) << i;
        EXPECT_EQ(QueryValue(*kBlocks[i]), expected[i]) << i;
    }
}

TEST_F(WmiTest, QueryAllDataNamesTheOneInstanceAndItsData) {
    Boot();
    WMIHANDLE h = OpenBlock(kIdleTimeoutAc);
    ULONG size = 0;
    // A null buffer is refused, and size comes back holding the bytes the full answer needs.
    ASSERT_EQ(WmiQueryAllDataW(h, &size, nullptr), static_cast<ULONG>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<uint8_t> buffer(size);
    // One byte short is still too small, and names the same size.
    ULONG shortSize = size - 1;
    ASSERT_EQ(WmiQueryAllDataW(h, &shortSize, buffer.data()), static_cast<ULONG>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(shortSize, size);
    ASSERT_EQ(WmiQueryAllDataW(h, &size, buffer.data()), static_cast<ULONG>(ERROR_SUCCESS));
    WmiCloseBlock(h);

    // The answer is a WNODE_ALL_DATA. Its instance data sits at the offset given for instance 0,
    // and the name-offset table points to a counted name: a USHORT byte length followed by that
    // many bytes of WCHARs.
    const auto* wnode = reinterpret_cast<const WNODE_ALL_DATA*>(buffer.data());
    EXPECT_EQ(wnode->WnodeHeader.BufferSize, size);
    EXPECT_EQ(wnode->WnodeHeader.Linkage, 0u);
    ASSERT_EQ(wnode->InstanceCount, 1u);
    EXPECT_EQ(wnode->OffsetInstanceDataAndLength[0].LengthInstanceData, 4u);
    ULONG seconds;
    std::memcpy(&seconds, buffer.data() + wnode->OffsetInstanceDataAndLength[0].OffsetInstanceData, 4);
    EXPECT_EQ(seconds, 15u);
    ULONG nameOffset;
    std::memcpy(&nameOffset, buffer.data() + wnode->OffsetInstanceNameOffsets, 4);
    USHORT nameBytes;
    std::memcpy(&nameBytes, buffer.data() + nameOffset, 2);
    // The length is in bytes, so a name of n characters has nameBytes 2n.
    std::wstring name(nameBytes / sizeof(WCHAR), L'\0');
    std::memcpy(name.data(), buffer.data() + nameOffset + 2, nameBytes);
    EXPECT_EQ(name, kInstance);
}

// What a set does beyond the value it stores, as seen from outside.
enum class Effect {
    None,
    WakeArmed,    // a wait-wake request waits at the bus
    WakeDisarmed, // the one armed at the start is cancelled
    // The device powers down `idleSeconds` after the set (0: it stays in D0
    // for good).
    IdlePowerDown,
};

// One WMI set and everything it should leave behind: the read-back value, the driver-key value and
// any side effect.
struct SetCase {
    const char* name;
    const GUID* block;
    // Written in the block's own width, so 0x80 fits the one-byte wake switch.
    ULONG input;
    ULONG readBack;
    const wchar_t* registryValue; // the driver-key value the set writes, or null
    // A driver-key switch that is on when the device starts, or null.
    const wchar_t* onAtStart = nullptr;
    // Virtual seconds the device runs idle before the set.
    uint32_t setAfterSeconds = 0;
    Effect effect = Effect::None;
    uint32_t idleSeconds = 0;
};
// Prints a case by its name in gtest messages.
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

// In the restart rows the set comes 10 s into a 15 s battery period. The battery set of 5 restarts
// the period, so the power-down comes 5 s after the set. The mains set of 45 restarts it too, but
// the battery time-out of 15 still runs, giving 15 s. Setting mains to the same 15 leaves the
// period running; its last 5 s pass, the set counts as activity, and another full 15 s follows,
// giving 20.
const SetCase kSets[] = {
    {"TraceLevel", &kTraceLevel, 3, 3, nullptr},
    {"WakeOn", &kWakeEnable, 1, 1, L"WaitWakeEnabled"},
    {"WakeOnByAnyNonzeroByteIsStoredAsOne", &kWakeEnable, 0x80, 1, L"WaitWakeEnabled"},
    {"WakeOff", &kWakeEnable, 0, 0, L"WaitWakeEnabled"},
    {"PowerSaveOn", &kPowerSaveEnable, 1, 1, L"PowerSaveEnabled"},
    {"PowerSaveOnByAnyNonzeroByteIsStoredAsOne", &kPowerSaveEnable, 2, 1, L"PowerSaveEnabled"},
    {"PowerSaveOff", &kPowerSaveEnable, 0, 0, L"PowerSaveEnabled"},
    {"BatteryTimeout", &kIdleTimeoutDc, 30, 30, nullptr},
    {"BatteryTimeoutZeroReadsBackOne", &kIdleTimeoutDc, 0, 1, nullptr},
    {"MainsTimeout", &kIdleTimeoutAc, 45, 45, nullptr},
    {"MainsTimeoutZeroReadsBackOne", &kIdleTimeoutAc, 0, 1, nullptr},
    {"MainsTimeoutBeyond32BitsOf100ns", &kIdleTimeoutAc, 0x12345678, 0x12345678, nullptr},
    // The switches act at once: the device is started on a bus that can
    // wake the system, so arming is allowed.
    {"WakeOnArmsAWaitWakeRequest", &kWakeEnable, 1, 1, L"WaitWakeEnabled", nullptr, 0, Effect::WakeArmed},
    {"WakeOffCancelsTheArmedRequest", &kWakeEnable, 0, 0, L"WaitWakeEnabled", L"WaitWakeEnabled", 0,
     Effect::WakeDisarmed},
    {"PowerSaveOnPowersTheIdleDeviceDown", &kPowerSaveEnable, 1, 1, L"PowerSaveEnabled", nullptr, 0,
     Effect::IdlePowerDown, 15},
    {"PowerSaveOffKeepsTheDeviceOn", &kPowerSaveEnable, 0, 0, L"PowerSaveEnabled", L"PowerSaveEnabled", 0,
     Effect::IdlePowerDown, 0},
    // Ten seconds into a 15-second idle period (on battery, so the battery
    // time-out runs): a new time-out starts the period again, the same one
    // leaves it running. The set itself is activity, so a period that runs
    // on ends in another full period at its expiry.
    {"BatteryTimeoutChangeRestartsTheIdlePeriod", &kIdleTimeoutDc, 5, 5, nullptr, L"PowerSaveEnabled", 10,
     Effect::IdlePowerDown, 5},
    {"MainsTimeoutChangeRestartsTheIdlePeriod", &kIdleTimeoutAc, 45, 45, nullptr, L"PowerSaveEnabled", 10,
     Effect::IdlePowerDown, 15},
    {"MainsTimeoutSameValueLeavesTheIdlePeriodRunning", &kIdleTimeoutAc, 15, 15, nullptr, L"PowerSaveEnabled",
     10, Effect::IdlePowerDown, 20},
};

class WmiSetTest : public WmiTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(WmiSetTest, SetReadsBackAndIsStoredWhereItBelongs) {
    const SetCase& c = GetParam();
    // The switch is written to the driver key before the device starts, so the start already sees
    // it on.
    if (c.onAtStart)
        SetParameter(c.onAtStart, 1);
    BootWakeCapable();
    // A disarm can only be seen if the start armed a request.
    if (c.effect == Effect::WakeDisarmed) {
        ASSERT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);
    }
    if (c.setAfterSeconds) {
        // Runs idle, but not long enough to reach the 15-second time-out, so the device must still
        // be in D0.
        Kernel().AdvanceClock(uint64_t(c.setAfterSeconds) * 1'000'000);
        ASSERT_EQ(PowerState(), kD0);
    }
    // Every case names a block from kBlocks, so this search ends inside the table.
    size_t index = 0;
    while (kBlocks[index] != c.block)
        ++index;
    // The bytes match the block's width: one byte for a switch and four for the others.
    ASSERT_EQ(Set(*c.block, Bytes(c.input, kBlockSizes[index])), ERROR_SUCCESS);
    // Lets any work queued by the set run before the effect is checked.
    Kernel().RunUntilIdle();
    switch (c.effect) {
    case Effect::None:
        break;
    case Effect::WakeArmed:
        EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeArmed);
        EXPECT_TRUE(Node().WaitWakePending());
        break;
    case Effect::WakeDisarmed:
        EXPECT_EQ(test_support::WakeStateOf(*driver_), test_support::kWakeDisarmed);
        EXPECT_FALSE(Node().WaitWakePending());
        break;
    case Effect::IdlePowerDown: {
        // The set time is taken after RunUntilIdle, so all idle timing starts from here.
        const uint64_t set = Now();
        if (c.idleSeconds == 0) {
            // With power saving off, the device must not reach D2 within 120 virtual seconds.
            EXPECT_FALSE(WaitForPowerState(kD2, 120));
            break;
        }
        ASSERT_TRUE(WaitForPowerState(kD2, 120));
        // Virtual time: the second in which the idle period ended.
        EXPECT_EQ((Now() - set) / 1'000'000, c.idleSeconds) << "seconds from the set to the power-down";
        break;
    }
    }
    EXPECT_EQ(QueryValue(*c.block), c.readBack);
    if (c.registryValue) {
        // The switches are stored in the driver key as DWORDs of 0 or 1.
        EXPECT_EQ(DriverDword(c.registryValue), c.readBack);
    }
    if (c.block == &kTraceLevel) {
        EXPECT_EQ(Fdo()->TraceLevel, c.readBack);
        EXPECT_EQ(VizizovDebugLevel, c.readBack);
    }
    if (c.block == &kIdleTimeoutAc) {
        // Time-outs are kept as negative counts of 100 ns, so 45 s becomes -450000000; the 64-bit
        // product keeps 0x12345678 seconds from overflowing.
        EXPECT_EQ(Fdo()->IdleTimeoutAc, static_cast<LONGLONG>(c.readBack) * -10000000LL);
    }
    if (c.block == &kIdleTimeoutDc) {
        EXPECT_EQ(Fdo()->IdleTimeoutDc, static_cast<LONGLONG>(c.readBack) * -10000000LL);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, WmiSetTest, ::testing::ValuesIn(kSets),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WmiTest, ShortBuffersAreRefusedWithTheSizeNeeded) {
    Boot();
    SupportPowerManagement();
    for (size_t i = 0; i < std::size(kBlocks); ++i) {
        const Answer full = Query(*kBlocks[i]);
        ASSERT_EQ(full.error, ERROR_SUCCESS) << i;
        // Room for the header and name but one byte short of the data.
        const Answer tooSmall = Query(*kBlocks[i], full.size - 1);
        EXPECT_EQ(tooSmall.error, static_cast<ULONG>(ERROR_INSUFFICIENT_BUFFER)) << i;
        EXPECT_EQ(tooSmall.size, full.size) << i;
        // No room even for the header: the same size is named.
        const Answer tiny = Query(*kBlocks[i], 8);
        EXPECT_EQ(tiny.error, static_cast<ULONG>(ERROR_INSUFFICIENT_BUFFER)) << i;
        EXPECT_EQ(tiny.size, full.size) << i;
    }
}

// Each set is one byte short: zero bytes for a switch block and three for the others.
TEST_F(WmiTest, ShortSetsAreRefusedAndChangeNothing) {
    Boot();
    SupportPowerManagement();
    for (size_t i = 0; i < std::size(kBlocks); ++i) {
        const auto before = QueryValue(*kBlocks[i]);
        EXPECT_EQ(Set(*kBlocks[i], std::vector<uint8_t>(kBlockSizes[i] - 1, 0x07)),
                  static_cast<ULONG>(ERROR_INSUFFICIENT_BUFFER))
            << i;
        EXPECT_EQ(QueryValue(*kBlocks[i]), before) << i;
    }
    // A refused set writes nothing to the driver key.
    EXPECT_FALSE(DriverDword(L"WaitWakeEnabled"));
    EXPECT_FALSE(DriverDword(L"PowerSaveEnabled"));
}

TEST_F(WmiTest, WithoutPowerManagementTheSwitchesAreNotFoundButTimeoutsAreStored) {
    Boot(); // the root bus names no wake state
    // Without a wake state, the switch blocks are hidden, while the trace level and the time-outs
    // still answer.
    ASSERT_FALSE(IsPowerManagementSupported(Fdo()));
    for (const GUID* block : {&kWakeEnable, &kPowerSaveEnable}) {
        EXPECT_EQ(Query(*block).error, static_cast<ULONG>(ERROR_WMI_GUID_NOT_FOUND));
        EXPECT_EQ(Set(*block, {1}), static_cast<ULONG>(ERROR_WMI_GUID_NOT_FOUND));
    }
    EXPECT_FALSE(DriverDword(L"WaitWakeEnabled"));
    EXPECT_FALSE(DriverDword(L"PowerSaveEnabled"));
    ASSERT_EQ(Set(kIdleTimeoutDc, Bytes(20, 4)), ERROR_SUCCESS);
    EXPECT_EQ(QueryValue(kIdleTimeoutDc), 20u);
    EXPECT_EQ(QueryValue(kTraceLevel), 6u);
}

TEST_F(WmiTest, SwitchReadsTheDriverKeyNotWhetherARequestIsArmed) {
    // 0x101 reads as 1 and 0x100 reads as 0, because only the low byte counts.
    SetParameter(L"WaitWakeEnabled", 0x101); // only the low byte counts
    SetParameter(L"PowerSaveEnabled", 0x100);
    Boot();
    SupportPowerManagement();
    EXPECT_EQ(QueryValue(kWakeEnable), 1u);
    EXPECT_EQ(QueryValue(kPowerSaveEnable), 0u);
    // The switch reads as on even though no wait-wake request was armed.
    EXPECT_EQ(Fdo()->WaitWakeIrp, nullptr);
}

TEST_F(WmiTest, AFailedRegistryWriteStillSucceedsAndALaterQueryReadsTheOldValue) {
    Boot();
    SupportPowerManagement();
    // The failure counts cover the next one write or open. In both sets the WMI request succeeds
    // but nothing is stored, so the query still reads off.
    Kernel().FailRegistryValueWrites(1);
    EXPECT_EQ(Set(kPowerSaveEnable, {1}), ERROR_SUCCESS);
    EXPECT_EQ(QueryValue(kPowerSaveEnable), 0u);
    EXPECT_FALSE(DriverDword(L"PowerSaveEnabled"));

    Kernel().FailDeviceRegistryKeyOpens(1);
    EXPECT_EQ(Set(kWakeEnable, {1}), ERROR_SUCCESS);
    EXPECT_EQ(QueryValue(kWakeEnable), 0u);
}

TEST_F(WmiTest, AKeyThatCannotBeOpenedReadsAsOff) {
    SetParameter(L"WaitWakeEnabled", 1);
    Boot();
    SupportPowerManagement();
    // Only the first query meets the failed open and reads 0; the second opens the key and reads
    // the stored 1.
    Kernel().FailDeviceRegistryKeyOpens(1);
    EXPECT_EQ(QueryValue(kWakeEnable), 0u);
    EXPECT_EQ(QueryValue(kWakeEnable), 1u);
}

TEST_F(WmiTest, WakeSwitchSetDuringAQueryRemoveIsStoredButNotArmed) {
    Boot();
    SupportPowerManagement();
    // While a remove is pending, the set is stored but arming stays disallowed; the cancel
    // restores the device before teardown.
    ASSERT_EQ(Node().SendPnp(IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(Set(kWakeEnable, {1}), ERROR_SUCCESS);
    EXPECT_EQ(DriverDword(L"WaitWakeEnabled"), 1u);
    EXPECT_FALSE(Fdo()->AllowWakeArming);
    EXPECT_EQ(Fdo()->WaitWakeIrp, nullptr);
    ASSERT_EQ(Node().SendPnp(IRP_MN_CANCEL_REMOVE_DEVICE), STATUS_SUCCESS);
}

// Each start asks the stack for its capabilities again, while WMI reads them
// to tell whether the power switches exist: a query or set beside a restart
// sees the capabilities before or after it, never none.
TEST_F(WmiTest, SwitchesStayFoundWhileStopAndStartRenewTheCapabilities) {
    // Placed in the parameters so that every restart asks the stack again and gets a bus that can
    // wake the system.
    parameters_.capabilities = test_support::WakeCapableBus();
    Boot();
    std::atomic<bool> done{false};
    std::atomic<int> requests{0};
    // Written only by the WMI thread and read only after join; it holds at most five messages.
    std::vector<std::string> failures;
    std::thread wmi([&] {
        // Keeps issuing requests until the cycles are done and at least eight have been sent.
        for (uint32_t n = 0; !done || n < 8; ++n) {
            const GUID& block = n % 2 ? kWakeEnable : kPowerSaveEnable;
            // Sets leave both switches off, so that no request is armed.
            const ULONG error = n % 4 < 2 ? Query(block).error : Set(block, {0});
            ++requests;
            if (error != ERROR_SUCCESS && failures.size() < 5)
                failures.push_back("request " + std::to_string(n) + ": error " + std::to_string(error));
        }
    });
    // A hundred stop and start cycles, each renewing the capabilities while WMI requests run
    // beside them.
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(Node().Stop(), STATUS_SUCCESS) << cycle;
        ASSERT_EQ(Node().Start(), STATUS_SUCCESS) << cycle;
    }
    done = true;
    wmi.join();
    EXPECT_GT(requests.load(), 0);
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
}

TEST_F(WmiTest, UnknownBlocksAndInstancesAreNotFound) {
    Boot();
    WMIHANDLE h = nullptr;
    GUID unknown = kNotRegistered;
    EXPECT_EQ(WmiOpenBlock(&unknown, WMIGUID_QUERY, &h), static_cast<ULONG>(ERROR_WMI_GUID_NOT_FOUND));
    h = OpenBlock(kTraceLevel);
    std::vector<uint8_t> buffer(256);
    ULONG size = static_cast<ULONG>(buffer.size());
    // Only the instance ending in _0 is registered.
    EXPECT_EQ(WmiQuerySingleInstanceW(h, L"ROOT\\SYSTEM\\0000_1", &size, buffer.data()),
              static_cast<ULONG>(ERROR_WMI_INSTANCE_NOT_FOUND));
    WmiCloseBlock(h);
}

TEST_F(WmiTest, ASetNeedsTheSetRight) {
    Boot();
    // The handle has query access only, so the set is refused and the trace level keeps its
    // default of 6.
    WMIHANDLE h = OpenBlock(kTraceLevel, WMIGUID_QUERY);
    ULONG level = 2;
    EXPECT_EQ(WmiSetSingleInstanceW(h, kInstance, 1, sizeof level, &level),
              static_cast<ULONG>(ERROR_ACCESS_DENIED));
    WmiCloseBlock(h);
    EXPECT_EQ(QueryValue(kTraceLevel), 6u);
}

TEST_F(WmiTest, RegistrationFailureFailsTheStartWithItsStatus) {
    Boot(false);
    Kernel().FailWmiRegistration(STATUS_INSUFFICIENT_RESOURCES);
    // The start returns the registration's status unchanged, and the removal that follows leaves
    // no block registered.
    EXPECT_EQ(Node().Start(), STATUS_INSUFFICIENT_RESOURCES);
    Kernel().RunUntilIdle();
    EXPECT_FALSE(Node().DriverLoaded()) << "a failed start is followed by the removal";
    EXPECT_TRUE(standin::WmiRegistry::Instance().All().empty());
}

TEST_F(WmiTest, RegisteredOnceAcrossAStopAndGoneAfterRemoval) {
    Boot();
    ASSERT_EQ(Node().Stop(), STATUS_SUCCESS);
    // Registration survives a stop, and the next start adds nothing: there are still five blocks.
    EXPECT_TRUE(Kernel().WmiRegistered(Node().Top()));
    ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
    EXPECT_EQ(standin::WmiRegistry::Instance().All().size(), 5u);
    EXPECT_EQ(QueryValue(kIdleTimeoutDc), 15u);
    ASSERT_EQ(Node().Remove(), STATUS_SUCCESS);
    EXPECT_TRUE(standin::WmiRegistry::Instance().All().empty());
}

TEST_F(WmiTest, SurpriseRemovalDeregisters) {
    Boot();
    Node().SurpriseRemove();
    EXPECT_TRUE(standin::WmiRegistry::Instance().All().empty());
}

// WMI requests sent to the driver as raw IRP_MJ_SYSTEM_CONTROL requests.
class WmiIrpTest : public WmiTest {
protected:
    // Wakes the sender and returns STATUS_MORE_PROCESSING_REQUIRED, which leaves the IRP with the
    // test to read and then free.
    static NTSTATUS NTAPI Done(PDEVICE_OBJECT, PIRP, PVOID context) {
        KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    // Sends one request to the top of the stack; its status and bytes.
    NTSTATUS Send(UCHAR minor, PDEVICE_OBJECT provider, const GUID* guid, std::vector<uint8_t>& buffer,
                  ULONG_PTR& information) {
        PDEVICE_OBJECT top = Node().Top();
        PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
        // A request that passes down the stack untouched comes back with this status.
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_SYSTEM_CONTROL;
        next->MinorFunction = minor;
        next->Parameters.WMI.ProviderId = reinterpret_cast<ULONG_PTR>(provider);
        next->Parameters.WMI.DataPath = const_cast<GUID*>(guid);
        next->Parameters.WMI.BufferSize = static_cast<ULONG>(buffer.size());
        next->Parameters.WMI.Buffer = buffer.data();
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IoSetCompletionRoutine(irp, Done, &done, TRUE, TRUE, TRUE);
        // The wait happens only when the request pends; otherwise the completion has already run.
        if (IoCallDriver(top, irp) == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        const NTSTATUS status = irp->IoStatus.Status;
        information = irp->IoStatus.Information;
        IoFreeIrp(irp);
        return status;
    }

    // Calls a data-block callback directly with a request of its own.
    template <class Call> NTSTATUS CallBack(UCHAR minor, ULONG_PTR& information, Call call) {
        // IoSetNextIrpStackLocation makes the single location current, so the callback sees the
        // request as if it had been dispatched to it.
        PIRP irp = IoAllocateIrp(1, FALSE);
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IoSetCompletionRoutine(irp, Done, &done, TRUE, TRUE, TRUE);
        IoSetNextIrpStackLocation(irp);
        std::vector<uint8_t> wnode(128);
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        stack->MajorFunction = IRP_MJ_SYSTEM_CONTROL;
        stack->MinorFunction = minor;
        stack->Parameters.WMI.Buffer = wnode.data();
        stack->Parameters.WMI.BufferSize = static_cast<ULONG>(wnode.size());
        reinterpret_cast<PWNODE_SINGLE_INSTANCE>(wnode.data())->DataBlockOffset = 72;
        const NTSTATUS status = call(irp);
        information = irp->IoStatus.Information;
        IoFreeIrp(irp);
        return status;
    }
};

// The PDO as provider and an unhandled minor both come back with the initial status; a WMI request
// for the stack with an unknown GUID is not found.
TEST_F(WmiIrpTest, RequestsForAnotherProviderOrNotWmiPassDownUntouched) {
    Boot();
    std::vector<uint8_t> buffer(128);
    ULONG_PTR information = 0;
    EXPECT_EQ(Send(IRP_MN_QUERY_ALL_DATA, Node().Pdo(), &kTraceLevel, buffer, information),
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(Send(0x0A, Node().Top(), &kTraceLevel, buffer, information), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(Send(IRP_MN_QUERY_ALL_DATA, Node().Top(), &kNotRegistered, buffer, information),
              STATUS_WMI_GUID_NOT_FOUND);
}

TEST_F(WmiIrpTest, RegistrationInfoNamesTheSizeItNeedsInATooSmallBuffer) {
    Boot();
    std::vector<uint8_t> buffer(16);
    ULONG_PTR information = 0;
    // The first ULONG of a too-small buffer holds the size needed, and information reports only
    // that ULONG.
    EXPECT_EQ(Send(IRP_MN_REGINFO_EX, Node().Top(), nullptr, buffer, information), STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(information, sizeof(ULONG));
    ULONG needed;
    std::memcpy(&needed, buffer.data(), sizeof needed);
    buffer.assign(needed, 0);
    ASSERT_EQ(Send(IRP_MN_REGINFO_EX, Node().Top(), nullptr, buffer, information), STATUS_SUCCESS);
    EXPECT_EQ(information, needed);
    const auto* info = reinterpret_cast<const WMIREGINFOW*>(buffer.data());
    EXPECT_EQ(info->GuidCount, 5u);
    // Index 2 is the power-save block; like each block it is registered against the PDO.
    EXPECT_EQ(info->WmiRegGuid[2].Pdo, reinterpret_cast<ULONG_PTR>(Node().Pdo()));
}

TEST_F(WmiIrpTest, BlockIndexOutsideTheListIsNotFoundWithNoBytes) {
    Boot();
    PDEVICE_OBJECT top = Node().Top();
    // Starts at 99 to show that the callback resets it to 0.
    ULONG_PTR information = 99;
    EXPECT_EQ(CallBack(IRP_MN_QUERY_SINGLE_INSTANCE, information,
                       [&](PIRP irp) {
                           ULONG length = 0;
                           std::vector<uint8_t> data(16);
                           // Index 5 is one past the five blocks, which are numbered 0 to 4.
                           return VizizovQueryWmiDataBlock(top, irp, 5, 0, 1, &length, 16, data.data());
                       }),
              STATUS_WMI_GUID_NOT_FOUND);
    EXPECT_EQ(information, 0u);
    EXPECT_EQ(CallBack(IRP_MN_CHANGE_SINGLE_INSTANCE, information,
                       [&](PIRP irp) {
                           UCHAR data[4] = {1, 0, 0, 0};
                           return VizizovSetWmiDataBlock(top, irp, 5, 0, sizeof data, data);
                       }),
              STATUS_WMI_GUID_NOT_FOUND);
    EXPECT_EQ(information, 0u);
}

} // namespace
