// The application database as the store of the list views' layouts: the
// toolkit's entity list views ask for the few record operations they need
// (EntityListDatabase, toolkit/UEntityView.h) and this puts them onto a
// TCTreeDatabase, data files 3 (display settings) and 6 (columns). A read
// or search that finds no record answers "none", as the views expect; every
// other failure of the database passes on to them.
#pragma once

class TCTreeDatabase;

// Makes the database the list views' layout store; nil: no store (while no
// database is open). The database must outlive its use here.
void SetDatabaseForListLayouts(TCTreeDatabase* database);
