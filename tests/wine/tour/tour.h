// What the Windows tour needs around the programs: processes started with a key pipe and an
// output file, bounded waits, the file display's frames, golden frames kept as text, and a
// loopback HTTP server answering every request with one feed.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pbm.h"

namespace tour {

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// A scratch folder of plain files, removed with its files at the end.
struct TScratch {
    std::string dir;
    explicit TScratch(const std::string& d) : dir(d) {}
    // A child that was just ended may hold its output file a moment longer.
    ~TScratch() {
        for (int attempt = 0; attempt < 50; attempt++) {
            WIN32_FIND_DATAA fd;
            HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
            if (h != INVALID_HANDLE_VALUE) {
                do {
                    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                        DeleteFileA((dir + "\\" + fd.cFileName).c_str());
                } while (FindNextFileA(h, &fd));
                FindClose(h);
            }
            if (RemoveDirectoryA(dir.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
            Sleep(100);
        }
    }
};

// Polls `cond` every 20 ms for up to `ms`; true when it held.
inline bool waitFor(const std::function<bool()>& cond, int ms) {
    DWORD start = GetTickCount();
    for (;;) {
        if (cond()) return true;
        if (GetTickCount() - start >= (DWORD)ms) return false;
        Sleep(20);
    }
}

// A child process with its standard input on a pipe (or none) and both output streams in a
// file.
struct TProc {
    PROCESS_INFORMATION pi{};
    HANDLE keys = nullptr;
    std::string outPath;

    bool start(const std::string& exe, const std::vector<std::string>& args, const std::string& dir,
               const std::string& out, bool keyPipe) {
        outPath = out;
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE o = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (o == INVALID_HANDLE_VALUE) return false;
        HANDLE in = nullptr;
        if (keyPipe) {
            if (!CreatePipe(&in, &keys, &sa, 0)) return false;
            SetHandleInformation(keys, HANDLE_FLAG_INHERIT, 0);
        } else {
            in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
        }
        std::string cmd = "\"" + exe + "\"";
        for (const std::string& a : args) cmd += " \"" + a + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = o;
        si.hStdError = o;
        BOOL ok = CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 dir.c_str(), &si, &pi);
        CloseHandle(o);
        if (in) CloseHandle(in);
        return ok != 0;
    }
    bool running() const { return pi.hProcess && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
    bool send(const std::string& k) {
        DWORD done = 0;
        return keys && WriteFile(keys, k.data(), (DWORD)k.size(), &done, nullptr) && done == k.size();
    }
    // The exit code, or -1 when it did not end within `ms`.
    long waitExit(int ms) {
        if (!pi.hProcess || WaitForSingleObject(pi.hProcess, (DWORD)ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return (long)code;
    }
    std::string output() const { return readFile(outPath); }
    ~TProc() {
        if (keys) CloseHandle(keys);
        if (pi.hProcess) {
            if (running()) TerminateProcess(pi.hProcess, 9);
            WaitForSingleObject(pi.hProcess, 10000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

// A frame as the golden files keep it: one line per row, '#' set and '.' clear; empty when
// the file is not a whole P4 PBM.
inline std::string pbmText(const std::string& data) {
    TPBM pbm = parsePbm(data);
    std::string out;
    for (int y = 0; y < pbm.height && !pbm.px.empty(); y++) {
        for (int x = 0; x < pbm.width; x++) out += pbm.px[(size_t)y * pbm.width + x] ? '#' : '.';
        out += '\n';
    }
    return out;
}

// A golden file's text with its line ends made "\n" (a checkout may have given it "\r\n").
inline std::string goldenText(const std::string& path) {
    std::string s = readFile(path), out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// Answers every request on 127.0.0.1 with `body` as an RSS document, one connection at a time.
class TFeedServer {
public:
    explicit TFeedServer(std::string body) : body_(std::move(body)) {
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (bind(listener_, (sockaddr*)&a, sizeof a) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, (sockaddr*)&a, &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TFeedServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
        WSACleanup();
    }
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    static bool readable(SOCKET s, int ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tv{0, ms * 1000};
        return select(0, &set, nullptr, nullptr, &tv) > 0;
    }
    void serve() {
        while (!stop_) {
            if (!readable(listener_, 50)) continue;
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) continue;
            // The request ends with an empty line; its content does not matter here.
            std::string req;
            char buf[2048];
            while (req.find("\r\n\r\n") == std::string::npos && readable(c, 5000)) {
                int n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, n);
            }
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                                std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
            send(c, reply.data(), (int)reply.size(), 0);
            shutdown(c, SD_SEND);
            closesocket(c);
            requests_++;
        }
    }
    std::string body_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tour
