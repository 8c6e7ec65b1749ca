// Arbitrary bytes read as one view record by each control class: the
// readers must fail with a clean failure or stay inside the record, and the
// stream position must never pass its end.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "UButtons.h"
#include "UControl.h"
#include "UFailure.h"
#include "UPopup.h"
#include "ui/Alerts.h"
#include "ui/Events.h"

// Qt's font set-up keeps fontconfig's caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::InitEventCore();
    ui::InitApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const auto length = static_cast<int32_t>(size);
    for (const TClassRef* ref :
         {&TControl::ClassRef(), &TButton::ClassRef(), &TBevelButton::ClassRef(), &TCheckBox::ClassRef(),
          &TRadio::ClassRef(), &TCluster::ClassRef(), &TSecondaryCluster::ClassRef(), &TTextLineCluster::ClassRef(),
          &TPopup::ClassRef()}) {
        auto* view = static_cast<TView*>(ref->newInstance());
        int32_t position = 0;
        try {
            view->InitFromResource(nullptr, nullptr, data, length, position);
            if (position < 0 || position > length) {
                fprintf(stderr, "%s left the record at %d of %d\n", ref->name, position, length);
                abort();
            }
        } catch (const TMAException&) {
        }
        view->Free();
    }
    return 0;
}
