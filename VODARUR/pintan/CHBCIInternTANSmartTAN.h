// PIN/TAN with a smartTAN card (procedure 35): the online PIN is asked and
// sent as with TANs typed in, the card's TAN application is bound to the
// access through the card helper (reader and card identity kept in the
// access's card alias) and its PIN is the card PIN of the smartTAN PIN
// object. The medium is accessible while it holds the card and verified
// while the card PIN is.
//
// The TAN of a message would come from the card's TAN generator. The card
// commands of that computation are not known here, so every TAN the card
// would have to give fails with 521 (the medium does not support it) before
// the card is touched.
#pragma once

#include <cstdint>

#include "CHBCIInternTANManuell.h"
#include "CHBCITANReaderPolling.h"
#include "UHBCIInternSmartCardHelper.h"

class CHBCISmartCardPINSmartTAN;

class CHBCIInternTANSmartTAN : public CHBCIInternTANManuell,
                               public CHBCIInternSmartCardHelperSmartTAN,
                               public CHBCITANReaderPolling {
public:
    CHBCIInternTANSmartTAN(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                           int16_t procedure);
    ~CHBCIInternTANSmartTAN() override;

    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    // The card's state through the helper.
    HBCISecByteBlock* CreatePhysicalOfflineIdent() override { return _CreatePhysicalOfflineIdent(); }
    void AssertAccessibleAndVerified() override { _AssertAccessibleAndVerified(); }
    bool IsAccessible() override { return _IsAccessible(); }
    void MakeAccessible() override { _MakeAccessible(); }
    bool IsVerified() override { return _IsVerified(); }
    void MakeVerified() override { _MakeVerified(); }
    // Forgets the online PIN and drops the card's verification.
    void MakeNotVerified() override;
    // Also forgets the dialog of a polling and its cancel.
    void ResetSessionState() override;
    void SetNewAlias() override { _SetNewAlias(); }
    CStr255_AC GetCardReaderName() override { return _GetCardReaderName(); }

    // Changes the card PIN: the old PIN and the new one (twice) are asked.
    void ChangePIN();
    // Replaces the card's transport PIN, the last four digits of the card
    // number, by a new PIN asked twice.
    void ReplaceTransportPIN();
    // The next TAN of the card's generator and its transaction counter: 521,
    // the generator's commands are not available.
    CSecureStr255_AC ReadTANWithATC(int32_t& atc);
    // Polls the reader until the access's card (found by the identity its
    // alias keeps) is there and bound to the medium. `owner` is the host's
    // TAN dialog that may end the polling; a cancel ends it with 400.
    void PollForCard(void* owner);

    // The card's smartTAN PIN object; 100 when the card has none.
    CHBCISmartCardPINSmartTAN& GetSmartTANPIN();

protected:
    // Would come from the card's TAN generator: 521.
    CSecureStr255_AC ObtainTAN(CHBCINachricht& message) override;

private:
    // The card bound to the medium, found or asked for.
    void AssertCardAccessible();
};

// Puts the medium into the registry's table for code 35 and lets the card
// detection give the TAN application its smartTAN PIN.
void InstallSmartTANFactory();

extern "C" {
// The PIN functions of the access's smartTAN medium. 0, -32516 before the
// kernel is started, -32502 for a code that is not PIN/TAN, 521 for a
// PIN/TAN medium without a card, or the failure's code.
int32_t HBCISmartTANChangePIN(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                              int32_t procedure);
int32_t HBCISmartTANReplaceTransportPIN(int32_t countryCode, const unsigned char* bankCode,
                                        const unsigned char* userID, int32_t procedure);
}
