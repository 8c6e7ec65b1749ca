// The category rules as the reconciliation applies them to the entries it
// completes (mode 2: entries with split lines stay as they are) or adopts
// (mode 1: the rules' categories replace the split lines). The rules belong
// to the main window's layer above this one, which installs its maker at
// start; without one a recording stand-in notes the entries it was handed,
// so that callers can be followed in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TKontoeintrag;

class KategorieRegelAnwender {
public:
    virtual ~KategorieRegelAnwender() = default;
    // One entry whose category rules are to run.
    virtual void ApplyTo(TKontoeintrag* entry) = 0;
    // Every entry of the list, with a progress window when asked.
    virtual void ApplyToEntries(const std::vector<TKontoeintrag*>& entries, bool showProgress) = 0;
};

using KategorieRegelAnwenderMacher = std::unique_ptr<KategorieRegelAnwender> (*)(int16_t mode);
// Nil puts the stand-in back.
void SetKategorieRegelAnwenderMacher(KategorieRegelAnwenderMacher maker);
std::unique_ptr<KategorieRegelAnwender> NewKategorieRegelAnwender(int16_t mode);

// Modes of the rules' application.
inline constexpr int16_t kKategorieRegelErsetzen = 1;
inline constexpr int16_t kKategorieRegelUeberspringen = 2;
inline constexpr int16_t kKategorieRegelErgaenzen = 3;
// From this many entries on a list is applied with a progress window.
inline constexpr int32_t kKategorieRegelFortschrittAb = 200;

// What the stand-in was handed, in order (entry ids), since the last
// clear.
std::vector<int32_t>& KategorieRegelProtokoll();
