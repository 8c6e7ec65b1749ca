// The kernel side of an entry's order: each call's values handed to the
// kernel entry of its name in the forms the kernel takes (length-prefixed
// texts, the SEPA entries' bank code as a C string, 16-bit and flag
// values). Only kernel headers here: the kernel's date class and the
// program's date type must not meet in one source.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "CStr255_AC.h"
#include "UAusfuehrungAuftraege.h"
#include "UHBCIAuslandszahlungen.h"
#include "UHBCIDauerauftragTransfer.h"
#include "UHBCISammelUebLast.h"
#include "UHBCISepaDauerauftragLastschrift.h"
#include "UHBCISepaDauerauftragUeberweisung.h"
#include "UHBCISepaEinzelTerminUebLast.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaKontoabfrage.h"
#include "UHBCISepaSammelTerminUebLast.h"
#include "UHBCISepaSammelUebLast.h"
#include "UHBCITerminTransfer.h"
#include "UHBCIUebLast.h"
#include "UHBCIUmsatzAbfrage.h"
#include "UPayPalGetBalance.h"
#include "UPayPalTransactionSearch.h"

namespace {

// The values of one call, converted on demand and kept alive for it.
class KernelWerte {
public:
    // Keeps a reference to the call rather than a copy, so the call must outlive this object.
    // RufeKernelAuftrag keeps to that by building it on its own stack for the length of one kernel
    // call.
    explicit KernelWerte(const KernelAuftrag& call) : fCall(call) {}

    size_t Size() const { return fCall.args.size(); }
    // The number is widened through intptr_t first, so that it has the size of a pointer before it
    // is turned into one.
    void* Ref() const { return reinterpret_cast<void*>(static_cast<intptr_t>(fCall.refCon)); }
    // A number is accepted where the kernel wants text and becomes its decimal form, so 280 gives
    // "280". A value that is neither text nor int32_t, such as a double, gives an empty text
    // instead of an error.
    std::string Text(size_t i) const
    {
        const KernelAuftragsWert& v = fCall.args.at(i);
        if (const auto* s = std::get_if<std::string>(&v))
            return *s;
        if (const auto* n = std::get_if<int32_t>(&v))
            return std::to_string(*n);
        return {};
    }
    // Converts value i to a length-prefixed text and stores it in fPascal, so the returned pointer
    // stays valid until this object is destroyed. Each call appends a new element. The order in
    // which C++ evaluates the arguments of a kernel call therefore does not matter.
    const unsigned char* P(size_t i) { return fPascal.emplace_back(std::string_view(Text(i))).Pascal(); }
    // The same for a zero-terminated text, stored in fC.
    const char* C(size_t i) { return fC.emplace_back(Text(i)).c_str(); }
    // The value must have been stored as int32_t. A text or a double at this position is not
    // converted and reads as 0.
    int32_t I(size_t i) const
    {
        const auto* n = std::get_if<int32_t>(&fCall.args.at(i));
        return n != nullptr ? *n : 0;
    }
    // Keeps the low 16 bits, so the sender must stay within -32768 to 32767 at the positions read
    // this way.
    int16_t S(size_t i) const { return static_cast<int16_t>(I(i)); }
    // Reduces a number to a flag byte: 0 stays 0, and 1, 2 or -1 become 1.
    uint8_t B(size_t i) const { return I(i) != 0 ? 1 : 0; }
    // Amounts have to be sent as double. An int32_t at this position is not widened: a stored 1250
    // would read as 0, not as 1250.0.
    double D(size_t i) const
    {
        const auto* d = std::get_if<double>(&fCall.args.at(i));
        return d != nullptr ? *d : 0;
    }

private:
    const KernelAuftrag& fCall;
    // Both stores must be deques: appending at the end of a deque does not move the elements
    // already there. With a vector, the second P or C in an argument list could move the first
    // text and leave its pointer dangling, above all for short strings, which commonly hold their
    // characters inside the object.
    std::deque<CStr255_AC> fPascal;
    std::deque<std::string> fC;
};

using Aufruf = std::function<int32_t(CHBCIJob*, KernelWerte&)>;

// One row of the table: the number of values a call must bring, and the function that spreads them
// over the parameters of the kernel entry. RufeKernelAuftrag compares argCount before it runs
// call, so call may read the positions 0 to argCount - 1 without checks of its own.
struct Eintrag {
    size_t argCount;
    Aufruf call;
};

// The entries of the same form share their call.
#define INLAND_EINZEL(Name)                                                                                      \
    {                                                                                                            \
#Name, {13, [](CHBCIJob* j, KernelWerte& w) {                                                            \
                    return Name(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.I(5), w.P(6), w.P(7), w.D(8), \
                                w.P(9), w.P(10), w.P(11), w.P(12));                                              \
                }}                                                                                               \
    }
// Has one more text than INLAND_EINZEL, at position 5. Everything behind it moves up by one: the
// second number goes from 5 to 6 and the amount from 8 to 9. The table key is made from the same
// token as the function called, so the two cannot differ.
#define INLAND_SAMMEL(Name)                                                                                      \
    {                                                                                                            \
#Name, {14, [](CHBCIJob* j, KernelWerte& w) {                                                            \
                    return Name(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.P(5), w.I(6), w.P(7), w.P(8), \
                                w.D(9), w.P(10), w.P(11), w.P(12), w.P(13));                                     \
                }}                                                                                               \
    }
// The 13 values, positions 0 to 12, with which the SEPA forms below begin. It expands to a bare
// argument list, not to an expression, and so can stand only inside a call. Position 2 goes as a C
// string, unlike the texts around it.
#define SEPA_BASIS(w) w.P(0), w.I(1), w.C(2), w.P(3), w.P(4), w.P(5), w.P(6), w.P(7), w.D(8), w.P(9), w.P(10), w.P(11), w.P(12)
// The seven values of a direct debit from position i on: text, number, 16-bit number, then four
// texts. SEPA_MANDAT(w, 13) reads 13 to 19, so a form that ends with it needs an argCount of i +
// 7.
#define SEPA_MANDAT(w, i) w.P(i), w.I(i + 1), w.S(i + 2), w.P(i + 3), w.P(i + 4), w.P(i + 5), w.P(i + 6)
// Just the common values, hence 13.
#define SEPA_EINZEL(Name)                                                                                        \
    {                                                                                                            \
#Name, {13, [](CHBCIJob* j, KernelWerte& w) { return Name(j, w.Ref(), SEPA_BASIS(w)); }}                 \
    }
// 13 common values and 7 of the direct debit make 20.
#define SEPA_EINZEL_LS(Name)                                                                                     \
    {                                                                                                            \
#Name, {20, [](CHBCIJob* j, KernelWerte& w) { return Name(j, w.Ref(), SEPA_BASIS(w), SEPA_MANDAT(w, 13)); }} \
    }
// The number at 13 pushes the direct debit values to 14 to 20, which makes 21 in all.
#define SEPA_TERMIN_LS(Name)                                                                                     \
    {                                                                                                            \
#Name, {21, [](CHBCIJob* j, KernelWerte& w) {                                                            \
                    return Name(j, w.Ref(), SEPA_BASIS(w), w.I(13), SEPA_MANDAT(w, 14));                         \
                }}                                                                                               \
    }
// The extra value at 13 goes as a 16-bit number, whereas the dated forms pass a full int32_t at
// that position.
#define SEPA_SAMMEL(Name)                                                                                        \
    {                                                                                                            \
#Name, {14, [](CHBCIJob* j, KernelWerte& w) { return Name(j, w.Ref(), SEPA_BASIS(w), w.S(13)); }}        \
    }
// Has the same count, 21, as SEPA_TERMIN_LS but a 16-bit value at position 13. The count check
// cannot tell the two forms apart, so a new entry has to be put under the right macro.
#define SEPA_SAMMEL_LS(Name)                                                                                     \
    {                                                                                                            \
#Name, {21, [](CHBCIJob* j, KernelWerte& w) {                                                            \
                    return Name(j, w.Ref(), SEPA_BASIS(w), w.S(13), SEPA_MANDAT(w, 14));                         \
                }}                                                                                               \
    }
// The longest of the shared forms: the int32_t at 13 comes before the 16-bit number at 14, and the
// direct debit values take 15 to 21, which makes 22.
#define SEPA_TERMIN_SAMMEL_LS(Name)                                                                              \
    {                                                                                                            \
#Name, {22, [](CHBCIJob* j, KernelWerte& w) {                                                            \
                    return Name(j, w.Ref(), SEPA_BASIS(w), w.I(13), w.S(14), SEPA_MANDAT(w, 15));                \
                }}                                                                                               \
    }

// Maps the name of a kernel entry to its row. A new entry needs the exact name the sender uses and
// an argCount equal to the number of values sent, even if the call reads fewer of them.
const std::unordered_map<std::string, Eintrag>& Eintraege()
{
    // Built at the first call and kept for the life of the program; later calls just look up.
    static const std::unordered_map<std::string, Eintrag> table = {
        INLAND_EINZEL(HBCIAddEinzelUeberweisung),
        INLAND_EINZEL(HBCIAddEinzelLastschrift),
        INLAND_EINZEL(HBCIAddEilUeberweisung),
        INLAND_EINZEL(HBCIAddUmbuchung),
        INLAND_EINZEL(HBCIAddUmbuchungReferenzKonto),
        INLAND_SAMMEL(HBCIAddSammelUeberweisungPosten),
        INLAND_SAMMEL(HBCIAddSammelLastschriftPosten),
        INLAND_SAMMEL(HBCIAddSammelEilUeberweisungPosten),
        {"HBCIAddTerminUeberweisung",
         {14,
          [](CHBCIJob* j, KernelWerte& w) {
              // The INLAND_EINZEL list with one more number at the end, position 13.
              return HBCIAddTerminUeberweisung(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.I(5), w.P(6),
                                               w.P(7), w.D(8), w.P(9), w.P(10), w.P(11), w.P(12), w.I(13));
          }}},
        {"HBCIAddTerminSammelUeberweisungPosten",
         {15,
          [](CHBCIJob* j, KernelWerte& w) {
              // The INLAND_SAMMEL list with one more number at the end, position 14; the direct
              // debit entry after it has the same form.
              return HBCIAddTerminSammelUeberweisungPosten(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4),
                                                           w.P(5), w.I(6), w.P(7), w.P(8), w.D(9), w.P(10), w.P(11),
                                                           w.P(12), w.P(13), w.I(14));
          }}},
        {"HBCIAddTerminSammelLastschriftPosten",
         {15,
          [](CHBCIJob* j, KernelWerte& w) {
              return HBCIAddTerminSammelLastschriftPosten(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.P(5),
                                                          w.I(6), w.P(7), w.P(8), w.D(9), w.P(10), w.P(11), w.P(12),
                                                          w.P(13), w.I(14));
          }}},
        {"HBCIAddDauerauftrag",
         {18,
          [](CHBCIJob* j, KernelWerte& w) {
              // Begins like INLAND_EINZEL and adds five values at 13 to 17: two numbers, a text
              // and two numbers.
              return HBCIAddDauerauftrag(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.I(5), w.P(6), w.P(7),
                                         w.D(8), w.P(9), w.P(10), w.P(11), w.P(12), w.I(13), w.I(14), w.P(15),
                                         w.I(16), w.I(17));
          }}},
        SEPA_EINZEL(HBCIAddSepaEinzelUeberweisung),
        SEPA_EINZEL(HBCIAddSepaEinzelEilUeberweisung),
        SEPA_EINZEL(HBCIAddSepaEinzelUmbuchung),
        SEPA_EINZEL_LS(HBCIAddSepaEinzelLastschrift),
        SEPA_EINZEL_LS(HBCIAddSepaEinzelFirmenLastschrift),
        {"HBCIAddSepaTerminUeberweisung",
         {14,
          [](CHBCIJob* j, KernelWerte& w) { return HBCIAddSepaTerminUeberweisung(j, w.Ref(), SEPA_BASIS(w), w.I(13)); }}},
        SEPA_TERMIN_LS(HBCIAddSepaTerminLastschrift),
        SEPA_TERMIN_LS(HBCIAddSepaTerminFirmenLastschrift),
        SEPA_TERMIN_LS(HBCIAddSepaTerminCor1Lastschrift),
        SEPA_SAMMEL(HBCIAddSepaSammelUeberweisung),
        SEPA_SAMMEL(HBCIAddSepaSammelEilUeberweisung),
        SEPA_SAMMEL_LS(HBCIAddSepaSammelLastschrift),
        SEPA_SAMMEL_LS(HBCIAddSepaSammelFirmenLastschrift),
        {"HBCIAddSepaTerminSammelUeberweisung",
         {15,
          [](CHBCIJob* j, KernelWerte& w) {
              return HBCIAddSepaTerminSammelUeberweisung(j, w.Ref(), SEPA_BASIS(w), w.I(13), w.S(14));
          }}},
        SEPA_TERMIN_SAMMEL_LS(HBCIAddSepaTerminSammelLastschrift),
        SEPA_TERMIN_SAMMEL_LS(HBCIAddSepaTerminSammelFirmenLastschrift),
        SEPA_TERMIN_SAMMEL_LS(HBCIAddSepaTerminSammelCor1Lastschrift),
        {"HBCIAddSepaDauerauftrag",
         {18,
          [](CHBCIJob* j, KernelWerte& w) {
              return HBCIAddSepaDauerauftrag(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.P(5), w.P(6),
                                             w.P(7), w.D(8), w.P(9), w.P(10), w.P(11), w.P(12), w.I(13), w.I(14),
                                             w.P(15), w.I(16), w.I(17));
          }}},
        {"HBCIAddSepaDauerauftragLastschrift",
         {26,
          [](CHBCIJob* j, KernelWerte& w) {
              // Position 2 is a length-prefixed text here too. The direct debit values are split:
              // 13 to 17 stand before the five values at 18 to 22, and three texts follow at 23 to
              // 25, so SEPA_MANDAT does not fit.
              return HBCIAddSepaDauerauftragLastschrift(
                  j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.P(5), w.P(6), w.P(7), w.D(8), w.P(9),
                  w.P(10), w.P(11), w.P(12), w.S(13), w.P(14), w.I(15), w.S(16), w.P(17), w.I(18), w.I(19),
                  w.P(20), w.I(21), w.I(22), w.P(23), w.P(24), w.P(25));
          }}},
        {"HBCIAddEuroStandardUeberweisung",
         {8,
          [](CHBCIJob* j, KernelWerte& w) {
              // This list has no number at position 1: five texts lead straight to the amount at
              // 5.
              return HBCIAddEuroStandardUeberweisung(j, w.Ref(), w.P(0), w.P(1), w.P(2), w.P(3), w.P(4), w.D(5),
                                                     w.P(6), w.P(7));
          }}},
        {"HBCIAddEUUeberweisung",
         {22,
          [](CHBCIJob* j, KernelWerte& w) {
              // The last value travels as a plain int32_t and is turned into the kernel's date
              // class here, at the call. That keeps the class out of KernelAuftrag.
              return HBCIAddEUUeberweisung(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.P(5), w.P(6),
                                           w.P(7), w.P(8), w.P(9), w.P(10), w.P(11), w.P(12), w.P(13), w.P(14),
                                           w.P(15), w.P(16), w.P(17), w.D(18), w.P(19), w.P(20), vodarur::DMYLong(w.I(21)));
          }}},
        {"HBCIAddEuroSTPUeberweisung",
         {21,
          [](CHBCIJob* j, KernelWerte& w) {
              // One text fewer than HBCIAddEUUeberweisung before the amount, so the amount moves
              // from 18 to 17 and the date from 21 to 20.
              return HBCIAddEuroSTPUeberweisung(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.P(5), w.P(6),
                                                w.P(7), w.P(8), w.P(9), w.P(10), w.P(11), w.P(12), w.P(13), w.P(14),
                                                w.P(15), w.P(16), w.D(17), w.P(18), w.P(19), vodarur::DMYLong(w.I(20)));
          }}},
        {"HBCIAddAuslandsUeberweisungOhneMeldeteilIBAN",
         {11,
          [](CHBCIJob* j, KernelWerte& w) {
              return HBCIAddAuslandsUeberweisungOhneMeldeteilIBAN(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4),
                                                                  w.P(5), w.P(6), w.P(7), w.D(8), w.P(9), w.P(10));
          }}},
        {"HBCIAddAuslandsUeberweisung",
         {44,
          [](CHBCIJob* j, KernelWerte& w) {
              // The longest list, 44 values, and it mixes all the forms. Positions 33, 37 and 38
              // are 16-bit, 39 is a flag, 40 is the amount and 43 the date. When a value is
              // inserted, each later index and argCount must move with it.
              return HBCIAddAuslandsUeberweisung(
                  j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.P(5), w.P(6), w.P(7), w.P(8), w.P(9),
                  w.P(10), w.P(11), w.P(12), w.P(13), w.P(14), w.P(15), w.P(16), w.P(17), w.P(18), w.P(19),
                  w.P(20), w.P(21), w.P(22), w.P(23), w.P(24), w.P(25), w.P(26), w.P(27), w.I(28), w.I(29),
                  w.I(30), w.I(31), w.P(32), w.S(33), w.I(34), w.P(35), w.P(36), w.S(37), w.S(38), w.B(39),
                  w.D(40), w.P(41), w.P(42), vodarur::DMYLong(w.I(43)));
          }}},
        {"HBCIAddUmsatzAbfrage",
         {8,
          [](CHBCIJob* j, KernelWerte& w) {
              return HBCIAddUmsatzAbfrage(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.I(5), w.I(6),
                                          w.B(7));
          }}},
        {"HBCIAddSepaUmsatzAbfrage",
         {7,
          [](CHBCIJob* j, KernelWerte& w) {
              // One text fewer than HBCIAddUmsatzAbfrage, so the two numbers stand at 4 and 5 and
              // the flag at 6.
              return HBCIAddSepaUmsatzAbfrage(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.I(4), w.I(5), w.B(6));
          }}},
        {"HBCIAddNeueUmsatzAbfrage",
         {6,
          [](CHBCIJob* j, KernelWerte& w) {
              return HBCIAddNeueUmsatzAbfrage(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.B(5));
          }}},
        {"HBCIAddSepaNeueUmsatzAbfrage",
         {5,
          [](CHBCIJob* j, KernelWerte& w) {
              // Here too the SEPA form drops one text, which moves the flag from 5 to 4.
              return HBCIAddSepaNeueUmsatzAbfrage(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.B(4));
          }}},
        {"HBCIAddSaldoAbfrage",
         {6,
          [](CHBCIJob* j, KernelWerte& w) {
              return HBCIAddSaldoAbfrage(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.P(4), w.B(5));
          }}},
        {"HBCIAddKreditkartenUmsatzAbfrage",
         {6,
          [](CHBCIJob* j, KernelWerte& w) {
              return HBCIAddKreditkartenUmsatzAbfrage(j, w.Ref(), w.P(0), w.I(1), w.P(2), w.P(3), w.I(4), w.I(5));
          }}},
        // A PayPal job serves the one account of its access: the account's
        // values go along with the call but are not the kernel's to check.
        {"HBCIAddPayPalGetBalance", {4, [](CHBCIJob* j, KernelWerte& w) { return HBCIAddPayPalGetBalance(j, w.Ref()); }}},
        {"HBCIAddPayPalTransactionSearch",
         {6,
          [](CHBCIJob* j, KernelWerte& w) { return HBCIAddPayPalTransactionSearch(j, w.Ref(), w.I(4), w.I(5)); }}},
    };
    return table;
}

} // namespace

// Finds the row for the call's name, converts its values and returns the kernel entry's own result
// unchanged; -32000 comes from here when no kernel entry was called.
int32_t RufeKernelAuftrag(CHBCIJob* job, const KernelAuftrag& call)
{
    // An unknown call is the kernel's unexpected failure.
    const auto& table = Eintraege();
    const auto found = table.find(call.entry);
    // A wrong number of values is refused before anything is converted. With 13 values for an
    // entry of 14, reading position 13 would throw out of the call; with 15, the last one would be
    // dropped unnoticed.
    if (found == table.end() || found->second.argCount != call.args.size())
        return -32000;
    // Must stay alive until the kernel entry returns, because the text pointers passed to it point
    // into this object.
    KernelWerte werte(call);
    return found->second.call(job, werte);
}
