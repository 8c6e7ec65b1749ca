// The application database as the store of window positions: the toolkit's
// position-saving windows ask for the few record operations they need
// (WindowPositionDatabase, toolkit/UToolbarWindow.h) and this puts them
// onto a TCTreeDatabase. A search that finds no record ends quietly, as the
// windows expect; every other failure of the database passes on to them.
#pragma once

class TCTreeDatabase;

// Makes the database the windows' position store; nil: no store (while no
// database is open). The database must outlive its use here.
void SetDatabaseForWindowPositions(TCTreeDatabase* database);
