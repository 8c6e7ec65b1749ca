/*
 * Gives card applications their common behaviour: they register with the card, select themselves
 * and tie the card object to one physical card. Init stores the CID in the card object once, and
 * CheckSameCard later compares a new reading with it. MakeActive leads to Select, which records
 * the application as active after the card accepts the AID. The free functions select or probe by
 * name and decode numbers from card data.
 */
#include "UHBCISmartCardApp.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "CException_AC.h"
#include "CHBCIProtokollHandler.h"
#include "CTLVObject.h"
#include "UHBCISCReader.h"

namespace {
constexpr const char* kUnitApp = "VODARUR/UHBCISmartCardApp";
}

CHBCISmartCardApp::CHBCISmartCardApp(CHBCISmartCard& card, const CStr255_AC& keyName, CHBCISmartCardPIN* pin)
    : fCard(card), fPIN(pin)
{
    card.RegisterApplication(keyName, this);
}

CHBCISCReader& CHBCISmartCardApp::GetReader() const
{
    return fCard.GetReader();
}

bool CHBCISmartCardApp::IsActive() const
{
    return fCard.GetActiveApplication() == this;
}

void CHBCISmartCardApp::Init()
{
    std::string line = "CCHBCISmartCardApp::Init AID ";
    const CStr255_AC aid = GetAID();
    line.append(aid.Chars(), aid.Length());
    CHBCIProtokollHandler::GetInstance().WriteCString(line.c_str(), 1, false);
    // The CID belongs to the card, not to one application, so it is read and checked only while
    // the card holds none. It is stored before CheckCID runs because that method takes no argument
    // and has to look at the card's copy.
    if (fCard.HasCID())
        return;
    fCard.SetCID(ReadCID());
    if (!CheckCID())
        THROW_AC_ERROR(-32563);
}

std::unique_ptr<HBCISecByteBlock> CHBCISmartCardApp::ReadCID()
{
    return nullptr;
}

void CHBCISmartCardApp::CheckSameCard()
{
    if (!fCard.HasCID())
        return;
    std::unique_ptr<HBCISecByteBlock> current = ReadCID();
    if (!current)
        THROW_AC_ERROR(ACErr::kMemFull);
    const HBCISecByteBlock& known = fCard.GetCID();
    // The sizes must be compared first: std::equal reads as many bytes from `current` as `known`
    // has.
    if (current->size() == known.size() && std::equal(known.begin(), known.end(), current->begin()))
        return;
    GetReader().CardRemoved();
    THROW_AC_ERROR(-32593);
}

CStr255_AC CHBCISmartCardApp::GetCardNumberString()
{
    return FormatCardNumber(GetCardNumber());
}

bool CHBCISmartCardApp::HasCID() const
{
    return fCard.HasCID();
}

const HBCISecByteBlock& CHBCISmartCardApp::GetCID() const
{
    return fCard.GetCID();
}

bool CHBCISmartCardApp::HasCardID() const
{
    return fCard.HasCID();
}

void CHBCISmartCardApp::Select()
{
    const CStr255_AC aid = GetAID();
    // SetActiveApplication is not called on this path; the SelectMF override decides what becomes
    // active.
    if (aid.IsEmpty()) {
        SelectMF();
        return;
    }
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(fCard.SelectByName(0x0C, reinterpret_cast<const uint8_t*>(aid.Chars()), aid.Length(),
                                               nullptr, sw, ok),
                            kUnitApp, __LINE__);
    // 6A 82 (file not found) is picked out before the general status check so that callers can
    // tell a missing application from other failures.
    if (!ok && sw == 0x6A82)
        THROW_AC_ERROR(-32560);
    CheckCardStatusWord(ok, sw, false, kUnitApp, __LINE__);
    // Reached only after an accepted selection, so a failed one does not make IsActive answer
    // true.
    fCard.SetActiveApplication(this);
}

void CHBCISmartCardApp::MakeActive()
{
    if (!IsActive())
        Select();
}

uint8_t CHBCISmartCardApp::AddBankVerbindung(int16_t /*wantedReaderClass*/, const CardBankVerbindung& /*verbindung*/)
{
    THROW_AC_ERROR(1011);
}

bool IsApplicationPresent(CHBCISmartCard& card, std::span<const uint8_t> aid)
{
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(card.SelectByName(0x0C, aid.data(), static_cast<uint32_t>(aid.size()), nullptr, sw, ok),
                            kUnitApp, __LINE__);
    if (!ok && sw == 0x6A82)
        return false;
    CheckCardStatusWord(ok, sw, false, kUnitApp, __LINE__);
    return true;
}

CStr255_AC FormatCardNumber(uint64_t number)
{
    // A 64-bit number has at most 20 digits, so 32 bytes hold it with its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, number);
    return CStr255_AC(text);
}

uint64_t GetCardNumberFromEFID(const HBCISecByteBlock& efid)
{
    return efid.GetBCDNumber(4, 11);
}

void SelectMasterFile(CHBCISmartCard& card)
{
    uint16_t sw = 0;
    bool ok = false;
    CheckCardExecutionError(card.SelectFileByID(0x00, 0x0C, 0x3F00, nullptr, sw, ok, true), kUnitApp, __LINE__);
    // The second attempt overwrites `sw` and `ok`, so the status check below judges whichever
    // selection came last.
    if (sw == 0x6700)
        CheckCardExecutionError(card.SelectFile(0x00, 0x0C, nullptr, 0, nullptr, sw, ok, true), kUnitApp, __LINE__);
    CheckCardStatusWord(ok, sw, false, kUnitApp, __LINE__);
    ActivateMFApplication(card, true);
}

uint8_t KeyNumberFromTLV(const CPrimitiveTLVObject& tree)
{
    const CPrimitiveTLVObject* found = TLVLookup::FindFirstByTag(tree, 0x83, 1);
    if (found == nullptr)
        THROW_AC_ERROR(ACErr::kMemFull);
    // Index 1 is the second byte: the value 01 05 gives key number 5.
    return found->GetValue().GetByte(1);
}
