// Jobs whose dialog is not an order dialog: the anonymous dialog (public
// data such as the bank parameters, no customer access) and the
// synchronisation of the customer system id, the message number or the
// signature id. They change the opening message and the signing rules and
// run through the same dialog loop as every job.
#pragma once

#include <cstdint>

#include "CHBCIJob.h"

class CHBCIAnonymJob : public CHBCIAuftragsJob {
public:
    CHBCIAnonymJob(int32_t hbciVersion, const CStr255_AC& bankAddress);
    // The anonymous opening; nothing is signed or encrypted, so no medium
    // is needed.
    CHBCINachricht* NewDialogInitNachricht() override;
    bool MustSign(const CHBCINachricht& message) const override;
    bool MustEncrypt(const CHBCINachricht& message) const override;
    // The opening itself asks for the bank's data.
    bool IsEmpty() const override;
    // Signers are ignored.
    void AddSigner(CHBCIUser* user) override;
    // Makes the anonymous access of the bank and procedure the job's access.
    virtual void SetAnonymUser(int32_t countryCode, const CKreditinstitutsCode& bankCode, uint16_t procedure);

protected:
    // The anonymous opening of kind `Opening` for the job's bank (100
    // without access).
    template <class Opening>
    CHBCINachricht* NewAnonymOpening();
};

// The first request of the bank's public keys: an anonymous dialog whose
// opening asks for both keys.
class CHBCIErstschluesselanforderungJob : public CHBCIAnonymJob {
public:
    using CHBCIAnonymJob::CHBCIAnonymJob;
    CHBCINachricht* NewDialogInitNachricht() override;
};

// The first sending of the customer's keys: its opening carries them, and
// its dialog end is never signed (the bank does not know the key yet).
class CHBCIErstschluesselSendungJob : public CHBCIJob {
public:
    using CHBCIJob::CHBCIJob;
    CHBCINachricht* NewDialogInitNachricht() override;
    bool MustSign(const CHBCINachricht& message) const override;
};

// The lock of the customer's keys. Once the bank has locked them the
// signature key is gone: the dialog end goes out encrypted but unsigned, and
// with a DDV card neither.
class CHBCISchluesselSperreJob : public CHBCIAuftragsJob {
public:
    // `ohneSignatur`: the lock itself goes out unsigned (a lost medium).
    CHBCISchluesselSperreJob(int32_t hbciVersion, const CStr255_AC& bankAddress, bool ohneSignatur);
    bool MustSign(const CHBCINachricht& message) const override;
    bool MustEncrypt(const CHBCINachricht& message) const override;
    bool IsEmpty() const override;

private:
    // The access uses a DDV card (procedures 1, 100, 102).
    bool IsDDV() const;
    // The job's first order is HKSSP and the bank executed it.
    bool IsGesperrt() const;

    bool fOhneSignatur;
};

class CHBCISynchronisierungJob : public CHBCIJob {
public:
    // `modus`: 0 customer system id, 1 message number, 2 signature id.
    CHBCISynchronisierungJob(int32_t hbciVersion, const CStr255_AC& bankAddress, int32_t modus);
    CHBCINachricht* NewDialogInitNachricht() override;
    // A signature-id synchronisation of an access whose customer system id
    // is "0" goes out unsigned.
    bool MustSign(const CHBCINachricht& message) const override;
    int32_t GetModus() const { return fModus; }

private:
    int32_t fModus;
};

// The activation of a new TAN list with two-step TAN: each TAN step is two
// TAN messages, the first answered with a TAN of the current list, the
// second with a TAN of the new one, whose number the activation order (the
// job's order with reference object 1) gives.
class CHBCIJobPINTAN2SchrittTANListe : public CHBCIAuftragsJob {
public:
    using CHBCIAuftragsJob::CHBCIAuftragsJob;
    void SendTANSchritt(CHBCIJobDialogData& data, int32_t prozess, CHBCINachricht& order,
                        CRefCountingPtr_AC<CHBCITAN2SchrittSegment>& hktan) override;
    void SetTANListennummer(int32_t prozess, const CHBCITAN2SchrittVerfahrensParameter& parameter,
                            CHBCITAN2SchrittSegment& hktan) override;
    // Set while the second TAN message of a step is made and sent.
    bool IsZweiteTAN() const { return fZweiteTAN; }

private:
    bool fZweiteTAN = false;
};
