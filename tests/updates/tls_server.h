#pragma once
// A small HTTPS server on 127.0.0.1 for the update checker's tests, with
// certificates made by the test itself. Never listens beyond loopback.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova::testing_tls {

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool send_length = true;
    // Pause between single body bytes (a trickling peer); zero sends at once.
    std::chrono::milliseconds trickle{0};
};

struct Request {
    std::string host;
    std::string path;
    std::string raw;
};

// Keys and certificates in `folder`: ca.pem; server.pem/server.key for the
// given host names signed by the CA; self.pem/self.key self-signed.
void make_certificates(const std::filesystem::path& folder, const std::vector<std::string>& names);

class TlsServer {
public:
    TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key, std::function<Reply(const Request&)> handler);
    ~TlsServer();
    int port() const { return port_; }
    std::vector<Request> requests();

private:
    void serve();

    std::function<Reply(const Request&)> handler_;
    void* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace kestrova::testing_tls
