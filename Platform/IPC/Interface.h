// The table of what one side of a connection answers: each method by name with the kinds of its arguments, and the
// kinds its reply carries when the caller waits for one. Every message that arrives is checked against it before
// anything acts on it; the contents of lists and dictionaries must be property-list values (text, integer, float,
// flag, list, dictionary).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/IPC/Message.h"
#include "Platform/IPC/Value.h"

namespace platform::ipc {

struct ArgumentType {
    Value::Kind kind = Value::Kind::none;
    // Whether none may stand in its place.
    bool optional = false;
};

struct MethodSignature {
    std::string name;
    std::vector<ArgumentType> arguments;
    // The reply's arguments; none for a method that is called without waiting.
    std::optional<std::vector<ArgumentType>> reply;
};

class Interface {
public:
    Interface(std::string name, std::vector<MethodSignature> methods);

    const std::string& name() const { return name_; }
    const std::vector<MethodSignature>& methods() const { return methods_; }
    // None for a name the table does not have.
    const MethodSignature* method(const std::string& name) const;

    // Throws ConnectionError (malformedMessage) unless the call names a method of the table, carries a reply
    // number exactly when the method has a reply, and has the method's number of arguments, each of its kind.
    // Gives the method.
    const MethodSignature& checkCall(const Message& call) const;
    // The same for a reply to a call of the method.
    static void checkReply(const MethodSignature& method, const Message& reply);

private:
    std::string name_;
    std::vector<MethodSignature> methods_;
};

} // namespace platform::ipc
