/*
 * Runs a loopback HTTPS server for tests, plus a helper that uses the openssl command line to make
 * a CA, a server certificate signed by it and a self-signed one, both for the same host names. The
 * constructor loads the certificate and key, binds an ephemeral loopback port and starts one
 * thread running serve. That thread handles one connection at a time: it reads the request head,
 * records it under the mutex, asks the handler for a Reply and writes it, optionally one byte at a
 * time. The destructor sets stop_ and joins, and requests() hands out a copy of what was recorded
 * so far.
 */
#include "tls_server.h"

#include "platform/platform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kestrova::testing_tls {

namespace fs = std::filesystem;

namespace {

// Output is discarded, so a failing command is only seen through its nonzero exit status, which
// becomes an exception.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Lowercases only ASCII letters and keeps the length, so offsets found in the result index the
// original text unchanged.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

}  // namespace

// names.at(0) throws on an empty list. For {"a.test","b.test"} ext.cnf holds
// "subjectAltName=DNS:a.test,DNS:b.test", and self.pem gets the same line through -addext, so it
// differs from server.pem only in who signed it. All certificates are valid for 2 days.
void make_certificates(const fs::path& folder, const std::vector<std::string>& names) {
    const std::string d = "'" + folder.string() + "'";
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string san = "subjectAltName=";
    for (std::size_t i = 0; i < names.size(); ++i) san += (i ? ",DNS:" : "DNS:") + names[i];
    std::ofstream(folder / "ext.cnf") << san << "\n";
    run("openssl req -x509 " + ec + " -keyout " + d + "/ca.key -out " + d + "/ca.pem -days 2 -subj /CN=KestrovaTestCA");
    run("openssl req " + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=" + names.at(0));
    run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -days 2 -out " +
        d + "/server.pem -extfile " + d + "/ext.cnf");
    run("openssl req -x509 " + ec + " -keyout " + d + "/self.key -out " + d + "/self.pem -days 2 -subj /CN=" + names.at(0) +
        " -addext " + san);
}

TlsServer::TlsServer(const fs::path& cert, const fs::path& key, std::function<Reply(const Request&)> handler)
    : handler_(std::move(handler)) {
    // With SIGPIPE ignored, a write to a client that has gone away returns an error instead of
    // ending the test process.
    platform::ignore_broken_pipe_signal();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("test TLS context");
    }
    ctx_ = ctx;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, read back below through getsockname.
    addr.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
        throw std::runtime_error("test TLS listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, so serve sees ctx_, listener_ and port_ already set.
    thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
    // serve checks stop_ at least every 50 ms, so the join returns quickly; the listener and
    // context are released only after it, since serve uses both.
    stop_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<Request> TlsServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TlsServer::serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms timeout keeps the loop rechecking stop_ while no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string raw;
            char buffer[4096];
            // Reads only up to the blank line ending the head, capped near 64 KiB; any body is
            // left unread.
            while (raw.find("\r\n\r\n") == std::string::npos && raw.size() < 65536) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                raw.append(buffer, static_cast<std::size_t>(n));
            }
            // In TLS 1.3 the handshake can end here before the client has
            // checked the certificate; a client that refuses it sends no request.
            if (raw.find("\r\n\r\n") == std::string::npos) {
                SSL_free(ssl);
                ::close(fd);
                continue;
            }
            Request request;
            request.raw = raw;
            // The path is the text between the first two spaces, e.g. "GET /v.json HTTP/1.1" gives
            // "/v.json".
            const std::size_t sp1 = raw.find(' ');
            const std::size_t sp2 = raw.find(' ', sp1 + 1);
            if (sp1 != std::string::npos && sp2 != std::string::npos) request.path = raw.substr(sp1 + 1, sp2 - sp1 - 1);
            // The header name is matched case-insensitively on the lowered copy; 8 is the length
            // of "\r\nhost: ", and the value runs to the next CRLF.
            const std::size_t host = lower(raw).find("\r\nhost: ");
            if (host != std::string::npos) {
                const std::size_t end = raw.find("\r\n", host + 8);
                request.host = raw.substr(host + 8, end - host - 8);
            }
            {
                std::lock_guard lock(mutex_);
                // Recorded before the handler runs, so requests() shows it even when the reply
                // fails to go out.
                requests_.push_back(request);
            }
            const Reply reply = handler_(request);
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nConnection: close\r\n";
            for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
            // Tests can turn send_length off so the client must read until the connection closes.
            if (reply.send_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
            head += "\r\n";
            bool ok = SSL_write(ssl, head.data(), static_cast<int>(head.size())) > 0;
            if (reply.trickle.count() == 0) {
                if (ok && !reply.body.empty()) SSL_write(ssl, reply.body.data(), static_cast<int>(reply.body.size()));
            } else {
                // Checking stop_ here lets the destructor cut a long trickle short.
                for (std::size_t i = 0; ok && i < reply.body.size() && !stop_; ++i) {
                    ok = SSL_write(ssl, reply.body.data() + i, 1) > 0;
                    pollfd wait{fd, POLLIN, 0};
                    ::poll(&wait, 1, static_cast<int>(reply.trickle.count()));  // wakes early when the client hangs up
                    char probe;
                    // A zero-byte peek means the client closed the connection, so the rest of the
                    // body is dropped.
                    if ((wait.revents & (POLLIN | POLLHUP)) != 0 && ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) break;
                }
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }
}

}  // namespace kestrova::testing_tls
