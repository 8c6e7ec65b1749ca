// The message list of the entry checks: items of the check messages (a few
// of other lists), each after a carriage return but the first, with their
// placeholders "^0" and "^1" filled where they have them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UFailure.h"
#include "UToolboxUtilities.h"

inline constexpr int16_t kEintragMeldungen = 2303;

// A warning: the ok flag stays.
inline void EintragWarnung(mm::Handle& messages, int16_t item, int16_t list = kEintragMeldungen) {
    AppendIndStringToHandle(messages, list, item, true, false);
}

// A blocking finding.
inline void EintragFehler(mm::Handle& messages, bool& ok, int16_t item) {
    EintragWarnung(messages, item);
    ok = false;
}

// A warning with its placeholders filled.
void EintragWarnungMit(mm::Handle& messages, int16_t item, std::string_view p0, std::string_view p1 = {});

// The payee address of a SEPA direct debit: one that the country needs
// (town and country) and lacks, or one that it does not need but carries.
void MeldeSepaAdresse(mm::Handle& messages, std::string_view bic, std::string_view iban, std::string_view address);
