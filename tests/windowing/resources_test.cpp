// The program's resources, and images loaded from the disk.
#include "windowing_fixture.h"

#include <standin_resources.h>

#include <cstring>

using namespace standin::test;

namespace {

// String 162 has 24 characters; LoadStringW is expected to return that count.
const RESOURCE_STRING Strings[] = {{162, L"HDMI / DVI / VGA Control"}};

// The top-level popup entry carries MF_END, so it is the menu's only top-level item; its items
// follow up to the next MF_END, so Show and Logo are its two entries.
const RESOURCE_MENU_ITEM TrayItems[] = {
    {MF_POPUP | MF_END, 0, L"TrayPopup"},
    {MF_STRING, 32771, L"Show"},
    {MF_STRING | MF_END, 32778, L"Logo"},
};
const RESOURCE_MENU Menus[] = {{157, TrayItems, RC_COUNT(TrayItems)}};

// The width, height and depth given here are what GetObjectW reports for bitmap 131 (178, 62, 8).
const RESOURCE_IMAGE Images[] = {
    {131, IMAGE_BITMAP, nullptr, 0, 178, 62, 8},
    {155, IMAGE_ICON, nullptr, 0, 32, 32, 4},
};

const RESOURCE_TABLE Table = {nullptr, 0, Strings, RC_COUNT(Strings), Menus, RC_COUNT(Menus), Images, RC_COUNT(Images)};
// Registration runs at static initialization, before any test; the string test asserts that it
// succeeded.
const BOOL Registered = StandinRegisterResources(&Table);

// These give little-endian fields, the byte order of BMP and ICO headers.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

// A 14-byte file header, a 40-byte BITMAPINFOHEADER (size, width, height, one plane, depth, then
// 24 zero bytes) and 16 zero bytes of pixels; the file size is 14 + 40 + 16 = 70 and the pixels
// start at offset 54.
std::string Bitmap(int32_t width, int32_t height, uint16_t bpp) {
    std::string info = Le32(40) + Le32(static_cast<uint32_t>(width)) + Le32(static_cast<uint32_t>(height)) +
                       Le16(1) + Le16(bpp) + std::string(24, '\0');
    return "BM" + Le32(14 + 40 + 16) + Le32(0) + Le32(14 + 40) + info + std::string(16, '\0');
}

// An icon directory (reserved 0, type 1, count), then one 16-byte entry per size pointing at 40
// zero bytes of image; for {32, 16} the directory is 38 bytes, so the images sit at offsets 38 and
// 78.
std::string Icon(std::initializer_list<int> sizes) {
    std::string dir = Le16(0) + Le16(1) + Le16(static_cast<uint16_t>(sizes.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(sizes.size());
    std::string images;
    for (int size : sizes) {
        dir += std::string{char(size), char(size), 0, 0} + Le16(1) + Le16(4) + Le32(40) + Le32(offset);
        images += std::string(40, '\0');
        offset += 40;
    }
    return dir + images;
}

} // namespace

TEST_F(WindowingTest, LoadStringCopiesWhatFitsAndTerminates) {
    ASSERT_TRUE(Registered);
    WCHAR buffer[128];
    // LoadStringW returns the count without the terminator; a 5-character buffer gets 4 characters
    // plus the terminator, and an unknown id returns 0 with an empty buffer.
    EXPECT_EQ(LoadStringW(GetModuleHandleW(NULL), 162, buffer, 128), 24);
    EXPECT_STREQ(buffer, L"HDMI / DVI / VGA Control");
    WCHAR small[5];
    EXPECT_EQ(LoadStringW(GetModuleHandleW(NULL), 162, small, 5), 4);
    EXPECT_STREQ(small, L"HDMI");
    EXPECT_EQ(LoadStringW(GetModuleHandleW(NULL), 999, buffer, 128), 0);
    EXPECT_STREQ(buffer, L"");
}

TEST_F(WindowingTest, MenusComeFromTheTemplateAndCanBeChanged) {
    HMENU menu = LoadMenuW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(157));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 1);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetMenuItemCount(popup), 2);
    EXPECT_EQ(GetMenuItemID(popup, 1), 32778u);
    HBITMAP logo = LoadBitmapW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(131));
    // With MF_BITMAP the bitmap handle takes the place of the text pointer.
    ASSERT_TRUE(ModifyMenuW(popup, 1, MF_BYPOSITION | MF_BITMAP, 32778, reinterpret_cast<LPCWSTR>(logo)));
    // TRUE means position, so the entry at position 0 (Show) becomes the default.
    ASSERT_TRUE(SetMenuDefaultItem(popup, 0, TRUE));
    auto items = MenuItems(popup);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].isDefault);
    EXPECT_EQ(items[1].bitmap, logo);
    EXPECT_EQ(items[1].id, 32778u);
    // The user dismisses a popup unless a test picks an entry.
    HWND owner = MakeWindow();
    // With no scripted choice the popup is dismissed and returns FALSE; ChooseFromNextMenu picks
    // 32771 for the next popup, which then returns TRUE and posts the WM_COMMAND that Pump
    // receives.
    EXPECT_FALSE(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 10, 20, 0, owner, NULL));
    ChooseFromNextMenu(32771);
    EXPECT_TRUE(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 10, 20, 0, owner, NULL));
    MSG msg = Pump();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(msg.wParam, 32771u);
    // The dismissed popup is recorded too, so both calls are counted.
    EXPECT_EQ(TrackedMenus().size(), 2u);
    EXPECT_TRUE(DestroyMenu(menu));
}

TEST_F(WindowingTest, ResourceImagesHaveTheirSizes) {
    HBITMAP logo = LoadBitmapW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(131));
    BITMAP bm = {};
    ASSERT_EQ(GetObjectW(logo, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 178);
    EXPECT_EQ(bm.bmHeight, 62);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    EXPECT_NE(LoadIconW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(155)), nullptr);
    // Icon 156 is not in the Images table.
    EXPECT_EQ(LoadIconW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(156)), nullptr);
}

// The case name, the file's bytes, the requested image type, whether it should load, and the size
// expected when it does.
struct FileImage {
    const char* name;
    std::string bytes;
    UINT type;
    bool loads;
    LONG width;
    LONG height;
};

class ImagesFromFiles : public WindowingTest, public ::testing::WithParamInterface<FileImage> {};

TEST_P(ImagesFromFiles, LoadImageReadsTheCurrentDirectoryAndRefusesBadFiles) {
    const FileImage& c = GetParam();
    // A relative file name is resolved against the process's current directory, so the file is
    // written there.
    const std::wstring dir = standin::CurrentProcess().CurrentDirectory();
    machine.Files().WriteText(dir + L"\\company.img", c.bytes);
    HANDLE image = LoadImageW(NULL, L"company.img", c.type, 0, 0, LR_LOADFROMFILE);
    ASSERT_EQ(image != NULL, c.loads);
    if (c.loads) {
        LONG width = 0, height = 0;
        WORD bpp = 0;
        ASSERT_TRUE(ImageSize(image, &width, &height, &bpp));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// A negative height is a top-down bitmap and is reported as 32; a 32-and-16 icon loads at 32;
// refused are bitmap bytes asked for as an icon, 30 bytes (shorter than the 54-byte headers), zero
// width, 7 bits per pixel, an icon whose image at offset 22 needs 40 bytes but the file ends at
// 30, and an empty file.
INSTANTIATE_TEST_SUITE_P(
    Table, ImagesFromFiles,
    ::testing::Values(FileImage{"Bitmap", Bitmap(178, 62, 24), IMAGE_BITMAP, true, 178, 62},
                      FileImage{"TopDownBitmap", Bitmap(16, -32, 24), IMAGE_BITMAP, true, 16, 32},
                      FileImage{"IconAtItsOwnSize", Icon({32, 16}), IMAGE_ICON, true, 32, 32},
                      FileImage{"BitmapNamedAsIcon", Bitmap(16, 16, 4), IMAGE_ICON, false, 0, 0},
                      FileImage{"TruncatedBitmap", Bitmap(16, 16, 4).substr(0, 30), IMAGE_BITMAP, false, 0, 0},
                      FileImage{"BitmapOfZeroWidth", Bitmap(0, 16, 4), IMAGE_BITMAP, false, 0, 0},
                      FileImage{"BitmapOfOddDepth", Bitmap(16, 16, 7), IMAGE_BITMAP, false, 0, 0},
                      FileImage{"IconPointingPastItsEnd", Icon({32}).substr(0, 30), IMAGE_ICON, false, 0, 0},
                      FileImage{"Empty", "", IMAGE_BITMAP, false, 0, 0}),
    [](const ::testing::TestParamInfo<FileImage>& p) { return std::string(p.param.name); });

TEST_F(WindowingTest, AMissingImageFileLoadsNothing) {
    SetLastError(0);
    // Nothing in this test wrote company.ico, so the load fails with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(LoadImageW(NULL, L"company.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
