#pragma once

#include <QAtomicInt>
#include <QList>

// Records which image ids the last saved text referred to; holds no image data.
class ImageStore
{
public:
    ImageStore() = default;
    ImageStore(const ImageStore &) = delete;
    ImageStore &operator=(const ImageStore &) = delete;

    void ref();
    // Deletes the store when the last reference goes.
    void deref();
    // -1 empties the list; any other id is appended.
    void setReferenced(int id);

    QList<int> referencedIds;
    QAtomicInt refCount {1};
};
