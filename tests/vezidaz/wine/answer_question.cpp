// Answers the driver-install action's question as a user would: waits, at
// most 60 seconds, for its message box and presses the button given
// (6 for Yes, 7 for No). Exit code 0 when it answered.
//   answer_question 6|7
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    const int button = argc > 1 ? atoi(argv[1]) : IDYES;
    for (int i = 0; i < 600; ++i) {
        HWND box = FindWindowW(L"#32770", L"ZODERE Installation Warning");
        if (box != NULL) {
            printf("question answered with %d\n", button);
            PostMessageW(box, WM_COMMAND, (WPARAM)button, 0);
            return 0;
        }
        Sleep(100);
    }
    printf("no question asked\n");
    return 1;
}
