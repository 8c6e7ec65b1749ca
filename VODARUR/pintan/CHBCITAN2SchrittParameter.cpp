/*
 * Translates a bank's two-step TAN parameters, and its answer to a TAN segment, into plain
 * structures for callers. CHBCITAN2SchrittBankLeser does the reading from bank parameters and
 * messages. Callers reach the reader in use through one atomic pointer, which starts as null, so
 * GetTAN2SchrittLeser returns null until SetTAN2SchrittLeser has installed one.
 */
#include "CHBCITAN2SchrittParameter.h"

#include <atomic>

#include "CException_AC.h"
#include "CHBCITAN2SchrittSegment.h"

namespace {

// Not owned: nothing here deletes the reader, so it must outlive its time in this pointer.
std::atomic<CHBCITAN2SchrittLeser*> gLeser{nullptr};

// TAN format "1": digits only.
constexpr const char* kTANFormatNumerisch = "1";

// A missing number becomes 0, so a maxTANLaenge of 0 can mean that the bank named no limit.
int32_t NumberOrZero(const CHBCINumber& number)
{
    return number.IsAvailable() ? number.GetValue() : 0;
}

} // namespace

// When this returns false, verfahren is left unchanged.
bool CHBCITAN2SchrittBankLeser::FindVerfahren(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                             int32_t hbciVersion, int32_t sicherheitsfunktion,
                                             HBCITAN2SchrittVerfahren& verfahren) const
{
    const CHBCITAN2SchrittVerfahrensParameter* parameter = nullptr;
    try {
        // An unknown procedure can show in two ways, as an exception or as a null result, and both
        // lead to false.
        parameter = FindTAN2SchrittParameter(countryCode, bankCode, hbciVersion, sicherheitsfunktion)
                        ->FindVerfahren(sicherheitsfunktion);
    } catch (const CException_AC&) {
        return false; // the bank offers no such procedure
    }
    if (parameter == nullptr)
        return false;
    verfahren.sicherheitsfunktion = parameter->GetSicherheitsfunktion();
    verfahren.tanProzess = parameter->GetTANProzess();
    verfahren.tanListennummerErforderlich = parameter->IsTANListennummerRequired();
    verfahren.tanMediumNameErforderlich = parameter->IsTANMediumRequired();
    verfahren.name = parameter->fName.GetValue();
    verfahren.maxTANLaenge = NumberOrZero(parameter->fMaxLaengeTAN);
    verfahren.numerisch = parameter->fTANFormat.GetValue().View() == kTANFormatNumerisch;
    verfahren.rueckgabeText = parameter->fTextRueckgabewert.GetValue();
    verfahren.parameterVersion = parameter->GetParameterVersion();
    verfahren.technischeKennung = parameter->fTechnischeKennung.GetValue();
    verfahren.dkVerfahren = parameter->fDKVerfahren.GetValue();
    verfahren.dkVerfahrensversion = parameter->fDKVerfahrensversion.GetValue();
    // The flag is read only for parameter versions 2 to 4; with version 5 the result is false even
    // if the field held 'J'.
    verfahren.challengeBetragErforderlich = verfahren.parameterVersion >= 2 && verfahren.parameterVersion <= 4 &&
                                            parameter->fChallengeBetrag.GetValue() == 'J';
    return true;
}

bool CHBCITAN2SchrittBankLeser::GetAntwort(const CHBCITAN2SchrittSegment& hktan, HBCITAN2SchrittAntwort& antwort) const
{
    const CHBCINachricht* message = hktan.GetNachricht();
    // The cast also yields null for an answer of another segment type, so one check covers no
    // message, no answer and a wrong type.
    const auto* hitan = message != nullptr
                            ? dynamic_cast<const CHBCITAN2SchrittAntwortSegment*>(message->FindAntwortSegment(hktan))
                            : nullptr;
    if (hitan == nullptr)
        return false;
    antwort.auftragsreferenz = hitan->GetAuftragsreferenz();
    // The challenge may be longer than a short string.
    if (hitan->fChallenge.GetData() != nullptr && hitan->fChallenge.GetLength() > 0)
        antwort.challenge.assign(reinterpret_cast<const char*>(hitan->fChallenge.GetData()),
                                 static_cast<size_t>(hitan->fChallenge.GetLength()));
    // Set only if the block exists, as with the challenge above; pass a fresh antwort, since
    // absent parts keep their earlier content.
    if (const HBCISecByteBlock* hhd = hitan->fChallengeHHDUC.GetBlock())
        antwort.hhdDaten = *hhd;
    antwort.tanMedium = hitan->fTANMedium.GetValue();
    antwort.tanListennummer = hitan->fTANListennummer.GetValue();
    return true;
}

CHBCITAN2SchrittLeser& GetTAN2SchrittBankLeser()
{
    // Created on the first call, which C++ makes thread-safe, and kept until the program ends.
    static CHBCITAN2SchrittBankLeser leser;
    return leser;
}

// Returns the previous reader in the same atomic step, so a caller can restore it later; null
// removes the current one.
CHBCITAN2SchrittLeser* SetTAN2SchrittLeser(CHBCITAN2SchrittLeser* leser)
{
    return gLeser.exchange(leser);
}

CHBCITAN2SchrittLeser* GetTAN2SchrittLeser()
{
    return gLeser.load();
}
