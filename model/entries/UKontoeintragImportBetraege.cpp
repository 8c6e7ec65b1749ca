// The completion of amounts and currency after an import. Until the import
// marks are read, nothing is completed and every entry passes.
#include "UKontoeintrag.h"

bool TKontoeintrag::CompleteImportBetraege() { return true; }
