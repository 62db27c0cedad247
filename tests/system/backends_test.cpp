// The system, network and process readers: shape against this machine, exact figures
// against the fixture copies of /proc and /sys, and ending a child process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "helpers.h"
#include "os/netif.h"
#include "os/procs.h"
#include "os/sysinfo.h"

// Checks the three readers twice over: live tests can assert only relations between figures, such
// as order and bounds, while fixture tests compare exact numbers from a folder tree. The root
// folder is state shared by the whole process, so FixtureRoot swaps it for all readers together
// and puts it back when the test ends. The ending tests start real children with startSleeper and
// pass them to procs_end, which has to run on the default root to signal anything.
static const std::string kRoot = std::string(AMPDECK_TEST_DIR) + "/fixtures/root";

// Points every reader at the fixture for the scope of a test.
struct FixtureRoot {
    FixtureRoot() {
        sys_setRoot(kRoot.c_str());
        netif_setRoot(kRoot.c_str());
        procs_setRoot(kRoot.c_str());
    }
    // As a destructor this also runs when a failed ASSERT returns early, so the next test starts
    // on the default root again.
    ~FixtureRoot() {
        sys_setRoot(nullptr);
        netif_setRoot(nullptr);
        procs_setRoot(nullptr);
    }
};

TEST(SystemBackendLive, FiguresHaveTheRightShape) {
    TSYSCPUTIMES a{}, b{};
    ASSERT_EQ(sys_cpuTimes(&a), 1);
    EXPECT_GE(a.processors, 1);
    // Times count 100 ns units, so the slack of 10000000 in the next check is one second per
    // processor.
    EXPECT_GT(a.systemTime, 0u);
    // Idle time is summed over the processors, elapsed time is not.
    EXPECT_LE(a.idleTime, a.systemTime * (uint64_t)a.processors + 10000000ULL * a.processors);
    usleep(30000);
    ASSERT_EQ(sys_cpuTimes(&b), 1);
    EXPECT_GE(b.systemTime, a.systemTime);
    EXPECT_GE(b.idleTime, a.idleTime);

    TSYSMEMSTATUS m{};
    ASSERT_EQ(sys_memoryStatus(&m), 1);
    EXPECT_LE(m.memoryLoad, 100u);
    EXPECT_GT(m.totalPhys, 0u);
    EXPECT_LE(m.availPhys, m.totalPhys);
    EXPECT_LE(m.availPageFile, m.totalPageFile);
    EXPECT_LT(m.availVirtual, m.totalVirtual);  // this process uses some address space

    uint64_t up = 0;
    ASSERT_EQ(sys_uptimeMs(&up), 1);
    EXPECT_GT(up, 0u);

    std::vector<TSYSDRIVE> drives;
    ASSERT_GE(sys_drives(drives), 1);
    bool root = false;
    for (const TSYSDRIVE& d : drives) {
        EXPECT_NE(d.type, SYSDRIVE_REMOVABLE);
        EXPECT_NE(d.type, SYSDRIVE_CDROM);
        root = root || strcmp(d.name, "/") == 0;
    }
    EXPECT_TRUE(root) << "the root file system is a mounted block device";
}

TEST(SystemBackendLive, NetworkTableListsLoopback) {
    // The count and the table come from separate calls, so this test needs the set of interfaces
    // to stay the same between them.
    int n = netif_count();
    ASSERT_GE(n, 1);
    std::vector<TNETIF> rows((size_t)n);
    ASSERT_EQ(netif_table(rows.data(), n), n);
    bool lo = false;
    for (int i = 0; i < n; i++) {
        lo = lo || strcmp(rows[(size_t)i].descr, "lo") == 0;
        if (i > 0) {
            // Strictly less: the indexes must rise and no interface may appear twice.
            EXPECT_LT(rows[(size_t)i - 1].index, rows[(size_t)i].index);
        }
    }
    EXPECT_TRUE(lo);
    // A short table still reports how many rows there are.
    TNETIF one{};
    // The result is the number of rows that exist, not the number written, so a caller can ask for
    // the size with null and 0 first.
    EXPECT_EQ(netif_table(&one, 1), n);
    EXPECT_EQ(netif_table(nullptr, 0), n);
}

TEST(SystemBackendLive, ProcessTableHoldsThisProcess) {
    std::vector<uint32_t> pids;
    ASSERT_EQ(procs_snapshot(pids), 1);
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
    uint32_t self = (uint32_t)getpid();
    // A binary search is only valid on sorted ids, which the check above establishes.
    EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), self));

    TPROCENTRY e{};
    ASSERT_EQ(procs_entry(self, &e), 1);
    EXPECT_EQ(e.pid, self);
    EXPECT_GE(e.threads, 1u);
    // The kernel keeps at most 15 characters of a process name; "test_system" has 11, so the test
    // binary must carry exactly that name.
    EXPECT_EQ(std::string(e.name), std::string("test_system").substr(0, 15));

    uint64_t rss = 0;
    ASSERT_EQ(procs_residentBytes(self, &rss), 1);
    EXPECT_GT(rss, 0u);
    TPROCMEM m{};
    ASSERT_EQ(procs_memory(self, &m), 1);
    EXPECT_GT(m.workingSetSize, 0u);
    EXPECT_GE(m.peakWorkingSetSize, m.workingSetSize);
    EXPECT_GE(m.peakPagefileUsage, m.pagefileUsage);
    EXPECT_GT(m.pageFaultCount, 0u);

    std::vector<std::string> mods;
    ASSERT_EQ(procs_modules(self, mods), 1);
    ASSERT_FALSE(mods.empty());
    char exe[4096];
    // readlink adds no terminator, so one byte stays free for the zero written below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    EXPECT_EQ(mods[0], exe);  // the executable comes first
    EXPECT_TRUE(std::any_of(mods.begin(), mods.end(),
                            [](const std::string& s) { return s.find("libc") != std::string::npos; }));

    // Linux ids go no higher than 4194304, so this one can't be in use.
    EXPECT_EQ(procs_entry(0x7FFFFFF0u, &e), 0);  // no such process
}

TEST(SystemBackendFixture, ProcessorAndMemoryFigures) {
    FixtureRoot root;
    TSYSCPUTIMES c{};
    ASSERT_EQ(sys_cpuTimes(&c), 1);
    // Converts clock ticks to 100 ns units. At the usual 100 ticks a second one tick is 100000
    // units, so 8500 idle ticks are 85 seconds, and 10000 ticks over 4 processors are 25 seconds
    // elapsed.
    const uint64_t tick = 10000000ULL / (uint64_t)sysconf(_SC_CLK_TCK);
    EXPECT_EQ(c.processors, 4);
    EXPECT_EQ(c.idleTime, 8500 * tick);  // idle + iowait
    EXPECT_EQ(c.systemTime, 10000 * tick / 4);  // all ticks over the processors

    TSYSMEMSTATUS m{};
    ASSERT_EQ(sys_memoryStatus(&m), 1);
    // 6000000 of 8000000 kB are in use, which is 75 percent.
    EXPECT_EQ(m.memoryLoad, 75u);
    EXPECT_EQ(m.totalPhys, 8000000ULL * 1024);
    EXPECT_EQ(m.availPhys, 2000000ULL * 1024);
    EXPECT_EQ(m.totalPageFile, 1000000ULL * 1024);
    EXPECT_EQ(m.availPageFile, 250000ULL * 1024);
    EXPECT_EQ(m.totalVirtual - m.availVirtual, 1048576ULL * 1024);

    uint64_t up = 0;
    ASSERT_EQ(sys_uptimeMs(&up), 1);
    // 35 days and half a second in milliseconds, more than a signed 32-bit number can hold.
    EXPECT_EQ(up, 3024000500ULL);
}

TEST(SystemBackendFixture, DrivesSkipRemovableOpticalAndRepeats) {
    FixtureRoot root;
    std::vector<TSYSDRIVE> d;
    // Stops the test on a wrong count, since the lines below index three entries.
    ASSERT_EQ(sys_drives(d), 3);
    EXPECT_STREQ(d[0].name, "/");
    EXPECT_EQ(d[0].type, SYSDRIVE_FIXED);
    // The mount point holds a blank, which the kernel's mount tables write as \040, so the name
    // must come out decoded.
    EXPECT_STREQ(d[1].name, "/mnt/my data");
    EXPECT_EQ(d[1].type, SYSDRIVE_FIXED);
    EXPECT_EQ(d[1].freeKnown, 0);  // no such folder here: its free space reads as 0
    EXPECT_EQ(d[1].freeBytes, 0u);
    EXPECT_STREQ(d[2].name, "/mnt/nfs");
    EXPECT_EQ(d[2].type, SYSDRIVE_REMOTE);
}

TEST(SystemBackendFixture, InterfacesInIndexOrderWith64BitCounters) {
    FixtureRoot root;
    TNETIF rows[8] = {};
    ASSERT_EQ(netif_table(rows, 8), 4);
    const char* names[] = {"lo", "eth0", "wlan0", "dummy0"};
    for (int i = 0; i < 4; i++) EXPECT_STREQ(rows[i].descr, names[i]) << i;
    // Cut to 32 bits this counter would read 1705032704.
    EXPECT_EQ(rows[1].inOctets, 6000000000ULL);
    EXPECT_EQ(rows[1].outOctets, 70344u);
    EXPECT_EQ(rows[2].inOctets, 123456u);
    EXPECT_EQ(rows[2].outOctets, 654321u);
    EXPECT_EQ(netif_count(), 4);
}

// The counter file is kept open between calls and the indexes are kept for the same names:
// new counters show at once, a changed set of names is ordered by its indexes again, and a
// root made anew under the same path is read anew.
TEST(SystemBackendFixture, InterfacesFollowTheCountersTheNamesAndANewRoot) {
    systest::TempDir dir;
    // Builds the counter file: eight receive columns and then eight transmit columns per
    // interface, with bytes first in each group. Sent bytes are twice the received ones.
    auto dev = [](const std::vector<std::pair<std::string, uint64_t>>& rows) {
        std::string t = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes\n";
        for (const auto& [name, in] : rows)
            t += name + ": " + std::to_string(in) + " 0 0 0 0 0 0 0 " + std::to_string(in * 2) + " 0 0 0 0 0 0 0\n";
        return t;
    };
    // Gives the table as one string, so order and counters are compared together. A failed read
    // returns -1 and yields an empty string.
    auto order = [] {
        TNETIF rows[8] = {};
        int n = netif_table(rows, 8);
        std::string s;
        for (int i = 0; i < n && i < 8; i++)
            s += std::string(rows[i].descr) + "=" + std::to_string(rows[i].inOctets) + " ";
        return s;
    };
    dir.write("sys/class/net/b/ifindex", "2\n");
    dir.write("sys/class/net/a/ifindex", "3\n");
    dir.write("sys/class/net/c/ifindex", "1\n");
    dir.write("proc/net/dev", dev({{"a", 10}, {"b", 20}}));
    netif_setRoot(dir.str().c_str());
    EXPECT_EQ(order(), "b=20 a=10 ");
    // This rewrites the same file in place, so a reader that kept it open must still see the new
    // counters.
    dir.write("proc/net/dev", dev({{"a", 11}, {"b", 123456789012}}));
    EXPECT_EQ(order(), "b=123456789012 a=11 ");
    // c has index 1 and moves to the front; nosys has no ifindex file and goes last.
    dir.write("proc/net/dev", dev({{"a", 12}, {"b", 22}, {"c", 32}, {"nosys", 42}}));
    EXPECT_EQ(order(), "c=32 b=22 a=12 nosys=42 ");
    // Removing first makes the next write a new file. A descriptor still open on the old one would
    // show the old rows, so setting the same path again must drop it.
    std::filesystem::remove(dir.path / "proc/net/dev");
    dir.write("proc/net/dev", dev({{"b", 5}}));
    netif_setRoot(dir.str().c_str());
    EXPECT_EQ(order(), "b=5 ");
    std::filesystem::remove(dir.path / "proc/net/dev");
    netif_setRoot(dir.str().c_str());
    // A missing counter file gives -1, which keeps failure apart from an empty table.
    EXPECT_EQ(netif_table(nullptr, 0), -1);
    netif_setRoot(nullptr);
}

TEST(SystemBackendFixture, ProcessFigures) {
    FixtureRoot root;
    std::vector<uint32_t> pids;
    ASSERT_EQ(procs_snapshot(pids), 1);
    EXPECT_EQ(pids, (std::vector<uint32_t>{100, 200}));

    TPROCENTRY e{};
    ASSERT_EQ(procs_entry(100, &e), 1);
    // The stat line wraps the name in parentheses, so it ends at the last closing one, not the
    // first.
    EXPECT_STREQ(e.name, "a (b) c");  // the name may hold parentheses and blanks
    EXPECT_EQ(e.threads, 3u);

    uint64_t rss = 0;
    ASSERT_EQ(procs_residentBytes(100, &rss), 1);
    // With pages of 4096 bytes this is 5120 kB, the same as the working set below.
    EXPECT_EQ(rss, 1280ULL * (uint64_t)sysconf(_SC_PAGESIZE));

    TPROCMEM m{};
    ASSERT_EQ(procs_memory(100, &m), 1);
    EXPECT_EQ(m.workingSetSize, 5120ULL * 1024);
    EXPECT_EQ(m.peakWorkingSetSize, 6000ULL * 1024);
    EXPECT_EQ(m.pageFaultCount, 1525u);
    EXPECT_EQ(m.pagedPool, 64ULL * 1024);
    EXPECT_EQ(m.nonPagedPool, 8ULL * 1024);
    EXPECT_EQ(m.pagefileUsage, 18000ULL * 1024);
    EXPECT_EQ(m.peakPagefileUsage, 20000ULL * 1024);

    std::vector<std::string> mods;
    ASSERT_EQ(procs_modules(100, mods), 1);
    EXPECT_EQ(mods, (std::vector<std::string>{"/usr/bin/fixture-app", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                                              "/dev/shm/my block (deleted)",
                                              "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2"}));
    // mods still holds the list of process 100 here, so a failed call has to empty it.
    EXPECT_EQ(procs_modules(200, mods), 0);  // mappings unreadable
    EXPECT_TRUE(mods.empty());
}

// Starts `sleep 30` as a child, optionally deaf to SIGTERM, and waits until it runs sleep.
static pid_t startSleeper(bool ignoreTerm) {
    pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across execl, so sleep itself inherits the deafness.
        if (ignoreTerm) signal(SIGTERM, SIG_IGN);
        execl("/bin/sleep", "sleep", "30", (char*)nullptr);
        // Reached only when execl fails; _exit keeps the child from running the test program's
        // exit handlers.
        _exit(127);
    }
    // Until execl is done the child may not yet ignore SIGTERM. The wait ends after about 2
    // seconds (400 times 5 ms) and returns the id regardless.
    for (int i = 0; i < 400; i++) {
        TPROCENTRY e{};
        if (procs_entry((uint32_t)pid, &e) && strcmp(e.name, "sleep") == 0) break;
        usleep(5000);
    }
    return pid;
}

TEST(SystemBackendEnd, EndsOnlyOwnChildPolitelyThenForcibly) {
    struct Case {
        bool ignoreTerm;
        int expectSignal;
    } cases[] = {{false, SIGTERM}, {true, SIGKILL}};
    for (const Case& c : cases) {
        pid_t pid = startSleeper(c.ignoreTerm);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(procs_end((uint32_t)pid, 100), 1);
        int status = 0;
        // The test collects the exit status itself, so procs_end must not have reaped the child.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.expectSignal);
        // Signal 0 only probes for existence; it fails here because waitpid has already reaped the
        // child.
        EXPECT_NE(kill(pid, 0), 0);  // gone for good
    }
}

TEST(SystemBackendEnd, RefusesIdsThatAreNotOneProcess) {
    pid_t pid = startSleeper(false);
    ASSERT_GT(pid, 0);
    {
        // The inner scope restores the default root, so the refusals after it depend on the ids
        // alone.
        FixtureRoot root;  // pids from a test folder are never signalled
        EXPECT_EQ(procs_end((uint32_t)pid, 50), 0);
    }
    EXPECT_EQ(procs_end(0, 50), 0);  // would be the process group
    // As a signed pid_t this is -1.
    EXPECT_EQ(procs_end(0xFFFFFFFFu, 50), 0);  // would be every process
    EXPECT_EQ(kill(pid, 0), 0) << "the child must still run";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
