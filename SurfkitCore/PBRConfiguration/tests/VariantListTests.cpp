// The variant list of the material a selection names: adding a copy of the selected variant, reading the list and
// replacing it, for the document's own materials and a scene's; and the files a filter configuration refers to.
#include <gtest/gtest.h>

#include "SurfkitCore/PBRConfiguration/Configuration.h"

using namespace surfkit;

namespace {

MaterialVariant variantNamed(const std::string& name, const std::string& photo) {
    FilterConfig recipes;
    recipes.imageFile = photo;
    return MaterialVariant(name, recipes, {{"diffuse.contents", photo}});
}

// The document's Wood with two variants, and the scene /m/car.obj whose Paint has one.
Configuration woodAndCar() {
    Configuration configuration;
    configuration.materials = {"Wood"};
    configuration.materialConfig.clear();
    MaterialConfig wood("Wood");
    wood.filterConfig.emplace().imageFile = "wood.jpg";
    wood.material = {{"diffuse.contents", "wood.jpg"}};
    wood.setVariants({variantNamed("Oak", "oak.jpg"), variantNamed("Ash", "ash.jpg")});
    configuration.materialConfig.insert_or_assign("Wood", wood);
    SceneConfig car("/m/car.obj");
    car.materials = {"Paint"};
    MaterialConfig paint("Paint");
    paint.setVariants({variantNamed("Red", "red.jpg")});
    car.materialConfig.insert_or_assign("Paint", paint);
    configuration.scenes = std::vector<SceneConfig>{car};
    return configuration;
}

std::vector<std::string> namesOf(const std::vector<MaterialVariant>& variants) {
    std::vector<std::string> names;
    for (const auto& variant : variants)
        names.push_back(variant.name);
    return names;
}

} // namespace

TEST(VariantList, AddingCopiesTheSelectedVariantOrTheMaterial) {
    Configuration configuration = woodAndCar();
    configuration.selection = ConfigurationSelection(std::nullopt, 0, std::nullopt);

    // The material itself is current: its values, a free name, the selection of the third variant.
    const auto added = configuration.addVariant(ConfigurationSelection(std::nullopt, 0, std::nullopt));
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, ConfigurationSelection(std::nullopt, 0, 2));
    auto list = configuration.variants(*added);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"Oak", "Ash", "Wood_1"}));
    EXPECT_EQ(list[2].filterConfig->imageFile, "wood.jpg");
    EXPECT_EQ(list[2].material.at("diffuse.contents"), "wood.jpg");
    EXPECT_FALSE(list[2].setting);

    // Variant 0 current: its dictionary and recipes, not the material's.
    const auto copied = configuration.addVariant(ConfigurationSelection(std::nullopt, 0, 0));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->variantIndex, 3);
    list = configuration.variants(*copied);
    EXPECT_EQ(list[3].name, "Wood_2");
    EXPECT_EQ(list[3].filterConfig->imageFile, "oak.jpg");
    EXPECT_EQ(list[3].material.at("diffuse.contents"), "oak.jpg");

    // A scene's material, named after the current material within that scene's names.
    configuration.selection = ConfigurationSelection(0, 0, std::nullopt);
    const auto inScene = configuration.addVariant(ConfigurationSelection(0, 0, 0));
    ASSERT_TRUE(inScene);
    EXPECT_EQ(namesOf(configuration.variants(*inScene)), (std::vector<std::string>{"Red", "Paint_1"}));
    EXPECT_EQ(configuration.materialConfig.at("Wood").variants().size(), 4u);

    // No stored material: nothing.
    const Configuration before = configuration;
    EXPECT_FALSE(configuration.addVariant(ConfigurationSelection(std::nullopt, 5, std::nullopt)));
    EXPECT_FALSE(configuration.addVariant(ConfigurationSelection(3, 0, std::nullopt)));
    EXPECT_FALSE(configuration.addVariant(ConfigurationSelection(std::nullopt, std::nullopt, std::nullopt)));
    EXPECT_EQ(configuration.encodedText(), before.encodedText());
    EXPECT_TRUE(configuration.variants(ConfigurationSelection(std::nullopt, 5, std::nullopt)).empty());
}

TEST(VariantList, ReplacingTheList) {
    Configuration configuration = woodAndCar();
    configuration.materialConfig.at("Wood").setVariantIndex(1);
    const std::vector<MaterialVariant> one{variantNamed("Elm", "elm.jpg")};

    configuration.setVariants(one, ConfigurationSelection(std::nullopt, 0, std::nullopt));
    EXPECT_EQ(namesOf(configuration.materialConfig.at("Wood").variants()), std::vector<std::string>{"Elm"});
    EXPECT_EQ(configuration.materialConfig.at("Wood").variantIndex(), 1) << "a non-empty list keeps the index";

    configuration.setVariants({}, ConfigurationSelection(std::nullopt, 0, 0));
    EXPECT_FALSE(configuration.materialConfig.at("Wood").variantIndex());
    EXPECT_FALSE(configuration.materialConfig.at("Wood").selectedVariantIndex);

    configuration.setVariants(one, ConfigurationSelection(0, 0, std::nullopt));
    EXPECT_EQ(namesOf(configuration.scenes->at(0).materialConfig.at("Paint").variants()),
              std::vector<std::string>{"Elm"});

    // Selections that name no listed material store nothing.
    const std::string before = configuration.encodedText();
    for (const auto& selection :
         {ConfigurationSelection(std::nullopt, std::nullopt, std::nullopt),
          ConfigurationSelection(std::nullopt, 1, std::nullopt), ConfigurationSelection(1, 0, std::nullopt),
          ConfigurationSelection(0, 1, std::nullopt), ConfigurationSelection(0, -1, std::nullopt)})
        configuration.setVariants({variantNamed("X", "x.jpg")}, selection);
    EXPECT_EQ(configuration.encodedText(), before);
    configuration.scenes.reset();
    configuration.setVariants({variantNamed("X", "x.jpg")}, ConfigurationSelection(0, 0, std::nullopt));
    EXPECT_EQ(namesOf(configuration.materialConfig.at("Wood").variants()), std::vector<std::string>{});
}

TEST(VariantList, TheFilesARecipeReferTo) {
    FilterConfig recipes;
    EXPECT_TRUE(recipes.imageFiles().empty());
    recipes.imageFile = "photo.jpg";
    FilterSetting normal;
    normal.filterValues.imageMask = FilterImageFile("mask.png", true);
    normal.filterValues.imageSource = FilterImageFile("source.png", true);
    recipes.filterSetting.insert_or_assign(rawValue(FilterName::normal), normal);
    FilterSetting diffuse;
    diffuse.filterValues.imageMask = FilterImageFile("paint.png", true);
    recipes.filterSetting.insert_or_assign(rawValue(FilterName::diffuse), diffuse);
    EXPECT_EQ(recipes.imageFiles(), (std::vector<std::string>{"photo.jpg", "paint.png", "mask.png", "source.png"}));
}
