// Icon families: the icons of one resource id (all sizes) as one icon
// reference for system controls. The toolkit loads them from icon files of
// the application bundle and registers that class as "TIconFamilyFromFile";
// the framework makes it by name, so it works without the toolkit linked.
#pragma once

#include <cstdint>

#include "UObject.h"
#include "cg/Images.h"

class TIconFamily : public TMAObject {
    MA_DECLARE_CLASS(TIconFamily)
public:
    // Clears the object, stores identifier, resource id and option, then
    // loads the icons; a failure to load leaves the icon reference nil.
    virtual void InitIconFamily(uint32_t identifier, int16_t resourceId, uint8_t option);
    // Fills the icon reference; the base loads nothing.
    virtual void LoadIcons();

    uint32_t fIdentifier = 0;
    int16_t fResourceId = 0;
    uint8_t fOption = 0;
    cg::Image fIconRef;
};

inline constexpr const char* kIconFamilyFromFileClass = "TIconFamilyFromFile";

// The icon reference of the icon file with the resource id, through a
// "TIconFamilyFromFile" made and freed here; nil when the class is not
// registered or nothing loads.
cg::Image LoadIconFamilyFromFile(int16_t resourceId);
