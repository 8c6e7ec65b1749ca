// The rows of the execution error window and its list view: each row says
// what went wrong and which entry it is about; Return opens the entries of
// the selected rows, and copying gives one tab-separated line per row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "UItemList.h"

class TKontoeintrag;

inline constexpr int16_t kAusfuehrFehlerItemID = 30;
inline constexpr int16_t kKontostandFehlerText = 2650; // STR: "^0" bank, "^1" account

class TAusfuehrFehlerItem : public TItem {
    MA_DECLARE_CLASS(TAusfuehrFehlerItem)
public:
    void Free() override;
    bool HandleCommand(TItemListView* view, int16_t command) override;
    std::string GetCellText(int16_t column) override;
    // The copy text: column 1, a tab, column 2 and a carriage return.
    void GetSortText(mm::Handle text) override;
    void DrawCell(cg::Context* context, const CGRect& rect, const TextStyle& style, int16_t column) override;
    virtual void InitAusfuehrFehlerItem(int16_t itemID, const std::string& text, TKontoeintrag* entry);

    std::string fText;
    TKontoeintrag* fEntry = nullptr; // retained
};

// A row of the statement retrieval: with the retrieval's own short text
// (at most 31 bytes) and its error number. Its entry is not opened from the
// list.
class TBTXAusfuehrFehlerItem : public TAusfuehrFehlerItem {
    MA_DECLARE_CLASS(TBTXAusfuehrFehlerItem)
public:
    virtual void InitBTXAusfuehrFehlerItem(const std::string& text, const std::string& shortText, int32_t number,
                                           TKontoeintrag* entry);
    bool HandleCommand(TItemListView* view, int16_t command) override;

    int32_t fNummer = 0;
    std::string fKurztext;
};

class TAusfuehrFehlerItemListView : public TItemListView {
    MA_DECLARE_CLASS(TAusfuehrFehlerItemListView)
public:
    void Free() override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
};

// How a row opens its entry's edit window; tests put in their own.
using FehlerEintragOeffner = std::function<void(TKontoeintrag* entry)>;
FehlerEintragOeffner SetFehlerEintragOeffner(FehlerEintragOeffner opener);

// A new row (item id 30); -108 when it cannot be made.
TAusfuehrFehlerItem* NewAusfuehrFehlerItem(const std::string& text, TKontoeintrag* entry);
// A new retrieval row (item id 30); -108 when it cannot be made.
TBTXAusfuehrFehlerItem* NewBTXAusfuehrFehlerItem(const std::string& text, const std::string& shortText,
                                                 int32_t number, TKontoeintrag* entry);
// Frees every row of the list and the list.
void FreeFehlerListe(TItemList* list);
