// The entry template: a stored entry ("KNTF", data file 84) from which new
// entries are made again and again, with a name of its own and a flag
// that lists it in the templates menu. Its record is a 1408-byte image
// (the entry's fields up to the purpose placeholders at the entry's
// offsets, then the name, the menu flag and the later fields packed
// behind them); its column and XML field numbers are the entry's shifted
// by two, 1 and 2 being the name and the flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UKontoeintrag.h"

inline constexpr int32_t kVorlageRecordLength = 1408;
inline constexpr size_t kVorlageNameLength = 31;

class TWindow;

class TVorlageKontoeintrag : public TKontoeintrag {
    MA_DECLARE_CLASS(TVorlageKontoeintrag)
public:
    virtual void InitVorlageKontoeintrag(int16_t kind, int32_t id, TEntityList* ownerList);
    void* NewRecordBuffer() override;
    void GetIDKeySpec(TKeySpec& key) override;
    int16_t GetFileNo() override;
    void WriteRecord(void* image) override;
    void ReadRecord(const void* image) override;
    int16_t GetColumnCount() override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    void CopyFrom(TEntity* other) override;
    void GetDisplayName(std::string& text) override;
    void Validate(mm::Handle& messages, bool& ok) override;
    bool IsKontobuchEintrag() override { return !IsAuftrag(); }
    // A new template takes its default name from the editor; every template
    // is then named in the name dialog before the editor's items are read
    // (cancel ends the command silently).
    void ReadFromView() override;

    virtual std::string GetName() { return fVorlagenname; }
    virtual void SetName(std::string_view name) { fVorlagenname = std::string(name.substr(0, kVorlageNameLength)); }
    virtual bool IsInMenue() { return fInMenue; }
    virtual void SetInMenue(bool inMenu) { fInMenue = inMenu; }
    // Own account, counter-party and first purpose line, cut to 31.
    virtual std::string MakeDefaultName();
    // The same from the items of an entry editor; empty without one.
    virtual std::string MakeNameFromView(TView* view);
    // The name dialog over the window; the menu box only for kinds a menu
    // offers. True when confirmed (name and menu flag taken).
    virtual bool AskName(TWindow* window);
    // A new entry of the template for the date, not stored; one use for
    // the caller.
    virtual TKontoeintrag* ErzeugeEintrag(DMYLong date);

    std::string fVorlagenname;
    bool fInMenue = false;
};

// A new template of the kind, not stored; one use for the caller.
TVorlageKontoeintrag* NewVorlageKontoeintrag(int16_t kind);
void InitUVorlageKontoeintrag();
