// lumatex-make-example FOLDER [PHOTO_FOLDER]: writes the Examples package into FOLDER: the photo "Example.jpg"
// (2048 x 1536, the same pixels on every run) and the flat document "Example.pbr" made from it. The document names
// the photo in PHOTO_FOLDER (FOLDER when not given), the folder where it is found once installed.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "Resources/Generator/Examples/ExampleDocument.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: lumatex-make-example FOLDER [PHOTO_FOLDER]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    try {
        lumatex::resources::writeExample(folder, argc == 3 ? std::filesystem::path(argv[2]) : folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumatex-make-example: %s\n", e.what());
        return 1;
    }
    return 0;
}
