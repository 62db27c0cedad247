// Message windows on real windows. Each window made here lives on a thread of its own that
// pumps its messages, so it answers other processes (and other threads of this one) while
// the thread that made it is busy or asleep, as the socket server does on POSIX.
#include "winmsg/winmsg.h"

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

// The window class of every message window; a test or a companion finds the windows of a
// process with FindWindow on this class.
const char* const CLASS_NAME = "ampdeck.winmsg";

struct TWINDOW {
    WINMSG_HANDLER handler;
    void* user;
    std::thread pump;
};

std::mutex g_tableLock;
// Never destroyed: a pump thread may still look its window up while the program exits.
std::map<HWND, TWINDOW*>& g_windows = *new std::map<HWND, TWINDOW*>;
std::atomic<int> g_timeoutMs{1000};

// Messages of the player interface go to the handler; the system's own to the default.
bool forHandler(UINT msg) { return msg == WM_COMMAND || msg == WM_COPYDATA || (msg >= WM_USER && msg < WM_APP); }

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TWINDOW* w = (TWINDOW*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    if (w && forHandler(msg)) return w->handler(w->user, hwnd, msg, wParam, lParam);
    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool registerClass() {
    static const bool ok = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = windowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = CLASS_NAME;
        return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return ok;
}

// The pump thread: makes the window (hidden, top-level so that FindWindow sees it), hands
// its handle back, then answers messages until the window is destroyed.
void pump(TWINDOW* w, std::promise<HWND>* made) {
    HWND hwnd = CreateWindowExA(0, CLASS_NAME, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (hwnd) SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)w);
    made->set_value(hwnd);
    if (!hwnd) return;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
}

}  // namespace

HWND winmsg_create_window(WINMSG_HANDLER handler, void* user) {
    if (!handler || !registerClass()) return nullptr;
    TWINDOW* w = new TWINDOW{handler, user, {}};
    std::promise<HWND> made;
    std::future<HWND> result = made.get_future();
    w->pump = std::thread(pump, w, &made);
    HWND hwnd = result.get();
    if (!hwnd) {
        w->pump.join();
        delete w;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_tableLock);
    g_windows[hwnd] = w;
    return hwnd;
}

void winmsg_destroy_window(HWND hwnd) {
    TWINDOW* w = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_tableLock);
        auto it = g_windows.find(hwnd);
        if (it == g_windows.end()) return;
        w = it->second;
        g_windows.erase(it);
    }
    if (w->pump.get_id() == std::this_thread::get_id()) {
        // From inside its own handler: the pump ends once the window is gone.
        DestroyWindow(hwnd);
        w->pump.detach();
        return;  // the record stays for the handler's return; one record per such call
    }
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    w->pump.join();
    delete w;
}

LRESULT SendMessage(HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return 0;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(hwnd, msg, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, (UINT)g_timeoutMs.load(),
                             &result))
        return 0;
    return (LRESULT)result;
}

void winmsg_set_timeout_ms(int ms) { g_timeoutMs = ms > 0 ? ms : 1; }

int winmsg_is_window(HWND hwnd) { return hwnd && IsWindow(hwnd) ? 1 : 0; }
