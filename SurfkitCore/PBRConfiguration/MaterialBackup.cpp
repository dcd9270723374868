#include "SurfkitCore/PBRConfiguration/MaterialBackup.h"

#include "Platform/Scene/Transaction.h"
#include "SurfkitCore/PBRConfiguration/PBRImageProvider.h"

#include <algorithm>
#include <mutex>

namespace surfkit {

using platform::scene::Material;
using platform::scene::MaterialProperty;
using platform::scene::Transaction;
using platform::scene::TransactionLock;
using platform::scene::Value;

void copyMaterial(const Material& from, Material& to, PBRImageProvider* imageProvider) {
    Transaction::begin();
    {
        TransactionLock lock;
        for (const Material::Slot slot : Material::allSlots()) {
            const MaterialProperty& source = *from.property(slot);
            MaterialProperty& destination = *to.property(slot);
            Value contents;
            if (imageProvider) contents = imageProvider->propertyContents(source.contents());
            destination.setContents(contents.isNone() ? source.contents() : contents);
            destination.setWrapS(source.wrapS());
            destination.setWrapT(source.wrapT());
            destination.setIntensity(source.intensity());
            destination.setMipFilter(source.mipFilter());
            destination.setMinificationFilter(source.minificationFilter());
            destination.setMagnificationFilter(source.magnificationFilter());
            destination.setMaxAnisotropy(source.maxAnisotropy());
            destination.setMappingChannel(source.mappingChannel());
            destination.setContentsTransform(source.contentsTransform());
            destination.setTextureComponents(source.textureComponents());
        }
        to.setTransparencyMode(from.transparencyMode());
        to.setShininess(from.shininess());
        to.setTransparency(from.transparency());
        to.setDoubleSided(from.isDoubleSided());
        to.setLitPerPixel(from.isLitPerPixel());
        to.setFillMode(from.fillMode());
        to.setCullMode(from.cullMode());
        to.setLocksAmbientWithDiffuse(from.locksAmbientWithDiffuse());
        to.setWritesToDepthBuffer(from.writesToDepthBuffer());
        to.setReadsFromDepthBuffer(from.readsFromDepthBuffer());
        to.setColorBufferWriteMask(from.colorBufferWriteMask());
        to.setFresnelExponent(from.fresnelExponent());
        to.setLightingModelName(from.lightingModelName());
        // Not in the original list of settings, but a restore that left the blend mode behind would keep an
        // applied "replace" or "add" on a material that never had it.
        to.setBlendMode(from.blendMode());
    }
    Transaction::commit();
}

MaterialBackup::MaterialBackup(const platform::scene::MaterialPtr& material,
                               platform::scene::MaterialPtr backupMaterial, std::string key)
    : material_(material), backupMaterial_(std::move(backupMaterial)), key_(std::move(key)),
      configuration_(std::vector<std::string>{}) {}

platform::scene::MaterialPtr MaterialBackup::material() const {
    std::lock_guard guard(mutex_);
    return material_.lock();
}

void MaterialBackup::setMaterial(const platform::scene::MaterialPtr& material) {
    std::lock_guard guard(mutex_);
    material_ = material;
}

bool MaterialBackup::isBackupOf(const Material* material) const {
    std::lock_guard guard(mutex_);
    const platform::scene::MaterialPtr live = material_.lock();
    return live && live.get() == material;
}

std::optional<std::vector<std::string>> MaterialBackup::configuration() const {
    std::lock_guard guard(mutex_);
    return configuration_;
}

void MaterialBackup::setConfiguration(std::optional<std::vector<std::string>> configuration) {
    std::lock_guard guard(mutex_);
    configuration_ = std::move(configuration);
}

void MaterialBackup::addConfiguration(const std::vector<std::string>& keyPaths) {
    std::lock_guard guard(mutex_);
    if (!configuration_) return;
    const std::vector<std::string> before = *configuration_;
    for (const std::string& path : keyPaths) {
        if (std::find(before.begin(), before.end(), path) == before.end()) configuration_->push_back(path);
    }
}

std::map<std::string, Value> MaterialBackup::backupConfiguration(const MaterialKeyPathReader& read) const {
    std::map<std::string, Value> values;
    const std::optional<std::vector<std::string>> paths = configuration();
    if (!paths || !read) return values;
    for (const std::string& path : *paths) {
        Value value = read(*backupMaterial_, path);
        if (value.isNone())
            values.erase(path);
        else
            values.insert_or_assign(path, std::move(value));
    }
    return values;
}

std::string MaterialBackup::description() const {
    const platform::scene::MaterialPtr live = material();
    std::string text = live && live->name() ? *live->name() : "Material";
    text += " -> " + key_ + "\n";
    if (const auto paths = configuration()) {
        for (const std::string& path : *paths)
            text += "\t" + path + "\n";
    }
    return text;
}

} // namespace surfkit
