/*
 * Keeps one running suite per profile and passes later starts' requests to it over a local socket.
 * A new start loops in claim_or_hand_over: it tries the lock, else it sends its request and waits
 * for "ok\n", until its deadline. In the running suite, HandoverServer buffers each connection's
 * bytes in partial_ until a whole request has arrived. It then replies, raises the window and
 * queues any file in pending_, which a timer drains one file per round.
 */
#include "app/single_instance.h"

#include <QApplication>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <string>
#include <utility>

#include "app/kestrova_app.h"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype MAX_REQUEST_BYTES = 64 * 1024;
constexpr int CLIENT_TIMEOUT_MS = 5000;
constexpr int RETRY_MS = 100;
constexpr int OPEN_POLL_MS = 100;
// Appending the NUL makes it the sixth byte of the request; a plain literal would not count it in
// the size.
const QByteArray RAISE = QByteArray("raise", 5) + '\0';
const QByteArray OPEN = QByteArray("open", 4) + '\0';
const QByteArray REPLY = QByteArrayLiteral("ok\n");

// The result is never negative, since Qt's wait calls treat a negative timeout as no limit at all.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One request to whoever listens on the socket; true once it answered.
bool send_request(const fs::path& socket_path, const QByteArray& request, Clock::time_point deadline) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_path.string()));
    if (!socket.waitForConnected(remaining_ms(deadline))) return false;
    socket.write(request);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining_ms(deadline))) return false;
    }
    QByteArray reply;
    // Reads until a newline arrives. More bytes than "ok\n" holds means the answer is not the
    // expected one, so the send fails.
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(remaining_ms(deadline))) return false;
        reply += socket.readAll();
        if (reply.size() > REPLY.size()) return false;
    }
    return reply == REPLY;
}

}  // namespace

QByteArray handover_request(const std::optional<fs::path>& file) {
    if (!file) return RAISE;
    const std::string path = file->string();
    return OPEN + QByteArray(path.data(), static_cast<qsizetype>(path.size())) + '\0';
}

StartClaim claim_or_hand_over(const platform::InstancePlaces& places, const std::optional<fs::path>& file,
                              std::chrono::milliseconds patience) {
    const Clock::time_point deadline = Clock::now() + patience;
    const QByteArray request = handover_request(file);
    // The lock is tried again before each send: a holder that ended since the last round has left
    // it free. The sleep is cut to the time remaining, so the loop never overshoots the deadline.
    for (;;) {
        if (auto lock = platform::InstanceLock::try_acquire(places.lock_file)) {
            return StartClaim{StartRole::First, std::move(lock)};
        }
        if (send_request(places.socket, request, deadline)) return StartClaim{StartRole::HandedOver, std::nullopt};
        if (remaining_ms(deadline) == 0) return StartClaim{StartRole::NoAnswer, std::nullopt};
        QThread::msleep(static_cast<unsigned long>(std::min(RETRY_MS, remaining_ms(deadline))));
    }
}

HandoverServer::HandoverServer(KestrovaApp& window, fs::path socket)
    : window_(window), socket_path_(std::move(socket)) {
    // UserAccessOption limits connections to the same user.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] { accept_connections(); });
    // The timer retries the queued files every 100 ms while a dialog or a start-up step holds them
    // back.
    open_timer_.setInterval(OPEN_POLL_MS);
    connect(&open_timer_, &QTimer::timeout, this, [this] { open_next(); });
}

HandoverServer::~HandoverServer() { server_.close(); }

bool HandoverServer::listen() {
    const QString name = QString::fromStdString(socket_path_.string());
    QLocalServer::removeServer(name);
    return server_.listen(name);
}

void HandoverServer::accept_connections() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // operator[] inserts an empty buffer, which marks the socket as having a request still
        // open; read_request ignores sockets missing from the map.
        partial_[socket];
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_request(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            partial_.erase(socket);
            socket->deleteLater();
        });
        // A client that never finishes its request is dropped.
        QTimer::singleShot(CLIENT_TIMEOUT_MS, socket, [socket] { socket->abort(); });
        // Read at once, because bytes may have arrived before readyRead was connected.
        read_request(socket);
    }
}

void HandoverServer::read_request(QLocalSocket* socket) {
    const auto entry = partial_.find(socket);
    if (entry == partial_.end()) return;
    QByteArray& buffer = entry->second;
    buffer += socket->readAll();
    std::optional<fs::path> file;
    if (buffer.startsWith(OPEN)) {
        const qsizetype end = buffer.indexOf('\0', OPEN.size());
        if (end < 0 && buffer.size() <= MAX_REQUEST_BYTES) return;  // more to come
        // One non-empty path and nothing after it.
        if (end < 0 || end == OPEN.size() || end != buffer.size() - 1) {
            socket->abort();
            return;
        }
        file = fs::path(buffer.mid(OPEN.size(), end - OPEN.size()).toStdString());
    } else if (buffer != RAISE) {
        // A buffer that is still a prefix of either request waits for more bytes; any other
        // content drops the connection.
        if (!RAISE.startsWith(buffer) && !OPEN.startsWith(buffer)) socket->abort();
        return;
    }
    // Erased before replying, so any later bytes on this socket fail the lookup above and are
    // ignored.
    partial_.erase(entry);
    socket->write(REPLY);
    socket->disconnectFromServer();
    bring_to_front();
    if (file) {
        pending_.push_back(std::move(*file));
        open_timer_.start();
        // Also called at once, so the file opens without waiting a timer round when nothing holds
        // it back.
        open_next();
    }
}

void HandoverServer::bring_to_front() {
    // An open dialog stays in front of the window it belongs to.
    QWidget* target = QApplication::activeModalWidget();
    if (target == nullptr) {
        target = &window_;
        // A minimized window is restored to normal size; otherwise show() makes a hidden window
        // visible.
        if (window_.isMinimized()) {
            window_.showNormal();
        } else {
            window_.show();
        }
    }
    target->raise();
    target->activateWindow();
}

void HandoverServer::open_next() {
    if (pending_.empty()) {
        // The timer stops only here, once the queue is empty; read_request starts it again with
        // each new file.
        open_timer_.stop();
        return;
    }
    // While a dialog is open (or a start-up step still runs one) the file
    // waits; one file per round so that each may ask its own questions.
    if (QApplication::activeModalWidget() != nullptr || window_.startup_sequence().busy()) return;
    window_.open_path_later(std::move(pending_.front()), 0);
    pending_.pop_front();
}

}  // namespace kestrova
