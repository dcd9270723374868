// Random configurations, random selections (stale and negative indices included) and random operations: nothing
// may crash or read out of range (run under the sanitizer build), and the stores keep the shape the operations
// promise.
#include <gtest/gtest.h>

#include <random>

#include "SurfkitCore/PBRConfiguration/Configuration.h"

using namespace surfkit;

namespace {

// Source of random inputs for both tests. Each draw advances the one generator, so a seed replays
// its case only while the draws stay in the same order. Several calls below draw more than one
// argument, and C++ leaves the order of those draws to the compiler, so another build may get
// other cases from the same seed.
class Fuzzer {
public:
    explicit Fuzzer(unsigned seed) : random_(seed) {}

    // Gives 0 to count - 1. The count must be at least 1, because the distribution needs its lower
    // bound not to exceed its upper one.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    bool coin() { return pick(2) == 0; }
    // Absent one time in four, otherwise -2 to 5. Since fill adds at most three names to a list,
    // both negative positions and positions past the end come up often.
    std::optional<Index> index() {
        if (pick(4) == 0) return std::nullopt;
        return std::uniform_int_distribution<Index>(-2, 5)(random_);
    }
    // Only the five names A to E exist, so separate draws often hit the same entry and also often
    // miss.
    std::string name() { return std::string(1, static_cast<char>('A' + pick(5))); }
    std::optional<std::string> maybeName() {
        if (pick(4) == 0) return std::nullopt;
        return name();
    }

    // Builds a record with zero to two variants whose names may repeat. The variant index is drawn
    // without regard to that number, so index 5 may be passed for a record with no variants.
    MaterialConfig material(const std::string& materialName) {
        MaterialConfig record(materialName);
        int variants = pick(3);
        for (int i = 0; i < variants; ++i)
            record.addVariant(MaterialVariant(name()));
        if (coin()) record.filterConfig = FilterConfig("/" + materialName + ".jpg", {});
        if (coin()) record.setVariantIndex(index());
        return record;
    }

    // Fills anything that has a materialConfig dictionary and a materials list, which lets
    // configurations and scenes share it. Separate coin flips decide on the entry and the listed
    // name, so an entry can lack a listed name, a name can lack an entry, and a name can be listed
    // twice.
    template <typename Store> void fill(Store& store) {
        int count = pick(4);
        for (int i = 0; i < count; ++i) {
            std::string materialName = name();
            if (coin()) store.materialConfig.insert_or_assign(materialName, material(materialName));
            // An empty list gets the name whatever the coin says, so one pass is enough to leave
            // the list with a name. A count of 0 makes no pass and adds nothing.
            if (coin() || store.materials.empty()) store.materials.push_back(materialName);
        }
    }

    Configuration configuration() {
        Configuration result = Configuration::withName("Doc");
        // The two clears are independent, so what withName supplies may survive in one container
        // and not in the other.
        if (coin()) result.materialConfig.clear();
        if (coin()) result.materials.clear();
        fill(result);
        if (coin()) {
            // An emplaced but empty scene list differs from an absent one. The coin and pick(3)
            // together cover no list, an empty list, and one or two scenes.
            result.scenes.emplace();
            int scenes = pick(3);
            for (int i = 0; i < scenes; ++i) {
                SceneConfig scene("/scene" + std::to_string(i) + ".scn");
                fill(scene);
                result.scenes->push_back(scene);
            }
        }
        result.selection = ConfigurationSelection(index(), index(), index());
        return result;
    }

    // Applies one random change. Draws 0 to 22 have a case of their own and 23 falls to the
    // default, so a new case needs a higher count here for the default to stay reachable.
    void operate(Configuration& c) {
        switch (pick(24)) {
        case 0:
            c.setCurrentMaterial(maybeName(), maybeName());
            break;
        case 1:
            c.setVariantIndex(index());
            break;
        case 2:
            c.setSelectedVariantIndex(index());
            break;
        case 3:
            c.setFilterConfig(FilterConfig());
            break;
        case 4:
            // The cast gives both branches one type; a plain material and nullopt have none in
            // common.
            c.setMaterialConfig(coin() ? std::optional<MaterialConfig>(material(name())) : std::nullopt, name());
            break;
        case 5:
            // The record's own name and the key come from separate draws, so they differ four
            // times out of five.
            c.setMaterialConfig(material(name()), name(), maybeName(), index(), index(), index());
            break;
        case 6:
            c.removeMaterialConfig(name());
            break;
        case 7:
            c.renameConfiguration(name(), name());
            break;
        case 8:
            c.setValue(std::string("0.5"), "roughness", name());
            break;
        case 9:
            c.setFilterSetting(FilterSetting(), FilterName::normal, name(), maybeName());
            break;
        case 10:
            c.setFilterImageFile(maybeName(), name(), maybeName());
            break;
        case 11:
            c.setFilterImageCrop(std::vector<Vector2D>(4), name(), maybeName());
            break;
        case 12:
            c.setSetting(PBRProperty(true), PBRConfigurationSetting::SettingKey::lockForEditing);
            break;
        case 13:
            c.setSetting(std::optional<PBRConfigurationSetting>(PBRConfigurationSetting()));
            break;
        case 14:
            // The starting scenes are numbered 0 and 1 at most, while these calls draw 0 to 3, so
            // they meet both present and absent scenes.
            c.addScene("/scene" + std::to_string(pick(4)) + ".scn");
            break;
        case 15:
            c.removeScene("/scene" + std::to_string(pick(4)) + ".scn");
            break;
        case 16:
            c.setCurrentScene(coin() ? std::optional<std::string>("/scene" + std::to_string(pick(4)) + ".scn")
                                     : std::nullopt);
            break;
        case 17:
            c.selection = ConfigurationSelection(index(), index(), index());
            break;
        case 18:
            // This parameter gets a plain number: an absent index becomes 0, but -2 and -1 still
            // go through.
            c.setValueForMaterialIndex(std::string("#FF0000"), "diffuse.contents", index().value_or(0), index());
            break;
        case 19:
            c.MaterialStoring<Configuration>::setMaterialConfig(std::nullopt, name(), maybeName(), index(), index());
            break;
        case 20:
            c.removeMaterialConfig(name(), index());
            break;
        case 21:
            c = Configuration::configurationNamed(name(), c);
            break;
        case 22:
            c.setSetting(std::nullopt, maybeName(), maybeName());
            break;
        default:
            c.setName(maybeName(), SceneConfig("/scene" + std::to_string(pick(4)) + ".scn"));
            break;
        }
    }

    // Every reader, over the whole selection.
    static void readEverything(const Configuration& c) {
        (void)c.currentMaterials();
        (void)c.currentMaterialConfig();
        (void)c.currentMaterialName();
        (void)c.currentVariantName();
        (void)c.selectedMaterialConfig();
        (void)c.selectedVariant();
        (void)c.selectedVariantIndex();
        (void)c.currentMaterialConfiguration();
        (void)c.currentMaterialStore();
        (void)c.currentFilterConfig();
        (void)c.materialConfigurationFor(c.selection);
        (void)c.materialConfigFor(c.selection);
        (void)c.selectedConfigurationName();
        (void)c.currentSetting();
        (void)c.isLocked();
        (void)c.currentSceneConfig();
        (void)c.currentSceneURL();
        // Fixed names instead of draws: this function has no generator, so reading leaves the
        // random sequence as it was.
        for (const char* materialName : {"A", "B", "C"}) {
            (void)c.imageFiles(materialName, std::nullopt);
            (void)c.filterSetting(FilterName::diffuse, materialName, std::string("A"));
            (void)c.hasFilterSetting(materialName);
            (void)c.selectionFor(std::string("scene0"), std::string(materialName), std::string("A"));
        }
        (void)c.description();
        (void)Configuration::read(c.encodedText());
    }

private:
    std::mt19937 random_;
};

} // namespace

TEST(ConfigurationProperty, RandomOperationsStayInBounds) {
    // Runs 300 seeds of 40 steps, 12000 operations in all. Reading after each step ties a failure
    // to the operation just applied.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        Fuzzer fuzzer(seed);
        Configuration configuration = fuzzer.configuration();
        for (int step = 0; step < 40; ++step) {
            fuzzer.operate(configuration);
            Fuzzer::readEverything(configuration);
            // The current material name is always one of the current list's names.
            if (auto current = configuration.currentMaterialName()) {
                // Keeping the names in one local list makes begin and end belong to the same
                // object.
                auto list = configuration.currentMaterials();
                EXPECT_NE(std::find(list.begin(), list.end(), *current), list.end());
            }
            // A saved configuration reads back; once read (variant indices of document materials cleared), writing
            // and reading again changes nothing.
            auto once = Configuration::read(configuration.encodedText()).encodedText();
            EXPECT_EQ(Configuration::read(once).encodedText(), once);
        }
    }
}

TEST(ConfigurationProperty, RemovingKeepsNameListAndDictionaryApart) {
    // Removing an entry through the two-argument form never touches the name list; the five-argument form removes
    // the name and the entry together.
    for (unsigned seed = 1; seed <= 200; ++seed) {
        Fuzzer fuzzer(seed);
        Configuration configuration = fuzzer.configuration();
        std::string target = fuzzer.name();
        // A copy taken before the removal, to compare with afterwards.
        auto listed = configuration.materials;
        configuration.MaterialStoring<Configuration>::setMaterialConfig(std::nullopt, target);
        EXPECT_EQ(configuration.materials, listed);
        EXPECT_FALSE(configuration.materialConfig.contains(target));

        // The list may hold the target more than once and the five-argument form takes out one
        // occurrence: A, B, A goes from two to one, and a list without the target stays at zero.
        auto count = std::count(configuration.materials.begin(), configuration.materials.end(), target);
        configuration.MaterialStoring<Configuration>::setMaterialConfig(std::nullopt, target, std::nullopt,
                                                                        std::nullopt, std::nullopt);
        EXPECT_EQ(std::count(configuration.materials.begin(), configuration.materials.end(), target),
                  count > 0 ? count - 1 : 0);

        // The entry is gone by now, so finding it again shows that this call stored it. The name
        // may still be listed from a duplicate, so the last check asks for at least one
        // occurrence.
        MaterialConfig added(target);
        configuration.MaterialStoring<Configuration>::setMaterialConfig(added, target, std::nullopt, std::nullopt,
                                                                        std::nullopt);
        EXPECT_TRUE(configuration.materialConfig.contains(target));
        EXPECT_NE(std::find(configuration.materials.begin(), configuration.materials.end(), target),
                  configuration.materials.end());
    }
}
