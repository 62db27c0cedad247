// A tiny HTTP server on 127.0.0.1 for the feed tests: answers every request with one
// configured response, or accepts and never answers.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A background thread accepts connections one at a time on a loopback port chosen by the system,
// reads the request head, then sends the configured response or keeps the socket open in silence.
// The test thread changes that answer through respond() and silence() at any moment, so the
// response, the silent flag and the last request are shared under m_, while the stop flag and the
// counter are atomics. held_ has no lock: only the thread uses it until the destructor has joined.
class TestHttpServer {
public:
    TestHttpServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;  // a port of our own
        bind(fd_, (sockaddr*)&a, sizeof a);
        listen(fd_, 16);
        socklen_t len = sizeof a;
        getsockname(fd_, (sockaddr*)&a, &len);
        port_ = ntohs(a.sin_port);
        // Started last, since run() needs the listening socket, and url() must already know the
        // port.
        thread_ = std::thread([this] { run(); });
    }
    ~TestHttpServer() {
        stop_ = true;
        // Join before closing anything, because run() uses fd_ and held_ unlocked. An idle loop
        // sees stop_ within its 50 ms poll; a client that sends nothing can delay it by 2 s.
        thread_.join();
        for (int c : held_) close(c);
        close(fd_);
    }

    // Every later request gets this status line and body.
    void respond(int status, const std::string& body, const char* type = "application/rss+xml") {
        std::lock_guard<std::mutex> g(m_);
        silent_ = false;
        response_ = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    // Accept connections, read the request, never answer.
    void silence() {
        std::lock_guard<std::mutex> g(m_);
        silent_ = true;
    }
    std::string url(const char* path = "/feed.xml") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_; }
    std::string lastRequest() {
        std::lock_guard<std::mutex> g(m_);
        return lastRequest_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req = readRequest(c);
            std::string resp;
            bool silent;
            {
                std::lock_guard<std::mutex> g(m_);
                lastRequest_ = req;
                resp = response_;
                silent = silent_;
            }
            // Counted after lastRequest_ is stored and before the answer goes out, so a client
            // that has its answer is already counted.
            ++requests_;
            if (silent) {
                held_.push_back(c);  // keep it open and quiet until the server ends
                continue;
            }
            for (size_t off = 0; off < resp.size();) {
                // send() may take only part of the data, so off advances by n. MSG_NOSIGNAL makes
                // a closed peer an error instead of a SIGPIPE that would kill the test program.
                ssize_t n = send(c, resp.data() + off, resp.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;  // the client stopped reading (a cut body)
                off += (size_t)n;
            }
            close(c);
        }
    }
    std::string readRequest(int c) {
        std::string req;
        char buf[2048];
        while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
            pollfd p = {c, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, (size_t)n);
        }
        return req;
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::mutex m_;
    std::string response_ = "HTTP/1.1 500 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::string lastRequest_;
    bool silent_ = false;
    std::vector<int> held_;
    std::thread thread_;
};
