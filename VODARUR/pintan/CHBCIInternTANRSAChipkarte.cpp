/*
 * Keeps a user's TANs on a smart card and hands them out one at a time. RetrieveAlias settles
 * which card access applies, FindBankverbindung binds the record for it, and the record index then
 * selects the TAN list and state entry used for storage. Reading joins the card's positions with
 * the list data in fKept. WriteLists puts both lists back as a whole, while TakeNextTAN changes
 * just the state entry. Both finish writing to the card before they change fKept, so a failed
 * write leaves the kept data as it was.
 */
#include "CHBCIInternTANRSAChipkarte.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "CException_AC.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "KernelEntry.h"
#include "UHBCISCReader.h"
#include "UHBCIText.h"

namespace {

constexpr const char* kUnit = "VODARUR/CHBCIInternTANRSAChipkarte";
// The card answered positions or TANs that cannot be its own.
constexpr int32_t kMalformedCardData = -32563;
// An alias entry whose identity does not read as the card access's entry.
constexpr int32_t kMalformedAlias = ACErr::kEndOfData;
constexpr int16_t kNone = -1;

// A used-up list still counts as a list: (10, 9) passes here and has no unused TAN, while (-1, -1)
// fails.
bool HasList(const CHBCICachedTANBlock& block)
{
    return block.GetFirst() != kNone && block.GetLast() != kNone;
}

// The count is held at zero or above, so one block can never reduce the sum that CountUnusedTANs
// builds from two.
int32_t UnusedIn(const CHBCICachedTANBlock& block)
{
    return HasList(block) ? std::max(block.GetCount(), 0) : 0;
}

// A block read from the card: first from 0 to last + 1, last within the list.
bool IsSoundBlock(const CHBCICachedTANBlock& block)
{
    if (!HasList(block))
        return true;
    // With last = 9, first may run from 0 to 10, where 10 means that all ten TANs are used. The
    // largest last accepted is 100.
    return block.GetLast() >= 0 && block.GetLast() < CHBCIInternTANRSAChipkarte::kMaxCardTANs &&
           block.GetFirst() >= 0 && block.GetFirst() <= block.GetLast() + 1;
}

bool IsCardTAN(const CSecureStr255_AC& tan)
{
    // The digits are compared by character range, so the result does not depend on the locale.
    // Spaces and signs are refused too.
    const std::string_view text = tan.View();
    return text.size() == CHBCIInternTANRSAChipkarte::kCardTANDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first unused TAN of a list whose used TANs all come first; -32001 for
// a list the card cannot keep.
int32_t FirstUnused(const CHBCITANListe& list)
{
    const auto count = static_cast<int32_t>(list.tans.size());
    int32_t first = count;
    for (int32_t i = 0; i < count; ++i) {
        const HBCITANListeEintrag& entry = list.tans[static_cast<size_t>(i)];
        if (!IsCardTAN(entry.tan))
            ThrowACError(HBCITANListErr::kBadLength);
        // While first still equals count, no unused TAN has been seen. Used, used, free, free
        // gives 2; used, free, used throws at the third entry. A list that is fully used gives its
        // size, and an empty one gives 0.
        if (!entry.used && first == count)
            first = i;
        else if (entry.used && first != count)
            ThrowACError(HBCITANListErr::kBadLength);
    }
    return first;
}

// The block of a list of `count` TANs from card position `start`.
CHBCICachedTANBlock BlockOf(int32_t start, int32_t firstUnused, int32_t count)
{
    CHBCICachedTANBlock block;
    // For start 10, first unused 3 and count 5 the block is (13, 14). With all five used it is
    // (15, 14), which still marks a list as present; only a count of 0 gives the missing block.
    if (count > 0)
        block.Set(static_cast<int16_t>(start + firstUnused), static_cast<int16_t>(start + count - 1));
    else
        block.Set(kNone, kNone);
    return block;
}

CHBCITANListe WithoutTANs(const CHBCITANListe& list)
{
    // The copy keeps the number, first index and activation of the list. The TANs themselves stay
    // out of fKept, because ReadLists fetches them from the card each time.
    CHBCITANListe kept = list;
    kept.tans.clear();
    return kept;
}

} // namespace

// The card access starts out equal to the medium's own access. RetrieveAlias may replace it, so
// code that needs the real card access calls AssertAliasRetrieved first.
CHBCIInternTANRSAChipkarte::CHBCIInternTANRSAChipkarte(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                       const CStr255_AC& userID, int16_t procedure)
    : CHBCIPINTANMedium<CHBCIInternRDHChipkarte>(countryCode, bankCode, userID, procedure),
      fCardCountryCode(countryCode), fCardBankCode(bankCode), fCardUserID(userID)
{
}

CHBCIInternTANRSAChipkarte::~CHBCIInternTANRSAChipkarte() = default;

CHBCIInternSicherheitsMedium* CHBCIInternTANRSAChipkarte::Create(int32_t countryCode,
                                                                 const CKreditinstitutsCode& bankCode,
                                                                 const CStr255_AC& userID, int16_t procedure)
{
    return new CHBCIInternTANRSAChipkarte(countryCode, bankCode, userID, procedure);
}

void CHBCIInternTANRSAChipkarte::AssertAccessibleAndVerified()
{
    // The card is checked before the online PIN is required, so a missing card fails before
    // RequirePIN is reached.
    _AssertAccessibleAndVerified();
    (void)RequirePIN();
}

CHBCIPublicKey& CHBCIInternTANRSAChipkarte::GetBankSignierSchluessel()
{
    // The function has no return statement: it relies on ThrowACError never coming back.
    ThrowACError(HBCIMediumErr::kNotSupported);
}

CHBCIPublicKey& CHBCIInternTANRSAChipkarte::GetBankChiffrierSchluessel()
{
    ThrowACError(HBCIMediumErr::kNotSupported);
}

// ---- binding -------------------------------------------------------------------------

void CHBCIInternTANRSAChipkarte::RetrieveAlias()
{
    // The card access is reset to the medium's own before the lookup. Otherwise an early return or
    // a failed read would leave the values of an earlier alias in place.
    fCardCountryCode = GetCountryCode();
    fCardBankCode = GetBankCode();
    fCardUserID = GetUserID();
    const CHBCIInternSchluesselAliasSegment* entry = CHBCIInternSchluesselAliasList::GetInstance().FindAlias(
        GetCountryCode(), GetBankCode(), GetUserID(), kAliasKind);
    // An entry without an identity is treated like no entry: the medium's own access is then used
    // for the card.
    if (entry == nullptr || entry->GetIdentity() == nullptr)
        return;
    CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment> cardEntry;
    try {
        // The identity of the outer entry is itself a serialized alias entry. Whatever error its
        // reading raises is turned into the one malformed-alias code for the caller.
        cardEntry = CRefCountingPtr_AC<CHBCIInternSchluesselAliasSegment>(
            ReadSchluesselAliasEntry(*entry->GetIdentity()));
    } catch (const CException_AC&) {
        ThrowACError(kMalformedAlias);
    }
    fCardCountryCode = cardEntry->GetCountryCode();
    fCardBankCode = cardEntry->GetBankCode();
    fCardUserID = cardEntry->GetUserID();
    // The inner entry's identity is passed on, not the outer one's, since the outer identity is
    // just the wrapping around the card's entry.
    RetrieveAliasData(cardEntry->GetIdentity());
}

void CHBCIInternTANRSAChipkarte::_SetNewAlias()
{
    const CStr255_AC readerName = HasSCReader() ? GetSCReader().GetClassDisplayName(GetReaderClass()) : CStr255_AC();
    try {
        // The retrieval stands inside the try block, so its failure is logged and swallowed in the
        // same way as a failed store.
        AssertAliasRetrieved();
        StoreTANRSACardAlias(GetCountryCode(), GetBankCode(), GetUserID(), fCardCountryCode, fCardBankCode,
                             fCardUserID, GetSicherheitsverfahren(), readerName, GetIdentityBlock());
    } catch (const CException_AC& failure) {
        // The alias only saves asking again; the card stays usable.
        KernelLogFailure(failure.GetError(), failure.GetSubCode(), nullptr, kUnit, __LINE__);
    }
}

void CHBCIInternTANRSAChipkarte::ChangeZugang(int32_t, int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                              const CStr255_AC& userID, const CStr255_AC&)
{
    // Nothing changes for the same access, so neither the card nor the alias list is touched.
    if (countryCode == GetCountryCode() && bankCode == GetBankCode() && userID.View() == GetUserID().View())
        return;
    // The card's identity: from the alias, or from the card itself.
    AssertAliasRetrieved();
    // Unlike in _SetNewAlias, a failure here reaches the caller: without the card's identity the
    // new access could not be tied to this card.
    if (!_IsAccessible())
        _MakeAccessible();
    const CStr255_AC readerName = HasSCReader() ? GetSCReader().GetClassDisplayName(GetReaderClass()) : CStr255_AC();
    // The entry is filed under the new access but names the unchanged card access. That is how
    // RetrieveAlias later finds the same card record from the new access.
    StoreTANRSACardAlias(countryCode, bankCode, userID, fCardCountryCode, fCardBankCode, fCardUserID,
                         GetSicherheitsverfahren(), readerName, GetIdentityBlock());
    // Saved PINs are named by bank code and user ID, without the country code. If storing the
    // alias throws, no PIN is copied.
    CopySavedSecureText(GetHBCIText(HBCIPINTANText::kSavedSecretGroup, HBCIPINTANText::kSavedPIN),
                        PINTANSavedPINName(GetBankCode(), GetUserID()), PINTANSavedPINName(bankCode, userID));
}

// The access and service passed in are ignored: the search uses the card's own access and service
// 3. Callers therefore cannot bind another record through these arguments.
void CHBCIInternTANRSAChipkarte::FindBankverbindung(CHBCISmartCardApp& app, int32_t, const CKreditinstitutsCode&,
                                                    const CStr255_AC&, int16_t)
{
    // This must come before the search, because the card access fields may still hold the medium's
    // own access until the alias is read.
    AssertAliasRetrieved();
    CHBCIInternRDHChipkarte::FindBankverbindung(app, fCardCountryCode, fCardBankCode, fCardUserID,
                                                kCardCommService);
    if (GetRecordIndex() != fKeptForRecord) {
        // The kept list data belong to the record they were set for.
        fKept = ListPair{};
        // Remembering the index lets a repeated binding of the same record keep fKept, including
        // the activation of list 2.
        fKeptForRecord = GetRecordIndex();
    }
}

// ---- TAN storage -----------------------------------------------------------------------

CHBCISmartCardAppGD23& CHBCIInternTANRSAChipkarte::CardApp()
{
    // This checks the card alone and leaves out the RequirePIN step, so TANs can be counted or
    // stored without the online PIN.
    _AssertAccessibleAndVerified();
    return GetSmartCardApp();
}

uint8_t CHBCIInternTANRSAChipkarte::CardListNumber() const
{
    // The same index picks the TAN list and the key ID of the state entry, which keeps the two
    // together.
    return GetRecordIndex();
}

CardTANBlockState CHBCIInternTANRSAChipkarte::ReadState(CHBCISmartCardAppGD23& app)
{
    CardTANBlockState state;
    app.ReadTANBlockState(app.GetKeyID(CardListNumber(), kEncryptionKey, kCustomer, false), state);
    // List 2 has to lie behind list 1. If block A ends at 9, block B needs both first and last at
    // 10 or more; (10, 9) passes the first test but is refused by the second, as it would hold no
    // TAN at all.
    if (!IsSoundBlock(state.blockA) || !IsSoundBlock(state.blockB) ||
        (HasList(state.blockA) && HasList(state.blockB) &&
         (state.blockB.GetFirst() <= state.blockA.GetLast() || state.blockB.GetLast() <= state.blockA.GetLast())))
        ThrowACError(kMalformedCardData);
    if (!HasList(state.blockA) && HasList(state.blockB)) {
        // Only the returned state is rearranged. The card keeps its old form until a caller writes
        // the state back.
        state.blockA = state.blockB;
        state.blockB.Set(kNone, kNone);
    }
    return state;
}

void CHBCIInternTANRSAChipkarte::WriteState(CHBCISmartCardAppGD23& app, const CardTANBlockState& state)
{
    app.WriteTANBlockState(app.GetKeyID(CardListNumber(), kEncryptionKey, kCustomer, false), &state);
}

CSecureStr255_AC CHBCIInternTANRSAChipkarte::ReadCardTAN(CHBCISmartCardAppGD23& app, int16_t position)
{
    HBCISecByteBlock packed;
    // The range covers a single position, so exactly one item must come back; none or several
    // count as malformed card data.
    app.ReadTANList(CardListNumber(), position, position, packed);
    std::vector<CardTANItem> items;
    UnpackTANs(packed, items);
    if (items.size() != 1 || !IsCardTAN(items[0].tan))
        ThrowACError(kMalformedCardData);
    return items[0].tan;
}

CHBCIInternTANRSAChipkarte::ListPair CHBCIInternTANRSAChipkarte::ReadLists()
{
    CHBCISmartCardAppGD23& app = CardApp();
    const CardTANBlockState state = ReadState(app);
    // The kept list data come first and the TANs are filled in from the card. Before any list has
    // been set, number and dates are just defaults.
    ListPair lists = fKept;
    const CHBCICachedTANBlock* blocks[2] = {&state.blockA, &state.blockB};
    int16_t start = 0;
    for (size_t i = 0; i < lists.size(); ++i) {
        CHBCITANListe& list = lists[i];
        list.tans.clear();
        const CHBCICachedTANBlock& block = *blocks[i];
        // The activation of list 1 comes from the card and that of list 2 from fKept. A missing
        // list reads as not activated, whatever the flags say.
        list.activated = HasList(block) && (i == 0 ? state.active : fKept[1].activated);
        if (!HasList(block))
            continue;
        HBCISecByteBlock packed;
        // Reading starts at the list's first position, not at its first unused one, so used TANs
        // are returned as well.
        app.ReadTANList(CardListNumber(), start, block.GetLast(), packed);
        std::vector<CardTANItem> items;
        UnpackTANs(packed, items);
        for (size_t t = 0; t < items.size(); ++t) {
            HBCITANListeEintrag entry;
            entry.tan = items[t].tan;
            // For block A = (3, 9), positions 0 to 9 are read and 0 to 2 are marked used. List 2
            // then starts at 10.
            entry.used = static_cast<int32_t>(start + t) < block.GetFirst();
            list.tans.push_back(entry);
        }
        start = static_cast<int16_t>(block.GetLast() + 1);
    }
    return lists;
}

void CHBCIInternTANRSAChipkarte::WriteLists(ListPair lists)
{
    // Both lists are checked here, before the card is touched, so a refused list leaves the old
    // contents in place.
    std::array<int32_t, 2> firstUnused{FirstUnused(lists[0]), FirstUnused(lists[1])};
    // A list 1 without unused TANs gives way to list 2, as when it is used up.
    if (firstUnused[0] == static_cast<int32_t>(lists[0].tans.size()) && !lists[1].tans.empty()) {
        // This also covers an empty list 1, whose first unused index 0 equals its size 0. The
        // callers may thus find their list 2 stored as list 1.
        lists[0] = std::move(lists[1]);
        lists[1] = CHBCITANListe();
        firstUnused = {firstUnused[1], 0};
    }
    // Used TANs at the head of list 1 make room when the card list is full.
    while (lists[0].tans.size() + lists[1].tans.size() > static_cast<size_t>(kMaxCardTANs) && firstUnused[0] > 0) {
        // With 60 and 50 TANs and 12 used ones in list 1, nine are dropped: 51 and 50 remain,
        // which makes 101, and the first unused index falls from 12 to 3. firstIndex rises by
        // nine, so it still belongs to the first TAN left.
        lists[0].tans.erase(lists[0].tans.begin());
        ++lists[0].firstIndex;
        --firstUnused[0];
    }
    const auto count1 = static_cast<int32_t>(lists[0].tans.size());
    const auto count2 = static_cast<int32_t>(lists[1].tans.size());
    // Unused TANs are never dropped to make room, nor are used ones of list 2. If the lists are
    // still too long, nothing is written.
    if (count1 + count2 > kMaxCardTANs)
        ThrowACError(HBCITANListErr::kBadLength);
    // List 1 is packed before list 2, which matches the blocks below: list 2 starts at position
    // count1.
    std::vector<CardTANItem> items;
    for (const CHBCITANListe& list : lists)
        for (const HBCITANListeEintrag& entry : list.tans)
            items.push_back(CardTANItem{entry.tan, 0});
    HBCISecByteBlock packed;
    PackTANs(items, packed);

    CardTANBlockState state;
    state.active = lists[0].activated;
    state.blockA = BlockOf(0, firstUnused[0], count1);
    state.blockB = BlockOf(count1, firstUnused[1], count2);
    CardTANBlockState nothingOffered;
    nothingOffered.active = state.active;

    CHBCISmartCardAppGD23& app = CardApp();
    // The three writes must stay in this order. If the old state were still valid during the TAN
    // write, its positions could point at TANs of the new lists.
    WriteState(app, nothingOffered);
    if (!items.empty())
        app.WriteTANList(CardListNumber(), packed);
    WriteState(app, state);
    // This is reached only after the last write succeeded. The moved-up order of the lists is
    // kept, not the order the caller passed.
    fKept = {WithoutTANs(lists[0]), WithoutTANs(lists[1])};
}

void CHBCIInternTANRSAChipkarte::MoveKeptListUp()
{
    // TakeNextTAN calls this after its state write, so that fKept and the card change places
    // together.
    fKept[0] = fKept[1];
    fKept[1] = CHBCITANListe();
}

CHBCITANListe CHBCIInternTANRSAChipkarte::ReadTANListe(int32_t listNumber)
{
    if (listNumber != 1 && listNumber != 2)
        ThrowACError(HBCITANListErr::kBadLength);
    // Both lists are read even for one, because the start of list 2 is known only from the end of
    // list 1.
    return ReadLists()[static_cast<size_t>(listNumber - 1)];
}

void CHBCIInternTANRSAChipkarte::SetTANListe(int32_t listNumber, const CHBCITANListe& list)
{
    if (listNumber != 1 && listNumber != 2)
        ThrowACError(HBCITANListErr::kBadLength);
    // The other list is read first and written back with the new one, since a write replaces the
    // card's whole TAN list.
    ListPair lists = ReadLists();
    lists[static_cast<size_t>(listNumber - 1)] = list;
    WriteLists(std::move(lists));
}

void CHBCIInternTANRSAChipkarte::ClearTANListe(int32_t listNumber)
{
    if (listNumber != 1 && listNumber != 2)
        ThrowACError(HBCITANListErr::kBadLength);
    ListPair lists = ReadLists();
    lists[static_cast<size_t>(listNumber - 1)].Clear();
    // Clearing list 1 brings list 2 to the front, so it is addressed as list 1 afterwards.
    if (listNumber == 1)
        std::swap(lists[0], lists[1]);
    WriteLists(std::move(lists));
}

CSecureStr255_AC CHBCIInternTANRSAChipkarte::TakeNextTAN()
{
    CHBCISmartCardAppGD23& app = CardApp();
    CardTANBlockState state = ReadState(app);
    CHBCICachedTANBlock* block = nullptr;
    // List 1 goes first. List 2 serves only when list 1 is inactive or has nothing left, and only
    // if fKept says it is activated.
    if (state.active && UnusedIn(state.blockA) > 0)
        block = &state.blockA;
    else if (fKept[1].activated && UnusedIn(state.blockB) > 0)
        block = &state.blockB;
    if (block == nullptr)
        ThrowACError(HBCITANListErr::kNoTAN);
    const int16_t position = block->GetFirst();
    // The TAN is read before the state changes, so a TAN that cannot be read is not counted as
    // used.
    CSecureStr255_AC tan = ReadCardTAN(app, position);
    // From (3, 9) the TAN at 3 is taken and (4, 9) is stored. From (9, 9) the block becomes (10,
    // 9), used up.
    block->Set(static_cast<int16_t>(position + 1), block->GetLast());
    const bool movesUp = block == &state.blockA && UnusedIn(state.blockA) == 0 && HasList(state.blockB);
    if (movesUp) {
        state.blockA = state.blockB;
        state.blockB.Set(kNone, kNone);
        // The card holds one active flag, for list 1. When list 2 takes that place, its activation
        // has to be carried over from fKept.
        state.active = fKept[1].activated;
    }
    // On the card before the TAN leaves: a failed write hands out nothing.
    WriteState(app, state);
    if (movesUp)
        MoveKeptListUp();
    return tan;
}

int32_t CHBCIInternTANRSAChipkarte::CountUnusedTANs()
{
    // Only the state entry is read, not the TANs. Unused TANs of an inactive list are left out, as
    // TakeNextTAN would not hand them out.
    CHBCISmartCardAppGD23& app = CardApp();
    const CardTANBlockState state = ReadState(app);
    return (state.active ? UnusedIn(state.blockA) : 0) + (fKept[1].activated ? UnusedIn(state.blockB) : 0);
}

CSecureStr255_AC CHBCIInternTANRSAChipkarte::ObtainTAN(CHBCINachricht&)
{
    // If no TAN can be taken, the exception leaves before the reservation is changed.
    CSecureStr255_AC tan = TakeNextTAN();
    // The job reserved its TANs before sending; one taken is no longer
    // counted twice.
    AddUsedTANs(-1);
    return tan;
}

CStr255_AC CHBCIInternTANRSAChipkarte::GetOwnTANListennummer()
{
    // The number of the list TANs are taken from, as the TAN file names it.
    CHBCISmartCardAppGD23& app = CardApp();
    const CardTANBlockState state = ReadState(app);
    // This asks whether the list is there, not whether it has unused TANs, so a used-up active
    // list 1 is still named. The number comes from fKept and not from the card.
    if (state.active && HasList(state.blockA))
        return fKept[0].number;
    if (fKept[1].activated && HasList(state.blockB))
        return fKept[1].number;
    return {};
}

int32_t CHBCIInternTANRSAChipkarte::CountOwnTANs() const
{
    // The count lives on the card, which only a non-const medium reads; a
    // card that cannot be read now leaves the count open, and taking the
    // TAN reports the failure.
    try {
        return const_cast<CHBCIInternTANRSAChipkarte*>(this)->CountUnusedTANs();
    } catch (const CException_AC&) {
        // The largest value makes a comparison with the needed number of TANs pass, so the job is
        // not stopped at this point.
        return INT32_MAX;
    }
}

void InstallTANRSAFactory()
{
    // Only the function's address is stored; no medium or card is touched here.
    SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kTANRSAChipkarte, &CHBCIInternTANRSAChipkarte::Create);
}
