// The money card's logs, as the bridge reads them from the card, become
// downloaded entries of the card's own account and are handed to the
// review of the statement-retrieval document, like turnovers a bank sent.
#pragma once

#include <cstdint>
#include <vector>

struct GeldkarteBuchung;
class TEigenkonto;

// Puts the review into the bridge's money-card command.
void InstallGeldkarteAbgleich();

// The downloaded entries of the card's own account, made from the command's
// entries in their order, handed to the account's review (which opens its
// window); the document is made when none is open.
void OpenGeldkarteAbgleich(TEigenkonto* account, const std::vector<GeldkarteBuchung>& buchungen, uint32_t waehrung);
