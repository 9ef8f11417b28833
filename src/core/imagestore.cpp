/*
 * Counts references, deleting the store on the last release, and keeps the referenced image ids.
 */
#include "imagestore.h"

void ImageStore::ref()
{
    refCount.ref();
}

void ImageStore::deref()
{
    if (!refCount.deref())
        delete this;
}

void ImageStore::setReferenced(int id)
{
    if (id == -1)
        referencedIds.clear();
    else
        referencedIds.append(id);
}
