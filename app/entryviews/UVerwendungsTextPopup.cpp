/*
 * Keeps a list of texts for each user in the current database and shows it as the leading items of
 * one menu that the popups share. Reading turns the user's records into strings, and an empty
 * result makes the callers fall back on the default texts from the resources. Saving replaces the
 * user's whole set of records and leaves the menu alone unless it fails. The menu is loaded on
 * first use and kept until it is disposed.
 */
#include "UVerwendungsTextPopup.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "UCTreeDatabase.h"
#include "UDatabaseApplication.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UFieldEncodings.h"
#include "UFuTextPopup.h"
#include "UMCTextListView.h"
#include "resources/ResourceManager.h"
#include "ui/Menus.h"

MA_DEFINE_CLASS(TVerwendungsTextPopup, TUserLabelPopup)

namespace {

using Record = std::array<uint8_t, kVerwendungsTextRecordLength>;

// The user's records: key 1 over the user id.
constexpr TKeySpec kUserKey{1, 4, kVerwendungsTextRecordLength, true};
// The menu's own items after the texts: a separator and the edit item.
constexpr int16_t kMenuTail = 2;

ui::MenuRef gSharedMenu = nullptr;

// Only the user id is set and the rest stays zero, so the same image serves as a search key and as
// the start of a new record.
Record UserRecord(int32_t userID) {
    Record record{};
    std::memcpy(record.data() + kVerwendungsTextUser, &userID, sizeof userID);
    return record;
}

TCTreeDatabase& Database() {
    FailNil(gCurrentDatabase);
    return *gCurrentDatabase;
}

} // namespace

// Returns the texts in key order. An empty list means the user has no records, not that reading
// failed.
std::vector<std::string> ReadVerwendungsTexte(int32_t userID) {
    std::vector<std::string> texts;
    Record record = UserRecord(userID);
    // Without a record the key search would report the missing one.
    if (Database().CountMatching(kVerwendungsTextFile, kUserKey, record.data()) == 0)
        return texts;
    Database().SearchGreaterEqual(
        kVerwendungsTextFile, kUserKey, 0, record.data(), true,
        [](void* image, int16_t, void* context) {
            // The decoded field is a length-prefixed string: byte 0 holds the length and the
            // characters start at byte 1.
            ShortString text{};
            ScrambledFieldToStr(static_cast<const uint8_t*>(image) + kVerwendungsTextText, text,
                                kVerwendungsTextWidth);
            static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(&text[1]),
                                                                         text[0]);
            return true;
        },
        &texts);
    return texts;
}

void WriteVerwendungsTexte(int32_t userID, const std::vector<std::string>& texts) {
    // One store scope: the old texts go only when every new one is in.
    TEntityStoreScope scope;
    Record record = UserRecord(userID);
    if (Database().CountMatching(kVerwendungsTextFile, kUserKey, record.data()) > 0)
        Database().DeleteRecordsByKey(kVerwendungsTextFile, kUserKey, true, record.data());
    int16_t number = 0;
    for (const std::string& text : texts) {
        // Starting from a fresh image keeps bytes of the previous text out of this record.
        record = UserRecord(userID);
        // The number keeps the texts apart in the unique key and in order.
        ++number;
        std::memcpy(record.data() + kVerwendungsTextNumber, &number, sizeof number);
        ShortString field{};
        // Text beyond the field width is cut off without a report, counted in bytes.
        const size_t length = std::min<size_t>(text.size(), kVerwendungsTextWidth);
        field[0] = static_cast<uint8_t>(length);
        std::memcpy(&field[1], text.data(), length);
        StrToScrambledField(field, record.data() + kVerwendungsTextText, kVerwendungsTextWidth);
        int32_t position = 0;
        Database().AddRecord(kVerwendungsTextFile, position, record.data());
    }
    scope.Commit();
}

ui::MenuRef GetVerwendungsTextMenu() {
    if (!gSharedMenu) {
        // The menu's own items after the texts: a separator, the edit item.
        gSharedMenu = NewMenuFromResourceChain(kVerwendungsTextMenu);
    }
    return gSharedMenu;
}

// Resetting the pointer makes a second call harmless and lets the next request load the menu anew.
void DisposeVerwendungsTextMenu() {
    if (gSharedMenu)
        ui::DisposeMenu(gSharedMenu);
    gSharedMenu = nullptr;
}

void TVerwendungsTextPopup::NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title,
                                             bool& created, int32_t& value, int32_t& minimum, int32_t& maximum,
                                             int16_t& kind) {
    TUserLabelPopup::NewSystemControl(window, bounds, title, created, value, minimum, maximum, kind);
    if (created && fControl)
        SetMenuHandle(GetVerwendungsTextMenu());
}

void TVerwendungsTextPopup::ClearMenuCheck() {
    ui::MenuRef menu = GetMenuHandle();
    if (!menu)
        return;
    const auto items = static_cast<int16_t>(ui::CountMenuItems(menu));
    for (int16_t item = 1; item <= items; ++item)
        ui::CheckMenuItem(menu, item, false);
}

namespace {

// Swaps the texts and leaves the last two items in place. With 5 items, 3 are texts and go in the
// order 3, 2, 1, because each deletion renumbers the items behind it. A new text is inserted after
// item i, so the first goes in after 0, at the top, and the tail stays last.
void ReplaceMenuTexts(ui::MenuRef menu, const std::vector<std::string>& texts) {
    const auto labels = static_cast<int16_t>(std::max(0, ui::CountMenuItems(menu) - kMenuTail));
    for (int16_t item = labels; item >= 1; --item)
        ui::DeleteMenuItem(menu, item);
    for (size_t i = 0; i < texts.size(); ++i)
        ::InsertMenuItemText(menu, texts[i], static_cast<int16_t>(i));
}

// The first empty string ends the list, so a gap in the resource hides the entries after it.
std::vector<std::string> DefaultTexts() {
    std::vector<std::string> texts;
    for (int16_t index = 1;; ++index) {
        std::string text = res::GetIndString(kVerwendungsTextDefaults, index);
        if (text.empty())
            break;
        texts.push_back(std::move(text));
    }
    return texts;
}

} // namespace

void TVerwendungsTextPopup::LoadLabels() {
    const std::vector<std::string> texts = ReadVerwendungsTexte(CurrentDatabaseUserID());
    if (texts.empty())
        LoadDefaultLabels();
    else
        ReplaceMenuTexts(GetVerwendungsTextMenu(), texts);
}

void TVerwendungsTextPopup::LoadDefaultLabels() { ReplaceMenuTexts(GetVerwendungsTextMenu(), DefaultTexts()); }

// A null or empty list removes the user's records, after which the next load shows the defaults.
// List items and cells count from 1.
void TVerwendungsTextPopup::SaveLabels(TUserLabelList* list) {
    std::vector<std::string> texts;
    if (list)
        for (int32_t i = 1; i <= list->GetSize(); ++i)
            texts.push_back(list->ItemAt(i)->GetCellText(1));
    WriteVerwendungsTexte(CurrentDatabaseUserID(), texts);
}

// The failure is captured before the reload and then raised again, so the caller still learns of
// it.
void TVerwendungsTextPopup::LabelsChanged(TUserLabelList* list) {
    try {
        SaveLabels(list);
    } catch (...) {
        // The menu shows again what the database still holds.
        const TMAException failure = CaughtFailure(std::current_exception());
        LoadLabels();
        Failure(failure.error, failure.message);
    }
}

// Makes the same choice between own and default texts as LoadLabels, but needs no popup object.
void FillVerwendungsTextMenu() {
    const std::vector<std::string> texts = ReadVerwendungsTexte(CurrentDatabaseUserID());
    ReplaceMenuTexts(GetVerwendungsTextMenu(), texts.empty() ? DefaultTexts() : texts);
}

void InitUVerwendungsTextPopup() { RegisterClassName(TVerwendungsTextPopup::ClassRef()); }
