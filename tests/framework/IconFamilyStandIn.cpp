/*
 * Lets a test supply an icon family's images: UseIconFamilyStandIn registers the class and resets
 * its static state, and LoadIcons then records each request before filling the family.
 */
#include "IconFamilyStandIn.h"

#include <memory>
#include <utility>

MA_DEFINE_CLASS(TIconFamilyFromFile, TIconFamily)

void TIconFamilyFromFile::LoadIcons() {
    ++gLoads;
    gAskedId = fResourceId;
    if (gLoad)
        gLoad(*this);
    else
        fIconRef = std::make_shared<cg::Bitmap>(16, 16);
}

void UseIconFamilyStandIn(std::function<void(TIconFamily&)> load) {
    RegisterClassName(TIconFamilyFromFile::ClassRef());
    TIconFamilyFromFile::gLoads = 0;
    TIconFamilyFromFile::gAskedId = 0;
    TIconFamilyFromFile::gLoad = std::move(load);
}
