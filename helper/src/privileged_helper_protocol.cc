/*
 * Binds the wire messages to the protocol's C++ methods. The description lists each message with
 * its selector, encoding, types and a delivery function; that function casts the exported object
 * back to the protocol, unpacks the arguments and wraps the ReplyBlock in a typed callback that
 * packs the answer into values. The delivery functions index the arguments directly, so they
 * depend on Interface::methodFor having checked count and types first.
 */
#include "privileged_helper_protocol.h"

#include "privileged_helper_messages.h"

namespace brisel::helper {
namespace {

using ipc::ReplyBlock;
using ipc::Value;
using ipc::ValueType;

// Nil, or a value of another type, comes out as nullopt, so a nil argument reaches the method as
// an absent one.
template <typename T>
std::optional<T> optionalOf(const Value& value) {
    if (const T* held = std::get_if<T>(&value)) return *held;
    return std::nullopt;
}

bool deliverPing(ipc::ExportedObject& object, const std::vector<Value>&, const ReplyBlock& reply) {
    auto* helper = dynamic_cast<PrivilegedHelperProtocol*>(&object);
    if (helper == nullptr) return false;
    // The callback holds its own copy of the block, which shares its state with the caller's copy,
    // so wasCalled() there also sees an answer given through this one.
    helper->pingWithReply([reply](const std::string& answer) { reply({Value(answer)}); });
    return true;
}

bool deliverTrash(ipc::ExportedObject& object, const std::vector<Value>& arguments, const ReplyBlock& reply) {
    auto* helper = dynamic_cast<PrivilegedHelperProtocol*>(&object);
    if (helper == nullptr) return false;
    std::optional<FileURL> trashDirectory;
    if (const auto url = optionalOf<ipc::FileURLValue>(arguments[1]))
        trashDirectory = FileURL::fileURLWithPath(url->path);
    // Serves both trash messages. The shorter one carries two arguments, so the size test fails
    // and interaction stays off; the longer one supplies the BOOL as its third.
    const bool allowUserInteraction = arguments.size() > 2 && optionalOf<bool>(arguments[2]).value_or(false);
    helper->trashItemAtPath(
        optionalOf<std::string>(arguments[0]), trashDirectory, allowUserInteraction,
        [reply](bool success, const std::optional<std::string>& errorText, const std::optional<FileURL>& newLocation) {
            // Puts back the trailing slash that marks a folder on the wire: a folder at /a/b is
            // sent as /a/b/, while the root stays / instead of becoming //.
            const auto path = [](const FileURL& url) {
                return url.hasDirectoryPath() && url.path() != "/" ? url.path() + "/" : url.path();
            };
            reply({Value(success), errorText ? Value(*errorText) : Value(),
                   newLocation ? Value(ipc::FileURLValue{path(*newLocation)}) : Value()});
        });
    return true;
}

}  // namespace

const ipc::ProtocolDescription& PrivilegedHelperProtocol::description() {
    // Static because Interface keeps only a pointer to the description, and methodFor returns
    // pointers into its method list. The value types of each entry must stay in step with its
    // encoding and with the order in which its delivery function reads arguments and builds the
    // reply.
    static const ipc::ProtocolDescription protocol{"PrivilegedHelperProtocol",
                                                   {
                                                       {std::string(messages::kPingSelector),
                                                        std::string(messages::kPingTypeEncoding),
                                                        {},
                                                        {ValueType::string},
                                                        &deliverPing},
                                                       {std::string(messages::kTrashSelector),
                                                        std::string(messages::kTrashTypeEncoding),
                                                        {ValueType::string, ValueType::fileURL},
                                                        {ValueType::boolean, ValueType::string, ValueType::fileURL},
                                                        &deliverTrash},
                                                       {std::string(messages::kInteractiveTrashSelector),
                                                        std::string(messages::kInteractiveTrashTypeEncoding),
                                                        {ValueType::string, ValueType::fileURL, ValueType::boolean},
                                                        {ValueType::boolean, ValueType::string, ValueType::fileURL},
                                                        &deliverTrash},
                                                   }};
    return protocol;
}

}  // namespace brisel::helper
