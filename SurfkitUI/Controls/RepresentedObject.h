// What a view controller shows: nothing, a document, or any other value (a list of materials, an image ...). A
// document is held weakly, so a controller never keeps the document it shows alive: the document controller decides
// when a document goes, and the controllers then see none.
#pragma once

#include <any>
#include <memory>
#include <type_traits>

#include "Platform/Foundation/Document.h"

namespace surfkit::ui {

class RepresentedObject {
public:
    RepresentedObject() = default;
    // A document of any class derived from the platform's document; kept weakly.
    template <class T>
    requires std::is_base_of_v<platform::foundation::Document, T> RepresentedObject(std::shared_ptr<T> document)
        : document_(std::move(document)), isDocument_(true) {}
    // Any other value, kept as it is.
    template <class T>
    requires(!std::is_base_of_v<platform::foundation::Document, T> &&
             !std::is_same_v<std::decay_t<T>, RepresentedObject>) RepresentedObject(T value)
        : value_(std::move(value)) {}

    // True for nothing; a document that has gone counts as nothing too.
    bool isEmpty() const { return isDocument_ ? document_.expired() : !value_.has_value(); }
    // The document, or none for a value, for nothing and for a document that has gone.
    std::shared_ptr<platform::foundation::Document> document() const { return document_.lock(); }
    // The document as a T (a subclass of the platform's document), or none.
    template <class T> std::shared_ptr<T> documentAs() const { return std::dynamic_pointer_cast<T>(document()); }
    // The value when it holds exactly a T, else null.
    template <class T> const T* value() const { return std::any_cast<T>(&value_); }

private:
    std::weak_ptr<platform::foundation::Document> document_;
    bool isDocument_ = false;
    std::any value_;
};

} // namespace surfkit::ui
