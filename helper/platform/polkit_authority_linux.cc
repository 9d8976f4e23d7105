/*
 * Puts one authorization question to polkit over sd-bus and folds each way it can end into an
 * AuthorizationAnswer. checkAuthorization opens the bus, has appendRequest write the arguments in
 * the order the D-Bus method expects, makes a blocking call and reads the reply in its wire order.
 * A negative sd-bus result at any step leaves through failed(), so an error can't come out as
 * authorized. BusCall owns the handles across all those early returns.
 */
#include "platform/polkit_authority.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/system_error.h"

namespace brisel::helper::platform {
namespace {

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kObject = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr std::uint32_t kAllowUserInteraction = 1;
// Without interaction polkit answers at once; with it, a person types a
// password, so give them time before the request fails closed.
constexpr std::uint64_t kCheckTimeoutMicroseconds = 25'000'000;
constexpr std::uint64_t kInteractiveTimeoutMicroseconds = 300'000'000;

// sd-bus reports errors as negative errno values, hence the sign change: -111 is looked up as 111.
// The text of a D-Bus error reply is preferred when there is one. The outcome is left at its
// default, `failed`.
AuthorizationAnswer failed(const std::string& what, int result, const sd_bus_error* error = nullptr) {
    AuthorizationAnswer answer;
    answer.failure =
        what + ": " +
        (error != nullptr && sd_bus_error_is_set(error) && error->message != nullptr ? std::string(error->message)
                                                                                     : errorText(-result));
    return answer;
}

// Frees what sd-bus handed out, whichever way the call ends.
struct BusCall {
    sd_bus* bus = nullptr;
    sd_bus_message* request = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusCall() {
        // These calls accept null or unset values, so a return that filled only some of the fields
        // still cleans up properly.
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(request);
        sd_bus_flush_close_unref(bus);
    }
};

int appendRequest(sd_bus_message* request, const AuthorizationSubject& subject, const std::string& actionId,
                  const std::vector<std::pair<std::string, std::string>>& details, bool allowUserInteraction) {
    // The 3 counts the dictionary entries that follow and must change with them. The casts matter
    // because sd-bus reads these varargs at the width each type letter names: u and i are 32 bits,
    // t is 64.
    int result = sd_bus_message_append(request, "(sa{sv})s", "unix-process", 3, "pid", "u",
                                       static_cast<std::uint32_t>(subject.pid), "start-time", "t", subject.startTime,
                                       "uid", "i", static_cast<std::int32_t>(subject.uid), actionId.c_str());
    if (result < 0) return result;
    // Opened and closed even when `details` is empty: the array is part of the signature,
    // (sa{sv})sa{ss}us.
    if ((result = sd_bus_message_open_container(request, 'a', "{ss}")) < 0) return result;
    for (const auto& [key, value] : details) {
        if ((result = sd_bus_message_append(request, "{ss}", key.c_str(), value.c_str())) < 0) return result;
    }
    if ((result = sd_bus_message_close_container(request)) < 0) return result;
    return sd_bus_message_append(request, "us", allowUserInteraction ? kAllowUserInteraction : 0u, "");
}

}  // namespace

AuthorizationAnswer checkAuthorization(const AuthorizationSubject& subject, const std::string& actionId,
                                       const std::vector<std::pair<std::string, std::string>>& details,
                                       bool allowUserInteraction) {
    BusCall call;
    int result = sd_bus_open_system(&call.bus);
    if (result < 0) return failed("can't connect to the system bus", result);
    result =
        sd_bus_message_new_method_call(call.bus, &call.request, kService, kObject, kInterface, "CheckAuthorization");
    // Skipped when no message could be made, since there is nothing to append to then.
    if (result >= 0) result = appendRequest(call.request, subject, actionId, details, allowUserInteraction);
    if (result < 0) return failed("can't build the request to polkit", result);
    // An error reply from the other side also comes back as a negative result, with its text in
    // call.error.
    result = sd_bus_call(call.bus, call.request,
                         allowUserInteraction ? kInteractiveTimeoutMicroseconds : kCheckTimeoutMicroseconds,
                         &call.error, &call.reply);
    if (result < 0) return failed("polkit did not answer", result, &call.error);

    // Must be int: sd-bus stores a D-Bus boolean as an int, which would write past a C++ bool.
    int authorized = 0, challenge = 0;
    if ((result = sd_bus_message_enter_container(call.reply, 'r', "bba{ss}")) < 0 ||
        (result = sd_bus_message_read(call.reply, "bb", &authorized, &challenge)) < 0 ||
        (result = sd_bus_message_enter_container(call.reply, 'a', "{ss}")) < 0) {
        return failed("polkit's answer does not decode", result);
    }
    bool dismissed = false;
    const char* key = nullptr;
    const char* value = nullptr;
    // Gives 0 at the end of the array and a negative value on a decoding error. The strings belong
    // to the reply, so they are compared here and not kept.
    while ((result = sd_bus_message_read(call.reply, "{ss}", &key, &value)) > 0) {
        if (std::strcmp(key, "polkit.dismissed") == 0 && std::strcmp(value, "true") == 0) dismissed = true;
    }
    if (result < 0) return failed("polkit's answer does not decode", result);

    AuthorizationAnswer answer;
    using Outcome = AuthorizationAnswer::Outcome;
    // The order decides: authorized 0, challenge 1 and polkit.dismissed "true" give `dismissed`,
    // not `authenticationRequired`.
    answer.outcome = authorized  ? Outcome::authorized
                     : dismissed ? Outcome::dismissed
                     : challenge ? Outcome::authenticationRequired
                                 : Outcome::notAuthorized;
    return answer;
}

}  // namespace brisel::helper::platform
