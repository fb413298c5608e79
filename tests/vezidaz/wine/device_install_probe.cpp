// Runs the driver-install action's steps one by one on the platform it is
// built for, with the action's own functions, and prints how far each gets:
// which device-installation calls the platform serves. Not a test: the
// whole action ends in a system-modal question when the bus cannot be
// opened, which nobody answers in a headless run.
//   device_install_probe INF-PATH
#include "vezidaz.h"

#include <cfgmgr32.h>

#include <stdio.h>

namespace {

int CALLBACK CountDevice(HDEVINFO, PSP_DEVINFO_DATA, DWORD, LPVOID context) {
    ++*(int*)context;
    return 0;
}

// Each step starts with no error, so the one reported is its own.
#define STEP(call) (SetLastError(0), (long long)(call))

void Report(const char* step, long long result) {
    printf("%-60s result %lld (0x%llx), last error %lu\n", step, result, result, GetLastError());
    fflush(stdout);
}

// The removal callback's calls one by one, for the first matching device.
int CALLBACK ProbeRemoval(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD, LPVOID) {
    SP_DEVINFO_LIST_DETAIL_DATA_W detail;
    detail.cbSize = sizeof(detail);
    Report("  SetupDiGetDeviceInfoListDetailW", STEP(SetupDiGetDeviceInfoListDetailW(devices, &detail)));
    WCHAR id[200] = L"";
    Report("  CM_Get_Device_ID_ExW",
           STEP(CM_Get_Device_ID_ExW(device->DevInst, id, 200, 0, detail.RemoteMachineHandle)));
    wprintf(L"    instance ID \"%ls\"\n", id);
    SP_REMOVEDEVICE_PARAMS params;
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    params.Scope = DI_REMOVEDEVICE_GLOBAL;
    params.HwProfile = 0;
    Report("  SetupDiSetClassInstallParamsW(DIF_REMOVE)",
           STEP(SetupDiSetClassInstallParamsW(devices, device, &params.ClassInstallHeader, sizeof(params))));
    Report("  SetupDiCallClassInstaller(DIF_REMOVE)",
           STEP(SetupDiCallClassInstaller(DIF_REMOVE, devices, device)));
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: device_install_probe INF-PATH\n");
        return 2;
    }
    const wchar_t* inf = argv[1];

    HDEVINFO all =
        SetupDiGetClassDevsExW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT, NULL, NULL, NULL);
    Report("SetupDiGetClassDevsExW(all classes, present)", all == INVALID_HANDLE_VALUE ? 0 : 1);
    if (all != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_LIST_DETAIL_DATA_W detail;
        detail.cbSize = sizeof(detail);
        Report("SetupDiGetDeviceInfoListDetailW", STEP(SetupDiGetDeviceInfoListDetailW(all, &detail)));
        SP_DEVINFO_DATA device;
        device.cbSize = sizeof(device);
        DWORD count = 0;
        while (SetupDiEnumDeviceInfo(all, count, &device))
            ++count;
        Report("present devices", count);
        SetupDiDestroyDeviceInfoList(all);
    }

    int matching = 0;
    Report("ForEachMatchingDevice(bus ID, count)",
           STEP(ForEachMatchingDevice(BUS_HARDWARE_ID, CountDevice, &matching)));
    Report("  bus devices before", matching);

    GUID classGuid;
    WCHAR className[CLASS_NAME_CHARS] = L"";
    Report("SetupDiGetINFClassW(INF)",
           STEP(SetupDiGetINFClassW(inf, &classGuid, className, CLASS_NAME_CHARS, NULL)));
    wprintf(L"  class name \"%ls\"\n", className);

    Report("CreateRootBusDevice(INF, bus ID)", STEP(CreateRootBusDevice(inf, BUS_HARDWARE_ID)));

    DEVINST root = 0;
    Report("CM_Locate_DevNode_ExW(root)",
           STEP(CM_Locate_DevNode_ExW(&root, NULL, CM_LOCATE_DEVNODE_NORMAL, NULL)));
    Report("CM_Reenumerate_DevNode_Ex(root)", STEP(CM_Reenumerate_DevNode_Ex(root, 0, NULL)));

    matching = 0;
    Report("ForEachMatchingDevice(bus ID, count)",
           STEP(ForEachMatchingDevice(BUS_HARDWARE_ID, CountDevice, &matching)));
    Report("  bus devices after creation", matching);

    Report("UpdateBusDriver(INF)", STEP(UpdateBusDriver(inf)));
    Report("BusInterfaceOpens()", STEP(BusInterfaceOpens()));

    REMOVAL_CONTEXT removal = {FALSE, 0};
    Report("ForEachMatchingDevice(bus ID, remove)",
           STEP(ForEachMatchingDevice(BUS_HARDWARE_ID, RemoveDeviceCallback, &removal)));
    Report("  removed", removal.Removed);
    matching = 0;
    ForEachMatchingDevice(BUS_HARDWARE_ID, CountDevice, &matching);
    Report("  bus devices left", matching);
    // The removal's calls one by one, to show which of them fails.
    Report("ForEachMatchingDevice(bus ID, probe removal)",
           STEP(ForEachMatchingDevice(BUS_HARDWARE_ID, ProbeRemoval, NULL)));
    matching = 0;
    ForEachMatchingDevice(BUS_HARDWARE_ID, CountDevice, &matching);
    Report("  bus devices after the calls one by one", matching);
    return 0;
}
