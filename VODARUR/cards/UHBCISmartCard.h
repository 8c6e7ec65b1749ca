// One chip card in one card reader: the answer to reset, the command APDUs
// after ISO/IEC 7816-4 and their exchange through the reader, the status
// words mapped to kernel codes, the card identification record (CID), the
// card applications and PINs found on the card, and which card type the card
// presents to the security media.
//
// Every command operation answers the reader's code (0: transmitted) and
// leaves the status word and the success flag; it never throws for a bad
// status word. Callers check with CheckCardExecutionError and
// CheckCardStatusWord, which log the failure with the calling site.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "CACSPthread.h"
#include "CStr255_AC.h"
#include "HBCISecByteBlock.h"
#include "MRefCountable_AC.h"

class CHBCISCReader;
class CHBCISmartCardApp;
class CHBCISmartCardPIN;

// The card application type by which the security media ask for a card.
using ChipkartenTyp = int16_t;
namespace Chipkarte {
inline constexpr ChipkartenTyp kSECCOS = 0;
inline constexpr ChipkartenTyp kDDVTyp0 = 1;
inline constexpr ChipkartenTyp kDDVTyp1 = 2;
inline constexpr ChipkartenTyp kGD22 = 3;
inline constexpr ChipkartenTyp kGD23 = 4;
inline constexpr ChipkartenTyp kVRNetWorld = 5;
inline constexpr ChipkartenTyp kTAN = 7;
inline constexpr ChipkartenTyp kNotepad = 8;
inline constexpr ChipkartenTyp kGeldKarte = 9;
inline constexpr ChipkartenTyp kHighest = 9;
} // namespace Chipkarte

// Application identifiers the detection selects.
namespace CardAID {
inline constexpr uint8_t kNotepad[] = {0xD2, 0x76, 0x00, 0x00, 0x25, 0x4E, 0x50, 0x01, 0x00};
inline constexpr uint8_t kDDVTyp1[] = {0xD2, 0x76, 0x00, 0x00, 0x25, 0x48, 0x42, 0x02, 0x00};
inline constexpr uint8_t kDDVTyp0[] = {0xD2, 0x76, 0x00, 0x00, 0x25, 0x48, 0x42, 0x01, 0x00};
inline constexpr uint8_t kGeldKarteNeu[] = {0xD2, 0x76, 0x00, 0x00, 0x25, 0x45, 0x50, 0x02, 0x00};
inline constexpr uint8_t kGeldKarte[] = {0xD2, 0x76, 0x00, 0x00, 0x25, 0x45, 0x50, 0x01, 0x00};
inline constexpr uint8_t kTAN[] = {0xD2, 0x76, 0x00, 0x00, 0x25, 0x54, 0x44, 0x01, 0x00};
inline constexpr uint8_t kVRNetWorld[] = {0xD2, 0x76, 0x00, 0x00, 0x67, 0x48, 0x42, 0x01, 0x00};
inline constexpr uint8_t kSignature[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};
} // namespace CardAID

// The key name of an application: its AID bytes as a short string.
CStr255_AC MakeAIDName(std::span<const uint8_t> aid);

// The parsed answer to reset (ISO/IEC 7816-3).
class CATR {
public:
    static constexpr int kMaxGroups = 8;
    static constexpr size_t kMaxLength = 33;

    // Parses the raw ATR. Failures: 301 for fewer than 2 bytes or an ATR
    // that ends inside its interface or historical bytes, or that lacks the
    // TCK a protocol other than T=0 requires; -32550 for 34 bytes or more,
    // more than eight interface-byte groups, a TCK that does not match, and
    // bytes after the TCK (or after the historical bytes of a T=0-only ATR
    // beyond a matching check byte). Writes "ATR: <hex>" to the protocol log.
    explicit CATR(std::span<const uint8_t> atr);

    uint8_t GetTS() const { return fTS; }
    uint8_t GetT0() const { return fT0; }
    // Group i is 1-based (1 to 8); an absent byte reads 0xFF.
    bool HasTA(int i) const { return fHasTA[i - 1]; }
    bool HasTB(int i) const { return fHasTB[i - 1]; }
    bool HasTC(int i) const { return fHasTC[i - 1]; }
    bool HasTD(int i) const { return fHasTD[i - 1]; }
    uint8_t GetTA(int i) const { return fTA[i - 1]; }
    uint8_t GetTB(int i) const { return fTB[i - 1]; }
    uint8_t GetTC(int i) const { return fTC[i - 1]; }
    uint8_t GetTD(int i) const { return fTD[i - 1]; }
    // The protocol TDi announces (its low nibble); 0xFF without TDi.
    uint8_t GetProtocol(int i) const { return fProtocol[i - 1]; }
    int GetGroupCount() const { return fGroups; }
    uint8_t GetK() const { return fK; }
    std::span<const uint8_t> GetHistoricalBytes() const { return {fHistorical, fK}; }
    bool HasTCK() const { return fHasTCK; }
    uint8_t GetTCK() const { return fTCK; }

    uint8_t GetIFSC() const { return fIFSC; }
    uint8_t GetCWI() const { return fCWI; }
    uint8_t GetBWI() const { return fBWI; }
    uint8_t GetEDC() const { return fEDC; }
    uint8_t GetDI() const { return fDI; }
    uint8_t GetII() const { return fII; }
    uint8_t GetPI1() const { return fPI1; }
    uint8_t GetN() const { return fN; }
    uint8_t GetTA2() const { return fTA2; }
    uint8_t GetTB1() const { return fTB1; }
    const HBCISecByteBlock& GetBytes() const { return fBytes; }

private:
    uint8_t fIFSC = 32;
    uint8_t fCWI = 13;
    uint8_t fBWI = 4;
    uint8_t fEDC = 0;
    uint8_t fTS = 0;
    uint8_t fT0 = 0;
    bool fHasTA[kMaxGroups] = {};
    uint8_t fTA[kMaxGroups] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool fHasTB[kMaxGroups] = {};
    uint8_t fTB[kMaxGroups] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool fHasTC[kMaxGroups] = {};
    uint8_t fTC[kMaxGroups] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool fHasTD[kMaxGroups] = {};
    uint8_t fTD[kMaxGroups] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t fProtocol[kMaxGroups] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int fGroups = 0;
    uint8_t fK = 0;
    uint8_t fHistorical[15] = {};
    bool fHasTCK = false;
    uint8_t fTCK = 0;
    uint8_t fDI = 0x0F;
    uint8_t fII = 0x03;
    uint8_t fPI1 = 0x1F;
    uint8_t fN = 0xFF;
    uint8_t fTA2 = 0xFF;
    uint8_t fTB1 = 0xFF;
    HBCISecByteBlock fBytes;
};

// How a command APDU is written beyond what its lengths demand.
struct APDUForm {
    bool forceExtended = false; // the extended form even for short lengths
    bool forceLc = false;       // Lc also when it is 0
};
// The short form where the lengths allow it, Lc only with data.
inline constexpr APDUForm kAPDUAsNeeded{};

// The command APDU for CLA INS P1 P2, `lc` data bytes and, when `response`
// is given, its size as Le (0 asks for everything the card has). The short
// form unless Lc is above 255, Le above 256 or the form forces the extended
// one. Lc above 65535 or Le above 65536 cannot be written: -32001.
std::unique_ptr<HBCISecByteBlock> BuildAPDU(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data,
                                            uint32_t lc, APDUForm form, const HBCISecByteBlock* response);

// 90 00, 91 00 and every 61 xx, 62 xx and 63 xx.
bool IsStatusOK(uint16_t sw);
// The kernel code of a failing status word; `pinPad` for a PIN command
// whose PIN was entered on the reader's keypad.
int32_t MapCardStatusWord(uint16_t sw, bool pinPad);
// Nothing for 0; otherwise logs the code with the calling site and throws it.
void CheckCardExecutionError(int32_t code, const char* file, int32_t line);
// Nothing when ok; otherwise logs the status word with the calling site and
// throws MapCardStatusWord.
void CheckCardStatusWord(bool ok, uint16_t sw, bool pinPad, const char* file, int32_t line);

// PIN formats 2 and 3: the characters left-aligned in 8 bytes, padded with
// blanks or zero bytes; more than 8 characters: -32001.
HBCISecByteBlock MakePINBlockBlankPadded(const CSecureStr255_AC& pin);
HBCISecByteBlock MakePINBlockZeroPadded(const CSecureStr255_AC& pin);
// The text of card bytes with zero, 0xFF and blank bytes trimmed at both
// ends (at most 255 characters).
CStr255_AC TrimmedCardText(const uint8_t* bytes, size_t count);
// PIN formats 4 and 5: the characters as they are.
HBCISecByteBlock MakePlainPINBlock(const CSecureStr255_AC& pin);

// Starts at 1; one number per card helper of the security media.
int32_t NextSmartCardHelperID();
// Set once the card list or the reader registry is torn down at program end.
void SetCardTeardown();
bool IsCardTeardown();

// The row of the detection table whose application classes a later layer
// provides. A row without maker is passed over: its AID is not even selected.
enum class CardAppRow : int {
    kNotepad,
    kDDVTyp1,
    kDDVTyp0,
    kGeldKarteNeu,
    kGeldKarte,
    kTAN,
    kGD23,
    kGD22,
    kVRNetWorld,
    kCount
};
// A maker creates the row's applications and PINs on the card, makes the
// application active and initialises it. For the AID rows detection has
// already seen the AID; the GD rows probe the card themselves and answer
// whether they found their application (the AID rows' answer is ignored).
using CardAppMaker = bool (*)(class CHBCISmartCard& card);
CardAppMaker SetCardAppMaker(CardAppRow row, CardAppMaker maker);
CardAppMaker GetCardAppMaker(CardAppRow row);

// What GetCardType needs of the signature and DDV applications and of the
// DDV medium, provided by the layers that build them. Unset members count
// as "no".
struct CardTypeServices {
    bool (*signatureHasCertificate)(CHBCISmartCardApp& signature) = nullptr;
    bool (*isDDVTyp1)(CHBCISmartCardApp& ddv) = nullptr;
    bool (*ddvAliasCheck)(CHBCISmartCardApp& ddv) = nullptr;
    void (*ddvAliasRemove)(CHBCISmartCardApp& ddv) = nullptr;
};
void SetCardTypeServices(const CardTypeServices& services);
// The services in use, so that a layer can set its own and keep the others'.
CardTypeServices GetCardTypeServices();

class CHBCISmartCard : public CSyncedObject {
public:
    CHBCISmartCard();
    CHBCISmartCard(const CHBCISmartCard&) = delete;
    CHBCISmartCard& operator=(const CHBCISmartCard&) = delete;
    ~CHBCISmartCard() override;

    // Detaches the reader and leaves the list of open cards.
    virtual void Close();
    virtual void AttachReader(CHBCISCReader* reader);
    virtual void SetReader(CHBCISCReader* reader);
    virtual void DetachReader();
    virtual void ClearReader();
    virtual bool HasReader() const;
    // -32609 without reader.
    virtual CHBCISCReader& GetReader() const;
    virtual bool IsConnected() const;

    // `response` null: no Le. 100 when no APDU results.
    virtual int32_t SendCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data, uint32_t lc,
                                HBCISecByteBlock* response, uint16_t& sw, bool& ok, bool repeatable);
    // -32564 without reader.
    virtual int32_t Transmit(const HBCISecByteBlock& apdu, HBCISecByteBlock* response, uint16_t& sw, bool& ok,
                             bool repeatable);
    virtual std::unique_ptr<HBCISecByteBlock> BuildCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                                                           const uint8_t* data, uint32_t lc, APDUForm form,
                                                           const HBCISecByteBlock* response);

    virtual bool HasATR() const;
    virtual const CATR& GetATR() const; // 100 when none
    virtual void SetATR(std::unique_ptr<CATR> atr);
    virtual void ReadATR();

    virtual const HBCISecByteBlock& GetCID() const; // 100 when none
    virtual bool HasCID() const;
    virtual void SetCID(std::unique_ptr<HBCISecByteBlock> cid);

    virtual uint64_t GetCardNumber();
    virtual CStr255_AC GetCardNumberString();
    virtual bool HasApplication() const;
    virtual void ReconnectCard();
    virtual void OnCardReset();

    virtual CHBCISmartCardApp* FindApplication(const CStr255_AC& name, const HBCISecByteBlock& cid) const;
    virtual CHBCISmartCardApp* GetMFApplication() const; // 100 when none
    virtual CHBCISmartCardApp* GetFirstApplication() const;
    virtual CHBCISmartCardApp* FindApplicationByType(ChipkartenTyp type) const;
    virtual CHBCISmartCardApp* FindApplicationOfType(ChipkartenTyp type) const;
    virtual CHBCISmartCardApp* FindApplicationOfTypeAndCID(ChipkartenTyp type, const HBCISecByteBlock& cid) const;
    // The application registered under `name`, null when none.
    CHBCISmartCardApp* GetApplication(const CStr255_AC& name) const;
    // Called by an application's constructor: the map holds it from now on,
    // releasing one registered under the same name.
    void RegisterApplication(const CStr255_AC& name, CHBCISmartCardApp* app);

    virtual void AddPIN(CHBCISmartCardPIN* pin);
    virtual void SetPIN(CHBCISmartCardPIN* pin, uint8_t key);
    CHBCISmartCardPIN* GetPIN(uint8_t key) const;
    virtual void SetActiveApplication(CHBCISmartCardApp* app);
    CHBCISmartCardApp* GetActiveApplication() const { return fActiveApp.Get(); }
    virtual void OnActiveApplicationChanged(CHBCISmartCardApp* app);
    virtual void NotifyCardReset();
    virtual ChipkartenTyp GetCardType(ChipkartenTyp requested);
    virtual bool IsMFActive() const;
    virtual void SelectMF();
    virtual void MakeNotVerified();
    virtual bool IsVerified() const;
    virtual bool IsAnyPINFlagged() const;

    virtual int32_t SelectFile(uint8_t p1, uint8_t p2, const uint8_t* data, uint32_t lc, HBCISecByteBlock* response,
                               uint16_t& sw, bool& ok, bool activateMF);
    virtual int32_t SelectParentDF(uint8_t p2, HBCISecByteBlock* response, uint16_t& sw, bool& ok, bool activateMF);
    virtual int32_t SelectByName(uint8_t p2, const uint8_t* aid, uint32_t length, HBCISecByteBlock* response,
                                 uint16_t& sw, bool& ok);
    virtual int32_t SelectFileByID(uint8_t p1, uint8_t p2, uint16_t fid, HBCISecByteBlock* response, uint16_t& sw,
                                   bool& ok, bool activateMF);
    // PIN formats 1 to 7 (Verify) and 1 to 5 (ChangeReferenceData); any
    // other format, and a PIN too long for its format, -32001.
    virtual int32_t Verify(uint8_t reference, uint8_t format, const CSecureStr255_AC& pin, uint16_t& sw, bool& ok);
    virtual int32_t ChangeReferenceData(uint8_t reference, uint8_t format, const CSecureStr255_AC& oldPin,
                                        const CSecureStr255_AC& newPin, uint16_t& sw, bool& ok);
    virtual int32_t ReadRecord(uint8_t record, uint8_t sfi, HBCISecByteBlock& response, uint16_t& sw, bool& ok);
    virtual int32_t UpdateRecord(uint8_t record, uint8_t sfi, const uint8_t* data, uint32_t length, uint16_t& sw,
                                 bool& ok);
    virtual int32_t ReadBinary(uint8_t p1, uint8_t p2, HBCISecByteBlock& response, uint16_t& sw, bool& ok);
    virtual int32_t UpdateBinary(uint8_t p1, uint8_t p2, const uint8_t* data, uint32_t length, uint16_t& sw,
                                 bool& ok);
    // Reads from `offset` of the file into `target` from `position` on, up
    // to the target's size (0: up to 65535), in chunks of 239 bytes; the
    // end of the file (62 81, 62 82, 6B 00) ends the read with ok. On
    // return `position` is the end of what was read. -32001 for an offset
    // above 255 with a short file identifier or a target shorter than
    // `position`; -32550 for a card that sends more than asked.
    virtual int32_t ReadBinaryAll(uint8_t sfi, uint16_t offset, uint32_t& position, HBCISecByteBlock& target,
                                  uint16_t& sw, bool& ok);
    virtual int32_t UpdateBinaryAll(uint8_t sfi, uint16_t offset, const uint8_t* data, uint32_t length,
                                    uint16_t& sw, bool& ok);
    virtual int32_t GetChallenge(HBCISecByteBlock& response, uint16_t& sw, bool& ok);
    virtual int32_t InternalAuthenticate(uint8_t p2, const uint8_t* data, uint32_t length,
                                         HBCISecByteBlock& response, uint16_t& sw, bool& ok);
    // Exactly 8 data bytes, no Le.
    virtual int32_t PutData8(const uint8_t* data, uint16_t& sw, bool& ok);
    virtual void SetCLA(uint8_t cla) { fCLA = cla; }
    virtual uint8_t GetCLA() const { return fCLA; }
    virtual int32_t GetHelperID() const { return fHelperID; }
    virtual void SetHelperID(int32_t id) { fHelperID = id; }
    virtual void ClearHelperID() { fHelperID = -1; }

    bool IsUnmanaged() const { return fUnmanaged; }
    void SetUnmanaged(bool unmanaged) { fUnmanaged = unmanaged; }

    // Runs the detection table in its order (see CardAppRow).
    void DetectApplications();

    // Remembers the class byte and sets another for the span of a scope.
    class CWhileCommandClass {
    public:
        CWhileCommandClass(CHBCISmartCard& card, uint8_t cla) : fCard(card), fSaved(card.GetCLA()) { card.SetCLA(cla); }
        ~CWhileCommandClass() { fCard.SetCLA(fSaved); }
        CWhileCommandClass(const CWhileCommandClass&) = delete;
        CWhileCommandClass& operator=(const CWhileCommandClass&) = delete;

    private:
        CHBCISmartCard& fCard;
        uint8_t fSaved;
    };

private:
    // Every application in map order; the walks of the Find operations.
    template <class Test>
    CHBCISmartCardApp* FindFirstApplication(Test test) const;
    bool HasCIDEqualTo(const HBCISecByteBlock& cid) const;

    CHBCISCReader* fReader = nullptr;
    std::unique_ptr<CATR> fATR;
    std::unique_ptr<HBCISecByteBlock> fCID;
    uint8_t fCLA = 0x00;
    std::map<CStr255_AC, CRefCountingPtr_AC<CHBCISmartCardApp>> fApplications;
    std::map<uint8_t, CRefCountingPtr_AC<CHBCISmartCardPIN>> fPINs;
    CRefCountingPtr_AC<CHBCISmartCardApp> fActiveApp;
    int32_t fHelperID = -1;
    bool fUnmanaged = false;
};

// SelectMF unless the master file is active.
void EnsureMFSelected(CHBCISmartCard& card);
// With `activate`, the master-file application (empty name) becomes active.
void ActivateMFApplication(CHBCISmartCard& card, bool activate);
