#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "object.h"
#include "operation_queue.h"

namespace platform {

struct NSNotification {
    std::string name;
    std::optional<std::string> object;  // the sender's object, when the sender named one
};

// Notifications between processes of the current user, carried as signals on the D-Bus session
// bus. A notification is the signal kSignalMember of kInterface at kObjectPath; its first string
// argument is the notification's name and an optional second one the sender's object. Any
// connection may send one, so any sender counts. dbus-send can post one (one line):
//   dbus-send --session --type=signal /omvara/DistributedNotificationCenter
//     omvara.DistributedNotificationCenter.Notification string:NAME
// Used on the main thread only.
class NSDistributedNotificationCenter {
public:
    static constexpr const char* kObjectPath = "/omvara/DistributedNotificationCenter";
    static constexpr const char* kInterface = "omvara.DistributedNotificationCenter";
    static constexpr const char* kSignalMember = "Notification";

    using Block = std::function<void(const NSNotification&)>;

    // Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS) on first use.
    static NSDistributedNotificationCenter& defaultCenter();

    // Runs block for every notification called name, from any sender, or only for those posted
    // with this object when object is given. Blocks run on queue: the bus is dispatched by the
    // main queue's loop, the only queue there is. The registration lasts until removeObserver
    // with the returned token, whether or not the caller keeps the token. Without a session bus
    // the token registers nothing.
    std::shared_ptr<NSObject> addObserverForName(const std::string& name, const std::optional<std::string>& object,
                                                 NSOperationQueue& queue, Block block);

    // Ends the registration of a token from addObserverForName; no block of it runs afterwards.
    // Any other token, or nullptr, is ignored.
    void removeObserver(const std::shared_ptr<NSObject>& observer);

    // Sends the notification to every observer on the session bus, this process's included.
    // False with the reason in error when it could not be sent.
    bool postNotificationName(const std::string& name, const std::optional<std::string>& object, std::string& error);

    // 0 when connected to the session bus, else the negative errno of the failed connection.
    int connectionError() const { return connectionError_; }

    NSDistributedNotificationCenter(const NSDistributedNotificationCenter&) = delete;
    NSDistributedNotificationCenter& operator=(const NSDistributedNotificationCenter&) = delete;

private:
    NSDistributedNotificationCenter();
    ~NSDistributedNotificationCenter();

    sd_bus* bus_ = nullptr;
    int connectionError_ = 0;
    std::vector<std::shared_ptr<NSObject>> observations_;  // live registrations, in no order
};

}  // namespace platform
