// lumatex-make-example FOLDER [PHOTO_FOLDER] [--thumbnail PNG]: writes the Examples package into FOLDER: the photo
// "Example.jpg" (2048 x 1536, the same pixels on every run) and the flat document "Example.pbr" made from it. The
// document names the photo in PHOTO_FOLDER (FOLDER when not given), the folder where it is found once installed.
// With --thumbnail the document holds that PNG as its material's picture (a missing file leaves it out and says so).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Resources/Generator/Examples/ExampleDocument.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<std::filesystem::path> thumbnail;
    if (arguments.size() >= 2 && arguments[arguments.size() - 2] == "--thumbnail") {
        thumbnail = arguments.back();
        arguments.resize(arguments.size() - 2);
    }
    if (arguments.size() != 1 && arguments.size() != 2) {
        std::fprintf(stderr, "usage: lumatex-make-example FOLDER [PHOTO_FOLDER] [--thumbnail PNG]\n");
        return 2;
    }
    if (thumbnail && !std::filesystem::is_regular_file(*thumbnail)) {
        // Rendering it needs a GL context, which a build machine may lack: the example then opens without one.
        std::fprintf(stderr, "lumatex-make-example: no thumbnail at %s; the example holds none\n", thumbnail->c_str());
        thumbnail.reset();
    }
    const std::filesystem::path folder = arguments[0];
    try {
        lumatex::resources::writeExample(folder, arguments.size() == 2 ? std::filesystem::path(arguments[1]) : folder,
                                         thumbnail);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumatex-make-example: %s\n", e.what());
        return 1;
    }
    return 0;
}
