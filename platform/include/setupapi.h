// Stand-in platform: SetupAPI device-interface enumeration and device
// installation.
#pragma once

#include <windows.h>

// Both are opaque pointers. A device-information list handle is released with
// SetupDiDestroyDeviceInfoList once its elements are no longer used.
typedef PVOID HDEVINFO;
typedef PVOID HSPFILEQ;
typedef UINT DI_FUNCTION;

#define LINE_LEN 256
#define MAX_CLASS_NAME_LEN 32
// Sizes RemoteMachineName in SP_DEVINFO_LIST_DETAIL_DATA_W, in WCHARs.
#define SP_MAX_MACHINENAME_LENGTH (MAX_PATH + 3)

// Bit flags combined with |. With DIGCF_DEVICEINTERFACE, the GUID passed to SetupDiGetClassDevsW
// names an interface class rather than a setup class, and DIGCF_ALLCLASSES makes the call ignore
// the GUID.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// Bits reported in SP_DEVICE_INTERFACE_DATA.Flags.
#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

// Device registry properties.
#define SPDRP_DEVICEDESC 0x00000000
// Property codes are plain numbers, not bits, so each call passes one. Codes skipped between them
// are not defined here.
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009
#define SPDRP_CONFIGFLAGS 0x0000000A
#define SPDRP_MFG 0x0000000B
#define SPDRP_FRIENDLYNAME 0x0000000C
#define SPDRP_LOCATION_INFORMATION 0x0000000D
#define SPDRP_PHYSICAL_DEVICE_OBJECT_NAME 0x0000000E
#define SPDRP_ENUMERATOR_NAME 0x00000016
#define SPDRP_MAXIMUM_PROPERTY 0x00000025

// SetupDiCreateDeviceInfo flags.
#define DICD_GENERATE_ID 0x00000001
// Creation flags for SetupDiCreateDeviceInfoW. With DICD_GENERATE_ID, the name passed is the root
// of a generated instance id rather than a full id.
#define DICD_INHERIT_CLASSDRVS 0x00000002

// Installation functions for SetupDiCallClassInstaller.
#define DIF_SELECTDEVICE 0x00000001
// Function codes passed to SetupDiCallClassInstaller and stored in
// SP_CLASSINSTALL_HEADER.InstallFunction; they are numbers, not bits.
#define DIF_INSTALLDEVICE 0x00000002
#define DIF_ASSIGNRESOURCES 0x00000003
#define DIF_PROPERTIES 0x00000004
#define DIF_REMOVE 0x00000005
#define DIF_PROPERTYCHANGE 0x00000012
#define DIF_REGISTERDEVICE 0x00000019

// Scope of a removal.
#define DI_REMOVEDEVICE_GLOBAL 0x00000001
// Values for SP_REMOVEDEVICE_PARAMS.Scope. With the config-specific scope, HwProfile picks the
// hardware profile, and 0 means the current one.
#define DI_REMOVEDEVICE_CONFIGSPECIFIC 0x00000002

// Device installation parameter flags.
#define DI_SHOWOEM 0x00000001
// Bits of SP_DEVINSTALL_PARAMS_W.Flags. After an installation call, DI_NEEDRESTART or
// DI_NEEDREBOOT set there tells the caller that a restart is needed.
#define DI_NEEDRESTART 0x00000080
#define DI_NEEDREBOOT 0x00000100
#define DI_NOFILECOPY 0x01000000
#define DI_QUIETINSTALL 0x00800000

// SetupAPI's own error codes (customer bit and error severity set).
#define ERROR_EXPECTED_SECTION_NAME 0xE0000000L
// These come back from GetLastError as DWORD codes after a SetupDi call returns FALSE, so compare
// them with the thread's last error, not with an HRESULT.
#define ERROR_BAD_SECTION_NAME_LINE 0xE0000001L
#define ERROR_SECTION_NAME_TOO_LONG 0xE0000002L
#define ERROR_GENERAL_SYNTAX 0xE0000003L
#define ERROR_WRONG_INF_STYLE 0xE0000100L
#define ERROR_SECTION_NOT_FOUND 0xE0000101L
#define ERROR_LINE_NOT_FOUND 0xE0000102L
#define ERROR_NO_ASSOCIATED_CLASS 0xE0000200L
#define ERROR_CLASS_MISMATCH 0xE0000201L
#define ERROR_DUPLICATE_FOUND 0xE0000202L
#define ERROR_NO_DRIVER_SELECTED 0xE0000203L
#define ERROR_KEY_DOES_NOT_EXIST 0xE0000204L
#define ERROR_INVALID_DEVINST_NAME 0xE0000205L
#define ERROR_INVALID_CLASS 0xE0000206L
#define ERROR_DEVINST_ALREADY_EXISTS 0xE0000207L
#define ERROR_DEVINFO_NOT_REGISTERED 0xE0000208L
#define ERROR_INVALID_REG_PROPERTY 0xE0000209L
#define ERROR_NO_INF 0xE000020AL
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#define ERROR_INVALID_CLASS_INSTALLER 0xE000020DL
#define ERROR_DI_DO_DEFAULT 0xE000020EL
#define ERROR_INVALID_HWPROFILE 0xE0000210L
#define ERROR_NO_DEVICE_SELECTED 0xE0000211L
#define ERROR_NO_CLASSINSTALL_PARAMS 0xE0000215L
#define ERROR_BAD_SERVICE_INSTALLSECT 0xE0000217L
#define ERROR_NO_ASSOCIATED_SERVICE 0xE0000219L
#define ERROR_INVALID_MACHINENAME 0xE0000220L
#define ERROR_IN_WOW64 0xE0000235L

// cbSize must be set to sizeof(SP_DEVINFO_DATA) before the structure is passed to a SetupDi call
// that fills it; DevInst then holds the device instance handle.
typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

// The same cbSize rule applies here; Flags carries the SPINT_ bits.
typedef struct _SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

// Variable-length: DevicePath runs past its one declared element. The caller first asks
// SetupDiGetDeviceInterfaceDetailW for RequiredSize, then allocates that many bytes. It sets
// cbSize to sizeof this structure, not to the size of the allocation.
typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;
    WCHAR DevicePath[ANYSIZE_ARRAY];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

// cbSize takes sizeof this structure before the call; the call then fills in the list's class GUID
// and its machine fields.
typedef struct _SP_DEVINFO_LIST_DETAIL_DATA_W {
    DWORD cbSize;
    GUID ClassGuid;
    HANDLE RemoteMachineHandle;
    WCHAR RemoteMachineName[SP_MAX_MACHINENAME_LENGTH];
} SP_DEVINFO_LIST_DETAIL_DATA_W, *PSP_DEVINFO_LIST_DETAIL_DATA_W;

// Opens every class-install parameter structure. cbSize is the header's own size and
// InstallFunction the DIF_ code, while the size of the whole structure goes to
// SetupDiSetClassInstallParamsW separately.
typedef struct _SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
} SP_CLASSINSTALL_HEADER, *PSP_CLASSINSTALL_HEADER;

// The header comes first, so a pointer to this structure can be passed as PSP_CLASSINSTALL_HEADER
// with InstallFunction set to DIF_REMOVE.
typedef struct _SP_REMOVEDEVICE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD Scope;
    DWORD HwProfile;
} SP_REMOVEDEVICE_PARAMS, *PSP_REMOVEDEVICE_PARAMS;

// File-queue callback; CALLBACK fixes the calling convention the library uses when it calls back.
typedef UINT(CALLBACK* PSP_FILE_CALLBACK_W)(PVOID Context, UINT Notification, UINT_PTR Param1,
                                            UINT_PTR Param2);

// Changed by reading with SetupDiGetDeviceInstallParamsW, altering Flags and writing back with
// SetupDiSetDeviceInstallParamsW, so untouched members keep their values. cbSize must hold sizeof
// this structure.
typedef struct _SP_DEVINSTALL_PARAMS_W {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    PSP_FILE_CALLBACK_W InstallMsgHandler;
    PVOID InstallMsgHandlerContext;
    HSPFILEQ FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    WCHAR DriverPath[MAX_PATH];
} SP_DEVINSTALL_PARAMS_W, *PSP_DEVINSTALL_PARAMS_W;

// Interface enumeration.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags);
// Called with MemberIndex 0, 1, 2 and so on until it returns FALSE and GetLastError gives
// ERROR_NO_MORE_ITEMS; each success fills one interface element.
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
// Two-call pattern: a null buffer with size 0 fails with ERROR_INSUFFICIENT_BUFFER and sets
// RequiredSize in bytes. The second call fills the allocated buffer, and DeviceInfoData, when
// given, receives the owning device.
BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet,
                                             PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData);
// Frees the list and every element in it. Handles from SetupDiGetClassDevsW,
// SetupDiGetClassDevsExW and SetupDiCreateDeviceInfoList are all released here.
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

// Device-information lists and their elements.
HDEVINFO WINAPI SetupDiGetClassDevsExW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags,
                                       HDEVINFO DeviceInfoSet, PCWSTR MachineName, PVOID Reserved);
// Starts an empty list, optionally tied to one setup class, to which SetupDiCreateDeviceInfoW adds
// elements.
HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID* ClassGuid, HWND hwndParent);
BOOL WINAPI SetupDiGetDeviceInfoListDetailW(HDEVINFO DeviceInfoSet,
                                            PSP_DEVINFO_LIST_DETAIL_DATA_W DeviceInfoSetDetailData);
// Enumerated like interfaces: indices run from 0 until the call returns FALSE with
// ERROR_NO_MORE_ITEMS.
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiCreateDeviceInfoW(HDEVINFO DeviceInfoSet, PCWSTR DeviceName, const GUID* ClassGuid,
                                     PCWSTR DeviceDescription, HWND hwndParent, DWORD CreationFlags,
                                     PSP_DEVINFO_DATA DeviceInfoData);
// PropertyBufferSize and RequiredSize count bytes, not characters; for SPDRP_HARDWAREID the data
// is a REG_MULTI_SZ list.
BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                              DWORD Property, PDWORD PropertyRegDataType,
                                              PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                              PDWORD RequiredSize);
// For SPDRP_HARDWAREID the buffer is a multi-string ending in an extra terminator, sized in bytes.
// With two-byte WCHARs, the single id L"abc" is stored as a, b, c, 0, 0, which is ten bytes.
BOOL WINAPI SetupDiSetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                              DWORD Property, const BYTE* PropertyBuffer,
                                              DWORD PropertyBufferSize);
// Reads the class GUID and class name that an INF file declares, without opening a device list;
// ClassNameSize counts WCHARs.
BOOL WINAPI SetupDiGetINFClassW(PCWSTR InfName, LPGUID ClassGuid, PWSTR ClassName, DWORD ClassNameSize,
                                PDWORD RequiredSize);

// Class installation.
BOOL WINAPI SetupDiSetClassInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                          PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                          DWORD ClassInstallParamsSize);
// Runs the class installer for the given DIF_ code on the element. Parameters set beforehand with
// SetupDiSetClassInstallParamsW apply to this call.
BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                                      PSP_DEVINFO_DATA DeviceInfoData);
BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                           PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);
BOOL WINAPI SetupDiSetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                           PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);
// The default handler for DIF_REMOVE, removing the element's device without going through a class
// installer.
BOOL WINAPI SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);

#ifdef UNICODE
// With UNICODE defined, the plain names map to the W forms. No A forms are declared, so code built
// without UNICODE must name the W forms itself.
#define SP_DEVINFO_LIST_DETAIL_DATA SP_DEVINFO_LIST_DETAIL_DATA_W
#define PSP_DEVINFO_LIST_DETAIL_DATA PSP_DEVINFO_LIST_DETAIL_DATA_W
#define SP_DEVINSTALL_PARAMS SP_DEVINSTALL_PARAMS_W
#define PSP_DEVINSTALL_PARAMS PSP_DEVINSTALL_PARAMS_W
#define SP_DEVICE_INTERFACE_DETAIL_DATA SP_DEVICE_INTERFACE_DETAIL_DATA_W
#define PSP_DEVICE_INTERFACE_DETAIL_DATA PSP_DEVICE_INTERFACE_DETAIL_DATA_W
#define SetupDiGetClassDevs SetupDiGetClassDevsW
#define SetupDiGetClassDevsEx SetupDiGetClassDevsExW
#define SetupDiGetDeviceInterfaceDetail SetupDiGetDeviceInterfaceDetailW
#define SetupDiGetDeviceInfoListDetail SetupDiGetDeviceInfoListDetailW
#define SetupDiCreateDeviceInfo SetupDiCreateDeviceInfoW
#define SetupDiGetDeviceRegistryProperty SetupDiGetDeviceRegistryPropertyW
#define SetupDiSetDeviceRegistryProperty SetupDiSetDeviceRegistryPropertyW
#define SetupDiGetINFClass SetupDiGetINFClassW
#define SetupDiSetClassInstallParams SetupDiSetClassInstallParamsW
#define SetupDiGetDeviceInstallParams SetupDiGetDeviceInstallParamsW
#define SetupDiSetDeviceInstallParams SetupDiSetDeviceInstallParamsW
#endif
