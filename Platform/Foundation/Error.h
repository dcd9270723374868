// The one base of every error the system throws: a std::exception that carries the case of its enumeration and
// answers the user-visible description and failure reason.
#pragma once

#include <exception>
#include <string>

namespace platform::foundation {

class Error : public std::exception {
public:
    Error(std::string domain, int code, std::string description, std::string failureReason = {})
        : domain_(std::move(domain)), code_(code), description_(std::move(description)),
          failureReason_(std::move(failureReason)) {}

    const char* what() const noexcept override { return description_.c_str(); }

    // The error's family ("PBRError", "ExporterError" ...) and the case within it.
    const std::string& domain() const noexcept { return domain_; }
    int code() const noexcept { return code_; }

    const std::string& errorDescription() const noexcept { return description_; }
    const std::string& failureReason() const noexcept { return failureReason_; }

private:
    std::string domain_;
    int code_;
    std::string description_;
    std::string failureReason_;
};

// Why an exception happened, in words: an Error's failure reason, or its description when it has none; what() of
// any other exception.
inline std::string reasonOf(const std::exception& exception) {
    if (const auto* error = dynamic_cast<const Error*>(&exception))
        return error->failureReason().empty() ? error->errorDescription() : error->failureReason();
    return exception.what();
}

} // namespace platform::foundation
