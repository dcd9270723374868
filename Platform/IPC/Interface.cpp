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

void checkArguments(const std::string& what, const std::vector<ArgumentType>& types,
                    const std::vector<Value>& arguments) {
    if (arguments.size() != types.size())
        malformed(what + " with " + std::to_string(arguments.size()) + " arguments, not " +
                  std::to_string(types.size()));
    for (std::size_t i = 0; i < types.size(); ++i) {
        const Value& argument = arguments[i];
        const ArgumentType& type = types[i];
        if (argument.kind() == Value::Kind::none && type.optional) continue;
        if (argument.kind() != type.kind)
            malformed(what + ": argument " + std::to_string(i + 1) + " is " + Value::kindName(argument.kind()) +
                      ", not " + Value::kindName(type.kind));
        if ((type.kind == Value::Kind::list || type.kind == Value::Kind::dictionary) && !isPropertyList(argument))
            malformed(what + ": argument " + std::to_string(i + 1) + " holds values that are no property list");
    }
}

} // namespace

Interface::Interface(std::string name, std::vector<MethodSignature> methods)
    : name_(std::move(name)), methods_(std::move(methods)) {}

const MethodSignature* Interface::method(const std::string& name) const {
    for (const MethodSignature& signature : methods_)
        if (signature.name == name) return &signature;
    return nullptr;
}

const MethodSignature& Interface::checkCall(const Message& call) const {
    if (call.kind != Message::Kind::call) malformed("a reply where a call belongs");
    const MethodSignature* signature = method(call.method);
    if (!signature) malformed("a call of \"" + call.method + "\", which " + name_ + " does not have");
    if (signature->reply.has_value() != call.replyID.has_value())
        malformed("a call of \"" + call.method + "\" " + (signature->reply ? "without" : "with") + " a reply number");
    checkArguments("a call of \"" + call.method + "\"", signature->arguments, call.arguments);
    return *signature;
}

void Interface::checkReply(const MethodSignature& method, const Message& reply) {
    if (reply.kind != Message::Kind::reply || !method.reply)
        malformed("a reply to \"" + method.name + "\", which has none");
    checkArguments("a reply to \"" + method.name + "\"", *method.reply, reply.arguments);
}

} // namespace platform::ipc
