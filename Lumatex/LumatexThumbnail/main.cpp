// lumatex-thumbnailer -s SIZE INPUT OUTPUT: the desktop's thumbnailer of Lumatex documents. INPUT is a file URI or
// a path; OUTPUT becomes a SIZE x SIZE PNG (SIZE from 1 to 1024), written beside it and renamed into place. The exit
// status is 0 only when the PNG is in place; otherwise there is no file and one line on stderr says why.
//
// The program needs no display, reads no user settings, writes nothing but OUTPUT and accepts a missing or
// read-only home folder.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Lumatex/LumatexPreview/PreviewDocument.h"
#include "Lumatex/LumatexThumbnail/ThumbnailProvider.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Imaging/ImageConversions.h"
#include "Platform/Render/Capabilities.h"
#include "SurfkitCore/PBRDocument/GPUProbe.h"
#include "SurfkitCore/PBRDocument/URLRequestError.h"

namespace {

constexpr const char* kProgram = "lumatex-thumbnailer";
// Longer than any thumbnail manager waits; a scene that has not loaded by then is not coming.
constexpr auto kRequestTimeout = std::chrono::seconds(60);

struct Arguments {
    int size = 0;
    std::filesystem::path input;
    std::filesystem::path output;
};

void complain(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

std::optional<Arguments> parse(int argc, char** argv, std::string& problem) {
    if (argc != 5 || std::string_view(argv[1]) != "-s") {
        problem = "usage: lumatex-thumbnailer -s SIZE INPUT OUTPUT";
        return std::nullopt;
    }
    Arguments arguments;
    const auto size = lumatex::previewSizeArgument(argv[2]);
    if (!size) {
        problem = "the size \"" + std::string(argv[2]) + "\" is not a whole number from 1 to " +
                  std::to_string(lumatex::maximumPreviewSize);
        return std::nullopt;
    }
    arguments.size = *size;
    const auto input = lumatex::fileFromArgument(argv[3]);
    if (!input) {
        problem = "the input \"" + std::string(argv[3]) + "\" is neither a path nor a file URI";
        return std::nullopt;
    }
    arguments.input = *input;
    arguments.output = argv[4];
    if (arguments.output.empty() || !arguments.output.has_filename()) {
        problem = "the output \"" + std::string(argv[4]) + "\" names no file";
        return std::nullopt;
    }
    return arguments;
}

int run(int argc, char** argv) {
    std::string problem;
    const auto arguments = parse(argc, argv, problem);
    if (!arguments) {
        complain(problem);
        return EXIT_FAILURE;
    }
    lumatex::ThumbnailProvider provider([] { return platform::render::probeRenderer().fullRenderer(); });
    std::optional<int> status;
    const double side = arguments->size;
    provider.provideThumbnail({arguments->input, {side, side}},
                              [&](std::optional<lumatex::ThumbnailReply> reply, std::exception_ptr error) {
                                  status = EXIT_FAILURE;
                                  if (error) return complain(surfkit::errorDescription(error));
                                  const auto bitmap = reply ? reply->draw() : nullptr;
                                  const auto png = bitmap ? platform::imaging::pngData(bitmap) : std::nullopt;
                                  if (!png) return complain("the thumbnail could not be encoded");
                                  try {
                                      platform::foundation::writeFileAtomically(arguments->output, *png);
                                  } catch (const std::exception& failure) {
                                      return complain(failure.what());
                                  }
                                  status = EXIT_SUCCESS;
                              });
    platform::foundation::MainQueue::runUntil([&] { return status.has_value(); }, kRequestTimeout);
    if (!status) complain("the document's scene did not load in time");
    return status.value_or(EXIT_FAILURE);
}

} // namespace

int main(int argc, char** argv) {
    platform::foundation::Bundle::setMainProgram("org.lumatex.thumbnailer", kProgram);
    // Its own settings file, which nothing writes: the application's settings are never read here.
    platform::foundation::UserDefaults::setProgramName(kProgram);
    const int status = run(argc, argv);
    lumatex::finishProcessWork();
    // Nothing is left running, and nothing of the process's statics is needed any more: the thumbnail managers
    // wait for the exit alone.
    std::fflush(stderr);
    std::_Exit(status);
}
