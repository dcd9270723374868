// Readers of PNG files that we did not write, for any test that checks a PNG the program wrote: pngcheck (every
// chunk's length, type and CRC, the zlib stream, the end chunk) and libpng's own decoder run strictly (default CRC
// handling, benign errors and warnings fatal, every row and the end chunk read). Our decoder agreeing with our
// encoder proves nothing; these are the readers other programs use.
//
//   EXPECT_TRUE(independentReadersAcceptPNG(path));          // a PNG file
//   EXPECT_TRUE(independentReadersAcceptPNG(bytes));         // PNG bytes in memory (written to a temporary file)
//   StrictPNG image;
//   ASSERT_TRUE(strictLibpngDecodes(bytes, &image));         // and what libpng decoded, to compare with
//
// Test programs get the pngcheck program's path as LUMATEX_PNGCHECK and link libpng (cmake/Lumatex.cmake).
#pragma once

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::imaging::testing {

// The image as libpng gives it without transformations: rows as stored (16-bit samples big-endian), top row first.
struct StrictPNG {
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = 0, channels = 0;
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> pixels;
};

namespace detail {

struct StrictRead {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    char message[256] = {};
};

inline void strictError(png_structp png, png_const_charp message) {
    auto* read = static_cast<StrictRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof(read->message), "%s", message ? message : "an error");
    png_longjmp(png, 1);
}

inline void strictWarning(png_structp png, png_const_charp message) {
    auto* read = static_cast<StrictRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof(read->message), "warning: %s", message ? message : "a warning");
    png_longjmp(png, 1);
}

inline void strictInput(png_structp png, png_bytep out, png_size_t count) {
    auto* read = static_cast<StrictRead*>(png_get_io_ptr(png));
    if (count > read->bytes.size() - read->position) png_error(png, "the file ends too early");
    std::memcpy(out, read->bytes.data() + read->position, count);
    read->position += count;
}

// The frames that call setjmp own no C++ objects: libpng leaves them by longjmp.
inline bool strictHeader(png_structp png, png_infop info, StrictRead& read) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_benign_errors(png, 0);
    png_set_read_fn(png, &read, strictInput);
    png_read_info(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

inline bool strictRows(png_structp png, png_infop info, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

} // namespace detail

// Decodes bytes with libpng, strictly; decoded (when given) receives the image.
inline ::testing::AssertionResult strictLibpngDecodes(std::span<const std::uint8_t> bytes,
                                                      StrictPNG* decoded = nullptr) {
    detail::StrictRead read{bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, detail::strictError, detail::strictWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ::testing::AssertionFailure() << "libpng could not start";
    }
    StrictPNG image;
    std::vector<png_bytep> rows;
    bool good = detail::strictHeader(png, info, read);
    if (good) {
        image.width = png_get_image_width(png, info);
        image.height = png_get_image_height(png, info);
        image.bitDepth = png_get_bit_depth(png, info);
        image.colorType = png_get_color_type(png, info);
        image.channels = png_get_channels(png, info);
        image.rowBytes = png_get_rowbytes(png, info);
        image.pixels.resize(image.rowBytes * image.height);
        for (std::uint32_t y = 0; y < image.height; ++y)
            rows.push_back(image.pixels.data() + image.rowBytes * y);
        good = detail::strictRows(png, info, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!good) return ::testing::AssertionFailure() << "libpng refuses the PNG: " << read.message;
    if (read.position != bytes.size())
        return ::testing::AssertionFailure() << "libpng read " << read.position << " of the PNG's " << bytes.size()
                                             << " bytes: something follows the end chunk";
    if (decoded) *decoded = std::move(image);
    return ::testing::AssertionSuccess();
}

// Runs pngcheck on the file; its report is the failure's message.
inline ::testing::AssertionResult pngcheckAccepts(const std::filesystem::path& file) {
#ifdef LUMATEX_PNGCHECK
    const std::string program = LUMATEX_PNGCHECK;
#else
    const std::string program = "/usr/bin/pngcheck";
#endif
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "no pipe for pngcheck";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    std::string path = file.string();
    std::string name = program;
    char* argv[] = {name.data(), path.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof(buffer))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, std::size_t(n));
    }
    ::close(ends[0]);
    if (spawned != 0) return ::testing::AssertionFailure() << "pngcheck (" << program << ") could not be started";
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "pngcheck refuses " << file << ": " << report;
    return ::testing::AssertionSuccess();
}

// Both readers over a PNG file.
inline ::testing::AssertionResult independentReadersAcceptPNG(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) return ::testing::AssertionFailure() << "the PNG " << file << " could not be read";
    if (auto strict = strictLibpngDecodes(bytes); !strict) return strict << " (" << file.string() << ")";
    return pngcheckAccepts(file);
}

// Both readers over PNG bytes, which pngcheck reads from a temporary file.
inline ::testing::AssertionResult independentReadersAcceptPNG(std::span<const std::uint8_t> bytes) {
    if (auto strict = strictLibpngDecodes(bytes); !strict) return strict;
    std::string pattern = (std::filesystem::temp_directory_path() / "lumatex-pngcheck-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return ::testing::AssertionFailure() << "no temporary file for pngcheck";
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += std::size_t(n);
    }
    ::close(fd);
    ::testing::AssertionResult result = written == bytes.size()
                                            ? pngcheckAccepts(pattern)
                                            : ::testing::AssertionFailure() << "the temporary file was not written";
    std::filesystem::remove(pattern);
    return result;
}

} // namespace platform::imaging::testing
