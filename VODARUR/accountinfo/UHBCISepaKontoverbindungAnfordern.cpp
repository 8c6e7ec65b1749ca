#include "UHBCISepaKontoverbindungAnfordern.h"

#include "CHBCIBPDListElementList.h"
#include "UHBCISegmentRegistration.h"

using namespace HBCIElementArgs;

namespace {

constexpr int32_t kHBCIVersion300 = 300;
constexpr int32_t kMaxHISPASFormate = 99;

std::string_view TextOf(const CHBCIText& text)
{
    return {reinterpret_cast<const char*>(text.GetData()), static_cast<std::size_t>(text.GetLength())};
}

// The preference rank of a descriptor (0 best ... n-1), or n when it names
// none of the versions.
std::size_t RankOf(const CHBCIText& text, const std::vector<std::string_view>& versions)
{
    const std::string_view value = TextOf(text);
    for (std::size_t rank = versions.size(); rank > 0; --rank) {
        if (value.find(versions[rank - 1]) != std::string_view::npos)
            return versions.size() - rank;
    }
    return versions.size();
}

} // namespace

// ---- format list

CHBCISepaDatenformatList::CHBCISepaDatenformatList(CHBCIElement* parent, int32_t maxCount)
    : CHBCIElementList<CHBCIText>(parent, 0, maxCount, new CHBCIText(nullptr, kGE, kOptional, 1, 256), 0)
{
}

CHBCISepaDatenformatList::CHBCISepaDatenformatList(const CHBCISepaDatenformatList& other) = default;

CHBCISepaDatenformatList::~CHBCISepaDatenformatList() = default;

const std::vector<std::string_view>& CHBCISepaDatenformatList::UeberweisungsVersionen()
{
    static const std::vector<std::string_view> versions = {"001.001.02", "001.002.02", "001.002.03", "001.003.03",
                                                           "001.001.03"};
    return versions;
}

const std::vector<std::string_view>& CHBCISepaDatenformatList::LastschriftVersionen()
{
    static const std::vector<std::string_view> versions = {"008.001.01", "008.002.01", "008.002.02", "008.003.02",
                                                           "008.001.02"};
    return versions;
}

const CHBCIText* CHBCISepaDatenformatList::GetBestFormat(const std::vector<std::string_view>& versions) const
{
    const CHBCIText* best = nullptr;
    std::size_t bestRank = versions.size();
    for (int32_t index = 1; index <= GetCount(); ++index) {
        const CHBCIText* entry = At(index);
        if (entry == nullptr)
            continue;
        const std::size_t rank = RankOf(*entry, versions);
        // Strictly better only: among equal versions the first one stays.
        if (rank < bestRank) {
            best = entry;
            bestRank = rank;
        }
    }
    return best;
}

void CHBCISepaDatenformatList::CopyFormate(const std::vector<std::string_view>& versions,
                                           std::vector<CStr255_AC>& target) const
{
    for (int32_t index = 1; index <= GetCount(); ++index) {
        const CHBCIText* entry = At(index);
        if (entry != nullptr && RankOf(*entry, versions) < versions.size())
            target.push_back(CStr255_AC(TextOf(*entry)));
    }
}

const CHBCIText* CHBCISepaDatenformatList::GetBestUeberweisungsFormat() const
{
    return GetBestFormat(UeberweisungsVersionen());
}

const CHBCIText* CHBCISepaDatenformatList::GetBestLastschriftFormat() const
{
    return GetBestFormat(LastschriftVersionen());
}

void CHBCISepaDatenformatList::CopyUeberweisungsFormate(std::vector<CStr255_AC>& target) const
{
    CopyFormate(UeberweisungsVersionen(), target);
}

void CHBCISepaDatenformatList::CopyLastschriftFormate(std::vector<CStr255_AC>& target) const
{
    CopyFormate(LastschriftVersionen(), target);
}

bool CHBCISepaDatenformatList::HasLastschrift00800102() const
{
    for (int32_t index = 1; index <= GetCount(); ++index) {
        const CHBCIText* entry = At(index);
        if (entry != nullptr && TextOf(*entry).find("008.001.02") != std::string_view::npos)
            return true;
    }
    return false;
}

// ---- HISPAS

CHBCIBPDSepaKontoverbindungAnfordern::CHBCIBPDSepaKontoverbindungAnfordern(int32_t segmentVersion,
                                                                           CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, true, 6),
      fEinzelkontoabrufErlaubt(&fParameter, kGE, kMandatory),
      fNationaleKontoverbindungErlaubt(&fParameter, kGE, kMandatory),
      fStrukturierterVerwendungszweckErlaubt(&fParameter, kGE, kMandatory),
      fMaxAnzahlEintraegeErlaubt(&fParameter, kGE, kMandatory),
      fReservierteZeichen(&fParameter, kGE, kMandatory, 0, 2),
      fFormate(&fParameter, kMaxHISPASFormate)
{
    AddParameterMembers();
}

CHBCIBPDSepaKontoverbindungAnfordern::CHBCIBPDSepaKontoverbindungAnfordern(
    const CHBCIBPDSepaKontoverbindungAnfordern& other)
    : CHBCIBPDGeschaeftsVorfall(other),
      fEinzelkontoabrufErlaubt(other.fEinzelkontoabrufErlaubt),
      fNationaleKontoverbindungErlaubt(other.fNationaleKontoverbindungErlaubt),
      fStrukturierterVerwendungszweckErlaubt(other.fStrukturierterVerwendungszweckErlaubt),
      fMaxAnzahlEintraegeErlaubt(other.fMaxAnzahlEintraegeErlaubt),
      fReservierteZeichen(other.fReservierteZeichen),
      fFormate(other.fFormate)
{
    for (CHBCIElement* member : {static_cast<CHBCIElement*>(&fEinzelkontoabrufErlaubt),
                                 static_cast<CHBCIElement*>(&fNationaleKontoverbindungErlaubt),
                                 static_cast<CHBCIElement*>(&fStrukturierterVerwendungszweckErlaubt),
                                 static_cast<CHBCIElement*>(&fMaxAnzahlEintraegeErlaubt),
                                 static_cast<CHBCIElement*>(&fReservierteZeichen),
                                 static_cast<CHBCIElement*>(&fFormate)})
        member->SetParent(&fParameter);
    AddParameterMembers();
}

CHBCIBPDSepaKontoverbindungAnfordern::~CHBCIBPDSepaKontoverbindungAnfordern() = default;

CHBCISegment* CHBCIBPDSepaKontoverbindungAnfordern::Create(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIBPDSepaKontoverbindungAnfordern(segmentVersion, parent);
}

CHBCISegment* CHBCIBPDSepaKontoverbindungAnfordern::Clone() const
{
    return new CHBCIBPDSepaKontoverbindungAnfordern(*this);
}

void CHBCIBPDSepaKontoverbindungAnfordern::AddParameterMembers()
{
    fParameter.AddElement(&fEinzelkontoabrufErlaubt);
    fParameter.AddElement(&fNationaleKontoverbindungErlaubt);
    fParameter.AddElement(&fStrukturierterVerwendungszweckErlaubt);
    if (GetSegmentVersion() >= 2)
        fParameter.AddElement(&fMaxAnzahlEintraegeErlaubt);
    if (GetSegmentVersion() >= 3)
        fParameter.AddElement(&fReservierteZeichen);
    fParameter.AddElement(&fFormate);
}

bool CHBCIBPDSepaKontoverbindungAnfordern::IsNationaleKontoverbindungErlaubt() const
{
    return fNationaleKontoverbindungErlaubt.IsAvailable() && fNationaleKontoverbindungErlaubt.GetValue() == 'J';
}

bool CHBCIBPDSepaKontoverbindungAnfordern::IsStrukturierterVerwendungszweckErlaubt() const
{
    return fStrukturierterVerwendungszweckErlaubt.IsAvailable() &&
           fStrukturierterVerwendungszweckErlaubt.GetValue() == 'J';
}

const CHBCIBPDSepaKontoverbindungAnfordern* FindSepaKontoverbindungParameter(const CHBCIBPDListElement* entry)
{
    if (entry == nullptr)
        return nullptr;
    return dynamic_cast<const CHBCIBPDSepaKontoverbindungAnfordern*>(
        entry->FindGeschaeftsVorfall(CStr255_AC(std::string_view(CHBCIBPDSepaKontoverbindungAnfordern::kSegmentCode))));
}

void RegisterSepaKontoverbindungSegments()
{
    for (int32_t version = 1; version <= 3; ++version)
        RegisterSegment(CHBCIBPDSepaKontoverbindungAnfordern::kSegmentCode, version, kHBCIVersion300,
                        &CHBCIBPDSepaKontoverbindungAnfordern::Create);
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC(std::string_view("HKSPA")),
                                                                         CHBCIBPDSepaKontoverbindungAnfordern::kSegmentCode);
}

namespace {

constexpr HBCIKernelRegistration kSepaKontoverbindungRegistrations[] = {
    {"RegisterSepaKontoverbindungSegments", &RegisterSepaKontoverbindungSegments},
};

} // namespace

std::span<const HBCIKernelRegistration> SepaKontoverbindungKernelRegistrations()
{
    return kSepaKontoverbindungRegistrations;
}
