// The category field: an entry field that stands for a category and
// completes a typed name to the first category name that begins with it,
// selecting the completed part so that further typing replaces it. Set in
// the editor of a split, it proposes the category's amount of the entry.
#pragma once

#include <cstdint>
#include <string>

#include "UEditText.h"
#include "UKontoeintragKategorie.h"

class TKategorie;

// How often the field looks at what was typed, in ticks.
inline constexpr int32_t kKategorieFieldIdleTicks = 30;
// The item of the field's dialog that shows the category's information.
inline constexpr uint32_t kKategorieFieldInfoItem = 0x63496E66; // 'cInf'
// The messages of the field's check (STR# 3012): the field is required
// and empty; no category has the name.
inline constexpr int16_t kKategorieFieldRequiredMessage = 1;
inline constexpr int16_t kKategorieFieldUnknownMessage = 2;

class TKategorieEditText : public TEditText, public KategorieFieldView {
    MA_DECLARE_CLASS(TKategorieEditText)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    // The typing completion while the field is edited.
    bool DoIdle() override;
    int32_t ValidateText(const std::string& text, std::string* message) override;
    // The category field of the split editor.
    void SetKategorie(int32_t kategorieID, bool proposeAmount) override;
    int32_t GetKategorieID() override;

    virtual void InitKategorieEditText(TView* superview, VPoint location, VPoint size);
    virtual TKategorie* GetKategorie() { return fKategorie; }
    // The field takes a use of the category; nil clears it.
    virtual void SetKategorie(TKategorie* kategorie, bool proposeAmount, bool redraw);
    virtual void SetKategorieByID(int32_t id, bool proposeAmount, bool redraw);
    // Puts the category's amount of the entry into the editor's amount
    // when the field's editor edits a split of an entry's split list.
    virtual void ProposeBetrag(TKategorie* kategorie);

    TKategorie* fKategorie = nullptr;
    std::string fLastText;
    bool fRequired = false;
    bool fOnlyQuickAssignment = true;
};

void InitUKategorieEditText();
