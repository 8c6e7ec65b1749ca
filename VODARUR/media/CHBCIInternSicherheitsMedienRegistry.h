// The process-wide registry of security media: at most one medium object
// per bank access and procedure code, created by the class the code names,
// refused when the bank's parameter data do not offer the procedure or when
// it conflicts with another medium of the same access. Also the callable
// entries through which the application asks about procedure codes and the
// profiles of a medium.
//
// The registry owns one reference to each medium. It is not locked: the
// kernel uses it from one thread at a time (the main thread, or a dialog
// thread while the main thread waits).
#pragma once

#include <cstdint>
#include <vector>

#include "CHBCIInternSicherheitsMedium.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "TemplateList_AC.h"

// The medium classes the procedure codes name. Media of other layers come
// through factories those layers register; a kind without a factory refuses
// its codes with -32502.
enum class HBCISicherheitsMediumKind : int32_t {
    kDDVChipkarte,        // 1, 100, 102
    kRDHChipkarte,        // 11
    kTANManuell,          // 32
    kTANFile,             // 33
    kTANRSAChipkarte,     // 34
    kTANSmartTAN,         // 35
    k2SchrittTANManuell,  // 40, 41
    k2SchrittTANFile,     // 42, 43
    kRDHFile,             // 10, 150, 152, 160, 170
    kRDHSECCOSChipkarte,  // 20, 203, 205 to 209, 227, 229
    kPayPal,              // 5000, 5001
    kSepaFile,            // 6000
    kCount
};

// A new medium (no reference taken yet) for the access and code.
using HBCISicherheitsMediumFactory = CHBCIInternSicherheitsMedium* (*)(int32_t countryCode,
                                                                       const CKreditinstitutsCode& bankCode,
                                                                       const CStr255_AC& userID, int16_t procedure);

// Installs the factory of a kind (null removes it) and answers the previous.
HBCISicherheitsMediumFactory SetSicherheitsMediumFactory(HBCISicherheitsMediumKind kind,
                                                         HBCISicherheitsMediumFactory factory);
// The kind a code creates; false for codes the registry refuses.
bool GetSicherheitsMediumKind(int32_t procedure, HBCISicherheitsMediumKind& kind);

// A new medium (no reference taken yet) of the code's class for the access,
// not registered: the new medium of a medium change, which must not stand
// beside the access's old one in the registry. -32502 for codes the registry
// does not create.
CHBCIInternSicherheitsMedium* NewSicherheitsMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                   const CStr255_AC& userID, int16_t procedure);

// Masking texts shared by the kernel units: 200 asterisks (a short string)
// and 10 asterisks.
const CStr255_AC& GetMaskStr255();
const char* GetMaskText10();

class CHBCIInternSicherheitsMedienRegistry : public CHBCIInternSicherheitsMedienList {
public:
    // The installed registry when it is one of this class (the kernel's
    // start installs it); otherwise the process-wide one, made on first use
    // (guarded against a concurrent first use) and freed, releasing every
    // medium, at exit.
    static CHBCIInternSicherheitsMedienRegistry& GetRegistry();
    // The process-wide one itself, which the kernel's start installs.
    static CHBCIInternSicherheitsMedienRegistry& GetProcessRegistry();

    CHBCIInternSicherheitsMedienRegistry();
    ~CHBCIInternSicherheitsMedienRegistry() override;
    CHBCIInternSicherheitsMedienRegistry(const CHBCIInternSicherheitsMedienRegistry&) = delete;
    CHBCIInternSicherheitsMedienRegistry& operator=(const CHBCIInternSicherheitsMedienRegistry&) = delete;

    // The medium of the access and code, created when missing. With an HBCI
    // version (non-zero) and parameter data for the bank, the bank must
    // offer the procedure (PIN/TAN codes: an "HIPINS" or "DIPINS" segment;
    // 20, 100, 150 and 6000 pass; others: the code's profile text in the
    // list of procedures), else -32502. Codes the registry does not create
    // give -32502; a new medium that conflicts with another of its access
    // is dropped again and -32501 thrown. No reference is added for the
    // caller.
    CHBCIInternSicherheitsMedium* GetSicherheitsMedium(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                       const CStr255_AC& userID, int16_t procedure,
                                                       int32_t hbciVersion);
    // The same for a job user's access and procedure.
    CHBCIInternSicherheitsMedium* GetForUser(const CHBCIUser& user, int32_t hbciVersion);

    // Registers a medium made elsewhere (the temporary chooser of key files,
    // the copy medium of a key change); the registry takes a reference.
    void Add(CHBCIInternSicherheitsMedium* medium);
    // Takes the medium out and releases the registry's reference.
    void Remove(CHBCIInternSicherheitsMedium* medium);
    // Releases every medium.
    void RemoveAll();
    int32_t GetCount() const { return fMedia.GetCount(); }
    bool Contains(const CHBCIInternSicherheitsMedium* medium) const { return fMedia.Contains(medium); }

    // CHBCIInternSicherheitsMedienList
    CHBCIInternSicherheitsMedium* FindSicherheitsMediumForUser(const CHBCIUser& user, int32_t hbciVersion) override;
    std::vector<CHBCIInternSicherheitsMedium*> GetSameZugangMedia(const CHBCIInternSicherheitsMedium& medium) override;
    void Resort() override;
    bool HasKeyAlias(const CHBCIInternSicherheitsMedium& medium) override;
    void RemoveSicherheitsMedium(CHBCIInternSicherheitsMedium& medium) override { Remove(&medium); }

private:
    class SortedMedia : public TemplateSortedRefAutoList_AC<CHBCIInternSicherheitsMedium> {
    public:
        int16_t Compare(const CHBCIInternSicherheitsMedium* a, const CHBCIInternSicherheitsMedium* b) const override
        {
            return CHBCIInternSicherheitsMedium::Compare(*a, *b);
        }
    };

    CHBCIInternSicherheitsMedium* Find(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                       const CStr255_AC& userID, int16_t procedure) const;

    SortedMedia fMedia;
};

// Puts the process-wide registry into the hooks the kernel's start installs,
// and the SECCOS card's follow-up into the kernel's follow-up hooks.
struct HBCIKernelHooks;
void AddMediaKernelHooks(HBCIKernelHooks& hooks);

// Whether the bank's parameter data allow a medium of `procedure` (the first
// step of GetSicherheitsMedium); -32502 when they do not.
void CheckProcedureAgainstBPD(int32_t countryCode, const CKreditinstitutsCode& bankCode, int16_t procedure,
                              int32_t hbciVersion);

// Callable entries. Each answers 0, -32516 before the kernel is started, the
// code of a kernel failure or -32000; boolean results go to a byte the
// caller passes, cleared first (a null pointer answers 100).
extern "C" {
int32_t HBCIIsHBCIProcedure(int32_t procedure, uint8_t* result);
int32_t HBCIIsPayPalProcedure(int32_t procedure, uint8_t* result);
int32_t HBCIIsDDVProcedure(int32_t procedure, uint8_t* result);
int32_t HBCIIsRDHProcedure(int32_t procedure, uint8_t* result);
int32_t HBCIUsesCertificates(int32_t procedure, uint8_t* result);
int32_t HBCIIsRDHFileProcedure(int32_t procedure, uint8_t* result);
int32_t HBCIIsRDHChipCardProcedure(int32_t procedure, uint8_t* result);
int32_t HBCIIsRDHCardProcedure(int32_t procedure, uint8_t* result);
int32_t HBCIIsSECCOSProcedure(int32_t procedure, uint8_t* result);
int32_t HBCIIsTwoStepTANProcedure(int32_t procedure, uint8_t* result);
int32_t HBCINeedsKundenSystemID(int32_t procedure, uint8_t* result);
int32_t HBCIIsKeyBasedProcedure(int32_t procedure, uint8_t* result);
int32_t HBCISameProcedureFamily(int32_t family, int32_t procedure, uint8_t* result);
int32_t HBCIBPDSupportsProcedure(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                 int32_t procedure, uint8_t* result);
// The profiles of the medium of the access and code, without `current`
// (non-zero) when it is in the list.
int32_t HBCIMediumGetSecurityProfiles(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                      const unsigned char* userID, int32_t procedure,
                                      HBCISecurityProfileList* profiles, uint8_t flag, int32_t current);
// Takes the first code D out of the list, switches the medium of (access,
// *ioProcedure, or D when that is 0) to D and answers D in *ioProcedure.
int32_t HBCIMediumSelectNextProfile(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* userID, int32_t* ioProcedure,
                                    HBCISecurityProfileList* profiles);
int32_t HBCIMediumHasKundenSystemID(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                    const unsigned char* userID, int32_t procedure, uint8_t* result);
int32_t HBCIMediumChangeZugang(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                               const unsigned char* userID, int32_t ignored, int32_t procedure,
                               int32_t newCountryCode, const unsigned char* newBankCode,
                               const unsigned char* newUserID, const unsigned char* newKundenID);
}
