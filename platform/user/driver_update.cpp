// UpdateDriverForPlugAndPlayDevicesW (newdev.dll): installs the driver that
// an INF file offers for a hardware ID on every present device carrying the
// ID, and has plug and play start it. The installation writes what the
// device installer writes: the INF's files, the service key, the device's
// driver key and Enum key, and a copy of the INF among the system's INFs.
// A running device that handles hold, or whose removal waits for the
// restart, keeps its old driver until then, and the caller is told that a
// restart is needed.
#include <newdev.h>
#include <setupapi.h>

#include "device_registry.h"
#include "inf_file.h"
#include "path_names.h"

#include "sim/file_system.h"
#include "sim/machine.h"

#include <cstdio>
#include <optional>

using namespace standin::devices;
using standin::inf::InfFile;
using standin::inf::Line;

namespace {

// Found in an AddService line's flags; Prepare takes the line with this bit as the device's
// service.
constexpr DWORD kAssociatedService = 0x00000002; // SPSVCINST_ASSOCSERVICE: the function driver

// AddReg flags.
constexpr DWORD kBinValueType = 0x00000001;
// Keeps an existing value; AddValue then writes nothing.
constexpr DWORD kNoClobber = 0x00000002;
// Deletes the named value instead of writing one.
constexpr DWORD kDeleteValue = 0x00000004;
// For a multi-string value, adds only the strings the existing value lacks.
constexpr DWORD kAppend = 0x00000008;
// Creates the key and writes no value.
constexpr DWORD kKeyOnly = 0x00000010;

// Where an installation step went wrong: the error and the INF line.
struct Failure {
    // A Win32 error code, handed to SetLastError by Refuse.
    DWORD error;
    // The INF line the error is reported at; 0 for the [Version] checks, which name no line.
    int line;
    std::wstring what;
};

// Decimal, or hexadecimal after 0x or 0X, with no sign or spaces: "0x1F" gives 31, "010" gives 10,
// and "0x" alone is read as decimal and fails on the x.
std::optional<DWORD> Number(const std::wstring& text) {
    if (text.empty())
        return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    unsigned long long value = 0;
    for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        int digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (hex && c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (hex && c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        // Checked after every digit, so anything above 32 bits fails ("4294967296" gives nothing)
        // long before the 64-bit accumulator could overflow.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<DWORD>(value);
}

std::wstring Field(const Line& line, size_t index) {
    // An absent field reads as empty, so callers treat absent and empty alike.
    return index < line.fields.size() ? line.fields[index] : std::wstring();
}

// The directory of a directory id, or null for one not served.
std::optional<std::wstring> DirectoryOf(DWORD dirid, const std::wstring& infFolder) {
    // The standard INF directory IDs: 1 the INF's own folder, 10 the Windows folder, 11 the system
    // folder, 12 its drivers folder, 17 the INF folder.
    switch (dirid) {
    case 1:
        return infFolder;
    case 10:
        return std::wstring(L"C:\\Windows");
    case 11:
        return std::wstring(standin::kSystemDirectory);
    case 12:
        return std::wstring(standin::kSystemDirectory) + L"\\drivers";
    case 17:
        return std::wstring(L"C:\\Windows\\inf");
    default:
        return std::nullopt;
    }
}

// "%12%\name" and the like: a leading directory id replaced by its folder.
std::wstring ResolveDirids(const std::wstring& text, const std::wstring& infFolder) {
    // Only an ID at the very start is replaced: "%12%\a.sys" becomes the system folder plus
    // "\drivers\a.sys", while an unserved ID such as "%99%", or one that isn't a number, leaves
    // the text as it is.
    if (text.size() < 3 || text[0] != L'%')
        return text;
    const size_t close = text.find(L'%', 1);
    if (close == std::wstring::npos)
        return text;
    const auto dirid = Number(text.substr(1, close - 1));
    const auto folder = dirid ? DirectoryOf(*dirid, infFolder) : std::nullopt;
    return folder ? *folder + text.substr(close + 1) : text;
}

// A section by its name with the most specific platform decoration this
// machine (64-bit) takes: name.NTamd64, then name.NT, then name.
std::optional<std::wstring> DecoratedSection(const InfFile& inf, const std::wstring& base) {
    // The first suffix whose section exists wins, so name.NTamd64 is taken even when name.NT is
    // also present.
    for (const wchar_t* suffix : {L".NTamd64", L".NT", L""})
        if (inf.Find(base + suffix))
            return base + suffix;
    return std::nullopt;
}

// Whether a models-section decoration ("NTamd64", "NTamd64.6.0", "NT") fits
// this machine, and how well (2 the architecture, 1 any).
int DecorationFit(const std::wstring& decoration) {
    const std::wstring upper = UpperText(decoration);
    auto fits = [&](const std::wstring& stem) {
        // A case-insensitive prefix that ends the text or is followed by a dot: "NTamd64.6.0" fits
        // the architecture, "NT" fits any, while "NTx86" and "NTIA64" fit neither.
        return upper.rfind(stem, 0) == 0 && (upper.size() == stem.size() || upper[stem.size()] == L'.');
    };
    if (fits(L"NTAMD64"))
        return 2;
    if (fits(L"NT"))
        return 1;
    return 0;
}

struct Model {
    std::wstring manufacturer;
    std::wstring description;
    std::wstring installSection; // as the models line names it
    // The hardware ID as the models line spells it, which can differ in case from the one asked
    // for.
    std::wstring matchedId;
    // The models line's number, for errors about its install section.
    int line = 0;
};

std::optional<Model> FindModel(const InfFile& inf, const std::wstring& hardwareId) {
    const standin::inf::Section* manufacturers = inf.Find(L"Manufacturer");
    if (!manufacturers)
        return std::nullopt;
    // Each Manufacturer line names a models section, optionally followed by platform decorations.
    for (const Line& maker : manufacturers->lines) {
        if (maker.fields.empty())
            continue;
        std::wstring models = maker.fields[0];
        if (maker.fields.size() > 1) {
            int best = 0;
            std::wstring chosen;
            // The highest fit wins; among equal fits the first listed stays, since only a strictly
            // better one replaces it.
            for (size_t i = 1; i < maker.fields.size(); ++i)
                if (const int fit = DecorationFit(maker.fields[i]); fit > best) {
                    best = fit;
                    chosen = maker.fields[i];
                }
            if (!best)
                continue; // nothing for this platform
            // A line without decorations uses the bare models section; otherwise the chosen
            // decoration is appended, as in "Models.NTamd64".
            models += L"." + chosen;
        }
        const standin::inf::Section* section = inf.Find(models);
        if (!section)
            continue;
        // Model lines read "description = install section, id, id...": any ID field matches,
        // case-insensitively, and the first match in file order is returned.
        for (const Line& model : section->lines)
            for (size_t i = 1; i < model.fields.size(); ++i)
                if (SameText(model.fields[i], hardwareId))
                    return Model{maker.key.empty() ? maker.fields[0] : maker.key, model.key, model.fields[0],
                                 model.fields[i], model.number};
    }
    return std::nullopt;
}

struct DriverVersion {
    std::wstring date;    // mm/dd/yyyy
    std::wstring version; // w.x.y.z
    // yyyymmdd, then the four parts.
    std::vector<DWORD> Key() const {
        std::vector<DWORD> key;
        int month = 0, day = 0, year = 0;
        // Parts swscanf can't read stay 0, so an empty date gives 0 in the first slot.
        std::swscanf(date.c_str(), L"%d/%d/%d", &month, &day, &year);
        key.push_back(static_cast<DWORD>(year * 10000 + month * 100 + day));
        size_t start = 0;
        for (int part = 0; part < 4; ++part) {
            const size_t dot = version.find(L'.', start);
            key.push_back(
                Number(version.substr(start, dot == std::wstring::npos ? dot : dot - start)).value_or(0));
            if (dot == std::wstring::npos)
                start = version.size();
            else
                start = dot + 1;
        }
        // Compared as vectors, so the date decides first and the version parts only break ties.
        return key;
    }
};

DriverVersion VersionOf(const InfFile& inf) {
    DriverVersion v;
    // A later DriverVer line overrides an earlier one; without one both texts stay empty.
    if (const auto* version = inf.Find(L"Version"))
        for (const Line& line : version->lines)
            if (SameText(line.key, L"DriverVer")) {
                v.date = Field(line, 0);
                v.version = Field(line, 1);
            }
    return v;
}

// One driver install for one INF and model: Prepare, then CopyFiles, then PublishInf, then
// WriteRegistry for each device. PublishInf must come before WriteRegistry, which stores the
// published name as the driver key's InfPath, and WriteRegistry converts the service values
// Prepare has already checked. inf_ is held by reference, so the InfFile must outlive the object.
class Installation {
public:
    Installation(const InfFile& inf, std::wstring infPath, std::wstring classGuid, std::wstring className,
                 Model model)
        : inf_(inf), infPath_(std::move(infPath)), infFolder_(standin::ParentFolder(infPath_)),
          classGuid_(std::move(classGuid)), className_(std::move(className)), model_(std::move(model)) {}

    std::optional<Failure> Prepare() {
        const auto section = DecoratedSection(inf_, model_.installSection);
        if (!section)
            return Failure{ERROR_SECTION_NOT_FOUND, model_.line,
                           L"the install section [" + model_.installSection + L"] is missing"};
        // Later steps use the decorated name; the models line's bare name is kept for InfSection.
        section_ = *section;
        // The function driver: the AddService line that carries the
        // association flag.
        for (const Line* add : inf_.Lines(section_ + L".Services", L"AddService")) {
            // A missing flags field counts as 0.
            const auto flags = Number(Field(*add, 1).empty() ? L"0" : Field(*add, 1));
            if (!flags)
                return Failure{ERROR_INVALID_DATA, add->number, L"the AddService flags are not a number"};
            // When several lines carry the flag the last one wins, since the loop doesn't stop.
            if (*flags & kAssociatedService) {
                service_ = Field(*add, 0);
                serviceSection_ = Field(*add, 2);
                serviceLine_ = add->number;
            }
        }
        if (service_.empty())
            return Failure{ERROR_NO_ASSOCIATED_SERVICE, model_.line,
                           L"[" + section_ + L".Services] names no function driver"};
        if (!inf_.Find(serviceSection_))
            return Failure{ERROR_BAD_SERVICE_INSTALLSECT, serviceLine_,
                           L"the service section [" + serviceSection_ + L"] is missing"};
        // Checking these here lets WriteRegistry read and convert them unchecked: ServiceBinary
        // only needs to exist, the others must be numbers.
        for (const wchar_t* required : {L"ServiceType", L"StartType", L"ErrorControl", L"ServiceBinary"}) {
            const auto value = inf_.Value(serviceSection_, required);
            if (!value || (!SameText(required, L"ServiceBinary") && !Number(*value)))
                return Failure{ERROR_BAD_SERVICE_INSTALLSECT, serviceLine_,
                               L"[" + serviceSection_ + L"] has no valid " + required};
        }
        return std::nullopt;
    }

    std::optional<Failure> CopyFiles() {
        for (const Line* copy : inf_.Lines(section_, L"CopyFiles"))
            for (const auto& entry : copy->fields) {
                // "@name" copies one file straight to the default destination, with the same name
                // at both ends.
                if (!entry.empty() && entry[0] == L'@') {
                    if (auto failure =
                            CopyOne(entry.substr(1), entry.substr(1), DestinationOf(L""), copy->number))
                        return failure;
                    continue;
                }
                // Any other entry names a file-list section; a missing one fails the whole copy.
                const auto* list = inf_.Find(entry);
                if (!list)
                    return Failure{ERROR_SECTION_NOT_FOUND, copy->number,
                                   L"the file list [" + entry + L"] is missing"};
                const auto destination = DestinationOf(entry);
                if (!destination)
                    return Failure{ERROR_GENERAL_SYNTAX, copy->number,
                                   L"no destination folder for [" + entry + L"]"};
                // The first failing file stops the copy, and files copied before it stay.
                for (const Line& file : list->lines) {
                    // A key-less line: destination name[, source name].
                    const std::wstring target = file.key.empty() ? Field(file, 0) : file.key;
                    const std::wstring source = Field(file, 1).empty() ? target : Field(file, 1);
                    if (auto failure = CopyOne(source, target, destination, file.number))
                        return failure;
                }
            }
        return std::nullopt;
    }

    // The service, the device's keys and the INF's copy.
    std::optional<Failure> WriteRegistry(const std::wstring& instanceId) {
        sim::RegistryHives& hives = Registry();
        const std::wstring serviceKey = ServiceKey(service_);
        hives.CreateKey(sim::Hive::LocalMachine, serviceKey);
        // The INF's names map to the service key's value names: ServiceType to Type, StartType to
        // Start, ErrorControl unchanged.
        for (const wchar_t* name : {L"ServiceType", L"StartType", L"ErrorControl"}) {
            const std::wstring valueName = SameText(name, L"ServiceType") ? L"Type"
                                           : SameText(name, L"StartType") ? L"Start"
                                                                          : L"ErrorControl";
            hives.PutDword(sim::Hive::LocalMachine, serviceKey, valueName,
                           *Number(*inf_.Value(serviceSection_, name)));
        }
        hives.PutValue(
            sim::Hive::LocalMachine, serviceKey, L"ImagePath",
            {REG_EXPAND_SZ, sim::Utf16Bytes(ImagePath(*inf_.Value(serviceSection_, L"ServiceBinary")))});
        // The optional texts are written only when present; LoadOrderGroup is stored as Group.
        for (const auto& [directive, valueName] :
             {std::pair{L"DisplayName", L"DisplayName"}, std::pair{L"Description", L"Description"},
              std::pair{L"LoadOrderGroup", L"Group"}})
            if (const auto text = inf_.Value(serviceSection_, directive))
                hives.PutString(sim::Hive::LocalMachine, serviceKey, valueName, *text);
        // The service section's AddReg entries use the service key as HKR.
        if (auto failure = AddRegistry(serviceSection_, serviceKey))
            return failure;

        const std::wstring enumKey = EnumKey(instanceId);
        std::wstring driver = hives.GetString(sim::Hive::LocalMachine, enumKey, L"Driver").value_or(L"");
        // The device's existing driver key is reused only if its name starts with this class's
        // GUID; otherwise the class's next free key is taken and the old one is left in place.
        if (driver.empty() || !SameText(driver.substr(0, classGuid_.size()), classGuid_))
            driver = FreeDriverKey();
        const std::wstring driverKey = DriverKey(driver);
        const DriverVersion version = VersionOf(inf_);
        hives.CreateKey(sim::Hive::LocalMachine, driverKey);
        hives.PutString(sim::Hive::LocalMachine, driverKey, L"DriverDesc", model_.description);
        hives.PutString(sim::Hive::LocalMachine, driverKey, L"ProviderName",
                        inf_.Value(L"Version", L"Provider").value_or(L""));
        hives.PutString(sim::Hive::LocalMachine, driverKey, L"DriverDate", version.date);
        hives.PutString(sim::Hive::LocalMachine, driverKey, L"DriverVersion", version.version);
        hives.PutString(sim::Hive::LocalMachine, driverKey, L"InfPath", oemInf_);
        hives.PutString(sim::Hive::LocalMachine, driverKey, L"InfSection", model_.installSection);
        // The decoration the install section got, such as ".NTamd64", or empty when the bare
        // section was used.
        hives.PutString(sim::Hive::LocalMachine, driverKey, L"InfSectionExt",
                        section_.substr(model_.installSection.size()));
        hives.PutString(sim::Hive::LocalMachine, driverKey, L"MatchingDeviceId", model_.matchedId);
        if (auto failure = AddRegistry(section_, driverKey))
            return failure;
        // The .HW section's AddReg entries land under the device's Device Parameters key.
        if (auto failure = AddRegistry(section_ + L".HW", enumKey + L"\\Device Parameters"))
            return failure;

        hives.PutString(sim::Hive::LocalMachine, enumKey, L"Service", service_);
        hives.PutString(sim::Hive::LocalMachine, enumKey, L"Driver", driver);
        hives.PutString(sim::Hive::LocalMachine, enumKey, L"ClassGUID", classGuid_);
        hives.PutString(sim::Hive::LocalMachine, enumKey, L"Class", className_);
        hives.PutString(sim::Hive::LocalMachine, enumKey, L"DeviceDesc", model_.description);
        hives.PutString(sim::Hive::LocalMachine, enumKey, L"Mfg", model_.manufacturer);
        // A removal that waits for the restart stays marked.
        hives.PutDword(sim::Hive::LocalMachine, enumKey, L"ConfigFlags",
                       RemovalAtRestart(instanceId) ? kConfigFlagRemoved : 0);
        const std::wstring classKey = ClassKey(classGuid_);
        // A class key without a Class value gets both its default value and Class set to the class
        // name; one that has it is left alone.
        if (!hives.GetString(sim::Hive::LocalMachine, classKey, L"Class")) {
            hives.PutString(sim::Hive::LocalMachine, classKey, L"", className_);
            hives.PutString(sim::Hive::LocalMachine, classKey, L"Class", className_);
        }
        return std::nullopt;
    }

    // The INF among the system's INFs, as oemN.inf (the same copy again
    // when it is there already).
    void PublishInf(const std::vector<uint8_t>& bytes) {
        sim::FileSystem& files = sim::Machine::Current().Files();
        // Names run oem0.inf, oem1.inf and on; the first that is free or holds these exact bytes
        // is used, so reinstalling from the same INF rewrites its earlier copy. With oem0.inf
        // holding another INF and no oem1.inf, the copy becomes oem1.inf.
        for (int n = 0;; ++n) {
            const std::wstring name = L"oem" + std::to_wstring(n) + L".inf";
            const std::wstring path = L"C:\\Windows\\inf\\" + name;
            const auto existing = files.Read(path);
            if (!existing || *existing == bytes) {
                files.Write(path, bytes);
                oemInf_ = name;
                return;
            }
        }
    }

    const std::wstring& Service() const { return service_; }

private:
    std::optional<std::wstring> DestinationOf(const std::wstring& fileList) const {
        const Line* line = nullptr;
        // The file list's own DestinationDirs line comes first, then DefaultDestDir; an empty list
        // name, as for "@" entries, goes straight to the default.
        for (const wchar_t* key : {fileList.c_str(), L"DefaultDestDir"})
            if (!line && *key)
                if (const auto lines = inf_.Lines(L"DestinationDirs", key); !lines.empty())
                    line = lines.front();
        // With neither line, files go to the system folder.
        if (!line)
            return std::wstring(standin::kSystemDirectory);
        const auto dirid = Number(Field(*line, 0));
        const auto folder = dirid ? DirectoryOf(*dirid, infFolder_) : std::nullopt;
        // An ID DirectoryOf doesn't serve leaves no destination, which fails the copy.
        if (!folder)
            return std::nullopt;
        // A second field names a subfolder under the ID's folder.
        return Field(*line, 1).empty() ? *folder : *folder + L"\\" + Field(*line, 1);
    }

    // The source file's folder: the INF's, or the subfolder its disk names.
    std::wstring SourceFolder(const std::wstring& file) const {
        for (const wchar_t* section : {L"SourceDisksFiles.amd64", L"SourceDisksFiles"})
            for (const Line* entry : inf_.Lines(section, file)) {
                const std::wstring disk = Field(*entry, 0);
                std::wstring folder = infFolder_;
                for (const wchar_t* names : {L"SourceDisksNames.amd64", L"SourceDisksNames"})
                    for (const Line* diskLine : inf_.Lines(names, disk))
                        if (!Field(*diskLine, 3).empty())
                            return infFolder_ + L"\\" + Field(*diskLine, 3);
                if (!Field(*entry, 1).empty())
                    folder += L"\\" + Field(*entry, 1);
                return folder;
            }
        // A file no SourceDisksFiles section lists is read from the INF's folder.
        return infFolder_;
    }

    std::optional<Failure> CopyOne(const std::wstring& source, const std::wstring& target,
                                   const std::optional<std::wstring>& destination, int line) {
        if (!destination)
            return Failure{ERROR_GENERAL_SYNTAX, line, L"no destination folder for " + target};
        sim::FileSystem& files = sim::Machine::Current().Files();
        const std::wstring from = SourceFolder(source) + L"\\" + source;
        const auto bytes = files.Read(from);
        // A missing source fails with ERROR_FILE_NOT_FOUND; the destination is overwritten
        // whatever it holds.
        if (!bytes)
            return Failure{ERROR_FILE_NOT_FOUND, line, L"the source file " + from + L" is missing"};
        files.Write(*destination + L"\\" + target, *bytes);
        Log(L"Copy " + from + L" to " + *destination + L"\\" + target);
        return std::nullopt;
    }

    std::wstring ImagePath(const std::wstring& binary) const {
        const std::wstring path = ResolveDirids(binary, infFolder_);
        const std::wstring windows = L"C:\\Windows\\";
        // Paths under C:\Windows are stored relative to \SystemRoot: "%10%\x.sys" resolves to
        // C:\Windows\x.sys and is stored as \SystemRoot\x.sys; other paths stay as resolved.
        if (SameText(path.substr(0, windows.size()), windows))
            return L"\\SystemRoot\\" + path.substr(windows.size());
        return path;
    }

    std::wstring FreeDriverKey() const {
        // Driver keys are numbered with four digits under the class GUID, and the first unused
        // number is returned: with 0000 and 0001 taken the result is "{guid}\0002".
        for (int n = 0;; ++n) {
            wchar_t number[8];
            std::swprintf(number, 8, L"%04d", n);
            const std::wstring name = classGuid_ + L"\\" + number;
            if (!Registry().KeyExists(sim::Hive::LocalMachine, DriverKey(name)))
                return name;
        }
    }

    // The AddReg directives of `section`, HKR meaning `relativeKey`.
    std::optional<Failure> AddRegistry(const std::wstring& section, const std::wstring& relativeKey) {
        for (const Line* directive : inf_.Lines(section, L"AddReg"))
            for (const auto& name : directive->fields) {
                const auto* entries = inf_.Find(name);
                if (!entries)
                    return Failure{ERROR_SECTION_NOT_FOUND, directive->number,
                                   L"the registry section [" + name + L"] is missing"};
                for (const Line& entry : entries->lines)
                    if (auto failure = AddValue(entry, relativeKey))
                        return failure;
            }
        return std::nullopt;
    }

    std::optional<Failure> AddValue(const Line& entry, const std::wstring& relativeKey) {
        sim::RegistryHives& hives = Registry();
        // A line "root, subkey, value name, flags, value...": a key-less line.
        std::vector<std::wstring> f = entry.fields;
        // When the line came with a key, that key is the root, so f always starts with the root
        // field.
        if (!entry.key.empty())
            f.insert(f.begin(), entry.key);
        const std::wstring root = UpperText(f.empty() ? L"" : f[0]);
        sim::Hive hive = sim::Hive::LocalMachine;
        std::wstring key;
        // HKR starts from the key the caller gave; the other roots start at the top of their hive,
        // with the subkey as the whole path.
        if (root == L"HKR")
            key = relativeKey;
        else if (root == L"HKLM")
            hive = sim::Hive::LocalMachine;
        else if (root == L"HKCU")
            hive = sim::Hive::CurrentUser;
        else if (root == L"HKCR")
            hive = sim::Hive::ClassesRoot;
        else
            return Failure{ERROR_INVALID_DATA, entry.number,
                           L"the registry root \"" + root + L"\" is not served"};
        const std::wstring subkey = f.size() > 1 ? f[1] : L"";
        if (!subkey.empty())
            key = key.empty() ? subkey : key + L"\\" + subkey;
        const std::wstring valueName = f.size() > 2 ? f[2] : L"";
        const auto flags = Number(f.size() > 3 && !f[3].empty() ? f[3] : L"0");
        if (!flags)
            return Failure{ERROR_INVALID_DATA, entry.number, L"the flags are not a number"};
        // The key is created first, even when the flags then delete a value or keep an existing
        // one.
        hives.CreateKey(hive, key);
        if (*flags & kKeyOnly)
            return std::nullopt;
        if (*flags & kDeleteValue) {
            hives.DeleteValue(hive, key, valueName);
            return std::nullopt;
        }
        if ((*flags & kNoClobber) && hives.GetValue(hive, key, valueName))
            return std::nullopt;
        // Everything from the fifth field on is the value's data.
        std::vector<std::wstring> values(f.size() > 4 ? f.begin() + 4 : f.end(), f.end());
        sim::RegistryValue value;
        const DWORD typeBits = *flags & 0xFFFF0000u;
        if (*flags & kBinValueType) {
            // 0x00000001 binary, 0x00010001 DWORD, 0x00020001 no type; another
            // high word names the registry type itself.
            const DWORD high = typeBits >> 16;
            // 0x00010001 gives REG_DWORD, and a high word of 7 gives registry type 7 written as
            // raw bytes.
            value.type = high == 0 ? REG_BINARY : high == 1 ? REG_DWORD : high == 2 ? REG_NONE : high;
            // A DWORD with one data field is a number stored little-endian, 0x12345678 becoming
            // the bytes 78 56 34 12; a DWORD given as several fields is taken as raw bytes
            // instead.
            if (value.type == REG_DWORD && values.size() == 1) {
                const auto number = Number(values[0]);
                if (!number)
                    return Failure{ERROR_INVALID_DATA, entry.number, L"the value is not a number"};
                for (int i = 0; i < 4; ++i)
                    value.data.push_back(static_cast<uint8_t>(*number >> (8 * i)));
            } else {
                for (const auto& byte : values) {
                    // Binary data: hexadecimal bytes.
                    const auto number = Number(L"0x" + byte);
                    if (!number || *number > 0xFF)
                        return Failure{ERROR_INVALID_DATA, entry.number, L"\"" + byte + L"\" is not a byte"};
                    value.data.push_back(static_cast<uint8_t>(*number));
                }
            }
        } else if (typeBits == 0x00010000u) {
            std::vector<std::wstring> strings = values;
            // Appending keeps the existing strings and adds new ones not yet there, compared
            // case-insensitively; an existing value of another type is replaced outright.
            if (*flags & kAppend)
                if (const auto existing = hives.GetValue(hive, key, valueName);
                    existing && existing->type == REG_MULTI_SZ) {
                    strings = SplitMultiSz(existing->data);
                    for (const auto& s : values) {
                        bool present = false;
                        for (const auto& e : strings)
                            present |= SameText(e, s);
                        if (!present)
                            strings.push_back(s);
                    }
                }
            value = {REG_MULTI_SZ, JoinMultiSz(strings)};
        } else if (typeBits == 0x00020000u || typeBits == 0) {
            // Flags 0 write REG_SZ and 0x00020000 REG_EXPAND_SZ, from the first data field only,
            // or an empty string when there is none.
            value = {typeBits ? uint32_t{REG_EXPAND_SZ} : uint32_t{REG_SZ},
                     sim::Utf16Bytes(values.empty() ? L"" : values[0])};
        } else {
            return Failure{ERROR_INVALID_DATA, entry.number, L"the value type is not one the registry has"};
        }
        hives.PutValue(hive, key, valueName, std::move(value));
        return std::nullopt;
    }

    const InfFile& inf_;
    std::wstring infPath_;
    std::wstring infFolder_;
    std::wstring classGuid_;
    std::wstring className_;
    Model model_;
    std::wstring section_;
    std::wstring service_;
    std::wstring serviceSection_;
    int serviceLine_ = 0;
    // The published copy's file name, set by PublishInf and written as InfPath by WriteRegistry.
    std::wstring oemInf_;
};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL Refuse(const std::wstring& infPath, const Failure& failure) {
    standin::inf::Error error{failure.error, failure.line, failure.what};
    // The error is recorded against the INF's path, with its line, before the last error is set.
    standin::inf::RecordError(infPath, error);
    return Fail(failure.error);
}

bool Carries(const std::wstring& instanceId, const std::wstring& hardwareId) {
    // Both the device's hardware IDs and its compatible IDs count, compared case-insensitively; a
    // value that isn't REG_MULTI_SZ is ignored.
    for (const wchar_t* property : {L"HardwareID", L"CompatibleIDs"}) {
        const auto value = Registry().GetValue(sim::Hive::LocalMachine, EnumKey(instanceId), property);
        if (value && value->type == REG_MULTI_SZ)
            for (const auto& id : SplitMultiSz(value->data))
                if (SameText(id, hardwareId))
                    return true;
    }
    return false;
}

// Whether the device has this driver, or a newer one, installed already.
bool UpToDate(const std::wstring& instanceId, const DriverVersion& offered) {
    const auto driver = Registry().GetString(sim::Hive::LocalMachine, EnumKey(instanceId), L"Driver");
    // No driver key, or one missing its date or version, counts as out of date.
    if (!driver || driver->empty())
        return false;
    const auto date = Registry().GetString(sim::Hive::LocalMachine, DriverKey(*driver), L"DriverDate");
    const auto version = Registry().GetString(sim::Hive::LocalMachine, DriverKey(*driver), L"DriverVersion");
    if (!date || !version)
        return false;
    // Equal counts as up to date, so reinstalling the same driver takes INSTALLFLAG_FORCE.
    return DriverVersion{*date, *version}.Key() >= offered.Key();
}

} // namespace

BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR HardwareId, LPCWSTR FullInfPath,
                                               DWORD InstallFlags, PBOOL bRebootRequired) {
    if (bRebootRequired)
        *bRebootRequired = FALSE;
    uint32_t injected;
    // Injected failures come before the argument checks, so they fire even for bad arguments.
    if (InjectedFailure("UpdateDriverForPlugAndPlayDevicesW", injected))
        return Fail(injected);
    if (!HardwareId || !*HardwareId || !FullInfPath || !*FullInfPath)
        return Fail(ERROR_INVALID_PARAMETER);
    if (InstallFlags & ~static_cast<DWORD>(INSTALLFLAG_BITS))
        return Fail(ERROR_INVALID_FLAGS);
    const std::wstring infPath = FullInfPath;
    // A full path starts with a drive letter and separator, as "C:\drv\a.inf", or with "\\" for a
    // share; "drv\a.inf" is refused.
    if (!(infPath.size() > 2 && infPath[1] == L':' && (infPath[2] == L'\\' || infPath[2] == L'/')) &&
        infPath.rfind(L"\\\\", 0) != 0)
        return Fail(ERROR_INVALID_PARAMETER); // the INF is named by its full path
    // Nothing is written yet when a read-only machine hive refuses the call.
    if (MachineKeysReadOnly())
        return Fail(ERROR_ACCESS_DENIED);
    Log(L"Update driver for " + std::wstring(HardwareId) + L" from " + infPath);

    auto loaded = standin::inf::LoadForInstall(infPath);
    if (auto* error = std::get_if<standin::inf::Error>(&loaded))
        return Fail(error->code);
    const InfFile& inf = std::get<InfFile>(loaded);
    const auto signature = inf.Value(L"Version", L"Signature");
    // Either signature is accepted, compared without case.
    if (!signature || !(SameText(*signature, L"$Windows NT$") || SameText(*signature, L"$Chicago$")))
        return Refuse(infPath,
                      {static_cast<DWORD>(ERROR_WRONG_INF_STYLE), 0, L"[Version] has no Windows signature"});
    std::wstring classGuid;
    std::wstring className = inf.Value(L"Version", L"Class").value_or(L"");
    // A parsable ClassGuid is reformatted through GuidText, so the registry gets one spelling
    // whatever case the INF used; otherwise the class is looked up by its name.
    if (const auto text = inf.Value(L"Version", L"ClassGuid"); text && ParseGuid(*text))
        classGuid = GuidText(*ParseGuid(*text));
    else if (const auto byName = ClassGuidOfName(className))
        classGuid = GuidText(*byName);
    if (classGuid.empty())
        return Refuse(infPath,
                      {static_cast<DWORD>(ERROR_INVALID_CLASS), 0, L"[Version] names no device class"});
    // A missing class name is taken from the class key or the known classes, and may stay empty.
    if (className.empty())
        className = ClassName(classGuid).value_or(L"");

    std::vector<std::wstring> devices;
    // Only present devices carrying the hardware ID are candidates; nodes known only to the
    // registry are skipped.
    for (const auto& id : PresentDevices())
        if (Carries(id, HardwareId))
            devices.push_back(id);
    if (devices.empty()) {
        Log(L"No present device carries " + std::wstring(HardwareId));
        return Fail(ERROR_NO_SUCH_DEVINST);
    }
    const auto model = FindModel(inf, HardwareId);
    if (!model) {
        Log(L"The INF offers no driver for " + std::wstring(HardwareId));
        return Fail(ERROR_NO_DRIVER_SELECTED);
    }
    const DriverVersion offered = VersionOf(inf);
    // Without INSTALLFLAG_FORCE, devices whose driver is as new or newer are dropped, and the call
    // fails with ERROR_NO_MORE_ITEMS when none is left.
    if (!(InstallFlags & INSTALLFLAG_FORCE)) {
        std::vector<std::wstring> outdated;
        for (const auto& id : devices)
            if (!UpToDate(id, offered))
                outdated.push_back(id);
        if (outdated.empty()) {
            Log(L"The installed driver is as new as the INF's");
            return Fail(ERROR_NO_MORE_ITEMS);
        }
        devices = outdated;
    }

    Installation installation(inf, infPath, classGuid, className, *model);
    // Prepare runs before any file is copied or key written, so a bad install or service section
    // leaves the machine as it was.
    if (auto failure = installation.Prepare())
        return Refuse(infPath, *failure);
    if (auto failure = installation.CopyFiles())
        return Refuse(infPath, *failure);
    // The INF's bytes are read again for the published copy, from the path LoadForInstall already
    // read.
    installation.PublishInf(*sim::Machine::Current().Files().Read(infPath));
    standin::PlugAndPlayManager* manager = standin::PlugAndPlayManager::Current();
    bool restartNeeded = false;
    // A failure writing one device's keys returns FALSE at once, with the devices handled before
    // it already installed.
    for (const auto& id : devices) {
        // A running device takes the new driver only once its stack is torn
        // down: while handles hold it, or while its removal already waits for
        // the restart, the old driver keeps running until then.
        const bool held = manager && manager->Started(id) && (manager->InUse(id) || RemovalAtRestart(id));
        if (auto failure = installation.WriteRegistry(id))
            return Refuse(infPath, *failure);
        Log(L"Installed " + installation.Service() + L" for " + id);
        if (held) {
            restartNeeded = true;
            Log(L"Restart " + id + L": vetoed, the new driver needs a restart");
            continue;
        }
        // Plug and play loads and starts the driver; a device that does not
        // start keeps the installed driver and its problem.
        const standin::NtStatus status = manager ? manager->StartDevice(id) : 0;
        // A device that fails to start is only logged; the call still succeeds.
        if (!standin::NtSuccess(status)) {
            wchar_t text[16];
            std::swprintf(text, 16, L"0x%08X", static_cast<unsigned>(status));
            Log(L"Start " + id + L": failed with " + text);
        }
    }
    // Only devices held by handles or a pending removal ask for the restart.
    if (restartNeeded && bRebootRequired)
        *bRebootRequired = TRUE;
    // Success clears the last error explicitly.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
