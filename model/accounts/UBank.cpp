#include "UBank.h"

#include "UObject.h"
#include "resources/ResourceManager.h"

namespace {

// The bank fields' own results become item (result - 2099) of their list
// with the field result 1; the framework's results keep their own list.
int32_t ReportBankFieldResult(int32_t result, std::string* message)
{
    if (result == 0)
        return 0;
    if (result >= kBLZInvalid) {
        if (message != nullptr)
            *message = res::GetIndString(kBankFieldMessages, static_cast<int16_t>(result - (kBLZInvalid - 1)));
        return 1;
    }
    if (message != nullptr && result > 0 && message->empty())
        *message = res::GetIndString(kValidationMessages, static_cast<int16_t>(result));
    return result;
}

std::string WithoutBlanks(const std::string& text)
{
    std::string compact;
    for (char c : text) {
        if (c != ' ')
            compact += c;
    }
    return compact;
}

std::string UpperCasedBIC(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

} // namespace

// ---------------------------------------------------------------- TBLZNumberText

MA_DEFINE_CLASS(TBLZNumberText, TNumberText)

void TBLZNumberText::InitNumberText(TView* superview, VPoint location, VPoint size, int32_t value, int32_t minimum,
                                    int32_t maximum)
{
    TNumberText::InitNumberText(superview, location, size, value, minimum, maximum);
    SetValue(value, false);
}

void TBLZNumberText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                      int32_t length, int32_t& position)
{
    TNumberText::InitFromResource(document, superview, record, length, position);
    std::string text;
    TEditText::GetText(text);
    BLZ code = kNoBLZ;
    ParseBLZ(text, code, false);
    SetValue(code, false);
}

int32_t TBLZNumberText::GetValue()
{
    std::string text;
    GetText(text);
    BLZ code = kNoBLZ;
    return ParseBLZ(text, code, false) ? code : kNoBLZ;
}

void TBLZNumberText::SetValue(int32_t value, bool redraw)
{
    // A bank code is shown as it is; the number field's limits do not apply.
    SetText(BLZToDisplayStr(value), redraw);
}

int32_t TBLZNumberText::ValidateText(const std::string& text, std::string* message)
{
    if (text.empty())
        return 0;
    BLZ code = kNoBLZ;
    if (!ParseBLZ(text, code, true))
        return ReportBankFieldResult(kBLZInvalid, message);
    const std::string shown = BLZToDisplayStr(code);
    if (shown != text)
        SetText(shown, true);
    return ReportBankFieldResult(CheckBankCode(code), message);
}

int32_t TBLZNumberText::CheckBankCode(BLZ)
{
    return 0;
}

// ---------------------------------------------------------------- TBankcodeText

MA_DEFINE_CLASS(TBankcodeText, TEditText)

void TBankcodeText::AcceptBLZOnly()
{
    fAcceptsBLZ = true;
    fAcceptsBIC = false;
}

void TBankcodeText::AcceptBICOnly()
{
    fAcceptsBLZ = false;
    fAcceptsBIC = true;
}

void TBankcodeText::AcceptBLZAndBIC()
{
    fAcceptsBLZ = true;
    fAcceptsBIC = true;
}

int32_t TBankcodeText::ValidateEmptyText()
{
    return 0;
}

int32_t TBankcodeText::ValidateText(const std::string& text, std::string* message)
{
    const int32_t tooLong = TEditText::ValidateText(text, message);
    if (tooLong != 0)
        return tooLong;
    if (text.empty())
        return ReportBankFieldResult(ValidateEmptyText(), message);
    int16_t digits = 0;
    if (fAcceptsBLZ && IsBLZDigits(text, digits)) {
        BLZ code = kNoBLZ;
        if (!ParseBLZ(text, code, true))
            return ReportBankFieldResult(kBLZInvalid, message);
        SetText(BLZToStr(code), true);
        return 0;
    }
    if (fAcceptsBIC && IsValidBICFormat(text)) {
        const std::string upper = UpperCasedBIC(text);
        if (upper != text)
            SetText(upper, true);
        return 0;
    }
    if (fAcceptsBLZ && fAcceptsBIC)
        return ReportBankFieldResult(kNeitherBLZNorBIC, message);
    return ReportBankFieldResult(fAcceptsBIC ? kBICInvalid : kBLZInvalid, message);
}

std::string TBankcodeText::GetBankIdentifier()
{
    std::string text;
    GetText(text);
    return IsBLZText(text) ? WithoutBlanks(text) : text;
}

void TBankcodeText::SetText(const std::string& text, bool redraw)
{
    BLZ code = kNoBLZ;
    if (IsBLZText(text) && ParseBLZ(text, code, false) && code != kNoBLZ)
        TEditText::SetText(BLZToDisplayStr(code), redraw);
    else
        TEditText::SetText(text, redraw);
}

void InitUBank()
{
    RegisterClassName(TBLZNumberText::ClassRef());
    RegisterClassName(TBankcodeText::ClassRef());
}
