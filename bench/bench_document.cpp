// Saving and opening a material document package of working size: a 12-megapixel source photo, five painted 4K masks
// and ten materials, each with its recipes and a referenced texture. The first save writes everything; a save with
// nothing changed must not write the photo, masks or textures again; opening reads the whole package.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Imaging/ImageCodec.h"
#include "SurfkitCore/PBRDocument/PBRDocument.h"
#include "SurfkitCore/PBRFilter/FilterSet.h"
#include "SurfkitCore/PBRFilter/ImageFilterMask.h"

namespace {

namespace fs = std::filesystem;
namespace img = platform::imaging;
using platform::foundation::Document;
using surfkit::PBRDocument;

constexpr int kMaterials = 10;
const surfkit::FilterName kMaskedMaps[] = {surfkit::FilterName::roughness, surfkit::FilterName::metallic,
                                           surfkit::FilterName::occlusion, surfkit::FilterName::displacement,
                                           surfkit::FilterName::coat};

// Smooth content with some texture, so that the encoders work about as hard as on a real photo or mask.
img::BitmapPtr pattern(int width, int height, int channels, int seed) {
    auto bitmap = img::Bitmap::allocate(width, height, channels, img::ComponentType::UInt8,
                                        channels == 1 ? img::ColorModel::grey : img::ColorModel::sRGB);
    std::uint8_t* pixels = bitmap->mutableData();
    std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            for (int c = 0; c < channels; ++c)
                pixels[(std::size_t(y) * width + x) * channels + c] =
                    static_cast<std::uint8_t>((x / 8 + y / 5 + c * 40 + seed * 17) % 200 + (noise >> (8 * c)) % 24);
        }
    }
    return bitmap;
}

// A painted mask: mid grey with soft round strokes of darker and lighter paint.
img::BitmapPtr paintedMask(int size, int seed) {
    auto bitmap = img::Bitmap::allocate(size, size, 1, img::ComponentType::UInt8, img::ColorModel::grey);
    std::uint8_t* pixels = bitmap->mutableData();
    std::fill(pixels, pixels + std::size_t(size) * size, 128);
    std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(seed);
    auto next = [&] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return noise;
    };
    for (int stroke = 0; stroke < 400; ++stroke) {
        const int cx = int(next() % size), cy = int(next() % size), radius = 20 + int(next() % 120);
        const int paint = next() % 2 ? 40 : 220;
        for (int y = std::max(0, cy - radius); y < std::min(size, cy + radius); ++y)
            for (int x = std::max(0, cx - radius); x < std::min(size, cx + radius); ++x) {
                const double d = std::hypot(x - cx, y - cy) / radius;
                if (d >= 1) continue;
                std::uint8_t& p = pixels[std::size_t(y) * size + x];
                p = static_cast<std::uint8_t>(p + (paint - p) * (1 - d) * 0.5);
            }
    }
    return bitmap;
}

// The files on disk and the document state that every run starts from.
struct Fixture {
    fs::path folder = fs::temp_directory_path() / ("bench-document-" + platform::foundation::UUID().uuidString());
    fs::path photoPath = folder / "photo.jpg";
    img::BitmapPtr photo;
    std::vector<img::BitmapPtr> masks;

    Fixture() {
        fs::create_directories(folder);
        photo = pattern(4000, 3000, 3, 0);
        platform::foundation::writeFileAtomically(photoPath, img::encodeJPEG(*photo, 0.9));
        for (int i = 0; i < kMaterials; ++i)
            platform::foundation::writeFileAtomically(texturePath(i), img::encodePNG(*pattern(1024, 1024, 3, i + 1)));
        for (int i = 0; i < 5; ++i)
            masks.push_back(paintedMask(4096, 20 + i));
    }
    ~Fixture() { fs::remove_all(folder); }

    fs::path texturePath(int i) const { return folder / ("texture" + std::to_string(i) + ".png"); }

    // An untitled document as the application holds it: ten materials, the first one's photo loaded into the
    // filter set, and five maps with painted masks.
    std::shared_ptr<PBRDocument> document() const {
        auto document = std::make_shared<PBRDocument>();
        auto set = std::make_shared<surfkit::FilterSet>(document, document, nullptr);
        document->modifyConfiguration([&](surfkit::Configuration& configuration) {
            configuration.materials.clear();
            configuration.materialConfig.clear();
            for (int i = 0; i < kMaterials; ++i) {
                const std::string name = "Material " + std::to_string(i);
                surfkit::MaterialConfig record(name);
                record.setImageFile(photoPath.string());
                record.material["normal.contents"] = texturePath(i).string();
                for (const auto& filter : *set->filters())
                    record.setFilterSetting(filter->defaultFilterSetting(), filter->identifier());
                configuration.materials.push_back(name);
                configuration.materialConfig[name] = record;
            }
        });
        set->setSourceImage(photo);
        for (std::size_t i = 0; i < masks.size(); ++i) {
            auto mask = std::make_shared<surfkit::ImageFilterMask>(masks[i], std::nullopt, img::ColorModel::grey);
            mask->setEdited(true);
            set->filterNamed(kMaskedMaps[i])->setImageFilterMask(mask);
        }
        document->setFilterSet(set);
        return document;
    }
};

const Fixture& fixture() {
    static const Fixture made; // its folder is removed when the program ends
    return made;
}

const std::string packageType = PBRDocument::PBRPackageDocumentType;

// A document saved once as a package of the given name in the fixture's folder.
std::shared_ptr<PBRDocument> savedDocument(const std::string& name) {
    const fs::path url = fixture().folder / name;
    fs::remove_all(url);
    auto document = fixture().document();
    document->save(url, packageType, Document::SaveOperation::saveAs);
    return document;
}

} // namespace

// A new document's first save: the photo and textures are copied in, the masks encoded and written.
static void BM_SavePackageFirstTime(benchmark::State& state) {
    const Fixture& files = fixture();
    const fs::path url = files.folder / "First.pbrp";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(url);
        auto document = files.document();
        state.ResumeTiming();
        document->save(url, packageType, Document::SaveOperation::saveAs);
    }
}
BENCHMARK(BM_SavePackageFirstTime)->UseRealTime()->Unit(benchmark::kMillisecond);

// Saving the same document again with nothing changed.
static void BM_SavePackageUnchanged(benchmark::State& state) {
    auto document = savedDocument("Again.pbrp");
    for (auto _ : state)
        document->save(*document->fileURL(), packageType, Document::SaveOperation::save);
}
BENCHMARK(BM_SavePackageUnchanged)->UseRealTime()->Unit(benchmark::kMillisecond);

// Opening the saved package: every member read into memory, and the current material's photo decoded for the filter
// set the document makes.
static void BM_OpenPackage(benchmark::State& state) {
    const fs::path url = *savedDocument("Open.pbrp")->fileURL();
    for (auto _ : state) {
        auto document = std::make_shared<PBRDocument>();
        document->readContents(url, packageType);
        benchmark::DoNotOptimize(document->docWrapper());
    }
}
BENCHMARK(BM_OpenPackage)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
