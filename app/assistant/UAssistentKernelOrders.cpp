/*
 * Wraps the kernel's order calls, which take length-prefixed texts, raw job pointers and output
 * parameters, as a table of std::function entries over ordinary strings. StandardOrderKernel fills
 * that table; Current keeps the one installed table, which GetOrderKernel lends out and
 * SetOrderKernelForTesting exchanges. An order is added to a job under a refCon number, and its
 * answer is read back with the same job and number, entry by entry for stock queries. Input texts
 * are copied into HostText buffers for the length of a call, and answer texts reach the caller's
 * structs only when the kernel returns 0.
 */
#include "UAssistentKernelOrders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "HBCICallbackRecord.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCIDeletionWithBestandAbfrage.h"
#include "UHBCIFreitextMeldung.h"
#include "UHBCIKernel.h"
#include "UHBCISepaBestandAbfrageEinzelTerminUebLast.h"
#include "UHBCISepaBestandAbfrageSammelTerminUebLast.h"
#include "UHBCISepaDauerauftragLastschrift.h"
#include "UHBCISepaDauerauftragUeberweisung.h"
#include "UHBCISepaLastschriftWiderspruch.h"
#include "UHBCITerminTransfer.h"
#include "UHBCIUebLast.h"
#include "UHBCIVordruckBestellung.h"
#include "CStr255_AC.h"
#include "HBCIUmsatzRecords.h"
#include "UPayPal.h"
#include "UPayPalGetBalance.h"
#include "UPayPalSicherheitsMedium.h"

namespace assistkernel {

namespace {

// The kernel has no entry for these orders yet: the run fails with the
// kernel's code for an order the bank access cannot send.
constexpr int32_t kNotOffered = -32502;
// Answer of addPayPalGetBalance for a null job, given without entering the kernel.
constexpr int32_t kNoJob = 100;

// A length-prefixed kernel text of at most 255 bytes, wiped when it goes.
struct HostText {
    // Longer input is cut without notice: 300 bytes give a length byte of 255 and the first 255
    // bytes. The cut counts bytes, not characters. The default argument makes an empty text, which
    // serves both as a "none" input and as a buffer for the kernel to fill.
    explicit HostText(std::string_view text = {})
    {
        const size_t length = std::min<size_t>(text.size(), 255);
        bytes[0] = static_cast<unsigned char>(length);
        // An empty view may carry no address at all.
        if (length > 0)
            std::memcpy(bytes + 1, text.data(), length);
    }
    ~HostText() { std::memset(bytes, 0, sizeof bytes); }
    // Not copyable, so a text has one buffer and passing it by value by mistake does not compile.
    HostText(const HostText&) = delete;
    HostText& operator=(const HostText&) = delete;
    // Valid only while this object lives, so the callers below keep their texts as locals until
    // the kernel call has returned.
    const unsigned char* get() const { return bytes; }
    // The kernel is told no size along with this pointer; the full 256 bytes, length byte
    // included, are the room it has.
    unsigned char* out() { return bytes; }
    // Trusts the length byte alone, so zero bytes inside the text are kept. The largest length,
    // 255, ends exactly at the last byte of the buffer, and a buffer the kernel never wrote gives
    // an empty string.
    std::string text() const { return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]); }
    unsigned char bytes[256] = {};
};

// The answer texts the order readers fill; a reader leaves those of
// another kind of order empty.
struct OrderTexts {
    HostText name, konto, blz, iban, bic, currency, key, supplement, purpose, unit, id;
    // Works for any struct with these field names, here StandingOrder and DatedOrder. Fields are
    // overwritten even with empty texts, so a SEPA answer clears konto, blz and the text keys of a
    // reused struct. The unit is left out because DatedOrder has no such field; the standing-order
    // readers copy it themselves.
    template <class Order>
    void Into(Order& order) const
    {
        order.name = name.text();
        order.konto = konto.text();
        order.blz = blz.text();
        order.iban = iban.text();
        order.bic = bic.text();
        order.currency = currency.text();
        order.textKey = key.text();
        order.textKeySupplement = supplement.text();
        order.purpose = purpose.text();
        order.orderID = id.text();
    }
};

// The cast back from void* is valid only for pointers that came from a CHBCIJob, as jobCreate and
// newPayPalJob hand them out.
CHBCIJob* Job(OrderJob job) { return static_cast<CHBCIJob*>(job); }
// Carries a plain number in the kernel's pointer-sized reference; it is no address. Going through
// intptr_t first widens it with its sign, so -1 becomes a pointer with all bits set, and the same
// number gives the same reference when adding and when reading.
void* Ref(int32_t refCon) { return reinterpret_cast<void*>(static_cast<intptr_t>(refCon)); }

// Adds the stock query for one row to the job. All rows take the same account data and differ only
// in the kernel entry; the answer is read by GetTermin or GetTerminSammler with the same row and
// refCon.
int32_t AddTermin(OrderJob job, int32_t refCon, TerminRow row, const OrderKonto& konto)
{
    const HostText number(konto.kontonummer), blz(konto.blz), sub(konto.unterkonto);
    CHBCIJob* j = Job(job);
    void* r = Ref(refCon);
    // There is no default case: a value outside the nine rows leaves the switch and ends at
    // kNotOffered, without a kernel call.
    switch (row) {
    case TerminRow::Ueberweisung:
        return HBCIAddTerminUeberweisungBestand(j, r, number.get(), konto.land, blz.get(), sub.get(), 0, 0);
    case TerminRow::SammlerUeberweisung:
    case TerminRow::SammlerLastschrift:
        // Both national collective rows share one entry; the flag is 1 for transfers and 0 for
        // debits. GetTerminSammler passes the same flag when it reads the answer.
        return HBCIAddTerminSammlerBestand(j, r, row == TerminRow::SammlerUeberweisung ? 1 : 0, number.get(),
                                           konto.land, blz.get(), sub.get(), 0, 0);
    case TerminRow::SepaUeberweisung:
        return HBCIAddSepaTerminUeberweisungBestand(j, r, number.get(), konto.land, blz.get(), sub.get(), 0, 0);
    case TerminRow::SepaSammelUeberweisung:
        return HBCIAddSepaTerminSammelUeberweisungBestand(j, r, number.get(), konto.land, blz.get(), sub.get(), 0,
                                                          0);
    case TerminRow::SepaLastschrift:
        return HBCIAddSepaTerminLastschriftBestand(j, r, number.get(), konto.land, blz.get(), sub.get(), 0, 0);
    case TerminRow::SepaSammelLastschrift:
        return HBCIAddSepaTerminSammelLastschriftBestand(j, r, number.get(), konto.land, blz.get(), sub.get(), 0,
                                                         0);
    case TerminRow::SepaFirmenLastschrift:
        return HBCIAddSepaTerminFirmenLastschriftBestand(j, r, number.get(), konto.land, blz.get(), sub.get(), 0,
                                                         0);
    case TerminRow::SepaSammelFirmenLastschrift:
        return HBCIAddSepaTerminSammelFirmenLastschriftBestand(j, r, number.get(), konto.land, blz.get(), sub.get(),
                                                               0, 0);
    }
    return kNotOffered;
}

// Reads the n-th single order of an answer. Amount and date are written by the kernel straight
// into the caller's struct, so after a failure they hold whatever it left there; the texts are
// replaced only on 0. A collective row returns kNotOffered and leaves the struct untouched.
int32_t GetTermin(OrderJob job, int32_t refCon, TerminRow row, int32_t n, DatedOrder& order)
{
    CHBCIJob* j = Job(job);
    void* r = Ref(refCon);
    // The national answer also names the own account and both countries. The entry needs room for
    // them, but DatedOrder has no fields for them, so they are dropped.
    if (row == TerminRow::Ueberweisung) {
        HostText own, ownBLZ, ownSub;
        OrderTexts t;
        int32_t ownLand = 0, land = 0;
        const int32_t result = HBCIGetTerminUeberweisungBestandAntwort(
            j, r, n, own.out(), &ownLand, ownBLZ.out(), ownSub.out(), t.konto.out(), &land, t.blz.out(),
            t.name.out(), &order.amount, t.currency.out(), t.key.out(), t.supplement.out(), t.purpose.out(),
            &order.date, t.id.out());
        if (result == 0)
            t.Into(order);
        return result;
    }
    HBCISepaKontoverbindungRecord account{};
    HostText ownName, endToEnd, purposeCode;
    OrderTexts t;
    // Stays in place for rows that neither branch below handles, which are the collective ones.
    int32_t result = kNotOffered;
    if (row == TerminRow::SepaUeberweisung) {
        result = HBCIGetSepaTerminUeberweisungBestand(j, r, n, &account, ownName.out(), t.iban.out(), t.bic.out(),
                                                      t.name.out(), &order.amount, t.currency.out(),
                                                      t.purpose.out(), endToEnd.out(), purposeCode.out(), &order.date,
                                                      t.id.out());
    } else if (row == TerminRow::SepaLastschrift || row == TerminRow::SepaFirmenLastschrift) {
        // Mandate, creditor and address are read because the entry demands buffers for them; of
        // this block only the kind is kept.
        HostText mandate, creditor, address1, address2, country;
        int32_t mandateDate = 0;
        int16_t kind = 0, sequence = 0;
        // Core and B2B debits have entries with the same parameters, so the row only selects the
        // function. If one signature changes, this expression no longer compiles.
        auto* entry = row == TerminRow::SepaLastschrift ? &HBCIGetSepaTerminLastschriftBestand
                                                        : &HBCIGetSepaTerminFirmenLastschriftBestand;
        result = entry(j, r, n, &account, ownName.out(), t.iban.out(), t.bic.out(), t.name.out(), &order.amount,
                       t.currency.out(), t.purpose.out(), endToEnd.out(), purposeCode.out(), &order.date,
                       mandate.out(), &mandateDate, &kind, &sequence, creditor.out(), t.id.out(), address1.out(),
                       address2.out(), country.out());
        // A kind of 0, which is also the start value, or a negative one counts as 1, the core
        // scheme; 2 stays 2.
        order.scheme = kind > 0 ? kind : 1;
    }
    if (result == 0)
        t.Into(order);
    return result;
}

// Reads the n-th collective order: its sum, count and date, not the single items. As in GetTermin,
// the numbers go straight into the caller's struct, while currency and order ID are set only on 0.
int32_t GetTerminSammler(OrderJob job, int32_t refCon, TerminRow row, int32_t n, DatedCollective& order)
{
    CHBCIJob* j = Job(job);
    void* r = Ref(refCon);
    HostText currency, id;
    int32_t result = kNotOffered;
    int32_t first = 0;
    if (row == TerminRow::SammlerUeberweisung || row == TerminRow::SammlerLastschrift) {
        HostText own, ownBLZ, ownSub;
        int32_t land = 0;
        result = HBCIGetTerminSammlerBestandAntwort(j, r, n, row == TerminRow::SammlerUeberweisung ? 1 : 0,
                                                    own.out(), &land, ownBLZ.out(), ownSub.out(), &order.sum,
                                                    currency.out(), &order.count, &first, &order.date, id.out());
    } else {
        HBCISepaKontoverbindungRecord account{};
        // The last entry serves every row not named before it, so callers must pass collective
        // rows only; a single-order row is not turned away here.
        auto* entry = row == TerminRow::SepaSammelUeberweisung  ? &HBCIGetSepaTerminSammelUeberweisungBestand
                      : row == TerminRow::SepaSammelLastschrift ? &HBCIGetSepaTerminSammelLastschriftBestand
                                                                : &HBCIGetSepaTerminSammelFirmenLastschriftBestand;
        result = entry(j, r, n, &account, &order.sum, currency.out(), &order.count, &first, &order.date, id.out());
    }
    if (result == 0) {
        order.currency = currency.text();
        order.orderID = id.text();
    }
    return result;
}

// Created on first use, so it does not depend on the order in which the program's static objects
// are set up. The reference lets SetOrderKernelForTesting assign a new table in place.
OrderKernel& Current()
{
    static OrderKernel kernel = StandardOrderKernel();
    return kernel;
}

} // namespace

void WipeText(std::string& text)
{
    // Writing through volatile keeps the compiler from dropping the zeros as writes nobody reads.
    volatile char* bytes = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    // Must come after the loop: clear() sets the size to 0, and the loop would then overwrite
    // nothing.
    text.clear();
}

// Sets every entry of OrderKernel. The lambdas capture nothing, so tables hold no state and can be
// copied or moved freely. An entry added to the struct must be set here too, since calling an
// empty std::function throws.
OrderKernel StandardOrderKernel()
{
    OrderKernel k;
    k.reset = [](bool closeMedia) { return HBCIKernelReset(closeMedia); };
    k.jobCreate = [](int32_t version, std::string_view address) -> OrderJob {
        const HostText text(address);
        return HBCIJobCreate(version, text.get());
    };
    k.addUser = [](OrderJob job, std::string_view blz, std::string_view userID, std::string_view kundenID,
                   int32_t procedure) {
        const HostText bank(blz), user(userID), kunde(kundenID);
        // The country is fixed to the same 280 that OrderKonto has as its default. The procedure
        // is narrowed to 16 bits for the kernel.
        return HBCIJobAddUser(Job(job), 280, bank.get(), user.get(), kunde.get(), static_cast<int16_t>(procedure),
                              true);
    };
    k.queue = [](OrderJob job) { return HBCIJobQueue(Job(job)); };
    k.execute = [](int16_t mode) { return HBCIKernelExecute(mode); };
    k.deleteWithBestandAbfrage = [](int16_t mode) { return HBCIDeleteWithBestandAbfrage(mode); };
    k.orderResult = [](OrderJob job, int32_t refCon, int16_t& status, std::string& text) {
        HostText buffer;
        const int32_t result = HBCIJobGetOrderResult(Job(job), refCon, &status, buffer.out());
        // Assigned whatever the result is, so text never keeps an older message; if the kernel
        // wrote nothing it becomes empty.
        text = buffer.text();
        return result;
    };
    // The program's online settings install their mode; the kernel's
    // default runs everything at once.
    k.executionMode = [] { return int16_t{0}; };
    k.freitextMaxLength = [](int32_t version, std::string_view blz, int32_t& maximum) {
        const HostText bank(blz);
        return HBCIGetFreitextMeldungMaxLaenge(version, 280, bank.get(), &maximum);
    };
    k.addFreitext = [](OrderJob job, int32_t refCon, const OrderKonto& konto, std::string_view text,
                       std::string_view subject, std::string_view recipient) {
        const HostText number(konto.kontonummer), blz(konto.blz), sub(konto.unterkonto), none, s(subject),
            e(recipient);
        // The message itself goes as address and byte count, so it is not held to 255 bytes and
        // needs no terminator: 1000 bytes pass whole, while a subject of 300 bytes is cut to 255.
        return HBCIAddFreitextMeldung(Job(job), Ref(refCon), number.get(), konto.land, blz.get(), sub.get(),
                                      none.get(), text.data(), static_cast<int32_t>(text.size()), s.get(), e.get());
    };
    k.formKinds = [](int32_t version, std::string_view blz, std::vector<FormKind>& kinds) {
        const HostText bank(blz);
        // The kernel is given no capacity, so the array is sized to the fixed maximum of 99
        // records before the call.
        std::vector<HBCIVordruckFormularArtRecord> records(kMaxFormKinds);
        int32_t count = 0;
        const int32_t result = HBCIGetVordruckFormularArten(version, 280, bank.get(), &count, records.data());
        // Cleared before the result is looked at, so a failed call leaves an empty list and not
        // the kinds of an earlier bank.
        kinds.clear();
        if (result == 0) {
            // The clamp keeps the loop inside the array: a count of -1 reads nothing and 120 reads
            // 99 records.
            for (int32_t i = 0; i < std::clamp<int32_t>(count, 0, kMaxFormKinds); ++i) {
                const auto& r = records[static_cast<size_t>(i)];
                // The length byte is capped at the 35 characters a name may have, so a byte of 40
                // still copies only 35.
                kinds.push_back({std::string(reinterpret_cast<const char*>(r.name + 1), std::min<size_t>(r.name[0], 35)),
                                 r.formularArt, r.flag != 0});
            }
        }
        return result;
    };
    k.addFormOrder = [](OrderJob job, int32_t refCon, const OrderKonto& konto, const FormOrder& o) {
        const HostText number(konto.kontonummer), blz(konto.blz), sub(konto.unterkonto), n1(o.name1), n2(o.name2),
            plz(o.postcode), city(o.city), street(o.street), none;
        // useAddress sets only the flag; the address texts are handed over in either case. Country
        // is narrowed to 16 bits here, unlike in the other orders.
        return HBCIAddVordruckBestellung(Job(job), Ref(refCon), number.get(), static_cast<int16_t>(konto.land),
                                         blz.get(), sub.get(), o.delivery, o.formCode, o.quantity,
                                         o.useAddress ? 1 : 0, n1.get(), n2.get(), plz.get(), city.get(),
                                         street.get(), none.get());
    };
    // The national objection is the kernel's return of a debit (HKLSW):
    // booked on the booking date, no time, the column 37 text as its short
    // text, no long text.
    k.addObjection = [](OrderJob job, int32_t refCon, const OrderKonto& konto, const Objection& o) {
        // Only the national fields are read; IBAN, BIC and the SEPA references of the objection
        // play no part here.
        const HostText number(konto.kontonummer), blz(konto.blz), sub(konto.unterkonto), counter(o.counterKonto),
            counterBLZ(o.counterBLZ), name(o.counterName), currency(o.currency), text1(o.text1), purpose(o.purpose),
            none;
        return HBCIAddLastschriftRueckgabe(Job(job), Ref(refCon), number.get(), konto.land, blz.get(), sub.get(),
                                           counter.get(), o.counterLand, counterBLZ.get(), name.get(), o.amount,
                                           currency.get(), o.bookingDate, int32_t{-1}, text1.get(), purpose.get(),
                                           none.get());
    };
    // Counterpart of addObjection for SEPA: the other side is named by IBAN and BIC, and the
    // national account, bank code, country and text1 are not read. The -1 after the booking date
    // again stands for no time.
    k.addSepaObjection = [](OrderJob job, int32_t refCon, const OrderKonto& konto, const Objection& o) {
        const HostText number(konto.kontonummer), blz(konto.blz), sub(konto.unterkonto), iban(o.counterIBAN),
            bic(o.counterBIC), name(o.counterName), currency(o.currency), purpose(o.purpose), ref(o.sepaReference),
            mandate(o.mandateReference), creditor(o.creditorID), id(o.orderID), none1, none2;
        return HBCIAddSepaLastschriftWiderspruch(Job(job), Ref(refCon), number.get(), konto.land, blz.get(),
                                                 sub.get(), iban.get(), bic.get(), name.get(), o.amount,
                                                 currency.get(), o.bookingDate, int32_t{-1}, purpose.get(),
                                                 ref.get(), mandate.get(), creditor.get(), id.get(), none1.get(),
                                                 none2.get());
    };
    // The three standing-order queries differ only in the kernel entry. Each answer has its own
    // reader: getDauerauftrag for this one, getSepaDauerauftrag and getSepaLastschriftDauerauftrag
    // for the next two.
    k.addDauerauftragBestand = [](OrderJob job, int32_t refCon, const OrderKonto& konto) {
        const HostText number(konto.kontonummer), blz(konto.blz), sub(konto.unterkonto), none;
        return HBCIAddDauerauftragBestand(Job(job), Ref(refCon), number.get(), konto.land, blz.get(), sub.get(),
                                          none.get());
    };
    k.addSepaDauerauftragBestand = [](OrderJob job, int32_t refCon, const OrderKonto& konto) {
        const HostText number(konto.kontonummer), blz(konto.blz), sub(konto.unterkonto), none;
        return HBCIAddSepaDauerauftragBestand(Job(job), Ref(refCon), number.get(), konto.land, blz.get(), sub.get(),
                                              none.get());
    };
    k.addSepaLastschriftDauerauftragBestand = [](OrderJob job, int32_t refCon, const OrderKonto& konto) {
        const HostText number(konto.kontonummer), blz(konto.blz), sub(konto.unterkonto), none;
        return HBCIAddSepaDauerauftragLastschriftBestand(Job(job), Ref(refCon), number.get(), konto.land, blz.get(),
                                                         sub.get(), none.get());
    };
    // Callers count n up from 1 until the result is no longer 0. This reader alone fills ownKonto
    // and ownBLZ; the two SEPA readers leave them as they were.
    k.getDauerauftrag = [](OrderJob job, int32_t refCon, int32_t n, StandingOrder& order) {
        HostText own, ownBLZ, ownSub;
        OrderTexts t;
        // The next date goes through a local and is stored only on 0, while amount, first and last
        // date, interval and day are written directly into the caller's struct.
        int32_t ownLand = 0, land = 0, date = 0;
        const int32_t result = HBCIGetDauerauftragBestandAntwort(
            Job(job), Ref(refCon), n, own.out(), &ownLand, ownBLZ.out(), ownSub.out(), t.konto.out(), &land,
            t.blz.out(), t.name.out(), &order.amount, t.currency.out(), t.key.out(), t.supplement.out(),
            t.purpose.out(), &date, &order.firstDate, &order.lastDate, t.unit.out(), &order.interval, &order.day,
            t.id.out());
        if (result == 0) {
            t.Into(order);
            order.nextDate = date;
            order.ownKonto = own.text();
            order.ownBLZ = ownBLZ.text();
            order.unit = t.unit.text();
        }
        return result;
    };
    k.getSepaDauerauftrag = [](OrderJob job, int32_t refCon, int32_t n, StandingOrder& order) {
        HBCISepaKontoverbindungRecord account{};
        HostText ownName, endToEnd, purposeCode;
        OrderTexts t;
        int32_t date = 0;
        const int32_t result = HBCIGetSepaDauerauftragBestand(
            Job(job), Ref(refCon), n, &account, ownName.out(), t.iban.out(), t.bic.out(), t.name.out(),
            &order.amount, t.currency.out(), t.purpose.out(), endToEnd.out(), purposeCode.out(), &date,
            &order.firstDate, &order.lastDate, t.unit.out(), &order.interval, &order.day, t.id.out());
        if (result == 0) {
            // Fills IBAN and BIC and empties the national account fields, since their buffers were
            // never written.
            t.Into(order);
            order.nextDate = date;
            order.unit = t.unit.text();
        }
        return result;
    };
    k.getSepaLastschriftDauerauftrag = [](OrderJob job, int32_t refCon, int32_t n, StandingOrder& order) {
        HBCISepaKontoverbindungRecord account{};
        HostText ownName, endToEnd, purposeCode, mandate, creditor, address1, address2, country;
        OrderTexts t;
        int32_t mandateDate = 0, collection = 0;
        int16_t kind = 0, sequence = 0;
        const int32_t result = HBCIGetSepaDauerauftragLastschriftBestandAntwort(
            Job(job), Ref(refCon), n, &account, ownName.out(), t.iban.out(), t.bic.out(), t.name.out(),
            &order.amount, t.currency.out(), t.purpose.out(), endToEnd.out(), purposeCode.out(), mandate.out(),
            &mandateDate, &kind, &sequence, creditor.out(), &collection, &order.firstDate, &order.lastDate,
            t.unit.out(), &order.interval, &order.day, t.id.out(), address1.out(), address2.out(), country.out());
        if (result == 0) {
            t.Into(order);
            // Same rule as in GetTermin: a kind of 0 or below becomes 1, the core scheme.
            order.scheme = kind > 0 ? kind : 1;
            // For debits the collection date takes the place of the next execution date.
            order.nextDate = collection;
            order.unit = t.unit.text();
        }
        return result;
    };
    k.addTerminBestand = AddTermin;
    k.getTermin = GetTermin;
    k.getTerminSammler = GetTerminSammler;
    k.payPalCheckMedium = [](std::string_view userName, std::string& signature, std::string& password,
                             int32_t procedure) {
        const HostText user(userName);
        // The copies must be made before the wipes below, or the kernel would get empty secrets.
        // They are not const because the entry takes writable buffers. The caller's strings come
        // back empty whatever the result.
        HostText sig(signature), pw(password);
        WipeText(signature);
        WipeText(password);
        return HBCIPayPalMediumVerify(user.get(), sig.out(), pw.out(), procedure);
    };
    k.payPalNewMedium = [](std::string_view userName, std::string& signature, std::string& password,
                           int32_t procedure, std::string& filePassword) {
        const HostText user(userName);
        // As in payPalCheckMedium, copied first and wiped after, here with the file password as a
        // third secret.
        HostText sig(signature), pw(password), file(filePassword);
        WipeText(signature);
        WipeText(password);
        WipeText(filePassword);
        return HBCIPayPalMediumCreate(user.get(), sig.out(), pw.out(), procedure, file.out(), nullptr);
    };
    k.payPalMediumOpen = [](std::string_view userName, int32_t procedure) {
        const HostText user(userName);
        return HBCIPayPalMediumOpen(user.get(), procedure);
    };
    k.payPalMediumClose = [](std::string_view userName, int32_t procedure) {
        const HostText user(userName), bankCode(kPayPalBankCode);
        // Closing uses the general medium entry, so PayPal's fixed country and bank code must be
        // supplied; opening has an entry of its own that needs neither.
        return HBCIMediumClose(kPayPalCountryCode, bankCode.get(), user.get(), static_cast<int16_t>(procedure));
    };
    k.newPayPalJob = [](bool live) -> OrderJob { return HBCINewPayPalJob(live ? 1 : 0); };
    k.addPayPalUser = [](OrderJob job, std::string_view userName, int32_t procedure) {
        const HostText user(userName);
        return HBCIAddPayPalUser(Job(job), user.get(), procedure);
    };
    k.addPayPalGetBalance = [](OrderJob job, int32_t refCon) {
        return job != nullptr ? HBCIAddPayPalGetBalance(Job(job), Ref(refCon)) : kNoJob;
    };
    k.getPayPalBalance = [](OrderJob job, int32_t refCon, PayPalBalance& balance) {
        HBCISaldoRecord record{};
        const int32_t result = HBCIGetPayPalBalance(Job(job), Ref(refCon), &record);
        if (result == 0) {
            // The view points into a temporary, so it is copied into a string within the same
            // statement.
            balance.currency = std::string(CStr255_AC(record.gebuchtWaehrung).View());
            balance.amount = record.gebuchtSaldo;
        }
        return result;
    };
    return k;
}

// Refers to the one shared table, so a reference kept across SetOrderKernelForTesting shows the
// new entries, not the old ones.
const OrderKernel& GetOrderKernel() { return Current(); }

// A test keeps the returned table and passes it back at the end to restore the state before.
OrderKernel SetOrderKernelForTesting(OrderKernel kernel)
{
    OrderKernel previous = std::move(Current());
    // Only reset decides whether a table counts as empty. A test that sets other entries but not
    // reset gets the standard table, so to replace one entry it should start from
    // StandardOrderKernel().
    Current() = kernel.reset ? std::move(kernel) : StandardOrderKernel();
    return previous;
}

} // namespace assistkernel
