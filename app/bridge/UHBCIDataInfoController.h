// The bank-access data that the maker's service knows for a bank code:
// server address, HBCI version, how user and customer ids look, a note for
// the user and, for PIN/TAN, whether the access signs. Asked over HTTPS
// from the configured server (no query while none is set), answered as an
// XML property list, shown as a readable text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "UObject.h"


class TWindow;
namespace cf {
struct PropertyValue;
}
struct HBCIDataInfoAnswer;

inline constexpr int16_t kHBCIDataInfoTexts = 4200; // STR#, lines 1 to 13
inline constexpr int16_t kHBCIDataInfoView = 4200;

class THBCIDataInfoController : public TMAObject {
    MA_DECLARE_CLASS(THBCIDataInfoController)
public:
    void Free() override;
    virtual void InitHBCIDataInfoController();
    // Raises the download's failure; an answer that is no property list
    // with a dictionary root leaves the controller without answer.
    virtual void FetchBankData();
    virtual bool HasRDHData();
    virtual bool HasPINTANData();
    // Mac Roman, at most 255 bytes; a longer text counts as missing.
    virtual std::string GetText(std::string_view section, std::string_view key);
    virtual int32_t GetNumber(std::string_view section, std::string_view key);
    virtual bool GetFlag(std::string_view section, std::string_view key);
    virtual std::string GetNumberText(std::string_view section, std::string_view key);
    // A new handle; the caller disposes of it.
    virtual char** BuildDescription();
    virtual void ShowDescription(TWindow* parent);

    // Takes an answer's bytes as the query does.
    void TakeAnswer(std::span<const uint8_t> body);
    // "/cgi-bin/HBCIData.cgi?BLZ=" and the bank code.
    std::string QueryPath() const;

    std::string fBankCode;

private:
    const cf::PropertyValue* Value(std::string_view section, std::string_view key) const;
    HBCIDataInfoAnswer* fAnswer = nullptr; // owned
};

void InitUHBCIDataInfoController();
