#include "Platform/Scene/tests/USDTestReader.h"

#include "Platform/Scene/Files/SceneFileError.h"
#include "Platform/Scene/Files/USD/USDATextReader.h"
#include "Platform/Scene/Files/USD/USDCrateReader.h"

namespace fixtures::usd {

const Prim* Layer::prim(const std::string& path) const {
    const std::vector<Prim>* level = &prims;
    const Prim* found = nullptr;
    std::size_t at = 1;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, end - at);
        found = nullptr;
        for (const Prim& p : *level)
            if (p.name == name) found = &p;
        if (!found) return nullptr;
        level = &found->children;
        at = end + 1;
    }
    return found;
}

std::vector<std::string> textureFiles(const Prim& prim) {
    std::vector<std::string> files;
    if (const auto file = prim.properties.find("inputs:file"); file != prim.properties.end())
        files.push_back(file->second.texts.at(0));
    for (const Prim& child : prim.children)
        for (auto& f : textureFiles(child))
            files.push_back(std::move(f));
    return files;
}

namespace {

namespace record = platform::scene::detail::usd;

Property property(const record::LayerProperty& p) {
    Property out;
    if (p.isRelationship) {
        out.typeName = "rel";
        if (p.targets.size() != 1) throw ReadError("a relationship without one target: " + p.name);
        out.connection = p.targets.front();
        return out;
    }
    out.typeName = p.typeName;
    out.uniform = p.uniform;
    if (p.defaultValue) {
        out.numbers = p.defaultValue->numbers;
        out.texts = p.defaultValue->texts;
    }
    if (!p.targets.empty()) out.connection = p.targets.front();
    if (const auto i = p.metadata.find("interpolation"); i != p.metadata.end()) out.interpolation = i->second.text();
    return out;
}

Prim prim(const record::LayerPrim& p) {
    if (p.specifier != record::Specifier::def) throw ReadError("prim not defined: " + p.name);
    Prim out;
    out.typeName = p.typeName;
    out.name = p.name;
    if (const record::LayerValue* schemas = p.meta("apiSchemas")) out.apiSchemas = schemas->texts;
    for (const record::LayerProperty& property : p.properties)
        if (!out.properties.emplace(property.name, fixtures::usd::property(property)).second)
            throw ReadError("property twice: " + property.name);
    for (const record::LayerPrim& child : p.children)
        out.children.push_back(prim(child));
    return out;
}

Layer layer(const record::ReadLayer& l) {
    Layer out;
    if (const auto* v = l.meta("defaultPrim")) out.defaultPrim = v->text();
    if (const auto* v = l.meta("upAxis")) out.upAxis = v->text();
    if (const auto* v = l.meta("metersPerUnit"); v && !v->numbers.empty()) out.metersPerUnit = v->numbers.front();
    for (const record::LayerPrim& p : l.prims)
        out.prims.push_back(prim(p));
    return out;
}

} // namespace

Layer parseUSDA(const std::string& text) {
    try {
        return layer(record::parseUsdaText(text, {}));
    } catch (const platform::scene::SceneFileError& e) {
        throw ReadError(e.failureReason());
    }
}

Layer decodeCrate(const std::vector<std::uint8_t>& bytes) {
    try {
        return layer(record::readCrate(bytes, {}));
    } catch (const platform::scene::SceneFileError& e) {
        throw ReadError(e.failureReason());
    }
}

} // namespace fixtures::usd
