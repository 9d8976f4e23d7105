// brisel-defaults: changes the preferences of "omvara.Brisel" and announces the change, as the
// application does.
//   brisel-defaults write KEY [-string|-int|-bool] VALUE
//   brisel-defaults delete KEY
//   brisel-defaults post

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "brisel_version.h"
#include "distributed_notification_center.h"
#include "preferences.h"
#include "property_list.h"

using namespace platform;

namespace {

constexpr const char* kAppID = "omvara.Brisel";
constexpr const char* kChangeNotification = "omvara.Brisel.DockIconPreferenceChanged";

// Status 1 means the command line was understood but the work failed; usage() returns 2 for a
// command line that can't be carried out.
int fail(const std::string& message) {
    std::fprintf(stderr, "brisel-defaults: %s\n", message.c_str());
    return 1;
}

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "brisel-defaults: %s\n"
                 "usage: brisel-defaults write KEY [-string|-int|-bool] VALUE\n"
                 "       brisel-defaults delete KEY\n"
                 "       brisel-defaults post\n"
                 "       brisel-defaults --version\n",
                 problem.c_str());
    return 2;
}

// The value of `write KEY [TYPE] VALUE`, nullopt when the text does not fit the type.
std::optional<PropertyList> parseValue(std::string_view type, const std::string& text) {
    if (type == "-string") {
        return PropertyList::string(text);
    }
    if (type == "-int") {
        std::int64_t number = 0;
        // from_chars stops at the first character that is no digit, so the end check is what
        // refuses "42x". Empty text, a leading space or plus sign, and numbers beyond 64 bits are
        // refused too.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return PropertyList::integer(number);
    }
    if (type == "-bool") {
        if (text == "true" || text == "yes" || text == "1") {
            return PropertyList::boolean(true);
        }
        if (text == "false" || text == "no" || text == "0") {
            return PropertyList::boolean(false);
        }
    }
    // Reached by a -bool text outside the six spellings, such as "True", since the comparison is
    // case-sensitive, and by an unknown type.
    return std::nullopt;
}

// An empty value stands for removing the key, which is how write and delete share this one path.
// The result is the exit status.
int setValue(const std::string& key, const std::optional<PropertyList>& value) {
    std::string error;
    return CFPreferencesSetAppValue(key, value, kAppID, error) ? 0 : fail(error);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "--version" && argc == 2) {
        std::printf("brisel-defaults %s\n", BRISEL_VERSION);
        return 0;
    }
    if (command == "write" && (argc == 4 || argc == 5)) {
        // With four arguments the type is left out and the value is a string: "write K 5" stores
        // the text "5", while "write K -int 5" stores a number. The value is the last argument in
        // both forms.
        const std::string_view type = argc == 5 ? argv[3] : "-string";
        // Checked before parsing because parseValue answers nullopt both for an unknown type and
        // for a text that doesn't fit, and the two need different messages.
        if (type != "-string" && type != "-int" && type != "-bool") {
            return usage("unknown type " + std::string(type));
        }
        const std::optional<PropertyList> value = parseValue(type, argv[argc - 1]);
        if (!value) {
            return usage("\"" + std::string(argv[argc - 1]) + "\" is not a value of type " + std::string(type));
        }
        return setValue(argv[2], value);
    }
    if (command == "delete" && argc == 3) {
        return setValue(argv[2], std::nullopt);
    }
    // Sends the notification without setting a preference here.
    if (command == "post" && argc == 2) {
        std::string error;
        return NSDistributedNotificationCenter::defaultCenter().postNotificationName(kChangeNotification, std::nullopt,
                                                                                     error)
                   ? 0
                   : fail(error);
    }
    // A known command with the wrong number of arguments also ends up here, as each branch above
    // tests argc together with the name.
    return usage(command.empty() ? "no command" : "unknown command or wrong number of arguments");
}
