// The plug-and-play manager's device node: the root bus's physical device
// object, the driver loaded for it, the plug-and-play sequences, and the
// I/O manager's user-mode side of the device stack.
#pragma once

#include "kernel_internal.h"
#include "wait_wake_bus.h"

namespace standin::kernel {

std::wstring DriverKeyPath(const std::wstring& instanceId);
std::wstring DeviceKeyPath(const std::wstring& instanceId);

class StackTarget;

class DeviceNodeImpl final : public DeviceNode {
public:
    DeviceNodeImpl(Kernel::Impl& kernel, DeviceNodeOptions options);

    const std::wstring& InstanceId() const override { return options_.instanceId; }
    const std::wstring& HardwareId() const override { return options_.hardwareId; }
    _DEVICE_OBJECT* Pdo() const override { return pdo; }
    _DEVICE_OBJECT* Top() const override;
    NtStatus Start() override;
    NtStatus Stop() override;
    NtStatus Remove() override;
    void SurpriseRemove() override;
    NtStatus SendPnp(uint8_t minorFunction) override;
    NtStatus SendPower(uint8_t minorFunction, bool system, int state, int action) override;
    bool Started() const override;
    bool Removed() const override;
    bool DriverLoaded() const override;
    int OpenFiles() const override;
    void FailBusPnp(uint8_t minorFunction, std::optional<NtStatus> status) override;
    void FailBusPower(uint8_t minorFunction, bool system, std::optional<NtStatus> status) override;
    void SetPowerCapabilities(const PowerCapabilities& capabilities) override;
    std::vector<int> ReportedDevicePowerStates() const override;
    std::vector<std::wstring> InterfaceLinks() const override;
    void RefuseWaitWake(std::optional<NtStatus> status) override;
    bool WaitWakePending() const override;
    void ObservePnp(std::function<void(uint8_t)> observer) override;
    void ObserveOpen(std::function<void()> observer) override;

    std::shared_ptr<StackTarget> Target() const { return target_; }
    std::optional<NtStatus> BusFailure(uint8_t minorFunction) const;
    std::optional<NtStatus> BusPowerFailure(uint8_t minorFunction, bool system) const;
    PowerCapabilities Capabilities() const;
    void AddLink(const std::wstring& userLink);
    void RecordPowerState(int state);
    // The device state the root bus last set its device to (D0 at start).
    void SetBusDeviceState(int state);
    int BusDeviceState() const;
    // Admits a new open and counts it, or refuses it (false) once the node
    // is removed, surprise-removed or its orderly removal has gone ahead.
    // An admitted open keeps the physical device object until FileClosed.
    bool AdmitOpen();
    // Between an admitted open and its request to the stack.
    void OpenAdmitted();
    void FileClosed();
    // Whether the node is present, not removed in any way.
    bool Accessible() const;
    void Detach(); // the kernel shuts down

    PDEVICE_OBJECT pdo = nullptr;
    DriverBlock* driver = nullptr;
    // What loaded the driver last, to load it again for a later start.
    DriverEntryRoutine entry = nullptr;
    std::wstring service;
    std::unique_ptr<BusWaitWake> waitWake;

private:
    NtStatus SendPnpLocked(uint8_t minorFunction, ULONG_PTR* information = nullptr);
    void FinishRemovalLocked();
    void SurpriseRemoveLocked(bool keepNode);
    void FinishRemovalIfUnusedLocked();
    void TearDownStackLocked();
    void ReleaseDriverLocked();

    Kernel::Impl& k_;
    DeviceNodeOptions options_;
    std::shared_ptr<StackTarget> target_;
    mutable std::mutex stateLock_;
    bool started_ = false;
    bool removed_ = false;
    bool surpriseRemoved_ = false;
    bool everStarted_ = false;
    bool keepNode_ = false; // the surprise removal tears down only the stack
    // An orderly removal found no open file and goes ahead: no open is
    // admitted from then on.
    bool removing_ = false;
    std::function<void(uint8_t)> observer_;
    std::function<void()> openObserver_;
    int openFiles_ = 0;
    std::map<uint8_t, NtStatus> busFailures_;
    std::map<std::pair<uint8_t, bool>, NtStatus> busPowerFailures_;
    PowerCapabilities capabilities_;
    std::vector<int> powerStates_;
    int busDeviceState_ = PowerDeviceD0;
    std::vector<std::wstring> links_;
};

// The device stack as the user-mode I/O path reaches it through a device
// interface: CreateFileW, DeviceIoControl and CloseHandle become requests
// sent to the top of the stack in the caller's thread.
class StackTarget final : public DeviceTarget, public std::enable_shared_from_this<StackTarget> {
public:
    explicit StackTarget(DeviceNodeImpl* node) : node_(node) {}
    NtStatus Create(FileObjectId id) override;
    void Cleanup(FileObjectId id) override;
    void Close(FileObjectId id) override;
    NtStatus DeviceControl(FileObjectId id, uint32_t code, uint8_t* buffer, uint32_t inLength,
                           uint32_t outLength, uintptr_t& information) override;
    void Submit(FileObjectId id, const std::shared_ptr<IoRequest>& request, bool wait) override;
    void Wait(const std::shared_ptr<IoRequest>& request) override;
    void Detach();

private:
    struct File {
        PFILE_OBJECT file;
        PDEVICE_OBJECT top;
    };
    bool Lookup(FileObjectId id, File& file, DeviceNodeImpl*& node);
    void CloseNow(FileObjectId id);
    PIRP Build(PDEVICE_OBJECT top, PFILE_OBJECT file, UCHAR major, uint32_t code, uint8_t* buffer,
               uint32_t inLength, uint32_t outLength);
    NtStatus Send(PDEVICE_OBJECT top, PFILE_OBJECT file, UCHAR major, uint32_t code, uint8_t* buffer,
                  uint32_t inLength, uint32_t outLength, uintptr_t* information);

    std::mutex mutex_;
    DeviceNodeImpl* node_;
    std::map<FileObjectId, File> files_;
};

} // namespace standin::kernel
