#include "Platform/IPC/Interface.h"

#include "Platform/IPC/ConnectionError.h"

namespace platform::ipc {

namespace {

[[noreturn]] void malformed(const std::string& what) {
    throw ConnectionError(ConnectionError::Code::malformedMessage, what);
}

bool isPropertyList(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::text:
    case Value::Kind::integer:
    case Value::Kind::number:
    case Value::Kind::flag:
        return true;
    case Value::Kind::list:
        for (const Value& item : *value.list())
            if (!isPropertyList(item)) return false;
        return true;
    case Value::Kind::dictionary:
        for (const auto& [_, item] : *value.dictionary())
            if (!isPropertyList(item)) return false;
        return true;
    default:
        return false;
    }
}

void checkArguments(const std::string& what, const std::vector<ArgumentSpec>& specs,
                    const std::vector<Value>& arguments) {
    if (arguments.size() != specs.size())
        malformed(what + " with " + std::to_string(arguments.size()) + " arguments, not " +
                  std::to_string(specs.size()));
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const Value& argument = arguments[i];
        const ArgumentSpec& spec = specs[i];
        if (argument.kind() == Value::Kind::none && spec.optional) continue;
        if (argument.kind() != spec.kind)
            malformed(what + ": argument " + std::to_string(i + 1) + " is " + Value::kindName(argument.kind()) +
                      ", not " + Value::kindName(spec.kind));
        if ((spec.kind == Value::Kind::list || spec.kind == Value::Kind::dictionary) && !isPropertyList(argument))
            malformed(what + ": argument " + std::to_string(i + 1) + " holds values that are no property list");
    }
}

} // namespace

Interface::Interface(std::string name, std::vector<MethodSpec> methods)
    : name_(std::move(name)), methods_(std::move(methods)) {}

const MethodSpec* Interface::method(const std::string& name) const {
    for (const MethodSpec& spec : methods_)
        if (spec.name == name) return &spec;
    return nullptr;
}

const MethodSpec& Interface::checkCall(const Message& call) const {
    if (call.kind != Message::Kind::call) malformed("a reply where a call belongs");
    const MethodSpec* spec = method(call.method);
    if (!spec) malformed("a call of \"" + call.method + "\", which " + name_ + " does not have");
    if (spec->reply.has_value() != call.replyID.has_value())
        malformed("a call of \"" + call.method + "\" " + (spec->reply ? "without" : "with") + " a reply number");
    checkArguments("a call of \"" + call.method + "\"", spec->arguments, call.arguments);
    return *spec;
}

void Interface::checkReply(const MethodSpec& method, const Message& reply) {
    if (reply.kind != Message::Kind::reply || !method.reply)
        malformed("a reply to \"" + method.name + "\", which has none");
    checkArguments("a reply to \"" + method.name + "\"", *method.reply, reply.arguments);
}

} // namespace platform::ipc
