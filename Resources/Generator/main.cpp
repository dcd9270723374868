// lumatex-make-resources FOLDER [APP_FOLDER]: writes the core package's generated resources into FOLDER at build
// time: the scenes "Scene.scn" and "FallbackScene.scn", the grid tile "Grid 1m.png" and the cloudy-sky environment
// images "HDR_029_Sky_Cloudy_Ref.hdr" (2048 x 1024) and "HDR_029_Sky_Cloudy_Preview.hdr" (512 x 256); with
// APP_FOLDER also the application package's shutter sound "photoShutter.wav" and its empty export scene
// "ExportScene.scn" there. The same bytes on every run.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Imaging/ImageCodec.h"
#include "Platform/Scene/Files/SceneArchive.h"
#include "Resources/Generator/CloudySky.h"
#include "Resources/Generator/GridImage.h"
#include "Resources/Generator/SceneResources.h"
#include "Resources/Generator/ShutterSound.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: lumatex-make-resources FOLDER [APP_FOLDER]\n");
        return 2;
    }
    using namespace lumatex::resources;
    const std::filesystem::path folder = argv[1];
    try {
        std::filesystem::create_directories(folder);
        platform::scene::SceneArchive::write(*makeDefaultScene(), folder / "Scene.scn");
        platform::scene::SceneArchive::write(*makeFallbackScene(), folder / "FallbackScene.scn");
        platform::foundation::writeFileAtomically(folder / "Grid 1m.png",
                                                  platform::imaging::encodePNG(*makeGridTile(320)));
        platform::foundation::writeFileAtomically(folder / "HDR_029_Sky_Cloudy_Ref.hdr",
                                                  encodeRadiance(*makeCloudySky(2048, 1024)));
        platform::foundation::writeFileAtomically(folder / "HDR_029_Sky_Cloudy_Preview.hdr",
                                                  encodeRadiance(*makeCloudySky(512, 256)));
        if (argc == 3) {
            const std::filesystem::path app = argv[2];
            std::filesystem::create_directories(app);
            platform::foundation::writeFileAtomically(app / "photoShutter.wav", makeShutterSound());
            platform::scene::SceneArchive::write(*makeExportScene(), app / "ExportScene.scn");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumatex-make-resources: %s\n", e.what());
        return 1;
    }
    return 0;
}
