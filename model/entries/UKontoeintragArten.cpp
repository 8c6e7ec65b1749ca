#include "UKontoeintragArten.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "UEigenkonto.h"
#include "UKontoeintrag.h"
#include "UKontonummer.h"
#include "UMapPopup.h"
#include "LandTableLookups.h"
#include "UTagtextList.h"
#include "resources/ResourceManager.h"

namespace {

AuftragsartErlaubnis* gAuftragsartErlaubnis = nullptr;

bool OneOf(int16_t value, std::initializer_list<int16_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

bool Between(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// One row of the segment table: order type and the segments of kinds 2,
// 3, 9, 10 and 11 (nil for none).
struct SegmentRow {
    int16_t orderType;
    const char* segments[5];
};

constexpr SegmentRow kSegmente[] = {
    {1, {"HKUEB", "HKLAS", nullptr, nullptr, nullptr}},
    {3, {"HKSUB", "HKSLA", nullptr, "HKAUB", nullptr}},
    {4, {"HKTUE", nullptr, nullptr, nullptr, nullptr}},
    {5, {"HKTSE", "HKSLE", nullptr, "HKAUB", nullptr}},
    {6, {"HKDAE", nullptr, nullptr, nullptr, nullptr}},
    {7, {"HKEIL", nullptr, nullptr, nullptr, nullptr}},
    {8, {"HKDTE", nullptr, nullptr, nullptr, nullptr}},
    {9, {"HKUMB", nullptr, nullptr, nullptr, nullptr}},
    {10, {"DKURK", nullptr, nullptr, nullptr, nullptr}},
    {30, {nullptr, nullptr, "HKESU", nullptr, nullptr}},
    {31, {nullptr, nullptr, "HKAOM", nullptr, nullptr}},
    {32, {nullptr, nullptr, "HKSTP", nullptr, nullptr}},
    {33, {nullptr, nullptr, "HKAUB", nullptr, nullptr}},
    {34, {nullptr, nullptr, "HKCCS", nullptr, "HKCDS"}},
    {35, {nullptr, nullptr, "HKCCM", nullptr, "HKCDD"}},
    {36, {nullptr, nullptr, nullptr, nullptr, "HKBDS"}},
    {37, {nullptr, nullptr, nullptr, nullptr, "HKBDD"}},
    {38, {nullptr, nullptr, "HKCSE", nullptr, "HKDSE"}},
    {39, {nullptr, nullptr, "HKCME", nullptr, "HKDME"}},
    {40, {nullptr, nullptr, nullptr, nullptr, "HKBSE"}},
    {41, {nullptr, nullptr, nullptr, nullptr, "HKBME"}},
    {42, {nullptr, nullptr, nullptr, nullptr, "HKDSC"}},
    {43, {nullptr, nullptr, nullptr, nullptr, "HKDMC"}},
    {44, {nullptr, nullptr, "HKCSU", nullptr, nullptr}},
    {45, {nullptr, nullptr, "HKCMU", nullptr, nullptr}},
    {46, {nullptr, nullptr, "HKCDE", nullptr, nullptr}},
    {47, {nullptr, nullptr, "HKCUM", nullptr, nullptr}},
    {48, {nullptr, nullptr, nullptr, nullptr, "HKDDE"}},
    {49, {nullptr, nullptr, nullptr, nullptr, "HKDDE"}},
    {50, {nullptr, nullptr, nullptr, nullptr, "HKDDE"}},
};

int SegmentColumn(int16_t kind) {
    switch (kind) {
    case kArtUeberweisung:
        return 0;
    case kArtLastschrift:
        return 1;
    case kArtSepaUeberweisung:
        return 2;
    case kArtAuslandUeberweisung:
        return 3;
    case kArtSepaLastschrift:
        return 4;
    default:
        return -1;
    }
}

// The first code of a list of at most 15 (ending at -1) that the account
// allows the entry in the online channel; -1 when none.
int16_t FirstAllowed(TKontoeintrag* entry, TEigenkonto* account, int16_t kind, std::initializer_list<int16_t> codes) {
    int count = 0;
    for (int16_t code : codes) {
        if (code == -1 || count++ == 15)
            break;
        if (IsAuftragsartErlaubt(entry, account, kind, code, 4))
            return code;
    }
    return -1;
}

int16_t CurrentYearDigit() { return static_cast<int16_t>((Today() >> 16) % 10); }

// A number from the text when it reads whole as a 16-bit integer.
bool ReadCode(std::string_view text, int16_t& value) {
    int16_t number = 0;
    if (text.empty() || !StringToInteger(text, number))
        return false;
    value = number;
    return true;
}

// The code of a tag of the name list, through the map.
bool CodeFromTag(std::string_view text, int16_t mapID, TTagtextList* names, int16_t& code) {
    if (!names)
        return false;
    const int16_t tag = names->FindTag(text.substr(0, 51));
    if (tag == -1)
        return false;
    int16_t value = 0;
    if (!ReverseLookupTMAP(tag, mapID, value))
        return false;
    code = value;
    return true;
}

} // namespace

std::string GetGeschaeftsvorfallSegment(int16_t kind, int16_t orderType) {
    const int column = SegmentColumn(kind);
    if (column < 0)
        return {};
    for (const SegmentRow& row : kSegmente)
        if (row.orderType == orderType)
            return row.segments[column] ? row.segments[column] : "";
    return {};
}

bool IsTerminAuftragsart(int16_t orderType) { return OneOf(orderType, {4, 5}) || Between(orderType, 38, 43); }
bool IsDauerAuftragsart(int16_t orderType) { return OneOf(orderType, {6, 46, 48, 49, 50}); }
bool IsSepaUeberweisungArt(int16_t orderType) {
    return OneOf(orderType, {34, 35, 38, 39}) || Between(orderType, 44, 50);
}
bool IsSepaLastschriftArt(int16_t orderType) { return OneOf(orderType, {36, 37, 40, 41, 49}); }
bool IsAuslandAuftragsart(int16_t orderType) { return Between(orderType, 30, 33); }
bool IsSepaLastschriftKind(int16_t kind) { return kind == kArtSepaLastschrift; }
bool IsSepaUeberweisung(int16_t kind, int16_t orderType) {
    return kind == kArtSepaUeberweisung && IsSepaUeberweisungArt(orderType);
}
bool IsSepaUeberweisungOrLastschrift(int16_t kind, int16_t orderType) {
    return IsSepaUeberweisung(kind, orderType) || kind == kArtSepaLastschrift;
}
bool IsBICfreiesIBANLand(std::string_view iban) {
    if (iban.size() < 2)
        return false;
    std::string country(iban.substr(0, 2));
    for (char& c : country)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    const int32_t date = LandTableDate(country);
    return date != 0 && date <= Today();
}

bool IsBICOptional(int16_t kind, int16_t orderType, std::string_view iban) {
    return IsSepaUeberweisungOrLastschrift(kind, orderType) && IsBICfreiesIBANLand(iban);
}
bool IsZahlungsartOhneEmpfaengerkonto(int32_t paymentKind) {
    return Between(paymentKind, 20, 23) || Between(paymentKind, 30, 33);
}
bool IsEintragSepaTag(int16_t tag) { return OneOf(tag, {3, 4, 5, 6, 10, 14, 15}); }

int16_t DauerAuftragsartToBase(int16_t orderType) {
    switch (orderType) {
    case 6:
        return 1;
    case 46:
    case 48:
        return 34;
    case 49:
        return 36;
    case 50:
        return 51;
    default:
        return orderType;
    }
}

int16_t TerminAuftragsartToBase(int16_t orderType) {
    switch (orderType) {
    case 4:
        return 1;
    case 5:
        return 3;
    case 38:
        return 34;
    case 39:
        return 35;
    case 40:
        return 36;
    case 41:
        return 37;
    case 42:
        return 51;
    case 43:
        return 52;
    default:
        return orderType;
    }
}

int16_t VorzeichenFuerArt(int16_t kind) { return OneOf(kind, {2, 4, 8, 9, 10}) ? -1 : 1; }

int16_t WandleAuftragsartNationalSepa(int16_t kind, int16_t channel, int16_t orderType, int16_t variantClass14,
                                      int16_t variantOther, int32_t purposeCode) {
    if (orderType < 0)
        return orderType;
    int16_t result = orderType;
    switch (orderType) {
    case 0:
        result = channel == 2 ? 35 : 34;
        break;
    case 1:
        result = 34;
        break;
    case 3:
        result = 35;
        break;
    case 4:
        result = 38;
        break;
    case 5:
        result = 39;
        break;
    case 6:
        result = kind == kArtLastschrift ? 48 : 46;
        break;
    case 7:
        result = 44;
        break;
    case 8:
        result = 45;
        break;
    case 9:
    case 10:
        result = 47;
        break;
    case 30:
    case 31:
    case 32:
    case 33:
        result = 34;
        break;
    case 34:
        result = channel == 1 ? 0 : 1;
        break;
    case 35:
        result = channel == 2 ? 0 : 3;
        break;
    case 36:
    case 51:
        result = 1;
        break;
    case 37:
    case 52:
        result = 3;
        break;
    case 38:
    case 40:
    case 42:
        result = 4;
        break;
    case 39:
    case 41:
    case 43:
        result = 5;
        break;
    case 44:
        result = 7;
        break;
    case 45:
        result = channel == 2 ? 0 : 8;
        break;
    case 46:
    case 48:
    case 49:
    case 50:
        result = 6;
        break;
    case 47:
        result = 9;
        break;
    default:
        break;
    }
    if (kind != kArtLastschrift)
        return result;

    const bool class14 = purposeCode == 14;
    const int16_t variant = class14 ? variantClass14 : variantOther;
    if (Between(variant, 6, 11) && result == 34)
        result = 35;
    if (OneOf(variant, {3, 4, 5, 9, 10, 11})) {
        if (result == 34)
            result = 38;
        else if (result == 35)
            result = 39;
    }
    auto swap = [&](std::initializer_list<std::pair<int16_t, int16_t>> pairs) {
        for (const auto& [from, to] : pairs)
            if (result == from) {
                result = to;
                return;
            }
    };
    if (class14 && OneOf(variant, {2, 5, 8, 11}))
        swap({{34, 36}, {35, 37}, {38, 40}, {39, 41}, {48, 49}});
    else if (OneOf(variant, {1, 4, 7, 10}))
        swap({{34, 51}, {35, 52}, {38, 42}, {39, 43}, {48, 50}});
    return result;
}

void SetAuftragsartErlaubnis(AuftragsartErlaubnis* test) { gAuftragsartErlaubnis = test; }

bool IsAuftragsartErlaubt(TKontoeintrag* entry, TEigenkonto* account, int16_t kind, int16_t orderType,
                          int16_t channel) {
    if (gAuftragsartErlaubnis)
        return gAuftragsartErlaubnis->IsStatusErlaubtFuerEintrag(entry, account, kind, orderType, channel);
    return !entry || entry->IsStatusErlaubtFuerEintrag(account, kind, channel, orderType);
}

bool MapToSepaAuftragsart(TKontoeintrag* entry, TEigenkonto* account, int16_t& channel, int16_t& orderType) {
    if (!entry || !account)
        return false;
    channel = account->GetVorgabeArt();
    orderType = account->GetVorgabeAuftragsart();
    const int16_t kind = entry->fEintragsart;
    const int16_t accountType = orderType;
    if (kind == kArtSepaUeberweisung) {
        if (channel == 1)
            orderType = 34;
        else if (channel == 2)
            orderType = 35;
        else if (channel == 4) {
            if (accountType == 1)
                orderType = FirstAllowed(entry, account, kind, {34, 38, 35, 39, 47});
            else if (accountType == 3)
                orderType = FirstAllowed(entry, account, kind, {35, 39, 34, 38, 47});
        }
    } else if (kind == kArtSepaLastschrift) {
        if (channel == 2)
            orderType = 39;
        else if (channel == 4) {
            if (accountType == 1)
                orderType = FirstAllowed(entry, account, kind,
                                         {38, 42, 40, 39, 43, 41, 34, 51, 36, 35, 52, 37, 48, 50, 49});
            else if (accountType == 3)
                orderType = FirstAllowed(entry, account, kind,
                                         {39, 43, 41, 38, 42, 40, 35, 52, 37, 34, 51, 36, 48, 50, 49});
        }
    }
    return orderType != -1;
}

int16_t TextschluesselToKlasse(std::string_view text) {
    std::string key(text);
    if (const size_t open = text.find('('); open != std::string_view::npos)
        key = std::string(text.substr(open + 1, 5));
    if (key.size() < 3)
        key += "000";
    if (key.size() < 5)
        key.insert(0, "0");
    struct Entry {
        const char* key;
        int16_t klasse;
    };
    static constexpr Entry kKeys[] = {{"51000", 0}, {"52000", 1}, {"53000", 2},  {"56000", 5},
                                      {"67000", 7}, {"69000", 6}, {"05005", 12}, {"05006", 13},
                                      {"04000", 14}, {"05000", 15}, {"05015", 16}};
    for (const Entry& entry : kKeys)
        if (key == entry.key)
            return entry.klasse;
    if (key.compare(0, 2, "54") == 0)
        return key.back() - '0' == CurrentYearDigit() ? 4 : 3;
    return 0;
}

void TextschluesselKlasseToText(int16_t klasse, int16_t kind, int16_t orderType, std::string& text, DMYLong date) {
    const int32_t year = date >> 16;
    switch (klasse) {
    case 0:
        text = kind == kArtUeberweisung ? (orderType == 6 ? "52000" : "51000") : "00000";
        break;
    case 1:
        text = "52000";
        break;
    case 2:
        text = "53000";
        break;
    case 3:
        text = "5400" + std::to_string(((year - 1) % 10 + 10) % 10);
        break;
    case 4:
        text = "5400" + std::to_string((year % 10 + 10) % 10);
        break;
    case 5:
        text = "56000";
        break;
    case 6:
        text = "69000";
        break;
    case 7:
        text = "67000";
        break;
    case 12:
        text = "05005";
        break;
    case 13:
        text = "05006";
        break;
    case 14:
        text = "04000";
        break;
    case 15:
        text = "05000";
        break;
    case 16:
        text = "05015";
        break;
    default:
        text = "00000";
        break;
    }
}

bool IsTextschluesselKlasse(int32_t value) {
    const auto low = static_cast<int16_t>(value & 0xFFFF);
    return low >= 0 && low <= 16;
}

bool IsISOPurposeCode(int32_t value) {
    const auto unsignedValue = static_cast<uint32_t>(value);
    return unsignedValue == 0 || unsignedValue > 16;
}

void PurposeCodeToText(int32_t code, std::string& text) {
    text.clear();
    if (code == 0)
        return;
    const auto value = static_cast<uint32_t>(code);
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((value >> shift) & 0xFF);
}

int32_t TextToPurposeCode(std::string_view text) {
    if (text.size() != 4)
        return 0;
    uint32_t code = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const unsigned char upper = byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32) : byte;
        code = (code << 8) | upper;
    }
    return static_cast<int32_t>(code);
}

int32_t TextschluesselKlasseToISOCode(int16_t klasse, std::string_view purpose) {
    switch (klasse) {
    case 1:
        return TextToPurposeCode("RINP");
    case 2: {
        std::string upper(purpose);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
        const bool pension = upper.find("PENSION") != std::string::npos || upper.find("RENTE") != std::string::npos;
        return TextToPurposeCode(pension ? "PENS" : "SALA");
    }
    case 3:
    case 4:
        return TextToPurposeCode("CBFF");
    case 5:
        return TextToPurposeCode("GOVT");
    case 6:
        return TextToPurposeCode("CHAR");
    default:
        return 0;
    }
}

int16_t ISOCodeToTextschluesselKlasse(int32_t code) {
    std::string text;
    PurposeCodeToText(code, text);
    if (text == "RINP")
        return 1;
    if (text == "PAYR" || text == "PENS" || text == "SALA")
        return 2;
    if (text == "CBFF")
        return 4;
    if (text == "BENE" || text == "GOVT" || text == "SSBE")
        return 5;
    if (text == "CHAR")
        return 6;
    return 0;
}

bool TextToStatus(std::string_view text, int16_t& channel, TTagtextList* names) {
    if (CodeFromTag(text, kStatusTMAP, names, channel))
        return true;
    int16_t value = 0;
    if (!ReadCode(text, value) || !Between(value, 1, 4))
        return false;
    channel = value;
    return true;
}

bool TextToAuftragsart(std::string_view text, int16_t& orderType, TTagtextList* names) {
    if (text.empty()) {
        orderType = 0;
        return true;
    }
    if (CodeFromTag(text, kAuftragsartTMAP, names, orderType))
        return true;
    int16_t value = 0;
    if (!ReadCode(text, value))
        return false;
    if (!(value == 0 || value == 1 || Between(value, 3, 10) || Between(value, 30, 52)))
        return false;
    orderType = value;
    return true;
}

bool IsGueltigeKombination(int16_t kind, int16_t channel, int16_t orderType) {
    switch (kind) {
    case kArtUeberweisung:
        switch (channel) {
        case 2:
            return OneOf(orderType, {0, 5});
        case 3:
            return OneOf(orderType, {1, 3});
        case 4:
            return OneOf(orderType, {1, 3, 4, 5, 6, 7, 8, 9, 10});
        default:
            return orderType == 0;
        }
    case kArtLastschrift:
        switch (channel) {
        case 2:
            return OneOf(orderType, {0, 5});
        case 3:
            return OneOf(orderType, {1, 3});
        case 4:
            return OneOf(orderType, {1, 3, 5});
        default:
            return orderType == 0;
        }
    case kArtScheckAus:
    case kArtScheckEin:
        return channel == 1 && orderType == 0;
    case kArtUmsatz:
    case kArtGutschrift:
    case kArtBelastung:
    case kArtSammelauftrag:
    case kArtSammler:
    case kArtSaldo:
    case kArtKontoauszug:
        return true;
    case kArtSepaUeberweisung:
        switch (channel) {
        case 1:
            return orderType == 34;
        case 2:
            return OneOf(orderType, {35, 39, 45});
        case 4:
            return Between(orderType, 30, 35) || OneOf(orderType, {38, 39}) || Between(orderType, 44, 47);
        default:
            return false;
        }
    case kArtAuslandUeberweisung:
        return channel == 4 && OneOf(orderType, {3, 5});
    case kArtSepaLastschrift:
        switch (channel) {
        case 2:
            return OneOf(orderType, {35, 37, 39, 41, 43, 52});
        case 4:
            return Between(orderType, 34, 43) || orderType == 46 || Between(orderType, 48, 52);
        default:
            return false;
        }
    default:
        return false;
    }
}
