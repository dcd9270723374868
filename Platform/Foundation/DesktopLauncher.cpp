#include "Platform/Foundation/DesktopLauncher.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Foundation/DesktopApplications.h"
#include "Platform/Foundation/Error.h"

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorDomain = "DesktopLauncherError";

// The Exec line's arguments with their quoting removed; none for an open quote.
std::optional<std::vector<std::string>> splitArguments(const std::string& line) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size() && std::strchr("\"`$\\", line[i + 1])) {
                current.push_back(line[++i]);
            } else {
                current.push_back(c);
            }
        } else if (c == ' ' || c == '\t') {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~/", c);
}

} // namespace

std::string DesktopLauncher::fileURL(const fs::path& file) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : fs::absolute(file).string()) {
        if (c != 0 && isUnreserved(c)) {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(hex[c >> 4]);
            url.push_back(hex[c & 15]);
        }
    }
    return url;
}

std::optional<std::vector<std::string>> DesktopLauncher::commandLine(const Entry& entry,
                                                                     const std::vector<fs::path>& files) {
    const auto split = splitArguments(entry.exec);
    if (!split) return std::nullopt;
    std::vector<std::string> result;
    for (const std::string& argument : *split) {
        // A code that stands for a list (or the icon's two words) is an argument of its own.
        if (argument == "%F" || argument == "%U") {
            for (const fs::path& file : files)
                result.push_back(argument == "%F" ? file.string() : fileURL(file));
            continue;
        }
        if (argument == "%i") {
            if (entry.icon) {
                result.push_back("--icon");
                result.push_back(*entry.icon);
            }
            continue;
        }
        std::string expanded;
        bool dropped = false;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%') {
                expanded.push_back(argument[i]);
                continue;
            }
            if (i + 1 == argument.size()) return std::nullopt;
            switch (const char code = argument[++i]) {
            case '%':
                expanded.push_back('%');
                break;
            case 'f':
            case 'u':
                if (files.empty())
                    dropped = true;
                else
                    expanded += code == 'f' ? files.front().string() : fileURL(files.front());
                break;
            case 'c':
                expanded += entry.name;
                break;
            case 'k':
                expanded += entry.desktopFile.string();
                break;
            case 'F':
            case 'U':
            case 'i':
                // Only whole arguments may stand for several words.
                dropped = true;
                break;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                dropped = true;
                break;
            default:
                return std::nullopt;
            }
        }
        if (dropped && expanded.empty()) continue;
        result.push_back(std::move(expanded));
    }
    if (result.empty() || result.front().empty()) return std::nullopt;
    return result;
}

void DesktopLauncher::launch(const fs::path& desktopFile, const std::vector<fs::path>& files) {
    Entry entry;
    entry.desktopFile = desktopFile;
    const auto exec = desktopEntryValue(desktopFile, "Exec");
    if (!exec) throw Error(kErrorDomain, 1, "The application's entry \"" + desktopFile.string() + "\" has no command.");
    entry.exec = *exec;
    entry.name = desktopEntryValue(desktopFile, "Name").value_or(desktopFile.stem().string());
    entry.icon = desktopEntryValue(desktopFile, "Icon");
    const auto arguments = commandLine(entry, files);
    if (!arguments)
        throw Error(kErrorDomain, 2, "The application's entry \"" + desktopFile.string() + "\" has no usable command.");

    // Everything the children use is made before forking: between fork and exec only async-signal-safe calls run.
    std::vector<char*> argv;
    for (const std::string& argument : *arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw Error(kErrorDomain, 3, "Cannot start the application.", strerror(errno));
    const pid_t child = fork();
    if (child < 0) {
        const int reason = errno;
        close(report[0]);
        close(report[1]);
        throw Error(kErrorDomain, 3, "Cannot start the application.", strerror(reason));
    }
    if (child == 0) {
        // The intermediate child leaves at once, so the application is nobody's child to reap.
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execvp(argv[0], argv.data());
            const int reason = errno;
            [[maybe_unused]] const ssize_t written = write(report[1], &reason, sizeof reason);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when exec succeeded; else it carries exec's errno.
    int reason = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &reason, sizeof reason);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof reason))
        throw Error(kErrorDomain, 4, "Cannot start \"" + (*arguments)[0] + "\".", strerror(reason));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Error(kErrorDomain, 3, "Cannot start the application.");
}

} // namespace platform::foundation
