// The windows a user had open when a database was closed, kept as 16-byte
// records of data file 12 and opened again after the same user's next
// login. A record, integers in host order:
//    0  2  0
//    2  4  the user's id (the key)
//    6  4  the window's own four-character code
//   10  4  the id of the entity the window shows, or 0
//   14  2  written by the store
// Only the windows of the codes below are kept; an entry editor, a report
// or any other window is not.
#pragma once

#include <cstdint>

class TView;
class TWindow;

inline constexpr uint32_t kSichtWindowCode = 0x57534954;         // 'WSIT' a saved view: its id
inline constexpr uint32_t kKontobuchWindowCode = 0x4B425548;     // 'KBUH' an account book: the own account
inline constexpr uint32_t kBankListWindowCode = 0x424C5354;      // 'BLST'
inline constexpr uint32_t kEigenkontoListWindowCode = 0x454C5354; // 'ELST'
inline constexpr uint32_t kFremdkontoListWindowCode = 0x464C5354; // 'FLST'
inline constexpr uint32_t kSichtListWindowCode = 0x534C5354;     // 'SLST'
inline constexpr uint32_t kUserListWindowCode = 0x554C5354;      // 'ULST'
inline constexpr uint32_t kVorlageListWindowCode = 0x574B564C;   // 'WKVL'
inline constexpr uint32_t kKategorieListWindowCode = 0x4B4C5354; // 'KLST'
// The view of an account book that shows its own account's entries.
inline constexpr uint32_t kKontobuchListViewCode = 0x4C495354; // 'LIST'
inline constexpr int32_t kSavedWindowRecordLength = 16;

// What opens the windows and tells what they show: the program's start
// installs the application's own operations (those its menu commands run),
// from the units above the shell that own saved views and account books.
class SavedWindowOpeners {
public:
    virtual ~SavedWindowOpeners() = default;
    virtual void OpenSichtByID(int32_t sichtID) = 0;
    virtual void OpenKontobuch(int32_t eigenkontoID) = 0;
    virtual void ShowBankList() = 0;
    virtual void ShowEigenkontoList() = 0;
    virtual void ShowFremdkontoList() = 0;
    virtual void ShowSichtList() = 0;
    virtual void ShowUserList() = 0;
    virtual void ShowVorlageList() = 0;
    virtual void ShowKategorieList() = 0;
    // The id of the saved view a 'WSIT' window shows.
    virtual int32_t ShownSichtID(TWindow& window) = 0;
    // The id of the own account whose entries an account book's 'LIST'
    // view shows; 0 when it shows none.
    virtual int32_t ShownEigenkontoID(TView& listView) = 0;
};
// Installs the openers (not owned; nil: none) and answers the previous.
// With none installed no record opens a window, and a saved view's or an
// account book's window, whose content cannot be told, is not kept; the
// start's check of its services names the missing openers.
SavedWindowOpeners* SetSavedWindowOpeners(SavedWindowOpeners* openers);
SavedWindowOpeners* InstalledSavedWindowOpeners();

// Opens the window of a record with its parameter; an unknown code is
// ignored.
void ReopenSavedWindow(const uint8_t* record);
// Fills the zero-filled record for an open window; answers whether the
// window is one to keep.
bool DescribeOpenWindow(TWindow& window, uint8_t* record);

// The current user's records in key order, each opened again.
void ReopenSavedWindows();
// Replaces the current user's records by those of the shown windows.
void SaveOpenWindows();
