// The driver's INF: the parameters it writes into the driver key are the six
// the chip handling reads, each at the value the driver takes when it is
// absent, so an installed driver behaves as one with an empty driver key.
#include "vizizov.h"

#include "driver_fixture.h"
#include "platform/user/inf_file.h"

#include <cwctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <variant>

namespace {

const wchar_t BusHardwareId[] = L"{5B2E7C41-93D8-4F06-A1C5-7E34D9B2F810}\\Vizizov";

std::wstring Upper(std::wstring s) {
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// The INF as the device installer reads it; nullopt, with the line at
// fault reported, when it cannot.
std::optional<standin::inf::InfFile> LoadDriverInf() {
    std::ifstream file(DE_DRIVER_INF, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    auto parsed = standin::inf::InfFile::Parse(bytes);
    if (const auto* error = std::get_if<standin::inf::Error>(&parsed)) {
        ADD_FAILURE() << "line " << error->line << ": "
                      << std::string(error->message.begin(), error->message.end());
        return std::nullopt;
    }
    return std::get<standin::inf::InfFile>(std::move(parsed));
}

// The HKR values of the AddReg sections of the bus device's install section,
// as the models sections of every platform name it.
std::vector<std::pair<std::wstring, uint32_t>> DriverKeyValues(const standin::inf::InfFile& inf,
                                                               std::set<std::wstring>& installSections) {
    std::vector<std::pair<std::wstring, uint32_t>> values;
    const auto* manufacturers = inf.Find(L"Manufacturer");
    if (manufacturers == nullptr) {
        ADD_FAILURE() << "no [Manufacturer] section";
        return values;
    }
    for (const auto& maker : manufacturers->lines) {
        for (size_t i = 1; i < maker.fields.size(); ++i) {
            const std::wstring models = maker.fields[0] + L"." + maker.fields[i];
            const auto* section = inf.Find(models);
            if (section == nullptr) {
                ADD_FAILURE() << "no models section for decoration " << i;
                continue;
            }
            for (const auto& line : section->lines)
                if (line.fields.size() >= 2 && Upper(line.fields[1]) == Upper(BusHardwareId))
                    installSections.insert(line.fields[0] + L".NT");
        }
    }
    for (const auto& install : installSections) {
        const auto addReg = inf.Value(install, L"AddReg");
        if (!addReg) {
            ADD_FAILURE() << "install section without AddReg";
            continue;
        }
        for (const auto& line : inf.Find(*addReg)->lines) {
            EXPECT_EQ(line.fields.size(), 5u);
            EXPECT_EQ(line.fields[0], L"HKR");
            EXPECT_EQ(line.fields[3], L"0x00010001"); // a DWORD value
            values.emplace_back(line.fields[2],
                                static_cast<uint32_t>(std::stoul(line.fields[4], nullptr, 0)));
        }
    }
    return values;
}

class DriverInfTest : public test_support::DriverTest {
protected:
    struct Parameters {
        UCHAR chipAddress;
        BOOLEAN flags[5];
        bool operator==(const Parameters&) const = default;
    };
    Parameters Loaded() {
        Boot(false);
        const auto* fdo = static_cast<PVizizovFdoData>(driver_->Fdo());
        Parameters p{fdo->ChipAddress,
                     {fdo->IgnoreQueryFailure, fdo->DisableLvdsOutput, fdo->AllowWideWrite,
                      fdo->UseActiveImageSize, fdo->InitializeMiniZAZO}};
        for (const auto& finding : driver_->Shutdown())
            ADD_FAILURE() << "verifier: " << finding;
        driver_.reset();
        return p;
    }
};

TEST_F(DriverInfTest, WritesTheSixParametersAtTheDriversOwnDefaults) {
    const auto inf = LoadDriverInf();
    ASSERT_TRUE(inf.has_value());
    std::set<std::wstring> installSections;
    const auto values = DriverKeyValues(*inf, installSections);
    ASSERT_EQ(installSections.size(), 1u); // every platform installs the device alike

    std::set<std::wstring> names;
    for (const auto& [name, value] : values)
        names.insert(name);
    EXPECT_EQ(names,
              (std::set<std::wstring>{L"DeviceAddress", L"IgnoreQueryFailure", L"DisableLvdsOutput",
                                      L"AllowWideWrite", L"UseActiveImageSize", L"InitializeMiniZAZO"}));
    EXPECT_EQ(values.size(), names.size());

    const Parameters absent = Loaded();
    parameters_.dwords = values;
    EXPECT_EQ(Loaded(), absent);
}

// A package can be signed only when its INF names the catalog that carries
// the signature.
TEST_F(DriverInfTest, NamesTheCatalogThatSignsThePackage) {
    const auto inf = LoadDriverInf();
    ASSERT_TRUE(inf.has_value());
    const auto catalog = inf->Value(L"Version", L"CatalogFile");
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(Upper(*catalog), L"VIZIZOV.CAT");
}

} // namespace
