// The stored purpose texts of the entry editor: a label popup whose menu,
// shared by every such popup, lists the current user's texts. They are
// kept in data file 90, one 40-byte record per text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UUserLabelPopup.h"

inline constexpr int16_t kVerwendungsTextFile = 90;
inline constexpr int16_t kVerwendungsTextRecordLength = 40;
inline constexpr int16_t kVerwendungsTextDefaults = 2311; // STR#
inline constexpr int16_t kVerwendungsTextMenu = 2311;     // the menu's last items: separator, edit
inline constexpr int16_t kVerwendungsTextWidth = 31;

// Record offsets: the user id (the key), the text's number among the
// user's texts (the rest of the key), the scrambled text.
inline constexpr int32_t kVerwendungsTextUser = 2;
inline constexpr int32_t kVerwendungsTextNumber = 6;
inline constexpr int32_t kVerwendungsTextText = 8;

// The user's texts in key order; none when the file holds none for them.
std::vector<std::string> ReadVerwendungsTexte(int32_t userID);
// Replaces the user's texts as one store operation: when any write fails,
// the texts stored before stay and the failure is raised.
void WriteVerwendungsTexte(int32_t userID, const std::vector<std::string>& texts);

// The menu all purpose-text popups share, made on first use.
ui::MenuRef GetVerwendungsTextMenu();
void DisposeVerwendungsTextMenu();

class TVerwendungsTextPopup : public TUserLabelPopup {
    MA_DECLARE_CLASS(TVerwendungsTextPopup)
public:
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;
    void ClearMenuCheck() override;
    void LabelsChanged(TUserLabelList* list) override;
    virtual void SaveLabels(TUserLabelList* list);
    // Fills the shared menu with the current user's texts, or with the
    // defaults when the user has none stored.
    virtual void LoadLabels();
    virtual void LoadDefaultLabels();
};

// The shared menu filled for the current user, as after a login.
void FillVerwendungsTextMenu();
void InitUVerwendungsTextPopup();
