// lumatex-make-library FOLDER DEFAULT_LIBRARY_JSON: writes FOLDER/Library (the first-run material library) and
// FOLDER/Models (the example scenes) of the Lumatex package.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "Resources/Generator/Library/LibraryContents.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumatex-make-library FOLDER DEFAULT_LIBRARY_JSON\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    try {
        std::filesystem::remove_all(folder / "Library");
        std::filesystem::remove_all(folder / "Models");
        lumatex::resources::writeLibrary(folder / "Library", argv[2]);
        lumatex::resources::writeModels(folder / "Models");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumatex-make-library: %s\n", e.what());
        return 1;
    }
    return 0;
}
