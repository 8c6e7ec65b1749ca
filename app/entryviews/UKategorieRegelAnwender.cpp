/*
 * Hands out the object that applies the category rules: one from the installed maker or, while
 * none is installed, a recorder that just appends entry ids to a list shared by the whole program.
 */
#include "UKategorieRegelAnwender.h"

#include "UKontoeintrag.h"

namespace {

KategorieRegelAnwenderMacher gMacher = nullptr;

class VorgemerkteRegeln : public KategorieRegelAnwender {
public:
    void ApplyTo(TKontoeintrag* entry) override {
        if (entry)
            KategorieRegelProtokoll().push_back(entry->GetID());
    }
    void ApplyToEntries(const std::vector<TKontoeintrag*>& entries, bool) override {
        for (TKontoeintrag* entry : entries)
            ApplyTo(entry);
    }
};

} // namespace

std::vector<int32_t>& KategorieRegelProtokoll() {
    static std::vector<int32_t> protokoll;
    return protokoll;
}

// Affects objects made from now on; those already handed out stay as they are.
void SetKategorieRegelAnwenderMacher(KategorieRegelAnwenderMacher maker) { gMacher = maker; }

std::unique_ptr<KategorieRegelAnwender> NewKategorieRegelAnwender(int16_t mode) {
    if (gMacher)
        return gMacher(mode);
    return std::make_unique<VorgemerkteRegeln>();
}
