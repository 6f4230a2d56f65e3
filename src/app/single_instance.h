#pragma once
// One running suite per profile: main() takes the profile's lock before the
// window is built, or hands its file (or a request to come to the front) to
// the suite that holds it, over a local socket in the lock's private folder.
// Tests and kestrova-screenshots build windows in-process and take no lock.

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/instance_lock.h"

class QLocalSocket;

namespace kestrova {

class KestrovaApp;

// How long a second start waits for the running suite (which may still be
// building its window) to take its request.
inline constexpr std::chrono::milliseconds HANDOVER_PATIENCE{5000};

enum class StartRole {
    First,       // the lock is ours: build the window
    HandedOver,  // the running suite took the request: exit 0
    NoAnswer,    // the holder lives but did not take the request in time
};

struct StartClaim {
    StartRole role = StartRole::NoAnswer;
    std::optional<platform::InstanceLock> lock;  // held when First
};

// Takes the lock of places, or sends the running suite `file` (absolute) or,
// without one, a request to come to the front. Keeps trying for `patience`:
// a holder that is still starting up does not listen yet, and a holder that
// ends meanwhile leaves the lock free.
StartClaim claim_or_hand_over(const platform::InstancePlaces& places, const std::optional<std::filesystem::path>& file,
                              std::chrono::milliseconds patience = HANDOVER_PATIENCE);

// The request bytes: "raise" NUL, or "open" NUL path NUL.
QByteArray handover_request(const std::optional<std::filesystem::path>& file);

// The running suite's end: answers each request at once, brings the window
// (or its open dialog) to the front and opens handed files through the
// command line's routing, one at a time and only while no modal dialog is
// open.
class HandoverServer : public QObject {
public:
    HandoverServer(KestrovaApp& window, std::filesystem::path socket);
    ~HandoverServer() override;

    // Removes a socket a crashed suite left (the caller holds the lock, so
    // no live suite owns it) and listens; false when listening failed.
    bool listen();
    // Files taken but not opened yet.
    std::size_t pending() const { return pending_.size(); }

private:
    void accept_connections();
    void read_request(QLocalSocket* socket);
    void bring_to_front();
    void open_next();

    KestrovaApp& window_;
    std::filesystem::path socket_path_;
    // Declared before the server: its sockets, ending with it, still
    // report their disconnection into these.
    std::map<QLocalSocket*, QByteArray> partial_;
    std::deque<std::filesystem::path> pending_;
    QLocalServer server_;
    QTimer open_timer_;
};

}  // namespace kestrova
