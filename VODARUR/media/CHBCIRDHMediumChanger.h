// Moves an RDH bank access from its medium to a new one: a new key file (made
// with the caller's password) or a chip card of the target procedure gets
// new keys, which the bank learns from a key change signed with the old keys
// (or, where the old medium's keys cannot be changed or the new medium's
// keys are fixed, from a lock of the old keys and a sending of the new
// medium's first keys by the new medium itself). While that runs, a copy
// medium stands for the access in the registry: the old medium signs and
// decrypts until the bank accepted the new keys (or its keys are locked). A
// replaced RDH card's record for the access is marked old afterwards. An
// RDH card the access moves to that holds no record for the access gets one
// in its first empty record, with the access's customer id and the bank's
// address.
//
// The access leaves its old medium only when the bank has accepted the new
// keys. A refusal, a failure or an unknown outcome leave the old medium,
// its keys, procedure and registration as they were and register nothing
// of the new medium; a key file made for the change is removed again (the
// new file is never made over an existing one), a card record written for
// it emptied again.
#pragma once

#include <cstdint>

#include "CHBCIInternSicherheitsMedium.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "UHBCIKernel.h"

class CHBCIRDHMediumChanger {
public:
    // Medium-change states given to the media through SetRDHVersion.
    static constexpr int16_t kOldMediumState = kMediumBeingReplaced;
    static constexpr int16_t kNewMediumState = 3;

    CHBCIRDHMediumChanger(int32_t hbciVersion, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                          const CStr255_AC& userID, const CStr255_AC& kundenID, int16_t procedure,
                          int16_t newProcedure, const CStr255_AC& bankAddress, bool forceProfileChange);

    // Runs the change; throws the failure's code after everything was put
    // back. `password` is the new key file's (unused for cards). Once the
    // bank took the keys the change stays, even when marking a replaced card
    // fails afterwards (that failure is thrown, GetResultProcedure names the
    // new procedure).
    void Change(const CSecureStr255_AC& password);

    // The procedure the access has afterwards (the new one after success).
    int16_t GetResultProcedure() const { return fResultProcedure; }
    // Whether the profile versions differ (or the caller forced it).
    bool IsProfileChange() const { return fProfileChange; }

private:
    class Rollback;

    // The procedure the new medium gets: the key-file family resolved to a
    // key-file profile (the old key file's, or the first the bank offers),
    // the chip-card family to the medium of the card the user puts into a
    // reader (an RDH card's reader is kept for the card's record), the
    // SECCOS family to the first profile the card and the bank offer, any
    // other code as given.
    int16_t ConcreteNewProcedure();
    // The profile of `family` a new medium takes (see ConcreteNewProcedure).
    int16_t ProfileOf(int16_t family);
    // The medium of the card in the reader the host names, by the card's
    // family: 11 for a GD or VR-NetWorld card, 20 for a SECCOS card; -32502
    // for any other card and for a card of the old medium's own family
    // (the card that holds the access already among them).
    int16_t ChooseCard();
    static bool SameFamily(int16_t procedure, int16_t oldProcedure);
    // A VR-NetWorld card: its one key set cannot be replaced nor made anew.
    static bool HasFixedKeys(CHBCIInternSicherheitsMedium& medium);
    // Whether the old medium's keys cannot be changed or the new medium's
    // keys are fixed (a SECCOS or VR-NetWorld card), so that the old keys
    // are locked and the new medium's first keys sent instead of a key
    // change.
    bool LocksOldKeys(CHBCIInternSicherheitsMedium& oldMedium, CHBCIInternSicherheitsMedium& newMedium) const;
    // Runs the bank side on the registered copy medium (the first keys on
    // the new medium, which then stands for the access); the result code of
    // the last kernel entry.
    int32_t RunKeyChange(CHBCIInternSicherheitsMedium& oldMedium, CHBCIInternSicherheitsMedium& newMedium,
                         Rollback& rollback);
    // Both keys of the new medium active: the bank took them.
    static bool HasActiveKeys(CHBCIInternSicherheitsMedium& medium);

    int32_t fHBCIVersion;
    int32_t fCountryCode;
    CKreditinstitutsCode fBankCode;
    CStr255_AC fUserID;
    CStr255_AC fKundenID;
    int16_t fProcedure;
    int16_t fNewProcedure;
    CStr255_AC fBankAddress;
    bool fForceProfileChange;
    bool fProfileChange = false;
    int16_t fResultProcedure;
    // The reader (with its class) of the RDH card the chip-card family was
    // resolved to; empty for any other target.
    CStr255_AC fCardReaderName;
};

extern "C" {
// Moves the access (country, bank code, user id, procedure) to a new medium
// of `newProcedure` (150, the key-file family, and 250, the chip cards,
// resolved as ConcreteNewProcedure says); `password` (a short string, zeroed afterwards) protects
// a new key file. Answers 0 or the failure's code, with the procedure and
// HBCI version the access then has (after a failure its old procedure).
int32_t HBCIChangeRDHMedium(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                            const unsigned char* userID, const unsigned char* kundenID, int16_t procedure,
                            int16_t newProcedure, const unsigned char* bankAddress, unsigned char* password,
                            bool forceProfileChange, int16_t* resultProcedure, int32_t* resultVersion);
}
