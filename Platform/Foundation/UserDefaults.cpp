/*
 * Keeps settings in two layers, the values read from the file over those registered in memory, and
 * answers lookups from the first layer that has the key. The typed getters take a copy through
 * object() under the mutex and convert it after the lock is released. The setters meet in
 * change(), which updates the stored layer, rewrites the whole file and then posts to observers
 * under the key's name. The program name picks the file of standard(), so it has to be set before
 * the first call there.
 */
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/StandardPaths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NumberText.h"

namespace platform::foundation {
namespace {

constexpr const char* logCategory = "UserDefaults";
constexpr const char* valueKey = "value";

// Guards the string behind programNameStorage().
std::mutex programMutex;
// A local static is built on first use, so the name can also be set or read while other globals
// are still being initialized.
std::string& programNameStorage() {
    static std::string name;
    return name;
}

// The name becomes a single path component. A slash or a dot name would lead to another folder,
// and a zero byte would cut the path short in system calls.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Linux links /proc/self/exe to the running binary; the fixed name stands in when the link cannot
// be read or yields no usable name.
std::string executableName() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    auto name = error ? std::string() : exe.filename().string();
    return isPlainFileName(name) ? name : std::string("lumatex");
}

// Changes ASCII letters only, whatever the locale: 'Y' (89) becomes 'y' (121), and the bytes of
// multi-byte UTF-8 characters pass unchanged.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Cuts the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. The range check comes first
// because casting a double outside the range of long long is undefined.
std::optional<long long> integerFromDouble(double value) {
    // The bounds are exactly representable; values outside them have no integer form.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) return std::nullopt;
    return static_cast<long long>(value);
}

} // namespace

UserDefaults& UserDefaults::standard() {
    // The path is worked out once, when the object is built; a later setProgramName no longer
    // moves the file.
    static UserDefaults defaults(defaultsFolder() / (programName() + ".json"));
    return defaults;
}

void UserDefaults::setProgramName(const std::string& name) {
    if (!isPlainFileName(name)) throw std::invalid_argument("not a plain program name: \"" + name + "\"");
    std::lock_guard lock(programMutex);
    programNameStorage() = name;
}

std::string UserDefaults::programName() {
    std::lock_guard lock(programMutex);
    auto& name = programNameStorage();
    // The executable's name is looked up once and then kept, until setProgramName overwrites it.
    if (name.empty()) name = executableName();
    return name;
}

std::filesystem::path UserDefaults::defaultsFolder() {
    // With no home folder at all the defaults live in the temporary folder for this run.
    return configHome().value_or(std::filesystem::temp_directory_path()) / "Lumatex";
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code error;
    // A missing file is the normal first run: stored_ stays an empty object and nothing is logged.
    if (!std::filesystem::exists(file_, error)) return;
    try {
        auto json = Json::parse(readFileText(file_));
        if (json.is_object()) {
            stored_ = std::move(json);
            return;
        }
        logWarning(logCategory, "ignoring defaults file " + file_.string() + ": it holds no JSON object");
    } catch (const std::exception& failure) {
        logWarning(logCategory, "ignoring defaults file " + file_.string() + ": " + failure.what());
    }
}

// The caller holds mutex_, which is not recursive. The result is a copy, so it stays valid after
// unlocking. A null found in the file still counts as stored and hides a registered value.
std::optional<UserDefaults::Json> UserDefaults::valueLocked(const std::string& key) const {
    if (auto it = stored_.find(key); it != stored_.end()) return *it;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

std::optional<UserDefaults::Json> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return valueLocked(key);
}

// Numbers count as true when they are not zero. Of the texts, "yes" and "true" in any case count,
// and so does one that reads as a non-zero number, such as "1"; anything else gives false.
bool UserDefaults::boolValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) {
        auto text = value->get<std::string>();
        auto lower = lowercased(text);
        if (lower == "yes" || lower == "true") return true;
        auto number = parseDouble(text);
        return number && *number != 0;
    }
    return false;
}

long long UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<long long>();
    if (value->is_number()) return integerFromDouble(value->get<double>()).value_or(0);
    if (value->is_string()) {
        auto text = value->get<std::string>();
        // Whole numbers are tried first, since a double would round those beyond 2^53. A text such
        // as "1.5" then goes through the double and gives 1.
        if (auto whole = parseInteger(text)) return *whole;
        if (auto number = parseDouble(text)) return integerFromDouble(*number).value_or(0);
    }
    return 0;
}

double UserDefaults::doubleValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return parseDouble(value->get<std::string>()).value_or(0);
    return 0;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_float()) return textFromDouble(value->get<double>());
    if (value->is_number()) return value->dump();
    return std::nullopt;
}

// One element that is not a string rejects the whole array instead of being skipped. An empty
// array gives an empty vector, which differs from none.
std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *value) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

void UserDefaults::setBool(const std::string& key, bool value) {
    change(key, Json(value));
}
void UserDefaults::setInteger(const std::string& key, long long value) {
    change(key, Json(value));
}
void UserDefaults::setDouble(const std::string& key, double value) {
    // JSON has no form for infinities and NaN; they would be written as null and lost.
    if (!std::isfinite(value)) {
        logWarning(logCategory, "not storing a non-finite number for \"" + key + "\"");
        return;
    }
    change(key, Json(value));
}
void UserDefaults::setString(const std::string& key, const std::string& value) {
    change(key, Json(value));
}
void UserDefaults::setStringArray(const std::string& key, const std::vector<std::string>& value) {
    change(key, Json(value));
}
void UserDefaults::setObject(const std::string& key, const Json& value) {
    change(key, value.is_null() ? std::nullopt : std::optional<Json>(value));
}
void UserDefaults::removeObject(const std::string& key) {
    change(key, std::nullopt);
}

// Compares with the stored layer to decide about writing, but with the value in force to decide
// about notifying. With 5 registered and nothing stored, setting 5 writes the file, so the choice
// outlives a different registration later, yet observers hear nothing because 5 was in force
// before and after.
void UserDefaults::change(const std::string& key, std::optional<Json> value) {
    std::optional<Json> before;
    std::optional<Json> after;
    {
        std::lock_guard lock(mutex_);
        before = valueLocked(key);
        auto it = stored_.find(key);
        bool same = value ? (it != stored_.end() && *it == *value) : it == stored_.end();
        if (same) return;
        if (value)
            stored_[key] = std::move(*value);
        else
            stored_.erase(key);
        // A failed write is logged and the change stays in memory, so the next change or
        // synchronize() writes it too.
        writeLocked();
        after = valueLocked(key);
    }
    // Observers run outside the lock, so they may read and change defaults themselves.
    if (before != after) observers_.post(key, this, {{valueKey, after}});
}

// Leaves the file alone. A key with a stored value keeps it, so registering 5 over a stored 3
// notifies nobody. The changes are collected first and posted once the lock is released, because
// observers may call back into this object.
void UserDefaults::registerDefaults(const std::map<std::string, Json>& defaults) {
    std::vector<std::pair<std::string, std::optional<Json>>> changed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : defaults) {
            auto before = valueLocked(key);
            registered_[key] = value;
            auto after = valueLocked(key);
            if (before != after) changed.emplace_back(key, std::move(after));
        }
    }
    for (auto& [key, value] : changed)
        observers_.post(key, this, {{valueKey, value}});
}

ObserverToken UserDefaults::observe(const std::string& key, Observer observer) {
    if (key.empty()) throw std::invalid_argument("UserDefaults::observe needs a key");
    return observers_.addObserver(key, this, [observer = std::move(observer)](const Notification& notification) {
        // The type asked for here has to match what change() and registerDefaults() post under
        // valueKey, an optional that is empty when the key has no value left.
        const auto* value = notification.value<std::optional<Json>>(valueKey);
        observer(notification.name, value ? *value : std::nullopt);
    });
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return writeLocked();
}

// The caller holds mutex_, so the file receives the changes in the order they were made.
// Registered values are not written. Standard exceptions end here as a logged false, so a full
// disk does not throw out of a setter.
bool UserDefaults::writeLocked() {
    try {
        // A bare file name has no parent folder to make.
        if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path());
        // Texts that are not valid UTF-8 are written with replacement characters rather than failing the write.
        auto text = stored_.dump(2, ' ', false, Json::error_handler_t::replace);
        text += '\n';
        writeFileAtomically(file_, text);
        return true;
    } catch (const std::exception& failure) {
        logError(logCategory, "could not write defaults file " + file_.string() + ": " + failure.what());
        return false;
    }
}

} // namespace platform::foundation
