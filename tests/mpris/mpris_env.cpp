// The private sound server and session bus of the bridge's tests.
#include "mpris_env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

// POSIX leaves this declaration to the program. It hands the daemon this process's environment.
extern char** environ;

namespace {

// Starts the sound server, then the bus. An empty error after construction means that both are up;
// otherwise it holds the reason the tests print when they skip.
struct TMPRISENV {
    TSOUNDSERVER sound;
    pid_t bus = -1;
    std::string address;
    std::string error;

    TMPRISENV() {
        if (!soundServerStart(&sound)) {
            error = sound.error;
            return;
        }
        // XDG_RUNTIME_DIR must be set by now, since a std::string cannot be built from null.
        std::string path = std::string(getenv("XDG_RUNTIME_DIR")) + "/bus";
        address = "unix:path=" + path;
        std::string addressArg = "--address=" + address;
        // --nofork keeps the daemon our direct child, so the pid from the spawn is the one to
        // signal and wait for.
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", addressArg.c_str(), nullptr};
        // Its complaints (fd limits, activation) go to a log beside the sound server's.
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, 2, (sound.dir + "/dbus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int spawned = posix_spawnp(&bus, "dbus-daemon", &io, nullptr, (char* const*)argv, environ);
        posix_spawn_file_actions_destroy(&io);
        if (spawned != 0) {
            // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling
            // it.
            bus = -1;
            error = "dbus-daemon cannot be started";
            return;
        }
        // Up once it takes connections (the socket file comes a little before that).
        auto accepts = [&] {
            // Each try takes a new socket, as one whose connect failed cannot be relied on for
            // another.
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            bool ok = fd >= 0 && connect(fd, (sockaddr*)&addr, sizeof addr) == 0;
            if (fd >= 0) close(fd);
            return ok;
        };
        if (!e2e::waitFor(accepts, 5)) {
            error = "dbus-daemon did not come up within 5 s";
            return;
        }
        // Set only once the bus answers; fake players in this process and spawned bridges find it
        // here.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~TMPRISENV() {
        if (bus > 0) {
            kill(bus, SIGTERM);
            // Reaps the daemon, so that it is gone before the sound server stops.
            waitpid(bus, nullptr, 0);
        }
        soundServerStop(&sound);
    }
};

TMPRISENV& env() {
    // Built at the first call and destroyed at program exit, so all tests share one pair of
    // servers.
    static TMPRISENV e;
    return e;
}

}  // namespace

const std::string& mprisEnvironment() { return env().error; }
// Filled in before the daemon is spawned, so a non-empty address does not prove that the bus runs;
// mprisEnvironment() tells.
const std::string& mprisBusAddress() { return env().address; }

TBRIDGEPROC::~TBRIDGEPROC() {
    // The process ends before its block is unmapped here.
    proc.stop();
    if (shm) os_shm_close(shm);
}

bool TBRIDGEPROC::start(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& extraEnv) {
    std::vector<std::string> argv = {e2e::bin("ampdeck-mpris"), "--dir", run.dir, "--log", run.path("messages.log")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto environment = run.env();
    environment.insert(environment.end(), extraEnv.begin(), extraEnv.end());
    proc = e2e::spawn(argv, run.dir, environment, false, run.path("mpris.out"));
    return e2e::waitFor(
        [&] {
            // Opening fails until the process has created the block, so it is retried; once
            // mapped, it is kept.
            if (!shm) shm = os_shm_open(run.shm.c_str(), TWASHARE_SIZE, 0);
            return shm && block()->frameCounter > 1 && block()->hwnd != 0;
        },
        10);
}

bool TBRIDGEPROC::waitTitle(const std::string& title, double seconds) {
    return e2e::waitFor([&] { return block() && title == block()->title; }, seconds);
}
