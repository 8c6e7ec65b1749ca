// An account entry for the engine's fuzz targets: an identifier, a purpose
// text and a booking date; everything else empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UKontoabgleich.h"

// Answers the AbgleichEintrag interface from three public fields that a fuzz target sets directly:
// the identifier, the purpose text and the booking date. Every other getter returns a constant, so
// two entries can differ only in those three values.
struct FuzzEintrag : AbgleichEintrag {
    int32_t id = 0;
    std::string zweck;
    DMYLong bookingDate = 0;
    int32_t GetID() override { return id; }
    int16_t GetKind() override { return 6; }
    bool IsValueDated() override { return true; }
    bool IsGebucht() override { return true; }
    bool HasEigenkonto() override { return false; }
    uint32_t GetEigenkontoWaehrung() override { return 0; }
    int16_t GetVorlauftage(int16_t) override { return 0; }
    uint32_t GetWaehrung() override { return 0; }
    // Zero here and in the two amount getters below, whatever currency or date is asked for, so
    // amounts never tell two entries apart.
    double GetSignedAmount(uint32_t) override { return 0; }
    double GetSignedOpenAmount(DMYLong, uint32_t) override { return 0; }
    double GetBetrag(uint32_t) override { return 0; }
    DMYLong GetEntryDate() override { return 0; }
    DMYLong GetPendingDate() override { return 0; }
    DMYLong GetDueDate() override { return 0; }
    DMYLong GetBookingDate() override { return bookingDate; }
    std::string GetNummerText() override { return {}; }
    double GetNummerWert() override { return 0; }
    std::string GetSepaReferenz() override { return {}; }
    std::string GetSepaField(int16_t) override { return {}; }
    bool HasFremdkonto() override { return false; }
    int16_t GetKontoFormat() override { return 0; }
    std::string GetFremdBankcode(int16_t) override { return {}; }
    std::string GetFremdKontonummer(int16_t) override { return {}; }
    std::string GetFremdKontoText() override { return {}; }
    std::string GetFremdkontoName() override { return {}; }
    // Ignores its argument: with zweck "AB", asking with 1 and then with 2 gives "AB" both times,
    // not successive parts.
    std::string GetVerwendungszweck(int16_t) override { return zweck; }
    std::string GetBuchungstext() override { return {}; }
    std::string GetBuchungstextOhnePrimanota() override { return {}; }
    // Leaves both date references unwritten, so the caller may use them only after a true result.
    bool GetBezugsFenster(DMYLong, DMYLong&, DMYLong&) override { return false; }
    // Drops the text, so matching can add notes without changing the input of a later pass.
    void AppendNotiz(std::string_view) override {}
};

