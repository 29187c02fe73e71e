/* A stand-in for a game's mouse-look under Wine: a window that, a hundred times a second while
 * it is in front, confines the cursor to itself with ClipCursor and puts it back in its middle
 * with SetCursorPos. */

#include <windows.h>

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (GetForegroundWindow() == window) {
                RECT area;
                GetClientRect(window, &area);
                MapWindowPoints(window, NULL, (POINT*)&area, 2);
                ClipCursor(&area);
                SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
            } else {
                ClipCursor(NULL);
            }
            return 0;
        case WM_DESTROY:
            ClipCursor(NULL);
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous;
    (void)commandLine;
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"ClipTest";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowW(L"ClipTest", L"Clip Test", WS_OVERLAPPEDWINDOW, 200, 150, 640, 480, NULL, NULL,
                                instance, NULL);
    if (window == NULL) return 1;
    ShowWindow(window, show);
    SetTimer(window, 1, 10, NULL);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
