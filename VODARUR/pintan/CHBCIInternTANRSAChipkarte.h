// PIN/TAN with the TANs kept on a GD signature card (procedure 34): the
// messages go out as PIN/TAN (PIN/TAN heads, plain envelope, PIN and TAN in
// the signature's end, no bank keys), while the card supplies what the RDH
// card medium reads from it: the record texts, the customer system id and
// the signature counter. The medium's access is the PIN/TAN access; the
// card record it binds is the card's own service-3 bank connection, named
// by the second access inside the access's alias entry of kind 34 (the
// medium's own access when there is no such entry).
//
// TAN storage. The connection of record n keeps its TANs in card TAN list
// k = n - 1 and its state in the 8-byte entry of KID GetKeyID(n - 1, 1, 0):
// - The card list holds the TANs of list 1 at positions 0 to n1 - 1 and
//   those of list 2 right after them (at most 101 TANs in all, six digits
//   each); used TANs lie before the unused ones of their list.
// - Block A is (first unused position, last position) of list 1, block B
//   the same for list 2; a used-up list keeps first = last + 1, a missing
//   one is (-1, -1). The active flag is the activation of list 1.
// - A TAN taken moves its block's first position on, and the state is
//   written back before the TAN leaves the medium, so no TAN is offered
//   twice. When it was list 1's last, list 2 moves up in the same 8-byte
//   write (block A takes block B); the used TANs of the old list then read
//   as the used head of the new list 1 until the lists are rewritten.
// - Rewriting the lists first writes a state without TANs, then the TANs,
//   then the new state: an interrupted rewrite offers nothing rather than
//   a stale position.
// List numbers, dates, first indexes and the activation of list 2 have no
// place on the card: the medium keeps them while it lives and forgets them
// with a new medium object or another record.
#pragma once

#include <array>
#include <cstdint>

#include "CHBCIPINTANMedium.h"
#include "CHBCITANListenMedium.h"
#include "UHBCIInternRDHChipkarte.h"
#include "UHBCISmartCardAppGDTANStore.h"

class CHBCIInternTANRSAChipkarte : public CHBCIPINTANMedium<CHBCIInternRDHChipkarte>, public CHBCITANListenMedium {
public:
    // The alias kind of the double entry and the card record's service.
    static constexpr int32_t kAliasKind = 34;
    static constexpr int16_t kCardCommService = 3;
    // TANs of both lists together; the card list holds positions 0 to 100.
    static constexpr int32_t kMaxCardTANs = 101;
    static constexpr size_t kCardTANDigits = 6;

    CHBCIInternTANRSAChipkarte(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                               int16_t procedure);
    ~CHBCIInternTANRSAChipkarte() override;

    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    // The card present, its PIN verified, and the online PIN known.
    void AssertAccessibleAndVerified() override;
    // PIN/TAN media hold no bank keys: 521.
    CHBCIPublicKey& GetBankSignierSchluessel() override;
    CHBCIPublicKey& GetBankChiffrierSchluessel() override;

    // Binds the card's service-3 record of the card access (see the head).
    void FindBankverbindung(CHBCISmartCardApp& app, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                            const CStr255_AC& userID, int16_t commService) override;
    // The card access from the kind-34 entry; 301 for an entry whose
    // identity is no alias entry.
    void RetrieveAlias() override;
    // Keeps the card as the double entry of kind 34.
    void _SetNewAlias() override;
    // The new access gets the double entry naming the same card access and
    // the saved online PIN. The bound record belongs to the card's own
    // access and is left as it is.
    void ChangeZugang(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                      const CStr255_AC& userID, const CStr255_AC& kundenID) override;

    // The access whose card record the medium binds.
    int32_t GetCardCountryCode() const { return fCardCountryCode; }
    const CKreditinstitutsCode& GetCardBankCode() const { return fCardBankCode; }
    const CStr255_AC& GetCardUserID() const { return fCardUserID; }

    // CHBCITANListenMedium. Lists whose TANs are not six digits, whose used
    // TANs follow unused ones, or that hold more than 101 TANs together are
    // refused with -32001 before anything is written.
    CHBCITANListe ReadTANListe(int32_t listNumber) override;
    void SetTANListe(int32_t listNumber, const CHBCITANListe& list) override;
    void ClearTANListe(int32_t listNumber) override;
    CSecureStr255_AC TakeNextTAN() override;
    int32_t CountUnusedTANs() override;

protected:
    CSecureStr255_AC ObtainTAN(CHBCINachricht& message) override;
    CStr255_AC GetOwnTANListennummer() override;
    int32_t CountOwnTANs() const override;

private:
    using ListPair = std::array<CHBCITANListe, 2>;

    // The bound card application, the card verified.
    CHBCISmartCardAppGD23& CardApp();
    uint8_t CardListNumber() const;
    // The state entry of the bound record, normalised (a missing list 1
    // before a list 2 reads as list 2 moved up); -32563 for positions
    // outside the card list.
    CardTANBlockState ReadState(CHBCISmartCardAppGD23& app);
    void WriteState(CHBCISmartCardAppGD23& app, const CardTANBlockState& state);
    // TAN `position` of the card list; -32563 for one that is not six digits.
    CSecureStr255_AC ReadCardTAN(CHBCISmartCardAppGD23& app, int16_t position);
    ListPair ReadLists();
    void WriteLists(ListPair lists);
    // The list 1 move-up of the kept list data.
    void MoveKeptListUp();

    int32_t fCardCountryCode;
    CKreditinstitutsCode fCardBankCode;
    CStr255_AC fCardUserID;
    // What the card does not keep of the lists (their TANs stay empty).
    ListPair fKept;
    uint8_t fKeptForRecord = kUnbound;
};

// Puts the medium into the registry's table for code 34.
void InstallTANRSAFactory();
