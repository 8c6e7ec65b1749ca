// The values of the kernel's orders that the challenge parameters of an
// HKTAN name (HBCIChallengeKlassen.h): the PIN/TAN layer below knows no
// order class, so this layer reads them and installs the reader there.
#pragma once

#include "CHBCISegment.h"
#include "HBCIChallengeKlassen.h"

// Reads what the table's paths name of `order` into `werte`, by the order's
// family: domestic transfers, debits, dated and standing orders with their
// deletions ("Other.*", "BTG.*", "date", "id", "orderid"), the debit return
// ("Other.*", "BTG.*"), the foreign transfer without report part (also
// "otheriban"), the DTAUS collectors ("sum*") and every SEPA order
// ("sepa.*": the first transaction's IBAN, currency and execution date, the
// sum of all amounts). False for an order of another family.
bool ReadChallengeAuftragsWerte(CHBCIAuftragsSegment& order, HBCIChallengeWerte& werte);

// Installs ReadChallengeAuftragsWerte as the challenge filler's reader.
void InstallChallengeAuftragsWerte();
