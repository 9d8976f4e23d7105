/*
 * Carries named notifications between processes as D-Bus signals. addObserverForName wraps the
 * block in an Observation, gives sd-bus a match rule narrowed by matchRuleValue, and keeps the
 * object in observations_. When a signal arrives, onNotificationSignal rebuilds the notification
 * and Observation::run decides whether the block is called. Posting and observing share one
 * connection attached to the main queue's loop, so blocks wait until that loop dispatches.
 */
#include "distributed_notification_center.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// One registered observer; it is also the token handed to the caller.
class Observation : public NSObject {
public:
    Observation(std::string name, std::optional<std::string> object, NSDistributedNotificationCenter::Block block)
        : name_(std::move(name)), object_(std::move(object)), block_(std::move(block)) {}
    // sd-bus holds a raw pointer to this object, so the match must be gone before the memory is.
    ~Observation() override { cancel(); }

    const std::string& name() const { return name_; }
    const std::optional<std::string>& object() const { return object_; }
    sd_bus_slot** slot() { return &slot_; }

    // Drops the bus match, so the block never runs again.
    void cancel() { slot_ = sd_bus_slot_unref(slot_); }

    // Checks name and object again, since either may have been left out of the match rule. An
    // observer with an object doesn't run for a notification that has none.
    void run(const NSNotification& notification) const {
        if (notification.name == name_ && (!object_ || notification.object == object_)) {
            block_(notification);
        }
    }

private:
    std::string name_;
    std::optional<std::string> object_;
    NSDistributedNotificationCenter::Block block_;
    // Null before a match is added and again after cancel. sd_bus_slot_unref accepts null and
    // returns null, so cancelling twice is harmless.
    sd_bus_slot* slot_ = nullptr;
};

// The value written so that dbus-daemon and sd-bus read it alike, or nullopt when it has no such
// form. dbus-daemon and sd-bus agree on quoted values without a quote inside, and on unquoted
// values with \' for a quote and no comma or backslash; anything else is left out of the rule and
// matched by Observation::run alone.
std::optional<std::string> matchRuleValue(const std::string& value) {
    // A comma or backslash is fine inside quotes: a,b becomes 'a,b'.
    if (value.find('\'') == std::string::npos) {
        return "'" + value + "'";
    }
    if (value.find_first_of(",\\") != std::string::npos) {
        return std::nullopt;
    }
    std::string escaped;
    for (const char c : value) {
        // For example, it's becomes it\'s, without quotes around it.
        escaped += c == '\'' ? std::string("\\'") : std::string(1, c);
    }
    return escaped;
}

int onNotificationSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* observation = static_cast<Observation*>(userdata);
    // Kept alive while its block runs, even when the block removes it.
    const std::shared_ptr<NSObject> keepAlive = observation->shared_from_this();

    const char* name = nullptr;
    // A signal that doesn't start with a string has no name and is ignored.
    if (sd_bus_message_read_basic(message, 's', &name) <= 0) {
        return 0;
    }
    // The strings read belong to the message, so they are copied into the notification.
    NSNotification notification{name, std::nullopt};
    const char* object = nullptr;
    if (sd_bus_message_read_basic(message, 's', &object) > 0) {
        notification.object = object;
    }
    observation->run(notification);
    // Zero lets sd-bus go on to other matches for the same signal.
    return 0;
}

}  // namespace

NSDistributedNotificationCenter& NSDistributedNotificationCenter::defaultCenter() {
    static NSDistributedNotificationCenter center;
    return center;
}

NSDistributedNotificationCenter::NSDistributedNotificationCenter() {
    sd_event* loop = NSOperationQueue::mainQueue().event();
    // A missing loop is reported as -ENOMEM, without trying the bus.
    connectionError_ = loop != nullptr ? sd_bus_open_user(&bus_) : -ENOMEM;
    if (connectionError_ >= 0) {
        connectionError_ = sd_bus_attach_event(bus_, loop, SD_EVENT_PRIORITY_NORMAL);
    }
    // A connection that can't be attached to the loop is dropped too, so bus_ is null exactly when
    // connectionError_ is negative.
    if (connectionError_ < 0) {
        bus_ = sd_bus_unref(bus_);
    } else {
        connectionError_ = 0;
    }
}

NSDistributedNotificationCenter::~NSDistributedNotificationCenter() {
    // Callers may still hold tokens. Cancelling them here clears their slots while the bus exists,
    // and their destructors then have nothing to release.
    for (const std::shared_ptr<NSObject>& observation : observations_) {
        static_cast<Observation&>(*observation).cancel();
    }
    if (bus_ != nullptr) {
        sd_bus_detach_event(bus_);
        sd_bus_close_unref(bus_);
    }
}

std::shared_ptr<NSObject> NSDistributedNotificationCenter::addObserverForName(const std::string& name,
                                                                              const std::optional<std::string>& object,
                                                                              [[maybe_unused]] NSOperationQueue& queue,
                                                                              Block block) {
    auto observation = std::make_shared<Observation>(name, object, std::move(block));
    if (bus_ == nullptr) {
        return observation;
    }
    std::string rule = std::string("type='signal',path='") + kObjectPath + "',interface='" + kInterface + "',member='" +
                       kSignalMember + "'";
    // Narrowing the rule spares this process signals it would discard. For name "Changed" and
    // object "it's, b" the rule gets arg0='Changed' but no arg1, and run compares the object.
    if (const std::optional<std::string> value = matchRuleValue(name)) {
        rule += ",arg0=" + *value;
    }
    if (const std::optional<std::string> value = object ? matchRuleValue(*object) : std::nullopt) {
        rule += ",arg1=" + *value;
    }
    // Synchronous, so that a notification posted after this returns is seen.
    if (sd_bus_add_match(bus_, observation->slot(), rule.c_str(), &onNotificationSignal, observation.get()) >= 0) {
        // This reference keeps the registration alive when the caller drops the token. If the
        // match fails, the token is returned but not stored, and its block is never called.
        observations_.push_back(observation);
    }
    return observation;
}

void NSDistributedNotificationCenter::removeObserver(const std::shared_ptr<NSObject>& observer) {
    // Compared by pointer, so the cast below is reached only for an object that addObserverForName
    // stored.
    const auto found = std::find(observations_.begin(), observations_.end(), observer);
    if (found == observations_.end()) {
        return;
    }
    // Erasing alone wouldn't end the match, because the caller's token still keeps the object
    // alive.
    static_cast<Observation&>(**found).cancel();
    observations_.erase(found);
}

bool NSDistributedNotificationCenter::postNotificationName(const std::string& name,
                                                           const std::optional<std::string>& object,
                                                           std::string& error) {
    if (bus_ == nullptr) {
        error = std::string("no D-Bus session bus: ") + std::strerror(-connectionError_);
        return false;
    }
    // The second argument is left out when there is no object, so receivers can tell that from an
    // empty one.
    int result =
        object ? sd_bus_emit_signal(bus_, kObjectPath, kInterface, kSignalMember, "ss", name.c_str(), object->c_str())
               : sd_bus_emit_signal(bus_, kObjectPath, kInterface, kSignalMember, "s", name.c_str());
    if (result >= 0) {
        // Sends the queued signal now instead of leaving it to the loop, so a process that posts
        // and exits at once still gets it out.
        result = sd_bus_flush(bus_);
    }
    if (result < 0) {
        error = "cannot post \"" + name + "\": " + std::strerror(-result);
        return false;
    }
    return true;
}

}  // namespace platform
