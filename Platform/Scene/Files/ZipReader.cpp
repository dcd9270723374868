#include "Platform/Scene/Files/ZipReader.h"

#include "Platform/Scene/Files/SceneFileError.h"

namespace platform::scene::detail {

namespace {

constexpr std::uint32_t endSignature = 0x06054b50, centralSignature = 0x02014b50, localSignature = 0x04034b50;
constexpr std::size_t endSize = 22, centralSize = 46, localSize = 30;

class Archive {
public:
    Archive(std::span<const std::uint8_t> bytes, const std::filesystem::path& file) : bytes_(bytes), file_(file) {}

    [[noreturn]] void fail(const std::string& reason) const {
        throw SceneFileError(SceneFileError::Code::malformed, file_, reason);
    }
    std::uint32_t le32(std::uint64_t at) const {
        check(at, 4);
        return std::uint32_t(bytes_[at]) | std::uint32_t(bytes_[at + 1]) << 8 | std::uint32_t(bytes_[at + 2]) << 16 |
               std::uint32_t(bytes_[at + 3]) << 24;
    }
    std::uint16_t le16(std::uint64_t at) const {
        check(at, 2);
        return std::uint16_t(bytes_[at] | bytes_[at + 1] << 8);
    }
    void check(std::uint64_t at, std::uint64_t size) const {
        if (at > bytes_.size() || size > bytes_.size() - at) fail("the package's directory points past its end");
    }

    std::vector<ZipMember> members() const {
        if (bytes_.size() < endSize) fail("the file is too short to be a zip package");
        // The end record sits at the end, behind a comment of at most 65535 bytes.
        std::uint64_t end = bytes_.size() - endSize;
        const std::uint64_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
        while (le32(end) != endSignature) {
            if (end == lowest) fail("the file is not a zip package (no end record)");
            --end;
        }
        const std::uint16_t count = le16(end + 10);
        const std::uint32_t directorySize = le32(end + 12), directory = le32(end + 16);
        if (count == 0xFFFF || directory == 0xFFFFFFFF) fail("zip64 packages are not read");
        check(directory, directorySize);
        if (std::uint64_t(count) * centralSize > directorySize)
            fail("the package's directory is shorter than its count");
        std::vector<ZipMember> out;
        std::uint64_t at = directory;
        for (std::uint16_t i = 0; i < count; ++i) {
            if (le32(at) != centralSignature) fail("a damaged entry in the package's directory");
            const std::uint16_t flags = le16(at + 8), method = le16(at + 10);
            const std::uint32_t compressedSize = le32(at + 20), size = le32(at + 24);
            const std::uint16_t nameLength = le16(at + 28), extraLength = le16(at + 30), commentLength = le16(at + 32);
            const std::uint32_t local = le32(at + 42);
            check(at + centralSize, nameLength);
            ZipMember m;
            m.name.assign(reinterpret_cast<const char*>(bytes_.data() + at + centralSize), nameLength);
            if (flags & 1) fail("the package member \"" + m.name + "\" is encrypted");
            if (method != 0 || compressedSize != size)
                fail("the package member \"" + m.name + "\" is compressed; USD packages store their members");
            if (size == 0xFFFFFFFF || local == 0xFFFFFFFF) fail("zip64 packages are not read");
            if (le32(local) != localSignature) fail("the package member \"" + m.name + "\" has no local header");
            m.offset = std::uint64_t(local) + localSize + le16(local + 26) + le16(local + 28);
            m.size = size;
            check(m.offset, m.size);
            out.push_back(std::move(m));
            at += centralSize + nameLength + extraLength + commentLength;
        }
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
    const std::filesystem::path& file_;
};

} // namespace

std::vector<ZipMember> zipMembers(std::span<const std::uint8_t> archive, const std::filesystem::path& file) {
    return Archive(archive, file).members();
}

} // namespace platform::scene::detail
