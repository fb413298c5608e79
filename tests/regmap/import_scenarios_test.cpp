// Alt+F1 on the running program: the file dialog, the chosen file read into
// the chip on the simulated machine, the messages, and the poll held for
// the whole command.
#include "resource.h"

#include "platform/framework/test_driver.h"
#include "platform/user/test_driver.h"
#include "platform/user/test_hooks.h"
#include "tests/scenarios/scenario_fixture.h"

#include <commdlg.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace standin::test;
using standin::framework::AnswerNextFileDialog;
using standin::framework::FileDialogsShown;
using test_support::Access;
using test_support::Accesses;

// The exact text and caption of the one message a refused file gives; ExpectFailureOnly compares
// them whole, so they must match the program's strings character for character.
const wchar_t FailureText[] =
    L"Fail to import the register map!\n\nPlease check the import file data formats!";
const wchar_t FailureCaption[] = L"Import Register Map";

// Builds the message for one bad single-page record; `shown` is the register as two upper-case hex
// digits and 'h', as in "1Ah" for register 26.
std::wstring BadRecordText(const wchar_t* shown) {
    return std::wstring(L"The import data value at register: ") + shown +
           L" is not correct!\n\nThis data will be ignored and will not be imported to\nthe register map.";
}

// Eight binary digits, most significant first, the form of a single-page record: Bits(0x2F) gives
// "00101111".
std::string Bits(int value) {
    std::string bits;
    for (int k = 7; k >= 0; --k)
        bits += ((value >> k) & 1) ? '1' : '0';
    return bits;
}

// A single-page file: the header line, filler up to byte 78, then one
// 26-byte record per register, its first eight bytes as given.
std::string SinglePageFile(const std::vector<std::string>& records) {
    std::string file = "- REGISTER MAP -\r\n";
    file += "Register   Value     Note";
    file.resize(76, ' ');
    file += "\r\n";
    for (size_t i = 0; i < records.size(); ++i) {
        std::string record = records[i];
        record += "  register " + std::to_string(i);
        // Eight digits, two spaces and the label come to at most 22 characters; padding to 24 and
        // adding the line end make each record 26 bytes, so record i starts at 78 + 26 * i.
        record.resize(24, ' ');
        record += "\r\n";
        file += record;
    }
    return file;
}

class RegisterMapImportTest : public test_support::ScenarioTest {
protected:
    void SetUp() override {
        Start();
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(PollRuns());
        // The count taken here makes DialogsShown relative to this test's start.
        dialogsBefore_ = DialogsShown();
    }

    // The file dialogs this test's program has closed.
    size_t DialogsShown() const { return FileDialogsShown().size() - dialogsBefore_; }

    void PutFile(const std::wstring& path, const std::string& text) {
        machine().Files().WriteText(path, text);
    }

    // Alt+F1, the dialog answered with `path` (cancelled when empty).
    void Import(const std::wstring& path, unsigned openForMs = 0) {
        // The answer is queued before the key press so that the dialog the command opens takes it;
        // boxes and the chip log are cleared so that later checks see this command only.
        AnswerNextFileDialog(path.empty() ? IDCANCEL : IDOK, path, openForMs);
        ClearMessageBoxes();
        chip().Log().Clear();
        // All-page writes that come before any page-select line land on the page selected now, so
        // expectations are built from startPage_.
        startPage_ = chip().SelectedPage();
        ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F1));
        RunUntilIdle();
    }

    // True only while the poll timer is set with its 2000 ms period; a missing timer, or one set
    // with another period, counts as stopped.
    bool PollRuns() const {
        for (const TimerInfo& t : Timers(panel_))
            if (t.id == static_cast<UINT_PTR>(IDT_POLL))
                return t.elapse == 2000u;
        return false;
    }

    // Every access the chip saw since the command began.
    std::vector<Access> ChipAccesses() const { return Accesses(machine_->Chip().Log()); }

    void ExpectFailureOnly() {
        const auto boxes = MessageBoxesShown();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, FailureText);
        EXPECT_EQ(boxes[0].caption, FailureCaption);
        // The type is compared whole: the error icon with the default OK button and no other
        // flags.
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(boxes[0].owner, panel_);
        // Not a single access, read or write: a refused file never reaches the chip.
        EXPECT_TRUE(ChipAccesses().empty());
        EXPECT_TRUE(PollRuns());
    }

    uint8_t startPage_ = 0;
    size_t dialogsBefore_ = 0;
};

TEST_F(RegisterMapImportTest, TheFileDialogAsksForEitherKindWithItsOwnLabels) {
    Import(L"");
    ASSERT_EQ(DialogsShown(), 1u);
    const auto d = FileDialogsShown().back();
    EXPECT_TRUE(d.openDialog);
    EXPECT_EQ(d.title, L"Import Register Map");
    EXPECT_EQ(d.filter, L"All Page Register (*.txt)|*.txt|Single Page Register (*.rem*)|*.rem*||");
    EXPECT_EQ(d.defaultExtension, L".txt");
    EXPECT_EQ(d.initialFolder, L"");
    EXPECT_NE(d.flags & OFN_HIDEREADONLY, 0u);
    EXPECT_EQ(d.controlTexts, (std::map<int, std::wstring>{
                                  {IDOK, L"Import"}, {stc4, L"Improt->"}, {stc2, L"Import as &type:"}}));
    // Cancelled: nothing read or written, nothing said, the poll runs again.
    EXPECT_TRUE(chip().Log().Entries().empty());
    EXPECT_TRUE(MessageBoxesShown().empty());
    EXPECT_TRUE(PollRuns());
    ExitAndExpectClean(process_);
}

TEST_F(RegisterMapImportTest, AnAllPageFileWritesEveryRegisterLineInFileOrderAcrossPages) {
    // Traced: the comment line and the "Index" line give nothing; "x03 x02" writes register 3 on
    // the start page and selects page 2; "0x40, 0x2F," writes there; the next three lines are
    // skipped (no character after the value, a three-digit number, a register past 0x7F);
    // "x03x01;" selects page 1, and the last two lines write on page 1.
    PutFile(L"C:\\maps\\tuning.txt", "; register map\r\n"
                                     "Index Register Value\r\n"
                                     "x03 x02;   page 2\r\n"
                                     "0x40, 0x2F,\r\n"
                                     "0x41, 0x2F\r\n"   // no character after the value
                                     "0x152, 0x11,\r\n" // three-digit register
                                     "0x83, 0x01,\n"    // no register of a page
                                     "\n"
                                     "x03x01;\n"
                                     "reg 0x7f = 0xa5 (top)\n"
                                     "0x40, 0x5A,"); // the last line needs no line end
    Import(L"C:\\maps\\tuning.txt");

    const int p = startPage_;
    EXPECT_EQ(ChipAccesses(), (std::vector<Access>{{'W', p, 0x03, 0x02},
                                                   {'W', 2, 0x40, 0x2F},
                                                   {'W', 2, 0x03, 0x01},
                                                   {'W', 1, 0x7F, 0xA5},
                                                   {'W', 1, 0x40, 0x5A}}));
    // Register 0x40 ends with different values on pages 2 and 1, so each write went to the page
    // selected at its time.
    EXPECT_EQ(chip().Peek(2, 0x40), 0x2F);
    EXPECT_EQ(chip().Peek(1, 0x40), 0x5A);
    EXPECT_EQ(chip().SelectedPage(), 1);
    EXPECT_TRUE(MessageBoxesShown().empty());
    EXPECT_TRUE(PollRuns());
    ExitAndExpectClean(process_);
}

TEST_F(RegisterMapImportTest, AnAllPageFileWithoutRegisterLinesCountsAsImported) {
    const struct {
        const wchar_t* path;
        std::string text;
    } files[] = {
        {L"C:\\maps\\empty.txt", ""},
        {L"C:\\maps\\notes.txt", "Index of the maps\r\nnothing here\r\n"},
        {L"C:\\maps\\long.txt", std::string(100000, 'z') + "\r\n" + std::string(70000, '0') + "x1\n"},
    };
    // No file holds a line with a register and a terminated value: the last line of long.txt ends
    // right after "x1". Even lines of 100000 and 70000 bytes end in no write and no failure
    // message.
    for (const auto& f : files) {
        SCOPED_TRACE(std::string(f.text.substr(0, 20)));
        PutFile(f.path, f.text);
        Import(f.path);
        EXPECT_TRUE(ChipAccesses().empty());
        EXPECT_TRUE(MessageBoxesShown().empty());
        EXPECT_TRUE(PollRuns());
    }
    ExitAndExpectClean(process_);
}

TEST_F(RegisterMapImportTest, ALongLineStillGivesItsRegisterWrite) {
    // The pair sits 50000 bytes into a line of over 100000 bytes; its page select sends the next
    // line's write to page 2.
    PutFile(L"C:\\maps\\wide.txt",
            std::string(50000, ' ') + "x03x02; " + std::string(50000, '-') + "\r\n" + "x10x7E;\r\n");
    Import(L"C:\\maps\\wide.txt");
    EXPECT_EQ(ChipAccesses(), (std::vector<Access>{{'W', startPage_, 0x03, 0x02}, {'W', 2, 0x10, 0x7E}}));
    ExitAndExpectClean(process_);
}

TEST_F(RegisterMapImportTest, RefusedFilesGiveTheFailureMessageAndWriteNothing) {
    const struct {
        const wchar_t* path;
        const char* content; // nullptr: no such file
    } cases[] = {
        {L"C:\\maps\\upper.TXT", "x40x2F;\r\n"},
        {L"C:\\maps\\upper.REM", "- REGISTER MAP -\r\n"},
        {L"C:\\maps\\single.rem1", "- REGISTER MAP -\r\n"},
        {L"C:\\maps\\other.bin", "x40x2F;\r\n"},
        {L"C:\\maps\\missing.txt", nullptr},
        {L"C:\\maps\\missing.rem", nullptr},
        {L"C:\\maps\\header.rem", "- REGISTER MAP-\r\n"},
        {L"C:\\maps\\spaced.rem", "- REGISTER MAP - \r\n"},
        {L"C:\\maps\\lower.rem", "- register map -\r\n"},
        {L"C:\\maps\\empty.rem", ""},
    };
    // Upper-case or longer extensions and other names have no known kind, and missing files cannot
    // be read. A single-page file whose first line is not exactly "- REGISTER MAP -" is refused,
    // whether from a missing or extra space, lower case, or no line at all. Each case gives only
    // the failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
        if (c.content)
            PutFile(c.path, c.content);
        Import(c.path);
        ExpectFailureOnly();
    }
    ExitAndExpectClean(process_);
}

TEST_F(RegisterMapImportTest, ASinglePageFileWritesEachRecordAndItsPageRecordMovesTheRest) {
    // Page 2 holds what it has, register 0x40 takes 0x2F, register 0x41's
    // record lacks its last digit and register 0x1A's holds a letter; the
    // record for register 3 names page 2.
    const int target = 2;
    std::vector<std::string> records;
    for (int i = 0; i < 128; ++i)
        records.push_back(Bits(chip().Peek(static_cast<uint8_t>(target), static_cast<uint8_t>(i))));
    // Register 3 is the page select: its record writes 2 and sends every later record to page 2.
    records[3] = Bits(target);
    records[0x40] = "00101111";
    records[0x41] = "0010111 ";
    records[0x1A] = "0010x111";
    PutFile(L"C:\\maps\\page2.rem", SinglePageFile(records));
    const uint8_t start = chip().SelectedPage();
    // The start page must differ from the target, or writes before and after the page select could
    // not be told apart.
    ASSERT_NE(start, target);
    const uint8_t startPage40 = chip().Peek(start, 0x40);

    Import(L"C:\\maps\\page2.rem");

    std::vector<Access> expected;
    for (int i = 0; i < 128; ++i) {
        if (i == 0x41 || i == 0x1A)
            continue;
        const int value = i == 0x40 ? 0x2F
                          : i == 3  ? target
                                    : chip().Peek(static_cast<uint8_t>(target), static_cast<uint8_t>(i));
        // Registers 0 to 3 are written on the start page, because the page changes only with the
        // write to register 3; only the records of 0x1A and 0x41 are left out.
        expected.push_back({'W', i <= 3 ? start : target, i, value});
    }
    EXPECT_EQ(ChipAccesses(), expected);
    EXPECT_EQ(chip().Peek(2, 0x40), 0x2F);
    EXPECT_EQ(chip().Peek(start, 0x40), startPage40);

    const auto boxes = MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 2u);
    // Messages come in register order, 0x1A before 0x41, one for each bad record.
    EXPECT_EQ(boxes[0].text, BadRecordText(L"1Ah"));
    EXPECT_EQ(boxes[1].text, BadRecordText(L"41h"));
    // Only the button bits are checked: each message has OK alone.
    for (const auto& box : boxes)
        EXPECT_EQ(box.type & 0x0Fu, static_cast<UINT>(MB_OK));
    EXPECT_TRUE(PollRuns());
    ExitAndExpectClean(process_);
}

TEST_F(RegisterMapImportTest, ASinglePageFileCutShortReportsEveryMissingRecord) {
    // The header alone: 128 messages, nothing written, no failure.
    PutFile(L"C:\\maps\\header.rem", "- REGISTER MAP -\n");
    // The file ends before byte 78, so all 128 records are missing and each is reported; a short
    // file is not refused as a whole.
    Import(L"C:\\maps\\header.rem");
    EXPECT_TRUE(ChipAccesses().empty());
    auto boxes = MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 128u);
    EXPECT_EQ(boxes[0].text, BadRecordText(L"00h"));
    EXPECT_EQ(boxes[5].text, BadRecordText(L"05h"));
    EXPECT_EQ(boxes[26].text, BadRecordText(L"1Ah"));
    EXPECT_EQ(boxes[127].text, BadRecordText(L"7Fh"));
    for (const auto& box : boxes)
        EXPECT_NE(box.text, FailureText);

    // Records up to register 0x10 and five digits of the next one: the rest
    // is reported, the first seventeen are written.
    std::vector<std::string> records;
    for (int i = 0; i < 17; ++i)
        records.push_back(Bits(i == 3 ? startPage_ : chip().Peek(startPage_, static_cast<uint8_t>(i))));
    // Seventeen records end at byte 78 + 17 * 26 = 520; the five digits after them leave record 17
    // (0x11) short, so it and the 110 records after it are reported.
    std::string file = SinglePageFile(records) + "01010";
    PutFile(L"C:\\maps\\short.rem", file);
    Import(L"C:\\maps\\short.rem");
    EXPECT_EQ(ChipAccesses().size(), 17u);
    boxes = MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 111u);
    EXPECT_EQ(boxes[0].text, BadRecordText(L"11h"));
    EXPECT_TRUE(PollRuns());
    ExitAndExpectClean(process_);
}

TEST_F(RegisterMapImportTest, TheCommandHoldsThePollAndRefusesASecondImportWhileTheDialogIsUp) {
    PutFile(L"C:\\maps\\one.txt", "x03x02;\r\nx40x2F;\r\n");
    AnswerNextFileDialog(IDOK, L"C:\\maps\\one.txt", 6000);
    chip().Log().Clear();
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F1));
    RunFor(1000);
    EXPECT_FALSE(PollRuns());

    // Pressed while the first command waits in its dialog; the dialog count at the end shows that
    // it opened none.
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F1));
    RunFor(4000); // two poll periods with the dialog up: no tick
    EXPECT_FALSE(PollRuns());
    EXPECT_TRUE(chip().Log().Entries().empty());

    // 1000 + 4000 + 1500 ms passes the 6000 ms the dialog stays up; its file gives two writes, and
    // the poll is set again.
    RunFor(1500);
    RunUntilIdle();
    EXPECT_EQ(DialogsShown(), 1u);
    EXPECT_EQ(ChipAccesses().size(), 2u);
    EXPECT_TRUE(PollRuns());

    // The next Alt+F1 is a new command and is taken.
    Import(L"");
    EXPECT_EQ(DialogsShown(), 2u);
    ExitAndExpectClean(process_);
}

TEST_F(RegisterMapImportTest, TheExitKeyPressedDuringTheImportEndsTheProgramAfterIt) {
    PutFile(L"C:\\maps\\one.txt", "x40x2F;\r\n");
    // The dialog closes 3000 ms after it opens; Alt+F10 comes at 1000 ms, while the dialog is
    // still up.
    AnswerNextFileDialog(IDOK, L"C:\\maps\\one.txt", 3000);
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F1));
    RunFor(1000);
    ASSERT_TRUE(PressHotKey(MOD_ALT, VK_F10));
    RunFor(500);
    EXPECT_FALSE(process_->ended);

    RunFor(2000);
    RunUntilIdle();
    EXPECT_EQ(DialogsShown(), 1u);
    // The file's one write reached the chip before the program ended.
    EXPECT_EQ(Accesses(chip().Log()).back(), (Access{'W', chip().SelectedPage(), 0x40, 0x2F}));
    EXPECT_TRUE(process_->ended);
    ExpectNothingLeftOpen();
}

} // namespace
