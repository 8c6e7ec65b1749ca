// Operations of order visitors for the account-information orders that the
// protocol core's visitor does not list. A visitor that wants them derives
// from this as well; the orders' Accept finds it by a cast.
#pragma once

#include "CHBCISegment.h"

class CHBCIKommunikationsparameterAnforderung201;
class CHBCIKommunikationsparameterAnforderung210;
class CHBCIQuittungsSegment;
class CHBCIKontoauszugsAbfrage;
class CHBCIKontoauszugsAbfragePdf;
class CHBCISepaLastschriftWiderspruch;
class CHBCIBestandAbfrageSepaLastschriftWiderspruch;
class CHBCISepaKontoverbindungAnfordern;
class CHBCIVordruckBestellung;

class CHBCIKontoinformationVisitor {
public:
    virtual ~CHBCIKontoinformationVisitor() = default;
    virtual void VisitKommunikationsparameterAnforderung201(CHBCIKommunikationsparameterAnforderung201& /*order*/) {}
    virtual void VisitKommunikationsparameterAnforderung210(CHBCIKommunikationsparameterAnforderung210& /*order*/) {}
    virtual void VisitQuittung(CHBCIQuittungsSegment& /*order*/) {}
    virtual void VisitKontoauszugsAbfrage(CHBCIKontoauszugsAbfrage& /*order*/) {}
    virtual void VisitKontoauszugsAbfragePdf(CHBCIKontoauszugsAbfragePdf& /*order*/) {}
    virtual void VisitSepaLastschriftWiderspruch(CHBCISepaLastschriftWiderspruch& /*order*/) {}
    virtual void VisitBestandAbfrageSepaLastschriftWiderspruch(
        CHBCIBestandAbfrageSepaLastschriftWiderspruch& /*order*/)
    {
    }
    virtual void VisitSepaKontoverbindungAnfordern(CHBCISepaKontoverbindungAnfordern& /*order*/) {}
    virtual void VisitVordruckBestellung(CHBCIVordruckBestellung& /*order*/) {}
};

// Calls `visit` of the visitor's account-information part, when it has one.
template <class Order>
void AcceptKontoinformation(Order& order, CHBCIAuftragsSegmentVisitor& visitor,
                            void (CHBCIKontoinformationVisitor::*visit)(Order&))
{
    if (auto* extended = dynamic_cast<CHBCIKontoinformationVisitor*>(&visitor); extended != nullptr)
        (extended->*visit)(order);
}
