#include "Platform/Foundation/FileSink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

#include "Platform/Foundation/FileError.h"

namespace platform::foundation {

void FileSink::write(std::span<const std::uint8_t> bytes) {
    file_.writeAll(bytes);
    position_ += bytes.size();
    size_ = std::max(size_, position_);
}

void FileSink::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        throw FileError(file_.path(), std::strerror(EOVERFLOW));
    if (::lseek(file_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) throw FileError::fromErrno(file_.path(), errno);
    position_ = offset;
}

} // namespace platform::foundation
