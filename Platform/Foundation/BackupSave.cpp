#include "Platform/Foundation/BackupSave.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

// A copy of the open file's bytes at path, written atomically with that file's permissions and owner.
void writeCopy(const fs::path& path, const FileDescriptor& of, std::span<const std::uint8_t> bytes) {
    AtomicFile copy(path);
    copy.takeAttributes(of);
    copy.write(bytes);
    copy.commit();
}

} // namespace

void BackupSave::run(const std::function<std::string()>& encode) const {
    auto reached = [this](SaveStep step) {
        if (hook) hook(step);
    };

    reached(SaveStep::prepareFolder);
    const fs::path folder = file.parent_path();
    std::error_code error;
    if (!folder.empty() && !fs::exists(folder, error)) {
        fs::create_directories(folder, error);
        if (error) throw FileError(folder, error);
    }

    reached(SaveStep::encode);
    const std::string contents = encode();

    reached(SaveStep::writeTemporary);
    AtomicFile next(file);
    next.write(contents);
    next.sync();

    reached(SaveStep::keepBackup);
    // The current file is copied, not moved, to the backup: the file's name never goes missing.
    FileDescriptor previous = FileDescriptor::openIfPossible(next.target(), O_RDONLY | O_NONBLOCK);
    if (!previous && errno != ENOENT) throw FileError::fromErrno(next.target(), errno, FileError::Operation::read);
    if (previous) {
        const std::vector<std::uint8_t> bytes = previous.readAll();
        if (previousIsSound && keptAside && !previousIsSound(bytes)) writeCopy(keptAside(), previous, bytes);
        writeCopy(backup, previous, bytes);
    }

    reached(SaveStep::replace);
    next.replaceTarget();

    reached(SaveStep::syncFolder);
    next.syncTargetFolder();
}

} // namespace platform::foundation
