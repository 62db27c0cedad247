// HID devices over SetupAPI and the HID library. Both DLLs are loaded when first needed, so
// the programs and tests that never look for a HID device do not link them.
#include "os/win32/hid.h"

#include <windows.h>

#include <winternl.h>

#include <setupapi.h>
#include <hidusage.h>
#include <hidpi.h>
#include <hidsdi.h>

#include <cstring>
#include <mutex>

namespace {

// Finds HID interfaces and exchanges reports with them. Enumeration and opening go through api(),
// which fills this table of entry points once per process, and through describe(), which supplies
// the ids and report lengths. An opened TOSHID keeps those lengths, which later size its output
// and input buffers. Feature reports work on any opened device, while timed reads and writes need
// one opened as overlapped. A read that times out stays pending in the TOSHID, so closing has to
// end it before the memory goes.
struct THIDAPI {
    bool ok = false;
    decltype(&HidD_GetHidGuid) getHidGuid = nullptr;
    decltype(&HidD_GetAttributes) getAttributes = nullptr;
    decltype(&HidD_GetPreparsedData) getPreparsedData = nullptr;
    decltype(&HidD_FreePreparsedData) freePreparsedData = nullptr;
    decltype(&HidP_GetCaps) getCaps = nullptr;
    decltype(&HidD_SetFeature) setFeature = nullptr;
    decltype(&HidD_GetFeature) getFeature = nullptr;
    decltype(&SetupDiGetClassDevsA) getClassDevs = nullptr;
    decltype(&SetupDiEnumDeviceInterfaces) enumInterfaces = nullptr;
    decltype(&SetupDiGetDeviceInterfaceDetailA) getInterfaceDetail = nullptr;
    decltype(&SetupDiDestroyDeviceInfoList) destroyList = nullptr;
};

template <typename F>
bool load(HMODULE m, const char* name, F& f) {
    // A null module gives a null pointer, so a DLL that failed to load shows up as a failed
    // lookup.
    f = m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
    return f != nullptr;
}

const THIDAPI& api() {
    static THIDAPI a;
    static std::once_flag once;
    // Concurrent first callers wait here until the table is complete. A failed load is not tried
    // again: ok stays false for the life of the process.
    std::call_once(once, [] {
        // Neither DLL is freed, as the table's pointers must stay valid.
        HMODULE hid = LoadLibraryA("hid.dll"), setup = LoadLibraryA("setupapi.dll");
        // The chain stops at the first missing function and leaves the later pointers null, so
        // callers must check ok before using any of them.
        a.ok = load(hid, "HidD_GetHidGuid", a.getHidGuid) && load(hid, "HidD_GetAttributes", a.getAttributes) &&
               load(hid, "HidD_GetPreparsedData", a.getPreparsedData) &&
               load(hid, "HidD_FreePreparsedData", a.freePreparsedData) && load(hid, "HidP_GetCaps", a.getCaps) &&
               load(hid, "HidD_SetFeature", a.setFeature) && load(hid, "HidD_GetFeature", a.getFeature) &&
               load(setup, "SetupDiGetClassDevsA", a.getClassDevs) &&
               load(setup, "SetupDiEnumDeviceInterfaces", a.enumInterfaces) &&
               load(setup, "SetupDiGetDeviceInterfaceDetailA", a.getInterfaceDetail) &&
               load(setup, "SetupDiDestroyDeviceInfoList", a.destroyList);
    });
    return a;
}

// What the interface's attributes and report descriptor say; false when it cannot be asked
// (query access is enough, so keyboards the system holds can be asked too).
bool describe(const THIDAPI& a, const char* path, TOSHIDINFO* info) {
    // Access 0 asks only for attributes, so this can succeed where opening for reading and writing
    // is refused.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    HIDD_ATTRIBUTES attr{};
    attr.Size = sizeof attr;
    bool ok = a.getAttributes(h, &attr);
    if (ok) {
        info->vendor = attr.VendorID;
        info->product = attr.ProductID;
        PHIDP_PREPARSED_DATA pp = nullptr;
        // Failing here does not fail the call: the ids are known, and usages and lengths keep
        // their zeros. os_hid_read later refuses a device whose input length is 0.
        if (a.getPreparsedData(h, &pp)) {
            HIDP_CAPS caps{};
            if (a.getCaps(pp, &caps) == HIDP_STATUS_SUCCESS) {
                info->usagePage = caps.UsagePage;
                info->usage = caps.Usage;
                info->inputBytes = caps.InputReportByteLength;
                info->outputBytes = caps.OutputReportByteLength;
                info->featureBytes = caps.FeatureReportByteLength;
            }
            a.freePreparsedData(pp);
        }
    }
    CloseHandle(h);
    return ok;
}

}  // namespace

std::vector<TOSHIDINFO> os_hid_enumerate(uint16_t vendor, uint16_t product) {
    std::vector<TOSHIDINFO> found;
    const THIDAPI& a = api();
    if (!a.ok) return found;
    GUID guid;
    a.getHidGuid(&guid);
    HDEVINFO set = a.getClassDevs(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return found;
    // Runs until enumInterfaces fails, normally because the index has passed the last interface.
    // An interface that cannot be queried is skipped, so one bad device does not hide the rest.
    for (DWORD index = 0;; index++) {
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof iface;
        if (!a.enumInterfaces(set, nullptr, &guid, index, &iface)) break;
        DWORD size = 0;
        // This first call is expected to fail; it only reports the size that the variable-length
        // path needs.
        a.getInterfaceDetail(set, &iface, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
        std::vector<uint8_t> buf(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
        // cbSize is the size of the fixed structure, not of the buffer; the system rejects other
        // values.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!a.getInterfaceDetail(set, &iface, detail, size, nullptr, nullptr)) continue;
        TOSHIDINFO info;
        info.path = detail->DevicePath;
        if (!describe(a, detail->DevicePath, &info)) continue;
        // With vendor 0x046d and product 0, each product of that vendor passes; with both 0
        // nothing is filtered out.
        if ((vendor && info.vendor != vendor) || (product && info.product != product)) continue;
        found.push_back(std::move(info));
    }
    a.destroyList(set);
    return found;
}

// The system writes into readOv and readBuf while a read is pending, so the object must stay at
// one address and readBuf must not be resized until that read ends.
struct TOSHID {
    HANDLE h = INVALID_HANDLE_VALUE;
    bool overlapped = false;
    int outputBytes = 0, inputBytes = 0;
    OVERLAPPED writeOv{}, readOv{};
    std::vector<uint8_t> readBuf;
    bool readPending = false;
};

TOSHID* os_hid_open(const char* path, bool overlapped) {
    const THIDAPI& a = api();
    if (!a.ok || !path) return nullptr;
    TOSHIDINFO info;
    if (!describe(a, path, &info)) return nullptr;
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    auto* d = new TOSHID;
    d->h = h;
    d->overlapped = overlapped;
    d->outputBytes = info.outputBytes;
    d->inputBytes = info.inputBytes;
    if (overlapped) {
        // Manual-reset events stay signalled after a wait, so each transfer resets its own before
        // starting.
        d->writeOv.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        d->readOv.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!d->writeOv.hEvent || !d->readOv.hEvent) {
            // os_hid_close copes with this half-built state: it skips an event that is null, and
            // no read is pending yet.
            os_hid_close(d);
            return nullptr;
        }
    }
    return d;
}

void os_hid_close(TOSHID* d) {
    if (!d) return;
    if (d->readPending) {
        // The buffer must outlive the read: it is cancelled and its end awaited.
        DWORD n = 0;
        CancelIoEx(d->h, &d->readOv);
        GetOverlappedResult(d->h, &d->readOv, &n, TRUE);
    }
    CloseHandle(d->h);
    if (d->writeOv.hEvent) CloseHandle(d->writeOv.hEvent);
    if (d->readOv.hEvent) CloseHandle(d->readOv.hEvent);
    delete d;
}

int os_hid_set_feature(TOSHID* d, const uint8_t* data, size_t len) {
    const THIDAPI& a = api();
    if (!d || !a.ok) return 0;
    // Copied because HidD_SetFeature takes a non-const buffer; the caller's data stays untouched.
    std::vector<uint8_t> buf(data, data + len);
    return a.setFeature(d->h, buf.data(), (ULONG)buf.size()) ? 1 : 0;
}

int os_hid_get_feature(TOSHID* d, uint8_t* data, size_t len) {
    const THIDAPI& a = api();
    if (!d || !a.ok) return 0;
    return a.getFeature(d->h, data, (ULONG)len) ? 1 : 0;
}

int os_hid_write(TOSHID* d, const uint8_t* data, size_t len, int timeout_ms) {
    if (!d || !d->overlapped) return -1;
    // The system takes output reports only at the length the descriptor gives.
    std::vector<uint8_t> buf(d->outputBytes > (int)len ? (size_t)d->outputBytes : len, 0);
    // With an output length of 9 and 4 bytes of data, the buffer holds those 4 and 5 zeros, and
    // the write succeeds only if all 9 go out.
    memcpy(buf.data(), data, len);
    ResetEvent(d->writeOv.hEvent);
    DWORD n = 0;
    if (!WriteFile(d->h, buf.data(), (DWORD)buf.size(), nullptr, &d->writeOv)) {
        if (GetLastError() != ERROR_IO_PENDING) return -1;
        if (WaitForSingleObject(d->writeOv.hEvent, (DWORD)timeout_ms) != WAIT_OBJECT_0) {
            // buf is a local the system may still be reading, so the function must not return
            // before the cancelled write has really ended.
            CancelIoEx(d->h, &d->writeOv);
            // Done after all when the cancel came too late.
            if (GetOverlappedResult(d->h, &d->writeOv, &n, TRUE)) return n == buf.size() ? 1 : -1;
            return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
        }
    }
    if (!GetOverlappedResult(d->h, &d->writeOv, &n, FALSE)) return -1;
    return n == buf.size() ? 1 : -1;
}

int os_hid_read(TOSHID* d, uint8_t* data, size_t cap, int timeout_ms) {
    if (!d || !d->overlapped || d->inputBytes <= 0) return -1;
    if (!d->readPending) {
        d->readBuf.assign((size_t)d->inputBytes, 0);
        ResetEvent(d->readOv.hEvent);
        if (!ReadFile(d->h, d->readBuf.data(), (DWORD)d->readBuf.size(), nullptr, &d->readOv) &&
            GetLastError() != ERROR_IO_PENDING)
            return -1;
        // Set as well when ReadFile finished at once: its event is signalled then, and the wait
        // below returns immediately.
        d->readPending = true;
    }
    // Zero or a negative time-out only polls.
    if (WaitForSingleObject(d->readOv.hEvent, (DWORD)(timeout_ms > 0 ? timeout_ms : 0)) != WAIT_OBJECT_0) return 0;
    // Cleared before the result is fetched, so after a failed read the next call starts a new one.
    d->readPending = false;
    DWORD n = 0;
    if (!GetOverlappedResult(d->h, &d->readOv, &n, FALSE)) return -1;
    // A report longer than cap is cut and its rest dropped: 8 bytes read with cap 4 return 4.
    size_t got = n < cap ? n : cap;
    memcpy(data, d->readBuf.data(), got);
    return (int)got;
}
