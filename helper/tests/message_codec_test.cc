/*
 * Checks that invocations and replies come back from the codec unchanged, and that bytes or text
 * that break its rules are refused, not repaired. Bad packets are made in two ways: written as XML
 * and turned into binary through libplist, or made by patching a byte in a packet the encoder
 * produced. Refusal shows as an empty result from the encode and decode functions, so the tests
 * mostly check presence. The last test takes decoded invocations a step further and asks an
 * Interface whether they match a method of the helper's protocol.
 */
#include "ipc/message_codec.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

#include "ipc/interface.h"
#include "privileged_helper_protocol.h"

namespace brisel::helper::ipc {
namespace {

// Encodes a property list written in XML as a binary one, the form on the wire.
std::string binaryFromXML(const std::string& xml) {
    // Starting from null lets the check below tell a failed parse from a parsed tree, and the XML
    // is printed to show which text was at fault.
    plist_t root = nullptr;
    plist_from_xml(xml.c_str(), static_cast<uint32_t>(xml.size()), &root);
    EXPECT_NE(root, nullptr) << xml;
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The length is passed because a binary property list contains zero bytes, at which a plain C
    // string would end. The copy is made before the buffer and the tree are freed.
    std::string result(bytes, length);
    free(bytes);
    plist_free(root);
    return result;
}

// The body is a run of key and value elements, so a test adds, drops or swaps one key by changing
// which fragments it joins.
std::string request(const std::string& body) {
    return binaryFromXML("<plist version=\"1.0\"><dict>" + body + "</dict></plist>");
}

// Covers the value kinds in use: text with a space, a file URL, a boolean, an empty value, and a
// URL with a two-byte UTF-8 character.
TEST(MessageCodecTest, RoundTrips) {
    const Invocation invocation{"trashItemAtPath:trashDirectory:withReply:",
                                "v40@0:8",
                                {Value(std::string("/a/report 1.pdf")), Value(FileURLValue{"/T/"})}};
    const auto decoded = decodeInvocation(encodeInvocation(invocation).value());
    // This one must stop the test, as the lines after it dereference the result.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->selector, invocation.selector);
    EXPECT_EQ(decoded->typeEncoding, invocation.typeEncoding);
    EXPECT_EQ(decoded->arguments, invocation.arguments);

    const std::vector<Value> reply = {Value(true), Value(), Value(FileURLValue{"/T/r\xC3\xA9port.pdf"})};
    EXPECT_EQ(decodeReply(encodeReply(reply).value()), reply);
}

// libplist cuts a string short at the first byte it can't convert to UTF-16
// ("/home/u/\xE9x" arrived as "/home/u/", which would trash the home folder),
// so only text that survives is encoded, or decoded.
TEST(MessageCodecTest, CarriesUTF8TextUnchangedAndRefusesOtherStrings) {
    // Sends the text both as a string and inside a file URL. No result means the encoder refused;
    // "URL changed" means that decoding failed or the URL came back different; otherwise the
    // decoded string is returned for comparison.
    const auto roundTrip = [](const std::string& text) -> std::optional<std::string> {
        const auto bytes = encodeInvocation({"pingWithReply:", "v", {Value(text), Value(FileURLValue{"/T/" + text})}});
        if (!bytes) return std::nullopt;
        const auto decoded = decodeInvocation(*bytes);
        if (!decoded || decoded->arguments[1] != Value(FileURLValue{"/T/" + text})) return "URL changed";
        return std::get<std::string>(decoded->arguments[0]);
    };
    // Valid text at the edges: a two-byte character, then U+1F600, U+FFFF and U+10FFFF, the last
    // code point there is, and the control character 0x7F. U+1F600 and U+10FFFF need surrogate
    // pairs in UTF-16.
    for (const std::string text : {"/caf\xC3\xA9", "/\xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF", "\x7F"}) {
        EXPECT_EQ(roundTrip(text), text) << text;
    }
    // The NUL row gives its length, 4, or the string would end after "/a". The overlong slash is
    // split into two literals because "e" is a hex digit and would be read as part of the escape
    // before it.
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"Latin-1", "/home/u/\xE9x"},
        {"NUL byte", std::string("/a\0b", 4)},
        {"overlong slash",
         "/x\xC0\xAF"
         "etc"},
        {"overlong NUL", "/x\xE0\x80\x80"},
        {"surrogate", "/x\xED\xA0\x80"},
        {"above U+10FFFF", "/x\xF4\x90\x80\x80"},
        {"cut short", "/x\xE2\x82"},
        {"lone continuation", "/x\x80"},
    };
    // The same text is tried as an argument, in a reply and as the selector, so that no way into a
    // packet skips the check.
    for (const auto& c : refused) {
        EXPECT_FALSE(roundTrip(c.text)) << c.what;
        EXPECT_FALSE(encodeReply({Value(c.text)})) << c.what;
        EXPECT_FALSE(encodeInvocation({c.text, "v", {}})) << c.what;
    }
    EXPECT_FALSE(encodeReply({Value(FileURLValue{"relative"})}));

    // The same bytes in a packet written by another encoder, which stores them
    // as they are: refused, not passed on.
    std::string packet = encodeReply({Value(std::string("/home/u/Xx"))}).value();
    // "/home/u/" is 8 characters long, so this overwrites the "X" with a lone Latin-1 byte. One
    // byte replaces another, so the packet's offsets and lengths still hold and the text is the
    // one thing wrong with it.
    packet[packet.find("/home/u/X") + 8] = '\xE9';
    EXPECT_FALSE(decodeReply(packet));
}

// The cases built from the three fragments differ from a good request in one respect, and the good
// request itself is accepted at the end. Without that last check, a mistake in the fragments would
// make the refusals pass for the wrong reason.
TEST(MessageCodecTest, RefusesWhatDoesNotFit) {
    const std::string selector = "<key>selector</key><string>pingWithReply:</string>";
    const std::string signature = "<key>signature</key><string>x</string>";
    const std::string noArguments = "<key>arguments</key><array/>";
    // The truncated case keeps the first 20 bytes and so loses the trailer that ends a binary
    // property list. The oversized one has a valid start but is 8 bytes over the limit.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not a property list", "hello, helper"},
        {"XML instead of binary", "<plist version=\"1.0\"><dict/></plist>"},
        {"truncated", request(selector + signature + noArguments).substr(0, 20)},
        {"missing key", request(selector + noArguments)},
        {"extra key", request(selector + signature + noArguments + "<key>more</key><true/>")},
        {"selector not a string", request("<key>selector</key><true/>" + signature + noArguments)},
        {"arguments not an array", request(selector + signature + "<key>arguments</key><dict/>")},
        {"integer argument", request(selector + signature + "<key>arguments</key><array><integer>1</integer></array>")},
        {"unknown class",
         request(selector + signature +
                 "<key>arguments</key><array><dict><key>NSData</key><string>x</string></dict></array>")},
        {"two classes", request(selector + signature +
                                "<key>arguments</key><array><dict><key>NSString</key><string>x</string>"
                                "<key>NSURL</key><string>/x</string></dict></array>")},
        {"relative URL", request(selector + signature +
                                 "<key>arguments</key><array><dict><key>NSURL</key><string>x</string></dict></array>")},
        {"oversized", "bplist00" + std::string(kMaximumMessageSize, 'x')},
    };
    for (const auto& c : cases) EXPECT_FALSE(decodeInvocation(c.bytes)) << c.what;
    // The signature here is just "x": decoding checks that it is a string, and leaves whether it
    // fits the selector to the Interface.
    EXPECT_TRUE(decodeInvocation(request(selector + signature + noArguments)));
}

// An invocation is held when its selector is known, its encoding equals the protocol's, and its
// arguments agree in number and class.
TEST(MessageCodecTest, InterfaceChecksSelectorEncodingAndArguments) {
    const Interface interface = Interface::withProtocol(PrivilegedHelperProtocol::description());
    const std::string ping = "pingWithReply:";
    const std::string pingEncoding = R"(v24@0:8@?<v@?@"NSString">16)";
    const std::string trash = "trashItemAtPath:trashDirectory:withReply:";
    const std::string trashEncoding = R"(v40@0:8@"NSString"16@"NSURL"24@?<v@?c@"NSString"@"NSURL">32)";
    // The reply block is not counted among the arguments, so ping takes none and trash takes two.
    // Empty values are accepted for both of trash's objects. One refused encoding differs from the
    // right one by a single letter, "B" for "c" inside the reply block.
    const struct {
        Invocation invocation;
        bool held;
    } cases[] = {
        {{ping, pingEncoding, {}}, true},
        {{trash, trashEncoding, {Value(std::string("/x")), Value(FileURLValue{"/T"})}}, true},
        {{trash, trashEncoding, {Value(), Value()}}, true},
        {{"deleteEverything:", pingEncoding, {}}, false},
        {{ping, "v24@0:8@?16", {}}, false},
        {{trash, R"(v40@0:8@"NSString"16@"NSURL"24@?<v@?B@"NSString"@"NSURL">32)", {Value(), Value()}}, false},
        {{ping, pingEncoding, {Value()}}, false},
        {{trash, trashEncoding, {Value()}}, false},
        {{trash, trashEncoding, {Value(true), Value()}}, false},
        {{trash, trashEncoding, {Value(FileURLValue{"/x"}), Value()}}, false},
        {{trash, trashEncoding, {Value(std::string("/x")), Value(std::string("/T"))}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(interface.methodFor(c.invocation) != nullptr, c.held)
            << c.invocation.selector << " " << c.invocation.typeEncoding << " " << c.invocation.arguments.size();
    }
}

}  // namespace
}  // namespace brisel::helper::ipc
