// Values keep their kind on the wire, frames come whole however the stream cuts them, and every malformed frame or
// message that breaks the interface table is refused with an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/IPC/ConnectionError.h"
#include "Platform/IPC/Frame.h"
#include "Platform/IPC/Interface.h"

using namespace platform::ipc;
using Kind = Value::Kind;

namespace {

std::vector<std::uint8_t> rawFrame(const std::string& json) {
    const auto length = static_cast<std::uint32_t>(json.size());
    std::string frame;
    for (int i = 0; i < 4; ++i)
        frame.push_back(static_cast<char>(length >> (8 * i)));
    frame += json;
    return std::vector<std::uint8_t>(frame.begin(), frame.end());
}

Message readOne(const std::vector<std::uint8_t>& bytes) {
    FrameReader reader;
    reader.append(bytes);
    auto message = reader.next();
    if (!message) throw std::runtime_error("no whole frame");
    return *message;
}

const Interface& table() {
    static const Interface interface(
        "Sample", {
                      {"open", {{Kind::url}, {Kind::text}, {Kind::dictionary, true}}, std::vector<ArgumentType>{}},
                      {"progress", {{Kind::url}, {Kind::number}}, std::nullopt},
                      {"failed", {{Kind::url}, {Kind::error}}, std::nullopt},
                  });
    return interface;
}

} // namespace

TEST(FrameTest, EveryKindComesBackAsItWent) {
    const Value::Dictionary options{{"textureSize", Value(1024)},
                                    {"imageQuality", Value(80.0)},
                                    {"flags", Value(Value::List{Value(true), Value("x")})}};
    const Message sent{Message::Kind::call,
                       "open",
                       {Value(FileURL{"/tmp/a b.pbr"}), Value("obj"), Value(options), Value(),
                        Value(ErrorValue{"ExporterError", 3, "Unsupported.", std::nullopt}),
                        Value(ErrorValue{"D", -1, "d", "why"})},
                       7};
    const Message received = readOne(encodeFrame(sent));
    EXPECT_EQ(received, sent);
    const Value::Dictionary* back = received.arguments[2].dictionary();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->at("textureSize").kind(), Kind::integer);
    EXPECT_EQ(back->at("imageQuality").kind(), Kind::number);
    EXPECT_EQ(received.arguments[0].kind(), Kind::url);
}

TEST(FrameTest, FramesComeWholeHoweverTheStreamIsCut) {
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 3; ++i) {
        const auto frame =
            encodeFrame({Message::Kind::call, "progress", {Value(FileURL{"/d.obj"}), Value(i * 0.5)}, std::nullopt});
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    FrameReader reader;
    std::vector<double> seen;
    for (const std::uint8_t byte : stream) {
        reader.append(std::span<const std::uint8_t>(&byte, 1));
        while (auto message = reader.next())
            seen.push_back(*message->arguments[1].number());
    }
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(reader.pendingBytes(), 0u);
}

TEST(FrameTest, MalformedFramesAreRefused) {
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    std::string deepValue = "null";
    for (int i = 0; i < kMaximumValueDepth + 2; ++i)
        deepValue = "{\"list\":[" + deepValue + "]}";
    const std::vector<std::pair<const char*, std::string>> cases{
        {"not JSON", "{\"call\":\"open\",\"arguments\":["},
        {"not UTF-8", std::string("{\"call\":\"open\xff\",\"arguments\":[]}")},
        {"no object", "[1,2]"},
        {"neither call nor reply", "{\"arguments\":[]}"},
        {"no arguments", "{\"call\":\"open\"}"},
        {"unknown key", "{\"call\":\"open\",\"arguments\":[],\"extra\":1}"},
        {"empty method", "{\"call\":\"\",\"arguments\":[]}"},
        {"reply number as text", "{\"reply\":\"1\",\"arguments\":[]}"},
        {"unknown value kind", "{\"call\":\"open\",\"arguments\":[{\"date\":1}]}"},
        {"two kinds in one value", "{\"call\":\"open\",\"arguments\":[{\"text\":\"a\",\"integer\":1}]}"},
        {"relative URL", "{\"call\":\"open\",\"arguments\":[{\"url\":\"a/b\"}]}"},
        {"a float too large for a double", "{\"call\":\"open\",\"arguments\":[{\"float\":1e999}]}"},
        {"integer as float", "{\"call\":\"open\",\"arguments\":[{\"integer\":1.5}]}"},
        {"integer outside 64 bits", "{\"call\":\"open\",\"arguments\":[{\"integer\":18446744073709551615}]}"},
        {"error without code", "{\"call\":\"f\",\"arguments\":[{\"error\":{\"domain\":\"d\",\"description\":\"x\"}}]}"},
        {"nested too deeply as JSON", "{\"call\":\"open\",\"arguments\":" + deep + "}"},
        {"values nested too deeply", "{\"call\":\"open\",\"arguments\":[" + deepValue + "]}"},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        try {
            readOne(rawFrame(json));
            ADD_FAILURE() << "read";
        } catch (const ConnectionError& error) {
            EXPECT_EQ(error.errorCode(), ConnectionError::Code::malformedMessage);
        }
    }
}

TEST(FrameTest, AFrameOverTheLimitIsRefusedFromItsLengthAlone) {
    const std::uint32_t length = kMaximumFrameSize + 1;
    const std::vector<std::uint8_t> header{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                           static_cast<std::uint8_t>(length >> 16),
                                           static_cast<std::uint8_t>(length >> 24)};
    FrameReader reader;
    reader.append(header);
    EXPECT_THROW(reader.next(), ConnectionError);
    EXPECT_THROW(encodeFrame({Message::Kind::call, "open", {Value(std::string(kMaximumFrameSize, 'a'))}, std::nullopt}),
                 std::invalid_argument);
}

TEST(FrameTest, TheInterfaceTableChecksMethodCountAndKinds) {
    const Value url(FileURL{"/a.pbr"});
    const Value options(Value::Dictionary{{"k", Value(1)}});
    struct Case {
        const char* name;
        Message message;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"fits", {Message::Kind::call, "open", {url, Value("obj"), options}, 1}, true},
        {"optional dictionary absent", {Message::Kind::call, "open", {url, Value("obj"), Value()}, 1}, true},
        {"unknown method", {Message::Kind::call, "close", {url}, std::nullopt}, false},
        {"too few arguments", {Message::Kind::call, "open", {url, Value("obj")}, 1}, false},
        {"too many arguments", {Message::Kind::call, "progress", {url, Value(0.5), Value(1)}, std::nullopt}, false},
        {"an integer where a URL belongs",
         {Message::Kind::call, "progress", {Value(1), Value(0.5)}, std::nullopt},
         false},
        {"text where a URL belongs", {Message::Kind::call, "open", {Value("/a.pbr"), Value("obj"), options}, 1}, false},
        {"an integer where a float belongs", {Message::Kind::call, "progress", {url, Value(1)}, std::nullopt}, false},
        {"none where it is required", {Message::Kind::call, "progress", {url, Value()}, std::nullopt}, false},
        {"a URL inside the options",
         {Message::Kind::call, "open", {url, Value("obj"), Value(Value::Dictionary{{"k", url}})}, 1},
         false},
        {"no reply number for a method with a reply",
         {Message::Kind::call, "open", {url, Value("obj"), options}, std::nullopt},
         false},
        {"a reply number for a method without", {Message::Kind::call, "progress", {url, Value(0.5)}, 4}, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        if (item.accepted)
            EXPECT_NO_THROW(table().checkCall(item.message));
        else
            EXPECT_THROW(table().checkCall(item.message), ConnectionError);
    }
    const MethodSignature& open = *table().method("open");
    EXPECT_NO_THROW(Interface::checkReply(open, {Message::Kind::reply, {}, {}, 1}));
    EXPECT_THROW(Interface::checkReply(open, {Message::Kind::reply, {}, {Value(1)}, 1}), ConnectionError);
}
