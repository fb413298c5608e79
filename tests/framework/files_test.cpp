// Text files as the C run-time's text mode reads them, and the file dialog.
#include "test_program.h"

#include <afxdlgs.h>

#include "platform/framework/test_driver.h"
#include "platform/user/test_driver.h"

using namespace standin::test;

namespace {

// Write stores the bytes in the fixture's simulated machine exactly as given, with no line-end
// translation, so a test can lay out a file before any process opens it.
class FilesTest : public FrameworkTest {
protected:
    void Write(const std::wstring& path, const std::string& bytes) { machine.Files().WriteText(path, bytes); }
};

// Collects each line ReadString yields, without its line end, until ReadString returns false at
// the end; the file must already be open.
std::vector<std::wstring> Lines(CStdioFile& file) {
    std::vector<std::wstring> lines;
    CString line;
    while (file.ReadString(line))
        lines.push_back(line.GetString());
    return lines;
}

} // namespace

TEST_F(FilesTest, ReadStringTakesLinesEndedByCrLfOrLfAndStopsAtCtrlZ) {
    // Traced: the doubled "\r\n" after "third" gives the empty fourth line, and the Ctrl-Z byte
    // ends the text, so " ignored" is never read.
    Write(L"C:\\Data\\map.txt", "first\r\nsecond\nthird\r\n\r\nlast\x1A ignored");
    CStdioFile file;
    ASSERT_TRUE(file.Open(L"C:\\Data\\map.txt", CFile::modeRead | CFile::typeText));
    EXPECT_EQ(Lines(file), (std::vector<std::wstring>{L"first", L"second", L"third", L"", L"last"}));
    file.Close();
}

TEST_F(FilesTest, ALastLineWithoutItsEndIsStillALine) {
    Write(L"C:\\Data\\a.txt", "one\ntwo");
    CStdioFile file;
    ASSERT_TRUE(file.Open(L"C:\\Data\\a.txt", CFile::modeRead | CFile::typeText));
    EXPECT_EQ(Lines(file), (std::vector<std::wstring>{L"one", L"two"}));
}

TEST_F(FilesTest, SeekCountsBytesAndReadTranslatesLineEnds) {
    Write(L"C:\\Data\\b.rem", "- REGISTER MAP -\r\nab\r\ncd");
    CStdioFile file;
    ASSERT_TRUE(file.Open(L"C:\\Data\\b.rem", CFile::modeRead | CFile::typeText));
    // Seek counts bytes as stored: "- REGISTER MAP -" is 16 bytes and its "\r\n" two more, so
    // offset 18 lands on "ab".
    EXPECT_EQ(file.Seek(18, CFile::begin), 18u);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 5), 5u);
    // The six stored bytes "ab\r\ncd" read back as five, because "\r\n" becomes one "\n"; the next
    // read finds the end and returns 0.
    EXPECT_EQ(std::string(buffer, 5), "ab\ncd");
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    // GetLength reports the untranslated size: 18 + 6 = 24 bytes.
    EXPECT_EQ(file.GetLength(), 24u);
}

TEST_F(FilesTest, OpenFailsForAMissingFileAndNamesTheCause) {
    CStdioFile file;
    CFileException error;
    // With a CFileException passed in, a failed Open returns FALSE and fills in the cause instead
    // of throwing.
    EXPECT_FALSE(file.Open(L"C:\\Data\\missing.txt", CFile::modeRead | CFile::typeText, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
}

TEST_F(FilesTest, RelativeNamesAreTheProcessCurrentDirectorys) {
    // The file sits in the folder of the image that Start launches; the test expects the relative
    // name to resolve there inside the started process.
    Write(L"C:\\Program Files\\Test\\local.txt", "here\n");
    std::vector<std::wstring> lines;
    Start([&] {
        CStdioFile file;
        if (file.Open(L"local.txt", CFile::modeRead | CFile::typeText))
            lines = Lines(file);
        return FALSE;
    });
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"here"}));
}

namespace {

class CRelabelledFileDialog : public CFileDialog {
public:
    CRelabelledFileDialog()
        : CFileDialog(TRUE, L".txt", NULL, OFN_HIDEREADONLY, L"Text (*.txt)|*.txt|Maps (*.rem*)|*.rem*||") {
        // Title and initial directory go into m_ofn before DoModal; FileDialogsShown later reports
        // the title as part of the request.
        m_ofn.lpstrTitle = L"Import Register Map";
        m_ofn.lpstrInitialDir = L"";
    }
    virtual BOOL OnInitDialog() override {
        CFileDialog::OnInitDialog();
        SetControlText(IDOK, L"Import");
        SetControlText(stc4, L"Improt->");
        return TRUE;
    }
};

} // namespace

TEST_F(FilesTest, TheFileDialogRecordsTheRequestAndReturnsTheUsersAnswer) {
    INT_PTR results[2] = {0, 0};
    CString path, name, ext;
    // Queues one answer: the first DoModal takes it, and the second, with none queued, is expected
    // to return IDCANCEL.
    standin::framework::AnswerNextFileDialog(IDOK, L"C:\\Maps\\panel.txt");
    Start([&] {
        CRelabelledFileDialog dlg;
        results[0] = dlg.DoModal();
        path = dlg.GetPathName();
        name = dlg.GetFileName();
        // GetFileExt gives "txt" without the dot, while the recorded default extension keeps
        // ".txt".
        ext = dlg.GetFileExt();
        CRelabelledFileDialog again;
        results[1] = again.DoModal();
        return FALSE;
    });
    EXPECT_EQ(results[0], IDOK);
    EXPECT_EQ(results[1], IDCANCEL);
    EXPECT_EQ(path, L"C:\\Maps\\panel.txt");
    EXPECT_EQ(name, L"panel.txt");
    EXPECT_EQ(ext, L"txt");
    auto shown = standin::framework::FileDialogsShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, L"Import Register Map");
    EXPECT_EQ(shown[0].filter, L"Text (*.txt)|*.txt|Maps (*.rem*)|*.rem*||");
    EXPECT_EQ(shown[0].defaultExtension, L".txt");
    EXPECT_EQ(shown[0].controlTexts.at(IDOK), L"Import");
    EXPECT_EQ(shown[0].controlTexts.at(stc4), L"Improt->");
    EXPECT_TRUE(shown[0].flags & OFN_HIDEREADONLY);
}

TEST_F(FilesTest, AfxMessageBoxUsesTheProgramNameAndAnIcon) {
    Start([&] {
        AfxMessageBox(L"DE6718 Driver is not installed!");
        AfxMessageBox(L"Keep?", MB_YESNO);
        AfxMessageBox(L"Error", MB_OK | MB_ICONERROR);
        return FALSE;
    });
    auto shown = MessageBoxesShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, L"Test");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(shown[2].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

// What the program's waiting loops use: one message per PumpMessage, and
// idle work that runs out after the second call.
TEST_F(FilesTest, PumpMessageTakesOneMessageAndOnIdleRunsOut) {
    // Each PumpMessage that took a posted message pushes 1, each OnIdle call that asks for more
    // pushes 10 + its count, and the PumpMessage after PostQuitMessage pushes its result; {1, 1,
    // 10, 0} means two messages, OnIdle(0) true, OnIdle(1) false, and FALSE for the quit message.
    std::vector<int> steps;
    Start([&] {
        CTestDialog dlg;
        dlg.onInit = [&](CTestDialog& d) {
            d.PostMessage(WM_APP + 5, 1);
            d.PostMessage(WM_APP + 5, 2);
            CWinApp* app = AfxGetApp();
            MSG peek;
            // PM_NOREMOVE only looks; PumpMessage removes and dispatches one message, so this loop
            // runs once per posted message and logs "user 1", then "user 2".
            while (PeekMessageW(&peek, NULL, 0, 0, PM_NOREMOVE))
                steps.push_back(app->PumpMessage());
            for (LONG count = 0; app->OnIdle(count); ++count)
                steps.push_back(10 + static_cast<int>(count));
            PostQuitMessage(0);
            steps.push_back(app->PumpMessage() ? 1 : 0);
            // Pumping the quit message did not end the dialog, so EndDialog does that, and
            // "destroy" closes the log.
            d.EndDialog(IDOK);
        };
        dlg.DoModal();
        return FALSE;
    });
    EXPECT_EQ(steps, (std::vector<int>{1, 1, 10, 0}));
    EXPECT_EQ(TestProgram::log, (std::vector<std::string>{"create", "initdialog", "user 1", "user 2", "destroy"}));
}
