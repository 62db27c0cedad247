// The g15 driver's g15daemon port: the G15 through the g15daemon service, spoken over its
// socket. The daemon greets with "G15 daemon HELLO", the client answers with the screen type
// "GBUF" and then sends frames of 6880 bytes, one byte per pixel, row-major. The key state is
// asked for with the urgent byte 'k'; the daemon answers with 4 bytes (host order) whose bits
// L2-L5 are soft keys 1-4.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orvix/display.h"
#include "os/posix/fdio.h"

enum { G15D_PORT = 15550, G15D_FRAME = 6880, G15D_TIMEOUT_MS = 1000, G15D_KEYPOLL_MS = 40 };
// The daemon's key bits of the four keys under the LCD (L1 selects the daemon's screen).
enum : uint32_t { G15_KEY_L2 = 1u << 23, G15_KEY_L3 = 1u << 24, G15_KEY_L4 = 1u << 25, G15_KEY_L5 = 1u << 26 };

struct TG15D {
    int fd;
    std::mutex sendLock;  // frames (main thread) and key requests (key thread) share the socket
    bool dead;
    int held;
};

// Connects to 127.0.0.1:15550 within the time limit; -1 when no daemon answers.
static int connectDaemon() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(G15D_PORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
        pollfd pf{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (errno != EINPROGRESS || poll(&pf, 1, G15D_TIMEOUT_MS) <= 0 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// The user owning the socket that listens on the daemon's port on loopback, from the
// kernel's socket tables; -1 when none is listed there (or the tables cannot be read).
static long listenerOwner() {
    const char* tables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
    for (const char* table : tables) {
        FILE* f = fopen(table, "re");
        if (!f) continue;
        char line[512];
        if (!fgets(line, sizeof line, f)) {  // the header
            fclose(f);
            continue;
        }
        while (fgets(line, sizeof line, f)) {
            char local[64], remote[64];
            unsigned state = 0;
            long uid = -1;
            if (sscanf(line, " %*d: %63s %63s %x %*s %*s %*s %ld", local, remote, &state, &uid) != 4) continue;
            if (state != 0x0A) continue;  // LISTEN
            const char* colon = strrchr(local, ':');
            if (!colon || strtoul(colon + 1, nullptr, 16) != G15D_PORT) continue;
            std::string addr(local, (size_t)(colon - local));
            // 127.0.0.1 or any address, as IPv4 or IPv6 (also the IPv4-mapped forms).
            static const char* loopback[] = {"0100007F", "00000000", "00000000000000000000000000000000",
                                             "00000000000000000000000001000000", "0000000000000000FFFF00000100007F"};
            for (const char* l : loopback)
                if (addr == l) {
                    fclose(f);
                    return uid;
                }
        }
        fclose(f);
    }
    return -1;
}

static int g15dOpen(TDEVICE* dev) {
    if (dev->width != 160 || dev->height != 43) {
        printf("Orvix: g15/g15daemon: the G15 LCD is 160 x 43, not %i x %i\n", dev->width, dev->height);
        return 0;
    }
    int fd = connectDaemon();
    if (fd < 0) {
        printf("Orvix: g15/g15daemon: no g15daemon on 127.0.0.1:%i\n", G15D_PORT);
        return 0;
    }
    // The daemon's protocol has no authentication: a service another user runs on the port
    // would see every frame and could send keys (1 and 4 end the program). The daemon runs
    // as root or as the user; anything else is refused before a byte is sent.
    const char* any = getenv("ORVIX_G15DAEMON_ANY_OWNER");
    long owner = listenerOwner();
    if (owner >= 0 && owner != 0 && owner != (long)getuid() && !(any && strcmp(any, "1") == 0)) {
        printf(
            "Orvix: g15/g15daemon: the service on 127.0.0.1:%i belongs to user %ld, not to root or "
            "this user: refused (ORVIX_G15DAEMON_ANY_OWNER=1 allows it)\n",
            G15D_PORT, owner);
        ::close(fd);
        return 0;
    }
    char hello[16];
    if (!os_fd_read_full(fd, hello, sizeof hello, G15D_TIMEOUT_MS) || memcmp(hello, "G15 daemon HELLO", 16) != 0 ||
        !os_fd_write_all(fd, "GBUF", 4, G15D_TIMEOUT_MS)) {
        printf("Orvix: g15/g15daemon: the service on 127.0.0.1:%i did not greet as g15daemon\n", G15D_PORT);
        ::close(fd);
        return 0;
    }
    dev->priv = new TG15D{fd, {}, false, 0};
    return 1;
}

static void g15dClose(TDEVICE* dev) {
    auto* g = static_cast<TG15D*>(dev->priv);
    if (!g) return;
    ::close(g->fd);
    delete g;
    dev->priv = nullptr;
}

static void markDead(TG15D* g) {
    if (!g->dead) printf("Orvix: g15/g15daemon: connection to the daemon lost\n");
    g->dead = true;
}

static int g15dBlit(TDEVICE* dev, const uint8_t* px) {
    auto* g = static_cast<TG15D*>(dev->priv);
    std::lock_guard<std::mutex> l(g->sendLock);
    if (g->dead) return 0;
    if (!os_fd_write_all(g->fd, px, G15D_FRAME, G15D_TIMEOUT_MS)) {
        markDead(g);
        return 0;
    }
    return 1;
}

static int g15dPoll(TDEVICE* dev, int* bits, int timeout_ms) {
    auto* g = static_cast<TG15D*>(dev->priv);
    uint32_t state = 0;
    {
        std::lock_guard<std::mutex> l(g->sendLock);
        if (g->dead) {
            usleep((useconds_t)timeout_ms * 1000);
            return 0;
        }
        char k = 'k';
        if (!os_fd_write_all(g->fd, &k, 1, G15D_TIMEOUT_MS, MSG_OOB)) {
            markDead(g);
            return 0;
        }
    }
    if (!os_fd_read_full(g->fd, &state, sizeof state, G15D_TIMEOUT_MS)) {
        std::lock_guard<std::mutex> l(g->sendLock);
        markDead(g);
        return 0;
    }
    int now = ((state & G15_KEY_L2) ? 1 : 0) | ((state & G15_KEY_L3) ? 2 : 0) | ((state & G15_KEY_L4) ? 4 : 0) |
              ((state & G15_KEY_L5) ? 8 : 0);
    int pressed = now & ~g->held;
    g->held = now;
    if (!pressed) {
        usleep((useconds_t)(timeout_ms < G15D_KEYPOLL_MS ? timeout_ms : G15D_KEYPOLL_MS) * 1000);
        return 0;
    }
    *bits = now;
    return 1;
}

const TORVIXPORT orvix_port_g15daemon = {"g15", "g15daemon", 1, g15dOpen, g15dClose, g15dBlit, g15dPoll, nullptr};
