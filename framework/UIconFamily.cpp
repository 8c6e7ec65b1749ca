/*
 * Makes an icon family by its class name, lets it load, and hands back only the image.
 */
#include "UIconFamily.h"

#include "UView.h"

MA_DEFINE_CLASS(TIconFamily, TMAObject)

void TIconFamily::InitIconFamily(uint32_t identifier, int16_t resourceId, uint8_t option) {
    fIconRef.reset();
    fIdentifier = identifier;
    fResourceId = resourceId;
    fOption = option;
    try {
        LoadIcons();
    } catch (...) {
        // Drops whatever LoadIcons had stored before it raised.
        fIconRef.reset();
    }
}

void TIconFamily::LoadIcons() {}

cg::Image LoadIconFamilyFromFile(int16_t resourceId) {
    TMAObject* object = CreateObjectByClassName(kIconFamilyFromFileClass);
    auto* family = dynamic_cast<TIconFamily*>(object);
    if (!family) {
        FreeIfPresent(object);
        return nullptr;
    }
    family->InitIconFamily(kNoIdentifier, resourceId, 0);
    // Taken before Free, since the family's own reference ends with it.
    cg::Image icon = family->fIconRef;
    family->Free();
    return icon;
}
