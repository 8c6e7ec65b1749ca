// The security medium as the protocol core sees it, and the process-wide
// registry of open media. Concrete media (key files, chip cards, PIN/TAN)
// derive from CHBCIInternSicherheitsMedium; the registry that creates and
// keeps them derives from CHBCIInternSicherheitsMedienList and is installed
// once at start-up.
#pragma once

#include <cstdint>

#include "CStr255_AC.h"
#include "MRefCountable_AC.h"

class CHBCIPublicKey;
class CHBCISignature;
class CHBCIUser;
class CRandomAccessStream_AC;

// Procedure classes by security procedure code.
// DDV chip cards: 1, 100 and 102.
bool IsDDVProcedure(int32_t procedure);
// RSA key media (key files, RDH and SECCOS cards): 10, 11, 20, 150, 152,
// 160, 170, 203, 205 to 209, 227 and 229.
bool IsRDHProcedure(int32_t procedure);

// One open security medium, shared by reference count between the registry
// and every bank user of the same access and procedure.
class CHBCIInternSicherheitsMedium : public MRefCountable_AC {
public:
    ~CHBCIInternSicherheitsMedium() override = default;

    // The customer system identification this medium carries.
    virtual CStr255_AC GetKundenSystemID() = 0;
    // A job's dialog run is over; media that keep per-run state drop it.
    virtual void NotifyJobEnd() {}

    // Signing and checking. A medium that neither signs nor verifies (the
    // base) leaves a signature's end untouched and accepts no signature.

    // Puts the signature of the signature's kept head bytes and
    // body[start, start + length) into the signature's end: the signature
    // value, or PIN and TAN. Failures pass to the caller.
    virtual void SignSignature(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                               int32_t length);
    // Undoes what the medium prepared for a signature that will not be sent
    // (a TAN set aside for it, for example).
    virtual void DiscardSignature(CHBCISignature& signature);
    // Whether the signature over its kept head bytes and [start, end) of the
    // stream verifies with the stored bank key. Failures pass to the caller.
    virtual bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                               int32_t end);
    // The same check against `publicKey` instead of the stored bank key.
    virtual bool CheckSignaturWithKey(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                                      int32_t end, const CHBCIPublicKey& publicKey);
};

// The registry of open media.
class CHBCIInternSicherheitsMedienList {
public:
    virtual ~CHBCIInternSicherheitsMedienList() = default;

    // The installed registry; null before one is installed.
    static CHBCIInternSicherheitsMedienList* GetInstance();
    // Installs the registry (null uninstalls); the caller keeps ownership
    // and uninstalls it before destroying it.
    static void SetInstance(CHBCIInternSicherheitsMedienList* registry);

    // The medium of the user's access (country code, bank code, user id,
    // procedure) for `hbciVersion` (0 skips the check against the bank's
    // parameters): an open one, or one created and registered. The registry
    // keeps its own reference; the caller takes its own. Null when there is
    // no medium; failures (-32502 procedure not usable, -32501 medium not
    // usable) are thrown.
    virtual CHBCIInternSicherheitsMedium* FindSicherheitsMediumForUser(const CHBCIUser& user,
                                                                       int32_t hbciVersion) = 0;
};

// The registry's lookup for a user; null for a null registry.
CHBCIInternSicherheitsMedium* GetSicherheitsMediumForUser(CHBCIInternSicherheitsMedienList* registry,
                                                          const CHBCIUser& user, int32_t hbciVersion);
