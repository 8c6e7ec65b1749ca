/*
 * Passes the request to the main window's CatchUpDay, provided the database is open and has such a
 * window.
 */
#include "UFaelligeAusfuehrungen.h"

#include "UMainDBWindow.h"
#include "UZentavoDatabase.h"

void MakeDueExecutionsSinceLastRun()
{
    TZentavoDatabase* database = CurrentZentavoDatabase();
    if (database == nullptr || !database->IsOpen())
        return;
    if (auto* window = dynamic_cast<TMainDBWindow*>(database->fMainWindow))
        window->CatchUpDay(false);
}
