// The system readers of the Win32 seam under Wine: interface table, processor and memory
// figures, drives, the process list with a process the test starts and ends, the feed
// download against a loopback server.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "os/http.h"
#include "os/netif.h"
#include "os/procs.h"
#include "os/sysinfo.h"

// Row order and the count are both checked because callers see them: strictly rising indexes also
// rule out two rows for one interface.
TEST(Interfaces, TableInIndexOrderAndCountAgrees) {
    TNETIF rows[64];
    int n = netif_table(rows, 64);
    ASSERT_GE(n, 1) << "Wine shows the host's interfaces, the loopback at least";
    EXPECT_EQ(netif_count(), n);
    // netif_table returns how many interfaces there are, not how many rows it filled, so each loop
    // is held to the 64 rows of the array as well.
    for (int i = 0; i < n && i < 64; i++) {
        EXPECT_GT(strlen(rows[i].descr), 0u) << i;
        if (i > 0) {
            EXPECT_LT(rows[i - 1].index, rows[i].index);
        }
    }
    // A short table still tells how many there are.
    TNETIF one[1];
    EXPECT_EQ(netif_table(one, 1), n);
    // The short table holds the first row of the same order, not just any interface.
    EXPECT_EQ(one[0].index, rows[0].index);
    // Counters only grow between reads.
    TNETIF again[64];
    // The rows are compared by position, so an interface that came or went between the reads must
    // stop the test here.
    ASSERT_EQ(netif_table(again, 64), n);
    for (int i = 0; i < n && i < 64; i++) EXPECT_GE(again[i].inOctets, rows[i].inOctets);
}

TEST(SystemFigures, ProcessorMemoryUptimeAndDrives) {
    TSYSCPUTIMES a{}, b{};
    ASSERT_EQ(sys_cpuTimes(&a), 1);
    EXPECT_GE(a.processors, 1);
    // With 4 processors, for example, idleTime may reach 4 times systemTime, hence the
    // multiplication.
    EXPECT_GT(a.systemTime, 0u);
    // The idle time is summed over the processors, the system time is per processor.
    EXPECT_LE(a.idleTime, a.systemTime * (uint64_t)a.processors);
    Sleep(60);
    ASSERT_EQ(sys_cpuTimes(&b), 1);
    EXPECT_GE(b.systemTime, a.systemTime);
    EXPECT_GE(b.idleTime, a.idleTime);

    TSYSMEMSTATUS m{};
    ASSERT_EQ(sys_memoryStatus(&m), 1);
    // 16u << 20 is 16777216 bytes, a floor that shows the figure is in bytes and filled in.
    EXPECT_GT(m.totalPhys, 16u << 20);
    EXPECT_LE(m.availPhys, m.totalPhys);
    EXPECT_LE(m.memoryLoad, 100u);
    EXPECT_LE(m.availVirtual, m.totalVirtual);

    uint64_t up1 = 0, up2 = 0;
    ASSERT_EQ(sys_uptimeMs(&up1), 1);
    Sleep(50);
    ASSERT_EQ(sys_uptimeMs(&up2), 1);
    // 40 of the 50 ms slept are asked for, since a coarse tick can make the measured span a little
    // shorter.
    EXPECT_GE(up2 - up1, 40u);

    std::vector<TSYSDRIVE> drives;
    int n = sys_drives(drives);
    EXPECT_EQ(n, (int)drives.size());
    auto c = std::find_if(drives.begin(), drives.end(), [](const TSYSDRIVE& d) { return strcmp(d.name, "C:\\") == 0; });
    ASSERT_NE(c, drives.end()) << "the prefix's drive C: is a fixed drive";
    EXPECT_EQ(c->type, SYSDRIVE_FIXED);
    EXPECT_EQ(c->freeKnown, 1);
    EXPECT_GT(c->freeBytes, 0u);
    for (const TSYSDRIVE& d : drives) EXPECT_TRUE(d.type == SYSDRIVE_FIXED || d.type == SYSDRIVE_REMOTE) << d.name;
}

TEST(Processes, FindsAStartedProcessReadsItAndEndsIt) {
    std::string exe = std::string(AMPDECK_TEST_BIN_DIR) + "\\wine_sleeper.exe";
    // The path is quoted so that a space in it does not split the argument. The 60 seconds keep
    // the sleeper alive through every check below.
    std::string cmd = "\"" + exe + "\" 60";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    // Only the thread handle is given up. The process handle is kept for the wait and the exit
    // code, and while it is open the id cannot pass to another process.
    CloseHandle(pi.hThread);
    uint32_t pid = pi.dwProcessId;

    std::vector<uint32_t> pids;
    ASSERT_EQ(procs_snapshot(pids), 1);
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
    // The binary searches depend on the ascending order checked just above.
    EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), pid));
    EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), (uint32_t)GetCurrentProcessId()));

    TPROCENTRY e{};
    ASSERT_EQ(procs_entry(pid, &e), 1);
    EXPECT_STREQ(e.name, "wine_sleeper.exe");
    EXPECT_EQ(e.pid, pid);
    EXPECT_GE(e.threads, 1u);

    uint64_t resident = 0;
    TPROCMEM mem{};
    ASSERT_EQ(procs_residentBytes(pid, &resident), 1);
    ASSERT_EQ(procs_memory(pid, &mem), 1);
    EXPECT_GT(resident, 0u);
    EXPECT_GT(mem.workingSetSize, 0u);
    EXPECT_GE(mem.peakWorkingSetSize, mem.workingSetSize);
    EXPECT_GT(mem.pagefileUsage, 0u);

    std::vector<std::string> mods;
    ASSERT_EQ(procs_modules(pid, mods), 1);
    // An empty list must stop the test before mods[0] is read.
    ASSERT_FALSE(mods.empty());
    EXPECT_NE(mods[0].find("wine_sleeper.exe"), std::string::npos) << mods[0];
    bool kernel32 = false;
    // Compares the file name alone, ignoring case. For a name without a backslash, rfind gives
    // npos, and npos + 1 wraps to 0, so the whole string is compared.
    for (const std::string& m : mods)
        kernel32 = kernel32 || _stricmp(m.c_str() + m.rfind('\\') + 1, "kernel32.dll") == 0;
    EXPECT_TRUE(kernel32);

    // The sleeper has no window to close: it is ended once the wait is over.
    ASSERT_EQ(procs_end(pid, 200), 1);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 2000), (DWORD)WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // The sleeper returns 0 when it wakes by itself, so a 1 can only come from being ended.
    EXPECT_EQ(code, 1u) << "ended, not run to its end";
    // Closed before the next lookup, because an open handle keeps the ended process's object and
    // id in being.
    CloseHandle(pi.hProcess);
    EXPECT_EQ(procs_entry(pid, &e), 0);
    EXPECT_EQ(procs_end(pid, 0), 1) << "a process already gone counts as ended";
}

namespace {

// A one-connection-at-a-time HTTP server on the loopback: each connection reads the request
// and answers `reply` (or nothing, holding the connection, when `silent`).
struct TServer {
    SOCKET listener = INVALID_SOCKET;
    // Stays 0 until start() has bound the listener, so url() is of use only after that.
    int port = 0;
    std::string reply;
    bool silent = false;
    std::string lastRequest;
    std::atomic<bool> stop{false};
    // The connection being served, shared by the serving thread and the destructor. Whoever
    // exchanges it for INVALID_SOCKET closes it, so it is closed once.
    std::atomic<SOCKET> client{INVALID_SOCKET};
    std::thread th;

    bool start() {
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in `a` is still 0, which lets the system pick a free one; getsockname then
        // tells which.
        if (bind(listener, (sockaddr*)&a, sizeof a) != 0 || listen(listener, 4) != 0) return false;
        int len = sizeof a;
        getsockname(listener, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
        th = std::thread([this] { serve(); });
        return true;
    }
    void serve() {
        // Waits look at `stop` every 20 ms: closing a socket does not end a wait on it
        // under Wine.
        auto readable = [this](SOCKET sk) {
            while (!stop) {
                // select overwrites the set, so it is built anew for each wait.
                fd_set set;
                FD_ZERO(&set);
                FD_SET(sk, &set);
                timeval tv = {0, 20000};
                // An error counts as readable too: the accept or recv that follows then fails and
                // ends its loop.
                if (select(0, &set, nullptr, nullptr, &tv) != 0) return true;
            }
            return false;
        };
        while (readable(listener)) {
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            client = c;
            std::string req;
            char buf[2048];
            // A request may arrive in pieces, so reading goes on until the empty line that ends
            // the headers.
            while (req.find("\r\n\r\n") == std::string::npos && readable(c)) {
                int n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, (size_t)n);
            }
            // Stored before the reply goes out, so a test can read it once its download has
            // returned.
            lastRequest = req;
            if (silent) {
                // Drops whatever comes in until the client closes, the read fails or `stop` is
                // set.
                while (readable(c) && recv(c, buf, sizeof buf, 0) > 0) {}
            } else {
                send(c, reply.data(), (int)reply.size(), 0);
            }
            if (client.exchange(INVALID_SOCKET) != INVALID_SOCKET) closesocket(c);
        }
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    ~TServer() {
        // Set before the join, or the thread would go on waiting and the join would not return.
        stop = true;
        closesocket(listener);
        // A connection the client keeps open would hold the server in recv.
        SOCKET c = client.exchange(INVALID_SOCKET);
        if (c != INVALID_SOCKET) closesocket(c);
        if (th.joinable()) th.join();
    }
};

std::string response(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

TEST(FeedDownload, WholeBodyCutBodyAndTheAgent) {
    TServer s;
    std::string body = "<rss><channel><title>Loopback</title></channel></rss>";
    s.reply = response(body);
    ASSERT_TRUE(s.start());
    std::vector<char> buf(4096);
    long n = os_http_get(s.url("/feed.xml").c_str(), buf.data(), buf.size());
    // A failure gives -1, which must not reach the size_t cast below.
    ASSERT_EQ(n, (long)body.size());
    EXPECT_EQ(std::string(buf.data(), (size_t)n), body);
    EXPECT_NE(s.lastRequest.find("GET /feed.xml"), std::string::npos);
    EXPECT_NE(s.lastRequest.find("User-Agent: httpGetFile"), std::string::npos) << s.lastRequest;

    // A limit shorter than the body keeps the first bytes only.
    n = os_http_get(s.url("/feed.xml").c_str(), buf.data(), 10);
    // The body is 53 bytes and Content-Length says so, yet the result is the 10 bytes kept,
    // "<rss><chan".
    ASSERT_EQ(n, 10);
    EXPECT_EQ(std::string(buf.data(), 10), body.substr(0, 10));
}

TEST(FeedDownload, FailuresAndTheTimeBound) {
    char buf[256];
    // A scheme other than http and an empty address both give -1.
    EXPECT_EQ(os_http_get("ftp://127.0.0.1/feed", buf, sizeof buf), -1);
    EXPECT_EQ(os_http_get("", buf, sizeof buf), -1);
    {
        // Nobody listens on a port just closed.
        TServer gone;
        ASSERT_TRUE(gone.start());
        std::string url = gone.url("/");
        gone.stop = true;
        // The thread is joined before the listener is closed, so it is no longer using that
        // socket.
        gone.th.join();
        closesocket(gone.listener);
        // Keeps the destructor from closing the same handle value a second time.
        gone.listener = INVALID_SOCKET;
        EXPECT_EQ(os_http_get(url.c_str(), buf, sizeof buf), -1);
    }
    TServer silent;
    silent.silent = true;
    ASSERT_TRUE(silent.start());
    TOSHTTPLIMITS limits = {500, 1200};
    ULONGLONG t0 = GetTickCount64();
    EXPECT_EQ(os_http_get(silent.url("/").c_str(), buf, sizeof buf, &limits), -1);
    ULONGLONG took = GetTickCount64() - t0;
    // 2700 ms leaves 1500 ms of slack over the larger limit, 1200, for a slow machine.
    EXPECT_LT(took, 2700u) << "a server that never answers holds the caller past the bound";
    silent.stop = true;
}
